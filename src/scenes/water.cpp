// Scene 2, water and credits: the water picture rises over scene 1's last frame, three credit
// pairs fade in and out over it, then the water alone and its fade to black. Starts module 2 and
// ends when it reaches position 6 (or module 2 ends before it). Unlike the other scenes, the status is read only after a drawn
// frame.
#include <array>
#include <cmath>

#include "display/display.h"
#include "driver/driver.h"
#include "fx/fx.h"
#include "scenes/load.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

struct CreditImage {
    const char* member;
    uint8_t width;
    uint8_t height;
};
// In the order they are loaded (the graphics name before its heading).
constexpr CreditImage CodeHeading = {"p2_tco~1.raw", 148, 36};
constexpr CreditImage CodeName = {"p2_aco~1.raw", 67, 23};
constexpr CreditImage MusicHeading = {"p2_tmu~1.raw", 123, 34};
constexpr CreditImage MusicName = {"p2_amu~1.raw", 193, 27};
constexpr CreditImage GraphicsName = {"p2_agfx.raw", 207, 73};
constexpr CreditImage GraphicsHeading = {"p2_tgfx.raw", 80, 38};

std::array<uint16_t, 148 * 36> CodeHeadingImage{};
std::array<uint16_t, 67 * 23> CodeNameImage{};
std::array<uint16_t, 123 * 34> MusicHeadingImage{};
std::array<uint16_t, 193 * 27> MusicNameImage{};
std::array<uint16_t, 207 * 73> GraphicsNameImage{};
std::array<uint16_t, 80 * 38> GraphicsHeadingImage{};

struct CreditPair {
    const CreditImage* heading;
    const uint16_t* headingPixels;
    const CreditImage* name;
    const uint16_t* namePixels;
    uint16_t nameRow;  // puts the name's bottom row on row 198
};
const CreditPair CreditPairs[3] = {
    {&CodeHeading, CodeHeadingImage.data(), &CodeName, CodeNameImage.data(), 176},
    {&MusicHeading, MusicHeadingImage.data(), &MusicName, MusicNameImage.data(), 172},
    {&GraphicsHeading, GraphicsHeadingImage.data(), &GraphicsName, GraphicsNameImage.data(), 126},
};

void load(const CreditImage& image, uint16_t* pixels) {
    loadMember(image.member, pixels, static_cast<uint32_t>(image.width) * image.height);
}

// Blends one credit image into `screen`. Rows of patterns longer than 64 would carry the images
// past the screen's edges; those frames leave the image out.
void blendCredit(fx::Frame screen, const CreditImage& image, const uint16_t* pixels, int x, int y, uint8_t level) {
    if (level < 3 || x < 0 || y < 0 || x + image.width > screen.width || y + image.height > screen.height) return;
    fx::blendSprite(screen, static_cast<uint16_t>(x), static_cast<uint16_t>(y), pixels, image.width, image.height,
                    level);
}

}  // namespace

void runWaterScene() {
    const platform::PlayStatus& status = driver::CurrentPlayStatus;
    load(CodeHeading, CodeHeadingImage.data());
    load(CodeName, CodeNameImage.data());
    load(MusicHeading, MusicHeadingImage.data());
    load(MusicName, MusicNameImage.data());
    load(GraphicsName, GraphicsNameImage.data());
    load(GraphicsHeading, GraphicsHeadingImage.data());
    loadMember("p2_bgpic.raw", fx::PictureBuffer.data(), 64000);
    fx::resetWater();
    // The frame block, the WorkBuffer with the SecondBuffer below it, and the water's half of it.
    const fx::Frame block = fx::packedFrame(display::WorkBuffer, fx::ScreenWidth, 2 * fx::ScreenHeight);
    const fx::Frame water = fx::packedFrame(display::SecondBuffer);
    driver::startMusic();
    driver::readPlayStatus();
    driver::startPacer(30);
    float rise = 1.0f;

    // The water picture rises from the bottom edge: a 200-row window of the frame block, starting
    // further down each pass.
    while (status.position == 0 && !driver::musicEnded()) {
        int riseRows = static_cast<int>(rise);
        if (riseRows < 200) rise = static_cast<float>(rise * 1.1);
        if (riseRows > 200) riseRows = 200;
        fx::stepWater();
        if (driver::paceFrame()) {
            fx::renderWater(water);
            display::presentFrame(fx::window(block, 0, riseRows, fx::ScreenWidth, fx::ScreenHeight).pixels);
            driver::readPlayStatus();
        }
    }

    while (!driver::musicEnded()) {
        const int32_t position = status.position;
        const int32_t row = status.row;
        if (position < 4) {
            // A credit pair glides and fades in and out over the pattern.
            const auto level = static_cast<uint8_t>(
                static_cast<int32_t>((std::cos((row + 32) * fx::Pi * 0.03125) + 1) * 15));
            fx::stepWater();
            if (!driver::paceFrame()) continue;
            fx::renderWater(water);
            if (position >= 1) {
                const CreditPair& pair = CreditPairs[position - 1];
                blendCredit(water, *pair.heading, pair.headingPixels, 10, row, level);
                blendCredit(water, *pair.name, pair.namePixels, row + 20, pair.nameRow, level);
            }
            display::presentFrame(display::SecondBuffer);
            driver::readPlayStatus();
        } else if (position < 6) {
            // The water alone, fading to black over position 5.
            fx::stepWater();
            if (!driver::paceFrame()) continue;
            fx::renderWater(water);
            if (position == 5) fx::fadeBuffer(water, clampLevel(31 - (row >> 1)));
            display::presentFrame(display::SecondBuffer);
            driver::readPlayStatus();
        } else {
            return;
        }
    }
}

}  // namespace scenes
