// The terminal as the 80x25 colour text screen and the keyboard.
//
// The cells live in the text screen's store (platform/machine/text_screen.h). How they reach the
// terminal:
//   screen mode  stdout is a terminal of at least 80x25: every written cell is drawn at its row and
//                column with SGR colours of the 16-colour text palette;
//   line mode    stdout is a smaller terminal: each row is drawn as a line of its own, the current
//                row redrawn in place, finished rows left behind (no cursor addressing);
//   plain mode   stdout is a pipe or a file: the store's own plain rows, each finished row once.
// Bytes that are not printable ASCII are shown as U+FFFD, so text from outside (a card name, a
// device name) never reaches the terminal as control characters.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/machine/key_queue.h"
#include "platform/machine/text_screen.h"
#include "platform/backends/terminal/terminal.h"

namespace platform::terminal {
namespace {

enum class Mode { Screen, Line, Plain };

struct State {
    bool opened = false;
    Mode mode = Mode::Plain;
    int lineShownRow = -1;    // line mode: the row currently drawn in place
    std::string pendingInput; // bytes read from stdin, not yet parsed
};
State state;

std::atomic<bool> rawModeSet{false};
struct termios savedTermios;
struct termios rawTermios;
// How long giving the terminal back waits for it to take what is still queued (the closing lines);
// the output module makes it far less after a stop request.
constexpr int DrainMilliseconds = 2000;
// A lone Escape at the end of what was read may be the start of a cursor-key sequence whose other
// bytes are still on their way (slow links): it counts as the Escape key once this long has passed.
constexpr auto EscapeQuietTime = std::chrono::milliseconds(30);
std::chrono::steady_clock::time_point escapePendingSince;
bool escapePending = false;

// ---- output ----

// A screen whose output the terminal would not take was dropped from the queue: the next write
// draws the whole screen again instead (the cells are kept), once the terminal takes bytes again.
constexpr size_t MaxPendingScreen = 64 * 1024;
bool redrawWanted = false;
void redrawScreen();

// Queued for the terminal, never waited for (see terminal.h): a terminal nobody reads cannot hold
// the report or the countdown.
void writeAll(const char* data, size_t size) {
    openOutput();
    if (state.mode == Mode::Screen && redrawWanted) {
        if (!sendOutput() || !outputWritable()) return;
        redrawWanted = false;
        redrawScreen();  // holds what this write would have drawn
        return;
    }
    queueOutput(data, size);
    if (state.mode == Mode::Screen && pendingOutput() > MaxPendingScreen) {
        dropOutput();
        redrawWanted = true;
    }
}
void writeString(const std::string& text) { writeAll(text.data(), text.size()); }
using textscreen::appendGlyph;

// Text-mode colour index -> ANSI colour number.
constexpr int AnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgr(uint8_t attribute) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x0F;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + AnsiOf[fg & 7],
                  (bg & 8 ? 100 : 40) + AnsiOf[bg & 7]);
    return buffer;
}

// One row in colour, at most `width` columns.
std::string colourRow(int row, int width = TextColumns) { return textscreen::rowText(row, sgr, width) + "\x1b[0m"; }

void drawCellAt(int index) {
    const uint16_t cell = textscreen::cells()[index];
    char position[24];
    std::snprintf(position, sizeof position, "\x1b[%d;%dH", index / TextColumns + 1, index % TextColumns + 1);
    std::string out = position;
    out += sgr(static_cast<uint8_t>(cell >> 8));
    appendGlyph(out, static_cast<uint8_t>(cell));
    out += "\x1b[0m";
    writeString(out);
}

void placeCursor() {
    if (state.mode != Mode::Screen) return;
    const TextScreen* text = textscreen::textScreen();
    char position[32];
    std::snprintf(position, sizeof position, "\x1b[%d;%dH", std::min<int>(text->cursorRow(), TextRows - 1) + 1,
                  std::min<int>(text->cursorColumn(), TextColumns - 1) + 1);
    writeString(position);
}

