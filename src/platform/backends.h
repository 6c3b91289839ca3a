// The create functions of the backend table (platform.cpp). Each backend is a folder of backends/
// (sdl/, terminal/, capture/, web/) and fills the records of platform.h from what its host has.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace platform {

namespace kit {
struct AudioDevice;
}

bool createWindowBackend(const Settings& settings, Platform& out, char* why, size_t whySize);
bool createTerminalBackend(const Settings& settings, Platform& out, char* why, size_t whySize);
bool createCaptureBackend(const Settings& settings, Platform& out, char* why, size_t whySize);
// The browser page (emscripten builds only): real time, and virtual time for --capture none.
bool createWebBackend(const Settings& settings, Platform& out, char* why, size_t whySize);
bool createWebVirtualBackend(const Settings& settings, Platform& out, char* why, size_t whySize);

// The desktop's audio device for the kit (backends/sdl/audio.cpp): the window and the terminal
// play on it, and the capture lists its outputs in the "/S" dialog (it never opens one).
const kit::AudioDevice* sdlAudioDevice();

}  // namespace platform
