// The capture backend: the virtual clock, the terminal for text and keys, the text screen and the
// virtual VBE card sampled into video frames on virtual time, the kit's rendered music, and
// ffmpeg. See capture.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends.h"
#include "platform/backends/capture/capture.h"
#include "platform/machine/clock.h"
#include "platform/machine/crt.h"
#include "platform/kit/kit.h"
#include "platform/backends/terminal/terminal.h"
#include "platform/machine/text_mode.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/virtual_card.h"

namespace platform {
namespace {

using namespace capture;
using WallClock = std::chrono::steady_clock;

constexpr uint32_t RefreshMilliHertz = 60000;  // the retrace of a 60 Hz monitor
constexpr int ProgressEveryMs = 250;           // real time between two progress lines on a terminal
constexpr int LogProgressEveryMs = 10000;      // and between two lines in a log
constexpr uint32_t ClosingTextMs = 3000;       // the closing text screen at the end of the video
constexpr int NarrowCellWidth = 8;             // the text screen's cells in a sharp frame

struct CaptureState {
    Settings settings;
    std::string file;          // FILE as the user gave it
    std::string partial;       // the temporary file ffmpeg writes, beside FILE
    std::string ffmpeg;
    Container container = Container::None;
    bool created = false;
    // The picture: the text screen, or the graphics mode while one is on.
    bool graphics = false;
    bool started = false;      // the video (and the music with it) began: at program start
    bool graphicsSeen = false; // a mode was set (progress is shown from then on)
    int width = 0, height = 0; // the graphics mode's size
    int canvasWidth = CanvasWidth, canvasHeight = CanvasHeight;
    uint64_t startMs = 0;      // show time of video frame 0
    uint64_t endMs = 0;        // show time the video ends
    uint64_t frames = 0;       // video frames emitted (sent, or repeats of the one before)
    uint64_t sent = 0;         // of those, the ones sent to ffmpeg
    uint64_t lastSent = 0;     // the index of the last one sent
    std::vector<uint8_t> shown;      // the graphics screen as last presented (RGB565), what samples show
    std::vector<uint32_t> text;      // the text screen as last drawn (32-bit)
    int textCellWidth = NarrowCellWidth;  // 8 (640 pixels wide), or 9 with the monitor's look
    int textWidth = 80 * NarrowCellWidth;
    std::array<uint16_t, TextCells> textCells{};  // the cells it was drawn from
    uint8_t textCursorRow = 0xFF, textCursorColumn = 0xFF;  // and the cursor (none drawn yet)
    bool textDirty = true;           // the text screen changed since it was drawn
    uint64_t textDrawnMs = 0;        // the show time it was drawn for (blink phases)
    bool shownChanged = true;        // what the screen shows differs from the last frame sent
    std::vector<uint32_t> widened;   // `shown` as 32-bit pixels
    // The monitor's look (--capture-crt): its tables for the picture in its box, and the box drawn.
    bool crt = false;
    crt::Plan crtPlan;
    std::vector<uint32_t> crtBox;
    int crtThreads = 1;
    uint64_t audioFrames = 0;        // music frames written, silence before the kit's included
    bool musicOn = false;      // rendered music goes to the encoder
    // The end.
    bool failed = false;
    bool stopped = false;      // frames or ffmpeg's finishing were given up on a stop request
    bool finished = false;
    bool shutDown = false;
    // Progress on stderr.
    bool progressOnTerminal = false;
    bool progressShown = false;
    WallClock::time_point wallStart;
    WallClock::time_point lastProgress;
};
CaptureState Cap;

// The partial file's name as the signal handlers read it: written before it is armed, so a handler
// never sees half a name, and unlink is all they do with it.
char PartialPath[4096];
std::atomic<bool> PartialArmed{false};

// The terminal answers a second stop signal by leaving at once (_exit), and a fatal signal by
// dying; neither passes through shutdownCapture. These handlers run first, remove the partial file
// on those two ways out, then hand the signal on to the terminal's handler.
struct HandledSignal {
    int number;
    bool stop;  // a stop request; else a crash or an abort
};
constexpr HandledSignal HandledSignals[] = {{SIGINT, true},  {SIGTERM, true}, {SIGHUP, true},
                                            {SIGQUIT, true}, {SIGABRT, false}, {SIGSEGV, false},
                                            {SIGBUS, false}, {SIGFPE, false},  {SIGILL, false}};
struct sigaction PreviousAction[NSIG];

void onSignalRemovePartial(int signalNumber) {
    bool stop = false;
    for (const HandledSignal& handled : HandledSignals)
        if (handled.number == signalNumber) stop = handled.stop;
    const struct sigaction& previous = PreviousAction[signalNumber];
    if (previous.sa_handler == SIG_IGN) return;
    // A stop signal after the first is the terminal's cue to leave at once; without a handler
    // behind this one every signal here ends the program.
    const bool leaving = !stop || previous.sa_handler == SIG_DFL || terminal::keyboard()->quitRequested();
    if (leaving && PartialArmed.load()) ::unlink(PartialPath);
    if (previous.sa_handler == SIG_DFL) {
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    previous.sa_handler(signalNumber);
}

// Puts onSignalRemovePartial in front of whatever handles these signals now (the terminal's
// handlers, installed by terminal::open). Called after every terminal::open, which may have put
// its own back. Ignored signals stay ignored.
void chainSignalHandlers() {
    for (const HandledSignal& handled : HandledSignals) {
        struct sigaction current{};
        if (::sigaction(handled.number, nullptr, &current) != 0) continue;
        if (current.sa_handler == onSignalRemovePartial || current.sa_handler == SIG_IGN ||
            (current.sa_flags & SA_SIGINFO))
            continue;
        PreviousAction[handled.number] = current;
        struct sigaction action = current;
        action.sa_handler = onSignalRemovePartial;
        ::sigaction(handled.number, &action, nullptr);
    }
}

// A fatal exit (out of memory) leaves no partial file either.
void removeArmedPartial() {
    if (PartialArmed.load()) ::unlink(PartialPath);
}

void armPartial(const std::string& path) {
    atEmergencyExit(removeArmedPartial);
    PartialArmed.store(false);
    if (path.size() >= sizeof PartialPath) return;
    std::memcpy(PartialPath, path.c_str(), path.size() + 1);
    PartialArmed.store(true);
}

uint64_t nowMs() { return virtualClock()->microseconds() / 1000; }

void writeStderr(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

double wallSeconds() {
    return std::chrono::duration<double>(WallClock::now() - Cap.wallStart).count();
}

double speedNow(uint64_t showMs) {
    const double wall = wallSeconds();
    return wall > 0 ? static_cast<double>(showMs) / 1000.0 / wall : 0.0;
}

void showProgress(uint64_t now) {
    const uint64_t showMs = now - Cap.startMs;
    if (!Cap.progressOnTerminal) {
        writeStderr(progressLine(showMs, Cap.frames, speedNow(showMs)) + "\n");
        return;
    }
    writeStderr("\r\x1b[K" + progressLine(showMs, Cap.frames, speedNow(showMs)));
    Cap.progressShown = true;
}

void clearProgress() {
    if (!Cap.progressShown || !Cap.progressOnTerminal) return;
    writeStderr("\r\x1b[K");
    Cap.progressShown = false;
}

// Stops the capture after a failure: the pacer sees a quit request and takes the panic path; the
// message is printed when the backend shuts down.
void fail() {
    Cap.failed = true;
    Cap.musicOn = false;
}

// A signal (Ctrl+C, SIGTERM) asked the show to stop: a write waiting for ffmpeg gives up.
bool stopRequested() { return terminal::keyboard()->quitRequested(); }

// The screen through the monitor's look into its box in the frame, then into the planes.
void composeCrtFrame(uint8_t* planes) {
    crt::Picture picture;
    if (Cap.graphics)
        picture = crt::Picture{Cap.shown.data(), Cap.width, Cap.height, Cap.width, crt::PixelFormat::Rgb565};
    else
        picture = crt::Picture{Cap.text.data(), Cap.textWidth, textmode::Height, Cap.textWidth,
                               crt::PixelFormat::Xrgb8888};
    int shapeWidth = 0, shapeHeight = 0;
    displayedShape(picture.width, picture.height, Cap.settings.squarePixels, shapeWidth, shapeHeight);
    int left = 0, top = 0, width = 0, height = 0;
    canvasRect(shapeWidth, shapeHeight, Cap.canvasWidth, Cap.canvasHeight, left, top, width, height);
    const crt::Look& look = Cap.crtPlan.look;
    if (look.sourceWidth != picture.width || look.sourceHeight != picture.height || look.outputWidth != width ||
        look.outputHeight != height) {
        crt::prepare(Cap.crtPlan, crt::lookFor(picture.width, picture.height, width, height));
        Cap.crtBox.assign(static_cast<size_t>(width) * height, 0);
    }
    crt::loadPicture(Cap.crtPlan, picture);
    crt::render(Cap.crtPlan, Cap.crtBox.data(), width, Cap.crtThreads);
    // The box is the frame's own size already: placed one to one, with black around it.
    fitToCanvas(Cap.crtBox.data(), width, height, width, height, planes, Cap.canvasWidth, Cap.canvasHeight);
}

// Draws what the screen shows into the frame's planes: the text screen, or the graphics mode,
// each filling the 4:3 frame as it filled the monitor (with --aspect square, in its own shape).
void composeFrame(uint8_t* planes) {
    if (Cap.crt) {
        composeCrtFrame(planes);
        return;
    }
    const bool square = Cap.settings.squarePixels;
    if (Cap.graphics) {
        scaleFrame(Cap.shown.data(), Cap.width, Cap.height, 1, Cap.widened.data());
        fitToCanvas(Cap.widened.data(), Cap.width, Cap.height, square ? Cap.width : 4, square ? Cap.height : 3,
                    planes, Cap.canvasWidth, Cap.canvasHeight);
    } else {
        fitToCanvas(Cap.text.data(), Cap.textWidth, textmode::Height, square ? Cap.textWidth : 4,
                    square ? textmode::Height : 3, planes, Cap.canvasWidth, Cap.canvasHeight);
    }
}

// Sends the picture on screen as video frame `index`; with `repeat`, the picture last sent.
bool sendFrame(uint64_t index, bool repeat = false) {
    bool sent = true;
    if (Cap.shownChanged && !repeat) {
        uint8_t* planes = videoFrameBuffer();
        sent = planes != nullptr;
        if (sent) composeFrame(planes);
        Cap.shownChanged = false;
    }
    if (!sent || !writeVideoFrame(index)) {
        // Either ffmpeg failed, or the user stopped the show while a frame waited: no more frames.
        if (!encoderFailure().empty()) fail();
        else Cap.stopped = true;
        return false;
    }
    ++Cap.sent;
    Cap.lastSent = index;
    return true;
}

// Video frame Cap.frames: sent when its picture differs from the last one sent (or it is the
// first); otherwise its time stamp alone keeps the last picture on.
void emitFrame() {
    if (Cap.container != Container::None && (Cap.shownChanged || Cap.sent == 0) && !sendFrame(Cap.frames)) return;
    ++Cap.frames;
}

// The end of the video: its last frames are sent even when they repeat, so the video lasts
// exactly that long (see closingFrames). A picture presented after the last frame's time belongs
// to no frame: they repeat the one sent.
void emitLastFrames() {
    if (Cap.container == Container::None) return;
    for (uint64_t index : closingFrames(Cap.frames, Cap.sent > 0, Cap.lastSent))
        if (!sendFrame(index, true)) return;
}

void emitDue(uint64_t now) {
    const uint64_t due = framesDue(Cap.startMs, Cap.settings.captureFps, now);
    while (Cap.frames < due && !Cap.failed && !Cap.stopped) emitFrame();
}

// Draws the text screen as it stands at show time `now` (cells, cursor, blink phase), unless it
// shows exactly what was drawn last (the countdown rewrites its digit every millisecond).
void drawText(uint64_t now) {
    std::array<uint16_t, TextCells> cells;
    const textmode::TextView view = textmode::readScreen(*textscreen::textScreen(), cells.data());
    Cap.textDirty = false;
    const bool same = cells == Cap.textCells && view.cursorRow == Cap.textCursorRow &&
                      view.cursorColumn == Cap.textCursorColumn;
    if (same && !textmode::blinkPhaseChanged(static_cast<uint32_t>(Cap.textDrawnMs), static_cast<uint32_t>(now)))
        return;
    Cap.textCells = cells;
    Cap.textCursorRow = view.cursorRow;
    Cap.textCursorColumn = view.cursorColumn;
    textmode::render(view, static_cast<uint32_t>(now), Cap.text.data(), Cap.textWidth, Cap.textCellWidth);
    Cap.textDrawnMs = now;
    Cap.shownChanged = true;
}

void textChanged(bool) { Cap.textDirty = true; }

// Silence up to `now` where the kit rendered no music (before it starts and after it closes), so
// that sample n of the video's music always belongs to show time n / 48 kHz.
void padMusic(uint64_t now) {
    const uint64_t due = (now - Cap.startMs) * static_cast<uint64_t>(kit::MixRate) / 1000;
    static const std::vector<int16_t> Silence(2 * 480, 0);
    while (Cap.audioFrames < due) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(due - Cap.audioFrames, 480));
        writeAudio(Silence.data(), n);
        Cap.audioFrames += n;
    }
}

// The virtual clock's millisecond hook: the music of this millisecond is rendered (and written) by
// now; the frames whose time has passed go out.
void captureMillisecond(uint64_t now) {
    if (!Cap.started || Cap.failed) return;
    if (Cap.container != Container::None) {
        if (Cap.musicOn) padMusic(now);
        // The frames due now show the screen as it stood at the end of the millisecond before.
        if (!Cap.graphics && (Cap.textDirty || textmode::blinkPhaseChanged(static_cast<uint32_t>(Cap.textDrawnMs),
                                                                           static_cast<uint32_t>(now - 1))))
            drawText(now - 1);
    }
    emitDue(now);
    if (Cap.graphicsSeen) {
        const int every = Cap.progressOnTerminal ? ProgressEveryMs : LogProgressEveryMs;
        if (WallClock::now() - Cap.lastProgress >= std::chrono::milliseconds(every)) {
            Cap.lastProgress = WallClock::now();
            showProgress(now);
        }
    }
}

// The kit's rendered music, under the kit's lock.
void captureAudio(const int16_t* frames, uint32_t count) {
    if (!Cap.musicOn) return;
    writeAudio(frames, count);
    Cap.audioFrames += count;
}

void snapshotScreen() {
    const VirtualScreen screen = virtualScreen();
    if (!screen.pixels || screen.width != Cap.width || screen.height != Cap.height) return;
    // A presented picture the same as the one before is a repeat, not a new frame.
    if (std::memcmp(Cap.shown.data(), screen.pixels, Cap.shown.size()) == 0) return;
    std::memcpy(Cap.shown.data(), screen.pixels, Cap.shown.size());
    Cap.shownChanged = true;
}

// ---- the video card ----

void setVideoModeOp(uint16_t mode) {
    if (!virtualSetMode(mode)) return;
    const VirtualScreen screen = virtualScreen();
    if (screen.bitsPerPixel != 16) {
        // The show only ever sets its 16-bit modes; anything else cannot be captured.
        std::fprintf(stderr, "vorex: only 16-bit modes can be captured\n");
        fail();
        return;
    }
    Cap.width = screen.width;
    Cap.height = screen.height;
    Cap.shown.assign(static_cast<size_t>(Cap.width) * Cap.height * 2, 0);
    Cap.widened.assign(static_cast<size_t>(Cap.width) * Cap.height, 0);
    Cap.graphics = true;
    snapshotScreen();
    Cap.shownChanged = true;
    if (!Cap.graphicsSeen) {
        Cap.graphicsSeen = true;
        Cap.wallStart = Cap.lastProgress = WallClock::now();
        if (Cap.progressOnTerminal && terminal::stdoutIsTerminal()) {
            // The report stays above; the progress line takes the row below the cursor.
            terminal::flushText();
            writeStderr("\r\n");
        }
    }
}

uint8_t* mapFrameBufferOp(uint32_t physicalAddress, uint32_t size) {
    return virtualMapFrameBuffer(physicalAddress, size);
}

bool retraceActiveOp() { return virtualRetrace(virtualClock()->microseconds(), RefreshMilliHertz); }

void frameWrittenOp() {
    if (!Cap.graphics) return;
    // A slow machine: drawing took this long, and the screen shows the previous picture meanwhile.
    if (Cap.settings.simDrawMs > 0) advanceVirtualClock(static_cast<uint32_t>(Cap.settings.simDrawMs));
    snapshotScreen();
}

// Back to the text screen: the frames from the next millisecond on show it.
void leaveGraphicsOp() {
    if (Cap.graphics) {
        Cap.graphics = false;
        Cap.textDirty = true;
        Cap.shownChanged = true;
    }
    virtualLeaveGraphics();
}

VideoCard Card = {.name = "capture",
                  .queryController = virtualQueryController,
                  .queryMode = virtualQueryMode,
                  .setVideoMode = setVideoModeOp,
                  .mapFrameBuffer = mapFrameBufferOp,
                  .retraceActive = retraceActiveOp,
                  .frameWritten = frameWrittenOp,
                  .resolveAddress = virtualResolveAddress,
                  .leaveGraphics = leaveGraphicsOp};

// ---- keys: the terminal's, and a failed encoder asks the show to stop ----

bool keyWaitingOp() { return terminal::keyboard()->keyWaiting(); }
int readKeyOp() { return terminal::keyboard()->readKey(); }
uint8_t lastScanCodeOp() { return terminal::keyboard()->lastScanCode(); }
bool quitRequestedOp() {
    // ffmpeg may fail while music is sent during a still picture, with no frame to notice it.
    if (!Cap.failed && Cap.started && Cap.container != Container::None && !encoderFailure().empty()) fail();
    return Cap.failed || terminal::keyboard()->quitRequested();
}

const Keyboard Keys = {.name = "capture",
                       .keyWaiting = keyWaitingOp,
                       .readKey = readKeyOp,
                       .lastScanCode = lastScanCodeOp,
                       .quitRequested = quitRequestedOp};

// ---- before the show: ffmpeg, its encoders, the file ----

std::string formatTime(double seconds) {
    char text[32];
    const auto tenths = static_cast<long long>(seconds * 10.0 + 0.5);
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, (tenths / 10) % 60, tenths % 10);
    return text;
}

// The output of `ffmpeg -hide_banner -encoders`; false when ffmpeg did not run.
bool listEncoders(const std::string& ffmpeg, std::string& listing) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    const pid_t pid = spawnChild({ffmpeg, "-hide_banner", "-nostdin", "-encoders"}, -1, out[1], -1, {});
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        listing.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    return waitChild(pid) == 0;
}

