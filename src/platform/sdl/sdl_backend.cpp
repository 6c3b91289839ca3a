// The window backend: an SDL2 window for the card, SDL audio, text on the terminal.
#include <cstdio>

#include "platform/backends.h"

namespace platform {

bool createWindowBackend(const Settings&, Platform&, char* why, size_t whySize) {
    std::snprintf(why, whySize, "the window backend is not built yet");
    return false;
}

}  // namespace platform
