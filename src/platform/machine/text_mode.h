// The text screen drawn as a VGA colour text mode: 80x25 cells of 9x16 pixels (720x400), code
// page 437 glyphs from an 8x16 console font compiled in at build time, the 16-colour text palette,
// blinking characters and the blinking underline cursor. Every backend that shows pixels (the
// window, the video capture) draws the text screen through this one renderer.
//
// A cell holds the character in its low byte and the attribute in its high byte: bits 0-3 the
// foreground colour, bits 4-6 the background, bit 7 blink (the card's default, so the background
// has no bright colours). The ninth pixel column of a cell is background, except for the
// line-drawing characters 0xC0-0xDF, whose eighth column repeats there so that lines join.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace platform::textmode {

constexpr int CellWidth = 9;
constexpr int CellHeight = 16;
constexpr int Width = 80 * CellWidth;   // 720
constexpr int Height = 25 * CellHeight;  // 400

// Blink cadence in milliseconds of show time: characters with the blink bit are shown for half a
// period and hidden for the other half (about 1.9 Hz); the cursor blinks twice as fast.
constexpr uint32_t BlinkPeriodMs = 528;
constexpr uint32_t CursorPeriodMs = BlinkPeriodMs / 2;

// The standard palette of the 16 text colours as 0x00RRGGBB.
extern const uint32_t Palette[16];

// The 8x16 glyph of a code page 437 character: 16 rows, bit 7 the leftmost pixel.
const uint8_t* glyph(uint8_t code);

// What the renderer draws: the first 2000 cells, row-major, and the BIOS cursor. The cursor shows
// only when `cursorShown` and it lies on the screen (a program hides it by moving it off).
struct TextView {
    const uint16_t* cells = nullptr;
    uint8_t cursorRow = 0;
    uint8_t cursorColumn = 0;
    bool cursorShown = true;
};

// Draws the screen as it looks `ms` milliseconds into the show (for the blink phases) into
// `pixels`: 80 * cellWidth x Height pixels of 0x00RRGGBB, rows `stride` pixels apart. Cells are
// `cellWidth` 9 as on the card, or 8 (the ninth column left out) where the screen must fit 640
// pixels, as in a video frame.
void render(const TextView& view, uint32_t ms, uint32_t* pixels, int stride, int cellWidth = CellWidth);

// What a screen was last drawn as, so that the next drawing redoes only what changed. A new
// record (`valid` false) has everything drawn.
struct DrawnText {
    std::array<uint16_t, TextCells> cells{};
    bool blinkOn = false;
    bool cursorOn = false;   // the cursor was drawn (shown, on the screen, in its visible phase)
    uint8_t cursorRow = 0;
    uint8_t cursorColumn = 0;
    bool valid = false;
};

// The rows of cells a drawing changed: [firstRow, endRow), empty when firstRow == endRow.
struct ChangedRows {
    int firstRow = 0;
    int endRow = 0;
};

// As `render`, into pixels that hold the screen as `drawn` says (the same pixels, stride and
// cell width as the drawing before): only the cells whose character or attribute changed, the
// blinking cells when the blink phase turned, and the cells the cursor left or entered are drawn.
// Updates `drawn`; returns the rows of cells that were drawn.
ChangedRows renderChanges(const TextView& view, uint32_t ms, DrawnText& drawn, uint32_t* pixels, int stride,
                          int cellWidth = CellWidth);

// What `screen` shows now: its first TextCells cells copied into `cells` (the caller's), and its
// cursor.
TextView readScreen(const TextScreen& screen, uint16_t* cells);

// A text screen that forwards every operation to `base` and calls `changed` after each one that
// alters what the screen shows: `changed(true)` for a cleared screen, a new line or standard
// output (worth showing at once), `changed(false)` for a cell or a scroll. The backends that
// draw the text screen watch the terminal's through it. One watcher at a time; a new call
// replaces the one before.
const TextScreen* watchedTextScreen(const TextScreen* base, void (*changed)(bool now));

// True when the screen drawn at `a` and at `b` differ only because time passed: some blinking
// cell or the cursor changed phase. Lets a backend redraw only when something can have changed.
bool blinkPhaseChanged(uint32_t a, uint32_t b);

}  // namespace platform::textmode
