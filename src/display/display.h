// display — the graphics card as the show uses it: VBE detection and mode search, the report
// lines, the frame geometry and frame block, the mode set, and presenting a 320x200 frame in the
// chosen output mode. The card is reached only through `platform::active().video`; what the display
// knows of it (the records, the mode, the frame block) is a DisplayState that the show's state
// holds and hands to every call.
//
// Start-up order (driver): applyOptions, detectVideoCard, reportVideoCard, findDisplayMode,
// prepareFrames, enterGraphicsMode. Then the scenes call presentFrame (and scene 1 blitFrame once).
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"
#include "fx/fx.h"

namespace display {

struct Resolution {
    uint16_t width;
    uint16_t height;
};
// Selector 0..3: 320x200, 320x240, 640x400, 640x480. The source frame is always selector 0.
extern const std::array<Resolution, 4> Resolutions;

// The chosen output mode and its precomputed geometry; filled in steps at start-up, then fixed.
struct DisplayModeInfo {
    uint8_t screenSelector = 1;
    uint16_t screenWidth = 320;
    uint16_t screenHeight = 240;
    uint16_t bitsPerPixel = 16;
    uint8_t lineStyle = 0;     // 0 plain, 1 doubled lines, 2 alternate lines
    int32_t blitKind = 0;      // 0 straight, 1 doubled, 2 alternate
    int32_t waitRetrace = 1;
    int32_t fpuCopy = 0;
    uint16_t modeNumber = 0;
    uint8_t* frameBuffer = nullptr;
    uint32_t frameBytes = 0;
    uint32_t frameDwords = 0;
    uint32_t frameBlocks = 0;
    int32_t sourceLines = 0;
    int32_t copyOffset = 0;
    int32_t doubledOffset = 0;
};

// Told of every presented frame, right after the copy: the frame log and dumps (set by the driver).
struct FrameObserver {
    // `screen` is the frame buffer: `width` x `height` RGB565 pixels, rows packed. `context` is the
    // observer's own, as it was set.
    void (*frameShown)(void* context, const uint8_t* screen, int width, int height) = nullptr;
    void* context = nullptr;
};

constexpr uint32_t SourceFrameBytes = 320 * 200 * 2;

// What the display knows: the chosen mode, the card's records, the frame block, the observer.
struct DisplayState {
    // The chosen output mode and its geometry; filled in steps at start-up, then fixed.
    DisplayModeInfo DisplayMode;
    // The VBE controller record as queried (pointer fields already flat), valid after
    // detectVideoCard; the mode record of the mode last queried.
    std::array<uint8_t, 512> ControllerRecord{};
    std::array<uint8_t, 256> ModeRecord{};
    // The frame block: WorkBuffer (320x200 RGB565) with SecondBuffer directly behind it, so the two
    // form one 320x400 image. nullptr until prepareFrames and after releaseFrames.
    uint16_t* WorkBuffer = nullptr;
    uint16_t* SecondBuffer = nullptr;
    FrameObserver observer;
};

// Sets the options' part of DisplayMode: selector, line style, retrace wait, FPU copy; looks up
// the screen size. Called by the driver right after the options are parsed.
void applyOptions(DisplayState& display, uint8_t screenSelector, uint8_t lineStyle, bool waitRetrace, bool fpuCopy);
// Queries the controller record and turns its five pointers into flat addresses.
void detectVideoCard(DisplayState& display);
// Prints the card line; false (after printing the error line) when VBE is below 2.0.
bool reportVideoCard(const DisplayState& display, console::Console& console);
// Prints the display line and searches the mode list; false (after the error) when none fits.
bool findDisplayMode(DisplayState& display, console::Console& console);
// Fills the counts and offsets, allocates and zeroes the frame block, chooses the blit kind.
void prepareFrames(DisplayState& display);
// Frees the frame block (WorkBuffer and SecondBuffer together). Harmless when none.
void releaseFrames(DisplayState& display);
// Sets the mode found by findDisplayMode and maps its frame buffer.
void enterGraphicsMode(DisplayState& display);

// The frame block as one 320x400 frame: the WorkBuffer's rows, then the SecondBuffer's.
fx::Frame frameBlock(const DisplayState& display);

// Waits for the retrace when DisplayMode.waitRetrace, then blitFrame.
void presentFrame(const DisplayState& display, fx::Frame frame);
// The copy alone, by DisplayMode.blitKind, then hands the frame to the display and the observer.
// `frame` is a 320x200 picture with packed rows (stride 320): the WorkBuffer, the SecondBuffer,
// any 200-row window of the frame block, or a loaded picture. A frame of another shape, or no
// frame buffer to copy to, is a caller's error: with VOREX_RANGE_CHECKS it aborts naming the
// values; without, nothing is copied.
void blitFrame(const DisplayState& display, fx::Frame frame);
// Polls retraceActive until a retrace starts, then until it ends.
void waitForRetrace();

// Sets the observer told of every presented frame (an empty one for none).
void setFrameObserver(DisplayState& display, FrameObserver observer);

}  // namespace display
