// Scene 2, water and credits: the water picture rises over scene 1's last frame, three credit
// pairs fade in and out over it, then the water alone and its fade to black. Starts module 2 and
// ends when it reaches position 6 (or module 2 ends before it). Unlike the other scenes, the status is read only after a drawn
// frame.
#include <array>
#include <cmath>
#include <memory>

#include "assets/content.h"
#include "fx/fx.h"
#include "scenes/level.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

struct CreditImage {
    const char* member;
    uint8_t width;
    uint8_t height;
};
// Sprite sizes go to the blends as bytes: a credit image of 256 pixels or more fails the build.
constexpr CreditImage credit(const content::Picture& picture) {
    if (picture.width > 255 || picture.height > 255) throw "a credit image too large for a sprite";
    return {picture.member, static_cast<uint8_t>(picture.width), static_cast<uint8_t>(picture.height)};
}
// In the order they are loaded (the graphics name before its heading).
constexpr CreditImage CodeHeading = credit(content::CodeHeading);
constexpr CreditImage CodeName = credit(content::CodeName);
constexpr CreditImage MusicHeading = credit(content::MusicHeading);
constexpr CreditImage MusicName = credit(content::MusicName);
constexpr CreditImage GraphicsName = credit(content::GraphicsName);
constexpr CreditImage GraphicsHeading = credit(content::GraphicsHeading);

// What the scene loads and ripples, made when it starts and gone when it ends.
struct WaterTables {
    fx::WaterGrids WaterHeights;
    fx::PictureBuffer PictureBuffer;  // the water picture
    std::array<uint16_t, content::CodeHeading.words()> CodeHeadingImage;
    std::array<uint16_t, content::CodeName.words()> CodeNameImage;
    std::array<uint16_t, content::MusicHeading.words()> MusicHeadingImage;
    std::array<uint16_t, content::MusicName.words()> MusicNameImage;
    std::array<uint16_t, content::GraphicsName.words()> GraphicsNameImage;
    std::array<uint16_t, content::GraphicsHeading.words()> GraphicsHeadingImage;
};

struct CreditPair {
    const CreditImage* heading;
    const uint16_t* headingPixels;
    const CreditImage* name;
    const uint16_t* namePixels;
    uint16_t nameRow;  // puts the name's bottom row on row 198
};
constexpr size_t CreditPairCount = 3;
static_assert(CreditPairCount == content::second::CreditPairs, "one pair for each credits order");
std::array<CreditPair, CreditPairCount> creditPairs(const WaterTables& tables) {
    return {{
        {&CodeHeading, tables.CodeHeadingImage.data(), &CodeName, tables.CodeNameImage.data(), 176},
        {&MusicHeading, tables.MusicHeadingImage.data(), &MusicName, tables.MusicNameImage.data(), 172},
        {&GraphicsHeading, tables.GraphicsHeadingImage.data(), &GraphicsName, tables.GraphicsNameImage.data(), 126},
    }};
}

void load(const Stage& stage, const CreditImage& image, uint16_t* pixels) {
    stage.loadMember(image.member, pixels, static_cast<uint32_t>(image.width) * image.height);
}

// Blends one credit image into `screen`. Rows of patterns longer than 64 would carry the images
// past the screen's edges; those frames leave the image out.
void blendCredit(fx::Frame screen, const CreditImage& image, const uint16_t* pixels, int x, int y, uint8_t level) {
    if (level < 3 || x < 0 || y < 0 || x + image.width > screen.width || y + image.height > screen.height) return;
    fx::blendSprite(screen, static_cast<uint16_t>(x), static_cast<uint16_t>(y), pixels, image.width, image.height,
                    level);
}

}  // namespace

void runWaterScene(const Stage& stage) {
    // On the heap, zeroed: a member the archive lacks stays black.
    const auto tables = std::make_unique<WaterTables>();
    load(stage, CodeHeading, tables->CodeHeadingImage.data());
    load(stage, CodeName, tables->CodeNameImage.data());
    load(stage, MusicHeading, tables->MusicHeadingImage.data());
    load(stage, MusicName, tables->MusicNameImage.data());
    load(stage, GraphicsName, tables->GraphicsNameImage.data());
    load(stage, GraphicsHeading, tables->GraphicsHeadingImage.data());
    static_assert(content::WaterPicture.words() == fx::ScreenPixels, "the water picture fills the screen buffer");
    stage.loadMember(content::WaterPicture.member, tables->PictureBuffer.data(), content::WaterPicture.words());
    fx::WaterGrids& heights = tables->WaterHeights;
    fx::resetWater(heights);
    const std::array<CreditPair, CreditPairCount> pairs = creditPairs(*tables);
    // The frame block, the WorkBuffer with the SecondBuffer below it, and the water's half of it.
    const fx::Frame block = stage.frameBlock();
    const fx::Frame water = fx::window(block, 0, fx::ScreenHeight, fx::ScreenWidth, fx::ScreenHeight);
    stage.startMusic();
    platform::PlayStatus status = stage.readStatus();
    stage.startPacer(30);
    float rise = 1.0f;

    // The water picture rises from the bottom edge: a 200-row window of the frame block, starting
    // further down each pass.
    while (status.position == content::second::Rise && !stage.musicEnded(status)) {
        int riseRows = static_cast<int>(rise);
        if (riseRows < 200) rise = static_cast<float>(rise * 1.1);
        if (riseRows > 200) riseRows = 200;
        fx::stepWater(heights);
        if (stage.paceFrame()) {
            fx::renderWater(water, heights, tables->PictureBuffer);
            stage.present(fx::window(block, 0, riseRows, fx::ScreenWidth, fx::ScreenHeight));
            status = stage.readStatus();
        }
    }

    while (!stage.musicEnded(status)) {
        const int32_t position = status.position;
        const int32_t row = status.row;
        if (position < content::second::WaterAlone) {
            // A credit pair glides and fades in and out over the pattern.
            const auto level = static_cast<uint8_t>(
                static_cast<int32_t>((std::cos((row + 32) * fx::Pi * 0.03125) + 1) * 15));
            fx::stepWater(heights);
            if (!stage.paceFrame()) continue;
            fx::renderWater(water, heights, tables->PictureBuffer);
            if (position >= content::second::FirstCredit) {
                const CreditPair& pair = pairs[static_cast<size_t>(position - content::second::FirstCredit)];
                blendCredit(water, *pair.heading, pair.headingPixels, 10, row, level);
                blendCredit(water, *pair.name, pair.namePixels, row + 20, pair.nameRow, level);
            }
            stage.present(water);
            status = stage.readStatus();
        } else if (position < content::second::TunnelIn) {
            // The water alone, then fading to black.
            fx::stepWater(heights);
            if (!stage.paceFrame()) continue;
            fx::renderWater(water, heights, tables->PictureBuffer);
            if (position == content::second::WaterFade)
                fx::fadeBuffer(water, clampLevel(31 - (row >> 1)));
            stage.present(water);
            status = stage.readStatus();
        } else {
            return;
        }
    }
}

}  // namespace scenes
