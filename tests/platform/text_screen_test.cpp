// The terminal text screen and keyboard with stdin and stdout on pipes: plain rows, safe glyphs,
// keys and key events, the pending Escape, and stdin's flags given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/machine/key_queue.h"
#include "platform/backends/terminal/terminal.h"
#include "support/pty.h"

namespace {

namespace term = platform::terminal;

class PipedTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        std::fflush(stdout);
        ASSERT_EQ(::pipe(input_), 0);
        ASSERT_EQ(::pipe(output_), 0);
        savedIn_ = ::dup(STDIN_FILENO);
        savedOut_ = ::dup(STDOUT_FILENO);
        ::dup2(input_[0], STDIN_FILENO);
        ::dup2(output_[1], STDOUT_FILENO);
        term::open();
        // The text screen's store lives as long as the process: cells an earlier test left would go
        // out as finished rows at this test's mode set. Start from a blank screen and an empty pipe.
        term::textScreen()->setTextMode();
        written();
    }
    void TearDown() override { putBack(); }
    // Gives the test's own stdin and stdout back (before assertions that print).
    void putBack() {
        if (savedIn_ < 0) return;
        // The key queue and the last key event outlive a restore: read out what a test left, so
        // that the next one starts with none.
        while (term::keyboard()->keyWaiting()) term::keyboard()->readKey();
        platform::keyqueue::setLastScanCode(0);
        term::restore();
        ::dup2(savedIn_, STDIN_FILENO);
        ::dup2(savedOut_, STDOUT_FILENO);
        for (int fd : {savedIn_, savedOut_, input_[0], input_[1], output_[0], output_[1]}) ::close(fd);
        savedIn_ = savedOut_ = -1;
    }
    void type(const std::string& bytes) { ASSERT_EQ(::write(input_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    std::string written() {
        std::string text;
        const int flags = fcntl(output_[0], F_GETFL);
        fcntl(output_[0], F_SETFL, flags | O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(output_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        return text;
    }
    int input_[2] = {-1, -1}, output_[2] = {-1, -1};
    int savedIn_ = -1, savedOut_ = -1;
};

TEST_F(PipedTerminal, KeysAndTheirEventsAsThePortWouldShowThem) {
    const platform::Keyboard* keys = term::keyboard();
    type("x");
    const bool waiting = keys->keyWaiting();
    const int first = keys->readKey();
    const uint8_t afterX = keys->lastScanCode();
    type("\x1b[A");
    const uint8_t afterArrow = keys->lastScanCode();
    std::string arrow;
    while (keys->keyWaiting()) arrow += static_cast<char>(keys->readKey());
    type("\x1b");
    const uint8_t escapeAtOnce = keys->lastScanCode();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const uint8_t escapeLater = keys->lastScanCode();
    putBack();
    EXPECT_TRUE(waiting);
    EXPECT_EQ(first, 'x');
    EXPECT_EQ(afterX, 0x2D | 0x80) << "a typed key shows as pressed and released";
    EXPECT_EQ(afterArrow, 0x48 | 0x80) << "a cursor key is not Escape";
    EXPECT_EQ(arrow, "\x1b[A") << "the sequence is queued as it came";
    EXPECT_NE(escapeAtOnce, 0x81) << "a lone Escape waits a moment for the rest of a sequence";
    EXPECT_EQ(escapeLater, 0x81) << "then it is the Escape key";
}

TEST_F(PipedTerminal, KeysFromAWindowJoinTheTerminalsKeysInOneQueue) {
    // The window backend queues its keys and reads them through the terminal's keyboard, so keys
    // typed into either come out once each, in the order they arrived.
    const platform::Keyboard* keys = term::keyboard();
    type("a");
    const bool typedSeen = keys->keyWaiting();
    platform::keyqueue::pushKey('b');
    platform::keyqueue::setLastScanCode(0x30);
    const uint8_t windowEvent = keys->lastScanCode();
    type("c");
    std::string order;
    while (keys->keyWaiting()) order += static_cast<char>(keys->readKey());
    const int afterAll = keys->readKey();
    putBack();
    EXPECT_TRUE(typedSeen);
    EXPECT_EQ(windowEvent, 0x30) << "the window's key event is the keyboard's last event";
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(afterAll, 0) << "an empty queue reads as 0";
}

TEST_F(PipedTerminal, PlainOutputWritesEachFinishedRowOnceWithSafeGlyphs) {
    const platform::TextScreen* screen = term::textScreen();
    screen->setTextMode();
    screen->writeCell(0, 0x0B00 | 'o');
    screen->writeCell(1, 0x0B00 | 'k');
    screen->writeCell(2, 0x0B00 | 0x07);  // a bell byte from outside must not ring
    screen->setCursor(1, 0);
    screen->writeCell(80, 0x0C00 | 'z');
    const std::string firstRow = written();
    screen->setCursor(2, 0);
    const std::string secondRow = written();
    putBack();
    EXPECT_EQ(firstRow, "ok\xEF\xBF\xBD\n");
    EXPECT_EQ(secondRow, "z\n");
}

// The shell shares stdin and stdout with us: neither is ever made non-blocking, and an empty pipe
// still holds no key read.
TEST_F(PipedTerminal, StdinAndStdoutStayBlockingAndKeysAreReadWithoutWaiting) {
    alarm(10);  // a read that waits for input would hang here
    const bool keyOnEmptyPipe = term::keyboard()->keyWaiting();
    type("k");
    const bool keyTyped = term::keyboard()->keyWaiting();
    alarm(0);
    const bool nonBlockingWhileOpen = ((fcntl(STDIN_FILENO, F_GETFL) | fcntl(STDOUT_FILENO, F_GETFL)) & O_NONBLOCK) != 0;
    term::restore();
    const bool nonBlockingAfter = ((fcntl(STDIN_FILENO, F_GETFL) | fcntl(STDOUT_FILENO, F_GETFL)) & O_NONBLOCK) != 0;
    putBack();
    EXPECT_FALSE(keyOnEmptyPipe);
    EXPECT_TRUE(keyTyped) << "keys are read without waiting";
    EXPECT_FALSE(nonBlockingWhileOpen) << "stdin or stdout made non-blocking for the shell too";
    EXPECT_FALSE(nonBlockingAfter) << "whoever reads stdin next gets it as it was";
}

// A terminal nobody reads (a stalled ssh session) must not hold the text screen: writing goes on,
// and once the terminal reads again it gets the screen as it is.
TEST(StalledTerminal, TextWrittenWhileNobodyReadsNeverWaitsAndTheScreenIsDrawnAgainAfter) {
    testsupport::Pty pty;
    ASSERT_TRUE(pty.open(80, 25));
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(pty.program(), STDOUT_FILENO);
    term::open();
    const platform::TextScreen* text = term::textScreen();
    alarm(30);  // a write that waits for the terminal would hang here
    text->setTextMode();
    // A countdown's worth of cell writes and more, far beyond what the terminal holds.
    for (int turn = 0; turn < 20000; ++turn) {
        text->writeCell(turn % 2000, static_cast<uint16_t>(0x0B00 | ('0' + turn % 10)));
    }
    alarm(0);
    // The terminal reads again: the next write brings the whole screen.
    pty.readUntilQuiet(0);
    text->writeCell(0, 0x0B41);
    const std::string received = pty.readUntilQuiet(20);
    term::restore();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_NE(received.find("\x18\x1b[H"), std::string::npos) << "the screen was not drawn again";
    EXPECT_NE(received.find("A123456789"), std::string::npos) << "the redrawn screen lacks the cells written";
}

// What a terminal nobody reads never took was for that terminal alone: the next terminal the
// program writes to (after a restore and a new open) must not receive it.
TEST(StalledTerminal, WhatAStalledTerminalNeverTookDoesNotReachTheNextOne) {
    testsupport::Pty stalled, next;
    ASSERT_TRUE(stalled.open(80, 25));
    ASSERT_TRUE(next.open(80, 25));
    // The stalled terminal is full before the program writes a byte.
    const int filler = ::open(ttyname(stalled.program()), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(filler, 0);
    const std::string block(4096, '.');
    // The kernel moves what was written on in the background: full is when it stays full.
    for (int quiet = 0; quiet < 5;) {
        if (::write(filler, block.data(), block.size()) > 0) {
            quiet = 0;
        } else {
            ++quiet;
            usleep(10000);
        }
    }
    ::close(filler);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(stalled.program(), STDOUT_FILENO);
    term::open();
    term::textScreen()->setTextMode();
    term::textScreen()->writeCell(5, 0x0B00 | 'Q');
    term::restore();  // the stalled terminal takes nothing: its drain gives up
    ::dup2(next.program(), STDOUT_FILENO);
    term::open();
    term::textScreen()->setTextMode();
    term::textScreen()->writeCell(6, 0x0B00 | 'R');
    const std::string received = next.readUntilQuiet(20);
    term::restore();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_NE(received.find('R'), std::string::npos) << "the new terminal did not get its own cell";
    EXPECT_EQ(received.find('Q'), std::string::npos) << "the stalled terminal's bytes went to the new one";
}

}  // namespace
