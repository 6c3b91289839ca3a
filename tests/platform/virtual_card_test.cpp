// The virtual VBE card as the display set-up reads it, its records byte by byte, its frame
// buffer mapping, the simulated retrace and the displayed shape of the modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "display/display.h"
#include "platform/common/bytes.h"
#include "support/fake/fake.h"
#include "platform/machine/virtual_card.h"

namespace {

// The display these tests bring up on the virtual card, and the console its report goes to.
display::DisplayState Display;
console::Console Console;

using platform::get16;
using platform::get32;

// A real-mode far pointer keeps the segment in the high 16 bits and the offset in the low 16; flat
// is segment * 16 + offset, so 0x12340010 gives 0x12340 + 0x10 = 0x12350.
uint32_t flatOf(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

// The record's mode-set slot holds this wrapper, which drops virtualSetMode's success flag.
void setModeOp(uint16_t mode) { platform::virtualSetMode(mode); }
// The record reports no retrace; the simulated retrace is tested directly through virtualRetrace
// below.
bool noRetrace() { return false; }
void nothing() {}
// Aggregate initialization is positional, so these entries must keep the order of VideoCard's
// fields.
platform::VideoCard VirtualCardRecord = {"virtual",
                                         platform::virtualQueryController,
                                         platform::virtualQueryMode,
                                         setModeOp,
                                         platform::virtualMapFrameBuffer,
                                         noRetrace,
                                         nothing,
                                         platform::virtualResolveAddress,
                                         platform::virtualLeaveGraphics};

// The fake platform (virtual clock, in-memory text screen) with the virtual card in place of the
// fake one, as the window and terminal backends have it.
void installVirtualCard(const char* oem) {
    // The fake platform is installed first, and only then is its video entry replaced, so the
    // virtual card and not the fake one is in use.
    platform::fake::install();
    // The OEM string given here is the one the controller record's OEM pointer later leads to.
    platform::virtualCardReset(oem);
    platform::active().video = &VirtualCardRecord;
}

// selector and lineStyle go to applyOptions; the other fields are the mode number and resolution
// the search should settle on.
struct ModeCase {
    uint8_t selector;
    uint8_t lineStyle;
    uint16_t expectedMode;
    int width;
    int height;
};

TEST(VirtualCard, TheModeSearchFindsThe565ModeOfEachResolutionPastThe8And15BitOnes) {
    const ModeCase Cases[] = {
        {0, 0, 0x10E, 320, 200}, {1, 0, 0x134, 320, 240}, {2, 1, 0x13E, 640, 400}, {3, 2, 0x111, 640, 480}};
    // Each case starts from a fresh install and card reset, so no mode, mapping or report from the
    // case before carries over.
    for (const ModeCase& c : Cases) {
        installVirtualCard("SDL2 test");
        display::applyOptions(Display, c.selector, c.lineStyle, false, false);
        display::detectVideoCard(Display);
        ASSERT_TRUE(display::reportVideoCard(Display, Console));
        // Row 0 is the first row of the fake text screen, which receives the report sent to
        // Console.
        EXPECT_EQ(platform::fake::rowText(0).substr(0, 40), "vga....: 'SDL2 test', 4mb mem, vbe 2.0  ")
            << "selector " << int{c.selector};
        ASSERT_TRUE(display::findDisplayMode(Display, Console)) << "selector " << int{c.selector};
        // For example, selector 1 must end on 0x134 at 320x240, not an 8- or 15-bit mode of that
        // size listed before it.
        EXPECT_EQ(Display.DisplayMode.modeNumber, c.expectedMode) << "selector " << int{c.selector};
        display::prepareFrames(Display);
        display::enterGraphicsMode(Display);

        const platform::VirtualScreen screen = platform::virtualScreen();
        EXPECT_EQ(screen.mode, c.expectedMode);
        EXPECT_EQ(screen.width, c.width);
        EXPECT_EQ(screen.height, c.height);
        EXPECT_EQ(screen.bitsPerPixel, 16);
        // The display's frame buffer must be the very byte the card shows as its first pixel, not
        // an address before or after it.
        ASSERT_EQ(Display.DisplayMode.frameBuffer, screen.pixels)
            << "the mapping must start at the mode's first pixel";
        // Frames are released before the next case installs the platform again.
        display::releaseFrames(Display);
    }
}

TEST(VirtualCard, FramesLandOnRowsExactlyTwiceTheWidthApart) {
    installVirtualCard("test");
    // The image is 200 rows in a 240-row mode, so (240 - 200) / 2 = 20 rows of bar sit above it
    // and the image fills rows 20 to 219.
    display::applyOptions(Display, 1, 0, false, false);  // 320x240: the image starts on row 20
    display::detectVideoCard(Display);
    ASSERT_TRUE(display::findDisplayMode(Display, Console));
    display::prepareFrames(Display);
    display::enterGraphicsMode(Display);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) Display.WorkBuffer[y * 320 + x] = static_cast<uint16_t>(y * 320 + x + 1);
    display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));

    const platform::VirtualScreen screen = platform::virtualScreen();
    const struct {
        int x, y;
        uint16_t expected;
    } Probes[] = {{0, 19, 0}, {0, 20, 1}, {319, 20, 320}, {0, 21, 321}, {5, 219, 199 * 320 + 6}, {0, 220, 0}};
    for (const auto& probe : Probes) {
        // Two bytes a pixel, so a screen row is width * 2 bytes long.
        const uint16_t got = get16(screen.pixels + (probe.y * screen.width + probe.x) * 2);
        EXPECT_EQ(got, probe.expected) << "pixel (" << probe.x << ", " << probe.y << ")";
    }
    display::releaseFrames(Display);
}

