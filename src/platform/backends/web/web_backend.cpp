// The page's backends: the page's screen as the card and the text screen, the page's keys, Web Audio.
//   web          real time on the browser clock; the card's retrace is the display's refresh, on
//                the grid of its period and phase the page learns from the browser's frames, so
//                the pictures go out just after a refresh
//   web virtual  the virtual clock, as the capture backend's 'none' runs it (--capture none on
//                the page): the same frames at the same show times, for the frame log; the page
//                shows a frame now and then and yields so that it stays responsive
// The cells and the cursor are the text screen's store, the keys go through the key queue; the
// store's finished rows go to the console as plain lines.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/backends.h"
#include "platform/machine/clock.h"
#include "platform/machine/key_queue.h"
#include "platform/kit/kit.h"
#include "platform/machine/text_mode.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/virtual_card.h"
#include "platform/backends/web/web.h"

// The page's screen (web/library_vorex.js, drawn by web/vorex-screen.js). Each shows a picture of
// `width` x `height` pixels in the shape `shapeWidth` x `shapeHeight`, as the screen stood `ms`
// milliseconds into the show; the page copies the pixels before it returns.
extern "C" {
// The card's frame as it holds it: RGB565 words, rows without gaps (the page uploads them as they are).
void vorex_screen_show_rgb565(const uint16_t* words, int width, int height, int shapeWidth, int shapeHeight,
                              double ms);
// The text screen: RGBA bytes.
void vorex_screen_show_rgba(const uint8_t* rgba, int width, int height, int shapeWidth, int shapeHeight, double ms);
int vorex_refreshes();  // the display's refreshes so far, on the grid the page learns from its frames
}

