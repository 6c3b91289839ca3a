// The frame pacer on the virtual clock: the on-time and behind rules, a slow machine, the period,
// the 1 kHz tick through the kit, the Escape check and the panic exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"

namespace {

// Carries the status handed to the exit function so a test can catch it instead of ending the
// process.
struct ExitCalled {
    int status;
};
// Installed as the driver's exit function in SetUp. It always throws, which keeps [[noreturn]]
// true and unwinds the panic path back into the test's try block.
[[noreturn]] void throwingExit(int status) { throw ExitCalled{status}; }

// Whole milliseconds on the virtual clock, truncated: 33999 µs reads as 33.
uint64_t nowMs() { return platform::virtualClock()->microseconds() / 1000; }

class Pacer : public ::testing::Test {
protected:
    void SetUp() override {
        platform::fake::install();
        // With this hook a panic inside paceFrame throws ExitCalled, and the test reads the status
        // from the exception.
        driver::setExitFunction(throwingExit);
        show.CurrentScene = 1;
    }
    // Clears the throwing hook so it does not outlive the fixture.
    void TearDown() override { driver::setExitFunction(nullptr); }
    driver::ShowState show;
};

// ---- timing rules --------------------------------------------------------------------------------

struct Pass {
    uint32_t arriveAfterMs;  // time spent in the scene before calling paceFrame
    bool drawn;              // paceFrame's answer
    uint64_t returnsAtMs;    // clock time when it returns (the pacer started at 0)
    uint32_t lateFrames;     // afterwards
};

struct TimingCase {
    const char* name;
    std::vector<Pass> passes;
};

// Each row is traced at 30 fps, a 33 ms period. In the fourth case the frame drawn at 33 makes the
// next one due at 66; arriving at 83 is behind, so the pass is skipped at once. The following
// pass, arriving at 85, is held until 99. In the last case three passes at 133 follow a draw at
// 33; the first two are skipped and counted in lateFrames, and the third is drawn, which resets
// lateFrames to 0.
const TimingCase TimingCases[] = {
    {"the first pass is released 33 ms after the start", {{0, true, 33, 0}}},
    {"a pass 10 ms after the last drawn frame waits 23 ms more", {{0, true, 33, 0}, {10, true, 66, 0}}},
    {"a pass exactly one period after the last drawn frame returns at once", {{0, true, 33, 0}, {33, true, 66, 0}}},
    {"a pass 50 ms after is skipped; the next at 52 ms waits until 66 ms",
     {{0, true, 33, 0}, {50, false, 83, 1}, {2, true, 99, 0}}},
    {"passes behind are skipped while the time per pass is above the period (100 / 3 truncates to 33)",
     {{0, true, 33, 0}, {100, false, 133, 1}, {0, false, 133, 2}, {0, true, 133, 0}}},
};

TEST_F(Pacer, OnTimeAndBehindRules) {
    for (const TimingCase& c : TimingCases) {
        SCOPED_TRACE(c.name);
        // Reinstalling the fake restarts the virtual clock at 0, which the absolute returnsAtMs
        // values assume.
        platform::fake::install();
        driver::startPacer(show, 30);
        for (size_t i = 0; i < c.passes.size(); ++i) {
            const Pass& pass = c.passes[i];
            // Stands for the time the scene spends before it asks; any wait inside paceFrame
            // advances the same clock.
            platform::advanceVirtualClock(pass.arriveAfterMs);
            const bool drawn = driver::paceFrame(show);
            EXPECT_EQ(drawn, pass.drawn) << "pass " << i;
            EXPECT_EQ(nowMs(), pass.returnsAtMs) << "pass " << i << " returned at the wrong time";
            EXPECT_EQ(show.FramePacer.lateFrames, pass.lateFrames) << "pass " << i;
            if (drawn) {
                // lastFrameTick is only pinned on drawn passes; the table says nothing about it
                // after a skip.
                EXPECT_EQ(show.FramePacer.lastFrameTick, pass.returnsAtMs) << "pass " << i;
            }
        }
    }
}

// A machine that needs 40 ms to draw: every second pass is drawn, and the passes (the scene's
// state) still come once per 33 ms on average.
TEST_F(Pacer, ASlowMachineDrawsEverySecondPassWhileTheStateKeepsThePace) {
    driver::startPacer(show, 30);
    const int passes = 300;
    int drawn = 0;
    for (int i = 0; i < passes; ++i) {
        if (driver::paceFrame(show)) {
            ++drawn;
            // Only drawn passes cost time, and skipped passes return at once. Over 300 passes the
            // clock should end near 300 × 33 = 9900 ms.
            platform::advanceVirtualClock(40);
        }
    }
    EXPECT_NEAR(drawn, passes / 2, 1) << drawn << " of " << passes << " passes drawn";
    const double msPerPass = static_cast<double>(nowMs()) / passes;
    EXPECT_NEAR(msPerPass, 33.0, 0.3) << "mean time per pass";
}

TEST_F(Pacer, PeriodIsAThousandDividedByTheRateTruncated) {
    const struct {
        uint8_t framesPerSecond;
        uint32_t frameMs;
    } cases[] = {{30, 33}, {25, 40}, {60, 16}, {1, 1000}, {255, 3}};
    for (const auto& c : cases) {
        driver::startPacer(show, c.framesPerSecond);
        EXPECT_EQ(show.FramePacer.frameMs, c.frameMs) << static_cast<int>(c.framesPerSecond) << " fps";
    }
}

TEST_F(Pacer, StartPacerReinstallsTheMillisecondTickAndZeroesTheCounters) {
    driver::startPacer(show, 30);
    platform::advanceVirtualClock(100);
    // pacerTicks follows the virtual clock at one tick per millisecond, so 100 ms gives 100 ticks.
    EXPECT_EQ(driver::pacerTicks(), 100u);
    driver::paceFrame(show);
    driver::startPacer(show, 30);
    EXPECT_EQ(driver::pacerTicks(), 0u);
    EXPECT_EQ(show.FramePacer.lastFrameTick, 0u);
    EXPECT_EQ(show.FramePacer.lateFrames, 0u);
    // Each startPacer removes the timers before installing its own, so the second call leaves a
    // single tick running.
    const std::vector<std::string> expected = {"removeTimers", "installTimer 1000000", "removeTimers",
                                               "installTimer 1000000"};
    EXPECT_EQ(platform::fake::kitCalls(), expected);
    platform::advanceVirtualClock(7);
    EXPECT_EQ(driver::pacerTicks(), 7u);
}

// ---- Escape and the panic exit -------------------------------------------------------------------

constexpr uint8_t ScanA = 0x1E;

struct EscapeCase {
    const char* name;
    void (*arrange)();  // at 10 ms after the pacer started; the pass comes at 20 ms
    bool panics;
};

// A key event that comes after Escape and before the pass cancels the panic. The pass happens at
// 20 ms, and the extra key is typed at 13 ms.
const EscapeCase EscapeCases[] = {
    {"Escape held down", [] { platform::fake::setScanCode(0x01); }, true},
    {"Escape pressed and released", [] { platform::fake::typeKey(0x1B, platform::ScanEscape); }, true},
    {"another key released after Escape",
     [] {
         platform::fake::typeKey(0x1B, platform::ScanEscape);
         platform::fake::typeKeyAt(nowMs() + 3, 'a', ScanA);
     },
     false},
    {"another key pressed while Escape is held",
     [] {
         platform::fake::setScanCode(0x01);
         platform::fake::typeKeyAt(nowMs() + 3, 'a', ScanA);
     },
     false},
    {"a quit request (Ctrl+C, SIGTERM, the window's close button)", [] { platform::fake::requestQuit(); }, true},
    {"no key at all", [] {}, false},
};

TEST_F(Pacer, EscapeOrAQuitRequestTakesThePanicExit) {
    for (const EscapeCase& c : EscapeCases) {
        SCOPED_TRACE(c.name);
        platform::fake::install();
        // The handle is kept in ShowState so that the panic release can free it; after the panic
        // it is expected to be 0.
        show.ModuleHandle = platform::active().kit->loadModule("vxpart1.xm");
        driver::startMusic(show);
        driver::startPacer(show, 30);
        platform::advanceVirtualClock(10);
        c.arrange();
        platform::advanceVirtualClock(10);
        // -1 marks "no exit", which keeps it apart from the exit status 1.
        int status = -1;
        try {
            driver::paceFrame(show);
        } catch (const ExitCalled& exit) {
            status = exit.status;
        }
        if (!c.panics) {
            EXPECT_EQ(status, -1) << "no exit expected";
            EXPECT_EQ(platform::fake::standardOutput(), "");
            // Without a panic nothing released the music, so it is stopped here before the next
            // case reinstalls the fake.
            driver::stopMusic(show);
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(platform::fake::standardOutput(), "User panic!!!!!! - Brought to you by Quillfen\r\n");
        // Stop, then releaseAll's timer, module and kit, in that order.
        const std::vector<std::string>& calls = platform::fake::kitCalls();
        const std::vector<std::string> tail(calls.end() - 4, calls.end());
        const std::vector<std::string> expected = {"stop 1", "removeTimers", "free 1", "close"};
        EXPECT_EQ(tail, expected);
        EXPECT_EQ(platform::fake::currentMode(), 0) << "text mode";
        // The cleared text screen shows only the panic line, at the top.
        EXPECT_EQ(platform::fake::rowText(0).substr(0, 46), "User panic!!!!!! - Brought to you by Quillfen ");
        // Every cell from the second row on must be the blank cell that the clear leaves.
        for (int cell = platform::TextColumns; cell < platform::TextCells; ++cell)
            ASSERT_EQ(platform::fake::cell(cell), 0x0720) << "cell " << cell << " after the panic";
        EXPECT_EQ(show.ModuleHandle, 0u);
    }
}

// An Escape typed 500 ms before the pacer starts still ends the show at the first pass. The clock
// staying at 500 shows that the check runs before any wait.
TEST_F(Pacer, EscapeLeftFromBeforeTheSceneAbortsAtItsFirstPass) {
    platform::fake::typeKey(0x1B, platform::ScanEscape);  // e.g. the key that ended the countdown
    platform::advanceVirtualClock(500);
    driver::startPacer(show, 30);
    int status = -1;
    try {
        driver::paceFrame(show);
    } catch (const ExitCalled& exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(nowMs(), 500u) << "the check comes before any wait";
}

}  // namespace