void redrawScreen() {
    const uint16_t* cells = textscreen::cells();
    // CAN first: output dropped midway may have left the terminal inside an escape sequence.
    std::string out = "\x18\x1b[H";
    for (int row = 0; row < TextRows; ++row) {
        char position[16];
        std::snprintf(position, sizeof position, "\x1b[%d;1H", row + 1);
        out += position;
        int attribute = -1;
        for (int c = 0; c < TextColumns; ++c) {
            const uint16_t cell = cells[row * TextColumns + c];
            if ((cell >> 8) != attribute) {
                attribute = cell >> 8;
                out += sgr(static_cast<uint8_t>(attribute));
            }
            appendGlyph(out, static_cast<uint8_t>(cell));
        }
    }
    out += "\x1b[0m";
    writeString(out);
    placeCursor();
}

// Line mode: redraw the unfinished row in place, cut to the terminal's width so that it never
// wraps (a wrapped line could not be redrawn from its start). The finished row goes out whole.
void showCurrentRow() {
    if (state.mode != Mode::Line || textscreen::rowsWritten() >= TextRows) return;
    int columns = TextColumns, rows = TextRows;
    size(columns, rows);
    writeString("\r\x1b[K" + colourRow(textscreen::rowsWritten(), std::max(1, columns - 1)));
    state.lineShownRow = textscreen::rowsWritten();
}

// ---- the text screen as the terminal shows it ----

void screenCleared() { writeString("\x1b[0m\x1b[H\x1b[2J"); }

void screenCellWritten(int index) {
    drawCellAt(index);
    placeCursor();
}

void screenTextWritten(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == '\r' || c == '\n') out += static_cast<char>(c);
        else appendGlyph(out, c);
    }
    writeString(out);
}

void lineCellWritten(int index) {
    if (index / TextColumns == textscreen::rowsWritten()) showCurrentRow();
}

void lineWriteRow(int row) { writeString("\r\x1b[K" + colourRow(row) + "\n"); }

// The row drawn in place is gone: it was finished, or the screen was cleared.
void forgetShownRow() { state.lineShownRow = -1; }

// Screen mode: every cell drawn where it belongs.
const textscreen::Echo ScreenEcho = {.drawsCells = true,
                                     .cleared = screenCleared,
                                     .cellWritten = screenCellWritten,
                                     .cursorMoved = placeCursor,
                                     .scrolled = redrawScreen,
                                     .textWritten = screenTextWritten,
                                     .writeRow = nullptr,
                                     .rowsFinished = nullptr};

// Line mode: finished rows in colour, each a line of its own; the current row redrawn in place.
const textscreen::Echo LineEcho = {.drawsCells = false,
                                   .cleared = forgetShownRow,
                                   .cellWritten = lineCellWritten,
                                   .cursorMoved = nullptr,
                                   .scrolled = nullptr,
                                   .textWritten = nullptr,
                                   .writeRow = lineWriteRow,
                                   .rowsFinished = forgetShownRow};

// ---- keys ----

// PC set-1 scan codes of the printable keys, for the last-event port.
uint8_t scanCodeOf(int character) {
    static const char* const Rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t RowStart[] = {0x02, 0x10, 0x1E, 0x2C};
    const int lower = (character >= 'A' && character <= 'Z') ? character + 32 : character;
    for (int r = 0; r < 4; ++r)
        if (const char* at = std::strchr(Rows[r], lower); at && lower != 0)
            return static_cast<uint8_t>(RowStart[r] + (at - Rows[r]));
    switch (character) {
        case '\r': case '\n': return 0x1C;
        case ' ': return 0x39;
        case '\t': return 0x0F;
        case 0x7F: case 0x08: return 0x0E;
        case 0x1B: return ScanEscape;
        default: return 0x29;
    }
}

