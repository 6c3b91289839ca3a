// The capture backend: the show on virtual time into a video file.
#include <cstdio>

#include "platform/backends.h"

namespace platform {

bool createCaptureBackend(const Settings&, Platform&, char* why, size_t whySize) {
    std::snprintf(why, whySize, "capture is not built yet");
    return false;
}

}  // namespace platform
