// The VGA text-mode renderer. See text_mode.h.
#include "platform/machine/text_mode.h"

#include <algorithm>
#include <cstddef>

#include "platform/platform.h"

namespace platform::textmode {

// Built from the console font by tools/font at build time.
extern const uint8_t Font[256][16];

// Entries 0-7 are the dim colours at 0xAA and entries 8-15 add 0x55 to each channel; entry 6 has
// green 0x55, not 0xAA. Only entries 0-7 can be a background, because drawCell reads the
// background from the attribute's three bits 4-6.
const uint32_t Palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                              0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

// The card's cursor in the 80x25 mode covers scan lines 13 and 14 of the cell.
constexpr int CursorFirstLine = 13;
// Scan lines are counted from 0, so the cursor covers the two lines just above the cell's bottom
// line, 15.
constexpr int CursorLastLine = 14;

// Each is on for the first half of its period. At ms = 300 the character blink is off (300 % 528 =
// 300, not below 264) while the cursor is on (300 % 264 = 36, below 132).
bool blinkVisible(uint32_t ms) { return ms % BlinkPeriodMs < BlinkPeriodMs / 2; }
bool cursorVisible(uint32_t ms) { return ms % CursorPeriodMs < CursorPeriodMs / 2; }

}  // namespace

// Any byte is a valid index, so every code has a 16-byte glyph.
const uint8_t* glyph(uint8_t code) { return Font[code]; }

// `cells` must hold TextCells entries. cursorShown keeps its default true, so the caller clears it
// to hide the cursor.
TextView readScreen(const TextScreen& screen, uint16_t* cells) {
    for (int i = 0; i < TextCells; ++i) cells[i] = screen.readCell(i);
    TextView view;
    view.cells = cells;
    view.cursorRow = screen.cursorRow();
    view.cursorColumn = screen.cursorColumn();
    return view;
}

// The blink half period (264 ms) is twice the cursor's (132 ms), so both phases turn only on
// multiples of 132. For example, a = 130 and b = 135 fall in slots 0 and 1 and give true, while
// 140 and 260 share slot 1 and give false.
bool blinkPhaseChanged(uint32_t a, uint32_t b) {
    // Every phase change falls on a multiple of the cursor's half period.
    return a / (CursorPeriodMs / 2) != b / (CursorPeriodMs / 2);
}

namespace {

// What the whole screen looks like at one moment, apart from the cells.
struct Phase {
    bool blinkOn;
    bool cursorOn;  // the cursor is drawn
    int cursorRow;
    int cursorColumn;
};

// The cursor is drawn only when it is shown, in its visible phase, and inside the 80x25 grid; a
// row of 25 or more hides it.
Phase phaseAt(const TextView& view, uint32_t ms) {
    return Phase{blinkVisible(ms),
                 view.cursorShown && cursorVisible(ms) && view.cursorRow < TextRows && view.cursorColumn < TextColumns,
                 view.cursorRow, view.cursorColumn};
}

// Bit 7 of the attribute only gates the blink and never brightens the background. A hidden
// character is drawn with its foreground set to the background, so the whole cell shows
// background.
void drawCell(uint16_t cell, bool blinkOn, bool cursorHere, uint32_t* cellTop, int stride, int width) {
    const uint8_t code = static_cast<uint8_t>(cell & 0xFF);
    const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
    const uint32_t background = Palette[(attribute >> 4) & 0x07];
    // A blinking character in its off phase shows as background only.
    const bool hidden = (attribute & 0x80) && !blinkOn;
    const uint32_t foreground = hidden ? background : Palette[attribute & 0x0F];
    const bool lineDrawing = code >= 0xC0 && code <= 0xDF;
    for (int line = 0; line < CellHeight; ++line) {
        uint32_t* out = cellTop + static_cast<ptrdiff_t>(line) * stride;
        // The cursor lines also fill the ninth column when width is 9, so it spans the whole cell.
        if (cursorHere && line >= CursorFirstLine && line <= CursorLastLine) {
            // The cursor covers the whole cell width in the attribute's own foreground,
            // whatever the blink phase of the character under it.
            for (int x = 0; x < width; ++x) out[x] = Palette[attribute & 0x0F];
            continue;
        }
        // The glyph's bit 0 is its eighth column; only the line-drawing codes copy it into the
        // ninth, so their horizontal strokes meet the next cell.
        const uint8_t bits = Font[code][line];
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? foreground : background;
        if (width == CellWidth) out[8] = lineDrawing && (bits & 0x01) ? foreground : background;
    }
}

// Each cell row is CellHeight pixel rows. For example, row 2, column 3, width 9 and stride 720
// give 2 * 16 * 720 + 27 = 23067 pixels in.
uint32_t* cellPixels(uint32_t* pixels, int stride, int width, int row, int column) {
    return pixels + static_cast<ptrdiff_t>(row) * CellHeight * stride + column * width;
}

}  // namespace

