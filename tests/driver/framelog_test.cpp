// The frame log and the frame dumps on the fake platform: one row per presented frame with the
// checksum of the whole screen, dumps in range only, errors before the show, and a log that is
// complete after a whole show and after the panic path.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../scenes/scene_fixture.h"
#include "display/display.h"
#include "driver/driver.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"
#include "show/show.h"
#include "support/golden.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, since the first getline already fails.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Computes the CRC-32 of screenWidth x screenHeight x 2 bytes of the mapped screen as eight
// lowercase hex digits. At 320x240 that is 153600 bytes, borders included.
std::string crcOfScreen(const display::DisplayState& display) {
    const display::DisplayModeInfo& m = display.DisplayMode;
    const uInt bytes = static_cast<uInt>(m.screenWidth) * m.screenHeight * 2;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc32(0L, m.frameBuffer, bytes)));
    return text;
}

// TearDown closes any open log and clears the exit hook so that neither reaches the next test.
class FrameLog : public scenetest::SceneStage {
protected:
    void TearDown() override {
        driver::finishFrameLog(state);
        driver::setExitFunction(nullptr);
        scenetest::SceneStage::TearDown();
    }
    // The fake card at 320x240: the frame is centred, so the screen is more than the WorkBuffer.
    void graphics320x240() {
        // Follows the start-up order: install, options, detection, mode search, frames, then
        // graphics mode, which maps frameBuffer. Selector 1 is 320x240, so the 320x200 frame sits
        // 20 lines down.
        platform::fake::install();
        display::applyOptions(state.display, 1, 0, false, false);
        display::detectVideoCard(state.display);
        ASSERT_TRUE(display::findDisplayMode(state.display, state.console));
        display::prepareFrames(state.display);
        display::enterGraphicsMode(state.display);
        ASSERT_NE(state.display.DisplayMode.frameBuffer, nullptr);
    }
    // Presents a WorkBuffer filled with `value` at the current time, as scene `scene` at `row`.
    void present(uint16_t value, int scene, int position, int row, bool direct = false) {
        // The fill covers all 64000 pixels. Pixel 321 (row 1, column 1) gets value ^ 0x5555, so
        // even a fill of 0 is not one colour; 0x1234 gives 0x4761 there.
        std::fill(state.display.WorkBuffer, state.display.WorkBuffer + 64000, value);
        state.display.WorkBuffer[321] = static_cast<uint16_t>(value ^ 0x5555);
        state.CurrentScene = scene;
        state.CurrentPlayStatus = platform::PlayStatus{position, position, row, 0, 0};
        // direct goes through blitFrame instead of presentFrame. The log test's first step uses it
        // and still expects its own row.
        if (direct) display::blitFrame(state.display, fx::packedFrame(state.display.WorkBuffer));
        else display::presentFrame(state.display, fx::packedFrame(state.display.WorkBuffer));
    }
    // argv[0] is the program name. The pointers into words stay valid because words lives until
    // this function returns.
    int runShow(std::vector<std::string> words) {
        words.insert(words.begin(), "vorex");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        return show::runShow(static_cast<int>(argv.size()), argv.data());
    }
    void stageShow() {
        scenetest::writeArchive("vorex.flb", scenetest::showMembers());
        platform::fake::KitConfig kit;
        kit.status = platform::fake::steadyStatus(15, 64, 4);  // 256 ms per pattern
        platform::fake::install(platform::fake::CardConfig{}, kit);
    }
};

