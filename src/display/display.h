// display — the graphics card as the show uses it: VBE detection and mode search, the report
// lines, the frame geometry and frame block, the mode set, and presenting a 320x200 frame in the
// chosen output mode. The card is reached only through `platform::active().video`.
//
// Start-up order (driver): detectVideoCard, reportVideoCard, findDisplayMode, prepareFrames,
// enterGraphicsMode. Then the scenes call presentFrame (and scene 1 blitFrame once).
#pragma once

#include <array>
#include <cstdint>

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
extern DisplayModeInfo DisplayMode;

// The frame block: WorkBuffer (320x200 RGB565) with SecondBuffer directly behind it, so the two
// form one 320x400 image. nullptr until prepareFrames.
extern uint16_t* WorkBuffer;
extern uint16_t* SecondBuffer;
constexpr uint32_t SourceFrameBytes = 320 * 200 * 2;

// The VBE controller record as queried (pointer fields already flat), valid after detectVideoCard.
extern std::array<uint8_t, 512> ControllerRecord;

// Sets the options' part of DisplayMode: selector, line style, retrace wait, FPU copy; looks up
// the screen size. Called by the driver right after the options are parsed.
void applyOptions(uint8_t screenSelector, uint8_t lineStyle, bool waitRetrace, bool fpuCopy);
// Queries the controller record and turns its five pointers into flat addresses.
void detectVideoCard();
// Prints the card line; false (after printing the error line) when VBE is below 2.0.
bool reportVideoCard();
// Prints the display line and searches the mode list; false (after the error) when none fits.
bool findDisplayMode();
// Fills the counts and offsets, allocates and zeroes the frame block, chooses the blit kind.
void prepareFrames();
// Frees the frame block (WorkBuffer and SecondBuffer together). Harmless when none.
void releaseFrames();
// Sets the mode found by findDisplayMode and maps its frame buffer.
void enterGraphicsMode();

// Waits for the retrace when DisplayMode.waitRetrace, then blitFrame. `source` is 128000 readable
// bytes: the WorkBuffer, the SecondBuffer, any 200-row window of the pair, or a loaded picture.
void presentFrame(const uint16_t* source);
// The copy alone, by DisplayMode.blitKind, then hands the frame to the display.
void blitFrame(const uint16_t* source);
// Polls retraceActive until a retrace starts, then until it ends.
void waitForRetrace();

// Called after every presented frame with the frame buffer, for the frame log and dumps (set by
// the driver; nullptr when unused).
using FrameObserver = void (*)();
void setFrameObserver(FrameObserver observer);

}  // namespace display