// FILE must be writable: it is replaced by the finished video, and the temporary file beside it
// must be creatable now. Makes that temporary file.
bool preparePartial(char* why, size_t whySize) {
    const char* file = Cap.file.c_str();
    struct stat info{};
    if (::stat(file, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            std::snprintf(why, whySize, "cannot capture to %s: it is a folder", file);
            return false;
        }
        if (::access(file, W_OK) != 0) {
            std::snprintf(why, whySize, "cannot write %s: %s", file, std::strerror(errno));
            return false;
        }
    }
    std::string partial = Cap.file + ".partial-XXXXXX";
    const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(why, whySize, "cannot write %s: %s", file, std::strerror(errno));
        return false;
    }
    // The finished file gets the permissions any new file would get, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    Cap.partial = partial;
    armPartial(partial);
    return true;
}

void removePartial() {
    if (!Cap.partial.empty()) ::unlink(Cap.partial.c_str());
    PartialArmed.store(false);
    Cap.partial.clear();
}

// ---- the end ----

void unhook() {
    setVirtualMillisecondHook(nullptr);
    kit::setRenderedAudioSink(nullptr);
}

// Starts ffmpeg for frames of the canvas's size; the video's time 0 is now, the program's start.
bool startVideo(char* why, size_t whySize) {
    Cap.crt = Cap.settings.captureCrt;
    const int scale =
        Cap.settings.captureScale > 0 ? Cap.settings.captureScale : defaultScale(Cap.container, Cap.crt);
    Cap.canvasWidth = CanvasWidth * scale;
    Cap.canvasHeight = CanvasHeight * scale;
    // The monitor showed the text mode's ninth column; a sharp frame of 640 leaves it out.
    Cap.textCellWidth = Cap.crt ? textmode::CellWidth : NarrowCellWidth;
    Cap.textWidth = 80 * Cap.textCellWidth;
    Cap.crtThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    Cap.text.assign(static_cast<size_t>(Cap.textWidth) * textmode::Height, 0xFF000000u);
    Cap.startMs = nowMs();
    Cap.frames = 0;
    Cap.sent = 0;
    if (Cap.container != Container::None) {
        EncodeJob job;
        job.ffmpeg = Cap.ffmpeg;
        job.container = Cap.container;
        job.output = Cap.partial;
        job.width = Cap.canvasWidth;
        job.height = Cap.canvasHeight;
        job.fps = Cap.settings.captureFps;
        if (!startEncoder(job, stopRequested, why, whySize)) return false;
    }
    Cap.started = true;
    Cap.musicOn = Cap.container != Container::None;
    Cap.wallStart = Cap.lastProgress = WallClock::now();
    return true;
}

