// The F12 screenshot: the frame buffer as an RGB PNG with the next free number. See window.h.

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/common/png.h"
#include "platform/common/rgb565.h"
#include "platform/backends/sdl/window.h"

namespace platform::sdl {

std::string saveScreenshot(const std::string& directory, const uint8_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return {};
    // RGB565 to 8 bits a channel by bit replication, so full intensity stays 255.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    rgb565BytesTo888(pixels, static_cast<size_t>(width) * height, rgb.data());
    for (int number = 1; number <= 9999; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "vorex-%04d.png", number);
        const std::string path = directory.empty() ? std::string(name) : directory + "/" + name;
        // "x": never overwrite a file, even one made between the look and the write.
        std::FILE* file = std::fopen(path.c_str(), "wbx");
        if (!file) {
            if (errno == EEXIST) continue;
            return {};
        }
        const bool written = writeRgbPng(file, rgb.data(), width, height, PngCompression::Default);
        const bool closed = std::fclose(file) == 0;
        if (written && closed) return path;
        std::remove(path.c_str());
        return {};
    }
    return {};
}

}  // namespace platform::sdl