TEST_F(FrameLog, OneRowPerPresentedFrameWithTimeSceneStatusAndTheWholeScreensChecksum) {
    graphics320x240();
    driver::Options options;
    options.frameLog = "log.csv";
    ASSERT_TRUE(driver::startFrameLog(state, options));
    std::vector<std::string> expected = {"frame,ms,scene,position,row,crc32"};
    struct Step {
        uint32_t waitMs;
        uint16_t value;
        int scene, position, row;
        bool direct;
    };
    const Step steps[] = {{5, 0x1234, 1, 0, 0, true}, {40, 0xF800, 1, 2, 17, false}, {0, 0xF800, 2, 0, 63, false},
                          {1200, 0x0000, 0, 14, 0, false}};
    // Rows are numbered from 0. Before the push, expected holds the header plus one row per
    // earlier frame, so size() - 1 is this frame's number. ms is the virtual clock after the wait,
    // truncated to whole milliseconds.
    for (const Step& s : steps) {
        platform::advanceVirtualClock(s.waitMs);
        present(s.value, s.scene, s.position, s.row, s.direct);
        const uint64_t ms = platform::active().clock->microseconds() / 1000;
        expected.push_back(std::to_string(expected.size() - 1) + "," + std::to_string(ms) + "," + std::to_string(s.scene) +
                           "," + std::to_string(s.position) + "," + std::to_string(s.row) + "," + crcOfScreen(state.display));
    }
    ASSERT_TRUE(driver::finishFrameLog(state));
    EXPECT_EQ(readLines("log.csv"), expected);
    // The checksum covers the whole 320x240 screen, not just the 320x200 image in it.
    const uint32_t imageOnly = static_cast<uint32_t>(
        crc32(0L, state.display.DisplayMode.frameBuffer + state.display.DisplayMode.copyOffset, 320 * 200 * 2));
    char text[16];
    std::snprintf(text, sizeof text, "%08x", imageOnly);
    EXPECT_EQ(expected.back().find(text), std::string::npos);
}

TEST_F(FrameLog, DumpsOnlyTheFramesInRangeAsPicturesOfTheScreen) {
    graphics320x240();
    driver::Options options;
    options.dumpFrames = "shots/run1";  // made when missing, parents included
    options.dumpFirst = 1;
    options.dumpLast = 2;
    ASSERT_TRUE(driver::startFrameLog(state, options));
    std::vector<std::vector<uint16_t>> screens;
    const uint16_t values[] = {0x1111, 0xF81F, 0x07E0, 0xFFFF};
    // Frames 0 to 3 are presented. Only 1 and 2 fall inside dumpFirst..dumpLast, and they are
    // named by frame number in five digits. screens[i] is frame i's whole screen read back from
    // mapped memory.
    for (uint16_t value : values) {
        present(value, 1, 0, 0);
        const uint8_t* fb = state.display.DisplayMode.frameBuffer;
        std::vector<uint16_t> screen(320 * 240);
        // Pixels are stored low byte first, so the bytes 0x1F, 0xF8 read back as 0xF81F.
        for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint16_t>(fb[2 * i] | fb[2 * i + 1] << 8);
        screens.push_back(std::move(screen));
    }
    ASSERT_TRUE(driver::finishFrameLog(state));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("shots/run1")) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"00001.png", "00002.png"}));
    for (int index : {1, 2}) {
        std::vector<uint16_t> pixels;
        int width = 0, height = 0;
        char name[32];
        std::snprintf(name, sizeof name, "shots/run1/%05d.png", index);
        ASSERT_TRUE(testsupport::readPng565(name, pixels, width, height)) << name;
        // Checks both sides in one comparison: 320x240 must give 320240.
        EXPECT_EQ(width * 1000 + height, 320 * 1000 + 240) << name << " is " << width << "x" << height;
        EXPECT_TRUE(pixels == screens[static_cast<size_t>(index)]) << name << " is not the screen of frame " << index;
    }
}

// A disk that fills up (here: a file size limit far below one picture) must not leave broken
// pictures named like frames: each frame file is there whole or not at all.
TEST_F(FrameLog, DumpsThatCannotBeWrittenWholeLeaveNoFrameFile) {
    graphics320x240();
    driver::Options options;
    options.dumpFrames = "full";
    ASSERT_TRUE(driver::startFrameLog(state, options));
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG ('File too large') instead
    // of ending the process. The limit comes after startFrameLog has made the folder and is
    // restored before finishFrameLog reports.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    for (int frame = 0; frame < 3; ++frame) {
        // Noise, so that a picture cannot compress into the few bytes allowed.
        uint32_t seed = 12345u + static_cast<uint32_t>(frame);
        for (size_t i = 0; i < 64000; ++i) {
            // This is a linear congruential step. The high 16 bits are used because the low bits
            // of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            state.display.WorkBuffer[i] = static_cast<uint16_t>(seed >> 16);
        }
        display::presentFrame(state.display, fx::packedFrame(state.display.WorkBuffer));
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(driver::finishFrameLog(state));
    const std::string messages = ::testing::internal::GetCapturedStderr();
    // All three frames fail, and the summary names only the first failing file with the system's
    // error text.
    EXPECT_NE(messages.find("3 frame dumps could not be written (first: full/00000.png: File too large)"),
              std::string::npos)
        << messages;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("full")) left.push_back(entry.path().filename().string());
    // left.front() is evaluated only when the expectation fails, that is when left is not empty.
    EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left.front();
}

