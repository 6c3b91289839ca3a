/*
 * Checks the distortion field that the fixture builds on ScreenTest's tables: the texture column
 * and row held at each field point, and the orbit tables of window corners. Stepping is checked to
 * advance the phase and the two texture offsets around a 256-step circle, and rebuilding to reset
 * all three. buildDistortionMap is checked to copy the screen-sized window of the field at the
 * orbit corner for the current phase into TexelMap. Each map entry packs the row in the high byte
 * and the column in the low byte.
 */
#include "fx_fixture.h"

namespace {

class Distortion : public fxtest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fx::buildDistortionField(t.field);
    }
};

// Column-major: i is the field column, stepping by FieldRows, so (1, 0) is index FieldRows.
int fieldIndex(int i, int j) { return i * fx::FieldRows + j; }

struct FieldPoint {
    int i, j;
    int column, row;
};

TEST_F(Distortion, FieldPointsHoldTheTextureScaledAboutItsCentre) {
    const FieldPoint points[] = {
        {0, 0, 48, 48},        // f = 5/8
        {128, 100, 128, 100},  // f = 1
        {384, 300, 0, 214},    // f = 1/2, column 256 wraps to 0
        {511, 399, 110, 40},   // 366 and 296 before wrapping
    };
    for (const FieldPoint& p : points) {
        EXPECT_EQ(t.field.DistortColumns[fieldIndex(p.i, p.j)], p.column)
            << "column at field point (" << p.i << ", " << p.j << ")";
        EXPECT_EQ(t.field.DistortRows[fieldIndex(p.i, p.j)], p.row)
            << "row at field point (" << p.i << ", " << p.j << ")";
    }
}

struct OrbitEntry {
    int phase;
    int x, y;
};

TEST_F(Distortion, OrbitCircumscribesTheFieldWithTheShowsPi) {
    // Phase 0 gives the largest x (192) and phase 64 the largest y (200). These are the field's
    // 512 × 400 less the window, which the map test also relies on.
    const OrbitEntry entries[] = {{0, 192, 100}, {64, 96, 200}, {128, 0, 100}, {192, 95, 0}};
    for (const OrbitEntry& e : entries) {
        EXPECT_EQ(t.field.OrbitX[e.phase], e.x) << "OrbitX at phase " << e.phase;
        EXPECT_EQ(t.field.OrbitY[e.phase], e.y) << "OrbitY at phase " << e.phase;
    }
    for (int k = 0; k < 256; ++k) {
        // Bounding every phase keeps the window inside the field whatever the phase.
        EXPECT_LE(t.field.OrbitX[k], 192) << "window leaves the field at phase " << k;
        EXPECT_LE(t.field.OrbitY[k], 200) << "window leaves the field at phase " << k;
    }
}

struct PhaseOffsets {
    int phase;
    int column, row;
};

TEST_F(Distortion, StepsAdvanceThePhaseAndTheTextureOffsetsAroundTheirCircle) {
    const PhaseOffsets expected[] = {
        {1, 253, 130}, {64, 127, 254}, {128, 0, 127}, {192, 126, 0}, {0, 254, 127}};
    int steps = 0;
    for (const PhaseOffsets& e : expected) {
        // Phase 0 comes back after a full turn of 256 steps. steps carries over between entries,
        // so each entry only steps the difference.
        const int target = e.phase == 0 ? 256 : e.phase;
        for (; steps < target; ++steps) fx::stepDistortionField(t.field);
        EXPECT_EQ(t.field.FieldPhase, e.phase) << "phase after " << steps << " steps";
        EXPECT_EQ(t.field.TexelColumnOffset, e.column) << "column offset at phase " << e.phase;
        EXPECT_EQ(t.field.TexelRowOffset, e.row) << "row offset at phase " << e.phase;
    }
}

TEST_F(Distortion, BuildingTheFieldRestartsThePhaseAndOffsets) {
    for (int s = 0; s < 10; ++s) fx::stepDistortionField(t.field);
    fx::buildDistortionField(t.field);
    EXPECT_EQ(t.field.FieldPhase, 0);
    EXPECT_EQ(t.field.TexelColumnOffset, 0);
    EXPECT_EQ(t.field.TexelRowOffset, 0);
}

TEST_F(Distortion, MapIsTheFieldWindowAtTheOrbitCornerOfThePhase) {
    // Phase 64 puts the window lowest (its bottom row is field row 399), phase 0 furthest right
    // (its right column is field column 511).
    struct Window {
        int phase, x0, y0;
    };
    for (const Window w : {Window{64, 96, 200}, Window{0, 192, 100}}) {
        // The phase is set directly, without stepping, so only the phase chooses the window.
        t.field.FieldPhase = static_cast<uint8_t>(w.phase);
        fx::buildDistortionMap(t.field, t.TexelMap);
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < fx::ScreenHeight; ++y) {
            for (int x = 0; x < fx::ScreenWidth; ++x) {
                const int k = fieldIndex(w.x0 + x, w.y0 + y);
                const auto expected =
                    static_cast<uint16_t>((t.field.DistortRows[k] << 8) | t.field.DistortColumns[k]);
                // wrong++ == 0 holds only at the first mismatch, which is the one whose position
                // is kept for the message.
                if (t.TexelMap[y * fx::ScreenWidth + x] != expected && wrong++ == 0) firstX = x, firstY = y;
            }
        }
        EXPECT_EQ(wrong, 0) << "phase " << w.phase << ": entries differing from field window at (" << w.x0
                            << ", " << w.y0 << "), first at (" << firstX << ", " << firstY << ")";
    }
}

}  // namespace
