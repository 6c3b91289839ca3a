// The frame pacer, the Escape check and the panic exit.
//
// Time is the 1 kHz tick count only: onTimerTick adds 1 on the kit's timer; paceFrame compares the
// count with the tick of the last drawn frame, after the clock has delivered every tick due. Every
// wait polls the count and idles the clock once per turn (the real clock sleeps there, the virtual
// clock moves time on).
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"

namespace driver {
namespace {

constexpr uint32_t TimerMilliHertz = 1000000;  // one tick per millisecond

// Milliseconds since the pacer started: the timer's callback takes no argument, so the count it
// moves on cannot live in the show's state; only onTimerTick and startPacer write it.
std::atomic<uint32_t> TickCount{0};

// How the program ends: set once for the process (the page ends a run instead), not per run.
ExitFunction Exit = nullptr;

bool escapeShown() {
    const uint8_t code = platform::active().keys->lastScanCode();
    return code == platform::ScanEscape || code == (platform::ScanEscape | platform::ScanReleased);
}

}  // namespace

void onTimerTick() { TickCount.fetch_add(1, std::memory_order_relaxed); }

uint32_t pacerTicks() { return TickCount.load(std::memory_order_relaxed); }

void startPacer(ShowState& show, uint8_t framesPerSecond) {
    FramePacerState& pacer = show.FramePacer;
#if VOREX_RANGE_CHECKS
    if (framesPerSecond == 0) {
        std::fprintf(stderr, "startPacer: frames per second is 0, must be 1..255\n");
        std::abort();
    }
#endif
    pacer.frameMs = 1000u / (framesPerSecond ? framesPerSecond : 1u);
    const platform::SoundKit* kit = platform::active().kit;
    kit->removeTimers();
    kit->installTimer(TimerMilliHertz, false, onTimerTick);
    // After the installation: a tick that lands in between is lost, which is harmless.
    TickCount.store(0, std::memory_order_relaxed);
    pacer.lastFrameTick = 0;
    pacer.lateFrames = 0;
    restartFrameIntervals(show);
}

bool paceFrame(ShowState& show) {
    const platform::Platform& p = platform::active();
    if (escapeShown() || p.keys->quitRequested()) panicExit(show);
    FramePacerState& pacer = show.FramePacer;

    p.clock->catchUp();
    const uint32_t frameMs = pacer.frameMs;
    const uint32_t last = pacer.lastFrameTick;
    const uint32_t elapsed = TickCount.load(std::memory_order_relaxed) - last;
    uint32_t now;
    if (elapsed <= frameMs) {
        // On time: release the frame when a whole period has passed since the last one.
        // Each turn sleeps for the ticks still missing, so the wait wakes about once per frame.
        while ((now = TickCount.load(std::memory_order_relaxed)) - last < frameMs)
            p.clock->idleFor(frameMs - (now - last));
    } else {
        // Behind: n passes since the last drawn frame share the elapsed time; skip this one while
        // each of them would still have had more than a period.
        const uint32_t passes = ++pacer.lateFrames;
        if (elapsed / passes > frameMs) {
            recordPass(show, false);
            return false;
        }
        while (((now = TickCount.load(std::memory_order_relaxed)) - last) / passes < frameMs)
            p.clock->idleFor(passes * frameMs - (now - last));
    }
    pacer.lastFrameTick = now;
    pacer.lateFrames = 0;
    recordPass(show, true);
    return true;
}

void waitOrPanic(ShowState& show, uint32_t us) {
    const platform::Platform& p = platform::active();
    const uint64_t start = p.clock->microseconds();
    while (p.clock->microseconds() - start < us) {
        if (p.keys->quitRequested()) panicExit(show);
        p.clock->idle();
    }
}

void panicExit(ShowState& show) {
    const platform::Platform& p = platform::active();
    stopMusic(show);
    releaseAll(show);
    p.text->setTextMode();
    p.text->writeStdout("User panic!!!!!! - Brought to you by Quillfen\r\n");
    finishFrameLog(show);
    platform::shutdownBackend();
    reportAudioOut();
    if (show.figures.wanted) printStats(show);
    exitProgram(1);
}

bool reportAudioOut() {
    char why[1024] = "";
    platform::active().kit->audioOutFailure(why, sizeof why);
    if (!why[0]) return true;
    std::fprintf(stderr, "vorex: %s\n", why);
    return false;
}

void setExitFunction(ExitFunction exitFunction) { Exit = exitFunction; }

void exitProgram(int status) {
    std::fflush(stdout);
    if (Exit) Exit(status);
    std::exit(status);
}

}  // namespace driver
