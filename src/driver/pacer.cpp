// The frame pacer, the Escape check and the panic exit.
//
// Time is the 1 kHz tick count only: onTimerTick adds 1 on the kit's timer; paceFrame compares the
// count with the tick of the last drawn frame, after the clock has delivered every tick due. Every
// wait polls the count and idles the clock once per turn (the real clock sleeps there, the virtual
// clock moves time on).
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"

namespace driver {

FramePacerState FramePacer;

namespace {

constexpr uint32_t TimerMilliHertz = 1000000;  // one tick per millisecond

ExitFunction Exit = nullptr;
bool StatsWanted = false;

bool escapeShown() {
    const uint8_t code = platform::active().keys->lastScanCode();
    return code == platform::ScanEscape || code == (platform::ScanEscape | platform::ScanReleased);
}

}  // namespace

void onTimerTick() { FramePacer.tickCount.fetch_add(1, std::memory_order_relaxed); }

void startPacer(uint8_t framesPerSecond) {
#if VOREX_RANGE_CHECKS
    if (framesPerSecond == 0) {
        std::fprintf(stderr, "startPacer: frames per second is 0, must be 1..255\n");
        std::abort();
    }
#endif
    FramePacer.frameMs = 1000u / (framesPerSecond ? framesPerSecond : 1u);
    const platform::SoundKit* kit = platform::active().kit;
    kit->removeTimers();
    kit->installTimer(TimerMilliHertz, false, onTimerTick);
    // After the installation: a tick that lands in between is lost, which is harmless.
    FramePacer.tickCount.store(0, std::memory_order_relaxed);
    FramePacer.lastFrameTick = 0;
    FramePacer.lateFrames = 0;
    restartFrameIntervals();
}

bool paceFrame() {
    const platform::Platform& p = platform::active();
    if (escapeShown() || p.keys->quitRequested()) panicExit();

    p.clock->catchUp();
    const uint32_t frameMs = FramePacer.frameMs;
    const uint32_t last = FramePacer.lastFrameTick;
    const uint32_t elapsed = FramePacer.tickCount.load(std::memory_order_relaxed) - last;
    uint32_t now;
    if (elapsed <= frameMs) {
        // On time: release the frame when a whole period has passed since the last one.
        // Each turn sleeps for the ticks still missing, so the wait wakes about once per frame.
        while ((now = FramePacer.tickCount.load(std::memory_order_relaxed)) - last < frameMs)
            p.clock->idleFor(frameMs - (now - last));
    } else {
        // Behind: n passes since the last drawn frame share the elapsed time; skip this one while
        // each of them would still have had more than a period.
        const uint32_t passes = ++FramePacer.lateFrames;
        if (elapsed / passes > frameMs) {
            recordPass(false);
            return false;
        }
        while (((now = FramePacer.tickCount.load(std::memory_order_relaxed)) - last) / passes < frameMs)
            p.clock->idleFor(passes * frameMs - (now - last));
    }
    FramePacer.lastFrameTick = now;
    FramePacer.lateFrames = 0;
    recordPass(true);
    return true;
}

void waitOrPanic(uint32_t us) {
    const platform::Platform& p = platform::active();
    const uint64_t start = p.clock->microseconds();
    while (p.clock->microseconds() - start < us) {
        if (p.keys->quitRequested()) panicExit();
        p.clock->idle();
    }
}

void panicExit() {
    const platform::Platform& p = platform::active();
    stopMusic();
    releaseAll();
    p.text->setTextMode();
    p.text->writeStdout("User panic!!!!!! - Brought to you by Quillfen\r\n");
    finishFrameLog();
    platform::shutdownBackend();
    reportAudioOut();
    if (StatsWanted) printStats();
    exitProgram(1);
}

bool reportAudioOut() {
    char why[1024] = "";
    platform::active().kit->audioOutFailure(why, sizeof why);
    if (!why[0]) return true;
    std::fprintf(stderr, "vorex: %s\n", why);
    return false;
}

void setStatsWanted(bool wanted) { StatsWanted = wanted; }

void setExitFunction(ExitFunction exitFunction) { Exit = exitFunction; }

void exitProgram(int status) {
    std::fflush(stdout);
    if (Exit) Exit(status);
    std::exit(status);
}

}  // namespace driver
