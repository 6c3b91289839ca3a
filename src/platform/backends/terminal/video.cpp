// Half-block playback on the terminal. See video.h.
#include "platform/backends/terminal/video.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/common/rgb565.h"
#include "platform/backends/terminal/terminal.h"
#include "platform/machine/virtual_card.h"

namespace platform::terminal {

// ---- geometry and drawing ----

namespace {

// Source range of picture pixel i out of n over a source of `size` pixels: an even share when
// shrinking, at least one pixel when growing.
void shareOut(int size, int n, std::vector<int>& begin, std::vector<int>& end) {
    begin.resize(static_cast<size_t>(n));
    end.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int b = static_cast<int>(int64_t{i} * size / n);
        const int e = static_cast<int>(int64_t{i + 1} * size / n);
        begin[static_cast<size_t>(i)] = b;
        end[static_cast<size_t>(i)] = std::max(e, b + 1);
    }
}

void computePicture(HalfBlockView& view, const uint8_t* pixels) {
    const int w = view.screenWidth;
    std::vector<uint32_t> red(static_cast<size_t>(w)), green(static_cast<size_t>(w)), blue(static_cast<size_t>(w));
    for (int y = 0; y < view.height; ++y) {
        const int rb = view.rowBegin[static_cast<size_t>(y)], re = view.rowEnd[static_cast<size_t>(y)];
        std::fill(red.begin(), red.end(), 0u);
        std::fill(green.begin(), green.end(), 0u);
        std::fill(blue.begin(), blue.end(), 0u);
        for (int sy = rb; sy < re; ++sy) {
            const uint8_t* row = pixels + static_cast<size_t>(sy) * w * 2;
            for (int sx = 0; sx < w; ++sx) {
                const auto p = static_cast<uint16_t>(row[2 * sx] | (row[2 * sx + 1] << 8));
                red[static_cast<size_t>(sx)] += red8(p);
                green[static_cast<size_t>(sx)] += green8(p);
                blue[static_cast<size_t>(sx)] += blue8(p);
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
            const uint32_t n = static_cast<uint32_t>((ce - cb) * (re - rb));
            // Rounded to nearest: a flat area keeps its exact colour.
            view.picture[static_cast<size_t>(y) * view.width + x] =
                quantiseColour(((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n), view.colourStep);
        }
    }
}

uint32_t gridPixel(const HalfBlockView& view, int x, int y, const std::vector<uint32_t>& picture) {
    const int px = x - view.left, py = y - view.top;
    if (px < 0 || px >= view.width || py < 0 || py >= view.height) return 0;
    return picture[static_cast<size_t>(py) * view.width + px];
}
uint32_t gridPixel(const HalfBlockView& view, int x, int y) { return gridPixel(view, x, y, view.picture); }

// ";123": a channel's text in a colour escape, made once for all 256 values.
struct ChannelText {
    char text[4];
    uint8_t size;
};
struct ChannelTexts {
    ChannelText of[256];
    ChannelTexts() {
        for (int v = 0; v < 256; ++v) {
            ChannelText& t = of[v];
            t.text[0] = ';';
            char* end = std::to_chars(t.text + 1, t.text + 4, v).ptr;
            t.size = static_cast<uint8_t>(end - t.text);
        }
    }
};
const ChannelTexts Channels;

char* putRgb(char* p, uint32_t colour) {
    for (int shift : {16, 8, 0}) {
        const ChannelText& t = Channels.of[(colour >> shift) & 0xFF];
        std::memcpy(p, t.text, 4);
        p += t.size;
    }
    return p;
}

// One escape that sets the foreground, the background or both (-1: leave it).
void appendColours(std::string& out, int64_t foreground, int64_t background) {
    char text[48];
    char* p = text;
    std::memcpy(p, "\x1b[", 2);
    p += 2;
    if (foreground >= 0) {
        std::memcpy(p, "38;2", 4);
        p = putRgb(p + 4, static_cast<uint32_t>(foreground));
    }
    if (background >= 0) {
        if (foreground >= 0) *p++ = ';';
        std::memcpy(p, "48;2", 4);
        p = putRgb(p + 4, static_cast<uint32_t>(background));
    }
    *p++ = 'm';
    out.append(text, static_cast<size_t>(p - text));
}

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5 + digits(n / 100000); }

void appendNumber(std::string& out, int n) {
    char text[12];
    out.append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, n).ptr - text));
}

