// console — the start-up report on the 80x25 text screen: colour-tagged printing at the BIOS
// cursor, scrolling, and the three-second countdown. Used only between the switch to text mode and
// the switch to graphics. The screen, cursor and keys are `platform::active().text` and `.keys`;
// the colour that the tags set is the console's own record, which the show's state holds.
#pragma once

#include <cstdint>

namespace console {

struct Console {
    // Attribute for every character printTagged writes; changed only by colour tags "<hh>", so a
    // line without a tag goes on in the colour the last tag set.
    uint8_t textAttribute = 0x0F;
};

// Writes `text` from (column, row): tags set textAttribute, "\n" moves to column 0 of the next row
// (scrolling on the last row), any other byte is written as a cell. Lines are not wrapped: the
// column keeps counting and the cell index row * 80 + column runs on. Leaves the BIOS cursor after
// the last character.
void printTagged(Console& console, uint8_t column, uint8_t row, const char* text);
// printTagged at the current BIOS cursor.
void printAtCursor(Console& console, const char* text);
// Shows "countdown... " and a digit 3, 2, 1, 0 at the cursor; returns after about three seconds
// or at a key, then discards every waiting key.
void showCountdown(Console& console);

}  // namespace console
