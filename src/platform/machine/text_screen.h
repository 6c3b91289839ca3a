// The text screen's store: TextMemoryCells cells of character | attribute << 8 and the BIOS cursor,
// as the card and the BIOS keep them. One store for every backend that shows the text screen (the
// terminal, the window, the capture, the page): the program writes it through textScreen(), and
// each backend reads it back through the same record and shows it its own way.
//
// Standard output follows the cells: a row goes out once, as plain text with its trailing blanks
// cut, when it is finished (the cursor left it, a scroll pushes it off, the screen is cleared, or
// flushRows at exit). That is what a pipe, a file and the page's console get. A host that shows
// the screen itself (the terminal) takes this over with an Echo. Bytes that are not printable
// ASCII go out as U+FFFD, so text from outside (a card name, a device name) never reaches a
// terminal as control characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform::textscreen {

// What a host does as the text changes, in place of the plain rows. A host either draws every
// cell where it belongs (drawsCells) or writes finished rows out itself. Any slot may be null.
struct Echo {
    // True: the host draws cells and the cursor, no rows go out; false: rows go out through writeRow.
    bool drawsCells;
    // After setTextMode blanked every cell and homed the cursor.
    void (*cleared)();
    // After writeCell changed a cell on the screen (index < TextCells).
    void (*cellWritten)(int index);
    // Drawing hosts, after setCursor.
    void (*cursorMoved)();
    // Drawing hosts, after scrollUp moved the rows.
    void (*scrolled)();
    // Drawing hosts, after writeStdout put `text` into the cells.
    void (*textWritten)(const char* text);
    // Row hosts: writes finished row `row` out, once.
    void (*writeRow)(int row);
    // Row hosts: after each pass that writes finished rows out, also one that found none to write.
    void (*rowsFinished)();
};

// The text screen record over the store.
const TextScreen* textScreen();

// Installs the host's echo (the terminal, when it opens); null gives the plain rows back. The
// record must outlive its use.
void setEcho(const Echo* echo);

// The store's cells, TextMemoryCells of them, row-major from the top-left cell.
const uint16_t* cells();

// Rows written out for good so far; the row at this index is the one still being written.
int rowsWritten();

// Writes out every row with content that is not out yet (unless the host draws cells): before the
// screen is cleared, before graphics, at exit.
void flushRows();

// Helpers for a host's own output. writeAll writes every byte to stdout (a signal does not cut a
// row or an escape sequence short); appendGlyph appends a character, or U+FFFD for one that is not
// printable ASCII; rowText is row `row` as text (at most `width` columns) with trailing blanks cut,
// and with `attributeText` of each attribute before the cells that carry it when given (blanks on
// a coloured background are then kept).
void writeAll(const char* data, size_t size);
void appendGlyph(std::string& out, uint8_t character);
std::string rowText(int row, std::string (*attributeText)(uint8_t attribute) = nullptr, int width = TextColumns);

}  // namespace platform::textscreen