// Reads what stdin has (without blocking) and turns it into keys and key events in the key queue. A lone
// Escape byte is the Escape key; Escape followed by '[' or 'O' starts a cursor-key sequence, whose
// bytes are queued as they are (the device dialog reads them) and whose event is not Escape.
void pollInput() {
    if (!state.opened) return;
    char buffer[256];
    for (;;) {
        // Only what is there: stdin stays blocking (the shell shares it), so look first.
        struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) break;
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) break;
        state.pendingInput.append(buffer, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buffer) break;
    }
    std::string& in = state.pendingInput;
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t c = static_cast<uint8_t>(in[i]);
        if (c == 0x1B && i + 1 == in.size()) {
            const auto now = std::chrono::steady_clock::now();
            if (!escapePending) {
                escapePending = true;
                escapePendingSince = now;
            }
            if (now - escapePendingSince < EscapeQuietTime) break;  // wait for the rest of a sequence
        }
        escapePending = false;
        if (c == 0x1B && i + 1 < in.size() && (in[i + 1] == '[' || in[i + 1] == 'O')) {
            size_t end = i + 2;
            while (end < in.size() && !(in[end] >= 0x40 && in[end] <= 0x7E)) ++end;
            if (end >= in.size()) break;  // sequence not complete yet
            for (size_t k = i; k <= end; ++k) keyqueue::pushKey(static_cast<uint8_t>(in[k]));
            const char final = in[end];
            const uint8_t code = final == 'A' ? 0x48 : final == 'B' ? 0x50 : final == 'C' ? 0x4D
                               : final == 'D' ? 0x4B : 0x29;
            keyqueue::setLastScanCode(static_cast<uint8_t>(code | ScanReleased));
            i = end + 1;
            continue;
        }
        keyqueue::pushKey(c);
        // A terminal reports no releases: a key counts as pressed and then released.
        keyqueue::setLastScanCode(static_cast<uint8_t>(scanCodeOf(c) | ScanReleased));
        ++i;
    }
    in.erase(0, i);
}

bool keyWaitingOp() {
    pollInput();
    return keyqueue::keyWaiting();
}

int readKeyOp() {
    pollInput();
    return keyqueue::readKey();
}

uint8_t lastScanCodeOp() {
    pollInput();
    return keyqueue::lastScanCode();
}

bool quitRequestedOp() { return keyqueue::quitRequested(); }

const Keyboard Keys = {.name = "terminal",
                       .keyWaiting = keyWaitingOp,
                       .readKey = readKeyOp,
                       .lastScanCode = lastScanCodeOp,
                       .quitRequested = quitRequestedOp};

// ---- restoring the terminal ----

void restoreOutput() {
    if (state.mode == Mode::Screen || state.mode == Mode::Line) {
        static const char Reset[] = "\x1b[0m\x1b[?25h";
        writeAll(Reset, sizeof Reset - 1);
    }
}

