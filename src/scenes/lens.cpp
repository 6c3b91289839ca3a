// Scene 1, lens and title: the warning picture, then a texture under the breathing lens with the
// caption fading in and out, the shaking title with its ghost, and the fade to black. Timed by
// module 1's position and row; ends when position 5 begins (or module 1 ends before it).
#include <array>
#include <cstdlib>
#include <memory>

#include "assets/content.h"
#include "fx/fx.h"
#include "fx/random.h"
#include "platform/platform.h"
#include "scenes/level.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

constexpr int CaptionWidth = content::Caption.width, CaptionHeight = content::Caption.height;
constexpr int TitleWidth = content::Title.width, TitleHeight = content::Title.height;
constexpr int TitleJitter = 6;

// What the scene builds and loads, made when it starts and gone when it ends.
struct LensTables {
    fx::DistortionField field;
    fx::TexelMap TexelMap;
    fx::Texture256 Texture256;
    fx::PictureBuffer PictureBuffer;  // the warning picture
    std::array<uint16_t, CaptionWidth * CaptionHeight> CaptionImage;
    std::array<uint16_t, TitleWidth * TitleHeight> TitleImage;
};

int standardRandom() { return fx::nextRandom(); }
RandomSource titleRandom = standardRandom;

// Draws the lens view of this pass into `work`.
void drawLens(LensTables& tables, fx::Frame work) {
    fx::buildDistortionMap(tables.field, tables.TexelMap);
    fx::drawTexelMap(work, tables.TexelMap, tables.Texture256, tables.field.TexelRowOffset,
                     tables.field.TexelColumnOffset);
}

}  // namespace

void setTitleRandom(RandomSource source) { titleRandom = source ? source : standardRandom; }

void runLensScene(const Stage& stage) {
    static_assert(content::Warning.words() == fx::ScreenPixels, "the warning fills the screen buffer");
    static_assert(content::LensTexture.words() == fx::TextureTexels, "the texture fills the texture buffer");
    // On the heap, zeroed: a member the archive lacks stays black.
    const auto tables = std::make_unique<LensTables>();
    stage.loadMember(content::Warning.member, tables->PictureBuffer.data(), content::Warning.words());
    stage.loadMember(content::Caption.member, tables->CaptionImage.data(), content::Caption.words());
    stage.loadMember(content::LensTexture.member, tables->Texture256.data(), content::LensTexture.words());
    stage.loadMember(content::Title.member, tables->TitleImage.data(), content::Title.words());
    fx::buildDistortionField(tables->field);
    const fx::Frame work = fx::window(stage.frameBlock(), 0, 0, fx::ScreenWidth, fx::ScreenHeight);

    stage.blit(fx::packedFrame(tables->PictureBuffer.data()));
    stage.wait(4000000);
    stage.startMusic();
    platform::PlayStatus status = stage.readStatus();
    stage.startPacer(30);

    // Caption: fades in over one order, out over the next.
    // Each phase also ends with the music, should module 1 end before the position it waits for.
    while (status.position < content::first::TitleIn && !stage.musicEnded(status)) {
        const auto row = static_cast<uint32_t>(status.row);
        const uint8_t level = clampLevel(status.position == content::first::CaptionOut
                                             ? 31 - static_cast<int32_t>(row >> 1)
                                             : static_cast<int32_t>(row >> 1));
        fx::stepDistortionField(tables->field);
        if (stage.paceFrame()) {
            drawLens(*tables, work);
            if (level >= 3)
                fx::blendSprite(work, 35, 85, tables->CaptionImage.data(), CaptionWidth, CaptionHeight, level);
            stage.present(work);
        }
        status = stage.readStatus();
    }

    // Title: fades in over its first order, shakes on, and the picture fades out at the end.
    uint16_t titleX = 56, titleY = 50;
    while (status.position < content::first::LensEnd && !stage.musicEnded(status)) {
        fx::stepDistortionField(tables->field);
        if (stage.paceFrame()) {
            drawLens(*tables, work);
            const int32_t level = status.position == content::first::TitleIn ? clampLevel(status.row - 8) : 31;
            const uint16_t ghostX = titleX, ghostY = titleY;
            titleX = static_cast<uint16_t>(56 + titleRandom() % TitleJitter);
            titleY = static_cast<uint16_t>(50 + titleRandom() % TitleJitter);
            if ((level >> 1) >= 3)
                fx::blendSprite(work, ghostX, ghostY, tables->TitleImage.data(), TitleWidth, TitleHeight,
                                static_cast<uint8_t>(level >> 1));
            if (level >= 3)
                fx::blendSprite(work, titleX, titleY, tables->TitleImage.data(), TitleWidth, TitleHeight,
                                static_cast<uint8_t>(level));
            if (status.position == content::first::PictureFade)
                fx::fadeBuffer(work, clampLevel(31 - (status.row >> 1)));
            stage.present(work);
        }
        status = stage.readStatus();
    }
}

}  // namespace scenes
