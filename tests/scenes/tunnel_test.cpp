// Scene 3 on the fake platform: the tunnel's offsets, the figure's frames, the fade-in, the rising
// shadow and figure, the logo finale.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "scenes/scene_fixture.h"
#include "scenes/scenes.h"
#include "show/show.h"
#include "support/fx_tables.h"

namespace {

using namespace scenetest;

// Figure frame f is one flat colour (never the key): red f + 1, blue 31.
uint16_t figureColour(int f) { return static_cast<uint16_t>(((f + 1) << 11) | 0x1F); }
// Inverse of figureColour by linear search over the figure's frames; any colour that no frame has,
// such as a tunnel or shadow pixel, gives -1, so the tests use -1 to mean "the figure is not drawn
// here".
int figureFrameOf(uint16_t colour) {
    for (int f = 0; f < content::Figure.frames; ++f)
        if (figureColour(f) == colour) return f;
    return -1;
}

// The figure member holds every frame back to back, frame f filled with figureColour(f), so one
// pixel tells which frame is shown. An indexed texture gives every texel its own value, so
// different tunnel offsets give different frames; otherwise the texture is plain white.
std::vector<Member> tunnelMembers(bool indexedTexture) {
    Member figure{content::Figure.member, {}};
    const auto framePixels = static_cast<size_t>(content::Figure.width * content::Figure.height);
    for (int f = 0; f < content::Figure.frames; ++f)
        figure.words.insert(figure.words.end(), framePixels, figureColour(f));
    Member texture = flat(content::TunnelTexture, 0xFFFF);
    if (indexedTexture)
        for (size_t i = 0; i < texture.words.size(); ++i) texture.words[i] = static_cast<uint16_t>(i);
    return {figure, texture, flat(content::Logo, 0xFFFF)};
}

class TunnelScene : public SceneStage {
protected:
    // Module 2 is already playing when the scene begins.
    void play() {
        // The status is read right after the music starts, so the scene's first pass already sees
        // the scripted (position, row) at time 0.
        driver::startMusic(state);
        driver::readPlayStatus(state);
    }
    // What the tunnel alone looks like with these offsets, over the texture of
    // tunnelMembers(indexedTexture).
    std::vector<uint16_t> tunnelFrame(uint8_t angle, uint8_t depth, bool indexedTexture) {
        // Builds the tunnel and light maps anew, draws the texture at the given angle and depth,
        // then shades by the light map, in the same order as the scene's tunnel. The result
        // matches a presented frame only where no shadow, figure or logo covers it.
        const auto t = std::make_unique<testsupport::FxTables>();
        fx::buildTunnelMap(t->TexelMap);
        fx::buildLightMap(t->LightMap);
        for (size_t i = 0; i < t->Texture256.size(); ++i)
            t->Texture256[i] = indexedTexture ? static_cast<uint16_t>(i) : uint16_t{0xFFFF};
        std::vector<uint16_t> frame(64000);
        fx::drawTexelMap(fx::packedFrame(frame.data()), t->TexelMap, t->Texture256, angle, depth);
        fx::shadeByLightMap(fx::packedFrame(frame.data()), t->LightMap);
        return frame;
    }
};

// Between the two expected frames the angle goes from 254 to 253 and the depth from 4 to 8, so
// each iteration turns by -1 and flies by +4.
TEST_F(TunnelScene, FirstTwoIterationsTurnAndFlyByTheirOffsets) {
    stage(tunnelMembers(true), scripted({{0, 7, 0}, {300, 14, 0}}));
    play();
    scenes::runTunnelScene(sceneStage());
    ASSERT_GE(frames().size(), 2u);
    EXPECT_TRUE(frames()[0].screen == tunnelFrame(254, 4, true)) << "first iteration: angle 254, depth 4";
    EXPECT_TRUE(frames()[1].screen == tunnelFrame(253, 8, true)) << "second iteration: angle 253, depth 8";
}

// The pixel at (277, 145) lies on the figure. The expected frames are 0, then (i >> 1) % 19 for i
// = 2..40. Each frame is held for two iterations and the count wraps: i = 38 and 39 give 0, and i
// = 40 gives 1. The ASSERT guarantees at least 40 frames, so the resize only trims later ones.
TEST_F(TunnelScene, FigureFramesRunZeroOneOneTwoTwo) {
    stage(tunnelMembers(false), scripted({{0, 11, 0}, {1400, 14, 0}}));
    play();
    scenes::runTunnelScene(sceneStage());
    ASSERT_GE(frames().size(), 40u);
    std::vector<int> shown;
    for (const Presented& f : frames()) shown.push_back(figureFrameOf(pixel(f, 277, 145)));
    std::vector<int> expected = {0};
    for (int i = 2; i <= 40; ++i) expected.push_back((i >> 1) % 19);
    shown.resize(expected.size());
    EXPECT_EQ(shown, expected);
}

// Rows 0 and 1 of position 6 are still at level 0 (all black). The first visible level comes at
// row 2.
TEST_F(TunnelScene, TunnelFadesInFromBlack) {
    stage(tunnelMembers(false), scripted({{0, 6, 0}, {200, 6, 1}, {400, 6, 2}, {600, 14, 0}}));
    play();
    scenes::runTunnelScene(sceneStage());
    for (int row : {0, 1}) {
        ASSERT_FALSE(framesAt(6, row).empty());
        for (const Presented* f : framesAt(6, row)) EXPECT_TRUE(allBlack(*f)) << "row " << row;
    }
    for (const Presented* f : framesAt(6, 2)) EXPECT_FALSE(allBlack(*f)) << "row 2: level 1";
}

// (p & 0xF7DF) >> 1 halves each 5:6:5 channel. The mask clears the lowest bit of red and of green,
// so nothing shifts into the neighbouring channel. For white, 0xFFFF becomes 0x7BEF. At row 7 of
// position 8 only screen row 199 is shadowed, from x = 229. At row 10 of position 10 the figure
// covers rows 198 and 199 but not 197.
TEST_F(TunnelScene, ShadowAndFigureRiseFromBelowTheScreen) {
    stage(tunnelMembers(false),
          scripted({{0, 8, 6}, {200, 8, 7}, {400, 10, 9}, {600, 10, 10}, {800, 14, 0}}));
    play();
    scenes::runTunnelScene(sceneStage());
    // With a plain white texture the tunnel looks the same at every offset.
    const std::vector<uint16_t> tunnel = tunnelFrame(0, 0, false);
    auto differsFromTunnel = [&](const Presented& f, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < 320; ++x)
                if (pixel(f, x, y) != tunnel[static_cast<size_t>(y) * 320 + x]) return true;
        return false;
    };
    for (const Presented* f : framesAt(8, 6)) EXPECT_FALSE(differsFromTunnel(*f, 0, 199)) << "row 6: no shadow yet";
    ASSERT_FALSE(framesAt(8, 7).empty());
    for (const Presented* f : framesAt(8, 7)) {
        EXPECT_FALSE(differsFromTunnel(*f, 0, 198)) << "row 7: only the last row";
        EXPECT_EQ(pixel(*f, 229, 199), (tunnel[199 * 320 + 229] & 0xF7DF) >> 1) << "the shadow halves";
        EXPECT_EQ(pixel(*f, 228, 199), tunnel[199 * 320 + 228]);
    }
    for (const Presented* f : framesAt(10, 9)) {
        EXPECT_EQ(figureFrameOf(pixel(*f, 300, 199)), -1) << "row 9: the figure is still below";
    }
    ASSERT_FALSE(framesAt(10, 10).empty());
    for (const Presented* f : framesAt(10, 10)) {
        EXPECT_NE(figureFrameOf(pixel(*f, 300, 198)), -1) << "row 10: the figure's top rows";
        EXPECT_NE(figureFrameOf(pixel(*f, 300, 199)), -1);
        EXPECT_EQ(figureFrameOf(pixel(*f, 300, 197)), -1);
    }
}

