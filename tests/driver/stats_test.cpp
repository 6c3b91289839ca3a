// --stats: the summary counts passes, drawn and skipped frames per scene and measures the
// intervals between drawn frames.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"

namespace {

TEST(Stats, SummaryCountsPassesPerSceneAndTheIntervalsBetweenDrawnFrames) {
    platform::fake::install();
    driver::ShowState show;
    show.CurrentScene = 1;
    driver::startPacer(show, 30);
    driver::paceFrame(show);  // drawn at 33
    platform::advanceVirtualClock(20);
    driver::paceFrame(show);  // drawn at 66
    platform::advanceVirtualClock(60);  // 126: behind
    EXPECT_FALSE(driver::paceFrame(show));
    EXPECT_TRUE(driver::paceFrame(show));  // drawn at 132: 66 ms after the last one
    show.CurrentScene = 2;
    driver::startPacer(show, 30);
    driver::paceFrame(show);  // the first of a new run: no interval yet

    testing::internal::CaptureStderr();
    driver::printStats(show);
    const std::string text = testing::internal::GetCapturedStderr();
    const std::string scene1 = "stats: scene 1: 4 passes, 3 drawn, 1 skipped; interval between drawn frames: "
                               "mean 49.5 ms, worst 66.0 ms";
    const std::string scene2 = "stats: scene 2: 1 passes, 1 drawn, 0 skipped; interval between drawn frames: "
                               "mean 0.0 ms, worst 0.0 ms";
    EXPECT_NE(text.find(scene1), std::string::npos) << "got:\n" << text << "expected a line:\n" << scene1;
    EXPECT_NE(text.find(scene2), std::string::npos) << "got:\n" << text << "expected a line:\n" << scene2;
    EXPECT_EQ(text.find("scene 3"), std::string::npos) << text;
    EXPECT_NE(text.find("stats: audio: 0 underruns"), std::string::npos) << text;
}

}  // namespace