// How a cell is drawn: a blank (background), an upper or lower half block (foreground over
// background or under it), a full block (foreground).
enum class Glyph { Blank, Upper, Lower, Full };
constexpr const char* GlyphText[] = {" ", "\xE2\x96\x80", "\xE2\x96\x84", "\xE2\x96\x88"};
constexpr int GlyphSize[] = {1, 3, 3, 3};

// True when every channel of `set` (a colour the terminal has, -1 for none) is within `tolerance`
// of `wanted`'s.
bool near(int64_t set, uint32_t wanted, int tolerance) {
    if (set < 0) return false;
    const uint32_t have = static_cast<uint32_t>(set);
    if (tolerance == 0 || have == wanted) return have == wanted;
    for (int shift : {16, 8, 0}) {
        const int difference = static_cast<int>((have >> shift) & 0xFF) - static_cast<int>((wanted >> shift) & 0xFF);
        if (difference > tolerance || difference < -tolerance) return false;
    }
    return true;
}

// The glyph that shows (upper, lower) with the colours set now, within `tolerance`, if there is one.
bool glyphWithout(uint32_t upper, uint32_t lower, int64_t foreground, int64_t background, Glyph& glyph,
                  int tolerance = 0) {
    if (near(background, upper, tolerance) && near(background, lower, tolerance)) glyph = Glyph::Blank;
    else if (near(foreground, upper, tolerance) && near(foreground, lower, tolerance)) glyph = Glyph::Full;
    else if (near(foreground, upper, tolerance) && near(background, lower, tolerance)) glyph = Glyph::Upper;
    else if (near(foreground, lower, tolerance) && near(background, upper, tolerance)) glyph = Glyph::Lower;
    else return false;
    return true;
}

// Bytes that write the `count` cells from `first` on again as they are, with the colours set now;
// -1 when one of them would need a colour change.
int rewriteCost(const std::vector<uint64_t>& sent, size_t first, int count, int64_t foreground, int64_t background) {
    int cost = 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t cell = sent[first + static_cast<size_t>(i)];
        Glyph glyph;
        if (!glyphWithout(static_cast<uint32_t>(cell >> 32), static_cast<uint32_t>(cell), foreground, background,
                          glyph))
            return -1;
        cost += GlyphSize[static_cast<int>(glyph)];
    }
    return cost;
}

// A colour to set for a cell showing `colour` and `other` (the same one unless a blank shows both):
// within `tolerance` of both, and of as many of the cells after it on the row as can share it (in
// the half that matches `colour`), so that they need no colour escape of their own. Each channel
// is the middle of what all of them allow.
uint32_t sharedColour(const HalfBlockView& view, int row, int column, uint32_t colour, uint32_t other,
                      int tolerance) {
    if (tolerance == 0) return colour;
    constexpr int LookAhead = 8;
    const uint32_t upper = gridPixel(view, column, 2 * row);
    const int half = colour == upper ? 0 : 1;
    int low[3], high[3];
    auto allow = [&](uint32_t c, int* lo, int* hi) {
        for (int k = 0; k < 3; ++k) {
            const int v = static_cast<int>((c >> (16 - 8 * k)) & 0xFF);
            lo[k] = std::max(lo[k], v - tolerance);
            hi[k] = std::min(hi[k], v + tolerance);
            if (lo[k] > hi[k]) return false;
        }
        return true;
    };
    for (int k = 0; k < 3; ++k) low[k] = -tolerance - 255, high[k] = 255 + tolerance;
    allow(colour, low, high);
    allow(other, low, high);
    for (int c = column + 1; c < view.columns && c <= column + LookAhead; ++c) {
        int lo[3] = {low[0], low[1], low[2]}, hi[3] = {high[0], high[1], high[2]};
        if (!allow(gridPixel(view, c, 2 * row + half), lo, hi)) break;
        std::copy(lo, lo + 3, low);
        std::copy(hi, hi + 3, high);
    }
    uint32_t shared = 0;
    for (int k = 0; k < 3; ++k)
        shared |= static_cast<uint32_t>(std::clamp((low[k] + high[k]) / 2, 0, 255)) << (16 - 8 * k);
    return shared;
}

