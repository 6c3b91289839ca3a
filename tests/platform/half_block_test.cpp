// Half-block playback: where the picture goes on the terminal, what the terminal ends up showing
// (read back through a small terminal model), that only changed cells are sent, and that the card
// gives the terminal back on leaving graphics.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake/fake.h"
#include "platform/backends/terminal/terminal.h"
#include "platform/backends/terminal/video.h"
#include "platform/machine/virtual_card.h"
#include "support/pty.h"

namespace {

using platform::terminal::HalfBlockView;

// Just enough of a terminal for what the half-block drawing sends: absolute and forward cursor
// moves, carriage return and line feed, automatic wrap at the right margin, 24-bit colours (one or
// both in an escape), blanks and upper, lower and full blocks, the synchronized-output brackets.
// Other private modes and erasing are accepted and ignored.
struct TerminalModel {
    struct Cell {
        uint32_t upper = 0xFFFFFFFF, lower = 0xFFFFFFFF;  // never written
    };
    int columns, rows;
    std::vector<Cell> cells;
    int row = 0, column = 0;
    bool wrapPending = false;
    uint32_t foreground = 0xFFFFFF, background = 0;
    int cellsWritten = 0;
    int syncBegins = 0, syncEnds = 0;
    bool syncOpen = false;
    bool wroteOutsideSync = false;

    TerminalModel(int c, int r) : columns(c), rows(r), cells(static_cast<size_t>(c) * r) {}

    void put(uint32_t upper, uint32_t lower) {
        if (wrapPending) {
            column = 0;
            row = std::min(row + 1, rows - 1);
            wrapPending = false;
        }
        if (row >= 0 && row < rows && column >= 0 && column < columns)
            cells[static_cast<size_t>(row) * columns + column] = {upper, lower};
        ++cellsWritten;
        wroteOutsideSync |= !syncOpen;
        if (column + 1 < columns) ++column;
        else wrapPending = true;
    }

    void sgr(const std::string& params) {
        std::vector<unsigned> n;
        for (size_t p = 0; p <= params.size();) {
            const size_t q = params.find(';', p);
            n.push_back(static_cast<unsigned>(std::stoul("0" + params.substr(p, q - p))));
            if (q == std::string::npos) break;
            p = q + 1;
        }
        for (size_t k = 0; k < n.size();) {
            if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
                (n[k] == 38 ? foreground : background) = n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4];
                k += 5;
            } else {
                ++k;
            }
        }
    }

    void feed(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                const std::string params = bytes.substr(i + 2, end - i - 2);
                const char final = bytes[end];
                if (final == 'H') {
                    int r = 1, c = 1;
                    std::sscanf(params.c_str(), "%d;%d", &r, &c);
                    row = r - 1;
                    column = c - 1;
                    wrapPending = false;
                } else if (final == 'C') {
                    const int n = params.empty() ? 1 : std::stoi(params);
                    column = std::min(column + n, columns - 1);
                    wrapPending = false;
                } else if (final == 'm') {
                    sgr(params);
                } else if (params == "?2026" && final == 'h') {
                    ++syncBegins;
                    syncOpen = true;
                } else if (params == "?2026" && final == 'l') {
                    ++syncEnds;
                    syncOpen = false;
                } else if (!(params.size() > 1 && params[0] == '?' && (final == 'h' || final == 'l')) &&
                           !(params == "2" && final == 'J')) {
                    ADD_FAILURE() << "unexpected escape " << params << final;
                }
                i = end + 1;
            } else if (bytes[i] == '\r') {
                column = 0;
                wrapPending = false;
                ++i;
            } else if (bytes[i] == '\n') {
                row = std::min(row + 1, rows - 1);
                wrapPending = false;
                ++i;
            } else if (bytes.compare(i, 3, "\xE2\x96\x80") == 0) {
                put(foreground, background);
                i += 3;
            } else if (bytes.compare(i, 3, "\xE2\x96\x84") == 0) {
                put(background, foreground);
                i += 3;
            } else if (bytes.compare(i, 3, "\xE2\x96\x88") == 0) {
                put(foreground, foreground);
                i += 3;
            } else if (bytes[i] == ' ') {
                put(background, background);
                ++i;
            } else {
                ADD_FAILURE() << "unexpected byte 0x" << std::hex << (static_cast<unsigned>(bytes[i]) & 0xFF);
                ++i;
            }
        }
    }
    const Cell& at(int r, int c) const { return cells[static_cast<size_t>(r) * columns + c]; }
};

