// The text console on the fake text screen and the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"

namespace {

using platform::fake::rowAttribute;
using platform::fake::rowText;

class Console : public ::testing::Test {
protected:
    void SetUp() override { platform::fake::install(); }
    const platform::TextScreen* screen() { return platform::active().text; }
    // Strips trailing spaces so a row compares as a plain string; on an all-blank row
    // find_last_not_of gives npos, npos + 1 wraps to 0, and the result is "".
    std::string trimmed(int row) {
        std::string text = rowText(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    console::Console console_;
};

TEST_F(Console, ErrorTagColoursTheLineAndLeavesNoCell) {
    // The <0C> tag sets the attribute and takes no cell, so the 24 characters start at column 0
    // and end at column 23, both checked below.
    console::printTagged(console_, 0, 5, "<0C>error: unable to open!!!\n");
    EXPECT_EQ(trimmed(5), "error: unable to open!!!");
    EXPECT_EQ(rowAttribute(5, 0), 0x0C);
    EXPECT_EQ(rowAttribute(5, 23), 0x0C);
    // The trailing newline leaves the cursor at the first column of the next row.
    EXPECT_EQ(screen()->cursorRow(), 6);
    EXPECT_EQ(screen()->cursorColumn(), 0);
}

TEST_F(Console, TextWithoutTagKeepsThePreviousAttribute) {
    console::printTagged(console_, 0, 0, "<03>label\n");
    // This continues at row 1, column 0, where the label's newline left the cursor; "countdown...
    // " is 13 cells, so the column ends at 13.
    console::printAtCursor(console_, "countdown... ");
    EXPECT_EQ(trimmed(1), "countdown...");
    EXPECT_EQ(rowAttribute(1, 0), 0x03);
    EXPECT_EQ(screen()->cursorColumn(), 13);
}

TEST_F(Console, TagDigitsReadInEitherCase) {
    struct Case {
        const char* text;
        uint8_t attribute;
    };
    // Each tag is read as one hex byte whatever the letter case, so "aF" gives 0xAF.
    const Case cases[] = {{"<0b>x", 0x0B}, {"<0B>x", 0x0B}, {"<30>x", 0x30}, {"<aF>x", 0xAF}};
    for (const Case& c : cases) {
        console::printTagged(console_, 0, 0, c.text);
        EXPECT_EQ(console_.textAttribute, c.attribute) << c.text;
        EXPECT_EQ(rowText(0)[0], 'x') << c.text;
    }
}

TEST_F(Console, LessThanWithoutClosingBracketIsPrinted) {
    // "<b c>" is not two hex digits and the final "<0" has no '>', so both print as text.
    console::printTagged(console_, 0, 0, "a<b c>d <0");
    EXPECT_EQ(trimmed(0), "a<b c>d <0");
    // No tag was taken, so the attribute stays at the fresh console's 0x0F.
    EXPECT_EQ(console_.textAttribute, 0x0F);
}

TEST_F(Console, CarriageReturnAndTabAreWrittenAsCells) {
    console::printTagged(console_, 0, 0, "a\rb\tc");
    // Each of the five characters, '\r' and '\t' included, takes one cell, which puts the column
    // at 5.
    EXPECT_EQ(rowText(0).substr(0, 5), std::string("a\rb\tc"));
    EXPECT_EQ(screen()->cursorColumn(), 5);
}

TEST_F(Console, NewlineOnTheLastRowScrollsAndContinuesThere) {
    console::printTagged(console_, 0, 0, "top line");
    // Printing starts on row 24, the last; its newline scrolls once, moving "bottom" to row 23 and
    // pushing row 0's text off the screen.
    console::printTagged(console_, 0, 24, "bottom\nnext");
    EXPECT_EQ(platform::fake::scrollCount(), 1);
    EXPECT_EQ(trimmed(23), "bottom");
    EXPECT_EQ(trimmed(24), "next");
    EXPECT_EQ(trimmed(0), "") << "the top line should have left the screen";
    EXPECT_EQ(screen()->cursorRow(), 24);
    // "next" is 4 cells long.
    EXPECT_EQ(screen()->cursorColumn(), 4);
}

TEST_F(Console, LongLinesRunOnIntoTheNextRowWithoutMovingTheRow) {
    // From column 75 only 5 cells fit on row 3, and the other 6 go to row 4; the cursor column
    // becomes 75 + 11 = 86, beyond the 80-column row.
    console::printTagged(console_, 75, 3, "xxxxxxxxxxy");
    EXPECT_EQ(rowText(3).substr(75), "xxxxx");
    EXPECT_EQ(rowText(4).substr(0, 6), "xxxxxy");
    EXPECT_EQ(screen()->cursorRow(), 3) << "the row stays while the column runs on";
    EXPECT_EQ(screen()->cursorColumn(), 86);
}

// ---- countdown ----

class Countdown : public Console {
protected:
    void SetUp() override {
        Console::SetUp();
        // The newline leaves the cursor at row 10, column 0, where the countdown label goes and
        // its digit lands at column 13.
        console::printTagged(console_, 0, 9, "<03>opening file library...\n");
    }
    char digit() { return rowText(10)[13]; }
    uint64_t nowMs() { return platform::active().clock->microseconds() / 1000; }
};

TEST_F(Countdown, RunsThreeSecondsShowingThreeTwoOneZero) {
    // Watch the digit cell at each millisecond through the clock's hook.
    static std::string seen;
    // Static, so the lambda reaches it without a capture; cleared because it outlives each test.
    seen.clear();
    platform::setVirtualMillisecondHook([](uint64_t) {
        // The cell index is row * 80 + column, and its low byte is read as the character.
        const char c = static_cast<char>(platform::fake::cell(10 * 80 + 13) & 0xFF);
        // Records each digit once as it appears, however many milliseconds it stays.
        if (c != ' ' && (seen.empty() || seen.back() != c)) seen += c;
    });
    console::showCountdown(console_);
    // The hook is removed so no later test calls into it.
    platform::setVirtualMillisecondHook(nullptr);
    EXPECT_EQ(trimmed(10), "countdown... 0");
    EXPECT_EQ(seen, "321") << "digits on screen while the countdown waits; 0 is its last write";
    EXPECT_EQ(rowAttribute(10, 0), 0x03) << "the label keeps the attribute of the report";
    EXPECT_EQ(rowAttribute(10, 13), 0x0B) << "digits are light cyan";
    // Tick 55 of the 18.2 Hz timer is a little over three seconds.
    EXPECT_GE(nowMs(), 3020u);
    // 55 ticks at about 54.9 ms each comes to about 3022 ms.
    EXPECT_LE(nowMs(), 3030u);
}

TEST_F(Countdown, WaitingKeyEndsItBeforeAnyDigitAndIsDiscarded) {
    // This key is already waiting before the countdown starts.
    platform::fake::typeKey('x', 0x2D);
    console::showCountdown(console_);
    EXPECT_EQ(digit(), ' ');
    // No virtual time passes.
    EXPECT_EQ(nowMs(), 0u);
    EXPECT_FALSE(platform::active().keys->keyWaiting());
}

TEST_F(Countdown, KeysTypedDuringItEndItAndAreAllDiscarded) {
    // Both keys arrive at 1500 ms, during the second that shows 2.
    platform::fake::typeKeyAt(1500, 'a', 0x1E);
    platform::fake::typeKeyAt(1500, 'b', 0x30);
    console::showCountdown(console_);
    EXPECT_EQ(digit(), '2');
    EXPECT_GE(nowMs(), 1500u);
    EXPECT_LT(nowMs(), 1600u);
    // Neither key is left over, not only the first.
    EXPECT_FALSE(platform::active().keys->keyWaiting());
}

TEST_F(Countdown, TickWrapEndsItAtOnce) {
    // 16 ticks before midnight: after the count restarts from 0 the elapsed count is huge.
    platform::setBiosTickOffset(0x1800B0u - 16u);
    console::showCountdown(console_);
    EXPECT_LT(nowMs(), 1000u) << "the countdown should end at the wrap, not after three seconds";
}

}  // namespace
