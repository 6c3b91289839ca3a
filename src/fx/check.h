// Private to the fx module: the range-check failure path, the frame check and the one-pixel shade step that the
// fade, the blend and the light-map shade share.
#pragma once

#include "fx/fx.h"

#include <cstdint>

namespace fx::detail {

// Prints "range check failed in fx::FUNCTION: MESSAGE" to stderr and aborts.
[[noreturn]] void rangeFailure(const char* function, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Aborts through rangeFailure when `frame` has no pixels, a negative size or rows longer than its
// stride, or (with `screenSized`) is not 320x200.
void checkFrame(const char* function, Frame frame, bool screenSized);

// Scales one RGB565 pixel by the level offset L << 5 through the two shade tables: red and blue
// masked in place with the level in the green field, green from its top five bits. The two
// entries never overlap for levels up to 32, so their 16-bit sum is the scaled pixel.
inline uint16_t shadePixel(uint16_t pixel, uint16_t levelOffset) {
    return static_cast<uint16_t>(ShadeTables.shadeRedBlue[(pixel & 0xF81Fu) + levelOffset] +
                                 ShadeTables.shadeGreen[((pixel >> 6) & 0x1Fu) + levelOffset]);
}

// Start of each 320-pixel row: a lookup instead of a multiply per pixel.
constexpr std::array<int32_t, ScreenHeight> RowStart = [] {
    std::array<int32_t, ScreenHeight> starts{};
    for (int y = 0; y < ScreenHeight; ++y) starts[y] = y * ScreenWidth;
    return starts;
}();

}  // namespace fx::detail

// Checks `condition` in builds with VOREX_RANGE_CHECKS; otherwise compiles to nothing, so the
// arguments must not have side effects.
#ifdef VOREX_RANGE_CHECKS
#define FX_RANGE_CHECK(condition, function, ...)                             \
    do {                                                                     \
        if (!(condition)) ::fx::detail::rangeFailure(function, __VA_ARGS__); \
    } while (false)
#define FX_CHECK_FRAME(frame, function, screenSized) ::fx::detail::checkFrame(function, frame, screenSized)
#else
#define FX_RANGE_CHECK(condition, function, ...) \
    do {                                         \
    } while (false)
#define FX_CHECK_FRAME(frame, function, screenSized) \
    do {                                             \
    } while (false)
#endif