std::vector<uint16_t> flatFrame(int width, int height, uint16_t colour) {
    return std::vector<uint16_t>(static_cast<size_t>(width) * height, colour);
}
const uint8_t* bytesOf(const std::vector<uint16_t>& frame) { return reinterpret_cast<const uint8_t*>(frame.data()); }

TEST(HalfBlockFit, ThePictureKeepsItsShapeCentredOnTheTerminal) {
    const struct {
        int screenWidth, screenHeight;
        bool square;
        int columns, rows;
        int left, top, width, height;
    } Cases[] = {
        {320, 240, false, 120, 40, 6, 0, 107, 80},   // wide terminal: full height
        {320, 200, false, 80, 24, 8, 0, 64, 48},     // 4:3 like 320x240
        {320, 200, true, 80, 24, 1, 0, 77, 48},      // square pixels: 16:10
        {640, 480, false, 200, 30, 60, 0, 80, 60},
        {320, 240, false, 40, 50, 0, 34, 40, 30},    // tall terminal: full width, centred on a cell row
        {320, 240, false, 0, 0, 0, 0, 0, 0},         // no terminal size: nothing to draw
    };
    for (const auto& c : Cases) {
        HalfBlockView view;
        platform::terminal::fitHalfBlocks(view, c.screenWidth, c.screenHeight, c.square, c.columns, c.rows);
        EXPECT_TRUE(view.left == c.left && view.top == c.top && view.width == c.width && view.height == c.height)
            << c.screenWidth << "x" << c.screenHeight << (c.square ? " square" : "") << " on " << c.columns << "x"
            << c.rows << ": got " << view.width << "x" << view.height << " at (" << view.left << ", " << view.top
            << "), expected " << c.width << "x" << c.height << " at (" << c.left << ", " << c.top << ")";
    }
}

TEST(HalfBlockDraw, TheTerminalShowsThePictureTwoPixelsToACellWithBlackAround) {
    // 320x240 on 10x3 cells: an 8x6-pixel picture (one cell column of black on each side). Four
    // vertical bars, the lower half of the screen in other colours.
    HalfBlockView view;
    platform::terminal::fitHalfBlocks(view, 320, 240, false, 10, 3);
    ASSERT_EQ(view.width, 8);
    ASSERT_EQ(view.height, 6);
    const uint16_t Upper[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const uint32_t Upper24[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const uint16_t Lower[4] = {0xFFE0, 0x07FF, 0xF81F, 0x0000};
    const uint32_t Lower24[4] = {0xFFFF00, 0x00FFFF, 0xFF00FF, 0x000000};
    std::vector<uint16_t> frame(320 * 240);
    for (int y = 0; y < 240; ++y) {
        // Through a pointer: GCC 12 with -fsanitize=undefined misreads "(c ? array1 : array2)[i]".
        const uint16_t* colours = y < 120 ? Upper : Lower;
        for (int x = 0; x < 320; ++x) frame[static_cast<size_t>(y) * 320 + x] = colours[x / 80];
    }

    std::string out;
    platform::terminal::drawHalfBlocks(view, bytesOf(frame), out);
    TerminalModel terminal(10, 3);
    terminal.feed(out);
    EXPECT_EQ(terminal.syncBegins, 1);
    EXPECT_EQ(terminal.syncEnds, 1);
    EXPECT_FALSE(terminal.wroteOutsideSync) << "cells sent outside synchronized output";
    EXPECT_EQ(terminal.cellsWritten, 30) << "the first frame sends every cell";
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 10; ++column) {
            const TerminalModel::Cell& cell = terminal.at(row, column);
            uint32_t upper = 0, lower = 0;
            if (column >= 1 && column <= 8) {
                const int bar = (column - 1) / 2;
                // Picture rows 0-2 come from the upper half of the screen, rows 3-5 from the lower.
                const uint32_t* upperColours = 2 * row < 3 ? Upper24 : Lower24;
                const uint32_t* lowerColours = 2 * row + 1 < 3 ? Upper24 : Lower24;
                upper = upperColours[bar];
                lower = lowerColours[bar];
            }
            EXPECT_TRUE(cell.upper == upper && cell.lower == lower)
                << "cell (" << row << ", " << column << "): got " << std::hex << cell.upper << "/" << cell.lower
                << ", expected " << upper << "/" << lower;
        }
}

TEST(HalfBlockDraw, ThinLinesAreAveragedNotDropped) {
    // 640x480 with every other row black, as the alternate-line modes draw: each picture pixel
    // averages white and black rows and comes out mid grey, never all white or all black.
    std::vector<uint16_t> frame(640 * 480, 0);
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 640; ++x) frame[static_cast<size_t>(y) * 640 + x] = 0xFFFF;
    HalfBlockView view;
    platform::terminal::fitHalfBlocks(view, 640, 480, false, 40, 15);
    std::string out;
    platform::terminal::drawHalfBlocks(view, bytesOf(frame), out);
    TerminalModel terminal(40, 15);
    terminal.feed(out);
    const TerminalModel::Cell& cell = terminal.at(7, 20);
    const uint32_t grey = platform::terminal::quantiseColour(0x808080, platform::terminal::ColourStep);
    EXPECT_EQ(cell.upper, grey) << std::hex << "got " << cell.upper;
    EXPECT_EQ(cell.lower, grey) << std::hex << "got " << cell.lower;
}