int forwardCost(int n) { return n == 1 ? 3 : 3 + digits(n); }  // ESC [ n C
void appendForward(std::string& out, int n) {
    out += "\x1b[";
    if (n > 1) appendNumber(out, n);
    out += 'C';
}

}  // namespace

uint32_t quantiseColour(uint32_t colour, int step) {
    if (step <= 1) return colour;
    uint32_t result = 0;
    for (int shift : {16, 8, 0}) {
        const uint32_t v = (colour >> shift) & 0xFF;
        const uint32_t s = static_cast<uint32_t>(step);
        result |= std::min(255u, (v + s / 2) / s * s) << shift;
    }
    return result;
}

void fitHalfBlocks(HalfBlockView& view, int screenWidth, int screenHeight, bool squarePixels, int columns,
                   int rows) {
    view.columns = std::max(columns, 0);
    view.rows = std::max(rows, 0);
    view.screenWidth = screenWidth;
    view.screenHeight = screenHeight;
    view.colourStep = ColourStep;
    view.colourTolerance = ColourTolerance;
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
    const int pictureRows = (view.height + 1) / 2;
    view.top = 2 * ((view.rows - pictureRows) / 2);
    shareOut(screenWidth, view.width, view.columnBegin, view.columnEnd);
    shareOut(screenHeight, view.height, view.rowBegin, view.rowEnd);
    view.picture.assign(static_cast<size_t>(view.width) * view.height, 0);
    view.previous.clear();
    view.sent.assign(static_cast<size_t>(view.columns) * view.rows, UnknownCell);
    view.foreground = view.background = -1;
}