TEST(VirtualCard, TheModeSetClearsTheFrameBufferAndAnUnknownModeChangesNothing) {
    // The card is driven directly here, without the display set-up.
    platform::virtualCardReset("test");
    ASSERT_TRUE(platform::virtualSetMode(0x111));
    // 640 * 480 * 2 = 614400 bytes: the whole 16-bit 640x480 screen from the frame buffer base.
    uint8_t* memory = platform::virtualMapFrameBuffer(platform::VirtualFrameBufferBase, 640 * 480 * 2);
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0x5A, 640 * 480 * 2);

    // 0x4242 is no mode the card has: the set fails and must leave both the mode and the memory as
    // they were.
    EXPECT_FALSE(platform::virtualSetMode(0x4242));
    EXPECT_EQ(platform::virtualScreen().mode, 0x111) << "an unknown mode number replaced the mode in force";
    EXPECT_EQ(memory[1000], 0x5A) << "an unknown mode number cleared the screen";

    // 0x134 is the 320x240 mode, smaller than the 640x480 one before it, yet all 614400 bytes must
    // be zero afterwards, not just the new mode's own.
    ASSERT_TRUE(platform::virtualSetMode(0x134));
    int nonZero = 0;
    for (int i = 0; i < 640 * 480 * 2; ++i) nonZero += memory[i] != 0;
    EXPECT_EQ(nonZero, 0) << "bytes left over after the mode set";

    // Leaving graphics puts mode 0 in force.
    platform::virtualLeaveGraphics();
    EXPECT_EQ(platform::virtualScreen().mode, 0);
}

TEST(VirtualCard, RecordsUseRealModePointersIntoLowMemoryAndAListEndedBy0xFFFF) {
    platform::virtualCardReset("SDL2 x11");
    // The record starts zeroed with "VBE2" in its first four bytes, and the card's answer must
    // overwrite that signature with "VESA".
    std::array<uint8_t, 512> record{};
    std::memcpy(record.data(), "VBE2", 4);
    platform::virtualQueryController(record.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 4), "VESA");
    // 0x0200 is VBE version 2.0.
    EXPECT_EQ(get16(&record[4]), 0x0200);
    EXPECT_EQ(get16(&record[18]), platform::VirtualTotalMemory);
    // flatOf(far) equals far only when the high 16 bits are zero, so this check fails a field that
    // was stored as a flat low-memory address.
    for (int field : {6, 14, 22, 26, 30}) {
        const uint32_t far = get32(&record[static_cast<size_t>(field)]);
        EXPECT_NE(far, flatOf(far)) << "field " << field << " holds a flat address, not segment:offset";
        EXPECT_NE(platform::virtualResolveAddress(flatOf(far)), nullptr) << "field " << field;
    }
    // Field 6 leads to the NUL-terminated OEM string given at reset.
    const char* oem = reinterpret_cast<const char*>(platform::virtualResolveAddress(flatOf(get32(&record[6]))));
    EXPECT_STREQ(oem, "SDL2 x11");

    // Every listed mode has a record; the list ends with 0xFFFF.
    const uint32_t list = flatOf(get32(&record[14]));
    int modes = 0;
    // Each step asserts that the entry still lies in resolvable low memory, so a list without its
    // 0xFFFF end fails here instead of reading beyond it.
    for (uint32_t i = 0;; ++i) {
        const uint8_t* entry = platform::virtualResolveAddress(list + 2 * i);
        ASSERT_NE(entry, nullptr) << "the mode list runs out of low memory before its end";
        const uint16_t mode = get16(entry);
        if (mode == 0xFFFF) break;
        ++modes;
        std::array<uint8_t, 256> info{};
        platform::virtualQueryMode(mode, info.data());
        // Attribute bit 0x80 marks a linear frame buffer, offset 40 holds its physical base and
        // offset 25 the bits a pixel; bytes a row at 16 must be width at 18 times 1 or 2, e.g. 640
        // for a 320-wide 16-bit mode.
        EXPECT_NE(get16(&info[0]) & 0x80, 0) << "mode " << mode << " without a linear frame buffer";
        EXPECT_EQ(get32(&info[40]), platform::VirtualFrameBufferBase) << "mode " << mode;
        const int bytesPerPixel = info[25] == 8 ? 1 : 2;
        EXPECT_EQ(get16(&info[16]), get16(&info[18]) * bytesPerPixel) << "mode " << mode << " row length";
    }
    EXPECT_GE(modes, 8);

    // Filling with 0xEE shows any byte the query left untouched.
    std::array<uint8_t, 256> unknown;
    unknown.fill(0xEE);
    platform::virtualQueryMode(0x1234, unknown.data());
    EXPECT_EQ(std::count(unknown.begin(), unknown.end(), 0), 256) << "an unknown mode's record is not zeroed";
}