TEST(HalfBlockDraw, OnlyChangedCellsAreSentAndAnUnchangedFrameSendsNothing) {
    HalfBlockView view;
    platform::terminal::fitHalfBlocks(view, 320, 240, false, 40, 15);  // 40x30 pixels, 8x8 source each
    std::vector<uint16_t> frame = flatFrame(320, 240, 0x1234);
    TerminalModel terminal(40, 15);
    std::string out;
    platform::terminal::drawHalfBlocks(view, bytesOf(frame), out);
    terminal.feed(out);
    ASSERT_EQ(terminal.cellsWritten, 40 * 15);

    out.clear();
    platform::terminal::drawHalfBlocks(view, bytesOf(frame), out);
    EXPECT_EQ(out, "") << "an unchanged frame sent bytes";

    // A quarter of picture pixel (13, 9) turns white: the cell at row 4, column 13 changes.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) frame[static_cast<size_t>(9 * 8 + 2 + y) * 320 + 13 * 8 + 2 + x] = 0xFFFF;
    out.clear();
    platform::terminal::drawHalfBlocks(view, bytesOf(frame), out);
    const int before = terminal.cellsWritten;
    terminal.feed(out);
    EXPECT_EQ(terminal.cellsWritten - before, 1);
    EXPECT_FALSE(terminal.wroteOutsideSync);
    EXPECT_NE(terminal.at(4, 13).lower, terminal.at(4, 12).lower) << "the changed cell does not show the change";
    EXPECT_EQ(terminal.at(4, 13).upper, terminal.at(4, 12).upper);

    // A new fit (the terminal changed size) sends the whole grid again.
    platform::terminal::fitHalfBlocks(view, 320, 240, false, 40, 15);
    out.clear();
    platform::terminal::drawHalfBlocks(view, bytesOf(frame), out);
    const int beforeRefit = terminal.cellsWritten;
    terminal.feed(out);
    EXPECT_EQ(terminal.cellsWritten - beforeRefit, 40 * 15);
}

