// The browser clock. Time is performance.now(); a wait gives the browser a turn (emscripten_sleep
// under Asyncify) and, on the way back, delivers the ticks that fell due and lets the backend and
// the audio output do their part. Browsers stretch short timers to a few milliseconds, so a wait
// of 1 ms may last up to about 4: the ticks still come one per millisecond of clock time.
#include <emscripten.h>

#include "platform/backends/web/web.h"

namespace platform::web {
namespace {

double StartMs = 0;           // performance.now() of time 0
void (*Tick)() = nullptr;
uint64_t TickStartUs = 0;     // clock time the ticker started
uint64_t TicksFired = 0;      // ticks delivered since then
void (*YieldHook)() = nullptr;

uint64_t nowUs() {
    const double ms = emscripten_get_now() - StartMs;
    return ms > 0 ? static_cast<uint64_t>(ms * 1000.0) : 0;
}

void deliverTicks() {
    if (!Tick) return;
    const uint64_t due = (nowUs() - TickStartUs) / 1000;
    // The callback may stop the ticker; nothing is delivered after that.
    while (Tick && TicksFired < due) {
        ++TicksFired;
        Tick();
    }
}

void yieldFor(uint32_t ms) {
    emscripten_sleep(ms);
    deliverTicks();
    if (YieldHook) YieldHook();
    pumpAudio();
}

void browserIdle() { yieldFor(1); }

void browserIdleFor(uint32_t ms) {
    const uint64_t target = TicksFired + ms;
    // Without a ticker there is nothing to count: one turn of the requested length.
    if (!Tick) {
        yieldFor(ms);
        return;
    }
    while (Tick && TicksFired < target) yieldFor(static_cast<uint32_t>(target - TicksFired));
}

void browserStartTicker(void (*tick)()) {
    Tick = tick;
    TickStartUs = nowUs();
    TicksFired = 0;
}

void browserStopTicker() { Tick = nullptr; }

const Clock BrowserClock = {.name = "browser",
                            .microseconds = nowUs,
                            .idle = browserIdle,
                            .startTicker = browserStartTicker,
                            .stopTicker = browserStopTicker,
                            .idleFor = browserIdleFor,
                            .catchUp = deliverTicks};

}  // namespace

const Clock* browserClock() { return &BrowserClock; }

void resetBrowserClock() {
    StartMs = emscripten_get_now();
    Tick = nullptr;
    TicksFired = 0;
}

void setYieldHook(void (*hook)()) { YieldHook = hook; }

}  // namespace platform::web
