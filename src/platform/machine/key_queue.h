// The key queue: keys typed and not yet read, the last key event (a scan code, as the keyboard's
// last-event port holds it) and the quit request. One queue for every backend that takes keys from
// a person: the terminal fills it from stdin, the window from its key events, and both hand it out
// through their keyboard records; so the program reads keys the same way whichever backend runs.
// Like the keys themselves it lives as long as the program: closing a backend leaves it as it is.
#pragma once

#include <cstdint>

namespace platform::keyqueue {

// Queues one key (a character, or one byte of a cursor key's escape sequence).
void pushKey(int key);
bool keyWaiting();
// The oldest queued key, taken out of the queue; 0 when none is waiting.
int readKey();

void setLastScanCode(uint8_t code);
uint8_t lastScanCode();

// Ctrl+C, SIGTERM, the window's close button. Async-signal-safe; returns whether a quit had been
// requested before (a second request is the signal handlers' cue to leave at once).
bool requestQuit();
bool quitRequested();

}  // namespace platform::keyqueue
