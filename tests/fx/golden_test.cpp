// One frame of each per-frame operation at fixed inputs, compared pixel for pixel with
// tests/data/golden/fx_*.png. Re-record with:
//   VOREX_RECORD=1 build/tests/fx/fx_tests --gtest_filter='FxGolden.*'
#include "fx_fixture.h"
#include "support/golden.h"

#include <deque>

namespace {

using fxtest::pack;

// Each test starts from the picture in the screen half of the pair and a filled texture.
class FxGolden : public fxtest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fxtest::fillTexture(t.Texture256);
        const std::vector<uint16_t> picture = fxtest::makePicture();
        std::copy(picture.begin(), picture.end(), pair_.begin());
    }
    ::testing::AssertionResult matches(const char* name) {
        // Only the upper 320x200 of the pair is compared, so writes into the lower half do not
        // affect a golden match.
        return testsupport::matchesGolden(name, pair_.data(), fx::ScreenWidth, fx::ScreenHeight);
    }
};

// A ring of radius 8..16 in a 40x40 colour-keyed image, shaded across.
std::vector<uint16_t> makeRing() {
    std::vector<uint16_t> ring(40 * 40, fx::ColourKey);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            // d2 is the squared distance from (20, 20), so 64..256 keeps pixels at radius 8 to 16
            // inclusive. Every other pixel stays the colour key, which blend leaves unchanged.
            const int d2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
            if (d2 >= 64 && d2 <= 256) ring[y * 40 + x] = pack(31 - x / 2, 63, y * 31 / 39);
        }
    }
    return ring;
}

TEST_F(FxGolden, FadeAtLevel20) {
    fx::fadeBuffer(screen(), 20);
    EXPECT_TRUE(matches("fx_fade"));
}

TEST_F(FxGolden, BlendOfARingAtThreeLevels) {
    const std::vector<uint16_t> ring = makeRing();
    // The third ring ends at 280 + 40 = 320 and 160 + 40 = 200, touching the screen's bottom-right
    // corner. Level 3 is the lowest level at which blend draws.
    fx::blendSprite(screen(), 20, 30, ring.data(), 40, 40, 3);
    fx::blendSprite(screen(), 140, 80, ring.data(), 40, 40, 16);
    fx::blendSprite(screen(), 280, 160, ring.data(), 40, 40, 31);
    EXPECT_TRUE(matches("fx_blend"));
}

TEST_F(FxGolden, DistortionFieldAtPhase40) {
    fx::buildDistortionField(t.field);
    for (int s = 0; s < 40; ++s) fx::stepDistortionField(t.field);
    fx::buildDistortionMap(t.field, t.TexelMap);
    // The map is built from the field after 40 steps, and drawn with the offsets that the field
    // itself holds.
    fx::drawTexelMap(screen(), t.TexelMap, t.Texture256, t.field.TexelRowOffset, t.field.TexelColumnOffset);
    EXPECT_TRUE(matches("fx_distortion"));
}

TEST_F(FxGolden, ShadedTunnel) {
    fx::buildTunnelMap(t.TexelMap);
    fx::buildLightMap(t.LightMap);
    fx::drawTexelMap(screen(), t.TexelMap, t.Texture256, 30, 100);
    fx::shadeByLightMap(screen(), t.LightMap);
    EXPECT_TRUE(matches("fx_tunnel"));
}

std::deque<int> Drops;
int scriptedDrops() {
    // Hands out the queued values in order; once the queue is empty, every further draw returns 1.
    if (Drops.empty()) return 1;
    const int value = Drops.front();
    Drops.pop_front();
    return value;
}

TEST_F(FxGolden, WaterAfterThreeDrops) {
    const std::vector<uint16_t> picture = fxtest::makePicture();
    std::copy(picture.begin(), picture.end(), t.PictureBuffer.begin());
    std::fill(pair_.begin(), pair_.end(), 0);
    fx::setWaterRandom(scriptedDrops);
    fx::resetWater(t.WaterHeights);
    // Drops at (100, 60), then (230, 140), then (20, 199) on the bottom edge, between still steps.
    Drops = {0, 60, 100, 1, 1, 1, 1, 1, 0, 140, 230, 1, 1, 1, 0, 199, 20};
    // Drops is filled after resetWater, so only the steps consume the script.
    for (int s = 0; s < 30; ++s) fx::stepWater(t.WaterHeights);
    fx::setWaterRandom(nullptr);
    fx::renderWater(screen(), t.WaterHeights, t.PictureBuffer);
    EXPECT_TRUE(matches("fx_water"));
}

TEST_F(FxGolden, FigureAndShadowRisingPastTheBottom) {
    // Frame 1: a keyed rectangle holding an opaque figure-like blob with horizontal stripes.
    t.FigureFrames.fill(fx::ColourKey);
    uint16_t* frame = t.FigureFrames.data() + fx::FigureFramePixels;
    for (int j = 0; j < fx::FigureHeight; ++j) {
        for (int k = 0; k < fx::FigureWidth; ++k) {
            const int dx = k - 43, dy = j - 54;
            // Ellipse centred at column 43, row 54, whose threshold grows by (j % 9) * 40 to give
            // a ragged edge. At the centre, for example, 0 < 3698 holds.
            if (dx * dx * 4 + dy * dy * 2 < 43 * 43 * 2 + (j % 9) * 40)
                frame[j * fx::FigureWidth + k] = pack(31 - j / 4, (k * 63) / 85, (j % 8 < 4) ? 31 : 8);
        }
    }
    // The shadow sits 5 columns left of the figure, and the figure is drawn over it afterwards.
    fx::shadowFigureFrame(screen(), t.FigureFrames, 229, 86, 1);
    fx::blitFigureFrame(screen(), t.FigureFrames, 234, 150, 1);
    fx::shadowFigureFrame(screen(), t.FigureFrames, 20, 0xFFE0, 1);  // risen 32 rows past the top
    EXPECT_TRUE(matches("fx_figure"));
}

}  // namespace
