// Frame presentation: the retrace wait and the three copies of a 320x200 RGB565 source into the
// mapped frame buffer (straight, pixel- and line-doubled, pixel-doubled on alternate lines).
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "platform/platform.h"

namespace display {
namespace {

// A 32-bit store puts the lower-addressed pixel of a pair in its low 16 bits only on a
// little-endian machine, which is what the frame buffer layout assumes.
static_assert(std::endian::native == std::endian::little, "the copies assume a little-endian host");

constexpr int SourceWidth = 320;       // pixels per source row
constexpr int SourceHeight = 200;      // rows of a source frame
constexpr uint32_t ScreenRowBytes = 1280;  // one 640-pixel screen row of the doubled kinds
constexpr uint32_t BlockBytes = 32;    // one step of the floating-point copy: four 8-byte words

// A retrace that never comes (a card without one) must not hold the show for ever: each phase of
// the wait gives up after this long, several refreshes of any display.
constexpr uint64_t RetraceTimeoutUs = 100000;

#ifdef VOREX_RANGE_CHECKS
[[noreturn]] __attribute__((format(printf, 2, 3))) void rangeFailure(const char* function,
                                                                      const char* format, ...) {
    std::fprintf(stderr, "range check failed in display::%s: ", function);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}
#define DISPLAY_RANGE_CHECK(condition, function, ...)                      \
    do {                                                                   \
        if (!(condition)) rangeFailure(function, __VA_ARGS__);             \
    } while (false)

// The image area of the chosen kind must lie inside the visible screen.
void checkGeometry(const DisplayModeInfo& m) {
    const int64_t screenBytes = int64_t{m.screenWidth} * m.screenHeight * 2;
    DISPLAY_RANGE_CHECK(m.blitKind >= 0 && m.blitKind <= 2, "blitFrame", "blit kind %d", m.blitKind);
    if (m.blitKind == 0) {
        const int64_t end = int64_t{m.copyOffset} + int64_t{m.frameDwords} * 4;
        DISPLAY_RANGE_CHECK(m.copyOffset >= 0 && end <= screenBytes, "blitFrame",
                            "straight copy to bytes %d..%lld of a %dx%d screen (%lld bytes)", m.copyOffset,
                            static_cast<long long>(end), m.screenWidth, m.screenHeight,
                            static_cast<long long>(screenBytes));
        DISPLAY_RANGE_CHECK(!m.fpuCopy || m.frameBlocks * BlockBytes == m.frameDwords * 4, "blitFrame",
                            "%u blocks of 32 bytes against %u dwords", m.frameBlocks, m.frameDwords);
    } else {
        const int64_t end = int64_t{m.doubledOffset} + int64_t{m.sourceLines} * 2 * ScreenRowBytes;
        DISPLAY_RANGE_CHECK(m.screenWidth * 2 == ScreenRowBytes && m.doubledOffset >= 0 && end <= screenBytes,
                            "blitFrame", "kind %d copy to bytes %d..%lld of a %dx%d screen (%lld bytes)",
                            m.blitKind, m.doubledOffset, static_cast<long long>(end), m.screenWidth,
                            m.screenHeight, static_cast<long long>(screenBytes));
    }
}
#endif

// Kind 0: frameDwords 32-bit words in one block move. memcpy writes the same bytes as a loop of
// 32-bit moves and runs several times faster (bench_display).
void copyStraight(uint8_t* destination, const uint8_t* source, uint32_t dwords) {
    std::memcpy(destination, source, size_t{dwords} * 4);
}

// Kind 0 with /FPU: four 8-byte words loaded from +0, +8, +16, +24 and stored to +24, +16, +8, +0.
// The words travel as 64-bit integers, never as doubles, so no bit pattern (signalling NaN,
// denormal) can be changed on the way: the screen gets exactly the bytes of the straight copy.
void copyBlocks(uint8_t* destination, const uint8_t* source, uint32_t blocks) {
    for (uint32_t i = 0; i < blocks; ++i) {
        uint64_t w0, w1, w2, w3;
        std::memcpy(&w0, source + 0, 8);
        std::memcpy(&w1, source + 8, 8);
        std::memcpy(&w2, source + 16, 8);
        std::memcpy(&w3, source + 24, 8);
        std::memcpy(destination + 24, &w3, 8);
        std::memcpy(destination + 16, &w2, 8);
        std::memcpy(destination + 8, &w1, 8);
        std::memcpy(destination + 0, &w0, 8);
        source += BlockBytes;
        destination += BlockBytes;
    }
}

// Kinds 1 and 2: each pixel widened to a two-pixel word; kind 1 stores it on the row below too.
void copyDoubled(uint8_t* destination, const uint16_t* source, int32_t lines, bool bothRows) {
    for (int32_t y = 0; y < lines; ++y) {
        for (int x = 0; x < SourceWidth; ++x) {
            const uint32_t p = *source++;
            const uint32_t word = (p << 16) | p;
            std::memcpy(destination, &word, 4);
            if (bothRows) std::memcpy(destination + ScreenRowBytes, &word, 4);
            destination += 4;
        }
        destination += ScreenRowBytes;
    }
}

}  // namespace

void waitForRetrace() {
    const platform::VideoCard* card = platform::active().video;
    const platform::Clock* clock = platform::active().clock;
    uint64_t start = clock->microseconds();
    while (!card->retraceActive()) {
        if (clock->microseconds() - start >= RetraceTimeoutUs) return;
        clock->idle();
    }
    start = clock->microseconds();
    while (card->retraceActive()) {
        if (clock->microseconds() - start >= RetraceTimeoutUs) return;
        clock->idle();
    }
}

fx::Frame frameBlock(const DisplayState& display) {
    return fx::packedFrame(display.WorkBuffer, SourceWidth, 2 * SourceHeight);
}

void blitFrame(const DisplayState& display, fx::Frame frame) {
    const DisplayModeInfo& m = display.DisplayMode;
    // The copies read 200 rows of 320 pixels one after another.
    const bool shaped = frame.width == SourceWidth && frame.height == SourceHeight && frame.stride == SourceWidth;
#ifdef VOREX_RANGE_CHECKS
    DISPLAY_RANGE_CHECK(frame.pixels != nullptr, "blitFrame", "frame has no pixels");
    DISPLAY_RANGE_CHECK(shaped, "blitFrame", "frame %dx%d with stride %d is not %dx%d with packed rows", frame.width,
                        frame.height, frame.stride, SourceWidth, SourceHeight);
    DISPLAY_RANGE_CHECK(m.frameBuffer != nullptr, "blitFrame", "no frame buffer (mode 0x%04X not set)",
                        m.modeNumber);
    checkGeometry(m);
#endif
    // Without a mapped frame buffer there is nowhere to copy to; writing through null would crash.
    if (frame.pixels == nullptr || !shaped || m.frameBuffer == nullptr) return;
    const uint16_t* source = frame.pixels;
    const auto* bytes = reinterpret_cast<const uint8_t*>(source);
    switch (m.blitKind) {
        case 0:
            if (m.fpuCopy)
                copyBlocks(m.frameBuffer + m.copyOffset, bytes, m.frameBlocks);
            else
                copyStraight(m.frameBuffer + m.copyOffset, bytes, m.frameDwords);
            break;
        case 1: copyDoubled(m.frameBuffer + m.doubledOffset, source, m.sourceLines, true); break;
        case 2: copyDoubled(m.frameBuffer + m.doubledOffset, source, m.sourceLines, false); break;
        default: break;
    }
    platform::active().video->frameWritten();
    const FrameObserver& observer = display.observer;
    if (observer.frameShown) observer.frameShown(observer.context, m.frameBuffer, m.screenWidth, m.screenHeight);
}

void presentFrame(const DisplayState& display, fx::Frame frame) {
    if (display.DisplayMode.waitRetrace == 1) waitForRetrace();
    blitFrame(display, frame);
}

void setFrameObserver(DisplayState& display, FrameObserver observer) { display.observer = observer; }

}  // namespace display
