// Shared by the scene files: loading a member and holding levels in range.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace scenes {

// Finds the member and reads `count` words into `destination`. A missing member leaves the
// destination as it was (the show goes on without the picture).
inline void loadMember(const char* name, uint16_t* destination, uint32_t count) {
    driver::Library->findMember(name);
    driver::Library->readWords(destination, count);
}

// Levels derived from rows beyond 63 (modules with longer patterns) stay within 0..31.
inline uint8_t clampLevel(int32_t level) {
    return static_cast<uint8_t>(level < 0 ? 0 : level > 31 ? 31 : level);
}

}  // namespace scenes