void drawHalfBlocks(HalfBlockView& view, const uint8_t* pixels, std::string& out) {
    if (view.width > 0 && pixels) {
        view.previous.swap(view.picture);
        view.picture.resize(view.previous.size() ? view.previous.size() : static_cast<size_t>(view.width) * view.height);
        computePicture(view, pixels);
    }
    const bool havePrevious = view.previous.size() == view.picture.size();
    const size_t startSize = out.size();
    // Where the next character lands; column == view.columns: after the last column, where the
    // next character wraps to the start of the next row. Unknown at the start of a frame.
    bool cursorKnown = false;
    int cursorRow = 0, cursorColumn = 0;
    int64_t& foreground = view.foreground;
    int64_t& background = view.background;
    for (int row = 0; row < view.rows; ++row) {
        const size_t rowStart = static_cast<size_t>(row) * view.columns;
        for (int column = 0; column < view.columns; ++column) {
            const uint32_t upper = gridPixel(view, column, 2 * row);
            const uint32_t lower = gridPixel(view, column, 2 * row + 1);
            const uint64_t cell = uint64_t{upper} << 32 | lower;
            uint64_t& sent = view.sent[rowStart + static_cast<size_t>(column)];
            // A cell whose picture stands still is drawn exactly (so a still picture ends up
            // exact); one that moves may keep or share colours within the tolerance.
            const bool still = havePrevious && gridPixel(view, column, 2 * row, view.previous) == upper &&
                               gridPixel(view, column, 2 * row + 1, view.previous) == lower;
            const int tolerance = still ? 0 : view.colourTolerance;
            if (sent == cell || (sent != UnknownCell && near(static_cast<int64_t>(sent >> 32), upper, tolerance) &&
                                 near(static_cast<uint32_t>(sent), lower, tolerance)))
                continue;
            if (out.size() == startSize) out += "\x1b[?2026h";

            // To the cell: the shortest of an absolute move, a move forward on the row, the next
            // row's start and a move forward, or the unchanged cells in between written again.
            const bool there = cursorKnown && ((cursorRow == row && cursorColumn == column) ||
                                               (cursorColumn == view.columns && cursorRow + 1 == row && column == 0));
            if (!there) {
                enum { Absolute, Forward, NextRow, Rewrite } how = Absolute;
                int best = 3 + digits(row + 1) + (column > 0 ? 1 + digits(column + 1) : 0);
                if (cursorKnown && cursorRow == row && cursorColumn < column) {
                    const int gap = column - cursorColumn;
                    if (forwardCost(gap) < best) {
                        best = forwardCost(gap);
                        how = Forward;
                    }
                    if (gap < best) {  // every rewritten cell costs at least one byte
                        const int rewrite = rewriteCost(view.sent, rowStart + static_cast<size_t>(cursorColumn), gap,
                                                        foreground, background);
                        if (rewrite >= 0 && rewrite < best) {
                            best = rewrite;
                            how = Rewrite;
                        }
                    }
                }
                if (cursorKnown && cursorRow + 1 == row && 2 + (column > 0 ? forwardCost(column) : 0) < best)
                    how = NextRow;
                switch (how) {
                    case Absolute:
                        out += "\x1b[";
                        appendNumber(out, row + 1);
                        if (column > 0) {
                            out += ';';
                            appendNumber(out, column + 1);
                        }
                        out += 'H';
                        break;
                    case Forward: appendForward(out, column - cursorColumn); break;
                    case NextRow:
                        out += "\r\n";
                        if (column > 0) appendForward(out, column);
                        break;
                    case Rewrite:
                        for (int c = cursorColumn; c < column; ++c) {
                            const uint64_t kept = view.sent[rowStart + static_cast<size_t>(c)];
                            Glyph glyph = Glyph::Blank;
                            glyphWithout(static_cast<uint32_t>(kept >> 32), static_cast<uint32_t>(kept), foreground,
                                         background, glyph);
                            out += GlyphText[static_cast<int>(glyph)];
                        }
                        break;
                }
            }

            // The glyph that needs the fewest colour changes.
            Glyph glyph;
            int64_t wantForeground = -1, wantBackground = -1;
            if (!glyphWithout(upper, lower, foreground, background, glyph, tolerance)) {
                if (near(upper, lower, tolerance)) {
                    glyph = Glyph::Blank;
                    wantBackground = sharedColour(view, row, column, upper, lower, tolerance);
                } else {
                    const int t = tolerance;
                    const int asUpper = !near(foreground, upper, t) + !near(background, lower, t);
                    const int asLower = !near(foreground, lower, t) + !near(background, upper, t);
                    glyph = asLower < asUpper ? Glyph::Lower : Glyph::Upper;
                    const uint32_t top = glyph == Glyph::Upper ? upper : lower;
                    const uint32_t bottom = glyph == Glyph::Upper ? lower : upper;
                    if (!near(foreground, top, t)) wantForeground = sharedColour(view, row, column, top, top, t);
                    if (!near(background, bottom, t))
                        wantBackground = sharedColour(view, row, column, bottom, bottom, t);
                }
                appendColours(out, wantForeground, wantBackground);
                if (wantForeground >= 0) foreground = wantForeground;
                if (wantBackground >= 0) background = wantBackground;
            }
            out += GlyphText[static_cast<int>(glyph)];
            // What the terminal shows now, which may differ from the picture within the tolerance.
            const uint64_t fore = static_cast<uint64_t>(foreground), back = static_cast<uint64_t>(background);
            sent = glyph == Glyph::Blank ? back << 32 | back
                 : glyph == Glyph::Full  ? fore << 32 | fore
                 : glyph == Glyph::Upper ? fore << 32 | back
                                         : back << 32 | fore;
            cursorKnown = true;
            cursorRow = row;
            cursorColumn = column + 1;
        }
    }
    if (out.size() != startSize) out += "\x1b[?2026l";
}

// ---- the card ----

