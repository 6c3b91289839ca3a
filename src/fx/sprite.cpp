// The figure of the third scene: colour-keyed copy and half-brightness shadow of one animation
// frame, clipped to the rows of the destination frame.
#include "fx/check.h"
#include "fx/fx.h"

#include <algorithm>
#include <cstddef>

namespace fx {

namespace {

// The animation frame's rows that land on destination rows 0..rows-1 when its top row is at
// `top`; empty (first > last) when none does.
struct RowSpan {
    int first;
    int last;
};

RowSpan visibleRows(int top, int rows) { return {std::max(0, -top), std::min(FigureHeight - 1, rows - 1 - top)}; }

// Clearing the lowest bit of red and of green keeps the three fields apart in the shift.
constexpr uint16_t HalfMask = 0xF7DF;

// Calls `drawRow(source, row)` for each visible row of animation frame `frame` of `frames` placed at
// (x, y) in `screen`. y is a 16-bit value taken as signed, so a sprite risen past the top is
// clipped there.
template <typename DrawRow>
void forEachVisibleRow([[maybe_unused]] const char* function, Frame screen, const FigureFrames& frames, uint16_t x,
                       uint16_t y, uint16_t frame, DrawRow drawRow) {
    FX_CHECK_FRAME(screen, function, false);
    FX_RANGE_CHECK(x + FigureWidth <= screen.width, function, "x %d puts the %d-wide frame past column %d", x,
                   FigureWidth, screen.width - 1);
    FX_RANGE_CHECK(frame < FigureFrameCount, function, "frame %d above %d", frame, FigureFrameCount - 1);
    const int top = static_cast<int16_t>(y);
    const RowSpan rows = visibleRows(top, screen.height);
    if (rows.first > rows.last) return;
    const uint16_t* source = frames.data() + frame * FigureFramePixels + rows.first * FigureWidth;
    uint16_t* destination = screen.pixels + static_cast<ptrdiff_t>(top + rows.first) * screen.stride + x;
    for (int j = rows.first; j <= rows.last; ++j) {
        drawRow(source, destination);
        source += FigureWidth;
        destination += screen.stride;
    }
}

}  // namespace

void blitFigureFrame(Frame destination, const FigureFrames& frames, uint16_t x, uint16_t y, uint16_t frame) {
    forEachVisibleRow("blitFigureFrame", destination, frames, x, y, frame, [](const uint16_t* source, uint16_t* row) {
        for (int k = 0; k < FigureWidth; ++k)
            if (source[k] != ColourKey) row[k] = source[k];
    });
}

void shadowFigureFrame(Frame destination, const FigureFrames& frames, uint16_t x, uint16_t y, uint16_t frame) {
    forEachVisibleRow("shadowFigureFrame", destination, frames, x, y, frame,
                      [](const uint16_t* source, uint16_t* row) {
                          for (int k = 0; k < FigureWidth; ++k)
                              if (source[k] != ColourKey) row[k] = static_cast<uint16_t>((row[k] & HalfMask) >> 1);
                      });
}

}  // namespace fx
