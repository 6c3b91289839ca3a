// The virtual VBE 2.0 card. See virtual_card.h.
#include "platform/machine/virtual_card.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/common/bytes.h"
#include "platform/platform.h"

namespace platform {
namespace {

// One listed mode. Mask sizes and field positions go straight into the mode record, and they are
// all zero for the 8-bit palette modes.
struct ModeEntry {
    uint16_t number;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
    uint8_t redMask, greenMask, blueMask;
    uint8_t redPosition, greenPosition, bluePosition;
};

// Each show resolution is preceded by modes of the same size that a search must pass over.
constexpr std::array<ModeEntry, 11> ModeList = {{
    {0x100, 640, 400, 8, 0, 0, 0, 0, 0, 0},
    {0x101, 640, 480, 8, 0, 0, 0, 0, 0, 0},
    {0x10D, 320, 200, 15, 5, 5, 5, 10, 5, 0},
    {0x10E, 320, 200, 16, 5, 6, 5, 11, 5, 0},
    {0x110, 640, 480, 15, 5, 5, 5, 10, 5, 0},
    {0x111, 640, 480, 16, 5, 6, 5, 11, 5, 0},
    {0x132, 320, 240, 8, 0, 0, 0, 0, 0, 0},
    {0x133, 320, 240, 15, 5, 5, 5, 10, 5, 0},
    {0x134, 320, 240, 16, 5, 6, 5, 11, 5, 0},
    {0x13D, 640, 400, 15, 5, 5, 5, 10, 5, 0},
    {0x13E, 640, 400, 16, 5, 6, 5, 11, 5, 0},
}};

// Layout of the low-memory block.
constexpr uint32_t LowMemorySize = 0x400;
// Each string gets the room up to the next offset: 64, 32, 32 and 128 bytes, which putString
// receives as its limit.
constexpr uint32_t OemStringAt = 0x000;
constexpr uint32_t VendorAt = 0x040;
constexpr uint32_t ProductAt = 0x060;
constexpr uint32_t RevisionAt = 0x080;
constexpr uint32_t ModeListAt = 0x100;
// The list takes two bytes per mode plus the 0xFFFF end mark: 0x100 + 2 * 12 = 0x118, well inside
// 0x400.
static_assert(ModeListAt + 2 * (ModeList.size() + 1) <= LowMemorySize, "mode list must fit the block");

// 64 units of 64 KB: 4,194,304 bytes.
constexpr uint32_t MemoryBytes = uint32_t{VirtualTotalMemory} * 65536;

// Rebuilt from zeros on every controller query.
std::array<uint8_t, LowMemorySize> lowMemory{};
std::vector<uint8_t> memory;  // made once, never resized: mapped pointers stay valid
// Overwritten by virtualCardReset.
char oem[64] = "virtual vbe card";
// Null while in text mode.
const ModeEntry* current = nullptr;

// segment:offset of a byte of the block.
uint32_t farPointer(uint32_t offset) {
    // Example: offset 0x100 gives flat 0xC0100, which packs as 0xC0100000. The segment 0xC010 sits
    // in the high half, and the offset stays within 0..15.
    const uint32_t flat = VirtualLowMemoryBase + offset;
    return ((flat >> 4) << 16) | (flat & 0xF);
}
void putString(uint32_t at, const char* text, uint32_t room) {
    // snprintf truncates to room - 1 bytes and always terminates, so a long string never runs into
    // the next field.
    std::snprintf(reinterpret_cast<char*>(&lowMemory[at]), room, "%s", text);
}

const ModeEntry* findMode(uint16_t number) {
    for (const ModeEntry& entry : ModeList)
        if (entry.number == number) return &entry;
    return nullptr;
}

uint8_t* ensureMemory() {
    // Allocated on first need, by whichever of setMode, mapFrameBuffer or virtualScreen comes
    // first.
    if (memory.empty()) memory.assign(MemoryBytes, 0);
    return memory.data();
}

}  // namespace

void virtualCardReset(const char* oemString) {
    // Null counts as an empty name; anything longer than 63 bytes is cut.
    std::snprintf(oem, sizeof oem, "%s", oemString ? oemString : "");
    current = nullptr;
}

void virtualQueryController(uint8_t* record) {
    // Zeroing first wipes what is left of a longer OEM string from an earlier query.
    lowMemory.fill(0);
    putString(OemStringAt, oem, VendorAt - OemStringAt);
    putString(VendorAt, "Vorex", ProductAt - VendorAt);
    putString(ProductAt, "virtual VBE card", RevisionAt - ProductAt);
    putString(RevisionAt, "1.0", ModeListAt - RevisionAt);
    uint32_t at = ModeListAt;
    for (const ModeEntry& entry : ModeList) {
        put16(&lowMemory[at], entry.number);
        at += 2;
    }
    // 0xFFFF ends the mode list.
    put16(&lowMemory[at], 0xFFFF);

    // The whole record is overwritten, including the signature the caller put in.
    std::memset(record, 0, ControllerRecordSize);
    std::memcpy(record, "VESA", 4);
    put16(record + 4, 0x0200);                     // VbeVersion
    put32(record + 6, farPointer(OemStringAt));    // OemStringPtr
    put32(record + 10, 0x00000001);                // Capabilities: DAC switchable to 8 bits
    put32(record + 14, farPointer(ModeListAt));    // VideoModePtr
    put16(record + 18, VirtualTotalMemory);        // TotalMemory
    put16(record + 20, 0x0100);                    // OemSoftwareRev
    put32(record + 22, farPointer(VendorAt));      // OemVendorNamePtr
    put32(record + 26, farPointer(ProductAt));     // OemProductNamePtr
    put32(record + 30, farPointer(RevisionAt));    // OemProductRevPtr
}

void virtualQueryMode(uint16_t mode, uint8_t* record) {
    std::memset(record, 0, ModeRecordSize);
    const ModeEntry* entry = findMode(mode);
    // For an unknown mode the record stays zero, so its attributes say not supported.
    if (!entry) return;
    const int bytesPerPixel = entry->bitsPerPixel == 8 ? 1 : 2;
    // Rows are packed with no padding: 320 wide at 16 bpp gives 640 bytes.
    const uint16_t pitch = static_cast<uint16_t>(entry->width * bytesPerPixel);
    put16(record + 0, 0x009B);  // supported, colour, graphics, linear frame buffer available
    record[2] = 0x07;           // WinAAttributes: relocatable, readable, writeable
    put16(record + 4, 64);      // WinGranularity, KB
    put16(record + 6, 64);      // WinSize, KB
    put16(record + 8, 0xA000);  // WinASegment
    put16(record + 16, pitch);  // BytesPerScanLine
    put16(record + 18, entry->width);
    put16(record + 20, entry->height);
    record[22] = 8;   // XCharSize
    record[23] = 16;  // YCharSize
    record[24] = 1;   // NumberOfPlanes
    record[25] = entry->bitsPerPixel;
    record[26] = 1;   // NumberOfBanks
    record[27] = entry->bitsPerPixel == 8 ? 4 : 6;  // packed pixel or direct colour
    // How many more whole screens fit in memory. 640x480 at 16 bpp needs 614,400 bytes and 4 MB
    // holds 6 of them, so this gives 5. 320x200 at 8 bpp gives 65 - 1 = 64, still within a byte.
    record[29] = static_cast<uint8_t>(MemoryBytes / (uint32_t{pitch} * entry->height) - 1);  // image pages
    record[30] = 1;   // reserved, 1 in VBE 2.0
    record[31] = entry->redMask;
    record[32] = entry->redPosition;
    record[33] = entry->greenMask;
    record[34] = entry->greenPosition;
    record[35] = entry->blueMask;
    record[36] = entry->bluePosition;
    // In 5:5:5 modes the unused top bit is reported as a one-bit reserved field at position 15.
    if (entry->bitsPerPixel == 15) {
        record[37] = 1;   // RsvdMaskSize
        record[38] = 15;  // RsvdFieldPosition
    }
    put32(record + 40, VirtualFrameBufferBase);  // PhysBasePtr
}

bool virtualSetMode(uint16_t mode) {
    const ModeEntry* entry = findMode(mode);
    if (!entry) return false;
    // Every successful mode set clears all 4 MB, not only the mode's own pixels.
    std::memset(ensureMemory(), 0, MemoryBytes);
    current = entry;
    return true;
}

uint8_t* virtualMapFrameBuffer(uint32_t physicalAddress, uint32_t size) {
    // The lower bound is checked first, so the subtraction below cannot wrap.
    if (physicalAddress < VirtualFrameBufferBase) return nullptr;
    // Held in 64 bits, so offset + size cannot overflow. The base address with size 4 MB fits
    // exactly; one byte further with the same size returns nullptr.
    const uint64_t offset = physicalAddress - VirtualFrameBufferBase;
    if (offset + size > MemoryBytes) return nullptr;
    return ensureMemory() + offset;
}

const uint8_t* virtualResolveAddress(uint32_t flat) {
    // The difference is only taken once flat is known to be at or above the base.
    if (flat < VirtualLowMemoryBase || flat - VirtualLowMemoryBase >= LowMemorySize) return nullptr;
    return &lowMemory[flat - VirtualLowMemoryBase];
}

// Only the mode in force is forgotten; the frame buffer keeps its bytes.
void virtualLeaveGraphics() { current = nullptr; }

VirtualScreen virtualScreen() {
    VirtualScreen screen;
    // With no mode set, the screen keeps mode 0 and a null pixel pointer.
    if (!current) return screen;
    screen.mode = current->number;
    screen.width = current->width;
    screen.height = current->height;
    screen.bitsPerPixel = current->bitsPerPixel;
    screen.pixels = ensureMemory();
    return screen;
}

bool virtualRetrace(uint64_t microseconds, uint32_t refreshMilliHertz) {
    constexpr uint64_t RetraceUs = 1500;
    // A zero rate never reports retrace.
    if (refreshMilliHertz == 0) return false;
    // 60000 milli-hertz gives 1,000,000,000 / 60000 = 16,666 us per period.
    const uint64_t periodUs = 1000000000ULL / refreshMilliHertz;
    // The first 1500 us of each period count as retrace, about 9% of the time at 60 Hz.
    return microseconds % periodUs < RetraceUs;
}

void displayedShape(int width, int height, bool squarePixels, int& shapeWidth, int& shapeHeight) {
    // Starts from the mode's own size; with squarePixels neither test below changes it.
    shapeWidth = width;
    shapeHeight = height;
    // A 16:10 size is found by cross-multiplying: 320x200 gives 3200 == 3200, so the height
    // becomes 240. No non-zero size passes both tests.
    if (!squarePixels && width * 10 == height * 16) shapeHeight = height * 6 / 5;
    // The 720x400 text mode filled the same 4:3 screen with pixels 27 wide by 20 high.
    if (!squarePixels && width * 5 == height * 9) shapeHeight = height * 27 / 20;
}

}  // namespace platform
