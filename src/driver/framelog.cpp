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

void dumpFrame(FrameLog& frameLog, const uint8_t* screen, int width, int height) {
    char name[32];
    std::snprintf(name, sizeof name, "%05llu.png", static_cast<unsigned long long>(frameLog.index));
    const size_t pixels = static_cast<size_t>(width) * height;
    frameLog.rgb.resize(pixels * 3);
    widenScreen(screen, pixels, frameLog.rgb.data());
    errno = 0;
    if (!writePng(frameLog.dumpFolder, name, frameLog.rgb.data(), width, height)) {
        if (frameLog.dumpFailures++ == 0) {
            frameLog.firstDumpFailure = (std::filesystem::path(frameLog.dumpFolder) / name).string() + ": " +
                                   std::strerror(errno != 0 ? errno : EIO);
        }
    }
}

// The display's frame observer; `context` is the show's state, whose scene and status go in the row.
void observeFrame(void* context, const uint8_t* screen, int width, int height) {
    ShowState& show = *static_cast<ShowState*>(context);
    FrameLog& frameLog = show.frameLog;
    if (!screen) return;
    const size_t bytes = static_cast<size_t>(width) * height * 2;
    if (frameLog.log && !frameLog.logFailed) {
        const uint32_t crc = static_cast<uint32_t>(crc32(0L, screen, static_cast<uInt>(bytes)));
        const uint64_t ms = platform::active().clock->microseconds() / 1000;
        if (std::fprintf(frameLog.log, "%llu,%llu,%d,%d,%d,%08x\n", static_cast<unsigned long long>(frameLog.index),
                         static_cast<unsigned long long>(ms), show.CurrentScene, show.CurrentPlayStatus.position,
                         show.CurrentPlayStatus.row, crc) < 0)
            frameLog.logFailed = true;
    }
    const bool inRange = frameLog.index >= static_cast<uint64_t>(frameLog.dumpFirst) &&
                         (frameLog.dumpLast < 0 || frameLog.index <= static_cast<uint64_t>(frameLog.dumpLast));
    if (!frameLog.dumpFolder.empty() && inRange) dumpFrame(frameLog, screen, width, height);
    ++frameLog.index;
}

}  // namespace

bool startFrameLog(ShowState& show, const Options& options) {
    finishFrameLog(show);
    FrameLog& frameLog = show.frameLog;
    frameLog = FrameLog{};
    if (!options.frameLog && !options.dumpFrames) return true;
    if (options.frameLog) {
        frameLog.log = std::fopen(options.frameLog, "w");
        if (!frameLog.log) {
            std::fprintf(stderr, "vorex: cannot write the frame log %s: %s\n", options.frameLog, std::strerror(errno));
            return false;
        }
        frameLog.logPath = options.frameLog;
        std::fputs("frame,ms,scene,position,row,crc32\n", frameLog.log);
    }
    if (options.dumpFrames) {
        std::error_code error;
        std::filesystem::create_directories(options.dumpFrames, error);
        if (!std::filesystem::is_directory(options.dumpFrames)) {
            std::fprintf(stderr, "vorex: cannot make the folder %s for the frame dumps%s%s\n", options.dumpFrames,
                         error ? ": " : "", error ? error.message().c_str() : "");
            if (frameLog.log) std::fclose(frameLog.log);
            frameLog = FrameLog{};
            return false;
        }
        frameLog.dumpFolder = options.dumpFrames;
        frameLog.dumpFirst = options.dumpFirst;
        frameLog.dumpLast = options.dumpLast;
    }
    frameLog.active = true;
    display::setFrameObserver(show.display, {.frameShown = observeFrame, .context = &show});
    return true;
}

bool finishFrameLog(ShowState& show) {
    FrameLog& frameLog = show.frameLog;
    if (!frameLog.active) return true;
    frameLog.active = false;
    display::setFrameObserver(show.display, {});
    bool ok = true;
    if (frameLog.log) {
        // A full disk shows up at the latest when the buffered rows go out.
        if (std::fflush(frameLog.log) != 0 || std::ferror(frameLog.log)) frameLog.logFailed = true;
        std::fclose(frameLog.log);
        frameLog.log = nullptr;
        if (frameLog.logFailed) {
            std::fprintf(stderr, "vorex: the frame log %s could not be written completely\n", frameLog.logPath.c_str());
            ok = false;
        }
    }
    if (frameLog.dumpFailures > 0) {
        std::fprintf(stderr, "vorex: %d frame dumps could not be written (first: %s)\n", frameLog.dumpFailures,
                     frameLog.firstDumpFailure.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace driver
