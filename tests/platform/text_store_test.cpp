// The text screen's store as a host that writes rows itself sees it: each finished row once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/text_screen.h"

namespace {

namespace store = platform::textscreen;

// Rows the echo handed out, in the order it reported them; it sits at namespace scope because the
// writeRow hook receives only a row number.
std::vector<std::string> rowsOut;
// The row's text is read from the store at the moment the hook fires, so a row that a scroll then
// pushes off is recorded as it stood when finished.
void recordRow(int row) { rowsOut.push_back(store::rowText(row)); }

TEST(TextStore, ARowHostGetsEachFinishedRowOnceAlsoThoseAScrollPushesOff) {
    // With drawsCells false and only writeRow set, this host draws no cells itself and is told of
    // rows whole, one line at a time.
    const store::Echo rowHost = {.drawsCells = false,
                                 .cleared = nullptr,
                                 .cellWritten = nullptr,
                                 .cursorMoved = nullptr,
                                 .scrolled = nullptr,
                                 .textWritten = nullptr,
                                 .writeRow = recordRow,
                                 .rowsFinished = nullptr};
    store::setEcho(&rowHost);
    const platform::TextScreen* screen = store::textScreen();
    screen->setTextMode();
    // The mode set can report rows an earlier screen left; clearing after it keeps only this
    // test's rows.
    rowsOut.clear();
    // Three lines more than the screen holds, then an unfinished one.
    std::vector<std::string> expected;
    std::string text;
    // TextRows + 2 lines, each ended by "\r\n", followed by the unfinished "last", more than the
    // screen holds, so the earliest lines scroll off.
    for (int line = 0; line < platform::TextRows + 2; ++line) {
        expected.push_back("line " + std::to_string(line));
        text += expected.back() + "\r\n";
    }
    screen->writeStdout((text + "last").c_str());
    // Snapshot before flushRows: "last" has no line end yet and must not have been written.
    const std::vector<std::string> beforeFlush = rowsOut;
    store::flushRows();
    // rowHost is a local, so the store is detached from it before it goes out of scope.
    store::setEcho(nullptr);
    EXPECT_EQ(beforeFlush, expected) << "every line the text finished, in order, the scrolled ones too";
    expected.push_back("last");
    EXPECT_EQ(rowsOut, expected) << "flushing writes the unfinished row";
}

}  // namespace
