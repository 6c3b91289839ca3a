// The window backend: one SDL2 window that is the monitor, showing the text screen as a VGA text
// mode and the virtual VBE card's frame buffer in graphics; window keys joined to the terminal's;
// the real clock and the module kit.
//
// The window opens when the backend is made, before the first report line, at one size for the
// whole run: the 4:3 box of the graphics mode the options ask for (window.h), centred on the
// desktop. The text screen (kept by the terminal's text screen, which still writes the report to
// the terminal), the mode and the closing lines are all drawn into it, as a monitor shows every
// mode on one screen; the window is resizable, and the picture keeps its shape with black bars.
// It draws with OpenGL through a context of its own (monitor_gl.h), sharp or with the monitor's
// look (--crt, F10 toggles it); where OpenGL or its shaders are missing it draws the sharp picture
// through the window's own surface, and says once why when the look was asked for. After the show
// (or a panic, or a start-up failure) the window shows the text screen again and stays until a
// key, a click or the close button, or for at most 10 s. Alt+Enter and F11 toggle fullscreen, F12
// saves a screenshot of the picture as the show drew it, the close button asks the show to stop.
// The retrace wait becomes the display's vertical sync: a frame whose presentation waited for the
// retrace is presented with vsync, a frame shown at once ("/VS", the first picture) without.
//
// The window's own work per frame is small: the frame buffer goes to the texture as it is (RGB565),
// and the text screen is drawn again only in the cells that changed or blink, and sent only in
// the rows that hold them; scaling and the look are the GPU's.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backends.h"
#include "platform/backends/sdl/monitor_gl.h"
#include "platform/backends/sdl/window.h"
#include "platform/backends/terminal/terminal.h"
#include "platform/kit/kit.h"
#include "platform/machine/clock.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/text_mode.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/virtual_card.h"

