// Scene 1 on the fake platform: caption and title levels by position and row, the fade, skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "scenes/scene_fixture.h"
#include "scenes/scenes.h"
#include "show/show.h"
#include "support/fx_tables.h"

namespace {

using namespace scenetest;

constexpr uint16_t Warning = 0x4208;
constexpr uint16_t White = 0xFFFF;
// White scaled by the blend weights of levels 3, 6, 15 and 31 over black.
constexpr uint16_t WhiteAt3 = (2 << 11) | (5 << 5) | 2;
constexpr uint16_t WhiteAt6 = (5 << 11) | (11 << 5) | 5;
constexpr uint16_t WhiteAt15 = (14 << 11) | (29 << 5) | 14;
constexpr uint16_t WhiteAt31 = (30 << 11) | (60 << 5) | 30;

std::vector<Member> lensMembers() {
    return {flat(content::Warning, Warning), flat(content::Caption, White), flat(content::LensTexture, 0x0000),
            flat(content::Title, White)};
}

// Title positions alternate between (56, 50) and (61, 55), so the ghost is always at the other one.
int alternatingCalls = 0;
int alternating() {
    const int value = (alternatingCalls / 2) % 2 ? 5 : 0;
    ++alternatingCalls;
    return value;
}

class LensScene : public SceneStage {
protected:
    void TearDown() override {
        scenes::setTitleRandom(nullptr);
        SceneStage::TearDown();
    }
};

TEST_F(LensScene, WarningPictureStandsFourSecondsBeforeTheMusic) {
    stage(lensMembers(), scripted({{0, 5, 0}}));
    scenes::runLensScene(sceneStage());
    ASSERT_GE(frames().size(), 1u);
    EXPECT_EQ(pixel(frames()[0], 0, 0), Warning);
    EXPECT_EQ(pixel(frames()[0], 319, 199), Warning);
    EXPECT_EQ(frames()[0].ms, 0u) << "shown at once, without a retrace wait";
    const auto& calls = platform::fake::kitCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "play 1 loop 0"), calls.end());
}

TEST_F(LensScene, CaptionFollowsTheRowsOfPositionsZeroAndOne) {
    stage(lensMembers(), scripted({{0, 0, 0}, {100, 0, 5}, {300, 0, 6}, {500, 1, 57}, {700, 1, 58}, {900, 5, 0}}));
    scenes::runLensScene(sceneStage());
    struct Case {
        int32_t position, row;
        bool caption;
    };
    for (const Case& c : {Case{0, 0, false}, Case{0, 5, false}, Case{0, 6, true}, Case{1, 57, true}, Case{1, 58, false}}) {
        const auto at = framesAt(c.position, c.row);
        ASSERT_FALSE(at.empty()) << "no frame at " << c.position << "/" << c.row;
        for (const Presented* f : at) {
            if (f == &frames()[0]) continue;  // the warning picture, shown before any status
            EXPECT_EQ(anyInRect(*f, 35, 85, 247, 35), c.caption) << "position " << c.position << " row " << c.row;
            if (c.caption) {
                EXPECT_EQ(pixel(*f, 100, 100), WhiteAt3) << "caption at level 3";
            }
            EXPECT_FALSE(anyInRect(*f, 0, 0, 320, 85)) << "nothing outside the caption's rectangle";
        }
    }
    EXPECT_EQ(frames()[1].ms, 4033u) << "the first paced frame comes 33 ms after the music starts";
}

TEST_F(LensScene, TitleFadesInWithItsGhostThenThePictureFadesOut) {
    alternatingCalls = 0;
    scenes::setTitleRandom(alternating);
    stage(lensMembers(),
          scripted({{0, 2, 8}, {200, 2, 11}, {400, 2, 14}, {600, 3, 0}, {700, 4, 30}, {800, 4, 62}, {1000, 5, 0}}));
    scenes::runLensScene(sceneStage());
    // Corners that only the title at (56, 50) or only the title at (61, 55) covers.
    auto colours = [](const Presented& f) {
        return std::pair<uint16_t, uint16_t>(pixel(f, 56, 50), pixel(f, 264, 151));
    };
    struct Case {
        int32_t position, row;
        uint16_t title, ghost;
    };
    const Case cases[] = {{2, 11, WhiteAt3, 0}, {2, 14, WhiteAt6, WhiteAt3}, {3, 0, WhiteAt31, WhiteAt15}};
    for (const Presented* f : framesAt(2, 8)) EXPECT_FALSE(anyInRect(*f, 0, 0, 320, 200)) << "level 0: no title";
    for (const Case& c : cases) {
        const auto at = framesAt(c.position, c.row);
        ASSERT_FALSE(at.empty());
        for (const Presented* f : at) {
            const auto [first, second] = colours(*f);
            // One corner shows the title at its level, the other the ghost at half of it.
            const bool titleFirst = first == c.title;
            EXPECT_EQ(titleFirst ? first : second, c.title) << c.position << "/" << c.row;
            EXPECT_EQ(titleFirst ? second : first, c.ghost) << c.position << "/" << c.row;
        }
    }
    // Row 30 of position 4: the whole frame at level 16.
    std::vector<uint16_t> faded(64000, WhiteAt31);
    fx::fadeBuffer(fx::packedFrame(faded.data()), 16);
    ASSERT_FALSE(framesAt(4, 30).empty());
    for (const Presented* f : framesAt(4, 30)) {
        const auto [first, second] = colours(*f);
        EXPECT_TRUE(first == faded[0] || second == faded[0]) << "the title at half brightness";
    }
    for (const Presented* f : framesAt(3, 0)) EXPECT_NE(pixel(*f, 56, 50), faded[0]) << "no fade in position 3";
    for (const Presented* f : framesAt(4, 62)) EXPECT_TRUE(allBlack(*f)) << "faded to black at row 62";
    const size_t titleFrames = frames().size() - 1 - framesAt(5, 0).size();
    EXPECT_EQ(static_cast<size_t>(alternatingCalls), 2 * titleFrames) << "two random numbers per drawn title frame";
}

