// The window backend in a real window, under an Xvfb of the test's own: one monitor, one box.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backends.h"
#include "platform/common/bytes.h"
#include "platform/platform.h"
#include "support/xserver.h"

namespace {

struct Geometry {
    int x = -1, y = -1, width = -1, height = -1;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// Where the window is on the X screen, as the X server says (xwininfo), not as SDL remembers it.
Geometry windowGeometry() {
    Geometry g;
    SDL_PumpEvents();
    std::FILE* pipe = ::popen("xwininfo -name Vorex 2>&1", "r");
    if (!pipe) return g;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::sscanf(line, " Absolute upper-left X: %d", &g.x);
        std::sscanf(line, " Absolute upper-left Y: %d", &g.y);
        std::sscanf(line, " Width: %d", &g.width);
        std::sscanf(line, " Height: %d", &g.height);
    }
    ::pclose(pipe);
    return g;
}

// The number of the card's 16-bit 5:6:5 mode of this size, found as the show finds it.
uint16_t modeNumber(const platform::VideoCard& card, int width, int height) {
    uint8_t controller[platform::ControllerRecordSize] = {'V', 'B', 'E', '2'};
    card.queryController(controller);
    const uint32_t pointer = platform::get32(&controller[14]);
    const uint32_t list = (pointer >> 16) * 16 + (pointer & 0xFFFF);
    for (uint32_t i = 0;; ++i) {
        const uint8_t* entry = card.resolveAddress(list + 2 * i);
        if (!entry || platform::get16(entry) == 0xFFFF) return 0;
        const uint16_t mode = platform::get16(entry);
        uint8_t record[platform::ModeRecordSize] = {};
        card.queryMode(mode, record);
        if (platform::get16(&record[18]) == width && platform::get16(&record[20]) == height && record[25] == 16 &&
            record[31] == 5 && record[33] == 6 && record[35] == 5)
            return mode;
    }
}

void writeLine(const platform::TextScreen& text, int row, const char* words) {
    for (int i = 0; words[i]; ++i) text.writeCell(row * platform::TextColumns + i, static_cast<uint16_t>(0x0700 | words[i]));
    text.setCursor(static_cast<uint8_t>(row + 1), 0);
}

// The window backend on an X server of 1280x1024 of the test's own, without a window manager.
class Window : public ::testing::Test {
protected:
    void open(platform::Settings settings) {
        std::string why;
        ASSERT_TRUE(server.start(1280, 1024, why)) << why;
        settings.video = platform::VideoChoice::Window;
        settings.noSound = true;
        char failure[512] = "";
        ASSERT_TRUE(platform::createWindowBackend(settings, out, failure, sizeof failure)) << failure;
        testsupport::keepLoadedLibraries();
    }
    void TearDown() override {
        if (!out.shutdown) return;
        // A click ends the closing screen's wait at once.
        SDL_Event click{};
        click.type = SDL_MOUSEBUTTONDOWN;
        SDL_PushEvent(&click);
        out.shutdown();
    }
    testsupport::XServer server;
    platform::Platform out;
};

TEST_F(Window, KeepsOneSizeAndPlaceFromTheReportThroughEveryModeToTheClosingLines) {
    platform::Settings settings;
    settings.screenWidth = 320;  // "/200"
    settings.screenHeight = 200;
    ASSERT_NO_FATAL_FAILURE(open(settings));

    // The 4:3 box of 320x200 on this desktop: three times 320x240, centred.
    const Geometry expected{160, 152, 960, 720};
    out.text->setTextMode();
    writeLine(*out.text, 0, "vga....: the report");
    EXPECT_EQ(windowGeometry(), expected) << "at the report";

    const platform::VideoCard& card = *out.video;
    for (const auto& [width, height] : {std::pair{320, 200}, std::pair{640, 480}}) {
        const uint16_t mode = modeNumber(card, width, height);
        ASSERT_NE(mode, 0) << width << "x" << height;
        card.setVideoMode(mode);
        uint8_t* frame = card.mapFrameBuffer(0xE0000000, static_cast<uint32_t>(width * height * 2));
        ASSERT_NE(frame, nullptr);
        std::memset(frame, 0x5A, static_cast<size_t>(width) * height * 2);
        card.frameWritten();
        EXPECT_EQ(windowGeometry(), expected) << "in " << width << "x" << height;
    }

    card.leaveGraphics();
    out.text->setTextMode();
    writeLine(*out.text, 0, "Vorex - the closing lines");
    EXPECT_EQ(windowGeometry(), expected) << "at the closing lines";
}

// The geometry once the X server shows `wanted`, or what it shows after two seconds.
Geometry geometryOnceItIs(const Geometry& wanted) {
    Geometry now = windowGeometry();
    for (int turn = 0; turn < 40 && !(now == wanted); ++turn) {
        SDL_Delay(50);
        now = windowGeometry();
    }
    return now;
}

void pressF11(const platform::Keyboard& keys) {
    SDL_Event press{};
    press.type = SDL_KEYDOWN;
    press.key.type = SDL_KEYDOWN;
    press.key.state = SDL_PRESSED;
    press.key.keysym.scancode = SDL_SCANCODE_F11;
    press.key.keysym.sym = SDLK_F11;
    SDL_PushEvent(&press);
    keys.keyWaiting();  // the window reads its events
}

// On an X server without a window manager (a bare `xinit`) nobody makes a window full screen but the
// program itself: it covers the display from the start, takes its 4:3 box back, centred, when full
// screen is left (F11), and covers the display again on the next F11.
TEST_F(Window, FullScreenCoversTheDisplayWithoutAWindowManager) {
    platform::Settings settings;
    settings.fullscreen = true;
    ASSERT_NO_FATAL_FAILURE(open(settings));
    out.text->setTextMode();
    writeLine(*out.text, 0, "vga....: the report");

    const Geometry display{0, 0, 1280, 1024};
    const Geometry box{160, 152, 960, 720};  // 320x240 three times, centred
    EXPECT_EQ(geometryOnceItIs(display), display) << "full screen from the start";
    pressF11(*out.keys);
    EXPECT_EQ(geometryOnceItIs(box), box) << "after leaving full screen";
    pressF11(*out.keys);
    EXPECT_EQ(geometryOnceItIs(display), display) << "full screen again";
}

}  // namespace
