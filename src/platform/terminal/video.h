// Playback on the terminal: the virtual VBE card's picture drawn with upper-half-block characters
// in 24-bit colour, two pixels per cell (the character's colour above, the cell's background
// below), scaled to fit the terminal with the picture's shape kept, re-fitted when the terminal
// changes size. Each frame sends only the cells that changed, wrapped in synchronized output
// (DEC mode 2026) so the terminal never shows half a frame. The alternate screen holds the picture
// and the cursor is hidden while a mode is set; leaving graphics gives both back.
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
    std::vector<uint32_t> picture;  // width x height colours, 0xRRGGBB
    std::vector<uint64_t> sent;     // per cell: upper colour << 32 | lower colour; all ones = unknown
};

constexpr uint64_t UnknownCell = ~uint64_t{0};

// Places a screenWidth x screenHeight picture on a columns x rows grid in its displayed shape
// (see displayedShape in virtual_card.h), centred, as large as fits. Every cell counts as unknown,
// so the next drawHalfBlocks sends the whole grid, the black cells around the picture included.
void fitHalfBlocks(HalfBlockView& view, int screenWidth, int screenHeight, bool squarePixels, int columns,
                   int rows);

// Appends to `out` the bytes that bring the terminal from what was sent before to this RGB565
// frame (rows screenWidth * 2 bytes apart): cursor moves, colours and characters of the changed
// cells only, between "ESC [?2026h" and "ESC [?2026l". Appends nothing when no cell changed.
void drawHalfBlocks(HalfBlockView& view, const uint8_t* pixels, std::string& out);

}  // namespace platform::terminal
