// The window backend's parts without a window: picture placement, the window's size, PC scan
// codes and the screenshot file.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/backends/sdl/window.h"
#include "support/golden.h"

namespace {

using platform::sdl::PictureRect;

// A mode and an area to place it in, with the rectangle the picture must fill, bars not included.
struct FitCase {
    const char* what;
    int modeWidth, modeHeight;
    bool square, integer;
    int areaWidth, areaHeight;
    PictureRect expected;
};

TEST(WindowPicture, KeepsTheDisplayedShapeCentredWithBarsAndWholePixelsWhenAsked) {
    // 320x200 at 4:3 in 1920x1080 is 1080 high and 1080 * 4 / 3 = 1440 wide, leaving (1920 - 1440)
    // / 2 = 240 on each side; square pixels keep 16:10, so 1080 * 1.6 = 1728 wide at x 96; whole
    // pixels 4 wide and 5 high give 1280x1000 at (320, 40).
    const FitCase Cases[] = {
        {"320x200 fills a 4:3 window", 320, 200, false, false, 960, 720, {0, 0, 960, 720}},
        {"320x200 at 4:3 on a wide area: bars left and right", 320, 200, false, false, 1920, 1080,
         {240, 0, 1440, 1080}},
        {"320x240 in a tall area: bars above and below", 320, 240, false, false, 1000, 1000, {0, 125, 1000, 750}},
        {"320x200 square pixels keep 16:10", 320, 200, true, false, 1920, 1080, {96, 0, 1728, 1080}},
        {"640x400 at 4:3 like 320x200", 640, 400, false, false, 1920, 1080, {240, 0, 1440, 1080}},
        {"the 720x400 text mode at 4:3", 720, 400, false, false, 1920, 1080, {240, 0, 1440, 1080}},
        {"the text mode with square pixels", 720, 400, true, false, 1440, 1080, {0, 140, 1440, 800}},
        {"whole pixels 4 wide, 5 high for 320x200 at 4:3", 320, 200, false, true, 1920, 1080, {320, 40, 1280, 1000}},
        {"whole square pixels 5x5", 320, 200, true, true, 1920, 1080, {160, 40, 1600, 1000}},
        {"whole pixels 2x2 for 640x480", 640, 480, false, true, 1920, 1080, {320, 60, 1280, 960}},
        {"whole pixels in exactly the mode's size", 320, 240, false, true, 320, 240, {0, 0, 320, 240}},
        {"an area smaller than the mode scales down", 320, 240, false, true, 200, 150, {0, 0, 200, 150}},
        {"an empty area shows nothing", 320, 240, false, false, 0, 0, {0, 0, 0, 0}},
    };
    // Each case is independent: fitPicture takes all its inputs as arguments.
    for (const FitCase& c : Cases) {
        const PictureRect got = platform::sdl::fitPicture(c.modeWidth, c.modeHeight, c.square, c.integer,
                                                          c.areaWidth, c.areaHeight);
        EXPECT_TRUE(got.x == c.expected.x && got.y == c.expected.y && got.width == c.expected.width &&
                    got.height == c.expected.height)
            << c.what << ": got " << got.width << "x" << got.height << " at (" << got.x << ", " << got.y
            << "), expected " << c.expected.width << "x" << c.expected.height << " at (" << c.expected.x << ", "
            << c.expected.y << ")";
    }
}

// 80 % of 1920x1080 is 1536x864; three times 320x240, 960x720, fits and four times does not; a
// 640x480 desktop still gets one whole 640x480 picture.
TEST(WindowPicture, TheWindowIsTheModesPreferredSizeInAFourByThreeBox) {
    const struct {
        int modeWidth, modeHeight;
        bool square, integer;
        int desktopWidth, desktopHeight;
        int width, height;
    } Cases[] = {
        // The largest whole multiple of the displayed shape in 80 % of the desktop, 4:3 already.
        {320, 240, false, false, 1920, 1080, 960, 720},  {320, 200, false, false, 1920, 1080, 960, 720},
        {640, 400, false, false, 1920, 1080, 640, 480},  {640, 480, false, false, 3840, 2160, 1920, 1440},
        {640, 480, false, false, 640, 480, 640, 480},    {320, 240, false, false, 2560, 1920, 1920, 1440},
        // Pictures of another shape get a 4:3 box around them.
        {320, 200, true, false, 1920, 1080, 1280, 960},  {640, 400, true, false, 1920, 1080, 1280, 960},
        {320, 200, false, true, 1920, 1080, 1068, 801},  {320, 200, false, true, 100, 100, 320, 240},
    };
    for (const auto& c : Cases) {
        int width = 0, height = 0;
        platform::sdl::monitorSize(c.modeWidth, c.modeHeight, c.square, c.integer, c.desktopWidth, c.desktopHeight,
                                   width, height);
        EXPECT_TRUE(width == c.width && height == c.height)
            << c.modeWidth << "x" << c.modeHeight << (c.square ? " square" : "") << (c.integer ? " integer" : "")
            << " on " << c.desktopWidth << "x" << c.desktopHeight << ": got " << width << "x" << height
            << ", expected " << c.width << "x" << c.height;
    }
}

// PC set-one make codes: Escape 0x01, the digit row from 0x02, and keys without a code, such as
// Application, give 0.
TEST(WindowKeys, KeysReportThePcSetOneMakeCodes) {
    const struct {
        SDL_Scancode key;
        uint8_t code;
    } Cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_Q, 0x10},      {SDL_SCANCODE_P, 0x19},      {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_L, 0x26},      {SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_M, 0x32},
        {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_F1, 0x3B},     {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_UP, 0x48},     {SDL_SCANCODE_DOWN, 0x50},   {SDL_SCANCODE_APPLICATION, 0x00},
    };
    for (const auto& c : Cases)
        EXPECT_EQ(platform::sdl::pcScanCode(c.key), c.code) << SDL_GetScancodeName(c.key);
}

