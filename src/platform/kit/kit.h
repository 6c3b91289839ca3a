// The sound kit behind platform::SoundKit: a module player on libopenmpt with an audio output
// (SDL audio, a null output paced by the clock, or the virtual clock's renderer for capture).
#pragma once

#include "platform/platform.h"

namespace platform {

// The kit for the given settings; the clock in `clock` paces its null output and runs its timer.
const SoundKit* moduleKit(const Settings& settings, const Clock* clock);

}  // namespace platform
