// Half-block playback on the terminal. See video.h.
#include "platform/terminal/video.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/terminal/terminal.h"
#include "platform/virtual_card.h"

namespace platform::terminal {

// ---- geometry and drawing ----

namespace {

// Source range of picture pixel i out of n over a source of `size` pixels: an even share when
// shrinking, at least one pixel when growing.
void shareOut(int size, int n, std::vector<int>& begin, std::vector<int>& end) {
    // Each picture pixel gets a half-open source range [begin, end), computed in 64-bit so i times
    // size cannot overflow; e.g. size 200, n 400: pixel 0 gets end 0, lifted to 1, and pixel 1
    // gets 0 to 1, so no range is ever empty.
    begin.resize(static_cast<size_t>(n));
    end.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int b = static_cast<int>(int64_t{i} * size / n);
        const int e = static_cast<int>(int64_t{i + 1} * size / n);
        begin[static_cast<size_t>(i)] = b;
        end[static_cast<size_t>(i)] = std::max(e, b + 1);
    }
}

// RGB565 channel widths to 8 bits by bit replication (31 -> 255, 63 -> 255).
constexpr int Widen5(int v) { return (v << 3) | (v >> 2); }
constexpr int Widen6(int v) { return (v << 2) | (v >> 4); }

void computePicture(HalfBlockView& view, const uint8_t* pixels) {
    const int w = view.screenWidth;
    // The colour sums are per source column and sized to the mode width; they are reused and
    // zeroed for each picture row.
    std::vector<uint32_t> red(static_cast<size_t>(w)), green(static_cast<size_t>(w)), blue(static_cast<size_t>(w));
    for (int y = 0; y < view.height; ++y) {
        const int rb = view.rowBegin[static_cast<size_t>(y)], re = view.rowEnd[static_cast<size_t>(y)];
        std::fill(red.begin(), red.end(), 0u);
        std::fill(green.begin(), green.end(), 0u);
        std::fill(blue.begin(), blue.end(), 0u);
        // First pass: each source column is summed over this picture row's source rows, so each
        // source pixel is widened once per picture row.
        for (int sy = rb; sy < re; ++sy) {
            const uint8_t* row = pixels + static_cast<size_t>(sy) * w * 2;
            for (int sx = 0; sx < w; ++sx) {
                // Pixels are read as little-endian RGB565: low byte first, red in the top five
                // bits.
                const int p = row[2 * sx] | (row[2 * sx + 1] << 8);
                red[static_cast<size_t>(sx)] += static_cast<uint32_t>(Widen5(p >> 11));
                green[static_cast<size_t>(sx)] += static_cast<uint32_t>(Widen6((p >> 5) & 63));
                blue[static_cast<size_t>(sx)] += static_cast<uint32_t>(Widen5(p & 31));
            }
        }
        for (int x = 0; x < view.width; ++x) {
            const int cb = view.columnBegin[static_cast<size_t>(x)], ce = view.columnEnd[static_cast<size_t>(x)];
            uint32_t r = 0, g = 0, b = 0;
            for (int sx = cb; sx < ce; ++sx) {
                r += red[static_cast<size_t>(sx)];
                g += green[static_cast<size_t>(sx)];
                b += blue[static_cast<size_t>(sx)];
            }
            // n counts the source pixels summed; e.g. a block of 4 columns by 2 rows gives n 8,
            // and a flat red of 255 sums to 2040, so (2040 + 4) / 8 = 255.
            const uint32_t n = static_cast<uint32_t>((ce - cb) * (re - rb));
            // Rounded to nearest: a flat area keeps its exact colour.
            view.picture[static_cast<size_t>(y) * view.width + x] =
                ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
        }
    }
}

// Grid cells outside the centred picture read as black (0), which gives the bars; the picture
// holds colours as 0xRRGGBB.
uint32_t gridPixel(const HalfBlockView& view, int x, int y) {
    const int px = x - view.left, py = y - view.top;
    if (px < 0 || px >= view.width || py < 0 || py >= view.height) return 0;
    return view.picture[static_cast<size_t>(py) * view.width + px];
}

// Layer 38 sets the foreground and 48 the background, both in 24-bit form as red;green;blue.
void appendColour(std::string& out, int layer, uint32_t colour) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;2;%u;%u;%um", layer, colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF);
    out += text;
}

}  // namespace

