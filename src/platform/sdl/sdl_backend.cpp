// The window backend: the virtual VBE card shown in an SDL2 window, window keys joined to the
// terminal's, the terminal for text, the real clock and the module kit.
//
// The window opens at the first mode set (the start-up report stays on the terminal) with the
// picture in its displayed shape and black bars, resizable; Alt+Enter and F11 toggle fullscreen,
// F12 saves a screenshot, the close button asks the show to stop. The retrace wait becomes the
// display's vertical sync: a frame whose presentation waited for the retrace is presented with
// vsync, a frame shown at once ("/VS", the first picture) without.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/backends.h"
#include "platform/clock/clock.h"
#include "platform/kit/kit.h"
#include "platform/sdl/window.h"
#include "platform/terminal/terminal.h"
#include "platform/virtual_card.h"

namespace platform {
namespace {

struct WindowState {
    bool videoStarted = false;
    char oem[64] = "SDL2";
    bool fullscreen = false;
    bool squarePixels = false;
    bool integerScaling = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;  // the frame buffer, mode size, RGB565
    SDL_Texture* stage = nullptr;  // the frame at a whole multiple, for smooth non-whole scaling
    int stageWidth = 0;
    int stageHeight = 0;
    bool stageUnavailable = false;
    int modeWidth = 0;
    int modeHeight = 0;
    bool vsyncAvailable = false;
    bool vsyncOn = false;
    bool retraceWaited = false;  // retraceActive was polled since the last frame
    bool inRetrace = false;
    uint32_t refreshMilliHertz = 60000;
};
WindowState win;

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        if (value && value[0]) return true;
    }
    return false;
}

void destroyStage() {
    if (win.stage) SDL_DestroyTexture(win.stage);
    win.stage = nullptr;
    win.stageWidth = win.stageHeight = 0;
}

// Draws the current texture into the window: whole multiples with sharp pixels; other sizes
// through a whole-multiple stage that is then smoothed to the final size, so rows stay even
// without the blur of smoothing single pixels.
void render() {
    if (!win.renderer || !win.frame) return;
    int areaWidth = 0, areaHeight = 0;
    SDL_GetRendererOutputSize(win.renderer, &areaWidth, &areaHeight);
    const sdl::PictureRect rect = sdl::fitPicture(win.modeWidth, win.modeHeight, win.squarePixels,
                                                  win.integerScaling, areaWidth, areaHeight);
    const SDL_Rect target = {rect.x, rect.y, rect.width, rect.height};
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    const bool whole = rect.width % win.modeWidth == 0 && rect.height % win.modeHeight == 0;
    SDL_SetTextureScaleMode(win.frame, SDL_ScaleModeNearest);
    if (whole || win.stageUnavailable) {
        if (!whole) SDL_SetTextureScaleMode(win.frame, SDL_ScaleModeLinear);
        SDL_RenderCopy(win.renderer, win.frame, nullptr, &target);
    } else {
        const int stageWidth = win.modeWidth * std::max(1, rect.width / win.modeWidth);
        const int stageHeight = win.modeHeight * std::max(1, rect.height / win.modeHeight);
        if (!win.stage || stageWidth != win.stageWidth || stageHeight != win.stageHeight) {
            destroyStage();
            win.stage = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                          stageWidth, stageHeight);
            if (win.stage) {
                win.stageWidth = stageWidth;
                win.stageHeight = stageHeight;
                SDL_SetTextureScaleMode(win.stage, SDL_ScaleModeLinear);
            }
        }
        if (win.stage && SDL_SetRenderTarget(win.renderer, win.stage) == 0) {
            SDL_RenderCopy(win.renderer, win.frame, nullptr, nullptr);
            SDL_SetRenderTarget(win.renderer, nullptr);
            SDL_RenderCopy(win.renderer, win.stage, nullptr, &target);
        } else {
            win.stageUnavailable = true;
            destroyStage();
            SDL_SetTextureScaleMode(win.frame, SDL_ScaleModeLinear);
            SDL_RenderCopy(win.renderer, win.frame, nullptr, &target);
        }
    }
    SDL_RenderPresent(win.renderer);
}

void setVsync(bool on) {
    if (!win.vsyncAvailable || on == win.vsyncOn) return;
    if (SDL_RenderSetVSync(win.renderer, on ? 1 : 0) == 0) win.vsyncOn = on;
}

