// Display set-up: the VBE card query and report, the mode search, the frame geometry and block,
// and the mode set.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "display/display.h"
#include "platform/common/bytes.h"
#include "platform/platform.h"

namespace display {

const std::array<Resolution, 4> Resolutions = {{{320, 200}, {320, 240}, {640, 400}, {640, 480}}};

DisplayModeInfo DisplayMode;
uint16_t* WorkBuffer = nullptr;
uint16_t* SecondBuffer = nullptr;
std::array<uint8_t, 512> ControllerRecord{};

namespace {

constexpr uint8_t SourceSelector = 0;
std::array<uint8_t, 256> ModeRecord{};
uint16_t* FrameBlock = nullptr;

using platform::get16;
using platform::get32;
using platform::put32;

// Controller-record fields.
constexpr int VersionField = 4;
constexpr int OemStringField = 6;
constexpr int ModeListField = 14;
constexpr int TotalMemoryField = 18;
constexpr int PointerFields[] = {6, 14, 22, 26, 30};
// Mode-record fields.
constexpr int XResolutionField = 18;
constexpr int YResolutionField = 20;
constexpr int RedMaskField = 31;
constexpr int GreenMaskField = 33;
constexpr int BlueMaskField = 35;
constexpr int PhysBaseField = 40;

// The OEM string, read through the card's low memory; at most 200 bytes so that a card without a
// terminator cannot run the report away.
void copyOemString(char* out, size_t outSize) {
    const uint8_t* source = platform::active().video->resolveAddress(get32(&ControllerRecord[OemStringField]));
    size_t n = 0;
    if (source)
        while (n + 1 < outSize && n < 200 && source[n] != 0) {
            out[n] = static_cast<char>(source[n]);
            ++n;
        }
    out[n] = 0;
}

// Mode number at `index` of the card's list; the terminator where the list cannot be read.
uint16_t modeAt(uint32_t index) {
    const uint8_t* list =
        platform::active().video->resolveAddress(get32(&ControllerRecord[ModeListField]) + 2 * index);
    return list ? get16(list) : uint16_t{0xFFFF};
}

}  // namespace

void applyOptions(uint8_t screenSelector, uint8_t lineStyle, bool waitRetrace, bool fpuCopy) {
    DisplayMode.screenSelector = screenSelector;
    DisplayMode.lineStyle = lineStyle;
    DisplayMode.waitRetrace = waitRetrace ? 1 : 0;
    DisplayMode.fpuCopy = fpuCopy ? 1 : 0;
    DisplayMode.screenWidth = Resolutions[screenSelector & 3].width;
    DisplayMode.screenHeight = Resolutions[screenSelector & 3].height;
    DisplayMode.bitsPerPixel = 16;
}

void detectVideoCard() {
    ControllerRecord.fill(0);
    std::memcpy(ControllerRecord.data(), "VBE2", 4);
    platform::active().video->queryController(ControllerRecord.data());
    // Real-mode segment:offset pointers become flat addresses.
    for (int field : PointerFields) {
        const uint32_t far = get32(&ControllerRecord[static_cast<size_t>(field)]);
        put32(&ControllerRecord[static_cast<size_t>(field)], (far >> 16) * 16 + (far & 0xFFFF));
    }
}

bool reportVideoCard() {
    char oem[256];
    copyOemString(oem, sizeof oem);
    const uint16_t version = get16(&ControllerRecord[VersionField]);
    char line[400];
    std::snprintf(line, sizeof line, "<03>vga....: <0B>'%s', %dmb mem, vbe %d.%d\n", oem,
                  get16(&ControllerRecord[TotalMemoryField]) >> 4, version >> 8, version & 0xFF);
    console::printAtCursor(line);
    if (version < 0x0200) {
        console::printAtCursor("<0C>error: vbe 2.0 required!!!\n");
        return false;
    }
    return true;
}

bool findDisplayMode() {
    char line[80];
    std::snprintf(line, sizeof line, "<03>display: <0B>%dx%dx%dbpp ", DisplayMode.screenWidth,
                  DisplayMode.screenHeight, DisplayMode.bitsPerPixel);
    console::printAtCursor(line);
    const uint8_t red = 5, green = 6, blue = 5;  // 16 bits per pixel
    uint32_t index = 0;
    for (;;) {
        const uint16_t mode = modeAt(index++);
        if (mode == 0xFFFF) {
            console::printAtCursor("<0C>error: mode not supported!!!\n");
            return false;
        }
        ModeRecord.fill(0);
        platform::active().video->queryMode(mode, ModeRecord.data());
        if (get16(&ModeRecord[XResolutionField]) == DisplayMode.screenWidth &&
            get16(&ModeRecord[YResolutionField]) == DisplayMode.screenHeight &&
            ModeRecord[RedMaskField] == red && ModeRecord[GreenMaskField] == green &&
            ModeRecord[BlueMaskField] == blue) {
            DisplayMode.modeNumber = mode;
            std::snprintf(line, sizeof line, "(0x%04X)\n", mode);
            console::printAtCursor(line);
            return true;
        }
    }
}

void prepareFrames() {
    const Resolution source = Resolutions[SourceSelector];
    DisplayMode.frameBytes = static_cast<uint32_t>(source.width) * source.height * 2;
    DisplayMode.frameDwords = DisplayMode.frameBytes / 4;
    DisplayMode.frameBlocks = DisplayMode.frameBytes / 32;
    DisplayMode.sourceLines = source.height;
    const int32_t width = DisplayMode.screenWidth;
    const int32_t height = DisplayMode.screenHeight;
    DisplayMode.copyOffset = ((height - source.height) / 2) * width * 2;
    DisplayMode.doubledOffset = ((height - 2 * source.height) / 2) * width * 2;
    releaseFrames();
    FrameBlock = static_cast<uint16_t*>(std::calloc(2, DisplayMode.frameBytes));
    WorkBuffer = FrameBlock;
    SecondBuffer = FrameBlock ? FrameBlock + DisplayMode.frameBytes / 2 : nullptr;
    DisplayMode.blitKind = DisplayMode.screenSelector == SourceSelector ? 0 : DisplayMode.lineStyle;
}

void releaseFrames() {
    std::free(FrameBlock);
    FrameBlock = nullptr;
    WorkBuffer = nullptr;
    SecondBuffer = nullptr;
}

void enterGraphicsMode() {
    platform::VideoCard* card = platform::active().video;
    ModeRecord.fill(0);
    card->queryMode(DisplayMode.modeNumber, ModeRecord.data());
    card->setVideoMode(DisplayMode.modeNumber);
    const uint32_t memory = static_cast<uint32_t>(get16(&ControllerRecord[TotalMemoryField])) * 65536u;
    DisplayMode.frameBuffer = card->mapFrameBuffer(get32(&ModeRecord[PhysBaseField]), memory);
}

}  // namespace display