// Each terminal row carries two picture rows, so the grid is columns by twice the rows. Shapes are
// compared by cross-multiplying; e.g. a 4 by 3 shape on 80 by 25 gives 80*3 = 240 against 50*4 =
// 200, so the height fills 50 and the width is (200 + 1) / 3 = 67, with left (80 - 67) / 2 = 6.
void fitHalfBlocks(HalfBlockView& view, int screenWidth, int screenHeight, bool squarePixels, int columns,
                   int rows) {
    view.columns = std::max(columns, 0);
    view.rows = std::max(rows, 0);
    view.screenWidth = screenWidth;
    view.screenHeight = screenHeight;
    int shapeWidth = 0, shapeHeight = 0;
    displayedShape(screenWidth, screenHeight, squarePixels, shapeWidth, shapeHeight);
    const int gridWidth = view.columns, gridHeight = 2 * view.rows;
    if (shapeWidth <= 0 || shapeHeight <= 0 || gridWidth == 0 || gridHeight == 0) {
        view.width = view.height = 0;
    } else if (int64_t{gridWidth} * shapeHeight <= int64_t{gridHeight} * shapeWidth) {
        // Narrow grid: full width.
        view.width = gridWidth;
        view.height = std::max(1, static_cast<int>((int64_t{gridWidth} * shapeHeight + shapeWidth / 2) / shapeWidth));
        view.height = std::min(view.height, gridHeight);
    } else {
        view.height = gridHeight;
        view.width = std::max(1, static_cast<int>((int64_t{gridHeight} * shapeWidth + shapeHeight / 2) / shapeHeight));
        view.width = std::min(view.width, gridWidth);
    }
    view.left = (gridWidth - view.width) / 2;
    // An odd picture height still takes a whole terminal row for its last line.
    const int pictureRows = (view.height + 1) / 2;
    // The top is kept even so the picture starts on the upper half of a cell.
    view.top = 2 * ((view.rows - pictureRows) / 2);
    shareOut(screenWidth, view.width, view.columnBegin, view.columnEnd);
    shareOut(screenHeight, view.height, view.rowBegin, view.rowEnd);
    view.picture.assign(static_cast<size_t>(view.width) * view.height, 0);
    // Setting every sent cell to UnknownCell forces the next draw to write the whole grid.
    view.sent.assign(static_cast<size_t>(view.columns) * view.rows, UnknownCell);
}

// Only cells whose pair of colours differs from what was last sent are written, so an unchanged
// frame appends nothing. With no pixels the last computed picture is drawn again.
void drawHalfBlocks(HalfBlockView& view, const uint8_t* pixels, std::string& out) {
    if (view.width > 0 && pixels) computePicture(view, pixels);
    const size_t startSize = out.size();
    int cursorRow = -1, cursorColumn = -1;  // where the next character lands; -1: unknown
    // -1 matches no 24-bit colour, so the first written cell always sets its colours.
    int64_t foreground = -1, background = -1;
    for (int row = 0; row < view.rows; ++row) {
        for (int column = 0; column < view.columns; ++column) {
            const uint32_t upper = gridPixel(view, column, 2 * row);
            const uint32_t lower = gridPixel(view, column, 2 * row + 1);
            // The upper colour goes in the high 32 bits and the lower in the low 32 bits, so one
            // compare tells if either half changed.
            const uint64_t cell = uint64_t{upper} << 32 | lower;
            uint64_t& sent = view.sent[static_cast<size_t>(row) * view.columns + column];
            if (sent == cell) continue;
            sent = cell;
            // The synchronized-update start is written only once a changed cell is found.
            if (out.size() == startSize) out += "\x1b[?2026h";
            if (row != cursorRow || column != cursorColumn) {
                char move[32];
                std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
                out += move;
            }
            // The lower half is the cell background; the upper half is the foreground of the
            // half-block glyph, and a cell with equal halves is written as a space, so it needs no
            // foreground.
            if (background != lower) {
                appendColour(out, 48, lower);
                background = lower;
            }
            if (upper == lower) {
                out += ' ';
            } else {
                if (foreground != upper) {
                    appendColour(out, 38, upper);
                    foreground = upper;
                }
                out += "\xE2\x96\x80";  // U+2580 upper half block
            }
            cursorRow = row;
            // After the last column the cursor waits to wrap: place it explicitly next time.
            cursorColumn = column + 1 < view.columns ? column + 1 : -1;
        }
    }
    // Attributes are reset and the synchronized update is ended only if something was written.
    if (out.size() != startSize) out += "\x1b[0m\x1b[?2026l";
}

