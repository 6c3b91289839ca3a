// driver — what the show runs on: options, the start-up report, the sound kit and music, the
// frame pacer and the Escape panic, the frame log, the closing fade, the shutdown and the closing
// lines.
//
// The show (src/show/) runs it and hands the scenes what they use of it (the music, the pacer,
// the archive's members) through their stage; the driver knows neither the show nor the scenes.
// Everything a run of the show changes is one ShowState (below) that the show makes for the run
// and hands to every call: a second run (the page's "play again", tests) makes a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "console/console.h"
#include "display/display.h"
#include "platform/platform.h"

namespace driver {

// ---- Options --------------------------------------------------------------------------------
struct Options {
    // The show's nine options.
    uint8_t screenSelector = 1;  // 0..3: 320x200, 320x240, 640x400, 640x480
    uint8_t lineStyle = 0;       // 0 plain, 1 doubled lines, 2 alternate lines
    bool waitRetrace = true;     // "/VS" turns it off
    bool fpuCopy = false;        // "/FPU"
    bool soundSetup = false;     // "/S"
    // Our own long options.
    bool help = false;
    bool version = false;
    bool stats = false;
    int startScene = 1;          // --scene N
    const char* frameLog = nullptr;
    const char* dumpFrames = nullptr;
    int dumpFirst = 0;
    int dumpLast = -1;           // -1: no upper bound
    const char* error = nullptr; // a malformed long option: message for the user
    platform::Settings platform;
};

// Reads every argument after the program name. The nine show options are compared in upper case
// (ASCII only); later ones override earlier ones; other arguments are ignored, except those that
// start with "--": those are ours, and an unknown one sets `error` naming it. The show's arguments
// are converted to upper case in place, as the show always did.
Options parseOptions(int argc, char** argv);

// ---- The show's state ------------------------------------------------------------------------
// The frame pacer's own figures (its tick count is the timer's: see onTimerTick).
struct FramePacerState {
    uint32_t lastFrameTick = 0;  // tick count when the last drawn frame was released
    uint32_t lateFrames = 0;     // passes since the last drawn frame that found it behind
    uint32_t frameMs = 33;       // frame period
};

// --stats figures of one scene (index 1..3 of RunFigures::scenes) or of the passes outside them (0).
struct SceneFigures {
    uint32_t passes = 0;
    uint32_t drawn = 0;
    uint32_t intervals = 0;
    uint64_t intervalSumUs = 0;
    uint64_t worstIntervalUs = 0;
};
struct RunFigures {
    SceneFigures scenes[4];
    bool haveLastDrawn = false;  // false at the start of each pacer run
    uint64_t lastDrawnUs = 0;
    bool wanted = false;         // --stats: the panic exit prints them as well
};

// --frame-log and --dump-frames while the show runs.
struct FrameLog {
    bool active = false;
    std::FILE* log = nullptr;
    std::string logPath;
    bool logFailed = false;
    std::string dumpFolder;  // empty: no dumps
    int dumpFirst = 0;
    int dumpLast = -1;       // -1: no upper bound
    int dumpFailures = 0;
    std::string firstDumpFailure;
    uint64_t index = 0;
    std::vector<uint8_t> rgb;  // one screen as 8-bit RGB for the PNG writer
};

// What a run of the show changes, from the start-up to the closing.
struct ShowState {
    display::DisplayState display;
    console::Console console;
    // The music: the current module and playback (0 when none), and module 2 as the start-up check
    // loaded it, kept until changeMusic takes it as the current module (0 when none waits), so that
    // a file that changes or goes away after the check cannot leave scene 2 without music.
    uint32_t ModuleHandle = 0;
    uint32_t PlayHandle = 0;
    uint32_t WaitingModule = 0;
    char waitingName[64] = "";
    int32_t playOrders = 0;  // orders of the module playing: its status reads this once it ended
    // The status readPlayStatus read last: the position and row the frame log writes.
    platform::PlayStatus CurrentPlayStatus{};
    FramePacerState FramePacer;
    // The open asset archive, from start-up until releaseAll; the scenes read their members from it.
    std::unique_ptr<assets::FileLibrary> Library;
    // The scene running now: 1..3, 0 during the closing fade, -1 before the first scene.
    int CurrentScene = -1;
    RunFigures figures;
    FrameLog frameLog;
    // The second line of a start-up failure about a data file, or "" (see startUp).
    char startUpDetail[1024] = "";
};

// ---- Music ----------------------------------------------------------------------------------
// Plays the current module from order 0, once.
void startMusic(ShowState& show);
// Stops the playback, frees the current module and makes `fileName` the current module: the
// WaitingModule when it was loaded from that name, else the file loaded now.
void changeMusic(ShowState& show, const char* fileName);
// Keeps `module`, loaded from `fileName`, as the WaitingModule (freeing one kept before).
void keepWaitingModule(ShowState& show, uint32_t module, const char* fileName);
// Frees the WaitingModule, if any.
void freeWaitingModule(ShowState& show);
// Stops the current playback.
void stopMusic(ShowState& show);
// Reads the current playback's status from the kit, keeps it in CurrentPlayStatus and returns it.
platform::PlayStatus readPlayStatus(ShowState& show);
// True once the music the scenes follow has nothing more to play as of `status`, the status just
// read: the playback reached the end of its module (`status` at the module's number of orders),
// or none was started. The scenes' waits end there as at the position they wait for, so a module
// shorter than the scene cannot hold the show forever.
bool musicEnded(const ShowState& show, const platform::PlayStatus& status);

// ---- Frame pacer ----------------------------------------------------------------------------
// The 1 kHz tick: adds 1 to the pacer's tick count. Runs on the kit's timer (another thread, or
// inside idle), which calls back without an argument as a timer interrupt would: the count is the
// one thing of the pacer outside the show's state, an atomic that only the timer moves on.
void onTimerTick();
// What the timer has counted since startPacer: milliseconds.
uint32_t pacerTicks();
// Restarts the pacer at `framesPerSecond` (1..255): period 1000 / fps ms, counters zeroed.
void startPacer(ShowState& show, uint8_t framesPerSecond);
// Once per pass of a frame loop: true to draw and present this pass, false to skip drawing.
// Escape (last scan code 0x01 or 0x81) takes the panic exit and does not return.
bool paceFrame(ShowState& show);

// ---- Statistics (--stats) -------------------------------------------------------------------
// paceFrame counts every pass under the scene in CurrentScene and, for drawn passes, the clock
// time since the previous drawn pass of the same pacer run (startPacer begins a new run).
void recordPass(ShowState& show, bool drawn);
// startPacer calls it: the next drawn pass has no previous one to measure from.
void restartFrameIntervals(ShowState& show);
// Prints the run's frame and audio statistics on stderr: passes, drawn and skipped per scene, mean
// and worst interval between drawn frames, the kit's underruns and its measured A/V offset.
void printStats(const ShowState& show);

// ---- Frame log and frame dumps ----------------------------------------------------------------
// --frame-log FILE: a CSV "frame,ms,scene,position,row,crc32" with one row per presented frame
// (presentFrame or blitFrame): the index from 0, the clock's time in ms, CurrentScene, the position
// and row of CurrentPlayStatus (read from the show's state, the display's frame observer's
// context), and the zlib CRC-32 of the whole screen frame buffer after the copy
// (screenWidth * screenHeight * 2 bytes) as 8 lower-case hex digits. --dump-frames DIR: the screen
// of each presented frame as DIR/NNNNN.png (the same index; 8-bit RGB by bit replication), only
// frames dumpFirst..dumpLast with --dump-range.
// runShow calls startFrameLog once the backend is up: it opens the log, makes the folder and
// installs the display's frame observer; nothing happens when neither option is given. False,
// after one line on stderr, when the log or the folder cannot be made.
bool startFrameLog(ShowState& show, const Options& options);
// Removes the observer and closes the log: at the end of the show, after a failed start-up and on
// the panic path. False, after one line on stderr, when rows or pictures could not be written.
// Idempotent.
bool finishFrameLog(ShowState& show);

// ---- Shutdown -------------------------------------------------------------------------------
// Frees the frame block, closes the archive, removes the timer, frees the module, closes the kit.
void releaseAll(ShowState& show);
// The Escape path: stopMusic, releaseAll, text mode, the panic line, exit status 1.
[[noreturn]] void panicExit(ShowState& show);

// From here on an allocation that fails in any thread (or a thread the system will not start)
// prints one line, gives the terminal back (platform::emergencyExit) and exits with status 1.
void exitOnOutOfMemory();

// How the program ends (std::exit by default). Tests replace it to observe the status.
using ExitFunction = void (*)(int status);
void setExitFunction(ExitFunction exitFunction);
[[noreturn]] void exitProgram(int status);

// ---- Start-up and closing --------------------------------------------------------------------
// The data file's path: the name in the current directory when it is there, else the same name in
// the `data` folder beside the executable (a build), else in the installed data folder found from
// the executable ("../share/vorex" beside its bin folder, so a moved prefix still works), else the
// name as given (so the open fails plainly).
const char* dataFilePath(const char* name, char* buffer, size_t bufferSize);
// True when `path` is a regular file: a FIFO or a device as a data file would block or never end.
bool isRegularFile(const char* path);
// Why the data file `name`, looked up as `path`, could not be used, in one line without a prefix:
// not found (naming the places searched and where the data files come from), not a regular file,
// not readable, or not usable.
void describeDataFileProblem(const char* name, const char* path, char* text, size_t textSize);
// Before the show: false with a one-line reason when --audio-out, --frame-log or --capture name one
// of the show's data files or one another (the same file under any name, or the same place for a
// file not made yet), one of them is a frame file --dump-frames writes, or --audio-out cannot be
// written.
bool checkOutputFiles(const Options& options, char* why, size_t whySize);
// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so no file the show opens
// takes one of their numbers.
void openStandardDescriptors();
// Waits `us` microseconds as the BIOS wait does; a stop request (Ctrl+C, SIGTERM, the window's
// close button) takes the panic exit within a millisecond of show time. Escape is left to the pacer.
void waitOrPanic(ShowState& show, uint32_t us);
// Prints why the --audio-out file is incomplete on stderr, after the kit has closed it; false then.
bool reportAudioOut();
// Start-up after the backend is chosen: text mode, the report, sound, music, archive, frame block,
// countdown, graphics. False after a failure has been reported; a failure about a data file leaves
// its second line (see describeDataFileProblem) in startUpDetail, for runShow to print on stderr
// once the terminal is given back.
bool startUp(ShowState& show, const Options& options);
// After the last scene: one more second of music, stop, 32-step fade, release, closing lines.
void closeShow(ShowState& show);

}  // namespace driver