bool finishCapture() {
    if (Cap.finished || Cap.shutDown) return Cap.finished;
    // Shutdown reports both: a failed encoder, and frames given up when the user stopped a capture
    // whose show then still came to its end (a Ctrl+C during the closing fade).
    auto going = [] { return !Cap.failed && !Cap.stopped; };
    // The closing lines stay on screen for a while at the end of a video.
    if (going() && Cap.container != Container::None) advanceVirtualClock(ClosingTextMs);
    if (going()) {
        Cap.endMs = nowMs();
        emitDue(Cap.endMs + 1);
    }
    if (going()) emitLastFrames();
    Cap.musicOn = false;
    clearProgress();
    if (!going()) return false;
    const double showSeconds = static_cast<double>(Cap.endMs - Cap.startMs) / 1000.0;
    if (Cap.container != Container::None) {
        if (Cap.progressOnTerminal) writeStderr("capture: finishing " + Cap.file + "...");
        const bool encoded = finishEncoder();
        if (Cap.progressOnTerminal) writeStderr("\r\x1b[K");
        if (!encoded) {
            if (encoderFailure().empty()) Cap.stopped = true;
            else Cap.failed = true;
            return false;
        }
        if (std::rename(Cap.partial.c_str(), Cap.file.c_str()) != 0) {
            std::fprintf(stderr, "vorex: the capture could not be moved to %s: %s\n", Cap.file.c_str(),
                         std::strerror(errno));
            removePartial();
            Cap.failed = true;
            return false;
        }
        // Disarmed only now: a handler that unlinks the old name after the rename finds nothing.
        PartialArmed.store(false);
        Cap.partial.clear();
    }
    Cap.finished = true;
    // The summary is for the person watching; a log has had its progress lines.
    if (Cap.progressOnTerminal) {
        const double wall = wallSeconds();
        char line[512];
        std::snprintf(line, sizeof line, "vorex: captured %s of show, %llu frames%s%s, in %s (%.1fx real time)\n",
                      formatTime(showSeconds).c_str(), static_cast<unsigned long long>(Cap.frames),
                      Cap.container == Container::None ? "" : ", into ",
                      Cap.container == Container::None ? "" : Cap.file.c_str(), formatTime(wall).c_str(),
                      wall > 0 ? showSeconds / wall : 0.0);
        writeStderr(line);
    }
    return true;
}

