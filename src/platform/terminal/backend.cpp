// The terminal backend: text screen, keys and half-block video on the terminal.
#include <cstdio>

#include "platform/backends.h"

namespace platform {

bool createTerminalBackend(const Settings&, Platform&, char* why, size_t whySize) {
    std::snprintf(why, whySize, "the terminal backend is not built yet");
    return false;
}

}  // namespace platform