// A 320x240 frame whose picture on a grid of 320 / blockSize columns is `colours` (one RGB565 value a
// picture pixel, rows of `columns`): each picture pixel a flat block of blockSize x blockSize.
std::vector<uint16_t> blockFrame(const std::vector<uint16_t>& colours, int columns, int blockSize) {
    std::vector<uint16_t> frame(320 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            frame[static_cast<size_t>(y) * 320 + x] = colours[static_cast<size_t>(y / blockSize) * columns + x / blockSize];
    return frame;
}

constexpr uint16_t K = 0x0000, R = 0xF800, G = 0x07E0, B = 0x001F, W = 0xFFFF, Y = 0xFFE0;

TEST(HalfBlockDraw, TheBytesForAFixedFramePairAreExactlyWhatChanged) {
    // 320x240 on 8x3 cells: 8x6 picture pixels of 40x40, filling the grid. Rows of picture pixels;
    // a cell is two of them (upper, lower).
    HalfBlockView view;
    platform::terminal::fitHalfBlocks(view, 320, 240, false, 8, 3);
    ASSERT_TRUE(view.width == 8 && view.height == 6 && view.left == 0 && view.top == 0);
    const std::vector<uint16_t> first(48, K);
    const std::vector<uint16_t> second = {
        K, R, R, K, K, K, K, W,  //
        K, K, R, K, R, K, K, W,  //
        K, G, K, K, K, K, K, K,  //
        K, G, K, K, K, K, K, K,  //
        K, K, K, B, K, Y, K, K,  //
        K, K, K, Y, K, B, K, K,
    };
    std::string out;
    platform::terminal::drawHalfBlocks(view, bytesOf(blockFrame(first, 8, 40)), out);
    // Every cell once: one colour, then blanks that wrap from row to row.
    EXPECT_EQ(out, "\x1b[?2026h\x1b[1H\x1b[48;2;0;0;0m" + std::string(24, ' ') + "\x1b[?2026l");

    out.clear();
    platform::terminal::drawHalfBlocks(view, bytesOf(blockFrame(second, 8, 40)), out);
    const std::string expected =
        "\x1b[?2026h"
        "\x1b[1;2H\x1b[38;2;255;0;0m\xE2\x96\x80"  // (0,1) red over black: foreground only
        "\xE2\x96\x88"                              // (0,2) red: a full block in the foreground
        " "                                          // (0,3) unchanged, written again: shorter than a move
        "\xE2\x96\x84"                              // (0,4) black over red: a lower half, no escape
        "  "                                         // (0,5), (0,6) unchanged
        "\x1b[48;2;255;255;255m "                    // (0,7) white
        "\r\n\x1b[C\x1b[48;2;0;255;0m "             // (1,1) green, on the next row
        "\x1b[3;4H\x1b[38;2;0;0;255;48;2;255;255;0m\xE2\x96\x80"  // (2,3) blue over yellow: both in one
        "\x1b[C\xE2\x96\x84"                        // (2,5) yellow over blue with the same colours
        "\x1b[?2026l";
    EXPECT_EQ(out, expected);

    TerminalModel terminal(8, 3);
    terminal.feed("\x1b[?2026h\x1b[1H\x1b[48;2;0;0;0m" + std::string(24, ' ') + "\x1b[?2026l");
    terminal.feed(out);
    EXPECT_EQ(terminal.at(0, 3).upper, 0u);
    EXPECT_EQ(terminal.at(2, 5).upper, 0xFFFF00u);
    EXPECT_EQ(terminal.at(2, 5).lower, 0x0000FFu);

    out.clear();
    platform::terminal::drawHalfBlocks(view, bytesOf(blockFrame(second, 8, 40)), out);
    EXPECT_EQ(out, "") << "the same frame again sent bytes";
}

TEST(HalfBlockDraw, WhatTheTerminalShowsFollowsEveryFrameOfARandomSequence) {
    // 16x6 cells, picture pixels of 20x20 from a few colours; each frame changes a random number of
    // picture pixels, from one to all, so that moves, rewrites, wraps and every glyph come up.
    HalfBlockView view;
    platform::terminal::fitHalfBlocks(view, 320, 240, false, 16, 6);
    ASSERT_TRUE(view.width == 16 && view.height == 12);
    const uint16_t Palette[] = {K, R, G, B, W, Y};
    const uint32_t Palette24[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00};
    std::mt19937 random(20);
    std::vector<int> picture(16 * 12, 0);
    TerminalModel terminal(16, 6);
    for (int frameNumber = 0; frameNumber < 300; ++frameNumber) {
        const int changes = std::uniform_int_distribution<int>(1, frameNumber % 10 == 0 ? 192 : 12)(random);
        for (int k = 0; k < changes; ++k)
            picture[std::uniform_int_distribution<size_t>(0, picture.size() - 1)(random)] =
                std::uniform_int_distribution<int>(0, 5)(random);
        std::vector<uint16_t> colours(picture.size());
        for (size_t i = 0; i < picture.size(); ++i) colours[i] = Palette[picture[i]];
        std::string out;
        platform::terminal::drawHalfBlocks(view, bytesOf(blockFrame(colours, 16, 20)), out);
        terminal.feed(out);
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 16; ++column) {
                const uint32_t upper = Palette24[picture[static_cast<size_t>(2 * row) * 16 + column]];
                const uint32_t lower = Palette24[picture[static_cast<size_t>(2 * row + 1) * 16 + column]];
                ASSERT_TRUE(terminal.at(row, column).upper == upper && terminal.at(row, column).lower == lower)
                    << "frame " << frameNumber << ", cell (" << row << ", " << column << ")";
            }
        ASSERT_FALSE(terminal.wroteOutsideSync);
    }
}

