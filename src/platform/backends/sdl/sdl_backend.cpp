// The window backend: one SDL2 window that is the monitor, showing the text screen as a VGA text
// mode and the virtual VBE card's frame buffer in graphics; window keys joined to the terminal's;
// the real clock and the module kit.
//
// The window opens when the backend is made, before the first report line, and shows the text
// screen (kept by the terminal's text screen, which still writes the report to the terminal) as it
// is written, through the window's own surface: the renderer (OpenGL, slow to start on some
// systems) is made only at the first mode set, which switches the same window to the picture, in
// its displayed shape with black bars, resizable. After the show (or a panic, or a start-up failure) the window shows the
// text screen again and stays until a key, a click or the close button, or for at most 10 s.
// Alt+Enter and F11 toggle fullscreen, F12 saves a screenshot, the close button asks the show to
// stop. The retrace wait becomes the display's vertical sync: a frame whose presentation waited for
// the retrace is presented with vsync, a frame shown at once ("/VS", the first picture) without.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/backends.h"
#include "platform/machine/clock.h"
#include "platform/machine/key_queue.h"
#include "platform/kit/kit.h"
#include "platform/backends/sdl/window.h"
#include "platform/backends/terminal/terminal.h"
#include "platform/machine/text_mode.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/virtual_card.h"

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
    // The text screen: shown whenever no graphics mode is set.
    bool showingText = true;
    SDL_Texture* textFrame = nullptr;  // 720x400 XRGB8888
    std::vector<uint32_t> textPixels;
    bool textDirty = true;
    uint32_t textDrawnMs = 0;  // clock time of the last text drawing
};
WindowState win;

// How long the closing text screen stays when nobody dismisses it.
constexpr uint32_t ClosingHoldMs = 10000;
// Text written in a burst is drawn at most this often; a new line is drawn at once.
constexpr uint32_t TextRedrawMs = 40;

uint32_t nowMs() { return static_cast<uint32_t>(realClock()->microseconds() / 1000); }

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

// The renderer for the graphics (and the text screen from then on), made at the first mode set.
bool createRenderer() {
    if (win.renderer) return true;
    win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, 0);
    if (!win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    if (!win.renderer) return false;
    win.vsyncAvailable = SDL_RenderSetVSync(win.renderer, 1) == 0;
    win.vsyncOn = win.vsyncAvailable;
    return true;
}

// The text screen's pixels into its texture, made on first use. False without a renderer or texture.
bool uploadText() {
    if (!win.renderer) return false;
    if (!win.textFrame)
        win.textFrame = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          textmode::Width, textmode::Height);
    if (!win.textFrame) return false;
    SDL_UpdateTexture(win.textFrame, nullptr, win.textPixels.data(), textmode::Width * 4);
    return true;
}

// Before the first mode set the window has no renderer yet (starting one takes longer than the
// first report line may wait): the text screen goes straight into the window's own surface,
// nearest neighbour, in its displayed shape with black bars. A window system that gives no such
// surface gets the renderer at once. False when the text was not drawn this way.
bool renderTextToSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(win.window);
    if (!surface) return false;
    const sdl::PictureRect rect = sdl::fitPicture(textmode::Width, textmode::Height, win.squarePixels,
                                                  win.integerScaling, surface->w, surface->h);
    SDL_Surface* text = SDL_CreateRGBSurfaceWithFormatFrom(win.textPixels.data(), textmode::Width, textmode::Height, 32,
                                                           textmode::Width * 4, SDL_PIXELFORMAT_XRGB8888);
    if (!text) return false;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect target = {rect.x, rect.y, rect.width, rect.height};
    SDL_BlitScaled(text, nullptr, surface, &target);
    SDL_FreeSurface(text);
    SDL_UpdateWindowSurface(win.window);
    return true;
}

