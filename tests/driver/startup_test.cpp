// The start-up report and its failures, on the fake platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/display.h"
#include "driver/driver.h"
#include "support/fake/fake.h"
#include "platform/machine/text_mode.h"
#include "show/show.h"
#include "support/golden.h"

namespace {

namespace fs = std::filesystem;
using platform::fake::rowAttribute;

// Drops trailing spaces. For a row of spaces only, find_last_not_of gives npos, npos + 1 wraps to
// 0, and the result is "".
std::string trimmed(int row) {
    std::string text = platform::fake::rowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Runs each test in a folder of its own holding an empty archive (the fake kit loads any module).
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The pid keeps concurrent test processes out of each other's folders. Moving into the
        // folder puts vorex.flb where the program looks first.
        folder_ = fs::temp_directory_path() / ("vorex-startup-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        fs::current_path(folder_);
        std::FILE* archive = std::fopen("vorex.flb", "wb");
        // The same ten bytes are written again at the end of a failure case that deleted the
        // archive.
        std::fwrite("MirkFLb\x1a\0\0", 1, 10, archive);
        std::fclose(archive);
    }
    void TearDown() override {
        // Leaves the folder before removing it.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    int run(std::vector<std::string> words) {
        words.insert(words.begin(), "vorex");
        std::vector<char*> argv;
        // The pointers into words stay valid through runShow because words is not changed after
        // they are taken. argc is passed, and no null pointer ends the array.
        for (std::string& word : words) argv.push_back(word.data());
        return show::runShow(static_cast<int>(argv.size()), argv.data());
    }
    bool kitCalled(const std::string& call) {
        const auto& calls = platform::fake::kitCalls();
        // Matches a whole entry in the fake kit's call log.
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    fs::path previous_, folder_;
    driver::ShowState state;
};

TEST_F(StartUp, ReportFillsRowsZeroToTenThenGraphicsIsOn) {
    platform::fake::install();
    driver::Options options;
    // Calls startUp directly on the fixture's state; run() goes through runShow instead.
    ASSERT_TRUE(driver::startUp(state, options));
    EXPECT_EQ(trimmed(0), "             KRT ShowEngine v0.1 (DOS) - (c) 2026 KRT");
    for (int column : {0, 12, 13, 79}) EXPECT_EQ(rowAttribute(0, column), 0x30) << "title bar column " << column;
    EXPECT_EQ(trimmed(1), "              fake player 1.0 - (c) OpenMPT project developers");
    EXPECT_EQ(trimmed(2).rfind("      SDL ", 0), 0u) << trimmed(2);
    EXPECT_EQ(rowAttribute(1, 14), 0x08);
    EXPECT_EQ(rowAttribute(2, 6), 0x08);
    EXPECT_EQ(trimmed(3), "");
    EXPECT_EQ(trimmed(4), "vga....: 'fake vbe card', 4mb mem, vbe 2.0");
    EXPECT_EQ(trimmed(5), "display: 320x240x16bpp (0x0134)");
    EXPECT_EQ(trimmed(6), "audio..: 'no sound', port 0, irq 0, dma 0");
    EXPECT_EQ(trimmed(7), "");
    EXPECT_EQ(trimmed(8), "loading music...");
    EXPECT_EQ(trimmed(9), "opening file library...");
    EXPECT_EQ(trimmed(10), "countdown... 0");
    EXPECT_EQ(rowAttribute(10, 0), 0x03) << "the countdown line keeps the label colour";
    EXPECT_EQ(rowAttribute(10, 13), 0x0B);
    // 0x134 is the mode number that row 5 prints.
    EXPECT_EQ(platform::fake::currentMode(), 0x134);
    EXPECT_NE(state.display.DisplayMode.frameBuffer, nullptr);
    const auto& calls = platform::fake::kitCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "startup");
    EXPECT_EQ(calls[1], "initialise") << "no dialog without /S";
    // releaseAll is expected to close the kit, free the work buffer and close the archive.
    driver::releaseAll(state);
    EXPECT_TRUE(kitCalled("close"));
    EXPECT_EQ(state.display.WorkBuffer, nullptr);
    EXPECT_FALSE(state.Library) << "the archive is closed";
}

// The report as the window and the video show it: the VGA text mode drawn from the cells.
TEST_F(StartUp, ReportDrawnAsTextModeMatchesGolden) {
    platform::fake::install();
    driver::Options options;
    ASSERT_TRUE(driver::startUp(state, options));
    std::vector<uint16_t> cells(platform::TextCells);
    const platform::textmode::TextView view = platform::textmode::readScreen(*platform::active().text, cells.data());
    using platform::textmode::Height;
    using platform::textmode::Width;
    std::vector<uint32_t> pixels(Width * Height);
    platform::textmode::render(view, 0, pixels.data(), Width);
    // The 16 text colours stay distinct in RGB565, so the golden keeps every colour apart.
    std::vector<uint16_t> rgb565(pixels.size());
    // The pixels are read as 0x00RRGGBB and the top 5, 6 and 5 bits of red, green and blue are
    // kept. For example, 0xFFAA55 becomes 0xF800 | 0x540 | 0x0A = 0xFD4A.
    for (size_t i = 0; i < pixels.size(); ++i)
        rgb565[i] = static_cast<uint16_t>((pixels[i] >> 8 & 0xF800) | (pixels[i] >> 5 & 0x07E0) | (pixels[i] >> 3 & 0x1F));
    EXPECT_TRUE(testsupport::matchesGolden("text_startup_report", rgb565.data(), Width, Height));
    driver::releaseAll(state);
}

TEST_F(StartUp, SoundOptionShowsTheDialogBeforeInitialising) {
    platform::fake::install();
    driver::Options options;
    options.soundSetup = true;
    ASSERT_TRUE(driver::startUp(state, options));
    const auto& calls = platform::fake::kitCalls();
    // The sound setup dialog goes between startup and initialise.
    EXPECT_EQ(calls[1], "configDialog");
    EXPECT_EQ(calls[2], "initialise");
    driver::releaseAll(state);
}

TEST_F(StartUp, EachFailurePrintsItsLineOnItsRowAndExitsWithOne) {
    struct Case {
        const char* name;
        platform::fake::CardConfig card;
        platform::fake::KitConfig kit;
        std::vector<std::string> words;
        bool removeArchive;
        int row;
        const char* line;
        std::string detail;  // the line on stderr that names the file ("" for none)
    };
    platform::fake::CardConfig oldCard;
    oldCard.vbeVersion = 0x0102;
    platform::fake::CardConfig fiveFiveFive;
    // The card offers only a 15-bit 5:5:5 mode, so the 640×480 mode asked for with /480s is
    // refused.
    fiveFiveFive.modes = {{0x110, 640, 480, 15, 5, 5, 5}};
    platform::fake::KitConfig noFirst;
    noFirst.failingFiles = {"vxpart1.xm"};
    platform::fake::KitConfig noSecond;
    noSecond.failingFiles = {"vxpart2.xm"};
    // The fake kit "loads" files that are not there; only the names it is told fail. The line
    // names the three places searched: here, `data` beside the program, the installed folder.
    const std::string places =
        " is not in " + fs::current_path().string() + ", " + (fs::read_symlink("/proc/self/exe").parent_path() / "data").string() + " or ";
    // The rows match the report: 5 for the display, 9 for the music and 10 for the archive.
    const Case cases[] = {
        {"vbe 1.2", oldCard, {}, {}, false, 5, "error: vbe 2.0 required!!!", ""},
        {"no 5:6:5 mode", fiveFiveFive, {}, {"/480s"}, false, 5,
         "display: 640x480x16bpp error: mode not supported!!!", ""},
        {"first module", {}, noFirst, {}, false, 9, "error: unable to load!!!",
         "vorex: vxpart1.xm" + places},
        {"second module", {}, noSecond, {}, false, 9, "error: unable to load!!!",
         "vorex: vxpart2.xm" + places},
        {"archive", {}, {}, {}, true, 10, "error: unable to open!!!",
         "vorex: vorex.flb" + places},
    };
    for (const Case& c : cases) {
        // Installing per case resets the call log and applies that case's card and kit settings.
        platform::fake::install(c.card, c.kit);
        if (c.removeArchive) fs::remove("vorex.flb");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(c.words), 1) << c.name;
        const std::string messages = ::testing::internal::GetCapturedStderr();
        if (c.detail.empty()) {
            EXPECT_EQ(messages, "") << c.name;
        } else {
            EXPECT_EQ(messages.rfind(c.detail, 0), 0u) << c.name << ": " << messages;
            // The file line is the only line on stderr.
            EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << c.name << ": " << messages;
        }
        EXPECT_EQ(trimmed(c.row), c.line) << c.name;
        EXPECT_EQ(trimmed(c.row + 1), "") << c.name << ": nothing follows the error";
        // The colour is checked at the column where "error" starts, wherever the label before it
        // ends.
        const int errorColumn = static_cast<int>(trimmed(c.row).find("error"));
        EXPECT_EQ(rowAttribute(c.row, errorColumn), 0x0C) << c.name;
        EXPECT_TRUE(kitCalled("close")) << c.name << ": the kit is closed";
        EXPECT_EQ(platform::fake::currentMode(), 0) << c.name << ": graphics never set";
        // All cases share one folder, so the archive is recreated for the cases after this one.
        if (c.removeArchive) {
            std::FILE* archive = std::fopen("vorex.flb", "wb");
            std::fwrite("MirkFLb\x1a\0\0", 1, 10, archive);
            std::fclose(archive);
        }
    }
}

TEST_F(StartUp, HelpAndVersionExitWithZeroWithoutTouchingTheScreen) {
    platform::fake::install();
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(run({"--version"}), 0);
    // install runs once, so an empty log covers both runs.
    EXPECT_TRUE(platform::fake::kitCalls().empty());
}

TEST_F(StartUp, BadLongOptionExitsWithOneBeforeTheReport) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{"--scene", "9"}, "vorex: --scene takes 1, 2 or 3\n"},
        {{"/200", "--fulscreen"}, "vorex: unknown option '--fulscreen' (see --help)\n"},
    };
    for (const Case& c : cases) {
        platform::fake::install();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(c.words), 1) << c.words.back();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_TRUE(platform::fake::kitCalls().empty());
    }
}

}  // namespace
