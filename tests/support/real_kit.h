// The hand-run measuring programs' set-up: the fake backend's screen and keys (nothing is shown),
// the real clock and the real module kit, started and initialised; the sound device it opened is
// printed on stderr.
#pragma once

#include <cstdio>

#include "platform/backends.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"
#include "platform/kit/kit.h"

namespace testsupport {

inline platform::Platform& startRealKit(bool sound) {
    platform::fake::install();
    platform::Settings settings;
    settings.noSound = !sound;
    platform::Platform& p = platform::active();
    p.clock = platform::realClock();
    p.kit = platform::moduleKit(settings, p.clock, platform::sdlAudioDevice());
    p.kit->startup();
    p.kit->initialise();
    platform::SoundDevice device{};
    p.kit->deviceInfo(&device);
    std::fprintf(stderr, "device: %s\n", device.cardName);
    return p;
}

}  // namespace testsupport
