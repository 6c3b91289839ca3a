// RGB565 pixels to 8 bits a channel by bit replication: 31 -> 255 and 63 -> 255, and the 565 value
// comes back exactly from the top bits. The one conversion behind every picture the program and
// its tools write (capture, screenshot, frame dumps, contact sheet, golden images).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint32_t widen5(uint32_t v) { return (v << 3) | (v >> 2); }
constexpr uint32_t widen6(uint32_t v) { return (v << 2) | (v >> 4); }

constexpr uint32_t red8(uint16_t p) { return widen5(static_cast<uint32_t>(p) >> 11); }
constexpr uint32_t green8(uint16_t p) { return widen6((static_cast<uint32_t>(p) >> 5) & 63u); }
constexpr uint32_t blue8(uint16_t p) { return widen5(static_cast<uint32_t>(p) & 31u); }

// Three bytes R, G, B.
inline void rgb565To888(uint16_t p, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>(red8(p));
    rgb[1] = static_cast<uint8_t>(green8(p));
    rgb[2] = static_cast<uint8_t>(blue8(p));
}

// An opaque 0xAARRGGBB word (bytes B, G, R, A in memory on a little-endian machine).
constexpr uint32_t rgb565ToArgb(uint16_t p) { return 0xFF000000u | red8(p) << 16 | green8(p) << 8 | blue8(p); }

// `count` little-endian RGB565 pixels (two bytes each) to R, G, B bytes.
inline void rgb565BytesTo888(const uint8_t* pixels, size_t count, uint8_t* rgb) {
    for (size_t i = 0; i < count; ++i)
        rgb565To888(static_cast<uint16_t>(pixels[2 * i] | (pixels[2 * i + 1] << 8)), rgb + 3 * i);
}

}  // namespace platform
