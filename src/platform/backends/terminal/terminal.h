// The terminal as the text screen and keyboard (and, for playback, the screen: see video.cpp).
// The 80x25 cells live in the text screen's store (platform/machine/text_screen.h); once open,
// when stdout is a terminal each written cell is drawn at its row and column in the 16-colour text
// palette, otherwise each finished row goes out as plain text.
// Keys come from stdin in raw mode without echo into the key queue (platform/machine/key_queue.h).
// The terminal is restored on every way out.
#pragma once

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

}  // namespace platform::terminal
