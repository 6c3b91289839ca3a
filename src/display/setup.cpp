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

// Indexed by the screen selector; entry 0 is also the fixed size of the drawn source frame (see
// SourceSelector).
const std::array<Resolution, 4> Resolutions = {{{320, 200}, {320, 240}, {640, 400}, {640, 480}}};

namespace {

constexpr uint8_t SourceSelector = 0;

using platform::get16;
using platform::get32;
using platform::put32;

// Controller-record fields.
constexpr int VersionField = 4;
constexpr int OemStringField = 6;
constexpr int ModeListField = 14;
constexpr int TotalMemoryField = 18;
// Offsets of the controller record's segment:offset pointers that detectVideoCard turns into flat
// addresses; the OEM-string and mode-list fields are among them.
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
void copyOemString(const DisplayState& display, char* out, size_t outSize) {
    // Relies on detectVideoCard having already flattened the pointer; an address the card cannot
    // resolve gives an empty string.
    const uint8_t* source =
        platform::active().video->resolveAddress(get32(&display.ControllerRecord[OemStringField]));
    size_t n = 0;
    if (source)
        while (n + 1 < outSize && n < 200 && source[n] != 0) {
            out[n] = static_cast<char>(source[n]);
            ++n;
        }
    // Always terminates, so `outSize` must be at least 1; with 256 bytes the copy stops at 200
    // characters.
    out[n] = 0;
}

// Mode number at `index` of the card's list; the terminator where the list cannot be read.
uint16_t modeAt(const DisplayState& display, uint32_t index) {
    // Each list entry is 16 bits, so entry 3 lies 6 bytes past the list's start.
    const uint8_t* list =
        platform::active().video->resolveAddress(get32(&display.ControllerRecord[ModeListField]) + 2 * index);
    return list ? get16(list) : uint16_t{0xFFFF};
}

}  // namespace

void applyOptions(DisplayState& display, uint8_t screenSelector, uint8_t lineStyle, bool waitRetrace, bool fpuCopy) {
    DisplayModeInfo& m = display.DisplayMode;
    m.screenSelector = screenSelector;
    m.lineStyle = lineStyle;
    m.waitRetrace = waitRetrace ? 1 : 0;
    m.fpuCopy = fpuCopy ? 1 : 0;
    // The & 3 keeps any selector inside the four-entry table, e.g. selector 5 picks 320x240.
    m.screenWidth = Resolutions[screenSelector & 3].width;
    m.screenHeight = Resolutions[screenSelector & 3].height;
    m.bitsPerPixel = 16;
}

void detectVideoCard(DisplayState& display) {
    std::array<uint8_t, 512>& controller = display.ControllerRecord;
    controller.fill(0);
    // The signature is written before the query to ask the card for its VBE 2.0 record;
    // zero-filling first leaves unread fields at 0.
    std::memcpy(controller.data(), "VBE2", 4);
    platform::active().video->queryController(controller.data());
    // Real-mode segment:offset pointers become flat addresses.
    for (int field : PointerFields) {
        const uint32_t far = get32(&controller[static_cast<size_t>(field)]);
        // Segment times 16 plus offset, e.g. 0xC000:0x1234 becomes 0xC1234.
        put32(&controller[static_cast<size_t>(field)], (far >> 16) * 16 + (far & 0xFFFF));
    }
}

bool reportVideoCard(const DisplayState& display, console::Console& console) {
    char oem[256];
    copyOemString(display, oem, sizeof oem);
    const uint16_t version = get16(&display.ControllerRecord[VersionField]);
    char line[400];
    std::snprintf(line, sizeof line, "<03>vga....: <0B>'%s', %dmb mem, vbe %d.%d\n", oem,
                  get16(&display.ControllerRecord[TotalMemoryField]) >> 4, version >> 8, version & 0xFF);
    console::printAtCursor(console, line);
    if (version < 0x0200) {
        console::printAtCursor(console, "<0C>error: vbe 2.0 required!!!\n");
        return false;
    }
    return true;
}