// Draws the current texture into the window: whole multiples with sharp pixels; other sizes
// through a whole-multiple stage that is then smoothed to the final size, so rows stay even
// without the blur of smoothing single pixels.
void render() {
    if (!win.renderer && win.window && win.showingText && !win.textPixels.empty()) {
        if (renderTextToSurface() || !createRenderer()) return;
        uploadText();
    }
    SDL_Texture* const frame = win.showingText ? win.textFrame : win.frame;
    const int modeWidth = win.showingText ? textmode::Width : win.modeWidth;
    const int modeHeight = win.showingText ? textmode::Height : win.modeHeight;
    if (!win.renderer || !frame) return;
    int areaWidth = 0, areaHeight = 0;
    SDL_GetRendererOutputSize(win.renderer, &areaWidth, &areaHeight);
    const sdl::PictureRect rect = sdl::fitPicture(modeWidth, modeHeight, win.squarePixels,
                                                  win.integerScaling, areaWidth, areaHeight);
    const SDL_Rect target = {rect.x, rect.y, rect.width, rect.height};
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    const bool whole = rect.width % modeWidth == 0 && rect.height % modeHeight == 0;
    SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
    if (whole || win.stageUnavailable) {
        if (!whole) SDL_SetTextureScaleMode(frame, SDL_ScaleModeLinear);
        SDL_RenderCopy(win.renderer, frame, nullptr, &target);
    } else {
        const int stageWidth = modeWidth * std::max(1, rect.width / modeWidth);
        const int stageHeight = modeHeight * std::max(1, rect.height / modeHeight);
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
            SDL_RenderCopy(win.renderer, frame, nullptr, nullptr);
            SDL_SetRenderTarget(win.renderer, nullptr);
            SDL_RenderCopy(win.renderer, win.stage, nullptr, &target);
        } else {
            win.stageUnavailable = true;
            destroyStage();
            SDL_SetTextureScaleMode(frame, SDL_ScaleModeLinear);
            SDL_RenderCopy(win.renderer, frame, nullptr, &target);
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
        keyqueue::requestQuit();  // as Ctrl+C on the terminal
        return;
    }
    if (const uint8_t code = sdl::pcScanCode(scancode))
        keyqueue::setLastScanCode(down ? code : static_cast<uint8_t>(code | ScanReleased));
    if (!down) return;
    switch (scancode) {
        case SDL_SCANCODE_ESCAPE: keyqueue::pushKey(0x1B); break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: keyqueue::pushKey('\r'); break;
        case SDL_SCANCODE_BACKSPACE: keyqueue::pushKey(0x08); break;
        case SDL_SCANCODE_TAB: keyqueue::pushKey('\t'); break;
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_LEFT: {
            // The same bytes a terminal sends for the cursor keys.
            const char final = scancode == SDL_SCANCODE_UP ? 'A' : scancode == SDL_SCANCODE_DOWN ? 'B'
                             : scancode == SDL_SCANCODE_RIGHT ? 'C' : 'D';
            keyqueue::pushKey(0x1B);
            keyqueue::pushKey('[');
            keyqueue::pushKey(final);
            break;
        }
        default: break;
    }
}

// ---- the text screen ----

// Draws the text screen as it is now into the window (no vsync: the writer must not wait).
void drawText() {
    if (!win.window || !win.showingText) return;
    if (win.textPixels.empty()) win.textPixels.assign(static_cast<size_t>(textmode::Width) * textmode::Height, 0);
    uint16_t cells[TextCells];
    const textmode::TextView view = textmode::readScreen(*textscreen::textScreen(), cells);
    win.textDrawnMs = nowMs();
    textmode::render(view, win.textDrawnMs, win.textPixels.data(), textmode::Width);
    uploadText();
    setVsync(false);
    win.textDirty = false;
    render();
}

// Draws the text screen when it changed or a blink phase turned since it was last drawn.
void refreshText() {
    if (win.showingText && (win.textDirty || textmode::blinkPhaseChanged(win.textDrawnMs, nowMs()))) drawText();
}

// Called after every change to the text screen: a burst of cell writes is drawn at most every
// TextRedrawMs, and `now` (a finished line, a cleared screen, standard output) at once, so that
// each report line is on screen before whatever slow step follows it.
void textChanged(bool now) {
    win.textDirty = true;
    if (win.showingText && (now || nowMs() - win.textDrawnMs >= TextRedrawMs)) drawText();
}

// `redrawNow`: show the last frame again at once after a resize or exposure; false when a new
// frame is about to be presented anyway.
void pumpEvents(bool redrawNow = true) {
    if (!win.videoStarted) return;
    bool redraw = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT: keyqueue::requestQuit(); break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) keyqueue::requestQuit();
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    event.window.event == SDL_WINDOWEVENT_EXPOSED)
                    redraw = true;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: keyEvent(event.key); break;
            case SDL_TEXTINPUT:
                for (const char* c = event.text.text; *c; ++c)
                    if (*c >= 0x20 && *c < 0x7F) keyqueue::pushKey(*c);
                break;
            case SDL_RENDER_TARGETS_RESET: destroyStage(); break;
            default: break;
        }
    }
    // A resized or uncovered window shows the last frame again, also between frames.
    if (redraw && redrawNow) render();
    refreshText();
}

// ---- the card ----