void shutdownCapture() {
    if (Cap.shutDown || !Cap.created) return;
    Cap.shutDown = true;
    leaveGraphicsOp();
    unhook();
    if (encoderRunning()) abortEncoder();
    if (!Cap.finished) removePartial();
    clearProgress();
    if (Cap.failed && !encoderFailure().empty())
        std::fprintf(stderr, "vorex: the capture failed: %s\n", encoderFailure().c_str());
    else if (Cap.container != Container::None && Cap.started && !Cap.finished)
        std::fprintf(stderr, "vorex: the capture %s; %s was not written\n", Cap.failed ? "failed" : "was stopped",
                     Cap.file.c_str());
    terminal::restore();
}

}  // namespace

bool createCaptureBackend(const Settings& settings, Platform& out, char* why, size_t whySize) {
    // A capture made earlier in this process (tests) must be over before a new one begins.
    shutdownCapture();
    Cap = CaptureState{};
    Cap.settings = settings;
    Cap.settings.captureFile = nullptr;
    Cap.settings.audioOut = nullptr;
    if (Cap.settings.captureFps <= 0) Cap.settings.captureFps = 60;
    const char* file = settings.captureFile ? settings.captureFile : "";
    if (!containerFor(file, Cap.container)) {
        std::snprintf(why, whySize, "cannot capture to '%s': name a file ending in .mkv, .mp4 or .webm, or 'none'",
                      file);
        return false;
    }
    Cap.file = file;
    if (Cap.container != Container::None) {
        Cap.ffmpeg = findProgram("ffmpeg", std::getenv("PATH"));
        if (Cap.ffmpeg.empty()) {
            std::snprintf(why, whySize, "ffmpeg is not in PATH: install it (apt-get install ffmpeg) to capture");
            return false;
        }
        std::string listing;
        if (!listEncoders(Cap.ffmpeg, listing)) {
            std::snprintf(why, whySize, "%s does not run: check the ffmpeg installation", Cap.ffmpeg.c_str());
            return false;
        }
        const std::string missing = missingEncoders(Cap.container, listing);
        if (!missing.empty()) {
            std::snprintf(why, whySize, "this ffmpeg cannot make %s: no %s encoder", file, missing.c_str());
            return false;
        }
        if (!preparePartial(why, whySize)) return false;
    }
    Cap.created = true;
    // On a terminal the progress line is redrawn in place; in a log, one line every 10 s.
    Cap.progressOnTerminal = ::isatty(STDERR_FILENO) == 1;
    virtualCardReset("Vorex capture, virtual time");
    resetVirtualClock();
    setVirtualMillisecondHook(captureMillisecond);
    kit::setRenderedAudioSink(captureAudio);
    terminal::open();
    chainSignalHandlers();
    if (!startVideo(why, whySize)) {
        unhook();
        removePartial();
        terminal::restore();
        Cap.created = false;
        return false;
    }
    out.clock = virtualClock();
    out.text = textmode::watchedTextScreen(textscreen::textScreen(), textChanged);
    out.keys = &Keys;
    out.video = &Card;
    out.kit = moduleKit(settings, virtualClock(), sdlAudioDevice());
    out.shutdown = shutdownCapture;
    out.finish = finishCapture;
    return true;
}

}  // namespace platform
