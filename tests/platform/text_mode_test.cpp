// The VGA text-mode renderer: colours, blink, the cursor and the line-drawing ninth column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake/fake.h"
#include "platform/platform.h"
#include "platform/machine/text_mode.h"

namespace {

using namespace platform::textmode;

// Holds one test screen: every cell starts as 0x0720 and every pixel starts as a marker value, so
// pixels a render never writes keep the marker. view() points a TextView at the cells without
// copying them.
struct Screen {
    std::vector<uint16_t> cells = std::vector<uint16_t>(platform::TextCells, 0x0720);
    std::vector<uint32_t> pixels = std::vector<uint32_t>(Width * Height, 0xDEADBEEF);
    TextView view() const {
        TextView v;
        v.cells = cells.data();
        v.cursorRow = 25;  // off the screen unless a test places it
        return v;
    }
    uint32_t at(int cellRow, int cellColumn, int line, int x) const {
        return pixels[(cellRow * CellHeight + line) * Width + cellColumn * CellWidth + x];
    }
};

TEST(TextMode, EveryAttributeDrawsItsColours) {
    Screen s;
    // Cells 0..255 hold an upper half block in every attribute.
    for (int attribute = 0; attribute < 256; ++attribute)
        s.cells[attribute] = static_cast<uint16_t>(attribute << 8 | 0xDF);  // upper half block
    // Each attribute is checked at two moments: 0 ms, and half a blink period, when characters
    // with bit 7 set are in their off phase.
    for (const uint32_t ms : {0u, BlinkPeriodMs / 2}) {
        render(s.view(), ms, s.pixels.data(), Width);
        for (int attribute = 0; attribute < 256; ++attribute) {
            // Attributes run along rows of 80 cells, so attribute 85 sits at row 1, column 5.
            const int row = attribute / 80, column = attribute % 80;
            // Only bits 4 to 6 choose the background, because bit 7 means blink. For example, at 0
            // ms attribute 0x9C draws Palette[12] on Palette[1]; at half a period its foreground
            // turns to Palette[1] too.
            const uint32_t background = Palette[(attribute >> 4) & 7];
            const bool blinkedOff = (attribute & 0x80) && ms != 0;
            const uint32_t foreground = blinkedOff ? background : Palette[attribute & 15];
            SCOPED_TRACE(testing::Message() << "attribute " << attribute << " at " << ms << " ms");
            // 0xDF is in the line-drawing range: the ninth column repeats the eighth.
            for (int x = 0; x < CellWidth; ++x) {
                EXPECT_EQ(s.at(row, column, 0, x), foreground);
                EXPECT_EQ(s.at(row, column, 15, x), background);
            }
        }
    }
}

TEST(TextMode, NinthColumnRepeatsOnlyForLineDrawingCharacters) {
    // The shade codes 0xB0 and 0xB2 keep a background ninth column. The codes from 0xC0 to 0xDF
    // copy the eighth pixel into it.
    const struct {
        uint8_t code;
        bool repeats;
    } cases[] = {{0xB0, false}, {0xB2, false}, {0xC0, true}, {0xC4, true},
                 {0xCD, true},  {0xDA, true},  {0xDB, true}, {0xDF, true}};
    for (const auto& c : cases) {
        Screen s;
        // Attribute 0x1E is yellow on blue, so a repeated ninth pixel shows Palette[0xE] and any
        // other shows Palette[1].
        s.cells[0] = static_cast<uint16_t>(0x1E00 | c.code);
        render(s.view(), 0, s.pixels.data(), Width);
        int eighthLit = 0;
        for (int line = 0; line < CellHeight; ++line) {
            // Bit 0 of a glyph row is its eighth pixel, and x = 8 is the ninth pixel that may copy
            // it.
            const bool eighth = (glyph(c.code)[line] & 1) != 0;
            eighthLit += eighth;
            EXPECT_EQ(s.at(0, 0, line, 8), eighth && c.repeats ? Palette[0xE] : Palette[0x1])
                << "code " << int{c.code} << " line " << line;
        }
        // If a case never lit its eighth pixel, both outcomes would draw blue and the case would
        // prove nothing.
        EXPECT_GT(eighthLit, 0) << "code " << int{c.code} << " reaches its cell's edge in the VGA font";
    }
}

TEST(TextMode, FontIsTheCodePageOfThePc) {
    for (int line = 0; line < CellHeight; ++line) {
        EXPECT_EQ(glyph(0xDB)[line], 0xFF) << "full block, line " << line;
        EXPECT_EQ(glyph(' ')[line], 0x00);
        EXPECT_EQ(glyph(0xC4)[line], line == 7 ? 0xFF : 0x00) << "horizontal line, line " << line;
        EXPECT_EQ(glyph(0xDC)[line], line >= 7 ? 0xFF : 0x00) << "lower half block (the IBM font's is 9 lines), line " << line;
    }
    int lit = 0;
    // A popcount sum over all lines shows that 'A' is a real, non-empty glyph.
    for (int line = 0; line < CellHeight; ++line) lit += __builtin_popcount(glyph('A')[line]);
    EXPECT_GT(lit, 20);
}

TEST(TextMode, CursorBlinksAsAnUnderlineAndHidesOffScreen) {
    Screen s;
    // Attribute 0x8E means blinking, yellow on black.
    s.cells[3 * 80 + 5] = 0x8E41;  // a blinking yellow 'A' on black under the cursor
    TextView view = s.view();
    view.cursorRow = 3;
    view.cursorColumn = 5;
    const struct {
        uint32_t ms;
        uint8_t row;
        bool shown;
        bool underline;
    } cases[] = {
        {0, 3, true, true},
        {CursorPeriodMs / 2, 3, true, false},
        {CursorPeriodMs, 3, true, true},
        {BlinkPeriodMs / 2, 3, true, true},  // the character is off, the cursor still shows
        {0, 3, false, false},
        {0, 25, true, false},
    };
    for (const auto& c : cases) {
        view.cursorRow = c.row;
        view.cursorShown = c.shown;
        render(view, c.ms, s.pixels.data(), Width);
        for (int line = 0; line < CellHeight; ++line) {
            const bool cursorLine = c.underline && (line == 13 || line == 14);
            for (int x = 0; x < CellWidth; ++x) {
                const uint32_t pixel = s.at(3, 5, line, x);
                if (cursorLine) {
                    EXPECT_EQ(pixel, Palette[0xE]) << c.ms << " ms line " << line;
                } else if (line >= 13) {
                    EXPECT_EQ(pixel, Palette[0]) << c.ms << " ms line " << line;
                }
            }
        }
    }
}

TEST(TextMode, PhaseChangesAreReportedAtEveryBlinkEdge) {
    // A change is reported when the two times fall in different halves of the cursor period, so it
    // triggers at CursorPeriodMs / 2 but not one millisecond earlier.
    EXPECT_FALSE(blinkPhaseChanged(0, CursorPeriodMs / 2 - 1));
    EXPECT_TRUE(blinkPhaseChanged(0, CursorPeriodMs / 2));
    EXPECT_TRUE(blinkPhaseChanged(BlinkPeriodMs - 1, BlinkPeriodMs));
    EXPECT_TRUE(blinkPhaseChanged(0, BlinkPeriodMs));
}

}  // namespace

