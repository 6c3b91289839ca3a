// The water of the second scene: the two-grid height-field ripple in integer arithmetic and the
// renderer that bends a PictureBuffer by the slope of the newest grid.
#include "fx/check.h"
#include "fx/fx.h"
#include "fx/random.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace fx {

namespace {

constexpr int32_t DropHeight = -12700;
constexpr int DropChance = 10;  // one step in ten drops a drop

int standardRandom() { return nextRandom(); }
RandomSource Random = standardRandom;

// One draw reduced to 0..range-1. Taken as unsigned so that a source breaking its promise of
// non-negative numbers still lands inside the grid.
int drawBelow(int range) {
    return static_cast<int>(static_cast<unsigned>(Random()) % static_cast<unsigned>(range));
}

}  // namespace

void setWaterRandom(RandomSource source) { Random = source != nullptr ? source : standardRandom; }

void resetWater(WaterGrids& water) {
    water.grid[0].fill(0);
    water.grid[1].fill(0);
    water.current = 0;
}

void stepWater(WaterGrids& water) {
    FX_RANGE_CHECK(water.current == 0 || water.current == 1, "stepWater", "current grid %d is neither 0 nor 1",
                   water.current);
    const int sourceIndex = water.current;
    // Draw order is fixed: the decision, then the row, then the column.
    if (drawBelow(DropChance) == 0) {
        const int row = drawBelow(ScreenHeight);
        const int column = drawBelow(ScreenWidth);
        water.grid[sourceIndex][detail::RowStart[row] + column] = DropHeight;
    }

    // The previous grid is overwritten with the new heights; it still holds those of two steps
    // ago, which the wave equation needs.
    const int32_t* s = water.grid[sourceIndex].data();
    int32_t* n = water.grid[1 - sourceIndex].data();
    std::fill(n, n + ScreenWidth, 0);
    std::fill(n + (ScreenHeight - 1) * ScreenWidth, n + ScreenPixels, 0);
    // Rows 1..198 in one run: at column 0 the left neighbour is the end of the row above and at
    // column 319 the right neighbour the start of the row below, with no edge handling.
    for (int i = ScreenWidth; i < ScreenPixels - ScreenWidth; ++i) {
        const int32_t v = ((s[i - ScreenWidth] + s[i + ScreenWidth] + s[i - 1] + s[i + 1]) >> 1) - n[i];
        n[i] = v - (v >> 4);  // arithmetic shift: small negative values still move toward 0
    }
    water.current = 1 - sourceIndex;
}

void renderWater(Frame destination, const WaterGrids& water, const PictureBuffer& picture) {
    FX_CHECK_FRAME(destination, "renderWater", true);
    FX_RANGE_CHECK(water.current == 0 || water.current == 1, "renderWater", "current grid %d is neither 0 nor 1",
                   water.current);
    const int32_t* g = water.grid[water.current].data();
    // The sample point is based at (x + 1, y + 1): still water shows the picture one pixel up and
    // one pixel left.
    for (int y = 1; y < ScreenHeight - 1; ++y) {
        uint16_t* out = destination.pixels + static_cast<ptrdiff_t>(y) * destination.stride;
        for (int x = 0; x < ScreenWidth; ++x) {
            const int k = detail::RowStart[y] + x;
            const int sx = std::clamp((x + 1) + ((g[k - 1] - g[k + 1]) >> 3), 0, ScreenWidth - 1);
            const int sy =
                std::clamp((y + 1) + ((g[k - ScreenWidth] - g[k + ScreenWidth]) >> 3), 0, ScreenHeight - 1);
            out[x] = picture[detail::RowStart[sy] + sx];
        }
    }
}

}  // namespace fx