void closeWindow() {
    destroyStage();
    if (win.textFrame) SDL_DestroyTexture(win.textFrame);
    win.textFrame = nullptr;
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
    // Made for OpenGL from the start: the accelerated renderer that comes later then draws into this
    // same window, where a window made without it would be replaced by a new one. Without OpenGL,
    // a plain window (the renderer then draws without it).
    win.window = SDL_CreateWindow("Vorex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                                  windowHeight, flags | SDL_WINDOW_OPENGL);
    if (!win.window)
        win.window = SDL_CreateWindow("Vorex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                                      windowHeight, flags);
    if (!win.window) return false;
    SDL_DisplayMode current{};
    const int display = SDL_GetWindowDisplayIndex(win.window);
    win.refreshMilliHertz = 60000;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &current) == 0 && current.refresh_rate > 0)
        win.refreshMilliHertz = static_cast<uint32_t>(current.refresh_rate) * 1000;
    SDL_ShowCursor(win.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    SDL_StartTextInput();
    return true;
}

// Gives the window the size it would open with for a picture of this size, as a monitor syncs to a
// new mode; a fullscreen window keeps its size.
void fitWindowTo(int width, int height) {
    if (!win.window || win.fullscreen) return;
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return;
    int w = 0, h = 0;
    sdl::firstWindowSize(width, height, win.squarePixels, win.integerScaling, desktop.w, desktop.h, w, h);
    int currentWidth = 0, currentHeight = 0;
    SDL_GetWindowSize(win.window, &currentWidth, &currentHeight);
    if (w != currentWidth || h != currentHeight) SDL_SetWindowSize(win.window, w, h);
}

void setVideoModeOp(uint16_t mode) {
    if (!virtualSetMode(mode)) return;
    const VirtualScreen screen = virtualScreen();
    const bool sameSize = !win.showingText && screen.width == win.modeWidth && screen.height == win.modeHeight;
    win.showingText = false;
    win.modeWidth = screen.width;
    win.modeHeight = screen.height;
    // The window is open from the backend's start; a new mode may want another size.
    if (!win.window || !createRenderer()) return;
    if (!sameSize) fitWindowTo(screen.width, screen.height);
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

// Back to the text screen in the same window; the text mode set that follows draws it.
void leaveGraphicsOp() {
    virtualLeaveGraphics();
    win.showingText = true;
    win.textDirty = true;
    fitWindowTo(textmode::Width, textmode::Height);
}

VideoCard Card = {.name = "window",
                  .queryController = virtualQueryController,
                  .queryMode = virtualQueryMode,
                  .setVideoMode = setVideoModeOp,
                  .mapFrameBuffer = mapFrameBufferOp,
                  .retraceActive = retraceActiveOp,
                  .frameWritten = frameWrittenOp,
                  .resolveAddress = virtualResolveAddress,
                  .leaveGraphics = leaveGraphicsOp};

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

const Keyboard Keys = {.name = "window",
                       .keyWaiting = keyWaitingOp,
                       .readKey = readKeyOp,
                       .lastScanCode = lastScanCodeOp,
                       .quitRequested = quitRequestedOp};

// The closing text screen (closing lines, panic line or start-up failure) stays until the viewer
// dismisses it: a key or a click in the window, a key on the terminal, the close button, Ctrl+C,
// or ClosingHoldMs. A viewer who already asked to quit is not asked again.
void holdClosingScreen() {
    if (!win.window || !win.showingText || terminal::keyboard()->quitRequested()) return;
    const Keyboard* keys = terminal::keyboard();
    while (keys->keyWaiting()) keys->readKey();  // keys typed during the show do not count
    drawText();
    const uint32_t start = nowMs();
    while (nowMs() - start < ClosingHoldMs) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 20)) {
            switch (event.type) {
                case SDL_QUIT:
                case SDL_KEYDOWN:
                case SDL_MOUSEBUTTONDOWN: return;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
                    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                        event.window.event == SDL_WINDOWEVENT_EXPOSED)
                        render();
                    break;
                default: break;
            }
        }
        if (keys->keyWaiting() || keys->quitRequested()) return;
        refreshText();
    }
}

void shutdownWindow() {
    if (!win.showingText) leaveGraphicsOp();
    holdClosingScreen();
    closeWindow();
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
    // The text screen before the first mode set goes through the window's own surface, which SDL
    // would otherwise make with an OpenGL renderer of its own (as slow to start as ours).
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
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
    // The monitor is on from the start: the report appears in the window as it is written.
    win.showingText = true;
    win.textDirty = true;
    if (!openWindow(textmode::Width, textmode::Height)) {
        std::snprintf(why, whySize, "the window could not open: %s", SDL_GetError());
        closeWindow();
        terminal::restore();
        return false;
    }
    drawText();
    out.clock = realClock();
    out.text = textmode::watchedTextScreen(textscreen::textScreen(), textChanged);
    out.keys = &Keys;
    out.video = &Card;
    out.kit = moduleKit(settings, realClock());
    out.shutdown = shutdownWindow;
    return true;
}

}  // namespace platform
