// The frame log (--frame-log) and the frame dumps (--dump-frames, --dump-range): one CSV row and
// optionally one PNG for every presented frame, live or in a capture alike. Both watch the screen
// through the display's frame observer, right after each copy.
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "display/display.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "platform/common/png.h"
#include "platform/common/rgb565.h"

namespace driver {
namespace {

struct FrameLogState {
    bool active = false;
    std::FILE* log = nullptr;
    std::string logPath;
    bool logFailed = false;
    std::string dumpFolder;     // empty: no dumps
    int dumpFirst = 0;
    int dumpLast = -1;          // -1: no upper bound
    int dumpFailures = 0;
    std::string firstDumpFailure;
    uint64_t index = 0;
    std::vector<uint8_t> rgb;   // one screen as 8-bit RGB for the PNG writer
};
FrameLogState Log;

// RGB565 to 8 bits per channel by bit replication: 31 -> 255, 63 -> 255, exact both ways.
void widenScreen(const uint8_t* screen, size_t pixels, uint8_t* rgb) { platform::rgb565BytesTo888(screen, pixels, rgb); }

// One 8-bit RGB picture, in DIR/NAME. Fast compression: a dump of every frame must keep up with a
// live show. The picture is written under a hidden name and renamed once whole, so that a frame
// file exists whole or not at all (a full disk must not leave broken pictures named like frames).
bool writePng(const std::string& folder, const char* name, const uint8_t* rgb, int width, int height) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    const std::string partial = (std::filesystem::path(folder) / ("." + std::string(name) + ".part")).string();
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) return false;
    bool written = platform::writeRgbPng(file, rgb, width, height, platform::PngCompression::Fast);
    written = std::fclose(file) == 0 && written;
    if (written && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    const int error = errno;
    std::remove(partial.c_str());
    errno = error;
    return false;
}

void dumpFrame(const uint8_t* screen, int width, int height) {
    char name[32];
    std::snprintf(name, sizeof name, "%05llu.png", static_cast<unsigned long long>(Log.index));
    const size_t pixels = static_cast<size_t>(width) * height;
    Log.rgb.resize(pixels * 3);
    widenScreen(screen, pixels, Log.rgb.data());
    errno = 0;
    if (!writePng(Log.dumpFolder, name, Log.rgb.data(), width, height)) {
        if (Log.dumpFailures++ == 0) {
            Log.firstDumpFailure = (std::filesystem::path(Log.dumpFolder) / name).string() + ": " +
                                   std::strerror(errno != 0 ? errno : EIO);
        }
    }
}

void observeFrame() {
    const display::DisplayModeInfo& m = display::DisplayMode;
    if (!m.frameBuffer) return;
    const size_t bytes = static_cast<size_t>(m.screenWidth) * m.screenHeight * 2;
    if (Log.log && !Log.logFailed) {
        const uint32_t crc = static_cast<uint32_t>(crc32(0L, m.frameBuffer, static_cast<uInt>(bytes)));
        const uint64_t ms = platform::active().clock->microseconds() / 1000;
        if (std::fprintf(Log.log, "%llu,%llu,%d,%d,%d,%08x\n", static_cast<unsigned long long>(Log.index),
                         static_cast<unsigned long long>(ms), CurrentScene, CurrentPlayStatus.position,
                         CurrentPlayStatus.row, crc) < 0)
            Log.logFailed = true;
    }
    const bool inRange = Log.index >= static_cast<uint64_t>(Log.dumpFirst) &&
                         (Log.dumpLast < 0 || Log.index <= static_cast<uint64_t>(Log.dumpLast));
    if (!Log.dumpFolder.empty() && inRange) dumpFrame(m.frameBuffer, m.screenWidth, m.screenHeight);
    ++Log.index;
}

}  // namespace

bool startFrameLog(const Options& options) {
    finishFrameLog();
    Log = FrameLogState{};
    if (!options.frameLog && !options.dumpFrames) return true;
    if (options.frameLog) {
        Log.log = std::fopen(options.frameLog, "w");
        if (!Log.log) {
            std::fprintf(stderr, "vorex: cannot write the frame log %s: %s\n", options.frameLog, std::strerror(errno));
            return false;
        }
        Log.logPath = options.frameLog;
        std::fputs("frame,ms,scene,position,row,crc32\n", Log.log);
    }
    if (options.dumpFrames) {
        std::error_code error;
        std::filesystem::create_directories(options.dumpFrames, error);
        if (!std::filesystem::is_directory(options.dumpFrames)) {
            std::fprintf(stderr, "vorex: cannot make the folder %s for the frame dumps%s%s\n", options.dumpFrames,
                         error ? ": " : "", error ? error.message().c_str() : "");
            if (Log.log) std::fclose(Log.log);
            Log = FrameLogState{};
            return false;
        }
        Log.dumpFolder = options.dumpFrames;
        Log.dumpFirst = options.dumpFirst;
        Log.dumpLast = options.dumpLast;
    }
    Log.active = true;
    display::setFrameObserver(observeFrame);
    return true;
}

bool finishFrameLog() {
    if (!Log.active) return true;
    Log.active = false;
    display::setFrameObserver(nullptr);
    bool ok = true;
    if (Log.log) {
        // A full disk shows up at the latest when the buffered rows go out.
        if (std::fflush(Log.log) != 0 || std::ferror(Log.log)) Log.logFailed = true;
        std::fclose(Log.log);
        Log.log = nullptr;
        if (Log.logFailed) {
            std::fprintf(stderr, "vorex: the frame log %s could not be written completely\n", Log.logPath.c_str());
            ok = false;
        }
    }
    if (Log.dumpFailures > 0) {
        std::fprintf(stderr, "vorex: %d frame dumps could not be written (first: %s)\n", Log.dumpFailures,
                     Log.firstDumpFailure.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace driver