TEST_F(FrameLog, ALogOrFolderThatCannotBeMadeFailsBeforeTheShowWithOneLine) {
    // A regular file where a folder is wanted makes folder creation fail, both for that path and
    // for a child below it.
    std::ofstream("plain-file") << "x";
    struct Case {
        const char* frameLog;
        const char* dumpFrames;
        const char* message;
    };
    const Case cases[] = {{"no-such-folder/log.csv", nullptr, "cannot write the frame log no-such-folder/log.csv"},
                          {nullptr, "plain-file", "cannot make the folder plain-file"},
                          {"log.csv", "plain-file/shots", "cannot make the folder plain-file/shots"}};
    for (const Case& c : cases) {
        driver::Options options;
        options.frameLog = c.frameLog;
        options.dumpFrames = c.dumpFrames;
        ::testing::internal::CaptureStderr();
        const bool started = driver::startFrameLog(state, options);
        const std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started) << c.message;
        EXPECT_NE(messages.find(c.message), std::string::npos) << "got: " << messages << "expected: " << c.message;
        // Each failed start must print exactly one line.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    }
}

TEST_F(FrameLog, TheWholeShowLogsEveryScenesPositionsInOrder) {
    stageShow();
    // The log must hold a header plus one row per frame the fake wrote.
    ASSERT_EQ(runShow({"/200", "--frame-log", "log.csv"}), 0);
    const std::vector<std::string> lines = readLines("log.csv");
    ASSERT_EQ(lines.size(), static_cast<size_t>(platform::fake::framesWritten()) + 1) << "one row per presented frame";
    std::vector<std::pair<int, int>> seen;  // (scene, position) in order of first appearance
    for (size_t i = 1; i < lines.size(); ++i) {
        unsigned long long frame = 0, ms = 0;
        int scene = -1, position = -1, row = -1;
        unsigned crc = 0;
        // Each row must parse as six comma-separated fields, the last in hex, and its frame number
        // must equal its place after the header.
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%llu,%llu,%d,%d,%d,%x", &frame, &ms, &scene, &position, &row, &crc), 6)
            << lines[i];
        EXPECT_EQ(frame, i - 1);
        // A pair is recorded only when it differs from the previous row's, so a run of frames
        // collapses to one entry, while a later return to an earlier pair would show again.
        if (seen.empty() || seen.back() != std::make_pair(scene, position)) seen.emplace_back(scene, position);
    }
    // Scene 1 opens with the warning picture before its music has started (position 0).
    std::vector<std::pair<int, int>> expected;
    for (int p = 0; p <= 4; ++p) expected.emplace_back(1, p);
    for (int p = 0; p <= 5; ++p) expected.emplace_back(2, p);
    for (int p = 6; p <= 13; ++p) expected.emplace_back(3, p);
    expected.emplace_back(0, 14);
    EXPECT_EQ(seen, expected);
}

TEST_F(FrameLog, ThePanicPathLeavesACompleteLog) {
    stageShow();
    // 0x1B with scan code 0x01 is the Escape key, typed at 8000 ms on the virtual clock.
    platform::fake::typeKeyAt(8000, 0x1B, 0x01);  // during scene 1's frame loop
    static int status = -1;
    // status is static so the capture-free lambda can reach it. Throwing the code unwinds out of
    // runShow instead of ending the test process.
    driver::setExitFunction([](int code) {
        status = code;
        throw code;
    });
    try {
        runShow({"/200", "--frame-log", "log.csv"});
    } catch (int) {
    }
    EXPECT_EQ(status, 1);
    const std::vector<std::string> lines = readLines("log.csv");
    // More than one frame shows the show was in its frame loop when Escape arrived, so there were
    // rows the panic could lose.
    ASSERT_GT(platform::fake::framesWritten(), 1);
    EXPECT_EQ(lines.size(), static_cast<size_t>(platform::fake::framesWritten()) + 1)
        << "rows written before the panic must reach the file";
}

}  // namespace