// Any cellWidth other than 8 is drawn 9 wide.
void render(const TextView& view, uint32_t ms, uint32_t* pixels, int stride, int cellWidth) {
    const int width = cellWidth == 8 ? 8 : CellWidth;
    const Phase phase = phaseAt(view, ms);
    for (int row = 0; row < TextRows; ++row)
        for (int column = 0; column < TextColumns; ++column)
            drawCell(view.cells[row * TextColumns + column], phase.blinkOn,
                     phase.cursorOn && row == phase.cursorRow && column == phase.cursorColumn,
                     cellPixels(pixels, stride, width, row, column), stride, width);
}

// A cell is redrawn when the record is new, when its character or attribute differs, when the
// cursor arrived, left or changed phase there, or when the blink phase turned and its blink bit
// (0x8000) is set. Each drawn cell is stored back into `drawn`.
ChangedRows renderChanges(const TextView& view, uint32_t ms, DrawnText& drawn, uint32_t* pixels, int stride,
                          int cellWidth) {
    const int width = cellWidth == 8 ? 8 : CellWidth;
    const Phase phase = phaseAt(view, ms);
    const bool blinkTurned = !drawn.valid || phase.blinkOn != drawn.blinkOn;
    ChangedRows changed{TextRows, 0};
    for (int row = 0; row < TextRows; ++row)
        for (int column = 0; column < TextColumns; ++column) {
            const size_t index = static_cast<size_t>(row) * TextColumns + column;
            const uint16_t cell = view.cells[index];
            const bool cursorNow = phase.cursorOn && row == phase.cursorRow && column == phase.cursorColumn;
            const bool cursorBefore = drawn.cursorOn && row == drawn.cursorRow && column == drawn.cursorColumn;
            const bool redraw = !drawn.valid || cell != drawn.cells[index] || cursorNow != cursorBefore ||
                                (blinkTurned && (cell & 0x8000));
            if (!redraw) continue;
            drawCell(cell, phase.blinkOn, cursorNow, cellPixels(pixels, stride, width, row, column), stride, width);
            drawn.cells[index] = cell;
            changed.firstRow = std::min(changed.firstRow, row);
            changed.endRow = std::max(changed.endRow, row + 1);
        }
    drawn.blinkOn = phase.blinkOn;
    drawn.cursorOn = phase.cursorOn;
    drawn.cursorRow = static_cast<uint8_t>(phase.cursorRow);
    drawn.cursorColumn = static_cast<uint8_t>(phase.cursorColumn);
    drawn.valid = true;
    if (changed.endRow == 0) changed.firstRow = 0;
    return changed;
}

namespace {

// The watcher's state is file-wide, so only one watched screen exists; each call to
// watchedTextScreen overwrites both values.
const TextScreen* Watched = nullptr;
void (*WatchChanged)(bool now) = nullptr;

// With no callback set, changes are forwarded to `base` silently.
void changed(bool now) {
    if (WatchChanged) WatchChanged(now);
}
void watchedSetTextMode() {
    Watched->setTextMode();
    changed(true);
}
void watchedWriteCell(int index, uint16_t cell) {
    Watched->writeCell(index, cell);
    changed(false);
}
// Reads forward without a callback because they alter nothing shown.
uint16_t watchedReadCell(int index) { return Watched->readCell(index); }
void watchedSetCursor(uint8_t row, uint8_t column) {
    Watched->setCursor(row, column);
    // The console moves the cursor to column 0 when it starts a new line.
    changed(column == 0);
}
uint8_t watchedCursorColumn() { return Watched->cursorColumn(); }
uint8_t watchedCursorRow() { return Watched->cursorRow(); }
uint8_t watchedLastRow() { return Watched->lastRow(); }
void watchedScrollUp() {
    Watched->scrollUp();
    changed(false);
}
void watchedWriteStdout(const char* text) {
    Watched->writeStdout(text);
    changed(true);
}

const TextScreen WatchedText = {.name = "watched",
                                .setTextMode = watchedSetTextMode,
                                .writeCell = watchedWriteCell,
                                .readCell = watchedReadCell,
                                .setCursor = watchedSetCursor,
                                .cursorColumn = watchedCursorColumn,
                                .cursorRow = watchedCursorRow,
                                .lastRow = watchedLastRow,
                                .scrollUp = watchedScrollUp,
                                .writeStdout = watchedWriteStdout};

}  // namespace

// The forwarding functions dereference Watched without a check, so `base` must be set here before
// the table is used.
const TextScreen* watchedTextScreen(const TextScreen* base, void (*onChange)(bool now)) {
    Watched = base;
    WatchChanged = onChange;
    return &WatchedText;
}

}  // namespace platform::textmode