// ---- the card ----

namespace {

constexpr uint32_t RefreshMilliHertz = 60000;  // a 60 Hz display for the retrace wait

HalfBlockView view;
bool squarePixels = false;
bool inGraphics = false;
// Set by the SIGWINCH handler and cleared by drawFrame or a mode set; it is the only state the
// handler writes.
volatile sig_atomic_t resized = 0;
// The handler found when watching began, kept so the signal can be passed on to it.
struct sigaction previousWinch;
// Kept between frames so that each frame reuses the string's storage.
std::string frameBytes;

// The terminal may be slow to take a frame; a full pipe is waited on, not dropped.
void writeAll(const std::string& bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // When output would block, this waits up to 100 ms for the terminal to accept more,
            // then tries again.
            struct pollfd wait = {STDOUT_FILENO, POLLOUT, 0};
            ::poll(&wait, 1, 100);
        } else {
            return;  // the terminal is gone; nothing to show it on
        }
    }
}

void onWindowChange(int signalNumber) {
    resized = 1;
    // Only a plain function handler is chained; SA_SIGINFO handlers, default and ignore are not
    // called.
    if (previousWinch.sa_handler != SIG_DFL && previousWinch.sa_handler != SIG_IGN &&
        !(previousWinch.sa_flags & SA_SIGINFO) && previousWinch.sa_handler != nullptr)
        previousWinch.sa_handler(signalNumber);
}

void watchWindowChanges() {
    static bool installed = false;
    // The handler is installed once per process, so previousWinch is never overwritten with this
    // file's own handler.
    if (installed) return;
    installed = true;
    struct sigaction action{};
    action.sa_handler = onWindowChange;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by a resize resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previousWinch);
}

void refit() {
    int columns = 0, rows = 0;
    // The fit uses the terminal's current size and the virtual screen's mode size.
    size(columns, rows);
    const VirtualScreen screen = virtualScreen();
    fitHalfBlocks(view, screen.width, screen.height, squarePixels, columns, rows);
}

void drawFrame() {
    const VirtualScreen screen = virtualScreen();
    if (!inGraphics || screen.bitsPerPixel != 16) return;
    // The resize is handled here, between frames, rather than in the signal handler.
    if (resized) {
        resized = 0;
        refit();
    }
    frameBytes.clear();
    drawHalfBlocks(view, screen.pixels, frameBytes);
    writeAll(frameBytes);
}

void leaveGraphicsOp() {
    // Guarded so the exit hook does nothing after an explicit leave; it resets attributes, shows
    // the cursor and leaves the alternate screen.
    if (!inGraphics) return;
    inGraphics = false;
    writeAll("\x1b[0m\x1b[?25h\x1b[?1049l");
    virtualLeaveGraphics();
}

void leaveAtExit() { leaveGraphicsOp(); }

void setVideoModeOp(uint16_t mode) {
    if (!virtualSetMode(mode)) return;
    // The first mode set flushes pending text, watches resizes, registers the exit hook once, then
    // enters the alternate screen with a hidden cursor and clears it.
    if (!inGraphics) {
        flushText();
        watchWindowChanges();
        static bool exitHook = false;
        if (!exitHook) {
            exitHook = true;
            std::atexit(leaveAtExit);
        }
        writeAll("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J");
        inGraphics = true;
    }
    // The refit just below already uses the current size, so a pending resize flag is dropped.
    resized = 0;
    refit();
    drawFrame();
}

uint8_t* mapFrameBufferOp(uint32_t physicalAddress, uint32_t size) {
    return virtualMapFrameBuffer(physicalAddress, size);
}

// The retrace is simulated from the active clock as a 60 Hz display.
bool retraceActiveOp() { return virtualRetrace(active().clock->microseconds(), RefreshMilliHertz); }

VideoCard Card = {"terminal",       virtualQueryController, virtualQueryMode, setVideoModeOp,
                  mapFrameBufferOp, retraceActiveOp,        drawFrame,        virtualResolveAddress,
                  leaveGraphicsOp};

}  // namespace

// Stores the setting read by later fits and resets the virtual card with its OEM text; each call
// returns the same static card.
VideoCard* halfBlockCard(bool squarePixelsSetting) {
    squarePixels = squarePixelsSetting;
    virtualCardReset("terminal, 24-bit colour");
    return &Card;
}

}  // namespace platform::terminal