TEST(HalfBlockDraw, MovingCellsStayWithinTheToleranceAndAStillPictureEndsUpExact) {
    // Colours in near pairs (8 or 9 apart in each channel that differs): with a tolerance of 10 a
    // moving picture may show either of a pair; presented again unchanged, it shows its own.
    HalfBlockView view;
    platform::terminal::fitHalfBlocks(view, 320, 240, false, 16, 6);
    view.colourStep = 1;
    view.colourTolerance = 10;
    const uint16_t Palette[] = {0x0000, 0x0841, 0xF800, 0xF000, 0x001F, 0x0017};
    const uint32_t Palette24[] = {0x000000, 0x080808, 0xFF0000, 0xF70000, 0x0000FF, 0x0000BD};
    auto within = [](uint32_t a, uint32_t b, int tolerance) {
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    };
    std::mt19937 random(19);
    std::vector<int> picture(16 * 12, 0);
    TerminalModel terminal(16, 6);
    size_t movingBytes = 0, exactBytes = 0;
    for (int frameNumber = 0; frameNumber < 100; ++frameNumber) {
        for (int k = 0; k < 40; ++k)
            picture[std::uniform_int_distribution<size_t>(0, picture.size() - 1)(random)] =
                std::uniform_int_distribution<int>(0, 5)(random);
        std::vector<uint16_t> colours(picture.size());
        for (size_t i = 0; i < picture.size(); ++i) colours[i] = Palette[picture[i]];
        const std::vector<uint16_t> frame = blockFrame(colours, 16, 20);
        for (int still = 0; still < 2; ++still) {
            std::string out;
            platform::terminal::drawHalfBlocks(view, bytesOf(frame), out);
            (still ? exactBytes : movingBytes) += out.size();
            terminal.feed(out);
            for (int row = 0; row < 6; ++row)
                for (int column = 0; column < 16; ++column) {
                    const uint32_t upper = Palette24[picture[static_cast<size_t>(2 * row) * 16 + column]];
                    const uint32_t lower = Palette24[picture[static_cast<size_t>(2 * row + 1) * 16 + column]];
                    const TerminalModel::Cell& cell = terminal.at(row, column);
                    if (still) {
                        ASSERT_TRUE(cell.upper == upper && cell.lower == lower)
                            << "frame " << frameNumber << " presented again: cell (" << row << ", " << column
                            << ") is not exact";
                    } else {
                        ASSERT_TRUE(within(cell.upper, upper, 10) && within(cell.lower, lower, 10))
                            << "frame " << frameNumber << ": cell (" << row << ", " << column
                            << ") is further from the picture than the tolerance";
                    }
                }
        }
    }
    EXPECT_GT(exactBytes, 0u) << "no cell was ever drawn within the tolerance instead of exactly";
}

TEST(HalfBlockDraw, QuantisingKeepsBlackWhiteAndPrimariesAndRoundsToTheStep) {
    using platform::terminal::quantiseColour;
    const struct {
        uint32_t colour;
        int step;
        uint32_t expected;
    } Cases[] = {
        {0xFF0000, 15, 0xFF0000}, {0x00FF00, 15, 0x00FF00}, {0xFFFFFF, 15, 0xFFFFFF},
        {0x070708, 15, 0x00000F},  // 7 rounds down, 8 up
        {0xFAFBFC, 15, 0xFFFFFF}, {0x808080, 1, 0x808080}, {0x818283, 5, 0x828282},
    };
    for (const auto& c : Cases)
        EXPECT_EQ(quantiseColour(c.colour, c.step), c.expected)
            << std::hex << c.colour << " step " << std::dec << c.step;
}

