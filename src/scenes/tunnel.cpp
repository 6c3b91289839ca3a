// Scene 3, tunnel and figure: the flight through the twisting tunnel, the figure's shadow and then
// the figure rising, and the finale where everything fades while the logo appears. Module 2 plays
// on from scene 2; the scene ends when it reaches position 14 (or module 2 ends before it).
#include <array>
#include <cmath>

#include "display/display.h"
#include "driver/driver.h"
#include "fx/fx.h"
#include "scenes/load.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

constexpr int LogoWidth = 220, LogoHeight = 106;
std::array<uint16_t, LogoWidth * LogoHeight> LogoImage{};

// Phases in order, each running while the position is below its bound.
enum class Phase { Tunnel, Shadow, Figure, Finale, Done };
constexpr int32_t PhaseBound[] = {8, 10, 12, 14};

// The phase for the status just read; the end of the music ends the last phase as well.
Phase phaseFor(Phase current, int32_t position) {
    if (driver::musicEnded()) return Phase::Done;
    auto index = static_cast<int>(current);
    while (index < 4 && position >= PhaseBound[index]) ++index;
    return static_cast<Phase>(index);
}

// Rows of a rising sprite: 16-bit as the sprite calls take them; above the screen the value is
// negative and the sprite code clips those rows.
uint16_t spriteRow(int32_t y) { return static_cast<uint16_t>(y); }

}  // namespace

void runTunnelScene() {
    const platform::PlayStatus& status = driver::CurrentPlayStatus;
    fx::buildTunnelMap();
    fx::buildLightMap();
    for (int frame = 0; frame < fx::FigureFrameCount; ++frame) {
        if (frame == 0) driver::Library->findMember("fluteboy.dat");
        driver::Library->readWords(fx::FigureFrames.data() + frame * fx::FigureFramePixels, fx::FigureFramePixels);
    }
    loadMember("p3_txtr.raw", fx::Texture256.data(), 65536);
    loadMember("p3_krtlg.raw", LogoImage.data(), LogoWidth * LogoHeight);
    const fx::Frame work = fx::packedFrame(display::WorkBuffer);

    uint8_t phaseCounter = 0, angleOffset = 0, depthOffset = 0;
    int32_t frameCounter = 0;
    driver::readPlayStatus();
    driver::startPacer(30);

    Phase phase = phaseFor(Phase::Tunnel, status.position);
    while (phase != Phase::Done) {
        angleOffset = static_cast<uint8_t>(
            static_cast<int32_t>((std::cos(phaseCounter * fx::Pi * 0.0078125) + 1) * 127));
        ++phaseCounter;
        ++frameCounter;
        depthOffset = static_cast<uint8_t>(depthOffset + 4);
        if (driver::paceFrame()) {
            const int32_t p = status.position, r = status.row;
            const auto f = static_cast<uint16_t>((frameCounter >> 1) % fx::FigureFrameCount);
            fx::drawTexelMap(work, angleOffset, depthOffset);
            fx::shadeByLightMap(work);
            switch (phase) {
                case Phase::Tunnel:
                    if (p == 6) fx::fadeBuffer(work, clampLevel(r >> 1));
                    break;
                case Phase::Shadow:
                    fx::shadowFigureFrame(work, 229, p == 8 ? spriteRow(213 - 2 * r) : 85, f);
                    break;
                case Phase::Figure:
                    fx::shadowFigureFrame(work, 229, 86, f);
                    fx::blitFigureFrame(work, 234, p == 10 ? spriteRow(218 - 2 * r) : 91, f);
                    break;
                case Phase::Finale:
                    fx::shadowFigureFrame(work, 229, 86, f);
                    fx::blitFigureFrame(work, 234, 91, f);
                    if (p == 13) {
                        fx::fadeBuffer(work, clampLevel(31 - (r >> 1)));
                        if ((r >> 1) >= 3)
                            fx::blendSprite(work, 50, 45, LogoImage.data(), LogoWidth, LogoHeight,
                                            clampLevel(r >> 1));
                    }
                    break;
                case Phase::Done:
                    break;
            }
            display::presentFrame(display::WorkBuffer);
        }
        driver::readPlayStatus();
        phase = phaseFor(phase, status.position);
    }
}

}  // namespace scenes
