// Shared by the scene files: holding levels in range.
#pragma once

#include <cstdint>

namespace scenes {

// Levels derived from rows beyond 63 (modules with longer patterns) stay within 0..31.
inline uint8_t clampLevel(int32_t level) {
    return static_cast<uint8_t>(level < 0 ? 0 : level > 31 ? 31 : level);
}

}  // namespace scenes
