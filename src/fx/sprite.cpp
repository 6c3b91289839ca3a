// The figure of the third scene: colour-keyed copy and half-brightness shadow of one animation
// frame, clipped to the rows of the WorkBuffer.
#include "display/display.h"
#include "fx/check.h"
#include "fx/fx.h"

#include <algorithm>

namespace fx {

std::array<uint16_t, FigureFrameCount * FigureFramePixels> FigureFrames{};

namespace {

// The frame rows that land on screen rows 0..199 when the frame's top row is at `top`; empty
// (first > last) when none does.
struct RowSpan {
    int first;
    int last;
};

RowSpan visibleRows(int top) {
    return {std::max(0, -top), std::min(FigureHeight - 1, ScreenHeight - 1 - top)};
}

// Clearing the lowest bit of red and of green keeps the three fields apart in the shift.
constexpr uint16_t HalfMask = 0xF7DF;

// Calls `drawRow(source, destination)` for each visible row of the frame placed at (x, y).
// y is a 16-bit value taken as signed, so a sprite risen past the top is clipped there.
template <typename DrawRow>
void forEachVisibleRow([[maybe_unused]] const char* function, uint16_t x, uint16_t y, uint16_t frame,
                       DrawRow drawRow) {
    uint16_t* screen = display::WorkBuffer;
    FX_RANGE_CHECK(screen != nullptr, function, "WorkBuffer is null");
    FX_RANGE_CHECK(x + FigureWidth <= ScreenWidth, function, "x %d puts the %d-wide frame past column %d", x,
                   FigureWidth, ScreenWidth - 1);
    FX_RANGE_CHECK(frame < FigureFrameCount, function, "frame %d above %d", frame, FigureFrameCount - 1);
    const int top = static_cast<int16_t>(y);
    const RowSpan rows = visibleRows(top);
    if (rows.first > rows.last) return;
    const uint16_t* source = FigureFrames.data() + frame * FigureFramePixels + rows.first * FigureWidth;
    uint16_t* destination = screen + detail::RowStart[top + rows.first] + x;
    for (int j = rows.first; j <= rows.last; ++j) {
        drawRow(source, destination);
        source += FigureWidth;
        destination += ScreenWidth;
    }
}

}  // namespace

void blitFigureFrame(uint16_t x, uint16_t y, uint16_t frame) {
    forEachVisibleRow("blitFigureFrame", x, y, frame, [](const uint16_t* source, uint16_t* destination) {
        for (int k = 0; k < FigureWidth; ++k)
            if (source[k] != ColourKey) destination[k] = source[k];
    });
}

void shadowFigureFrame(uint16_t x, uint16_t y, uint16_t frame) {
    forEachVisibleRow("shadowFigureFrame", x, y, frame, [](const uint16_t* source, uint16_t* destination) {
        for (int k = 0; k < FigureWidth; ++k)
            if (source[k] != ColourKey)
                destination[k] = static_cast<uint16_t>((destination[k] & HalfMask) >> 1);
    });
}

}  // namespace fx
