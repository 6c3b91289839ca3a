// Playback on the terminal: the virtual VBE card's picture drawn with half-block characters in
// 24-bit colour, two pixels per cell (upper and lower half in the character's and the background's
// colours), scaled to fit the terminal with the picture's shape kept, re-fitted when the terminal
// changes size. The alternate screen holds the picture and the cursor is hidden while a mode is
// set; leaving graphics gives both back.
//
// The bytes are what a remote link pays for, so each frame sends as few as it can: only the cells
// whose colours changed, colours quantised per channel (ColourStep) so that nearby cells share
// them, a colour escape only where the terminal's current colours differ from the cell's (the
// cell may be drawn as upper half, lower half, full block or blank to keep them), the shortest way
// to the next changed cell (a cursor move, or the unchanged cells in between written again when
// that is shorter), escapes from precomputed text. Each frame is wrapped in synchronized output
// (DEC mode 2026) so the terminal never shows half a frame.
//
// The show never waits for the terminal: frames go out through a non-blocking descriptor; a frame
// the terminal cannot take at once is finished as it drains, and the frames presented meanwhile
// are dropped (framesDropped) while the show keeps its time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::terminal {

// The card of the terminal backend (backend.cpp puts it in Platform::video). `squarePixels` is the
// --aspect square setting. OEM string: "terminal, 24-bit colour".
VideoCard* halfBlockCard(bool squarePixels);

// What is drawn where, apart from the terminal itself so that it can be tested. The grid is
// `columns` x `rows` cells, that is columns x 2*rows pixels; the picture is `width` x `height` of
// them at (`left`, `top`), `top` even so that the picture starts on a cell boundary. Picture pixel
// (x, y) is the average of source columns [columnBegin[x], columnEnd[x]) over source rows
// [rowBegin[y], rowEnd[y]): a lookup per pixel, and a fair picture of thin lines (the alternate-
// line modes) where sampling single pixels would drop them.
struct HalfBlockView {
    int columns = 0;
    int rows = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<int> columnBegin, columnEnd;
    std::vector<int> rowBegin, rowEnd;
    std::vector<uint32_t> picture;  // width x height colours, 0xRRGGBB, quantised by colourStep
    std::vector<uint64_t> sent;     // per cell: upper colour << 32 | lower colour; all ones = unknown
    // The terminal's colours after what was sent (carried from frame to frame); -1: unknown.
    int64_t foreground = -1, background = -1;
    int colourStep = 0;             // set by fitHalfBlocks to ColourStep; tests may change it
};

constexpr uint64_t UnknownCell = ~uint64_t{0};

// Each colour channel is rounded to a multiple of this (255 is a multiple, so black, white and the
// primaries stay exact). 1 keeps every value. Chosen by looking at the tunnel side by side: see
// the note in video.cpp.
constexpr int ColourStep = 15;

// Rounds each channel of 0xRRGGBB to the nearest multiple of `step` (a divisor of 255).
uint32_t quantiseColour(uint32_t colour, int step);

// Places a screenWidth x screenHeight picture on a columns x rows grid in its displayed shape
// (see displayedShape in virtual_card.h), centred, as large as fits. Every cell counts as unknown,
// so the next drawHalfBlocks sends the whole grid, the black cells around the picture included.
void fitHalfBlocks(HalfBlockView& view, int screenWidth, int screenHeight, bool squarePixels, int columns,
                   int rows);

// Appends to `out` the bytes that bring the terminal from what was sent before to this RGB565
// frame (rows screenWidth * 2 bytes apart): cursor moves, colours and characters of the changed
// cells only, between "ESC [?2026h" and "ESC [?2026l". Appends nothing when no cell changed.
// Relies on the terminal's automatic wrap at the right margin (DECAWM, on by default and set when
// graphics start) and leaves the colours set (view.foreground, view.background).
void drawHalfBlocks(HalfBlockView& view, const uint8_t* pixels, std::string& out);

// Frames presented while the terminal still had an earlier one to take, since the card was made.
uint32_t framesDropped();

}  // namespace platform::terminal
