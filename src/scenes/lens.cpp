// Scene 1, lens and title: the warning picture, then a texture under the breathing lens with the
// caption fading in and out, the shaking title with its ghost, and the fade to black. Timed by
// module 1's position and row; ends when position 5 begins (or module 1 ends before it).
#include <array>
#include <cstdlib>

#include "display/display.h"
#include "driver/driver.h"
#include "fx/fx.h"
#include "fx/random.h"
#include "platform/platform.h"
#include "scenes/load.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

constexpr int CaptionWidth = 247, CaptionHeight = 35;
constexpr int TitleWidth = 204, TitleHeight = 97;
constexpr int TitleJitter = 6;
std::array<uint16_t, CaptionWidth * CaptionHeight> CaptionImage{};
std::array<uint16_t, TitleWidth * TitleHeight> TitleImage{};

int standardRandom() { return fx::nextRandom(); }
RandomSource titleRandom = standardRandom;

// Draws the lens view of this pass into the WorkBuffer.
void drawLens() {
    fx::buildDistortionMap();
    fx::drawTexelMap(fx::TexelRowOffset, fx::TexelColumnOffset);
}

}  // namespace

void setTitleRandom(RandomSource source) { titleRandom = source ? source : standardRandom; }

void runLensScene() {
    const platform::PlayStatus& status = driver::CurrentPlayStatus;
    loadMember("p1_warn.raw", fx::PictureBuffer.data(), 64000);
    loadMember("p1_pres.raw", CaptionImage.data(), CaptionWidth * CaptionHeight);
    loadMember("p1_txtr.raw", fx::Texture256.data(), 65536);
    loadMember("p1_vorex.raw", TitleImage.data(), TitleWidth * TitleHeight);
    fx::buildDistortionField();

    display::blitFrame(fx::PictureBuffer.data());
    driver::waitOrPanic(4000000);
    driver::startMusic();
    driver::readPlayStatus();
    driver::startPacer(30);

    // Caption: fades in over position 0, out over position 1.
    // Each phase also ends with the music, should module 1 end before the position it waits for.
    while (status.position < 2 && !driver::musicEnded()) {
        const auto row = static_cast<uint32_t>(status.row);
        const uint8_t level = clampLevel(status.position == 1 ? 31 - static_cast<int32_t>(row >> 1)
                                                              : static_cast<int32_t>(row >> 1));
        fx::stepDistortionField();
        if (driver::paceFrame()) {
            drawLens();
            if (level >= 3)
                fx::blendSprite(35, 85, display::WorkBuffer, CaptionImage.data(), CaptionWidth, CaptionHeight, level);
            display::presentFrame(display::WorkBuffer);
        }
        driver::readPlayStatus();
    }

    // Title: fades in over position 2, shakes on, and the picture fades out over position 4.
    uint16_t titleX = 56, titleY = 50;
    while (status.position < 5 && !driver::musicEnded()) {
        fx::stepDistortionField();
        if (driver::paceFrame()) {
            drawLens();
            const int32_t level = status.position == 2 ? clampLevel(status.row - 8) : 31;
            const uint16_t ghostX = titleX, ghostY = titleY;
            titleX = static_cast<uint16_t>(56 + titleRandom() % TitleJitter);
            titleY = static_cast<uint16_t>(50 + titleRandom() % TitleJitter);
            if ((level >> 1) >= 3)
                fx::blendSprite(ghostX, ghostY, display::WorkBuffer, TitleImage.data(), TitleWidth, TitleHeight,
                                static_cast<uint8_t>(level >> 1));
            if (level >= 3)
                fx::blendSprite(titleX, titleY, display::WorkBuffer, TitleImage.data(), TitleWidth, TitleHeight,
                                static_cast<uint8_t>(level));
            if (status.position == 4)
                fx::fadeBuffer(display::WorkBuffer, clampLevel(31 - (status.row >> 1)));
            display::presentFrame(display::WorkBuffer);
        }
        driver::readPlayStatus();
    }
}

}  // namespace scenes
