/*
 * Checks the tables built by buildTunnelMap and buildLightMap at chosen pixels, then the two
 * operations that read them. drawTexelMap is tested with an identity texture, so each drawn pixel
 * reveals the 16-bit address it looked up after the offsets were added byte by byte.
 * shadeByLightMap is tested against white and against fadeBuffer at uniform levels. The fixture
 * rebuilds both maps before every test. The range-check tests corrupt single entries and pass
 * malformed frames.
 */
#include "fx_fixture.h"

namespace {

using fxtest::describe;
using fxtest::pack;

class Tunnel : public fxtest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fx::buildTunnelMap(t.TexelMap);
        fx::buildLightMap(t.LightMap);
    }
    // Read the built map entries at screen pixel (x, y).
    uint16_t texel(int x, int y) { return t.TexelMap[y * fx::ScreenWidth + x]; }
    uint16_t light(int x, int y) { return t.LightMap[y * fx::ScreenWidth + x]; }
};

struct MapEntry {
    int x, y;
    uint16_t expected;
};

TEST_F(Tunnel, TunnelMapHoldsAngleAndDepthBytes) {
    const MapEntry entries[] = {
        {160, 100, 0x0000},  // the centre
        {160, 101, 0x0070},  // straight below: angle 0, depth 6000
        {160, 99, 0x80D0},   // straight above: angle 128, depth 2000
        {160, 0, 0x8014},    // top row: depth 20
        {160, 199, 0x003C},  // bottom row: depth 60
        {0, 0, 0xAA1F},      // angle -86, depth 31
        {319, 0, 0x561F},    // angle 86, depth 31
    };
    for (const MapEntry& e : entries)
        EXPECT_EQ(texel(e.x, e.y), e.expected)
            << std::hex << "TexelMap at (" << std::dec << e.x << ", " << e.y << "): got 0x" << std::hex
            << texel(e.x, e.y) << ", expected 0x" << e.expected;
}

// 32 is level 1 and 512 is level 16, each shifted left by 5; the largest allowed entry is 992 = 31
// << 5.
TEST_F(Tunnel, LightMapDarkensTowardTheCentre) {
    const MapEntry entries[] = {
        {160, 100, 0}, {161, 100, 32}, {250, 100, 512}, {160, 0, 576},
        {0, 0, 992},   {319, 0, 992},  {0, 199, 992},   {319, 199, 992},
    };
    for (const MapEntry& e : entries)
        EXPECT_EQ(light(e.x, e.y), e.expected) << "LightMap at (" << e.x << ", " << e.y << ")";
    int black = 0, malformed = 0;
    for (const uint16_t m : t.LightMap) {
        black += m == 0;
        // An entry is well formed when it is a multiple of 32 no greater than 992.
        malformed += (m % 32) != 0 || m > 992;
    }
    EXPECT_EQ(black, 1) << "pixels at level 0";
    EXPECT_EQ(malformed, 0) << "entries that are not a level 0..31 shifted left by 5";
}

TEST_F(Tunnel, DrawingThroughTheMapWithAnIdentityTextureReproducesTheMap) {
    // Texel i holds the value i, so each drawn pixel equals the address it was read from.
    for (int i = 0; i < 65536; ++i) t.Texture256[i] = static_cast<uint16_t>(i);
    fx::drawTexelMap(screen(), t.TexelMap, t.Texture256, 0, 0);
    int wrong = 0;
    for (int p = 0; p < fx::ScreenPixels; ++p) wrong += pair_[p] != t.TexelMap[p];
    EXPECT_EQ(wrong, 0) << "pixels differing from their TexelMap entry";
}

