// The text console: tagged printing at the BIOS cursor and the countdown.
#include "console/console.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace console {

namespace {

// Value of one hex digit of a colour tag; the program's tags hold only hex digits.
uint8_t hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

}  // namespace

void printTagged(Console& console, uint8_t column, uint8_t row, const char* text) {
    const platform::TextScreen* screen = platform::active().text;
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '<' && i + 3 < length && text[i + 3] == '>') {
            console.textAttribute = static_cast<uint8_t>(16 * hexValue(text[i + 1]) + hexValue(text[i + 2]));
            i += 4;
            // A tag at the very end leaves nothing to print.
            if (i >= length) break;
        }
        const char c = text[i];
        if (c == '\n') {
            column = 0;
            ++row;
            if (row > screen->lastRow()) {
                // The screen moves up one line; writing continues on the last row.
                screen->setCursor(screen->lastRow(), 0);
                screen->scrollUp();
                row = screen->lastRow();
            }
        } else {
            screen->writeCell(row * platform::TextColumns + column,
                              static_cast<uint16_t>((console.textAttribute << 8) | static_cast<uint8_t>(c)));
            ++column;
        }
        screen->setCursor(row, column);
    }
}

void printAtCursor(Console& console, const char* text) {
    const platform::TextScreen* screen = platform::active().text;
    printTagged(console, screen->cursorColumn(), screen->cursorRow(), text);
}

void showCountdown(Console& console) {
    const platform::Platform& p = platform::active();
    const uint32_t start = platform::biosTicks();
    printAtCursor(console, "countdown... ");
    const uint8_t digitColumn = p.text->cursorColumn();
    for (;;) {
        if (p.keys->keyWaiting() || p.keys->quitRequested()) break;
        const uint32_t elapsed = platform::biosTicks() - start;
        const auto seconds = static_cast<uint32_t>(elapsed * 0.054945054945054944);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%u", 3u - seconds);
        const uint8_t row = p.text->cursorRow();
        for (int k = 0; digits[k]; ++k)
            p.text->writeCell(row * platform::TextColumns + digitColumn + k,
                              static_cast<uint16_t>(0x0B00 | static_cast<uint8_t>(digits[k])));
        if (seconds >= 3) break;
        p.clock->idle();
    }
    while (p.keys->keyWaiting()) p.keys->readKey();
}

}  // namespace console
