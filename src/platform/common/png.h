// The one PNG writer: 8-bit RGB pictures for screenshots, frame dumps and golden images.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

enum class PngCompression {
    Default,  // libpng's own choice: smaller files
    Fast,     // the quickest (a dump of every frame must keep up with a live show)
};

// Writes `rgb` (width * height pixels of three bytes R, G, B, rows packed) to `file`, which stays
// open: the caller opens it as it needs (never overwriting, say) and closes it. False when libpng
// failed; what was written so far is then the caller's to remove.
bool writeRgbPng(std::FILE* file, const uint8_t* rgb, int width, int height, PngCompression compression);

}  // namespace platform
