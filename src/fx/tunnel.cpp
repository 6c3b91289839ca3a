// The tunnel of the third scene: a fixed texture address and a fixed shade level per pixel, built
// once, then per frame a texture lookup with two moving 8-bit offsets and a per-pixel shade. The
// lookup through a TexelMap also draws the first scene's distortion field.
#include "fx/check.h"
#include "fx/fx.h"

#include <cmath>

namespace fx {

namespace {

constexpr int CentreX = 160;
constexpr int CentreY = 100;
constexpr double AngleStepsPerRadian = 40.74366543152525;  // 128 / the show's pi
constexpr double LightScale = 0.005555555555555555;        // 1 / 180 pixels

}  // namespace

void buildTunnelMap(TexelMap& map) {
    for (int x = 0; x < ScreenWidth; ++x) {
        for (int y = 0; y < ScreenHeight; ++y) {
            const int dx = x - CentreX;
            const int dy = y - CentreY;
            uint16_t entry = 0;  // the centre itself: angle 0, depth 0
            if (dx != 0 || dy != 0) {
                // atan2(dx, dy): 0 straight down, +pi/2 right, -pi/2 left, pi straight up.
                const double theta = std::atan2(static_cast<double>(dx), static_cast<double>(dy));
                const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
                // The cos 3theta term gives the cross-section three lobes.
                const double depth = (4000 + 2000 * std::cos(3 * theta)) / r;
                const int depthByte = static_cast<int32_t>(depth) & 0xFF;
                const int angleByte = static_cast<int32_t>(theta * AngleStepsPerRadian) & 0xFF;
                entry = static_cast<uint16_t>((angleByte << 8) | depthByte);
            }
            map[detail::RowStart[y] + x] = entry;
        }
    }
}

void buildLightMap(LightMap& map) {
    for (int x = 0; x < ScreenWidth; ++x) {
        for (int y = 0; y < ScreenHeight; ++y) {
            const double sx = (x - CentreX) * LightScale;
            const double sy = (y - CentreY) * LightScale;
            const double r = std::sqrt(sx * sx + sy * sy);
            float b = static_cast<float>(1 - r);
            if (b < 0) b = 0;
            // The product of a float and 31 is exact in double, so no second rounding happens
            // before the truncation.
            int f = static_cast<int32_t>(static_cast<double>(b) * 31);
            if (f < 0) f = 0;
            if (f > 31) f = 31;
            map[detail::RowStart[y] + x] = static_cast<uint16_t>((31 - f) << 5);
        }
    }
}

void drawTexelMap(Frame destination, const TexelMap& texels, const Texture256& texture, uint8_t rowOffset,
                  uint8_t columnOffset) {
    FX_CHECK_FRAME(destination, "drawTexelMap", true);
    // Both bytes wrap on their own: the texture tiles in both directions.
    const unsigned rowStep = static_cast<unsigned>(rowOffset) << 8;
    const uint16_t* map = texels.data();
    uint16_t* out = destination.pixels;
    for (int y = 0; y < ScreenHeight; ++y, map += ScreenWidth, out += destination.stride) {
        for (int x = 0; x < ScreenWidth; ++x) {
            const unsigned e = map[x];
            const unsigned row = (e + rowStep) & 0xFF00u;
            const unsigned column = (e + columnOffset) & 0x00FFu;
            out[x] = texture[row | column];
        }
    }
}

void shadeByLightMap(Frame frame, const LightMap& map) {
    FX_CHECK_FRAME(frame, "shadeByLightMap", true);
    const uint16_t* levels = map.data();
    uint16_t* out = frame.pixels;
    for (int y = 0; y < ScreenHeight; ++y, levels += ScreenWidth, out += frame.stride) {
        for (int x = 0; x < ScreenWidth; ++x) {
            // A level offset is L << 5 with L at most 63; anything else would index past the tables.
            FX_RANGE_CHECK((levels[x] & ~0x07E0u) == 0, "shadeByLightMap",
                           "light map entry %d = %d is not a level 0..63 shifted left by 5",
                           detail::RowStart[y] + x, levels[x]);
            out[x] = detail::shadePixel(out[x], levels[x]);
        }
    }
}

}  // namespace fx
