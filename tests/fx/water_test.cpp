/*
 * Tests the two-grid water effect: stepping, random drops, damping, edge rows, column wrap and
 * rendering a picture through the heights. A scripted queue stands in for the effect's random
 * source, so each test decides whether a step drops and where. A step writes new heights into the
 * grid from two steps ago and then flips `current`, so afterwards previous() is the grid that was
 * current. Rendering samples the picture at each pixel, displaced by the slope of the current
 * grid.
 */
#include "fx_fixture.h"

#include <deque>

namespace {

using fx::ScreenWidth;

// The water's random numbers, scripted per test; an exhausted script answers 1 (no drop).
std::deque<int> Script;
// Hands out the script front to back; the fallback 1 lets a test run extra steps without scripting
// each no-drop decision.
int scriptedRandom() {
    if (Script.empty()) return 1;
    const int value = Script.front();
    Script.pop_front();
    return value;
}

class Water : public fxtest::ScreenTest {
protected:
    // The script is cleared and the source installed before resetWater, so each test starts with
    // zeroed grids, grid 0 current and no queued draws.
    void SetUp() override {
        ScreenTest::SetUp();
        Script.clear();
        fx::setWaterRandom(scriptedRandom);
        fx::resetWater(t.WaterHeights);
    }
    void TearDown() override {
        fx::setWaterRandom(nullptr);
        ScreenTest::TearDown();
    }
    // current is 0 or 1, so 1 - current names the other grid; both helpers re-read it, so call
    // them again after each step.
    int32_t* current() { return t.WaterHeights.grid[t.WaterHeights.current].data(); }
    int32_t* previous() { return t.WaterHeights.grid[1 - t.WaterHeights.current].data(); }
    static int index(int x, int y) { return y * ScreenWidth + x; }
    static int nonZero(const int32_t* grid) {
        int count = 0;
        for (int i = 0; i < fx::ScreenPixels; ++i) count += grid[i] != 0;
        return count;
    }
};

TEST_F(Water, ResetZeroesBothGridsAndMakesTheFirstCurrent) {
    t.WaterHeights.grid[0].fill(7);
    t.WaterHeights.grid[1].fill(-7);
    t.WaterHeights.current = 1;
    fx::resetWater(t.WaterHeights);
    EXPECT_EQ(t.WaterHeights.current, 0);
    EXPECT_EQ(nonZero(t.WaterHeights.grid[0].data()), 0);
    EXPECT_EQ(nonZero(t.WaterHeights.grid[1].data()), 0);
}

TEST_F(Water, DropSpreadsToItsFourNeighboursInTheSameStep) {
    // Decision 0 drops; the row draw 250 and the column draw 420 reduce to row 50, column 100.
    Script = {0, 250, 420};
    fx::stepWater(t.WaterHeights);
    EXPECT_TRUE(Script.empty()) << "a drop takes three draws, " << Script.size() << " left";
    EXPECT_EQ(previous()[index(100, 50)], -12700) << "the drop lands in the grid that was current";
    // Neighbours read the drop's -12700 from the grid that was current: -12700 / 2 = -6350, minus
    // their own zero from two steps ago, then damped: -6350 - (-6350 >> 4) = -6350 + 397 = -5953.
    const int32_t* g = current();
    EXPECT_EQ(g[index(100, 50)], 0) << "the drop's own entry";
    for (const auto& [x, y] : {std::pair{99, 50}, std::pair{101, 50}, std::pair{100, 49}, std::pair{100, 51}})
        EXPECT_EQ(g[index(x, y)], -5953) << "neighbour (" << x << ", " << y << ")";
    // The drop's own entry sees zero neighbours and a zero two-step-old value, so only the four
    // neighbours change.
    EXPECT_EQ(nonZero(g), 4) << "entries moved by one drop in one step";
}

TEST_F(Water, OnlyADecisionDivisibleByTenDrops) {
    // 7 is no drop and takes one draw; 20 then drops at row 5, column 6.
    Script = {7, 20, 5, 6};
    fx::stepWater(t.WaterHeights);
    // One draw is gone; 20, 5 and 6 remain for the second step.
    EXPECT_EQ(Script.size(), 3u) << "draws left after a step without a drop";
    EXPECT_EQ(nonZero(current()) + nonZero(previous()), 0) << "a step without a drop left the water still";
    fx::stepWater(t.WaterHeights);
    EXPECT_EQ(previous()[index(6, 5)], -12700) << "drop at row 5, column 6";
}

// The shift is arithmetic, so 16 gives 16 - 1 = 15 and -17 gives -17 - (-2) = -15.
struct DampCase {
    int32_t v;         // the new value before damping
    int32_t expected;  // after v - (v >> 4)
};

TEST_F(Water, DampingKeepsSmallPositiveValuesAndPullsNegativeOnesTowardZero) {
    // With a still current grid the new height is -(height two steps ago), damped; each case sits
    // at its own inner entry, far from the others.
    const DampCase cases[] = {{1, 1},   {15, 15},   {16, 15},   {100, 94},     {-1, 0},
                              {-2, -1}, {-16, -15}, {-17, -15}, {-6350, -5953}};
    // Entries sit 20 columns apart on row 100, so each one's neighbours stay zero and its new
    // value depends only on its own old entry.
    int x = 10;
    for (const DampCase& c : cases) {
        // Storing -v two steps back makes the undamped new value 0 - (-v) = v.
        previous()[index(x, 100)] = -c.v;
        x += 20;
    }
    fx::stepWater(t.WaterHeights);
    x = 10;
    for (const DampCase& c : cases) {
        EXPECT_EQ(current()[index(x, 100)], c.expected) << "damping of " << c.v;
        x += 20;
    }
}

TEST_F(Water, DropOnAnEdgeRowActsOnItsNeighbourRowForOneStepOnly) {
    struct EdgeCase {
        int rowDraw, edgeRow, neighbourRow;
    };
    // The row draw equals the edge row here, and the column draw 100 keeps the drop mid-row.
    for (const EdgeCase c : {EdgeCase{0, 0, 1}, EdgeCase{199, 199, 198}}) {
        fx::resetWater(t.WaterHeights);
        Script = {0, c.rowDraw, 100};
        fx::stepWater(t.WaterHeights);
        EXPECT_EQ(current()[index(100, c.neighbourRow)], -5953) << "neighbour row " << c.neighbourRow;
        fx::stepWater(t.WaterHeights);
        // After step two the edge row must be zero in both grids, so the drop has no effect beyond
        // its first step.
        int edgeLeft = 0;
        for (int x = 0; x < ScreenWidth; ++x)
            edgeLeft += (current()[index(x, c.edgeRow)] != 0) + (previous()[index(x, c.edgeRow)] != 0);
        EXPECT_EQ(edgeLeft, 0) << "entries of edge row " << c.edgeRow
                               << " still set after the following step";
    }
}

TEST_F(Water, ColumnEdgesWrapToTheNeighbouringRows) {
    // A drop at column 0 reaches the last entry of the row above through the left-neighbour read.
    Script = {0, 50, 0};
    fx::stepWater(t.WaterHeights);
    // index(0, 50) - 1 is index(319, 49), so the left-neighbour read at column 0 lands on the last
    // entry of row 49.
    EXPECT_EQ(current()[index(319, 49)], -5953) << "end of the row above a drop at column 0";
    EXPECT_EQ(current()[index(1, 50)], -5953) << "right neighbour of a drop at column 0";
}

TEST_F(Water, StillWaterShowsThePictureOnePixelUpAndLeft) {
    // Each picture entry holds its own index, so a rendered value tells where it was sampled from.
    for (int i = 0; i < fx::ScreenPixels; ++i) t.PictureBuffer[i] = static_cast<uint16_t>(i);
    // The empty script answers 1 each time, so none of the three steps drops.
    for (int s = 0; s < 3; ++s) fx::stepWater(t.WaterHeights);
    ASSERT_EQ(nonZero(current()), 0) << "still water stays still";
    fillPair(0xBEEF);
    fx::renderWater(screen(), t.WaterHeights, t.PictureBuffer);
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < fx::ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            // Rows 0 and 199 must keep the marker; other pixels show picture (x+1, y+1), with
            // column 319 staying at 319.
            const bool written = y >= 1 && y <= 198;
            const auto expected =
                written ? t.PictureBuffer[index(x < 319 ? x + 1 : 319, y + 1)] : uint16_t{0xBEEF};
            // Counts every mismatch but records only the first, through the post-increment.
            if (at(x, y) != expected && wrong++ == 0) firstX = x, firstY = y;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels differing from the shifted picture, first at (" << firstX << ", " << firstY
                        << ")";
    EXPECT_EQ(pair_[fx::ScreenPixels], 0xBEEF) << "render wrote past its buffer";
}

struct SlopeCase {
    int32_t left, right, above, below;  // heights around the pixel (100, 100)
    int sx, sy;                         // expected sample point
};

TEST_F(Water, SlopeDisplacesTheSamplePointByAnEighthClampedToThePicture) {
    const SlopeCase cases[] = {
        {0, 0, 0, 0, 101, 101},
        {0, 5953, 0, 5953, 0, 0},      // -5953 >> 3 = -745: clamped to column and row 0
        {5953, 0, 5953, 0, 319, 199},  // +744: clamped to the last column and row
        {0, 9, 0, 9, 99, 99},          // -9 >> 3 = -2, the shift rounds down
        {9, 0, 16, 0, 102, 103},
    };
    for (int i = 0; i < fx::ScreenPixels; ++i) t.PictureBuffer[i] = static_cast<uint16_t>(i);
    for (const SlopeCase& c : cases) {
        // Heights persist between cases; each case overwrites all four neighbours and never sets
        // the centre.
        int32_t* g = current();
        g[index(99, 100)] = c.left;
        g[index(101, 100)] = c.right;
        g[index(100, 99)] = c.above;
        g[index(100, 101)] = c.below;
        fx::renderWater(screen(), t.WaterHeights, t.PictureBuffer);
        // The sample point is (101 + ((left - right) >> 3), 101 + ((above - below) >> 3)),
        // clamped: {9, 0, 16, 0} gives 101 + 1 = 102 and 101 + 2 = 103.
        const int got = at(100, 100);
        EXPECT_EQ(got, index(c.sx, c.sy))
            << "left " << c.left << " right " << c.right << " above " << c.above << " below " << c.below
            << ": sampled (" << got % ScreenWidth << ", " << got / ScreenWidth << "), expected (" << c.sx
            << ", " << c.sy << ")";
    }
}

TEST_F(Water, DropsFromAnyRandomSourceLandInsideTheGrid) {
    // A source that breaks its promise of non-negative numbers must not write outside the grid.
    Script = {-6, -1, -7};
    fx::stepWater(t.WaterHeights);
    // Whatever the negative draws reduce to, exactly one entry of the grid that was current may be
    // set.
    EXPECT_EQ(nonZero(previous()), 1) << "one drop, somewhere in the grid";
}

}  // namespace