namespace {

constexpr uint32_t RefreshMilliHertz = 60000;  // a 60 Hz display for the retrace wait
// Sent on entering graphics and again after a stop: the alternate screen, cursor hidden, automatic
// wrap on (the drawing relies on it), colours reset, screen cleared.
constexpr char EnterGraphics[] = "\x1b[?1049h\x1b[?25l\x1b[?7h\x1b[0m\x1b[H\x1b[2J";
constexpr char LeaveGraphics[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// How long leaving graphics waits for the terminal to take the rest of a frame.
constexpr int DrainMilliseconds = 2000;
// How long presenting a frame waits for the terminal to take it (or the rest of an earlier one).
// A terminal's own buffer holds only a few kilobytes, less than a frame: without waiting, a fast
// terminal would get that much a frame and no more. Half a frame period of the show's 30 frames a
// second leaves the show its time; what is not taken by then waits for the next frame.
constexpr int FrameWaitMilliseconds = 16;

HalfBlockView view;
bool squarePixels = false;
bool inGraphics = false;
volatile sig_atomic_t resized = 0;
struct sigaction previousWinch;
std::string frameBytes;
uint32_t dropped = 0;

// Short control sequences (entering and leaving graphics): queued whole, waited for if need be.
void writeAll(const char* bytes) {
    queueOutput(bytes, std::strlen(bytes));
    drainOutput(DrainMilliseconds);
}

void onWindowChange(int signalNumber) {
    resized = 1;
    if (previousWinch.sa_handler != SIG_DFL && previousWinch.sa_handler != SIG_IGN &&
        !(previousWinch.sa_flags & SA_SIGINFO) && previousWinch.sa_handler != nullptr)
        previousWinch.sa_handler(signalNumber);
}

void watchWindowChanges() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action{};
    action.sa_handler = onWindowChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previousWinch);
}

void refit() {
    int columns = 0, rows = 0;
    size(columns, rows);
    const VirtualScreen screen = virtualScreen();
    fitHalfBlocks(view, screen.width, screen.height, squarePixels, columns, rows);
}

void drawFrame() {
    const VirtualScreen screen = virtualScreen();
    if (!inGraphics || screen.bitsPerPixel != 16) return;
    if (takeContinued()) {
        // Back from a stop: the signal handler put the alternate screen back; what was on it and
        // the rest of an unfinished frame are gone, so everything is drawn again.
        dropOutput();
        writeAll(EnterGraphics);
        resized = 1;
    }
    // The terminal has not taken the last frame yet: this one is dropped, the show goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FrameWaitMilliseconds);
    if (!drainOutput(deadline)) {
        ++dropped;
        return;
    }
    if (resized) {
        resized = 0;
        refit();
    }
    frameBytes.clear();
    drawHalfBlocks(view, screen.pixels, frameBytes);
    queueOutput(frameBytes.data(), frameBytes.size());
    drainOutput(deadline);
}

void leaveGraphicsOp() {
    if (!inGraphics) return;
    inGraphics = false;
    setGraphicsShown(false);
    // The rest of the last frame first: cut short, it could leave an escape sequence open (and
    // when it cannot go out, CAN ends whatever sequence the terminal was in).
    if (!drainOutput(DrainMilliseconds)) {
        dropOutput();
        writeAll("\x18");
    }
    writeAll(LeaveGraphics);
    closeOutput();
    virtualLeaveGraphics();
}

void leaveAtExit() { leaveGraphicsOp(); }

void setVideoModeOp(uint16_t mode) {
    if (!virtualSetMode(mode)) return;
    if (!inGraphics) {
        flushText();
        watchWindowChanges();
        static bool exitHook = false;
        if (!exitHook) {
            exitHook = true;
            std::atexit(leaveAtExit);
        }
        openOutput();
        writeAll(EnterGraphics);
        takeContinued();
        setGraphicsShown(true);
        inGraphics = true;
    }
    resized = 0;
    refit();
    drawFrame();
}

uint8_t* mapFrameBufferOp(uint32_t physicalAddress, uint32_t size) {
    return virtualMapFrameBuffer(physicalAddress, size);
}

bool retraceActiveOp() { return virtualRetrace(active().clock->microseconds(), RefreshMilliHertz); }

VideoCard Card = {.name = "terminal",
                  .queryController = virtualQueryController,
                  .queryMode = virtualQueryMode,
                  .setVideoMode = setVideoModeOp,
                  .mapFrameBuffer = mapFrameBufferOp,
                  .retraceActive = retraceActiveOp,
                  .frameWritten = drawFrame,
                  .resolveAddress = virtualResolveAddress,
                  .leaveGraphics = leaveGraphicsOp};

}  // namespace

uint32_t framesDropped() { return dropped; }

VideoCard* halfBlockCard(bool squarePixelsSetting) {
    squarePixels = squarePixelsSetting;
    dropped = 0;
    virtualCardReset("terminal, 24-bit colour");
    return &Card;
}

}  // namespace platform::terminal