// In position 9 the shadow's top row is at y = 85 and no figure is drawn. In position 11 the
// shadow's top is at y = 86 and the figure's top-left corner is at (234, 91). The tests check both
// edges by the pixel just outside.
TEST_F(TunnelScene, ShadowAndFigureStandStillOnceRisen) {
    stage(tunnelMembers(false), scripted({{0, 9, 20}, {200, 11, 20}, {400, 14, 0}}));
    play();
    scenes::runTunnelScene(sceneStage());
    const std::vector<uint16_t> tunnel = tunnelFrame(0, 0, false);
    auto shadowed = [&](int x, int y) { return static_cast<uint16_t>((tunnel[y * 320 + x] & 0xF7DF) >> 1); };
    ASSERT_FALSE(framesAt(9, 20).empty());
    for (const Presented* f : framesAt(9, 20)) {
        EXPECT_EQ(pixel(*f, 229, 85), shadowed(229, 85)) << "position 9: the shadow's top row at y = 85";
        EXPECT_EQ(pixel(*f, 229, 84), tunnel[84 * 320 + 229]);
        EXPECT_EQ(figureFrameOf(pixel(*f, 300, 150)), -1) << "no figure yet";
    }
    ASSERT_FALSE(framesAt(11, 20).empty());
    for (const Presented* f : framesAt(11, 20)) {
        EXPECT_EQ(pixel(*f, 229, 86), shadowed(229, 86)) << "position 11: the shadow at (229, 86)";
        EXPECT_EQ(pixel(*f, 229, 85), tunnel[85 * 320 + 229]);
        EXPECT_NE(figureFrameOf(pixel(*f, 234, 91)), -1) << "the figure at (234, 91)";
        EXPECT_EQ(figureFrameOf(pixel(*f, 234, 90)), -1);
    }
}

