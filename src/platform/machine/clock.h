// The two clocks behind platform::Clock.
//   real:    steady_clock time; idle sleeps up to 1 ms; the ticks are delivered in bursts by a
//            thread of its own, by sleepers as they wake, and by catchUp.
//   virtual: time moves only in idle, exactly 1 ms per call; the tick and the millisecond hook
//            (audio rendering, capture) run inside idle on the caller's thread. Deterministic.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

const Clock* realClock();
const Clock* virtualClock();

// Virtual clock only: sets the time back to 0 and drops the ticker (tests call it between runs).
void resetVirtualClock();
// Virtual clock only: called inside idle after time has advanced, with the new time in ms.
// Used to render exactly one millisecond of audio and to sample video frames. nullptr removes it.
using MillisecondHook = void (*)(uint64_t nowMs);
void setVirtualMillisecondHook(MillisecondHook hook);
// Virtual clock only: the sound kit's slot, called inside idle after the tick and before the
// millisecond hook, so that a millisecond's audio is rendered before anything samples it.
// nullptr removes it. Kept across resetVirtualClock (the kit removes it when it closes).
void setVirtualAudioHook(MillisecondHook hook);
// Virtual clock only: advances time by `ms` milliseconds at once (the ticker and the hook run for
// each millisecond), e.g. to make a drawn frame cost time.
void advanceVirtualClock(uint32_t ms);

}  // namespace platform
