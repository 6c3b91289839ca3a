// The whole show on the fake platform and the virtual clock, with short scripted modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenes/scene_fixture.h"
#include "show/show.h"

namespace {

using namespace scenetest;

// The show state of the run in progress, for the stop conditions below.
const driver::ShowState* Running = nullptr;

class WholeShow : public SceneStage {
protected:
    // Runs the show in the fixture's state, watched frame by frame.
    int run(std::vector<std::string> words) {
        // runShow takes the program name as its first word, as in a real argv. The char pointers
        // point into words, which lives until runShow returns.
        words.insert(words.begin(), "vorex");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        return show::runShow(static_cast<int>(argv.size()), argv.data(), state);
    }
    // Resets the fake platform with the standard video modes and a 15-order script, gives the run
    // a fresh ShowState and records each shown frame. Running lets the stop conditions read the
    // state while the show changes it. Call this before each run.
    void stageShow() {
        writeArchive("vorex.flb", showMembers());
        platform::fake::KitConfig kit;
        kit.status = platform::fake::steadyStatus(15, 64, 4);  // 256 ms per pattern
        platform::fake::install(platform::fake::CardConfig{}, kit);
        state = driver::ShowState{};
        display::setFrameObserver(state.display, {.frameShown = recordFrame, .context = &state});
        Running = &state;
    }
};

TEST_F(WholeShow, RunsEverySceneInOrderAndEndsWithTheClosingLines) {
    stageShow();
    EXPECT_EQ(run({"/200"}), 0);
    std::vector<int> scenes;
    // Collapses each run of frames with the same scene into one entry, giving the order in which
    // scenes appeared.
    for (const Presented& f : frames())
        if (scenes.empty() || scenes.back() != f.scene) scenes.push_back(f.scene);
    EXPECT_EQ(scenes, (std::vector<int>{1, 2, 3, 0})) << "scenes 1, 2, 3, then the closing fade";
    int closingFrames = 0;
    for (const Presented& f : frames()) closingFrames += f.scene == 0;
    // The closing fade takes exactly 32 frames.
    EXPECT_EQ(closingFrames, 32);
    ASSERT_FALSE(frames().empty());
    EXPECT_TRUE(allBlack(frames().back())) << "the fade ends black";
    EXPECT_EQ(platform::fake::standardOutput(),
              "Vorex - (c) 2026 KRT\r\nGreetings goes to all at Moonfair9 in Harrowmere/Nordvik!!!!!!\r\n");
    // The closing lines stay on the text screen after the show, so row 0 begins with the first of
    // them.
    std::string top = platform::fake::rowText(0);
    EXPECT_EQ(top.substr(0, 20), "Vorex - (c) 2026 KRT");
    EXPECT_EQ(platform::fake::currentMode(), 0) << "back in text mode";
    const auto& calls = platform::fake::kitCalls();
    EXPECT_EQ(calls.back(), "close");
}

TEST_F(WholeShow, EscapeDuringASceneEndsWithThePanicLine) {
    stageShow();
    platform::fake::typeKeyAt(8000, 0x1B, 0x01);  // during scene 1's frame loop (7.0 s to 8.3 s)
    static int status = -1;
    // The exit function records the code and throws it, so runShow unwinds back to the test
    // instead of ending the process. status is static so the captureless lambda can reach it.
    driver::setExitFunction([](int code) {
        status = code;
        throw code;
    });
    try {
        run({"/200"});
    } catch (int) {
    }
    // Restored so later tests get the normal exit again.
    driver::setExitFunction(nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(platform::fake::standardOutput(), "User panic!!!!!! - Brought to you by Quillfen\r\n");
    EXPECT_EQ(platform::fake::currentMode(), 0);
    EXPECT_EQ(platform::fake::kitCalls().back(), "close");
}

// A stop request (Ctrl+C, SIGTERM, the window's close button) where no frame loop looks for it.
bool (*StopWhen)() = nullptr;
// A value of 0 means no stop has been requested in this run yet.
uint64_t StopRequestedMs = 0;
// Installed as the virtual millisecond hook. At the first millisecond where StopWhen holds, it
// records the time and raises the fake quit flag, and it does so only once per run.
void requestStopOnce(uint64_t nowMs) {
    if (StopRequestedMs == 0 && StopWhen && StopWhen()) {
        StopRequestedMs = nowMs;
        platform::fake::requestQuit();
    }
}

TEST_F(WholeShow, AStopRequestActsWithinATenthOfASecondOutsideTheFrameLoopsToo) {
    struct Case {
        const char* name;
        bool (*when)();
    };
    // The three moments are scene 1 with no playback handle yet but a frame already shown, scene 0
    // after the scenes, and the fourth frame of the closing fade.
    const Case cases[] = {
        {"the warning picture's four seconds",
         [] { return Running->CurrentScene == 1 && Running->PlayHandle == 0 && !presentedFrames().empty(); }},
        {"the closing second", [] { return Running->CurrentScene == 0; }},
        {"the closing fade", [] {
             int fadeFrames = 0;
             for (const Presented& f : presentedFrames()) fadeFrames += f.scene == 0;
             return fadeFrames == 4;
         }},
    };
    static int status = -1;
    static uint64_t exitMs = 0;
    driver::setExitFunction([](int code) {
        status = code;
        // The exit time in virtual milliseconds, compared below with StopRequestedMs.
        exitMs = platform::active().clock->microseconds() / 1000;
        throw code;
    });
    for (const Case& c : cases) {
        // Each case restages the platform and clears the presented frames, so the fade count and
        // the stop moment start fresh.
        stageShow();
        presentedFrames().clear();
        StopWhen = c.when;
        StopRequestedMs = 0;
        platform::setVirtualMillisecondHook(requestStopOnce);
        status = -1;
        int returned = -1;
        try {
            returned = run({"/200"});
        } catch (int) {
        }
        platform::setVirtualMillisecondHook(nullptr);
        ASSERT_GT(StopRequestedMs, 0u) << c.name << ": the moment never came";
        EXPECT_EQ(status, 1) << c.name << ": the show ran on (returned " << returned << ")";
        // The exit must follow the request within 100 virtual milliseconds.
        EXPECT_LE(exitMs - StopRequestedMs, 100u) << c.name;
        EXPECT_EQ(platform::fake::standardOutput(), "User panic!!!!!! - Brought to you by Quillfen\r\n") << c.name;
    }
    driver::setExitFunction(nullptr);
}

TEST_F(WholeShow, SceneOptionStartsTheTunnelAtItsOrder) {
    stageShow();
    EXPECT_EQ(run({"/200", "--scene", "3"}), 0);
    ASSERT_FALSE(frames().empty());
    EXPECT_EQ(frames().front().scene, 3);
    // At 256 ms per order, starting the tunnel at order 6 means the first frame already reads
    // position 6 or later. The kit must also have seen the jump.
    EXPECT_GE(frames().front().status.position, 6);
    const auto& calls = platform::fake::kitCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setPosition 6 0"), calls.end());
}

}  // namespace