namespace platform {
namespace {

namespace gl = sdl::gl;

struct WindowState {
    bool videoStarted = false;
    char oem[64] = "SDL2";
    bool fullscreen = false;
    int windowWidth = 0;   // the one 4:3 box the window has on the desktop when not full screen
    int windowHeight = 0;
    bool squarePixels = false;
    bool integerScaling = false;
    SDL_Window* window = nullptr;
    // OpenGL: the window's context and whether the drawing runs through it; `glWhy` says why not.
    SDL_GLContext context = nullptr;
    bool gl = false;
    std::string glWhy;
    bool crt = false;            // the monitor's look is on
    std::string crtWhy;          // why it cannot be drawn ("" when it can)
    bool crtWhyShown = false;
    int modeWidth = 0;
    int modeHeight = 0;
    bool vsyncAvailable = false;
    bool vsyncOn = false;
    bool retraceWaited = false;  // retraceActive was polled since the last frame
    bool inRetrace = false;
    uint32_t refreshMilliHertz = 60000;
    // The text screen: shown whenever no graphics mode is set.
    bool showingText = true;
    std::vector<uint32_t> textPixels;  // 720x400 0x00RRGGBB, as last drawn
    textmode::DrawnText textDrawn;     // what textPixels show
    bool textDirty = true;
    uint32_t textDrawnMs = 0;          // clock time the text was last drawn for (its blink phases)
    uint32_t textShownMs = 0;          // clock time that drawing was on screen
    bool pictureStale = true;          // the GL texture does not hold the picture on show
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

// The picture on show: its size and pixels (nullptr when there is none to show).
struct Shown {
    int width = 0;
    int height = 0;
    const void* pixels = nullptr;
    gl::PictureFormat format = gl::PictureFormat::Rgb565;
};

Shown shown() {
    Shown picture;
    if (win.showingText) {
        if (win.textPixels.empty()) return picture;
        return Shown{textmode::Width, textmode::Height, win.textPixels.data(), gl::PictureFormat::Xrgb8888};
    }
    const VirtualScreen screen = virtualScreen();
    if (!screen.pixels || screen.bitsPerPixel != 16) return picture;
    return Shown{screen.width, screen.height, screen.pixels, gl::PictureFormat::Rgb565};
}

// The window's own surface, where OpenGL cannot draw: the sharp picture, nearest neighbour, in
// its displayed shape with black bars.
void renderToSurface(const Shown& picture) {
    SDL_Surface* surface = SDL_GetWindowSurface(win.window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (picture.pixels) {
        const bool text = picture.format == gl::PictureFormat::Xrgb8888;
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<void*>(picture.pixels), picture.width, picture.height, text ? 32 : 16,
            picture.width * (text ? 4 : 2), text ? SDL_PIXELFORMAT_XRGB8888 : SDL_PIXELFORMAT_RGB565);
        if (source) {
            const sdl::PictureRect rect = sdl::fitPicture(picture.width, picture.height, win.squarePixels,
                                                          win.integerScaling, surface->w, surface->h);
            SDL_Rect target = {rect.x, rect.y, rect.width, rect.height};
            SDL_BlitScaled(source, nullptr, surface, &target);
            SDL_FreeSurface(source);
        }
    }
    SDL_UpdateWindowSurface(win.window);
}

// Draws the picture on show into the window.
void render() {
    if (!win.window) return;
    const Shown picture = shown();
    if (!win.gl) {
        renderToSurface(picture);
        return;
    }
    if (picture.pixels && win.pictureStale) {
        gl::setPicture(picture.width, picture.height, picture.format);
        gl::uploadRows(picture.pixels, 0, picture.height);
        win.pictureStale = false;
    }
    int areaWidth = 0, areaHeight = 0;
    SDL_GL_GetDrawableSize(win.window, &areaWidth, &areaHeight);
    const sdl::PictureRect box = picture.pixels ? sdl::fitPicture(picture.width, picture.height, win.squarePixels,
                                                                  win.integerScaling, areaWidth, areaHeight)
                                                : sdl::PictureRect{0, 0, 0, 0};
    gl::draw(areaWidth, areaHeight, box, win.crt);
    SDL_GL_SwapWindow(win.window);
}

void setVsync(bool on) {
    if (!win.vsyncAvailable || on == win.vsyncOn) return;
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) == 0) win.vsyncOn = on;
}

// The display the window is on, as a rectangle of the desktop.
SDL_Rect displayBounds() {
    SDL_Rect bounds{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(win.window);
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) bounds = SDL_Rect{0, 0, 0, 0};
    return bounds;
}

// Full screen is asked of the window manager; on an X server without one (a bare `xinit`) nobody
// would resize the window, and the picture would be drawn for the display's size into the smaller
// window. So the window covers the display itself before it asks, and takes its 4:3 box back, centred,
// after leaving.
void toggleFullscreen() {
    if (!win.window) return;
    win.fullscreen = !win.fullscreen;
    if (win.fullscreen) {
        const SDL_Rect bounds = displayBounds();
        if (bounds.w > 0 && bounds.h > 0) {
            SDL_SetWindowPosition(win.window, bounds.x, bounds.y);
            SDL_SetWindowSize(win.window, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(win.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(win.window, 0);
        const int display = std::max(SDL_GetWindowDisplayIndex(win.window), 0);
        SDL_SetWindowSize(win.window, win.windowWidth, win.windowHeight);
        SDL_SetWindowPosition(win.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    SDL_ShowCursor(win.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    render();
}

// Nothing may be printed while the show runs: the window's title says what happened.
void setTitle(const std::string& note) {
    const std::string title = note.empty() ? "Vorex" : "Vorex - " + note;
    SDL_SetWindowTitle(win.window, title.c_str());
}

void toggleCrt() {
    if (!win.window) return;
    if (!win.crtWhy.empty()) {
        if (!win.crtWhyShown) setTitle("no monitor look: " + win.crtWhy);
        win.crtWhyShown = true;
        return;
    }
    win.crt = !win.crt;
    render();
}

void takeScreenshot() {
    const VirtualScreen screen = virtualScreen();
    if (!win.window || screen.bitsPerPixel != 16) return;
    std::error_code error;
    const std::string directory = std::filesystem::current_path(error).string();
    const std::string path = sdl::saveScreenshot(error ? std::string() : directory, screen.pixels,
                                                 screen.width, screen.height);
    setTitle(path.empty() ? "screenshot failed" : "saved " + std::filesystem::path(path).filename().string());
}

// The window's own keys (full screen, the look, the screenshot): done here, never passed to the
// show, so that none of them ends the countdown or the closing screen. True for those keys.
bool windowKey(const SDL_KeyboardEvent& key) {
    const SDL_Scancode scancode = key.keysym.scancode;
    const bool altEnter = scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT);
    if (scancode != SDL_SCANCODE_F10 && scancode != SDL_SCANCODE_F11 && scancode != SDL_SCANCODE_F12 && !altEnter)
        return false;
    if (key.type == SDL_KEYDOWN && !key.repeat) {
        if (scancode == SDL_SCANCODE_F12) takeScreenshot();
        else if (scancode == SDL_SCANCODE_F10) toggleCrt();
        else toggleFullscreen();
    }
    return true;
}

// Window keys go where the terminal's go: characters to the console queue, the make and break
// codes to the last-event port.
void keyEvent(const SDL_KeyboardEvent& key) {
    const SDL_Scancode scancode = key.keysym.scancode;
    const uint16_t modifiers = key.keysym.mod;
    const bool down = key.type == SDL_KEYDOWN;
    if (windowKey(key)) return;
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

// Draws the text screen as it is now into the window (no vsync: the writer must not wait): only
// the cells that changed or blink are drawn again, and only their rows go to the texture; with
// nothing changed the window is left as it is.
void drawText() {
    if (!win.window || !win.showingText) return;
    if (win.textPixels.empty()) win.textPixels.assign(static_cast<size_t>(textmode::Width) * textmode::Height, 0);
    uint16_t cells[TextCells];
    const textmode::TextView view = textmode::readScreen(*textscreen::textScreen(), cells);
    win.textDrawnMs = nowMs();
    win.textDirty = false;
    const textmode::ChangedRows rows =
        textmode::renderChanges(view, win.textDrawnMs, win.textDrawn, win.textPixels.data(), textmode::Width);
    if (rows.firstRow == rows.endRow && !win.pictureStale) return;
    if (win.gl && !win.pictureStale) {
        const int first = rows.firstRow * textmode::CellHeight;
        gl::uploadRows(&win.textPixels[static_cast<size_t>(first) * textmode::Width], first,
                       (rows.endRow - rows.firstRow) * textmode::CellHeight);
    }
    setVsync(false);
    render();
    win.textShownMs = nowMs();
}

// Draws the text screen when it changed or a blink phase turned since it was last drawn.
void refreshText() {
    if (win.showingText && (win.textDirty || textmode::blinkPhaseChanged(win.textDrawnMs, nowMs()))) drawText();
}

// Called after every change to the text screen: a burst of cell writes is drawn at most once
// every TextRedrawMs after the drawing before it was shown (however long drawing takes), and `now`
// (a finished line, a cleared screen, standard output) at once, so that each report line is on
// screen before whatever slow step follows it.
void textChanged(bool now) {
    win.textDirty = true;
    if (win.showingText && (now || nowMs() - win.textShownMs >= TextRedrawMs)) drawText();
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
            default: break;
        }
    }
    // A resized or uncovered window shows the last frame again, also between frames.
    if (redraw && redrawNow) render();
    refreshText();
}

// ---- the window ----

void closeWindow() {
    if (win.context) {
        gl::stop();
        SDL_GL_DeleteContext(win.context);
    }
    if (win.window) SDL_DestroyWindow(win.window);
    win.context = nullptr;
    win.window = nullptr;
    win.gl = false;
    win.vsyncAvailable = win.vsyncOn = false;
    win.retraceWaited = win.inRetrace = false;
    SDL_ShowCursor(SDL_ENABLE);
}

// The window's OpenGL drawing: its context and the programs. Without it the window draws through
// its surface, and `glWhy` and `crtWhy` say why.
void startGl(bool openGlWindow) {
    char why[600] = "", crtWhy[600] = "";
    if (!openGlWindow) {
        win.glWhy = std::string("no OpenGL window: ") + SDL_GetError();
    } else if (!(win.context = SDL_GL_CreateContext(win.window))) {
        win.glWhy = std::string("no OpenGL context: ") + SDL_GetError();
    } else if (!gl::start(SDL_GL_GetProcAddress, why, sizeof why, crtWhy, sizeof crtWhy)) {
        win.glWhy = why;
        SDL_GL_DeleteContext(win.context);
        win.context = nullptr;
    } else {
        win.gl = true;
        win.crtWhy = crtWhy;
        win.vsyncAvailable = SDL_GL_SetSwapInterval(1) == 0;
        win.vsyncOn = win.vsyncAvailable;
        return;
    }
    win.crtWhy = win.glWhy;
}

bool openWindow(const Settings& settings) {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        desktop.w = 1024;
        desktop.h = 768;
    }
    sdl::monitorSize(settings.screenWidth, settings.screenHeight, win.squarePixels, win.integerScaling, desktop.w,
                     desktop.h, win.windowWidth, win.windowHeight);
    // Full screen from the start: made covering the display (see toggleFullscreen); leaving full
    // screen gives it its 4:3 box.
    SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED), win.windowWidth,
                   win.windowHeight};
    SDL_Rect bounds{};
    if (win.fullscreen && SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) place = bounds;
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (win.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Made for OpenGL; without it, a plain window that draws through its surface.
    win.window = SDL_CreateWindow("Vorex", place.x, place.y, place.w, place.h, flags | SDL_WINDOW_OPENGL);
    const bool openGlWindow = win.window != nullptr;
    if (!win.window) win.window = SDL_CreateWindow("Vorex", place.x, place.y, place.w, place.h, flags);
    if (!win.window) return false;
    startGl(openGlWindow);
    SDL_DisplayMode current{};
    const int display = SDL_GetWindowDisplayIndex(win.window);
    win.refreshMilliHertz = 60000;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &current) == 0 && current.refresh_rate > 0)
        win.refreshMilliHertz = static_cast<uint32_t>(current.refresh_rate) * 1000;
    SDL_ShowCursor(win.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    SDL_StartTextInput();
    return true;
}

// ---- the card ----

void setVideoModeOp(uint16_t mode) {
    if (!virtualSetMode(mode)) return;
    const VirtualScreen screen = virtualScreen();
    win.showingText = false;
    win.modeWidth = screen.width;
    win.modeHeight = screen.height;
    // The mode set cleared the frame buffer: show the black screen, in the same window.
    win.pictureStale = true;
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
    if (!win.window || win.showingText || screen.bitsPerPixel != 16) return;
    win.pictureStale = true;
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
    win.pictureStale = true;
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
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    if (windowKey(event.key)) break;
                    if (event.type == SDL_KEYDOWN) return;
                    break;
                case SDL_QUIT:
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
    // Where OpenGL cannot draw, the window's own surface does, without an OpenGL renderer of SDL's.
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
    win.crtWhyShown = false;
    win.textDrawn = textmode::DrawnText{};
    win.pictureStale = true;
    terminal::open();
    // The monitor is on from the start: the report appears in the window as it is written.
    win.showingText = true;
    win.textDirty = true;
    if (!openWindow(settings)) {
        std::snprintf(why, whySize, "the window could not open: %s", SDL_GetError());
        closeWindow();
        terminal::restore();
        return false;
    }
    win.crt = settings.crt && win.crtWhy.empty();
    // Asked for and not to be had: said once, before the first report line.
    if (settings.crt && !win.crtWhy.empty()) {
        std::fprintf(stderr, "vorex: the monitor look needs OpenGL shaders (%s); showing the sharp picture\n",
                     win.crtWhy.c_str());
        win.crtWhyShown = true;
    }
    drawText();
    out.clock = realClock();
    out.text = textmode::watchedTextScreen(textscreen::textScreen(), textChanged);
    out.keys = &Keys;
    out.video = &Card;
    out.kit = moduleKit(settings, realClock(), sdlAudioDevice());
    out.shutdown = shutdownWindow;
    return true;
}

}  // namespace platform
