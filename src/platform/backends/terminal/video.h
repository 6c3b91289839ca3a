// Playback on the terminal: the virtual VBE card's picture drawn with half-block characters in
// 24-bit colour, two pixels per cell (upper and lower half in the character's and the background's
// colours), scaled to fit the terminal with the picture's shape kept, re-fitted when the terminal
// changes size. The alternate screen holds the picture and the cursor is hidden while a mode is
// set; leaving graphics gives both back.
//
// The bytes are what a remote link pays for, so each frame sends as few as it can: only the cells
// whose colours changed, colours quantised per channel (ColourStep, ColourTolerance) so that
// nearby cells share them, a colour escape only where the terminal's current colours differ from the cell's (the
// cell may be drawn as upper half, lower half, full block or blank to keep them), the shortest way
// to the next changed cell (a cursor move, or the unchanged cells in between written again when
// that is shorter), escapes from precomputed text. Each frame is wrapped in synchronized output
// (DEC mode 2026) so the terminal never shows half a frame.
//
// The show never waits long for the terminal: frames go out through a non-blocking descriptor and
// presenting one waits for the terminal to take it for at most 16 ms (half a frame period); a
// frame not taken by then is finished as the terminal drains, and the frames presented meanwhile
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
    std::vector<uint32_t> previous; // the picture of the frame before; empty after a fit
    std::vector<uint64_t> sent;     // per cell, what the terminal shows: upper colour << 32 | lower
                                    // colour; all ones = unknown
    // The terminal's colours after what was sent (carried from frame to frame); -1: unknown.
    int64_t foreground = -1, background = -1;
    int colourStep = 0;             // set by fitHalfBlocks to ColourStep; tests may change it
    int colourTolerance = 0;        // set by fitHalfBlocks to ColourTolerance; tests may change it
};

constexpr uint64_t UnknownCell = ~uint64_t{0};

// Each colour channel is rounded to a multiple of ColourStep (255 is one, so black, white and the
// primaries stay exact; 1 keeps every value). While a cell's picture moves, colours within
// ColourTolerance of the terminal's (per channel) are drawn with the terminal's: the cell is not
// sent again when what it shows is that close to the picture, it takes the colours set for its
// neighbour when they are that close, and a colour it has to set is the one that also serves the
// most of the cells after it on the row (up to 8). A cell whose picture stands still from one frame
// to the next is drawn exactly, so a still picture ends up exact.
//
// Chosen by looking at the tunnel at 200x60 side by side in tmux (step 1, 5, 15 and 17; tolerance
// 0 to 15): the picture's red and blue come from 5-bit channels, 8 or 9 apart (10 after the step),
// and a tolerance of one such level shares most neighbouring colours, halving the bytes of the
// step alone, with no difference seen on half blocks; coarser steps show bands and hue shifts in
// the dark parts, tolerances above a level show blocks.
constexpr int ColourStep = 5;
constexpr int ColourTolerance = 10;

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
