// The text screen's store, and its finished rows on standard output.
#include "platform/machine/text_screen.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform::textscreen {
namespace {

// All of the store's state. `cells` holds TextMemoryCells entries, and each starts as a blank with
// attribute 0x07, so indexes past TextCells keep text that is never shown.
struct State {
    std::vector<uint16_t> cells = std::vector<uint16_t>(TextMemoryCells, 0x0720);
    uint8_t cursorRow = 0;
    uint8_t cursorColumn = 0;
    // Rows 0..emittedRows-1 are on standard output. A scroll lowers the count by one so it keeps
    // pointing at the same content, and setTextMode sets it back to 0.
    int emittedRows = 0;  // rows already written out for good
    const Echo* echo = nullptr;
};
State state;

// With a drawing host installed, no row ever goes out through finishRowsBefore or flushRows.
bool drawsCells() { return state.echo && state.echo->drawsCells; }

// Write out every row above `row` that is not out yet.
void finishRowsBefore(int row) {
    if (drawsCells()) return;
    // Capped at TextRows, so a cursor row past the screen (setCursor takes any byte) writes at
    // most the 25 rows. Example: with emittedRows 2 and row 5, rows 2, 3 and 4 go out and
    // emittedRows ends at 5.
    while (state.emittedRows < row && state.emittedRows < TextRows) {
        // A row host's writeRow replaces the plain line; without one the row goes out trimmed,
        // with a newline.
        if (state.echo && state.echo->writeRow) {
            state.echo->writeRow(state.emittedRows);
        } else {
            const std::string text = rowText(state.emittedRows) + "\n";
            writeAll(text.data(), text.size());
        }
        ++state.emittedRows;
    }
    // Called after every pass, even one that wrote nothing.
    if (state.echo && state.echo->rowsFinished) state.echo->rowsFinished();
}

// ---- the text screen operations ----

void setTextModeOp() {
    // Graphics is left first, then the old screen's rows are flushed before they are blanked, so
    // nothing written there is lost.
    if (active().video) active().video->leaveGraphics();
    flushRows();
    std::fill(state.cells.begin(), state.cells.end(), uint16_t{0x0720});
    state.cursorRow = 0;
    state.cursorColumn = 0;
    // Rows of the new screen count from the top again.
    state.emittedRows = 0;
    if (state.echo && state.echo->cleared) state.echo->cleared();
}

void writeCellOp(int index, uint16_t cell) {
    // Out-of-range indexes are dropped silently.
    if (index < 0 || index >= TextMemoryCells) return;
    state.cells[static_cast<size_t>(index)] = cell;
    // Cells past the first page are stored but never reported to the echo.
    if (index >= TextCells) return;
    if (state.echo && state.echo->cellWritten) state.echo->cellWritten(index);
}

uint16_t readCellOp(int index) {
    // An out-of-range read gives 0, not a blank cell.
    return index >= 0 && index < TextMemoryCells ? state.cells[static_cast<size_t>(index)] : 0;
}

void setCursorOp(uint8_t row, uint8_t column) {
    state.cursorRow = row;
    state.cursorColumn = column;
    // For row hosts, moving the cursor down finishes every row above it. Moving it up writes
    // nothing, because those rows are already out.
    if (!drawsCells()) finishRowsBefore(std::min<int>(row, TextRows));
    else if (state.echo->cursorMoved) state.echo->cursorMoved();
}

uint8_t cursorColumnOp() { return state.cursorColumn; }
uint8_t cursorRowOp() { return state.cursorRow; }
uint8_t lastRowOp() { return TextRows - 1; }

void scrollUpOp() {
    // Rows leaving the top are gone: write them out first where rows are written once.
    finishRowsBefore(1);
    // Moves rows 1..24 onto rows 0..23; cells past TextCells are untouched.
    std::copy(state.cells.begin() + TextColumns, state.cells.begin() + TextCells, state.cells.begin());
    std::fill(state.cells.begin() + (TextCells - TextColumns), state.cells.begin() + TextCells,
              uint16_t{0x0720});
    // The row that was at emittedRows now sits one higher, so the count drops to keep pointing at
    // it (3 becomes 2). For row hosts finishRowsBefore(1) has made it at least 1, so it stays at 0
    // only for drawing hosts.
    if (state.emittedRows > 0) --state.emittedRows;
    if (drawsCells() && state.echo->scrolled) state.echo->scrolled();
}

// Writes at the cursor like the console output: into the cells, with carriage return, newline and
// scrolling.
void writeStdoutOp(const char* text) {
    for (const char* p = text; *p; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        // A carriage return only homes the column, and a newline only moves the row, so a fresh
        // line needs both.
        if (c == '\r') {
            state.cursorColumn = 0;
        } else if (c == '\n') {
            // On the last row, or below it, a newline scrolls instead of moving the cursor.
            if (state.cursorRow >= TextRows - 1) scrollUpOp();
            else ++state.cursorRow;
        } else {
            // Each character gets attribute 0x07. If the cursor sits below the screen, index
            // reaches TextCells or more: the character is dropped, but the cursor still advances.
            const int index = state.cursorRow * TextColumns + state.cursorColumn;
            if (index < TextCells) state.cells[static_cast<size_t>(index)] = static_cast<uint16_t>(0x0700 | c);
            // Wrapping past column 79 acts like a carriage return plus newline.
            if (++state.cursorColumn >= TextColumns) {
                state.cursorColumn = 0;
                if (state.cursorRow >= TextRows - 1) scrollUpOp();
                else ++state.cursorRow;
            }
        }
    }
    if (!drawsCells()) {
        // Rows finished by this text go out now; what stays on the current row goes out at exit.
        finishRowsBefore(state.cursorRow);
    } else if (state.echo->textWritten) {
        // The drawing host gets the whole string once the cells are updated.
        state.echo->textWritten(text);
    }
}

const TextScreen Text = {.name = "text memory",
                         .setTextMode = setTextModeOp,
                         .writeCell = writeCellOp,
                         .readCell = readCellOp,
                         .setCursor = setCursorOp,
                         .cursorColumn = cursorColumnOp,
                         .cursorRow = cursorRowOp,
                         .lastRow = lastRowOp,
                         .scrollUp = scrollUpOp,
                         .writeStdout = writeStdoutOp};

}  // namespace