namespace {

TEST(TextMode, EightPixelCellsAreTheNinePixelCellsWithoutTheirNinthColumn) {
    Screen s;
    // Code i % 256 with attribute i * 37 % 256 mixes characters, colours and blink bits across the
    // screen.
    for (int i = 0; i < platform::TextCells; ++i) s.cells[i] = static_cast<uint16_t>((i * 37 % 256) << 8 | (i % 256));
    TextView view = s.view();
    view.cursorRow = 7;
    view.cursorColumn = 9;
    render(view, 0, s.pixels.data(), Width);
    std::vector<uint32_t> narrow(640 * Height, 0xDEADBEEF);
    // The final argument 8 selects 8-pixel cells, so 80 cells fill a row of 640 pixels. Narrow
    // pixel x must match wide cell x / 8 at offset x % 8.
    render(view, 0, narrow.data(), 640, 8);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(narrow[y * 640 + x], s.pixels[y * Width + x / 8 * CellWidth + x % 8]) << x << "," << y;
}

TEST(TextMode, RedrawingChangesOnlyDrawsWhatChangedAndEndsAsAWholeDrawing) {
    // One screen drawn step by step with renderChanges must always equal a whole drawing of the
    // same moment, while drawing only the rows that hold a change.
    Screen s;
    // The blinking 'A' makes row 2 change at every edge of the characters' blink period.
    s.cells[2 * 80 + 4] = 0x8F41;   // a blinking 'A' on row 2
    s.cells[20 * 80 + 70] = 0x1E42;  // a still 'B' on row 20
    TextView view = s.view();
    view.cursorRow = 10;
    view.cursorColumn = 0;
    DrawnText drawn;
    const uint32_t cursorOff = CursorPeriodMs / 2;  // a cursor's off phase, characters still on
    const struct {
        const char* what;
        uint32_t ms;
        int cell;           // -1: none written
        uint16_t value;
        int cursorRow;
        // The rows form a half-open range, so 7 to 8 means row 7 only, and 0 to 0 means nothing
        // was drawn.
        int firstRow, endRow;  // the rows expected drawn
    } Steps[] = {
        {"the first drawing draws everything", 0, -1, 0, 10, 0, 25},
        {"nothing changed", 5, -1, 0, 10, 0, 0},
        {"a cell written on row 7", 6, 7 * 80 + 3, 0x0743, 10, 7, 8},
        {"the same value written again", 7, 7 * 80 + 3, 0x0743, 10, 0, 0},
        {"the cursor's off phase", cursorOff, -1, 0, 10, 10, 11},
        {"the cursor moves while off", cursorOff + 1, -1, 0, 12, 0, 0},
        // The cursor blinks twice as fast: its next on phase begins with the characters' off phase.
        {"the cursor back on at row 12, the blinking 'A' off", BlinkPeriodMs / 2, -1, 0, 12, 2, 13},
        {"the cursor moves while on, from row 12 to 15", BlinkPeriodMs / 2 + 1, -1, 0, 15, 12, 16},
        {"the characters' on phase again", BlinkPeriodMs, -1, 0, 15, 2, 3},
    };
    std::vector<uint32_t> whole(Width * Height);
    for (const auto& step : Steps) {
        if (step.cell >= 0) s.cells[static_cast<size_t>(step.cell)] = step.value;
        view.cursorRow = static_cast<uint8_t>(step.cursorRow);
        // `drawn` remembers the previous drawing between calls, so the first call draws all 25
        // rows. Moving the cursor while it is off draws nothing. Changes on two rows are drawn as
        // one span, so rows 2 and 12 redraw rows 2 to 12, and a move from row 12 to row 15 redraws
        // rows 12 to 15.
        const ChangedRows rows = renderChanges(view, step.ms, drawn, s.pixels.data(), Width);
        EXPECT_TRUE(rows.firstRow == step.firstRow && rows.endRow == step.endRow)
            << step.what << ": drew rows " << rows.firstRow << " to " << rows.endRow << ", expected " << step.firstRow
            << " to " << step.endRow;
        // A fresh full render into a separate buffer is the reference the step-by-step result must
        // equal.
        render(view, step.ms, whole.data(), Width);
        EXPECT_TRUE(whole == s.pixels) << step.what << ": the screen differs from a whole drawing";
    }
}

// Each callback records its flag in call order, as "now" or "later".
std::vector<std::string> Changes;
void noteChange(bool now) { Changes.push_back(now ? "now" : "later"); }

TEST(TextMode, AWatchedScreenForwardsEveryOperationAndSaysWhatChanged) {
    platform::fake::install();
    const platform::TextScreen* base = platform::active().text;
    const platform::TextScreen* watched = watchedTextScreen(base, noteChange);
    Changes.clear();
    watched->setTextMode();
    watched->writeCell(5, 0x1E41);
    watched->setCursor(2, 7);
    watched->setCursor(3, 0);
    watched->scrollUp();
    watched->writeStdout("hi\r\n");
    // The six entries pair one to one with the six calls above, in order.
    EXPECT_EQ(Changes, (std::vector<std::string>{"now", "later", "later", "now", "later", "now"}));
    EXPECT_EQ(watched->readCell(0), base->readCell(0));
    EXPECT_EQ(watched->cursorRow(), base->cursorRow());
    EXPECT_EQ(watched->cursorColumn(), base->cursorColumn());
    // A screen of 25 rows has 24 as its last row index.
    EXPECT_EQ(watched->lastRow(), 24);
    EXPECT_NE(platform::fake::standardOutput().find("hi"), std::string::npos);
    Changes.clear();
    (void)watched->readCell(1);
    (void)watched->cursorRow();
    // Only calls that change the screen reach the callback, so reads leave Changes empty.
    EXPECT_TRUE(Changes.empty()) << "reading changes nothing";
}

}  // namespace
