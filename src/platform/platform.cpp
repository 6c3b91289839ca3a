// The backend table, the records in use, and the BIOS-style services built on the clock.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "platform/backends.h"

namespace platform {

Platform& active() {
    static Platform records;
    return records;
}

namespace {
uint32_t biosTickOffset = 0;
}  // namespace

void setBiosTickOffset(uint32_t offset) { biosTickOffset = offset; }

uint32_t biosTicks() {
    // The PC timer ticks 1193182 / 65536 times a second (about 18.2065 Hz).
    const uint64_t us = active().clock->microseconds();
    // Like the BIOS count it starts again from 0 at midnight (0x1800B0 ticks a day).
    const uint64_t ticks = (us * 1193182ULL) / (65536ULL * 1000000ULL) + biosTickOffset;
    return static_cast<uint32_t>(ticks % 0x1800B0ULL);
}

void waitMicroseconds(uint32_t us) {
    const Clock* clock = active().clock;
    const uint64_t start = clock->microseconds();
    while (clock->microseconds() - start < us) clock->idle();
}

namespace {

// Tried in this order when the user names none; capture and fake only on request.
const Backend BackendTable[] = {
    {"window", "an SDL2 window with audio; text on the terminal", createWindowBackend},
    {"terminal", "the terminal for text and half-block video, SDL audio", createTerminalBackend},
    {"capture", "virtual time into a video file through ffmpeg", createCaptureBackend},
    {"fake", "in-memory screen, scripted keys, virtual clock (tests)", createFakeBackend},
};

const Backend* findBackend(const char* name) {
    for (const Backend& backend : BackendTable)
        if (std::strcmp(backend.name, name) == 0) return &backend;
    return nullptr;
}

}  // namespace

bool selectBackend(const Settings& settings, char* why, size_t whySize) {
    Platform& out = active();
    switch (settings.video) {
        case VideoChoice::Window: return findBackend("window")->create(settings, out, why, whySize);
        case VideoChoice::Terminal: return findBackend("terminal")->create(settings, out, why, whySize);
        case VideoChoice::Capture: return findBackend("capture")->create(settings, out, why, whySize);
        case VideoChoice::Fake: return findBackend("fake")->create(settings, out, why, whySize);
        case VideoChoice::Automatic: break;
    }
    char windowWhy[256] = "";
    if (findBackend("window")->create(settings, out, windowWhy, sizeof windowWhy)) return true;
    if (findBackend("terminal")->create(settings, out, why, whySize)) return true;
    std::snprintf(why, whySize,
                  "no display and no terminal to play on (%s); use --capture FILE to make a video",
                  windowWhy[0] ? windowWhy : "no window");
    return false;
}

const char* layerCredit() {
    static char text[32];
    SDL_version version;
    SDL_GetVersion(&version);
    std::snprintf(text, sizeof text, "SDL %d.%d.%d", version.major, version.minor, version.patch);
    return text;
}

void shutdownBackend() {
    if (active().shutdown) active().shutdown();
}

bool finishBackend() { return active().finish ? active().finish() : true; }

}  // namespace platform
