// The music hand-over on the fake kit: what startMusic, changeMusic, stopMusic and readPlayStatus
// ask of the kit, and in which order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"

namespace {

// The size check comes first, so text.size() - end.size() cannot wrap around.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each test starts from the default card and the given kit, with vxpart1.xm loaded. install is
// called again by tests that need other kit settings.
class Music : public ::testing::Test {
protected:
    void SetUp() override { install(platform::fake::KitConfig{}); }
    void install(const platform::fake::KitConfig& kit) {
        platform::fake::install(platform::fake::CardConfig{}, kit);
        show = driver::ShowState{};
        show.ModuleHandle = platform::active().kit->loadModule("vxpart1.xm");
    }
    driver::ShowState show;
};

// The fake records kit calls as text. Module 1 is played with loop 0, and the first play handle is
// 1.
TEST_F(Music, StartMusicPlaysTheCurrentModuleOnceAndKeepsThePlayHandle) {
    driver::startMusic(show);
    EXPECT_EQ(platform::fake::kitCalls().back(), "play 1 loop 0");
    EXPECT_EQ(show.PlayHandle, 1u);
}

// After handle 1 is stopped and freed, the last call loads vxpart2.xm as module 2. No play handle
// is left, and nothing plays.
TEST_F(Music, ChangeMusicStopsFreesAndLoadsInThatOrder) {
    driver::startMusic(show);
    driver::changeMusic(show, "vxpart2.xm");
    const std::vector<std::string>& calls = platform::fake::kitCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], "stop 1");
    EXPECT_EQ(calls[calls.size() - 2], "free 1");
    EXPECT_TRUE(endsWith(calls.back(), "vxpart2.xm")) << calls.back();
    EXPECT_EQ(show.ModuleHandle, 2u);
    EXPECT_EQ(show.PlayHandle, 0u);
    EXPECT_EQ(platform::fake::playingModule(), 0u);
}

TEST_F(Music, ChangeMusicToAFileThatDoesNotLoadLeavesNoModule) {
    platform::fake::KitConfig kit;
    kit.failingFiles = {"vxpart2.xm"};
    install(kit);
    driver::changeMusic(show, "vxpart2.xm");
    EXPECT_EQ(show.ModuleHandle, 0u);
}

TEST_F(Music, StopMusicStopsThePlaybackOnlyOnce) {
    driver::startMusic(show);
    driver::stopMusic(show);
    driver::stopMusic(show);
    int stops = 0;
    // rfind at position 0 matches only at the start, so this counts the calls that begin with
    // stop.
    for (const std::string& call : platform::fake::kitCalls()) stops += call.rfind("stop", 0) == 0;
    EXPECT_EQ(stops, 1);
}

TEST_F(Music, ReadPlayStatusFillsTheCurrentStatusFromTheKit) {
    driver::startMusic(show);
    // One order is 64 rows of 120 ms. 7680 + 360 + 10 = 8050 ms lands 10 ms into row 3 of order 1.
    platform::advanceVirtualClock(64 * 120 + 3 * 120 + 10);  // order 1, row 3 of the scripted song
    driver::readPlayStatus(show);
    EXPECT_EQ(show.CurrentPlayStatus.position, 1);
    EXPECT_EQ(show.CurrentPlayStatus.row, 3);
}

}  // namespace
