// The SDL audio device's one detail that tests reach for; the device itself is sdlAudioDevice()
// (platform/backends.h), which the desktop backends hand to the kit.
#pragma once

#include <cstdint>

namespace platform::sdl {

// The SDL device open now (0 when none): tests push its removal event.
uint32_t openAudioDeviceId();

}  // namespace platform::sdl
