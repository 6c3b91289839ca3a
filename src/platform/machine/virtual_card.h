// The virtual VBE 2.0 card of the backends that show a real picture (window, terminal, capture).
//
// It answers the controller and mode queries the way a VBE 2.0 BIOS does: a 512-byte controller
// record whose OEM string, vendor strings and mode list are real-mode segment:offset pointers into
// a small block of "video BIOS" low memory at C000:0000 (read back through `virtualResolveAddress`),
// and 256-byte mode records with the mask sizes, field positions and PhysBasePtr. The mode list
// holds the show's four resolutions at 16 bpp 5:6:5 and, listed before them, 8-bit and 15-bit 5:5:5
// modes that a correct mode search skips. The linear frame buffer is TotalMemory * 64 KB bytes;
// a mode's rows are exactly width * bytes-per-pixel apart, starting at its first byte.
//
// The card holds no display of its own: after each frameWritten the backend shows the picture it
// reads through `virtualScreen`. One card exists per process; the active backend owns it.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint16_t VirtualTotalMemory = 64;           // 64 KB units: 4 MB, as on a card of the time
constexpr uint32_t VirtualFrameBufferBase = 0xE0000000;  // PhysBasePtr of every mode
constexpr uint32_t VirtualLowMemoryBase = 0xC0000;     // the segment C000h block of the records' strings

// The mode in force and its frame buffer, for the backend to show.
struct VirtualScreen {
    uint16_t mode = 0;           // 0: no graphics mode set (text)
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;        // 8, 15 or 16
    const uint8_t* pixels = nullptr;  // the frame buffer's first byte; rows width * 2 bytes apart at 15/16 bpp
};

// Names the card: the OEM string of the controller record (copied, at most 63 bytes). Also
// returns the card to text mode. Backends call it once when they are created.
void virtualCardReset(const char* oemString);

// The VideoCard operations (platform.h) as the backends forward them.
void virtualQueryController(uint8_t* record);
// Unknown mode numbers leave the record zeroed (attributes 0: not supported).
void virtualQueryMode(uint16_t mode, uint8_t* record);
// Enters a listed mode with the whole frame buffer cleared to black; false (nothing changed) for
// a mode number that is not in the list.
bool virtualSetMode(uint16_t mode);
// The frame buffer at `physicalAddress` for `size` bytes; nullptr when that range is not inside
// the card's memory. The memory is made on first use and never moves or goes away.
uint8_t* virtualMapFrameBuffer(uint32_t physicalAddress, uint32_t size);
// A pointer to the low-memory byte at a flat address; nullptr outside the block.
const uint8_t* virtualResolveAddress(uint32_t flat);
// Back to text mode (the frame buffer keeps its bytes, as video memory does).
void virtualLeaveGraphics();

VirtualScreen virtualScreen();

// A simulated vertical retrace for backends without a real one: true during the first 1.5 ms of
// every refresh period at `refreshMilliHertz` (60000 for 60 Hz), measured on `microseconds`.
// The window is wider than a millisecond so that a wait loop idling in 1 ms steps always sees it.
bool virtualRetrace(uint64_t microseconds, uint32_t refreshMilliHertz);

// The picture's shape as a monitor of the time showed it: the 16:10 modes (320x200, 640x400)
// filled a 4:3 screen with pixels 5 wide by 6 high, so their height counts 6/5; with
// `squarePixels` every mode keeps its own shape; the 720x400 text mode counts as 720x540 the same
// way. Returns the shape as width and height in square units (320x200 -> 320x240).
void displayedShape(int width, int height, bool squarePixels, int& shapeWidth, int& shapeHeight);

}  // namespace platform
