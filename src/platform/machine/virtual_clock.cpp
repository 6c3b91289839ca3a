// The virtual clock: time moves only when the program waits. Each idle call is exactly one
// millisecond; the tick callback and the millisecond hook run inside it, on the caller's thread,
// so a run on this clock is deterministic and as fast as the machine allows.
#include "platform/machine/clock.h"

namespace platform {
namespace {

uint64_t nowMs = 0;
void (*tickCallback)() = nullptr;
MillisecondHook audioHook = nullptr;
MillisecondHook millisecondHook = nullptr;

uint64_t virtualMicroseconds() { return nowMs * 1000; }

void stepOneMillisecond() {
    ++nowMs;
    if (tickCallback) tickCallback();
    if (audioHook) audioHook(nowMs);
    if (millisecondHook) millisecondHook(nowMs);
}

void virtualIdle() { stepOneMillisecond(); }
void virtualIdleFor(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) stepOneMillisecond();
}
void virtualCatchUp() {}
void virtualStartTicker(void (*tick)()) { tickCallback = tick; }
void virtualStopTicker() { tickCallback = nullptr; }

const Clock VirtualClock = {.name = "virtual",
                            .microseconds = virtualMicroseconds,
                            .idle = virtualIdle,
                            .startTicker = virtualStartTicker,
                            .stopTicker = virtualStopTicker,
                            .idleFor = virtualIdleFor,
                            .catchUp = virtualCatchUp};

}  // namespace

const Clock* virtualClock() { return &VirtualClock; }

void resetVirtualClock() {
    nowMs = 0;
    tickCallback = nullptr;
}

void setVirtualAudioHook(MillisecondHook hook) { audioHook = hook; }
void setVirtualMillisecondHook(MillisecondHook hook) { millisecondHook = hook; }

void advanceVirtualClock(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) stepOneMillisecond();
}

}  // namespace platform
