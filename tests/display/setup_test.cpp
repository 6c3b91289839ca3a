// Display set-up against the fake VBE card: report lines, mode search, geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "display/display.h"
#include "support/fake/fake.h"

namespace {

using platform::fake::CardConfig;
using platform::fake::FakeMode;

// The display under test, as the show's state holds it, and the console its report goes to.
display::DisplayState Display;
console::Console Console;

// Returns a text row of the fake screen without its trailing spaces. For a row of only spaces,
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is the empty string.
std::string trimmedRow(int row) {
    std::string text = platform::fake::rowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Installs a card, applies the options' part of the mode and runs the report and the search.
struct SetupRun {
    // Holds the result of reportVideoCard. modeOk stays false whenever the card is refused,
    // because the mode search then never runs.
    bool cardOk = false;
    bool modeOk = false;
};
// The card is installed before detection reads it, and the options are applied before the search
// uses them. Console and Display are globals shared by every test and loop pass, so both are reset
// here to keep one run's report rows and mode out of the next.
SetupRun runSetup(const CardConfig& card, uint8_t selector, uint8_t lineStyle) {
    platform::fake::install(card);
    Console = console::Console{};
    Display = display::DisplayState{};
    display::applyOptions(Display, selector, lineStyle, true, false);
    display::detectVideoCard(Display);
    SetupRun run;
    run.cardOk = display::reportVideoCard(Display, Console);
    if (run.cardOk) run.modeOk = display::findDisplayMode(Display, Console);
    return run;
}

// Column 9 is the character right after the nine-character label 'vga....: ', so attributes 0 and
// 9 check that the label and the value get different colours.
TEST(DisplaySetup, DefaultReportsTheCardAndFinds320x240) {
    CardConfig card;
    card.oemString = "fake card";
    const SetupRun run = runSetup(card, 1, 0);
    ASSERT_TRUE(run.cardOk);
    ASSERT_TRUE(run.modeOk);
    EXPECT_EQ(trimmedRow(0), "vga....: 'fake card', 4mb mem, vbe 2.0");
    EXPECT_EQ(trimmedRow(1), "display: 320x240x16bpp (0x0134)");
    EXPECT_EQ(platform::fake::rowAttribute(0, 0), 0x03) << "label in cyan";
    EXPECT_EQ(platform::fake::rowAttribute(0, 9), 0x0B) << "value in light cyan";
    EXPECT_EQ(Display.DisplayMode.modeNumber, 0x134);
}

// Selectors 0 to 3 ask for 320x200, 320x240, 640x400 and 640x480. Each row names the mode number
// the default card yields for that size, printed as four hex digits.
TEST(DisplaySetup, SearchTakesTheFirstMatchingModeOfEachResolution) {
    struct Case {
        uint8_t selector;
        uint16_t mode;
        const char* line;
    };
    const Case cases[] = {
        {0, 0x10E, "display: 320x200x16bpp (0x010E)"},
        {1, 0x134, "display: 320x240x16bpp (0x0134)"},
        {2, 0x140, "display: 640x400x16bpp (0x0140)"},
        {3, 0x111, "display: 640x480x16bpp (0x0111)"},
    };
    for (const Case& c : cases) {
        const SetupRun run = runSetup(CardConfig{}, c.selector, 0);
        EXPECT_TRUE(run.modeOk) << "selector " << int(c.selector);
        EXPECT_EQ(Display.DisplayMode.modeNumber, c.mode) << "selector " << int(c.selector);
        EXPECT_EQ(trimmedRow(1), c.line);
    }
}

// Both modes match exactly, so expecting 0x200 shows that the search keeps the first hit in list
// order.
TEST(DisplaySetup, TwoMatchingModesGiveTheFirstListed) {
    CardConfig card;
    card.modes = {{0x200, 320, 240, 16, 5, 6, 5}, {0x201, 320, 240, 16, 5, 6, 5}};
    ASSERT_TRUE(runSetup(card, 1, 0).modeOk);
    EXPECT_EQ(Display.DisplayMode.modeNumber, 0x200);
}

// A mode fits when its width and height equal the requested ones and its masks are 5:6:5. The bpp
// field is not compared, so 0x302 is taken although it says 15 bpp.
TEST(DisplaySetup, SearchComparesSizeAndMaskSizesOnly) {
    struct Case {
        const char* name;
        std::vector<FakeMode> modes;
        uint16_t found;  // 0: none fits
    };
    const Case cases[] = {
        {"16 bpp with 5:5:5 masks is skipped", {{0x300, 320, 240, 16, 5, 5, 5}, {0x301, 320, 240, 16, 5, 6, 5}}, 0x301},
        {"5:6:5 masks are taken whatever the bpp field", {{0x302, 320, 240, 15, 5, 6, 5}}, 0x302},
        {"another width is skipped", {{0x303, 256, 240, 16, 5, 6, 5}}, 0},
        {"another height is skipped", {{0x304, 320, 200, 16, 5, 6, 5}}, 0},
        {"red 6 is skipped", {{0x305, 320, 240, 16, 6, 6, 5}}, 0},
        {"blue 4 is skipped", {{0x306, 320, 240, 16, 5, 6, 4}}, 0},
    };
    for (const Case& c : cases) {
        CardConfig card;
        card.modes = c.modes;
        const SetupRun run = runSetup(card, 1, 0);
        EXPECT_EQ(run.modeOk, c.found != 0) << c.name;
        if (c.found) {
            EXPECT_EQ(Display.DisplayMode.modeNumber, c.found) << c.name;
        }
    }
}

// 0x110 has the size but 5:5:5 masks, and 0x10E has the masks but is 320x200, so nothing fits.
// Column 23 is the e of error: 9 characters of 'display: ' plus 14 of '640x480x16bpp '.
TEST(DisplaySetup, OnlyFiveFiveFiveModesFailOnTheDisplayLine) {
    CardConfig card;
    card.modes = {{0x110, 640, 480, 15, 5, 5, 5}, {0x10E, 320, 200, 16, 5, 6, 5}};
    const SetupRun run = runSetup(card, 3, 1);
    EXPECT_TRUE(run.cardOk);
    EXPECT_FALSE(run.modeOk);
    EXPECT_EQ(trimmedRow(1), "display: 640x480x16bpp error: mode not supported!!!");
    EXPECT_EQ(platform::fake::rowAttribute(1, 23), 0x0C) << "the error is light red";
    EXPECT_EQ(platform::active().text->cursorRow(), 2);
}

TEST(DisplaySetup, VersionAndMemoryAreReportedAsTheCardGivesThem) {
    struct Case {
        uint16_t version;
        uint16_t memory;
        bool ok;
        const char* line;
    };
    const Case cases[] = {
        {0x0300, 64, true, "vga....: 'c', 4mb mem, vbe 3.0"},
        {0x0200, 16, true, "vga....: 'c', 1mb mem, vbe 2.0"},
        {0x0200, 15, true, "vga....: 'c', 0mb mem, vbe 2.0"},
        {0x0102, 24, false, "vga....: 'c', 1mb mem, vbe 1.2"},
    };
    for (const Case& c : cases) {
        CardConfig card;
        card.oemString = "c";
        card.vbeVersion = c.version;
        card.totalMemory = c.memory;
        const SetupRun run = runSetup(card, 1, 0);
        EXPECT_EQ(run.cardOk, c.ok) << c.line;
        EXPECT_EQ(trimmedRow(0), c.line);
        if (!c.ok) {
            EXPECT_EQ(trimmedRow(1), "error: vbe 2.0 required!!!");
        }
    }
}

// The source frame is 320x200 at 2 bytes a pixel: 128000 bytes, 32000 dwords, 4000 blocks of 32
// bytes. copyOffset centres 200 lines and doubledOffset centres 400 lines. For 320x240: (240 -
// 200) / 2 = 20 lines of 640 bytes gives 12800, and (240 - 400) / 2 = -80 lines gives -51200.
TEST(DisplaySetup, GeometryFollowsTheScreen) {
    struct Case {
        uint8_t selector;
        uint8_t lineStyle;
        int32_t blitKind;
        int32_t copyOffset;
        int32_t doubledOffset;
    };
    // Offsets the copies do not use are still computed (negative for the small screens).
    const Case cases[] = {
        {0, 0, 0, 0, -64000},
        {0, 2, 0, 0, -64000},  // a 320x200 screen copies straight whatever the line style
        {1, 0, 0, 12800, -51200},
        {2, 1, 1, 100 * 1280, 0},
        {2, 2, 2, 100 * 1280, 0},
        {3, 1, 1, 140 * 1280, 51200},
        {3, 2, 2, 140 * 1280, 51200},
    };
    for (const Case& c : cases) {
        platform::fake::install();
        display::applyOptions(Display, c.selector, c.lineStyle, true, false);
        display::prepareFrames(Display);
        const auto& mode = Display.DisplayMode;
        EXPECT_EQ(mode.blitKind, c.blitKind) << "selector " << int(c.selector);
        EXPECT_EQ(mode.copyOffset, c.copyOffset) << "selector " << int(c.selector);
        EXPECT_EQ(mode.doubledOffset, c.doubledOffset) << "selector " << int(c.selector);
        EXPECT_EQ(mode.frameBytes, 128000u);
        EXPECT_EQ(mode.frameDwords, 32000u);
        EXPECT_EQ(mode.frameBlocks, 4000u);
        EXPECT_EQ(mode.sourceLines, 200);
        ASSERT_NE(Display.WorkBuffer, nullptr);
        // The check below walks 128000 16-bit pixels, which covers both 64000-pixel frames.
        EXPECT_EQ(Display.SecondBuffer, Display.WorkBuffer + 64000) << "the two frames lie back to back";
        bool zero = true;
        for (int i = 0; i < 128000; ++i) zero = zero && Display.WorkBuffer[i] == 0;
        EXPECT_TRUE(zero) << "the frame block starts black";
        display::releaseFrames(Display);
    }
}

// Selector 3 with line style 2 picks 0x111 (640x480). The mapped 64 x 65536 bytes are all 4mb of
// the card, far more than the 614400 bytes the screen shows.
TEST(DisplaySetup, EnterGraphicsSetsTheModeAndMapsAllOfTheCardsMemory) {
    ASSERT_TRUE(runSetup(CardConfig{}, 3, 2).modeOk);
    display::prepareFrames(Display);
    display::enterGraphicsMode(Display);
    EXPECT_EQ(platform::fake::currentMode(), 0x111);
    ASSERT_NE(Display.DisplayMode.frameBuffer, nullptr);
    EXPECT_EQ(platform::fake::frameBuffer().size(), 64u * 65536u);
    EXPECT_EQ(Display.DisplayMode.frameBuffer, platform::fake::frameBuffer().data());
    display::releaseFrames(Display);
}

}  // namespace
