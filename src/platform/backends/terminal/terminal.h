// The terminal as the text screen and keyboard (and, for playback, the screen: see video.cpp).
// The 80x25 cells live in the text screen's store (platform/machine/text_screen.h); once open,
// when stdout is a terminal each written cell is drawn at its row and column in the 16-colour text
// palette, otherwise each finished row goes out as plain text.
// Keys come from stdin in raw mode without echo into the key queue (platform/machine/key_queue.h).
// The terminal is restored on every way out.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/platform.h"

namespace platform::terminal {

// True when stdout (or stdin) is a terminal.
bool stdoutIsTerminal();
bool stdinIsTerminal();
// Puts the terminal in raw mode (when it is one) and installs the signal handlers that restore
// it; idempotent.
void open();
// Cooked mode, cursor shown, colours reset, stdin's flags as they were; idempotent. (Signals and
// crashes restore the terminal through their own async-signal-safe handlers.)
void restore();

// The store's text screen (shown on the terminal once open) and the terminal's keys.
const TextScreen* textScreen();
const Keyboard* keyboard();

// Playback tells the stop and continue handlers whether the alternate screen with the cursor hidden
// is up: Ctrl+Z (SIGTSTP) then leaves it and shows the cursor before the program stops, SIGCONT
// puts both back. takeContinued is true once after such a SIGCONT: the picture must be drawn anew.
void setGraphicsShown(bool shown);
bool takeContinued();

// Writes out report rows that are still pending (pipes and small terminals print a row once it is
// finished); video backends call it before they take over the screen.
void flushText();

// The terminal's size in cells (80x25 when unknown).
void size(int& columns, int& rows);

// ---- Output ---------------------------------------------------------------------------------
// Everything the backend writes to the terminal (text screen, half-block video, the sequences
// that give the terminal back) goes through one queue and a descriptor of our own on stdout's
// file opened non-blocking, so that a terminal nobody reads never holds the show: the program's
// control flow never waits for it longer than a drain allows, and once a stop was requested the
// drains together wait at most 40 ms. Descriptors 0-2 are never made non-blocking (the shell
// shares them). A regular file as stdout is written directly.

// Opens the descriptor (open() does; idempotent); closeOutput closes it and forgets what is still
// queued (it was for that terminal only).
void openOutput();
void closeOutput();
// Appends to the queue and writes what the terminal takes now.
void queueOutput(const char* bytes, size_t size);
// Writes what the terminal takes now; true when the queue is empty.
bool sendOutput();
// Waits until `deadline` (or `ms`) at the most, and never past 40 ms after a stop request, for
// the queue to go out; true when it did.
bool drainOutput(std::chrono::steady_clock::time_point deadline);
bool drainOutput(int ms);
// Bytes still queued; dropOutput forgets them (the caller draws anew what they held).
size_t pendingOutput();
void dropOutput();
// True when the terminal would take bytes now.
bool outputWritable();
// The non-blocking descriptor when it is a terminal, else -1: what signal handlers write the
// restore sequence to (a terminal that takes nothing then loses it rather than holding them).
int signalOutput();

}  // namespace platform::terminal