// With row offset 1 and column offset 0xFF, 0x1234 becomes row 0x12 + 1 = 0x13 and column 0x34 +
// 0xFF = 0x133, wrapped to 0x33, which gives 0x1333.
TEST_F(Tunnel, OffsetsWrapEachAddressByteOnItsOwn) {
    for (int i = 0; i < 65536; ++i) t.Texture256[i] = static_cast<uint16_t>(i);
    const fx::TexelMap saved = t.TexelMap;
    const MapEntry entries[] = {
        {0, 0, 0x00FF},  // 0xFF00: row 0xFF + 1 wraps to 0, column 0 + 0xFF
        {1, 0, 0x01FE},  // 0x00FF: the column's carry must not reach the row
        {2, 0, 0x00FE},  // 0xFFFF
        {3, 0, 0x1333},  // 0x1234
    };
    const uint16_t addresses[] = {0xFF00, 0x00FF, 0xFFFF, 0x1234};
    // Only the first four map entries are replaced, and the saved copy restores the built map
    // afterwards.
    for (int i = 0; i < 4; ++i) t.TexelMap[i] = addresses[i];
    fx::drawTexelMap(screen(), t.TexelMap, t.Texture256, 1, 0xFF);
    t.TexelMap = saved;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(at(entries[i].x, entries[i].y), entries[i].expected)
            << std::hex << "address 0x" << addresses[i] << " with row offset 1, column offset 0xFF";
}

TEST_F(Tunnel, ShadingByTheLightMapScalesEachPixelByItsOwnLevel) {
    const uint16_t white = pack(31, 63, 31);
    fillPair(white);
    // Each pixel takes its own map entry's level, so a single fill of white shows the level at
    // every pixel.
    fx::shadeByLightMap(screen(), t.LightMap);
    const MapEntry entries[] = {
        {160, 100, 0x0000},            // level 0
        {161, 100, pack(0, 1, 0)},     // level 1: 31/32 rounds to 0, green 31/16 to 1
        {250, 100, pack(15, 31, 15)},  // level 16
        {319, 199, pack(30, 60, 30)},  // level 31
    };
    for (const MapEntry& e : entries)
        EXPECT_EQ(at(e.x, e.y), e.expected)
            << "white at (" << e.x << ", " << e.y << "): got " << describe(at(e.x, e.y)) << ", expected "
            << describe(e.expected);
    EXPECT_EQ(pair_[fx::ScreenPixels], white) << "shade wrote past the WorkBuffer";
}

TEST_F(Tunnel, ShadingMatchesAFadeAtTheSameUniformLevel) {
    const fx::LightMap saved = t.LightMap;
    for (const int level : {0, 7, 16, 31, 32}) {
        // p * 7919 wraps within 16 bits, which spreads varied pixel values over the screen.
        for (int p = 0; p < fx::ScreenPixels; ++p) pair_[p] = static_cast<uint16_t>(p * 7919);
        std::vector<uint16_t> faded(pair_.begin(), pair_.begin() + fx::ScreenPixels);
        fx::fadeBuffer(fx::packedFrame(faded.data()), static_cast<uint8_t>(level));
        // Level 32 gives entry 1024, above the 992 that the built map holds, yet shading must
        // still match the fade at that level.
        t.LightMap.fill(static_cast<uint16_t>(level << 5));
        // The fade was applied to a separate copy taken before shading, so both results start from
        // the same pixels.
        fx::shadeByLightMap(screen(), t.LightMap);
        int wrong = 0;
        for (int p = 0; p < fx::ScreenPixels; ++p) wrong += pair_[p] != faded[p];
        EXPECT_EQ(wrong, 0) << "pixels where the shade at level " << level << " differs from the fade";
    }
    t.LightMap = saved;
}

#ifdef VOREX_RANGE_CHECKS
TEST_F(Tunnel, ShadingAbortsOnALightMapEntryOutsideTheTables) {
    const fx::LightMap saved = t.LightMap;
    // 64 << 5 = 2048, and the abort message must name both the index and the value.
    t.LightMap[123] = 64 << 5;
    EXPECT_DEATH(fx::shadeByLightMap(screen(), t.LightMap), "shadeByLightMap: light map entry 123 = 2048");
    t.LightMap = saved;
}

TEST_F(Tunnel, DrawingAbortsWithoutPixelsOrOnAFrameOtherThanTheScreen) {
    EXPECT_DEATH(fx::drawTexelMap(fx::packedFrame(nullptr), t.TexelMap, t.Texture256, 0, 0),
                 "drawTexelMap: frame has no pixels");
    // Shading requires exactly 320x200, so a 320x199 frame is rejected.
    EXPECT_DEATH(fx::shadeByLightMap(fx::packedFrame(pair_.data(), 320, 199), t.LightMap),
                 "shadeByLightMap: frame 320x199 is not 320x200");
}
#endif

}  // namespace
