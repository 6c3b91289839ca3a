// platform — the seams between Vorex and the machine it runs on.
//
// The show was made for a PC with a text screen, a keyboard controller, a VESA card and a sound
// card driven by a module-player kit. Here each of those services is a record of operations that a
// backend fills in; the rest of the program reaches the machine only through the records held in
// `platform::active()`. This header and the backend table (platform.cpp, backends.h) sit on top of:
//   machine/      the PC the show runs on, which the backends share: the virtual VBE card, the
//                 text screen's store and the VGA text mode that draws it, the key queue, the
//                 BIOS-style services (timer ticks, microsecond wait), and the clocks (the real one
//                 sleeps and runs a 1 kHz tick thread; on the virtual one time moves on idle)
//   kit/          the sound kit: the module player on libopenmpt, its audio outputs (the play head,
//                 the null and virtual outputs, the WAV file), the dialog; a host's audio device
//                 is a small record (kit/device.h) that a backend fills
//   backends/     the hosts that fill the records, one folder each:
//     sdl/          a window for the card and the text screen, key events, the audio device
//     terminal/     the text screen and keys on a terminal, and half-block video for playback
//     capture/      the show on virtual time into a video file, the text screen drawn into it too
//     web/          the browser page: the canvas, the page's keys, Web Audio (emscripten only)
//   common/       helpers that the display, the assets, the driver and the tools use as well: byte
//                 order, the PNG writer, the WAV header, RGB565 to RGB888
// The tests fill the same records with a fake platform of their own (tests/support/fake): scripted
// keys, in-memory cells, a configurable card, a kit that loads anything.
//
// Rules every backend keeps: it never includes driver, scene or effect headers, never parses the
// command line (it receives `Settings`), and never calls back into driver code other than through
// the tick callback it was given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Clock. Time enters the program only here. Every wait loop in the program polls one of these
// counters and calls `idle` once per turn.
struct Clock {
    const char* name;
    // Microseconds since the clock was made. Monotonic; never wraps in practice.
    uint64_t (*microseconds)();
    // One turn of a wait loop. Real clock: sleeps for at most 1 ms. Virtual clock: advances time by
    // exactly 1 ms, fires the tick callback once and renders that millisecond of audio.
    void (*idle)();
    // Starts calling `tick` 1000 times per second of clock time, asynchronously on the real clock
    // (catching up missed milliseconds so the count never drifts; see `catchUp`), from inside `idle`
    // on the virtual one. Replaces any callback installed before. The callback runs on whichever
    // thread delivers the tick and must be short; it must not stop the ticker or end the program.
    void (*startTicker)(void (*tick)());
    // Stops the tick callback; harmless when none runs. After it returns `tick` is not called again.
    void (*stopTicker)();
    // One turn of a wait loop that needs at least `ms` more milliseconds of ticks: the real clock
    // sleeps until the ticker has fired `ms` times (so a frame wait wakes once, not every
    // millisecond); the virtual clock does exactly what `ms` calls of `idle` do. `ms` >= 1.
    void (*idleFor)(uint32_t ms);
    // Delivers every tick that is due by now, before the caller reads what the ticks count. The
    // real clock otherwise hands out ticks in bursts (its tick thread looks every 20 ms, a sleeper
    // when its wait ends), so without this a count read after a long computation may lag by up to
    // that much. Nothing to do on the virtual clock, whose ticks are always up to date.
    void (*catchUp)();
};

// The PC timer's 18.2 Hz tick count, derived from `Clock::microseconds`. Like the BIOS count it
// goes back to 0 after 0x1800B0 ticks (midnight). Used by the countdown.
uint32_t biosTicks();
// Adds `offset` ticks to every later biosTicks reading; tests use it to start near midnight.
void setBiosTickOffset(uint32_t offset);
// Waits `us` microseconds by polling the clock and idling (the BIOS wait service).
void waitMicroseconds(uint32_t us);

// ---------------------------------------------------------------------------------------------
// Text screen: 80x25 cells of 16 bits (character in the low byte, attribute in the high byte),
// addressed by cell index row * 80 + column. Indexes past the visible 2000 cells stand for the text
// memory beyond the first page: they are kept but never shown (long report lines run on there).
constexpr int TextColumns = 80;
constexpr int TextRows = 25;
constexpr int TextCells = TextColumns * TextRows;
constexpr int TextMemoryCells = 16384;  // 32 KB of text memory, as on the card

struct TextScreen {
    const char* name;
    // Sets the 80x25 colour text mode: clears every cell to (blank, 0x07), homes the cursor, and
    // leaves any graphics output behind. Called at start-up and after the show.
    void (*setTextMode)();
    // Writes one cell; index 0..TextMemoryCells-1. Cells below TextCells appear on the screen.
    void (*writeCell)(int index, uint16_t cell);
    // Reads one cell back (the in-memory copy).
    uint16_t (*readCell)(int index);
    // The BIOS cursor of page 0. Column and row are single bytes as in the BIOS data area.
    void (*setCursor)(uint8_t row, uint8_t column);
    uint8_t (*cursorColumn)();
    uint8_t (*cursorRow)();
    // Number of text rows on the screen minus one (24 in 80x25 mode).
    uint8_t (*lastRow)();
    // Moves the whole screen up one line; the bottom line becomes blank (attribute 0x07).
    void (*scrollUp)();
    // Writes text to standard output, as the program does after the show (closing lines, panic
    // message). The backend makes sure it lands below nothing: call after `setTextMode`.
    void (*writeStdout)(const char* text);
};

