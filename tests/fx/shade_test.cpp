/*
 * Checks the colour arithmetic of fadeBuffer and blendSprite on the screen half of the fixture's
 * 320x400 pair. Each test fills the whole pair, draws into the upper 320x200, and checks both the
 * drawn pixels and that nothing past pixel 63999, or around the sprite's rectangle, changed. Fade
 * is checked at chosen cases, and exhaustively over all 65536 pixel values for levels 0 to 32.
 * Blend is checked at chosen levels, under the colour key, for a caption-sized sprite and at the
 * bottom-right corner.
 */
#include "fx_fixture.h"

#include <vector>

namespace {

using fxtest::describe;
using fxtest::pack;

// No state of its own; the tests use ScreenTest's pair and helpers.
class Shade : public fxtest::ScreenTest {};

struct FadeCase {
    int level;
    uint16_t pixel;
    uint16_t expected;
};

TEST_F(Shade, FadeScalesEveryPixelOfTheFrameAndNothingBehindIt) {
    const uint16_t white = pack(31, 63, 31);
    // Worked values: level 16 of white gives red 31 * 16 / 32 = 15 and green (63 >> 1) * 16 / 16 =
    // 31. Level 31 gives 31 * 31 / 32 = 30 and green 31 * 31 / 16 = 60.
    const FadeCase cases[] = {
        {0, white, 0x0000},
        {32, white, pack(31, 62, 31)},  // green loses its lowest bit
        {32, pack(2, 17, 20), pack(2, 16, 20)},
        {31, white, pack(30, 60, 30)},
        {16, white, pack(15, 31, 15)},
        {63, white, 0x0000},  // the unfilled top row reads as black
    };
    for (const FadeCase& c : cases) {
        // The whole pair is filled with a sentinel first, so that a write to pixel 64000 or beyond
        // shows in the lower half.
        fillPair(0xBEEF);
        std::fill(pair_.begin(), pair_.begin() + fx::ScreenPixels, c.pixel);
        fx::fadeBuffer(screen(), static_cast<uint8_t>(c.level));
        int wrong = 0;
        for (int i = 0; i < fx::ScreenPixels; ++i) wrong += pair_[i] != c.expected;
        EXPECT_EQ(wrong, 0) << "level " << c.level << " of " << describe(c.pixel) << ": pixel 0 got "
                            << describe(pair_[0]) << ", expected " << describe(c.expected);
        EXPECT_EQ(pair_[fx::ScreenPixels], 0xBEEF) << "fade wrote past the 64000 pixels of its buffer";
    }
}

TEST_F(Shade, FadeOfEveryPixelValueMatchesPerChannelScalingUpToLevel32) {
    // Red and blue scale as c * L / 32, green as its top five bits * L / 16: the two table entries
    // must never overlap or carry into each other for any pixel value.
    for (int level = 0; level <= 32; ++level) {
        // Two passes cover all values. Base 0 fills pixels 0..63999. Base 64000 puts 64000..65535
        // into the first 1536 pixels; the rest of that pass holds wrapped values, which the check
        // loop skips.
        for (int base = 0; base < 65536; base += fx::ScreenPixels) {
            for (int i = 0; i < fx::ScreenPixels; ++i) pair_[i] = static_cast<uint16_t>(base + i);
            fx::fadeBuffer(screen(), static_cast<uint8_t>(level));
            for (int i = 0; i < fx::ScreenPixels && base + i < 65536; ++i) {
                const auto p = static_cast<uint16_t>(base + i);
                // Level 20 of white, for example, expects red and blue 31 * 20 / 32 = 19 and green
                // 31 * 20 / 16 = 38.
                const uint16_t expected =
                    pack(fxtest::red(p) * level / 32, (fxtest::green(p) >> 1) * level / 16,
                         fxtest::blue(p) * level / 32);
                ASSERT_EQ(pair_[i], expected) << "level " << level << " of " << describe(p) << ": got "
                                              << describe(pair_[i]) << ", expected " << describe(expected);
            }
        }
    }
}

struct BlendCase {
    int level;
    uint16_t sprite;
    uint16_t background;
    uint16_t expected;
};

TEST_F(Shade, BlendMixesSpriteAndBackgroundByLevel) {
    const uint16_t white = pack(31, 63, 31);
    // At level 31, white comes out as (30, 60, 30) over both black and white, so these cases show
    // no contribution from the background at that level.
    const BlendCase cases[] = {
        {0, 0x0000, white, white},  // levels below 3 draw nothing
        {1, 0x0000, white, white},
        {2, 0x0000, white, white},
        {3, 0x0000, white, pack(27, 54, 27)},
        {31, white, 0x0000, pack(30, 60, 30)},
        {31, white, white, pack(30, 60, 30)},
        {16, white, white, pack(29, 60, 29)},
        {16, pack(0, 0, 31), pack(31, 0, 0), pack(14, 0, 15)},
    };
    for (const BlendCase& c : cases) {
        fillPair(c.background);
        // The 3x2 sprite at (5, 7) covers columns 5..7 and rows 7..8. The checks below then probe
        // (8, 7) and (5, 9), the first pixels past each edge.
        const std::vector<uint16_t> image(3 * 2, c.sprite);
        fx::blendSprite(screen(), 5, 7, image.data(), 3, 2, static_cast<uint8_t>(c.level));
        for (int y = 7; y < 9; ++y)
            for (int x = 5; x < 8; ++x)
                EXPECT_EQ(at(x, y), c.expected)
                    << "level " << c.level << ", " << describe(c.sprite) << " over " << describe(c.background)
                    << " at (" << x << ", " << y << "): got " << describe(at(x, y)) << ", expected "
                    << describe(c.expected);
        EXPECT_EQ(at(8, 7), c.background) << "blend touched the pixel right of the sprite";
        EXPECT_EQ(at(5, 9), c.background) << "blend touched the pixel below the sprite";
    }
}

TEST_F(Shade, BlendNeverChangesThePixelsUnderTheColourKey) {
    // A 4x4 sprite whose diagonal is the colour key and whose other pixels are white.
    std::vector<uint16_t> image(16, pack(31, 63, 31));
    // Row i, column i of the sprite is keyed; (101, 50) is row 0, column 1, which stays opaque.
    for (int i = 0; i < 4; ++i) image[i * 4 + i] = fx::ColourKey;
    const uint16_t background = pack(9, 40, 17);
    for (int level = 0; level <= 31; ++level) {
        fillPair(background);
        fx::blendSprite(screen(), 100, 50, image.data(), 4, 4, static_cast<uint8_t>(level));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(at(100 + i, 50 + i), background)
                << "level " << level << ": key pixel " << i << " got " << describe(at(100 + i, 50 + i))
                << ", expected the background " << describe(background);
        // Levels 0 to 2 draw nothing at all, so the opaque pixel is expected to change only from
        // level 3 on.
        if (level >= 3) {
            ASSERT_NE(at(101, 50), background) << "level " << level << ": opaque pixel not drawn";
        }
    }
}

TEST_F(Shade, BlendOfA247WideSpriteStepsToTheSameColumnOnEveryRow) {
    // The caption's shape and place: each row must start 320 pixels below the previous one, so the
    // drawn pixels form exactly the rectangle x 35..281, y 85..119.
    const std::vector<uint16_t> caption(247 * 35, pack(31, 63, 31));
    const uint16_t background = 0x1234;
    fillPair(background);
    fx::blendSprite(screen(), 35, 85, caption.data(), 247, 35, 31);
    int outside = 0, inside = 0;
    // Both halves of the pair are scanned, so a row placed with the wrong step, even one landing
    // below row 199, counts as a change outside the rectangle.
    for (int y = 0; y < 2 * fx::ScreenHeight; ++y) {
        for (int x = 0; x < fx::ScreenWidth; ++x) {
            const bool covered = x >= 35 && x < 35 + 247 && y >= 85 && y < 85 + 35;
            if (covered)
                inside += at(x, y) == pack(30, 60, 30);
            else
                outside += at(x, y) != background;
        }
    }
    EXPECT_EQ(inside, 247 * 35) << "pixels of the rectangle drawn at level 31";
    EXPECT_EQ(outside, 0) << "pixels changed outside the rectangle";
}

#ifdef VOREX_RANGE_CHECKS
TEST_F(Shade, FadeAndBlendAbortOnLevelsAndRectanglesOutsideTheirTables) {
    const std::vector<uint16_t> image(255 * 255, 0);
    const fx::Frame s = screen();
    // The limits are 63 for fade levels and 31 for blend levels.
    EXPECT_DEATH(fx::fadeBuffer(s, 64), "fadeBuffer: level 64 above 63");
    EXPECT_DEATH(fx::fadeBuffer(fx::packedFrame(nullptr), 5), "fadeBuffer: frame has no pixels");
    EXPECT_DEATH(fx::blendSprite(s, 0, 0, image.data(), 4, 4, 32), "blendSprite: level 32 above 31");
    // 300 + 21 = 321 columns passes the right edge by one.
    EXPECT_DEATH(fx::blendSprite(s, 300, 0, image.data(), 21, 4, 16),
                 "blendSprite: rectangle x 300 y 0 width 21 height 4 leaves");
    // 190 + 11 = 201 rows passes the bottom edge by one.
    EXPECT_DEATH(fx::blendSprite(s, 0, 190, image.data(), 4, 11, 16),
                 "blendSprite: rectangle x 0 y 190 width 4 height 11 leaves");
    EXPECT_DEATH(fx::blendSprite(fx::packedFrame(nullptr), 0, 0, image.data(), 4, 4, 16),
                 "blendSprite: frame has no pixels");
}
#endif

TEST_F(Shade, BlendRectangleTouchingTheBottomRightCornerIsAccepted) {
    const std::vector<uint16_t> image(20 * 10, 0);
    fillPair(pack(31, 63, 31));
    // 300 + 20 = 320 and 190 + 10 = 200 end exactly at the corner. A black sprite at level 31
    // gives 0, and pixel 64000 must still hold white.
    fx::blendSprite(screen(), 300, 190, image.data(), 20, 10, 31);
    EXPECT_EQ(at(319, 199), 0x0000) << "got " << describe(at(319, 199));
    EXPECT_EQ(pair_[fx::ScreenPixels], pack(31, 63, 31)) << "blend wrote past row 199";
}

}  // namespace