// Everything the card writes to stdout between the mode set and leaving graphics.
std::string captureCardOutput(void (*run)(platform::VideoCard*)) {
    std::fflush(stdout);
    char path[] = "/tmp/vorex-half-block-XXXXXX";
    const int file = mkstemp(path);
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    platform::fake::install();
    platform::VideoCard* card = platform::terminal::halfBlockCard(false);
    platform::active().video = card;
    run(card);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    lseek(file, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(file);
    unlink(path);
    return text;
}

TEST(HalfBlockCard, GraphicsUseTheAlternateScreenWithoutCursorAndLeavingGivesBothBack) {
    const std::string text = captureCardOutput([](platform::VideoCard* card) {
        card->setVideoMode(0x134);
        uint8_t* screen = card->mapFrameBuffer(platform::VirtualFrameBufferBase, 320 * 240 * 2);
        std::memset(screen, 0xFF, 320 * 240 * 2);
        card->frameWritten();
        card->leaveGraphics();
        card->leaveGraphics();  // harmless twice
    });
    EXPECT_EQ(text.rfind("\x1b[?1049h\x1b[?25l", 0), 0u)
        << "does not start by hiding the cursor on the alternate screen";
    const std::string tail = "\x1b[?25h\x1b[?1049l";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "does not end by giving the cursor and screen back";
    EXPECT_EQ(text.find(tail), text.size() - tail.size()) << "left graphics more than once";
    EXPECT_NE(text.find("\x1b[48;2;255;255;255m"), std::string::npos) << "the white frame was not drawn";
    EXPECT_EQ(platform::virtualScreen().mode, 0);
}

}  // namespace

namespace {

// A 320x240 frame of 8x8 blocks whose colours shift with `frameNumber`: on 40x15 cells every cell
// changes from one frame to the next.
constexpr uint16_t Stripes[] = {K, R, G, B, W, Y};
constexpr uint32_t Stripes24[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00};
void drawStripes(uint8_t* screen, int frameNumber) {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint16_t colour = Stripes[(x / 8 + y / 8 + frameNumber) % 6];
            std::memcpy(screen + (static_cast<size_t>(y) * 320 + x) * 2, &colour, 2);
        }
}

}  // namespace

TEST(HalfBlockCard, ATerminalThatTakesNothingMoreDropsFramesAndTheShowGoesOn) {
    testsupport::Pty pty;
    ASSERT_TRUE(pty.open(40, 15));
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(pty.program(), STDOUT_FILENO);
    platform::fake::install();
    platform::VideoCard* card = platform::terminal::halfBlockCard(false);
    platform::active().video = card;
    // A write that waits for the terminal would hang here for good: end the test instead.
    alarm(60);
    card->setVideoMode(0x134);
    uint8_t* screen = card->mapFrameBuffer(platform::VirtualFrameBufferBase, 320 * 240 * 2);
    // Nobody reads the terminal while 100 frames are presented.
    int frameNumber = 0;
    for (; frameNumber < 100; ++frameNumber) {
        drawStripes(screen, frameNumber);
        card->frameWritten();
    }
    const uint32_t dropped = platform::terminal::framesDropped();

    // Once the terminal reads again, the card catches up: the last frame presented is what it shows.
    std::string received;
    for (int turn = 0; turn < 20; ++turn) {
        received += pty.readUntilQuiet(50);
        card->frameWritten();
    }
    received += pty.readUntilQuiet(50);
    const uint32_t droppedWhileReading = platform::terminal::framesDropped() - dropped;
    card->leaveGraphics();
    received += pty.readUntilQuiet(50);
    alarm(0);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    // Checked with stdout back: a failure message must not go to the terminal under test.
    EXPECT_GT(dropped, 60u) << "a terminal that takes nothing did not make the card drop frames";
    EXPECT_LT(dropped, 100u);
    EXPECT_LT(droppedWhileReading, 20u);
    TerminalModel terminal(40, 15);
    terminal.feed(received);
    EXPECT_EQ(terminal.syncBegins, terminal.syncEnds) << "a frame was cut short";
    for (int row = 0; row < 15; ++row)
        for (int column = 0; column < 40; ++column) {
            const uint32_t upper = Stripes24[(column + 2 * row + frameNumber - 1) % 6];
            const uint32_t lower = Stripes24[(column + 2 * row + 1 + frameNumber - 1) % 6];
            ASSERT_TRUE(terminal.at(row, column).upper == upper && terminal.at(row, column).lower == lower)
                << "cell (" << row << ", " << column << ") does not show the last frame";
        }
}