void toggleFullscreen() {
    if (!win.window) return;
    win.fullscreen = !win.fullscreen;
    SDL_SetWindowFullscreen(win.window, win.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(win.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    render();
}

void takeScreenshot() {
    const VirtualScreen screen = virtualScreen();
    if (!win.window || screen.bitsPerPixel != 16) return;
    std::error_code error;
    const std::string directory = std::filesystem::current_path(error).string();
    const std::string path = sdl::saveScreenshot(error ? std::string() : directory, screen.pixels,
                                                 screen.width, screen.height);
    // Nothing may be printed while the show runs: the window's title says where the picture went.
    std::string title = "Vorex";
    title += path.empty() ? " - screenshot failed" : " - saved " + std::filesystem::path(path).filename().string();
    SDL_SetWindowTitle(win.window, title.c_str());
}

// Window keys go where the terminal's go: characters to the console queue, the make and break
// codes to the last-event port.
void keyEvent(const SDL_KeyboardEvent& key) {
    const SDL_Scancode scancode = key.keysym.scancode;
    const uint16_t modifiers = key.keysym.mod;
    const bool down = key.type == SDL_KEYDOWN;
    if (scancode == SDL_SCANCODE_F11 || scancode == SDL_SCANCODE_F12 ||
        (scancode == SDL_SCANCODE_RETURN && (modifiers & KMOD_ALT))) {
        if (down && !key.repeat) {
            if (scancode == SDL_SCANCODE_F12) takeScreenshot();
            else toggleFullscreen();
        }
        return;
    }
    if (down && scancode == SDL_SCANCODE_C && (modifiers & KMOD_CTRL)) {
        terminal::requestQuit();  // as Ctrl+C on the terminal
        return;
    }
    if (const uint8_t code = sdl::pcScanCode(scancode))
        terminal::setLastScanCode(down ? code : static_cast<uint8_t>(code | ScanReleased));
    if (!down) return;
    switch (scancode) {
        case SDL_SCANCODE_ESCAPE: terminal::pushKey(0x1B); break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: terminal::pushKey('\r'); break;
        case SDL_SCANCODE_BACKSPACE: terminal::pushKey(0x08); break;
        case SDL_SCANCODE_TAB: terminal::pushKey('\t'); break;
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_LEFT: {
            // The same bytes a terminal sends for the cursor keys.
            const char final = scancode == SDL_SCANCODE_UP ? 'A' : scancode == SDL_SCANCODE_DOWN ? 'B'
                             : scancode == SDL_SCANCODE_RIGHT ? 'C' : 'D';
            terminal::pushKey(0x1B);
            terminal::pushKey('[');
            terminal::pushKey(final);
            break;
        }
        default: break;
    }
}

// `redrawNow`: show the last frame again at once after a resize or exposure; false when a new
// frame is about to be presented anyway.
void pumpEvents(bool redrawNow = true) {
    if (!win.videoStarted) return;
    bool redraw = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT: terminal::requestQuit(); break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) terminal::requestQuit();
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    event.window.event == SDL_WINDOWEVENT_EXPOSED)
                    redraw = true;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: keyEvent(event.key); break;
            case SDL_TEXTINPUT:
                for (const char* c = event.text.text; *c; ++c)
                    if (*c >= 0x20 && *c < 0x7F) terminal::pushKey(*c);
                break;
            case SDL_RENDER_TARGETS_RESET: destroyStage(); break;
            default: break;
        }
    }
    // A resized or uncovered window shows the last frame again, also between frames.
    if (redraw && redrawNow) render();
}

// ---- the card ----

void closeWindow() {
    destroyStage();
    if (win.frame) SDL_DestroyTexture(win.frame);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    win.frame = nullptr;
    win.renderer = nullptr;
    win.window = nullptr;
    win.stageUnavailable = false;
    win.vsyncAvailable = win.vsyncOn = false;
    win.retraceWaited = win.inRetrace = false;
    SDL_ShowCursor(SDL_ENABLE);
}

bool openWindow(int width, int height) {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        desktop.w = 1024;
        desktop.h = 768;
    }
    int windowWidth = 0, windowHeight = 0;
    sdl::firstWindowSize(width, height, win.squarePixels, win.integerScaling, desktop.w, desktop.h, windowWidth,
                         windowHeight);
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (win.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    win.window = SDL_CreateWindow("Vorex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                                  windowHeight, flags);
    if (!win.window) return false;
    win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, 0);
    if (!win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    if (!win.renderer) return false;
    win.vsyncAvailable = SDL_RenderSetVSync(win.renderer, 1) == 0;
    win.vsyncOn = win.vsyncAvailable;
    SDL_DisplayMode current{};
    const int display = SDL_GetWindowDisplayIndex(win.window);
    win.refreshMilliHertz = 60000;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &current) == 0 && current.refresh_rate > 0)
        win.refreshMilliHertz = static_cast<uint32_t>(current.refresh_rate) * 1000;
    SDL_ShowCursor(win.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    SDL_StartTextInput();
    return true;
}