// The lens texture with a different texel everywhere, so that every phase shows its own view.
std::vector<Member> countingTextureMembers() {
    std::vector<Member> members = lensMembers();
    for (int i = 0; i < 65536; ++i) members[2].words[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    return members;
}

// The lens view of every phase over the counting texture, made directly (on the heap: the tables
// are large).
struct LensViews {
    std::vector<std::vector<uint16_t>> byPhase;
    LensViews() {
        const auto t = std::make_unique<testsupport::FxTables>();
        for (int i = 0; i < 65536; ++i) t->Texture256[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
        fx::buildDistortionField(t->field);
        for (int phase = 0; phase < 256; ++phase) {
            fx::buildDistortionMap(t->field, t->TexelMap);
            std::vector<uint16_t> view(64000);
            fx::drawTexelMap(fx::packedFrame(view.data()), t->TexelMap, t->Texture256, t->field.TexelRowOffset,
                             t->field.TexelColumnOffset);
            byPhase.push_back(std::move(view));
            fx::stepDistortionField(t->field);
        }
    }
    // The phase whose view the first `rows` rows of `frame` show, or -1.
    int phaseOf(const Presented& frame, int rows) const {
        for (int phase = 0; phase < 256; ++phase)
            if (std::equal(frame.screen.begin(), frame.screen.begin() + rows * 320, byPhase[phase].begin()))
                return phase;
        return -1;
    }
};

TEST_F(LensScene, LensViewMovesOnePhasePerPass) {
    stage(countingTextureMembers(), scripted({{0, 0, 0}, {200, 5, 0}}));
    scenes::runLensScene(sceneStage());
    ASSERT_GE(frames().size(), 3u);
    const LensViews views;
    for (size_t pass = 1; pass <= 2; ++pass)
        EXPECT_TRUE(frames()[pass].screen == views.byPhase[pass]) << "drawn pass " << pass;
}

TEST_F(LensScene, SkippedPassesAdvanceTheLensButDrawNothing) {
    int reads = 0;
    auto script = scripted({{0, 2, 40}, {1500, 5, 0}});
    stage(countingTextureMembers(), [&reads, script](uint64_t ms, uint32_t module) {
        ++reads;
        return script(ms, module);
    });
    alternatingCalls = 0;
    scenes::setTitleRandom(alternating);
    drawCostMs() = 40;  // every drawn frame takes 40 ms: the pacer skips every other pass
    scenes::runLensScene(sceneStage());
    const int passes = reads - 1;  // one status read per pass after the first read
    const int drawn = static_cast<int>(frames().size()) - 1;
    // Each drawn frame shows the lens at the phase of its pass (the rows above the title): the
    // phases rise by more than one where passes were skipped, up to the last pass.
    const LensViews views;
    std::vector<int> phases;
    for (size_t i = 1; i < frames().size(); ++i) phases.push_back(views.phaseOf(frames()[i], 45));
    ASSERT_FALSE(phases.empty());
    for (size_t i = 0; i < phases.size(); ++i) {
        ASSERT_NE(phases[i], -1) << "drawn frame " << i + 1 << " shows no phase of the lens";
        if (i > 0) {
            EXPECT_GT(phases[i], phases[i - 1]) << "drawn frame " << i + 1;
        }
    }
    EXPECT_GE(phases.back(), passes - 1) << "the lens moves on every pass, drawn or skipped";
    EXPECT_LE(phases.back(), passes);
    EXPECT_LT(drawn, passes * 2 / 3) << "passes " << passes << ", drawn " << drawn;
    EXPECT_GT(drawn, passes / 3) << "passes " << passes << ", drawn " << drawn;
    EXPECT_EQ(alternatingCalls, 2 * drawn) << "no random numbers on skipped passes";
}

}  // namespace
