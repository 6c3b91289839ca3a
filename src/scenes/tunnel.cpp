// Scene 3, tunnel and figure: the flight through the twisting tunnel, the figure's shadow and then
// the figure rising, and the finale where everything fades while the logo appears. Module 2 plays
// on from scene 2; the scene ends when it reaches position 14 (or module 2 ends before it).
#include <array>
#include <cmath>
#include <memory>

#include "assets/content.h"
#include "fx/fx.h"
#include "scenes/level.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

constexpr int LogoWidth = content::Logo.width, LogoHeight = content::Logo.height;

// What the scene builds and loads, made when it starts and gone when it ends.
struct TunnelTables {
    fx::TexelMap TexelMap;
    fx::Texture256 Texture256;
    fx::LightMap LightMap;
    fx::FigureFrames FigureFrames;
    std::array<uint16_t, LogoWidth * LogoHeight> LogoImage;
};

// Phases in order, each running while the position is below its bound.
enum class Phase { Tunnel, Shadow, Figure, Finale, Done };
constexpr int32_t PhaseBound[] = {content::second::ShadowRise, content::second::FigureRise, content::second::Finale,
                                  content::second::TunnelEnd};

// The phase for the status just read; the end of the music ends the last phase as well.
Phase phaseFor(Phase current, int32_t position, bool musicEnded) {
    if (musicEnded) return Phase::Done;
    auto index = static_cast<int>(current);
    while (index < 4 && position >= PhaseBound[index]) ++index;
    return static_cast<Phase>(index);
}

// Rows of a rising sprite: 16-bit as the sprite calls take them; above the screen the value is
// negative and the sprite code clips those rows.
uint16_t spriteRow(int32_t y) { return static_cast<uint16_t>(y); }

}  // namespace

void runTunnelScene(const Stage& stage) {
    // On the heap, zeroed: a member the archive lacks stays black.
    const auto tables = std::make_unique<TunnelTables>();
    fx::buildTunnelMap(tables->TexelMap);
    fx::buildLightMap(tables->LightMap);
    static_assert(content::Figure.width == fx::FigureWidth && content::Figure.height == fx::FigureHeight &&
                      content::Figure.frames == fx::FigureFrameCount,
                  "the figure's frames are the sprites' size");
    static_assert(content::TunnelTexture.words() == fx::TextureTexels, "the texture fills the texture buffer");
    // The figure's frames one after another in one member.
    stage.loadMember(content::Figure.member, tables->FigureFrames.data(), content::Figure.words());
    stage.loadMember(content::TunnelTexture.member, tables->Texture256.data(), content::TunnelTexture.words());
    stage.loadMember(content::Logo.member, tables->LogoImage.data(), content::Logo.words());
    const fx::Frame work = fx::window(stage.frameBlock(), 0, 0, fx::ScreenWidth, fx::ScreenHeight);

    uint8_t phaseCounter = 0, angleOffset = 0, depthOffset = 0;
    int32_t frameCounter = 0;
    platform::PlayStatus status = stage.readStatus();
    stage.startPacer(30);

    Phase phase = phaseFor(Phase::Tunnel, status.position, stage.musicEnded(status));
    while (phase != Phase::Done) {
        angleOffset = static_cast<uint8_t>(
            static_cast<int32_t>((std::cos(phaseCounter * fx::Pi * 0.0078125) + 1) * 127));
        ++phaseCounter;
        ++frameCounter;
        depthOffset = static_cast<uint8_t>(depthOffset + 4);
        if (stage.paceFrame()) {
            const int32_t p = status.position, r = status.row;
            const auto f = static_cast<uint16_t>((frameCounter >> 1) % fx::FigureFrameCount);
            fx::drawTexelMap(work, tables->TexelMap, tables->Texture256, angleOffset, depthOffset);
            fx::shadeByLightMap(work, tables->LightMap);
            switch (phase) {
                case Phase::Tunnel:
                    if (p == content::second::TunnelIn) fx::fadeBuffer(work, clampLevel(r >> 1));
                    break;
                case Phase::Shadow:
                    fx::shadowFigureFrame(work, tables->FigureFrames, 229,
                                          p == content::second::ShadowRise ? spriteRow(213 - 2 * r) : 85, f);
                    break;
                case Phase::Figure:
                    fx::shadowFigureFrame(work, tables->FigureFrames, 229, 86, f);
                    fx::blitFigureFrame(work, tables->FigureFrames, 234,
                                        p == content::second::FigureRise ? spriteRow(218 - 2 * r) : 91, f);
                    break;
                case Phase::Finale:
                    fx::shadowFigureFrame(work, tables->FigureFrames, 229, 86, f);
                    fx::blitFigureFrame(work, tables->FigureFrames, 234, 91, f);
                    if (p == content::second::LogoFade) {
                        fx::fadeBuffer(work, clampLevel(31 - (r >> 1)));
                        if ((r >> 1) >= 3)
                            fx::blendSprite(work, 50, 45, tables->LogoImage.data(), LogoWidth, LogoHeight,
                                            clampLevel(r >> 1));
                    }
                    break;
                case Phase::Done:
                    break;
            }
            stage.present(work);
        }
        status = stage.readStatus();
        phase = phaseFor(phase, status.position, stage.musicEnded(status));
    }
}

}  // namespace scenes