// Each test gets its own empty temporary directory, named from the run's random seed and the
// fixture's address, and removed before and after.
class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("vorex-shots-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    std::filesystem::path directory;
};

TEST_F(Screenshot, SavesTheFrameExactlyUnderTheNextFreeNumberWithoutOverwriting) {
    { std::ofstream(directory / "vorex-0001.png") << "not mine"; }
    std::vector<uint16_t> frame(320 * 240);
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    // Multiplying by a large odd constant and shifting spreads values over all 16 bits; pixels 0
    // and 1 are then set to all ones and all zeros.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i * 2654435761u >> 13);
    frame[0] = 0xFFFF;
    frame[1] = 0x0000;

    // Number 0001 is taken, so the next free number is 0002.
    const std::string path = platform::sdl::saveScreenshot(directory.string(), bytes, 320, 240);
    EXPECT_EQ(path, (directory / "vorex-0002.png").string());
    std::ifstream first(directory / "vorex-0001.png");
    std::string firstText;
    std::getline(first, firstText);
    EXPECT_EQ(firstText, "not mine") << "an existing screenshot was overwritten";

    std::vector<uint16_t> back;
    int width = 0, height = 0;
    // Read back as 565 values, every pixel must match, so the PNG keeps the frame exactly.
    ASSERT_TRUE(testsupport::readPng565(path, back, width, height)) << "cannot read " << path;
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    int differing = 0;
    for (size_t i = 0; i < frame.size(); ++i) differing += back[i] != frame[i];
    EXPECT_EQ(differing, 0) << "pixels changed on the way to the PNG";

    // A second save takes 0003, past the one just written.
    const std::string next = platform::sdl::saveScreenshot(directory.string(), bytes, 320, 240);
    EXPECT_EQ(next, (directory / "vorex-0003.png").string());
}

TEST_F(Screenshot, ADirectoryThatCannotBeWrittenGivesNoPath) {
    const uint16_t pixel = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&pixel);
    // The directory is never created, so the save cannot write and returns an empty path.
    EXPECT_EQ(platform::sdl::saveScreenshot((directory / "missing").string(), bytes, 1, 1), "");
}

}  // namespace
