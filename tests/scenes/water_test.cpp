// Scene 2 on the fake platform: the rising window, the credit levels and places, the fade, and
// status reads only after drawn frames.
#include <gtest/gtest.h>

#include "scenes/scene_fixture.h"
#include "scenes/scenes.h"
#include "show/show.h"

namespace {

using namespace scenetest;

constexpr uint16_t Grey = 0x8410;
constexpr uint16_t White = 0xFFFF;

// Six credit members in White over a WaterPicture of the given background colour, so a pixel that
// differs from the background shows something other than the bare picture.
std::vector<Member> waterMembers(uint16_t background) {
    return {flat(content::CodeHeading, White),  flat(content::CodeName, White),
            flat(content::MusicHeading, White), flat(content::MusicName, White),
            flat(content::GraphicsName, White), flat(content::GraphicsHeading, White),
            flat(content::WaterPicture, background)};
}

class WaterScene : public SceneStage {
protected:
    // Scene 1's last frame: WorkBuffer row y holds the value y + 1, so a presented window tells
    // where it starts.
    void fillWorkBuffer() {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) state.display.WorkBuffer[y * 320 + x] = static_cast<uint16_t>(y + 1);
    }
    // Reads the top-left pixel. A value v from the WorkBuffer means screen row 0 shows its row v -
    // 1, which is also how many rows the water has risen. A 0 is the SecondBuffer's black row 0 at
    // the top, so the water covers all 200 rows. Example: a top pixel of 157 gives 156.
    static int windowStart(const Presented& f) {
        const uint16_t top = pixel(f, 0, 0);
        return top == 0 ? 200 : top - 1;
    }
};

// Screen row y shows WorkBuffer row y + 1 on the first pass, so it reads y + 2. The script holds
// position 0 until 2500 ms and then moves to position 6.
TEST_F(WaterScene, WaterRisesFromTheBottomEdgeOverTheLastFrame) {
    stage(waterMembers(Grey), scripted({{0, 0, 0}, {2500, 6, 0}}));
    fillWorkBuffer();
    scenes::runWaterScene(sceneStage());
    // Enough passes for the checks below, which index up to frame 55 and then every later frame.
    ASSERT_GE(frames().size(), 60u);
    const Presented& first = frames()[0];
    for (int y = 0; y < 199; ++y) ASSERT_EQ(pixel(first, 5, y), y + 2) << "screen row " << y;
    for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(first, x, 199), 0) << "the last row is the SecondBuffer's black row 0";

    // Rows risen on each of the first 28 passes. The rise starts at one row per pass and speeds
    // up, reaching 13 rows by pass 28.
    const int expectedStart[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 13};
    for (size_t i = 0; i < std::size(expectedStart); ++i)
        EXPECT_EQ(windowStart(frames()[i]), expectedStart[i]) << "pass " << i + 1;
    // The last steps are 156, 171 and 189 rows on passes 54 to 56, then all 200 rows from pass 57
    // on.
    EXPECT_EQ(windowStart(frames()[53]), 156);
    EXPECT_EQ(windowStart(frames()[54]), 171);
    EXPECT_EQ(windowStart(frames()[55]), 189);
    for (size_t i = 56; i < frames().size(); ++i) {
        ASSERT_EQ(windowStart(frames()[i]), 200) << "pass " << i + 1;
        EXPECT_EQ(pixel(frames()[i], 100, 100), Grey) << "the SecondBuffer fills the screen";
    }
}