// A child's playback on the terminal `slave`: the stripes in graphics on the terminal backend,
// presented every 10 ms while `goOn` says so; the same picture over and over, so after the first
// a frame sends nothing unless the terminal has to be drawn again.
[[noreturn]] void playStripes(int slave, bool (*goOn)()) {
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    platform::fake::install();
    platform::terminal::open();
    platform::VideoCard* card = platform::terminal::halfBlockCard(false);
    platform::active().video = card;
    card->setVideoMode(0x134);
    drawStripes(card->mapFrameBuffer(platform::VirtualFrameBufferBase, 320 * 240 * 2), 0);
    while (goOn()) {
        card->frameWritten();
        usleep(10000);
    }
    _exit(0);
}

TEST(HalfBlockCard, CtrlZLeavesTheAlternateScreenAndContinuingDrawsThePictureAgain) {
    testsupport::Pty pty;
    ASSERT_TRUE(pty.open(40, 15));
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process group of its own, with its parent in the same session: not orphaned, so a
        // stop signal stops it as it would stop a program started from a shell.
        setpgid(0, 0);
        close(pty.terminal());
        playStripes(pty.program(), [] { return true; });
    }
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGKILL);
            kill(pid, SIGCONT);
            waitpid(pid, nullptr, 0);
        }
    } reaper{child};

    std::string shown;
    for (int turn = 0; turn < 100 && shown.find("\x1b[?2026l") == std::string::npos; ++turn)
        shown += pty.readUntilQuiet(50);
    ASSERT_NE(shown.find("\x1b[?2026l"), std::string::npos) << "the child drew no frame";
    struct termios modes{};
    ASSERT_EQ(tcgetattr(pty.program(), &modes), 0);
    EXPECT_FALSE(modes.c_lflag & ICANON) << "not in raw mode while playing";

    kill(child, SIGTSTP);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "Ctrl+Z did not stop the program";
    const std::string whileStopped = pty.readUntilQuiet(50);
    EXPECT_NE(whileStopped.find("\x1b[?25h\x1b[?1049l"), std::string::npos)
        << "stopped on the alternate screen, or with the cursor hidden";
    ASSERT_EQ(tcgetattr(pty.program(), &modes), 0);
    EXPECT_TRUE((modes.c_lflag & ICANON) && (modes.c_lflag & ECHO)) << "the shell gets the terminal in raw mode";

    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, WCONTINUED), child);
    std::string resumed;
    for (int turn = 0; turn < 100 && resumed.find("\x1b[?2026l") == std::string::npos; ++turn)
        resumed += pty.readUntilQuiet(50);
    EXPECT_EQ(resumed.rfind("\x1b[?1049h\x1b[?25l", 0), 0u) << "the alternate screen is not back first";
    TerminalModel terminal(40, 15);
    terminal.feed(resumed);
    EXPECT_EQ(terminal.cellsWritten, 40 * 15) << "the picture was not drawn again whole";
    EXPECT_TRUE(terminal.at(7, 20).upper == Stripes24[(20 + 14) % 6] && terminal.at(7, 20).lower == Stripes24[(20 + 15) % 6]);
    ASSERT_EQ(tcgetattr(pty.program(), &modes), 0);
    EXPECT_FALSE(modes.c_lflag & ICANON) << "raw mode is not back";
}

namespace {

// The state letter of a process in /proc/PID/stat ('T' when stopped), or '?'.
char processState(pid_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file) return '?';
    char line[512] = "";
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    return close && close[1] == ' ' ? close[2] : '?';
}

}  // namespace

