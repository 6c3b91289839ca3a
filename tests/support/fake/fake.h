// The fake backend for tests: the virtual clock, an in-memory text screen, scripted keys, a
// configurable VBE card with an in-memory frame buffer, and a sound kit that "loads" any file and
// reports a scripted play status. Everything the program does to it can be read back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::fake {

struct FakeMode {
    uint16_t number;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
    uint8_t redMask;
    uint8_t greenMask;
    uint8_t blueMask;
};

struct CardConfig {
    uint16_t vbeVersion = 0x0200;
    uint16_t totalMemory = 64;  // 64 KB units
    std::string oemString = "fake vbe card";
    std::vector<FakeMode> modes;  // empty: the standard list (see standardModes)
    uint32_t retracePeriodMs = 14;  // the retrace is active during the first ms of each period
};

// The four show resolutions at 16 bpp 5:6:5 plus 15-bit and 8-bit modes that must be skipped.
std::vector<FakeMode> standardModes();

// The kit's status as a function of milliseconds since playModule (virtual clock).
using StatusScript = std::function<PlayStatus(uint64_t msSincePlay, uint32_t module)>;
// A script of `orders` orders of `rows` rows, `msPerRow` each; afterwards the end of the song
// (position = orders, row 0).
StatusScript steadyStatus(int orders, int rows = 64, int msPerRow = 120);

struct KitConfig {
    std::vector<std::string> failingFiles;  // loadModule returns 0 for these names
    StatusScript status = steadyStatus(16);
    // What orderCount reports for every loaded module; 0 leaves the end of the song unknown, so
    // only the positions the scenes wait for end them.
    int32_t orders = 0;
    std::string deviceName = "no sound";
};

// Resets everything (screen, keys, card, kit, clock) and makes the fake records the active ones.
void install(const CardConfig& card = CardConfig{}, const KitConfig& kit = KitConfig{});

// Text screen.
uint16_t cell(int index);
std::string rowText(int row);              // the 80 characters of a row, trailing blanks kept
uint8_t rowAttribute(int row, int column);
const std::string& standardOutput();       // everything written through writeStdout
int scrollCount();

// Keys: a key typed at a time (ms of virtual time): it waits in the console queue from then on,
// and the scan code shows first as pressed and, one millisecond later, as released.
void typeKeyAt(uint64_t atMs, int character, uint8_t scanCode);
void typeKey(int character, uint8_t scanCode);  // at the current time
void setScanCode(uint8_t code);                 // the port shows this from now on
void requestQuit();

// Video card.
const CardConfig& card();
uint16_t currentMode();                 // 0 while in text mode
const std::vector<uint8_t>& frameBuffer();  // the whole mapped memory
int framesWritten();                    // frameWritten calls
int modeSets();

// Sound kit: every call in order ("startup", "initialise", "load vxpart1.xm", "play 1",
// "stop 1", "free 1", "close", "installTimer 1000000", "removeTimers", "setPosition 6 0", ...).
const std::vector<std::string>& kitCalls();
uint32_t playingModule();  // module of the current playback, 0 when stopped

}  // namespace platform::fake
