// The backend table and the records in use.
#include "platform/platform.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten/version.h>
#else
#include <SDL.h>
#endif

#include "platform/backends.h"

namespace platform {

// A function-local static, so the records exist from the first call whatever the order of static
// initialisation, and every pointer in them starts null.
Platform& active() {
    static Platform records;
    return records;
}

namespace {

// Tried in this order when the user names none; capture only on request.
#ifdef __EMSCRIPTEN__
// The browser page has one backend, with virtual time standing in for the capture.
const Backend BackendTable[] = {
    {.name = "web",
     .description = "the browser page: a canvas, its keys and Web Audio",
     .choice = VideoChoice::Window,
     .automatic = true,
     .create = createWebBackend},
    {.name = "web virtual",
     .description = "the browser page on virtual time, for the frame log (--capture none)",
     .choice = VideoChoice::Capture,
     .automatic = false,
     .create = createWebVirtualBackend},
};
#else
// Automatic selection tries these entries from top to bottom.
const Backend BackendTable[] = {
    {.name = "window",
     .description = "an SDL2 window with audio, the text screen in it and on the terminal",
     .choice = VideoChoice::Window,
     .automatic = true,
     .create = createWindowBackend},
    {.name = "terminal",
     .description = "the terminal for text and half-block video, SDL audio",
     .choice = VideoChoice::Terminal,
     .automatic = true,
     .create = createTerminalBackend},
    {.name = "capture",
     .description = "virtual time into a video file through ffmpeg",
     .choice = VideoChoice::Capture,
     .automatic = false,
     .create = createCaptureBackend},
};
#endif

}  // namespace

bool selectBackend(const Settings& settings, char* why, size_t whySize) {
    Platform& out = active();
    // For a named choice, the first entry with that choice is created, automatic or not, and its
    // reason goes straight into the caller's buffer.
    if (settings.video != VideoChoice::Automatic) {
        for (const Backend& backend : BackendTable)
            if (backend.choice == settings.video) return backend.create(settings, out, why, whySize);
        // Reached for a choice that no entry carries, such as Terminal in the emscripten table.
        std::snprintf(why, whySize, "no such backend");
        return false;
    }
    // The first one's reason is the one worth reading: the window is what the user would get.
    char firstWhy[256] = "";
    // Each automatic backend gets a fresh reason buffer, and the first that succeeds wins.
    for (const Backend& backend : BackendTable) {
        if (!backend.automatic) continue;
        char backendWhy[256] = "";
        if (backend.create(settings, out, backendWhy, sizeof backendWhy)) return true;
        // Only the first failure's reason is kept. A failure with no reason is recorded as "no
        // <name>", so a silent window failure yields "no window" even when the terminal gives a
        // reason.
        if (!firstWhy[0] && backendWhy[0]) std::snprintf(firstWhy, sizeof firstWhy, "%s", backendWhy);
        else if (!firstWhy[0]) std::snprintf(firstWhy, sizeof firstWhy, "no %s", backend.name);
    }
    std::snprintf(why, whySize,
                  "no display and no terminal to play on (%s); use --capture FILE to make a video", firstWhy);
    return false;
}

const char* layerCredit() {
    // One static buffer, refilled on every call, which every returned pointer shares.
    static char text[64];
#ifdef __EMSCRIPTEN__
    std::snprintf(text, sizeof text, "emscripten %d.%d.%d - (c) Emscripten authors", __EMSCRIPTEN_major__,
                  __EMSCRIPTEN_minor__, __EMSCRIPTEN_tiny__);
#else
    SDL_version version;
    // The version of the SDL library linked at run time, not the one in the headers.
    SDL_GetVersion(&version);
    std::snprintf(text, sizeof text, "SDL %d.%d.%d - (c) Sam Lantinga", version.major, version.minor,
                  version.patch);
#endif
    return text;
}

void shutdownBackend() {
    // Before any backend is created, shutdown is null and nothing happens.
    if (active().shutdown) active().shutdown();
}

// A backend with nothing to complete counts as a success.
bool finishBackend() { return active().finish ? active().finish() : true; }

namespace {
constexpr int MaxEmergencyCleanups = 8;
// Static storage starts every slot null, and a filled slot is never emptied.
std::atomic<void (*)()> EmergencyCleanups[MaxEmergencyCleanups];
}  // namespace

void atEmergencyExit(void (*cleanup)()) {
    for (auto& slot : EmergencyCleanups) {
        void (*expected)() = nullptr;
        // Walks the slots in order. An equal slot means the cleanup is already registered;
        // otherwise an empty slot is claimed atomically. If another thread fills that slot first,
        // the exchange fails and the walk goes on. When all 8 slots hold other cleanups, this one
        // is not registered.
        if (slot.load() == cleanup || slot.compare_exchange_strong(expected, cleanup)) return;
    }
}

void emergencyExit(int status) {
    // Cleanups run in slot order, each read with an atomic load.
    for (auto& slot : EmergencyCleanups)
        if (void (*cleanup)() = slot.load()) cleanup();
    // _exit ends the process without running atexit handlers or flushing stdio.
    _exit(status);
}

}  // namespace platform
