// Shade tables and the two operations that rest on them alone: the whole-buffer fade and the
// colour-keyed blend.
#include "fx/check.h"
#include "fx/fx.h"

#include <cstddef>

namespace fx {

namespace {

ShadeTableBlock buildShadeTables() {
    ShadeTableBlock tables{};
    // Levels 0..62 are filled; row 63 of both tables is black. Products fit 32-bit ints; the
    // red part of levels above 32 spills past bit 15 and is cut there, as the 16-bit entry does.
    for (int level = 0; level < ShadeLevels; ++level) {
        const bool filled = level < ShadeLevels - 1;
        for (int r5 = 0; r5 < 32; ++r5) {
            for (int b5 = 0; b5 < 32; ++b5) {
                const int scaled = (((r5 * level) / 32) << 11) + (b5 * level) / 32;
                tables.shadeRedBlue[(r5 << 11) | (level << 5) | b5] =
                    filled ? static_cast<uint16_t>(scaled) : uint16_t{0};
            }
        }
        for (int g5 = 0; g5 < 32; ++g5) {
            const int scaled = ((g5 * level) / 16) << 5;
            tables.shadeGreen[level * 32 + g5] = filled ? static_cast<uint16_t>(scaled) : uint16_t{0};
        }
    }
    return tables;
}

}  // namespace

const ShadeTableBlock ShadeTables = buildShadeTables();

void fadeBuffer(Frame frame, uint8_t level) {
    FX_CHECK_FRAME(frame, "fadeBuffer", false);
    FX_RANGE_CHECK(level < ShadeLevels, "fadeBuffer", "level %d above %d", level, ShadeLevels - 1);
    const auto offset = static_cast<uint16_t>(level << 5);
    uint16_t* row = frame.pixels;
    for (int y = 0; y < frame.height; ++y, row += frame.stride)
        for (int x = 0; x < frame.width; ++x) row[x] = detail::shadePixel(row[x], offset);
}

void blendSprite(Frame destination, uint16_t x, uint16_t y, const uint16_t* sprite, uint8_t width,
                 uint8_t height, uint8_t level) {
    FX_CHECK_FRAME(destination, "blendSprite", false);
    FX_RANGE_CHECK(sprite != nullptr, "blendSprite", "sprite is null");
    FX_RANGE_CHECK(level <= 31, "blendSprite", "level %d above 31", level);
    FX_RANGE_CHECK(x + width <= destination.width && y + height <= destination.height, "blendSprite",
                   "rectangle x %d y %d width %d height %d leaves the %dx%d destination", x, y, width, height,
                   destination.width, destination.height);
    // Levels 0..2 draw nothing: the background under the sprite stays at full brightness.
    if (level < 3 || width == 0 || height == 0) return;

    // Both weights as precomputed level offsets; they add up to 31/32.
    const auto spriteOffset = static_cast<uint16_t>(level << 5);
    const auto backgroundOffset = static_cast<uint16_t>((31 - level) << 5);
    const int rowStep = destination.stride - width;
    uint16_t* out = destination.pixels + static_cast<ptrdiff_t>(y) * destination.stride + x;
    const uint16_t* in = sprite;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const uint16_t s = *in++;
            if (s != ColourKey)
                *out = static_cast<uint16_t>(detail::shadePixel(*out, backgroundOffset) +
                                             detail::shadePixel(s, spriteOffset));
            ++out;
        }
        out += rowStep;
    }
}

}  // namespace fx