// ---------------------------------------------------------------------------------------------
// Keyboard: the console's key services and the last event the keyboard controller saw.
struct Keyboard {
    const char* name;
    // True when a key is waiting to be read (DOS "key waiting").
    bool (*keyWaiting)();
    // Reads one waiting key without echo; returns its character code (0 when none waits).
    int (*readKey)();
    // The byte the keyboard controller's data port shows: the scan code of the most recent key
    // event, with bit 7 set for a release (Escape: 0x01 pressed, 0x81 released). 0 before any key.
    uint8_t (*lastScanCode)();
    // True once the user asked the program to stop by other means than Escape: Ctrl+C, SIGTERM,
    // SIGHUP, the window's close button. The pacer takes the panic path on it.
    bool (*quitRequested)();
};

// Scan codes used by the program.
constexpr uint8_t ScanEscape = 0x01;
constexpr uint8_t ScanReleased = 0x80;

// ---------------------------------------------------------------------------------------------
// Video card, in the manner of a VBE 2.0 BIOS. Records are byte images as the BIOS fills them.
// Pointers inside the controller record are real-mode segment:offset pairs into the card's low
// memory; once converted to flat addresses (segment * 16 + offset) they are read through
// `resolveAddress`.
constexpr int ControllerRecordSize = 512;
constexpr int ModeRecordSize = 256;

struct VideoCard {
    const char* name;
    // Fills the 512-byte controller record; the caller put "VBE2" in its first four bytes.
    void (*queryController)(uint8_t* record);
    // Fills the 256-byte mode record of one mode number.
    void (*queryMode)(uint16_t mode, uint8_t* record);
    // Switches to the mode (linear frame buffer on, screen cleared to black).
    void (*setVideoMode)(uint16_t mode);
    // Returns the address through which the program writes the frame buffer found at
    // `physicalAddress`; rows are exactly screen width * 2 bytes apart, `size` bytes in all.
    uint8_t* (*mapFrameBuffer)(uint32_t physicalAddress, uint32_t size);
    // True while the display is in its vertical retrace (the status register's bit 3).
    bool (*retraceActive)();
    // Hands the frame buffer to the display after a copy: the window shows it, the terminal draws it.
    void (*frameWritten)();
    // Turns a flat low-memory address (from a converted controller-record pointer) into a pointer
    // the program can read; nullptr outside the card's low memory.
    const uint8_t* (*resolveAddress)(uint32_t flat);
    // Leaves graphics (closes or hides the window, gives the terminal back to text). Harmless when
    // no mode was set.
    void (*leaveGraphics)();
};

// ---------------------------------------------------------------------------------------------
// Sound kit: a module player in the manner of the original kit. Handles are small non-zero
// numbers; 0 means none.
struct PlayStatus {
    int32_t position;   // order position
    int32_t pattern;    // pattern number at that position
    int32_t row;        // row within the pattern
    int32_t syncValue;  // last sync value (always 0 here)
    int32_t loopCount;  // times the song looped
};

struct SoundDevice {
    char cardName[64];  // the device actually opened, or "no sound"
    uint32_t port;      // I/O port, 0 where a device has none
    int32_t irq;        // 0 where none
    int32_t dma;        // 0 where none
};

// The audio figures behind --stats, since the kit was initialised.
struct SoundStats {
    uint32_t underruns;     // times the SDL device ran dry (a callback came after its queue had played)
    uint32_t offsetReads;   // status reads that measured the offset below
    int32_t offsetMeanUs;   // music heard minus clock time since play started, mean (negative:
    int32_t offsetMinUs;    //   the music lags the clock, e.g. by the device's buffers)
    int32_t offsetMaxUs;
    int32_t latencyUs;      // the output's queue behind the play head when last measured
};

// How long a stopped playback takes to fade out.
constexpr uint32_t StopFadeMicroseconds = 500000;