bool findDisplayMode(DisplayState& display, console::Console& console) {
    DisplayModeInfo& m = display.DisplayMode;
    std::array<uint8_t, 256>& record = display.ModeRecord;
    char line[80];
    std::snprintf(line, sizeof line, "<03>display: <0B>%dx%dx%dbpp ", m.screenWidth, m.screenHeight,
                  m.bitsPerPixel);
    console::printAtCursor(console, line);
    const uint8_t red = 5, green = 6, blue = 5;  // 16 bits per pixel
    uint32_t index = 0;
    // Ends only on a match or on the list's terminator, which an unreadable list also yields.
    for (;;) {
        const uint16_t mode = modeAt(display, index++);
        if (mode == 0xFFFF) {
            console::printAtCursor(console, "<0C>error: mode not supported!!!\n");
            return false;
        }
        // Cleared before each query so that a mode the card does not fill in cannot match.
        record.fill(0);
        platform::active().video->queryMode(mode, record.data());
        if (get16(&record[XResolutionField]) == m.screenWidth && get16(&record[YResolutionField]) == m.screenHeight &&
            record[RedMaskField] == red && record[GreenMaskField] == green && record[BlueMaskField] == blue) {
            m.modeNumber = mode;
            std::snprintf(line, sizeof line, "(0x%04X)\n", mode);
            console::printAtCursor(console, line);
            return true;
        }
    }
}

void prepareFrames(DisplayState& display) {
    DisplayModeInfo& m = display.DisplayMode;
    const Resolution source = Resolutions[SourceSelector];
    // The source frame is always 320x200 at 2 bytes a pixel: 128000 bytes, 32000 dwords, 4000
    // blocks of 32 bytes.
    m.frameBytes = static_cast<uint32_t>(source.width) * source.height * 2;
    m.frameDwords = m.frameBytes / 4;
    m.frameBlocks = m.frameBytes / 32;
    m.sourceLines = source.height;
    const int32_t width = m.screenWidth;
    const int32_t height = m.screenHeight;
    // Vertical centring in bytes, e.g. on 640x480: (480 - 200) / 2 = 140 lines of 1280 bytes,
    // 179200.
    m.copyOffset = ((height - source.height) / 2) * width * 2;
    // Same centring for the line-doubled 400-line image: on 640x480, 40 lines, 51200 bytes.
    m.doubledOffset = ((height - 2 * source.height) / 2) * width * 2;
    // Frees any earlier block so that a repeated call does not leak.
    releaseFrames(display);
    // One block, so that the SecondBuffer lies directly behind the WorkBuffer.
    display.WorkBuffer = static_cast<uint16_t*>(std::calloc(2, m.frameBytes));
    // Half of frameBytes in 16-bit units is exactly one frame in bytes; when the allocation fails,
    // both pointers are null.
    display.SecondBuffer = display.WorkBuffer ? display.WorkBuffer + m.frameBytes / 2 : nullptr;
    // Blit kind 0 when the screen has the source's own size, otherwise the chosen line style.
    m.blitKind = m.screenSelector == SourceSelector ? 0 : m.lineStyle;
}

void releaseFrames(DisplayState& display) {
    std::free(display.WorkBuffer);
    display.WorkBuffer = nullptr;
    display.SecondBuffer = nullptr;
}

void enterGraphicsMode(DisplayState& display) {
    DisplayModeInfo& m = display.DisplayMode;
    platform::VideoCard* card = platform::active().video;
    display.ModeRecord.fill(0);
    // Needs modeNumber from findDisplayMode; the mode record is queried again for the frame
    // buffer's physical base.
    card->queryMode(m.modeNumber, display.ModeRecord.data());
    card->setVideoMode(m.modeNumber);
    // The whole card memory, in bytes, is mapped, not just one screen.
    const uint32_t memory = static_cast<uint32_t>(get16(&display.ControllerRecord[TotalMemoryField])) * 65536u;
    m.frameBuffer = card->mapFrameBuffer(get32(&display.ModeRecord[PhysBaseField]), memory);
}

}  // namespace display