// Row 5 of position 13 shows the tunnel faded to level 29 with no logo. From row 6 the fade is at
// level 28 and the logo covers (100, 60) but not x = 49.
TEST_F(TunnelScene, LogoAppearsFromRowSixOfTheFinale) {
    stage(tunnelMembers(false), scripted({{0, 13, 5}, {200, 13, 6}, {400, 14, 0}}));
    play();
    scenes::runTunnelScene(sceneStage());
    const std::vector<uint16_t> tunnel = tunnelFrame(0, 0, false);
    // Fades a whole copy of the plain tunnel frame at `level` and returns one pixel of it, the
    // value that same pixel has when nothing is drawn over it.
    auto faded = [&](int x, int y, uint8_t level) {
        std::vector<uint16_t> copy = tunnel;
        copy.resize(64000);
        fx::fadeBuffer(fx::packedFrame(copy.data()), level);
        return copy[static_cast<size_t>(y) * 320 + x];
    };
    ASSERT_FALSE(framesAt(13, 5).empty());
    for (const Presented* f : framesAt(13, 5)) EXPECT_EQ(pixel(*f, 100, 60), faded(100, 60, 29)) << "no logo at row 5";
    ASSERT_FALSE(framesAt(13, 6).empty());
    for (const Presented* f : framesAt(13, 6)) {
        EXPECT_NE(pixel(*f, 100, 60), faded(100, 60, 28)) << "the logo at level 3 from row 6";
        EXPECT_EQ(pixel(*f, 49, 60), faded(49, 60, 28)) << "left of the logo: faded only";
    }
}

// When the status already starts at position 12, the first frame must show the figure (frame 0)
// from (234, 91) down to the screen corner, with the shadow at (229, 86).
TEST_F(TunnelScene, StatusAlreadyAtTwelveStartsWithShadowAndFigureInPlace) {
    stage(tunnelMembers(false), scripted({{0, 12, 0}, {200, 14, 0}}));
    play();
    scenes::runTunnelScene(sceneStage());
    const std::vector<uint16_t> tunnel = tunnelFrame(0, 0, false);
    ASSERT_FALSE(frames().empty());
    const Presented& first = frames()[0];
    EXPECT_EQ(figureFrameOf(pixel(first, 234, 91)), 0) << "figure at (234, 91), frame 0";
    EXPECT_EQ(figureFrameOf(pixel(first, 319, 199)), 0);
    EXPECT_EQ(figureFrameOf(pixel(first, 233, 91)), -1);
    EXPECT_EQ(pixel(first, 229, 86), (tunnel[86 * 320 + 229] & 0xF7DF) >> 1) << "shadow at (229, 86)";
    EXPECT_EQ(pixel(first, 229, 85), tunnel[85 * 320 + 229]);
}

}  // namespace