void setVideoModeOp(uint16_t mode) {
    if (!virtualSetMode(mode)) return;
    const VirtualScreen screen = virtualScreen();
    const bool sameSize = win.window && screen.width == win.modeWidth && screen.height == win.modeHeight;
    win.modeWidth = screen.width;
    win.modeHeight = screen.height;
    if (!win.window) {
        if (!openWindow(screen.width, screen.height)) {
            // Nothing can be shown: stop the show rather than play it blind.
            std::fprintf(stderr, "vorex: the window could not open: %s\n", SDL_GetError());
            closeWindow();
            terminal::requestQuit();
            return;
        }
    } else if (!sameSize && !win.fullscreen) {
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            int w = 0, h = 0;
            sdl::firstWindowSize(screen.width, screen.height, win.squarePixels, win.integerScaling, desktop.w,
                                 desktop.h, w, h);
            SDL_SetWindowSize(win.window, w, h);
        }
    }
    if (!sameSize || !win.frame) {
        if (win.frame) SDL_DestroyTexture(win.frame);
        destroyStage();
        win.frame = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                      screen.width, screen.height);
    }
    // The mode set cleared the frame buffer: show the black screen.
    if (win.frame && screen.bitsPerPixel == 16) SDL_UpdateTexture(win.frame, nullptr, screen.pixels, screen.width * 2);
    render();
}

uint8_t* mapFrameBufferOp(uint32_t physicalAddress, uint32_t size) {
    return virtualMapFrameBuffer(physicalAddress, size);
}

// With vsync the wait itself happens at the presentation that follows: the poll reports a retrace
// and then its end at once, and frameWritten presents with vsync on. Without vsync the retrace is
// simulated from the clock at the display's refresh rate.
bool retraceActiveOp() {
    win.retraceWaited = true;
    if (win.vsyncAvailable) {
        win.inRetrace = !win.inRetrace;
        return win.inRetrace;
    }
    return virtualRetrace(active().clock->microseconds(), win.refreshMilliHertz);
}

void frameWrittenOp() {
    pumpEvents(false);
    const VirtualScreen screen = virtualScreen();
    if (!win.window || !win.frame || screen.bitsPerPixel != 16) return;
    SDL_UpdateTexture(win.frame, nullptr, screen.pixels, screen.width * 2);
    setVsync(win.retraceWaited);
    win.retraceWaited = false;
    win.inRetrace = false;
    render();
}

void leaveGraphicsOp() {
    closeWindow();
    virtualLeaveGraphics();
}

VideoCard Card = {"window",         virtualQueryController, virtualQueryMode, setVideoModeOp,
                  mapFrameBufferOp, retraceActiveOp,        frameWrittenOp,   virtualResolveAddress,
                  leaveGraphicsOp};

// ---- keys: the window's events first, then the terminal's ----

bool keyWaitingOp() {
    pumpEvents();
    return terminal::keyboard()->keyWaiting();
}
int readKeyOp() {
    pumpEvents();
    return terminal::keyboard()->readKey();
}
uint8_t lastScanCodeOp() {
    pumpEvents();
    return terminal::keyboard()->lastScanCode();
}
bool quitRequestedOp() {
    pumpEvents();
    return terminal::keyboard()->quitRequested();
}

const Keyboard Keys = {"window", keyWaitingOp, readKeyOp, lastScanCodeOp, quitRequestedOp};

void shutdownWindow() {
    leaveGraphicsOp();
    if (win.videoStarted) {
        SDL_StopTextInput();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        win.videoStarted = false;
    }
    terminal::restore();
}

}  // namespace

bool createWindowBackend(const Settings& settings, Platform& out, char* why, size_t whySize) {
    if (!hasDisplay()) {
        std::snprintf(why, whySize, "no display: DISPLAY and WAYLAND_DISPLAY are not set");
        return false;
    }
    // The terminal's handlers own Ctrl+C and SIGTERM: they must lead to the show's own way out.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!win.videoStarted) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::snprintf(why, whySize, "the window system did not start: %s", SDL_GetError());
            return false;
        }
        win.videoStarted = true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    std::snprintf(win.oem, sizeof win.oem, "SDL2 %s", driver ? driver : "video");
    virtualCardReset(win.oem);
    win.fullscreen = settings.fullscreen;
    win.squarePixels = settings.squarePixels;
    win.integerScaling = settings.integerScaling;
    terminal::open();
    out.clock = realClock();
    out.text = terminal::textScreen();
    out.keys = &Keys;
    out.video = &Card;
    out.kit = moduleKit(settings, realClock());
    out.shutdown = shutdownWindow;
    return true;
}

}  // namespace platform