// Puts the terminal back as it was; only async-signal-safe calls.
// The sequence goes to the non-blocking descriptor: a terminal that takes nothing loses it rather
// than holding the handler.
void restoreFromSignal() {
    if (rawModeSet.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    static const char Reset[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l\r\n";
    const int fd = signalOutput();
    if (fd >= 0) (void)!::write(fd, Reset, sizeof Reset - 1);
}

// A crash or an abort (a failed range check): give the terminal back, then die as the signal asks.
void onFatalSignal(int signalNumber) {
    restoreFromSignal();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Ctrl+Z: the terminal as the shell expects it while we are stopped (cooked mode; during playback
// the normal screen with the cursor shown and the colours reset), and as we left it when the shell
// resumes us (the picture itself is drawn again by the playback, see takeContinued).
std::atomic<bool> graphicsShown{false};
std::atomic<bool> continued{false};

void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    // Under a wrapper shell (sh -c, make) the shell that runs us may have taken the terminal back
    // before this handler runs: touching the terminal from the background would stop us with
    // SIGTTOU here, and the continue that follows would end in the stop below for good. With
    // SIGTTOU held back the terminal is given back all the same.
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &saved);
    const int fd = signalOutput();
    if (graphicsShown.load() && fd >= 0) {
        // CAN ends any escape sequence a frame cut short left open; 2026l ends its synchronized
        // update, so the terminal shows what it has.
        static const char Leave[] = "\x18\x1b[0m\x1b[?2026l\x1b[?25h\x1b[?1049l";
        (void)!::write(fd, Leave, sizeof Leave - 1);
    }
    if (rawModeSet.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    errno = savedErrno;
}
void onContinueSignal(int) {
    const int savedErrno = errno;
    // Continued in the background (bg) the terminal is the shell's: it is taken again only by a
    // continue in the foreground.
    const pid_t owner = tcgetpgrp(STDIN_FILENO);  // -1 where stdin is not our controlling terminal
    const bool foreground = owner < 0 || owner == getpgrp();
    if (foreground && rawModeSet.load()) tcsetattr(STDIN_FILENO, TCSANOW, &rawTermios);
    const int fd = signalOutput();
    if (graphicsShown.load()) {
        static const char Enter[] = "\x1b[?1049h\x1b[?25l";
        if (fd >= 0) (void)!::write(fd, Enter, sizeof Enter - 1);
        continued.store(true);
    }
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    errno = savedErrno;
}

void onSignal(int signalNumber) {
    if (keyqueue::requestQuit()) {
        // Asked twice: leave now, with the terminal as it was.
        restoreFromSignal();
        _exit(128 + signalNumber);
    }
}

void restoreAtExit() { restore(); }

}  // namespace

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void size(int& columns, int& rows) {
    struct winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    } else {
        columns = TextColumns;
        rows = TextRows;
    }
}

void open() {
    if (state.opened) return;
    state.opened = true;
    atEmergencyExit(restoreFromSignal);
    if (stdoutIsTerminal()) {
        int columns = 0, rows = 0;
        size(columns, rows);
        state.mode = (columns >= TextColumns && rows >= TextRows) ? Mode::Screen : Mode::Line;
    } else {
        state.mode = Mode::Plain;
    }
    textscreen::setEcho(state.mode == Mode::Screen ? &ScreenEcho : state.mode == Mode::Line ? &LineEcho : nullptr);
    if (stdinIsTerminal() && tcgetattr(STDIN_FILENO, &savedTermios) == 0) {
        rawTermios = savedTermios;
        rawTermios.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        rawTermios.c_cc[VMIN] = 0;
        rawTermios.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &rawTermios) == 0) rawModeSet.store(true);
    }
    openOutput();
    // A reader that goes away (`vorex | head`) must not kill us before the terminal is restored.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signalNumber, &action, nullptr);
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND;
    for (int signalNumber : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signalNumber, &action, nullptr);
    if (rawModeSet.load() || stdoutIsTerminal()) {
        action.sa_flags = SA_RESTART;
        action.sa_handler = onStopSignal;
        sigaction(SIGTSTP, &action, nullptr);
        action.sa_handler = onContinueSignal;
        sigaction(SIGCONT, &action, nullptr);
    }
    std::atexit(restoreAtExit);
}

void restore() {
    if (!state.opened) return;
    textscreen::flushRows();
    if (state.mode == Mode::Line && state.lineShownRow >= 0) writeString("\n");
    restoreOutput();
    if (rawModeSet.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    drainOutput(DrainMilliseconds);
    closeOutput();
    // Keys are no longer read: stdin is back in line mode and would block.
    state.opened = false;
}

void flushText() { textscreen::flushRows(); }

void setGraphicsShown(bool shown) { graphicsShown.store(shown); }
bool takeContinued() { return continued.exchange(false); }

const TextScreen* textScreen() { return textscreen::textScreen(); }
const Keyboard* keyboard() { return &Keys; }

}  // namespace platform::terminal