TEST(VirtualCard, MappingAndLowMemoryRefuseAddressesOutsideTheCard) {
    const uint32_t base = platform::VirtualFrameBufferBase;
    // VirtualTotalMemory counts 64 KB blocks, so multiplying by 65536 gives the card's memory in
    // bytes.
    const uint32_t size = uint32_t{platform::VirtualTotalMemory} * 65536;
    const struct {
        uint32_t address, bytes;
        bool valid;
    } Maps[] = {{base, size, true},         {base, size + 1, false},      {base - 1, 16, false},
                {base + size - 16, 16, true}, {base + size, 1, false},     {0xFFFFFFF0u, 0x100, false}};
    for (const auto& m : Maps)
        EXPECT_EQ(platform::virtualMapFrameBuffer(m.address, m.bytes) != nullptr, m.valid)
            << std::hex << "map 0x" << m.address << " for 0x" << m.bytes;

    // Low memory starts exactly at VirtualLowMemoryBase; address 0 and the top address resolve to
    // nothing.
    EXPECT_EQ(platform::virtualResolveAddress(platform::VirtualLowMemoryBase - 1), nullptr);
    EXPECT_NE(platform::virtualResolveAddress(platform::VirtualLowMemoryBase), nullptr);
    EXPECT_EQ(platform::virtualResolveAddress(0), nullptr);
    EXPECT_EQ(platform::virtualResolveAddress(0xFFFFFFFFu), nullptr);
}

TEST(VirtualCard, AWaitIdlingInMillisecondStepsSeesEveryRetrace) {
    // 60 Hz: a 16666 us period whose first 1.5 ms are the retrace.
    const struct {
        uint64_t us;
        bool active;
    } Points[] = {{0, true}, {1499, true}, {1500, false}, {16665, false}, {16666, true}, {33333, true}};
    for (const auto& p : Points)
        EXPECT_EQ(platform::virtualRetrace(p.us, 60000), p.active) << "at " << p.us << " us";
    EXPECT_FALSE(platform::virtualRetrace(0, 0)) << "a display without refresh has no retrace";

    // The 1500 us retrace is longer than the 1000 us step, so every retrace is sampled at least
    // once; counting rising edges over one second gives 60 or 61 depending on the start offset,
    // and was starts false so a retrace at the very start counts.
    for (uint64_t start : {0ull, 437ull, 999ull}) {
        int retraces = 0;
        bool was = false;
        for (uint64_t us = start; us < start + 1000000; us += 1000) {
            const bool now = platform::virtualRetrace(us, 60000);
            retraces += now && !was;
            was = now;
        }
        EXPECT_GE(retraces, 60) << "starting at " << start << " us";
        EXPECT_LE(retraces, 61) << "starting at " << start << " us";
    }
}

// 16:10 modes show at 4:3, 200 rows as 240 and 400 as 480, unless pixels are square; 4:3 modes
// keep their size either way.
TEST(VirtualCard, The16To10ModesShowAt4To3UnlessPixelsAreSquare) {
    const struct {
        int width, height;
        bool square;
        int shapeWidth, shapeHeight;
    } Cases[] = {{320, 200, false, 320, 240}, {640, 400, false, 640, 480}, {320, 240, false, 320, 240},
                 {640, 480, false, 640, 480}, {320, 200, true, 320, 200},  {640, 400, true, 640, 400}};
    for (const auto& c : Cases) {
        int w = 0, h = 0;
        platform::displayedShape(c.width, c.height, c.square, w, h);
        EXPECT_EQ(w, c.shapeWidth) << c.width << "x" << c.height << (c.square ? " square" : "");
        EXPECT_EQ(h, c.shapeHeight) << c.width << "x" << c.height << (c.square ? " square" : "");
    }
}

}  // namespace