const TextScreen* textScreen() { return &Text; }

void setEcho(const Echo* echo) { state.echo = echo; }

const uint16_t* cells() { return state.cells.data(); }

int rowsWritten() { return state.emittedRows; }

void flushRows() {
    if (drawsCells()) return;
    int lastUsed = -1;
    // Only the character byte is tested, so blanks on a coloured attribute count as empty.
    // Example: with emittedRows 3 and text last on row 7, rows 3..7 go out. With no text below row
    // 2, finishRowsBefore(0) writes nothing.
    for (int row = state.emittedRows; row < TextRows; ++row)
        for (int c = 0; c < TextColumns; ++c)
            if ((state.cells[static_cast<size_t>(row * TextColumns + c)] & 0xFF) != ' ') lastUsed = row;
    finishRowsBefore(lastUsed + 1);
}

void writeAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;  // a signal must not cut a row or an escape sequence
        // A zero-byte write or any other error stops the loop, and the remaining bytes are
        // dropped.
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void appendGlyph(std::string& out, uint8_t character) {
    // Bytes 0x20..0x7E pass through as themselves; every other byte becomes the three-byte UTF-8
    // replacement sequence.
    if (character >= 0x20 && character < 0x7F)
        out += static_cast<char>(character);
    else
        out += "\xEF\xBF\xBD";
}

// `row` is used unchecked, so it must index inside the store.
std::string rowText(int row, std::string (*attributeText)(uint8_t attribute), int width) {
    const uint16_t* line = state.cells.data() + row * TextColumns;
    std::string out;
    // `width` can only narrow the row below 80 columns. A trailing blank is cut unless
    // attributeText is given and its attribute's high nibble is non-zero.
    int last = std::min(TextColumns, width) - 1;
    while (last >= 0 && (line[last] & 0xFF) == ' ' && (!attributeText || (line[last] >> 12) == 0)) --last;
    // -1 matches no attribute, so the first kept cell always emits its attribute text; later cells
    // emit it only when the attribute changes.
    int attribute = -1;
    for (int c = 0; c <= last; ++c) {
        if (attributeText && (line[c] >> 8) != attribute) {
            attribute = line[c] >> 8;
            out += attributeText(static_cast<uint8_t>(attribute));
        }
        appendGlyph(out, static_cast<uint8_t>(line[c]));
    }
    return out;
}

}  // namespace platform::textscreen