// Under a wrapper shell (sh -c 'vorex --terminal', make run) Ctrl+Z stops the wrapper as well,
// and the shell that started the job takes the terminal back as soon as the wrapper stops, which
// may be before the program's stop handler has given the terminal back. Here the scripted shell
// takes it first, every time: the program must still stop, and play on after fg.
TEST(HalfBlockCard, CtrlZUnderAWrapperShellStopsAndFgPlaysOn) {
    testsupport::Pty pty;
    ASSERT_TRUE(pty.open(40, 15));
    int commands[2], replies[2];
    ASSERT_EQ(pipe(commands), 0);
    ASSERT_EQ(pipe(replies), 0);
    std::fflush(stdout);
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        // The interactive shell: a session of its own with the terminal as its controlling one.
        close(pty.terminal());
        setsid();
        ioctl(pty.program(), TIOCSCTTY, 0);
        signal(SIGTTOU, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        prctl(PR_SET_CHILD_SUBREAPER, 1);  // the program is reaped here once the wrapper is gone
        const pid_t wrapper = fork();
        if (wrapper == 0) {
            // The wrapper (sh -c) and the program in one process group, the job, with the signals
            // the shell ignores back at their defaults, as a shell starts its jobs.
            setpgid(0, 0);
            signal(SIGTTOU, SIG_DFL);
            signal(SIGHUP, SIG_DFL);
            const pid_t show = fork();
            // Until the wrapper is gone (the terminal's SIGHUP handler only asks to stop).
            if (show == 0) playStripes(pty.program(), [] { return getppid() == getpgrp(); });
            (void)!write(replies[1], &show, sizeof show);
            int status = 0;
            while (waitpid(show, &status, 0) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        setpgid(wrapper, wrapper);
        tcsetpgrp(pty.program(), wrapper);
        char command = 0;
        while (read(commands[0], &command, 1) == 1) {
            if (command == 'z') {
                // The terminal back to the shell first, then the stop: the order the race can take.
                tcsetpgrp(pty.program(), getpgrp());
                killpg(wrapper, SIGTSTP);
                int status = 0;
                waitpid(wrapper, &status, WUNTRACED);
            } else if (command == 'f') {
                tcsetpgrp(pty.program(), wrapper);
                killpg(wrapper, SIGCONT);
            } else {
                break;
            }
            (void)!write(replies[1], &command, 1);
        }
        killpg(wrapper, SIGKILL);
        killpg(wrapper, SIGCONT);
        while (wait(nullptr) > 0 || errno == EINTR) {
        }
        _exit(0);
    }
    close(commands[0]);
    close(replies[1]);
    // The shell ends the job and itself before the terminal closes (a hang-up would leave the
    // program running on its own).
    struct Reaper {
        pid_t pid;
        int commands;
        void operator()() {
            if (pid <= 0) return;
            (void)!write(commands, "q", 1);
            close(commands);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
        ~Reaper() { (*this)(); }
    } reaper{shell, commands[1]};
    pid_t show = 0;
    ASSERT_EQ(read(replies[0], &show, sizeof show), static_cast<ssize_t>(sizeof show));

    std::string shown;
    for (int turn = 0; turn < 100 && shown.find("\x1b[?2026l") == std::string::npos; ++turn)
        shown += pty.readUntilQuiet(50);
    ASSERT_NE(shown.find("\x1b[?2026l"), std::string::npos) << "the program drew no frame";

    char reply = 0;
    ASSERT_EQ(write(commands[1], "z", 1), 1);
    ASSERT_EQ(read(replies[0], &reply, 1), 1);
    char state = '?';
    for (int turn = 0; turn < 300 && (state = processState(show)) != 'T'; ++turn) usleep(10000);
    EXPECT_EQ(state, 'T') << "Ctrl+Z did not stop the program";
    pty.readUntilQuiet(50);

    ASSERT_EQ(write(commands[1], "f", 1), 1);
    ASSERT_EQ(read(replies[0], &reply, 1), 1);
    std::string resumed;
    for (int turn = 0; turn < 100 && resumed.find("\x1b[?2026l") == std::string::npos; ++turn)
        resumed += pty.readUntilQuiet(50);
    EXPECT_NE(resumed.find("\x1b[?2026l"), std::string::npos) << "after fg the program stays stopped";
    EXPECT_NE(processState(show), 'T') << "after fg the program stays stopped";
    reaper();
    close(replies[0]);
}