struct SoundKit {
    const char* name;
    // Sets the kit's defaults. Must come first.
    bool (*startup)();
    // The device-choice dialog on the text screen (before any report line).
    bool (*configDialog)();
    // Brings up the device chosen in the dialog, or the default one.
    bool (*initialise)();
    // Loads an Extended Module file; 0 on failure.
    uint32_t (*loadModule)(const char* fileName);
    // Starts playing from order 0; `loop` 0 plays once. Returns the play handle.
    uint32_t (*playModule)(uint32_t module, int loop);
    // Fills `status` with what is heard now.
    void (*readStatus)(uint32_t play, PlayStatus* status);
    // Stops playback with a fade of StopFadeMicroseconds, not a click; the music goes on sounding
    // until the fade ends, so the kit must stay open that long for it to be heard whole.
    void (*stopPlayback)(uint32_t play);
    // Releases a module.
    void (*freeModule)(uint32_t module);
    // Shuts the kit down.
    void (*close)();
    // The active device's details for the report line.
    void (*deviceInfo)(SoundDevice* device);
    // Installs `callback` to be called at `milliHertz` / 1000 calls per second.
    void (*installTimer)(uint32_t milliHertz, bool syncRetrace, void (*callback)());
    // Removes the installed timer callbacks; harmless when none.
    void (*removeTimers)();
    // Moves playback to an order and row (used to start the show at a later scene).
    void (*setPosition)(uint32_t play, int32_t order, int32_t row);
    // One-line credit of the module player, e.g. "libopenmpt 0.6.9".
    const char* (*playerCredit)();
    // Fills `stats` with the audio figures for --stats.
    void (*readStats)(SoundStats* stats);
    // The number of orders of a loaded module (0 for an unknown handle): a playback of it that has
    // reached its end reports this as its position.
    int32_t (*orderCount)(uint32_t module);
    // After `close`, which completes the WAV file of `Settings::audioOut`: "" when all the music
    // rendered is in it (or none was asked for), else one line saying why not, naming the file.
    void (*audioOutFailure)(char* why, size_t whySize);
    // After a loadModule that gave no module: one line naming the file and the value when the kit
    // turned down a module that is readable and complete (a header speed outside the format's
    // range, a length the show would not wait for); "" for any other reason, which the caller
    // finds out from the file itself.
    void (*loadFailure)(char* why, size_t whySize);
};

// ---------------------------------------------------------------------------------------------
// Settings the driver hands to backends. Plain values: backends never see the command line.
enum class VideoChoice { Automatic, Window, Terminal, Capture };

struct Settings {
    VideoChoice video = VideoChoice::Automatic;
    bool fullscreen = false;
    bool squarePixels = false;     // --aspect square
    bool integerScaling = false;   // --integer-scaling
    bool crt = false;              // --crt: the window shows the monitor's look (a key toggles it)
    // The graphics mode the show's options ask for: the window takes its preferred size from the
    // start, and keeps it for the text screen, the mode and the closing lines.
    int screenWidth = 320;
    int screenHeight = 240;
    bool noSound = false;          // never open an audio device
    const char* captureFile = nullptr;
    int captureFps = 60;
    int captureScale = 0;          // 0: the container's default (3 with captureCrt)
    bool captureCrt = false;       // --capture-crt: the frames with the monitor's look
    int simDrawMs = 0;
    const char* audioOut = nullptr;  // WAV of the rendered music
    // Someone can answer questions on the text screen (the kit's sound-device dialog). The terminal
    // backend clears it in the settings it gives its kit when stdin or stdout is not a terminal; a
    // window answers through its own keys.
    bool interactive = true;
};

// The records in use. Filled by `selectBackend` (or by a test, through its fake platform).
struct Platform {
    const Clock* clock = nullptr;
    const TextScreen* text = nullptr;
    const Keyboard* keys = nullptr;
    VideoCard* video = nullptr;
    const SoundKit* kit = nullptr;
    // Restores the terminal, closes windows and child processes; idempotent. nullptr when none.
    void (*shutdown)() = nullptr;
    // The show ran to its normal end: completes what the backend makes (a capture's video file).
    // False after a failure it has reported on stderr. nullptr when there is nothing to complete.
    // Every other way out goes through `shutdown` alone, which discards what was being made.
    bool (*finish)() = nullptr;
    // Frames the video output could not take and dropped (a terminal behind a slow link), for
    // --stats. nullptr when the backend never drops any.
    uint32_t (*framesDropped)() = nullptr;
};

Platform& active();

// One entry per backend. `selectBackend` creates the one the settings name; when they name none it
// tries those marked `automatic` in table order (window, then terminal). Capture is chosen only
// on request.
struct Backend {
    const char* name;
    const char* description;
    VideoChoice choice;  // the setting that names it
    bool automatic;      // tried when the settings name none
    // Fills `out` and returns true, or returns false with a one-line reason in `why`.
    bool (*create)(const Settings& settings, Platform& out, char* why, size_t whySize);
};

// Chooses and creates the backend. On failure returns false and a message for the user.
bool selectBackend(const Settings& settings, char* why, size_t whySize);

// "SDL 2.26.5 - (c) Sam Lantinga": the platform layer's name, version and authors, for the start-up
// credit line.
const char* layerCredit();

// Restores the terminal and stops background work on every way out (normal end, failure, panic,
// signals). Idempotent.
void shutdownBackend();
// Calls the backend's `finish` after a complete show, before shutdownBackend; true when it has
// none. False when what the backend made could not be completed (the failure is reported).
bool finishBackend();

// A fatal exit from any thread (out of memory): runs what the backends registered to give the
// machine back without allocating, locking or waiting (the terminal's modes and screen, a
// capture's partial file), then ends the process at once with `status`. Async-signal-safe.
[[noreturn]] void emergencyExit(int status);
// Registers a backend's part of emergencyExit (at most 8, each async-signal-safe); registering one
// twice is harmless.
void atEmergencyExit(void (*cleanup)());

}  // namespace platform