namespace platform {
namespace {

constexpr uint32_t RefreshMilliHertz = 60000;  // the virtual card's retrace: a 60 Hz monitor
constexpr double VirtualYieldMs = 50;          // virtual time: the page gets a turn this often

struct WebState {
    Settings settings;
    bool virtualTime = false;
    bool graphics = false;
    bool textDirty = true;
    uint32_t textDrawnMs = 0;
    std::array<uint16_t, TextCells> cells{};
    std::vector<uint32_t> textPixels = std::vector<uint32_t>(textmode::Width * textmode::Height);
    std::vector<uint8_t> rgba;
    // Retrace from the display's refreshes: one not yet seen starts a retrace, which ends at the next poll.
    int refreshesSeen = 0;
    bool inRetrace = false;
    double lastYield = 0;
    bool created = false;
};
WebState Web;

uint32_t showMs() { return static_cast<uint32_t>(active().clock->microseconds() / 1000); }

// ---- drawing ----

void showView(const textmode::TextView& view, uint32_t now) {
    textmode::render(view, now, Web.textPixels.data(), textmode::Width);
    Web.rgba.resize(Web.textPixels.size() * 4);
    for (size_t i = 0; i < Web.textPixels.size(); ++i) {
        const uint32_t p = Web.textPixels[i];
        Web.rgba[4 * i] = static_cast<uint8_t>(p >> 16);
        Web.rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        Web.rgba[4 * i + 2] = static_cast<uint8_t>(p);
        Web.rgba[4 * i + 3] = 0xFF;
    }
    int shapeWidth = 0, shapeHeight = 0;
    displayedShape(textmode::Width, textmode::Height, Web.settings.squarePixels, shapeWidth, shapeHeight);
    vorex_screen_show_rgba(Web.rgba.data(), textmode::Width, textmode::Height, shapeWidth, shapeHeight, now);
}

void showText(uint32_t now) {
    showView(textmode::readScreen(*textscreen::textScreen(), Web.cells.data()), now);
    Web.textDirty = false;
    Web.textDrawnMs = now;
}

// The frame goes to the page as the card holds it: the wasm machine is little-endian like the
// card's RGB565 bytes, so the bytes are the words, and the page uploads them without a conversion.
void showGraphics() {
    const VirtualScreen screen = virtualScreen();
    if (!screen.pixels || screen.bitsPerPixel != 16) return;
    static_assert(alignof(uint16_t) == 2);
    if (reinterpret_cast<uintptr_t>(screen.pixels) % alignof(uint16_t) != 0) return;
    int shapeWidth = 0, shapeHeight = 0;
    displayedShape(screen.width, screen.height, Web.settings.squarePixels, shapeWidth, shapeHeight);
    vorex_screen_show_rgb565(reinterpret_cast<const uint16_t*>(screen.pixels), screen.width, screen.height,
                             shapeWidth, shapeHeight, showMs());
}

// On every yield of the browser clock: the text screen when it changed or blinks.
void onYield() {
    if (!Web.graphics && (Web.textDirty || textmode::blinkPhaseChanged(Web.textDrawnMs, showMs()))) showText(showMs());
}

void textChanged(bool) { Web.textDirty = true; }

// Virtual time never waits for the browser: give it a turn now and then, showing the screen.
void maybeYieldVirtual() {
    const double now = emscripten_get_now();
    if (now - Web.lastYield < VirtualYieldMs) return;
    Web.lastYield = now;
    if (Web.graphics) showGraphics();
    else showText(showMs());
    emscripten_sleep(0);
}

// ---- the card ----

void setVideoModeOp(uint16_t mode) {
    if (!virtualSetMode(mode)) return;
    Web.graphics = true;
    showGraphics();
}

uint8_t* mapFrameBufferOp(uint32_t physicalAddress, uint32_t size) {
    return virtualMapFrameBuffer(physicalAddress, size);
}

bool retraceActiveOp() {
    if (Web.virtualTime) return virtualRetrace(virtualClock()->microseconds(), RefreshMilliHertz);
    // The retrace ends at the next poll: the program presents its picture as soon as it has seen
    // one, with no turn of waiting in it.
    if (Web.inRetrace) {
        Web.inRetrace = false;
        return false;
    }
    const int refreshes = vorex_refreshes();
    if (refreshes == Web.refreshesSeen) return false;
    Web.refreshesSeen = refreshes;
    Web.inRetrace = true;
    return true;
}

void frameWrittenOp() {
    if (!Web.graphics) return;
    if (Web.virtualTime) {
        maybeYieldVirtual();
        return;
    }
    showGraphics();
}

void leaveGraphicsOp() {
    if (Web.graphics) {
        Web.graphics = false;
        Web.textDirty = true;
    }
    virtualLeaveGraphics();
}

VideoCard Card = {.name = "canvas",
                  .queryController = virtualQueryController,
                  .queryMode = virtualQueryMode,
                  .setVideoMode = setVideoModeOp,
                  .mapFrameBuffer = mapFrameBufferOp,
                  .retraceActive = retraceActiveOp,
                  .frameWritten = frameWrittenOp,
                  .resolveAddress = virtualResolveAddress,
                  .leaveGraphics = leaveGraphicsOp};

// ---- keys ----

// The page's keys join the program's key queue and last event. In virtual time only Escape
// counts: another key would end the countdown early and change the frames.
EM_BOOL onKey(int eventType, const EmscriptenKeyboardEvent* event, void*) {
    const bool down = eventType == EMSCRIPTEN_EVENT_KEYDOWN;
    if (std::strcmp(event->key, "F11") == 0) return EM_FALSE;  // the page's full screen
    if (std::strcmp(event->key, "Escape") == 0) {
        platform::keyqueue::setLastScanCode(down ? ScanEscape : static_cast<uint8_t>(ScanEscape | ScanReleased));
        if (down) platform::keyqueue::pushKey(0x1B);
        return EM_TRUE;
    }
    if (Web.virtualTime || event->ctrlKey || event->altKey || event->metaKey) return EM_FALSE;
    int character = 0;
    if (std::strlen(event->key) == 1) character = static_cast<unsigned char>(event->key[0]);
    else if (std::strcmp(event->key, "Enter") == 0) character = '\r';
    else if (std::strcmp(event->key, "Backspace") == 0) character = 0x08;
    else if (std::strcmp(event->key, "Tab") == 0) character = '\t';
    if (character == 0) return EM_FALSE;
    if (down) {
        platform::keyqueue::pushKey(character);
        platform::keyqueue::setLastScanCode(0x29);  // some key that is not Escape
    } else {
        platform::keyqueue::setLastScanCode(0x29 | ScanReleased);
    }
    return EM_TRUE;
}

bool keyWaitingOp() {
    if (Web.virtualTime) maybeYieldVirtual();
    return platform::keyqueue::keyWaiting();
}
int readKeyOp() { return platform::keyqueue::readKey(); }
uint8_t lastScanCodeOp() { return platform::keyqueue::lastScanCode(); }
bool quitRequestedOp() { return platform::keyqueue::quitRequested(); }

const Keyboard Keys = {.name = "page",
                       .keyWaiting = keyWaitingOp,
                       .readKey = readKeyOp,
                       .lastScanCode = lastScanCodeOp,
                       .quitRequested = quitRequestedOp};

// ---- the end ----

void shutdownWeb() {
    if (!Web.created) return;
    Web.created = false;
    leaveGraphicsOp();
    // What the show left on the text screen (closing lines, the panic line, a failure) stays up.
    showText(showMs());
    web::setYieldHook(nullptr);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
}

bool createPage(const Settings& settings, Platform& out, bool virtualTime) {
    shutdownWeb();
    Web = WebState{};
    Web.settings = settings;
    Web.virtualTime = virtualTime;
    Web.lastYield = emscripten_get_now();
    Web.refreshesSeen = vorex_refreshes();
    Web.created = true;
    // A run before this one may have left keys, a last event or a stop behind.
    while (platform::keyqueue::keyWaiting()) platform::keyqueue::readKey();
    platform::keyqueue::setLastScanCode(0);
    virtualCardReset(virtualTime ? "Vorex capture, virtual time" : "Vorex page");
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onKey);
    const Clock* clock;
    if (virtualTime) {
        resetVirtualClock();
        clock = virtualClock();
    } else {
        web::resetBrowserClock();
        web::setYieldHook(onYield);
        clock = web::browserClock();
    }
    out.clock = clock;
    out.text = textmode::watchedTextScreen(textscreen::textScreen(), textChanged);
    out.keys = &Keys;
    out.video = &Card;
    out.kit = moduleKit(settings, clock, web::webAudioDevice());
    out.shutdown = shutdownWeb;
    out.finish = nullptr;
    out.framesDropped = nullptr;
    return true;
}

}  // namespace

bool createWebBackend(const Settings& settings, Platform& out, char*, size_t) {
    return createPage(settings, out, false);
}

bool createWebVirtualBackend(const Settings& settings, Platform& out, char* why, size_t whySize) {
    // The page writes no video: virtual time is for the frame log and the dumps.
    if (!settings.captureFile || std::strcmp(settings.captureFile, "none") != 0) {
        std::snprintf(why, whySize, "the page makes no video: use --capture none for the show on virtual time");
        return false;
    }
    return createPage(settings, out, true);
}

}  // namespace platform