TEST_F(WaterScene, CreditsFadeInAndOutAndGlide) {
    stage(waterMembers(Grey), scripted({{0, 1, 6}, {200, 1, 7}, {400, 1, 32}, {600, 1, 58}, {800, 2, 32},
                                        {1000, 3, 32}, {1200, 4, 32}, {1400, 6, 0}}));
    scenes::runWaterScene(sceneStage());
    // A frame counts as untouched when anyInRect finds no Grey pixel in the rectangle starting at
    // (0, 1).
    auto untouched = [](const Presented& f) { return !anyInRect(f, 0, 1, 320, 198, Grey); };
    for (const Presented* f : framesAt(1, 6)) EXPECT_TRUE(untouched(*f)) << "row 6: level 2, nothing blended";
    for (const Presented* f : framesAt(1, 58)) EXPECT_TRUE(untouched(*f)) << "row 58: level 2, nothing blended";
    for (const Presented* f : framesAt(4, 32)) EXPECT_TRUE(untouched(*f)) << "position 4: water alone";
    // Row 7 is where the heading first shows: (10, 7) is lit while (10, 6) stays Grey. The name's
    // left edge is column 27 at row 176.
    ASSERT_FALSE(framesAt(1, 7).empty());
    for (const Presented* f : framesAt(1, 7)) {
        EXPECT_NE(pixel(*f, 10, 7), Grey) << "row 7: the heading at level 3";
        EXPECT_EQ(pixel(*f, 10, 6), Grey);
        EXPECT_NE(pixel(*f, 27, 176), Grey) << "the name at (27, 176)";
        EXPECT_EQ(pixel(*f, 26, 176), Grey);
    }
    struct Case {
        int32_t position;
        int nameX, nameY, nameWidth, nameHeight, headingWidth, headingHeight;
    };
    // Each case gives where the name starts at row 32 and how large the name and heading are.
    // Every name ends on row 198: 176 + 23 - 1, 172 + 27 - 1 and 126 + 73 - 1.
    const Case cases[] = {{1, 52, 176, 67, 23, 148, 36}, {2, 52, 172, 193, 27, 123, 34}, {3, 52, 126, 207, 73, 80, 38}};
    for (const Case& c : cases) {
        const auto at = framesAt(c.position, 32);
        ASSERT_FALSE(at.empty()) << "position " << c.position;
        for (const Presented* f : at) {
            // The heading's top-left pixel gives this frame's level. The heading's far corner and
            // the name must show that same value, and the pixels just outside them must stay Grey.
            const uint16_t lit = pixel(*f, 10, 32);
            EXPECT_NE(lit, Grey) << "heading at (10, 32), position " << c.position;
            EXPECT_EQ(pixel(*f, 10 + c.headingWidth - 1, 32 + c.headingHeight - 1), lit) << "heading's far corner";
            EXPECT_EQ(pixel(*f, 10 + c.headingWidth, 32), Grey) << "right of the heading";
            EXPECT_EQ(pixel(*f, c.nameX, c.nameY), lit) << "name at its place, same level";
            EXPECT_EQ(pixel(*f, c.nameX + c.nameWidth - 1, 198), lit) << "the name ends on row 198";
            EXPECT_EQ(pixel(*f, c.nameX - 1, c.nameY), Grey);
        }
    }
}

TEST_F(WaterScene, WaterFadesToBlackOverPositionFive) {
    stage(waterMembers(White), scripted({{0, 5, 0}, {200, 5, 62}, {400, 6, 0}}));
    scenes::runWaterScene(sceneStage());
    // At row 0 of position 5 the White picture still shows. By row 62 every pixel is black.
    for (const Presented* f : framesAt(5, 0)) EXPECT_NE(pixel(*f, 100, 100), 0) << "row 0: 31/32";
    ASSERT_FALSE(framesAt(5, 62).empty());
    for (const Presented* f : framesAt(5, 62)) EXPECT_TRUE(allBlack(*f));
}

TEST_F(WaterScene, SkippedPassesReadNoStatus) {
    int reads = 0;
    auto script = scripted({{0, 1, 10}, {1500, 6, 0}});
    // Wraps the script so every status read is counted before it is answered.
    stage(waterMembers(Grey), [&reads, script](uint64_t ms, uint32_t module) {
        ++reads;
        return script(ms, module);
    });
    // Each drawn frame costs 40 ms, so the scene falls behind and some passes are skipped.
    drawCostMs() = 40;
    scenes::runWaterScene(sceneStage());
    // A skipped pass adds to neither count, so a read during one would push reads past frames + 1.
    EXPECT_EQ(reads, static_cast<int>(frames().size()) + 1) << "one read at the start, then one per drawn frame";
}

}  // namespace
