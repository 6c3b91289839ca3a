// Canvas to RGB565: ordered dithering and the colour-key rules.
#include "pictures.h"

namespace pictures {
namespace {

// The 8x8 Bayer matrix: 64 thresholds spread so that every 2x2, 4x4 and 8x8 block holds an even
// share, which turns the fraction lost to 5 or 6 bits into a fine, regular pattern.
constexpr uint8_t Bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// An 8-bit channel reduced to `levels` - 1 steps: the exact value v * (levels - 1) / 255 plus the
// threshold (2b + 1) / 128, rounded down. 0 and 255 stay exact, and the mean over the 64
// thresholds equals the exact value.
uint32_t quantise(uint32_t v, uint32_t levels, uint32_t threshold) {
    const uint32_t top = levels - 1;
    const uint32_t q = (v * top * 128 + (2 * threshold + 1) * 255) / (255 * 128);
    return q > top ? top : q;
}

}  // namespace

void convertTo565(const Canvas& canvas, bool keyed, std::vector<uint16_t>& words,
                  int frameHeight) {
    words.resize(canvas.argb.size());
    if (frameHeight <= 0) frameHeight = canvas.height;
    for (int y = 0; y < canvas.height; ++y) {
        const int dy = (y % frameHeight) & 7;
        for (int x = 0; x < canvas.width; ++x) {
            const size_t i = static_cast<size_t>(y) * canvas.width + x;
            const uint32_t p = canvas.argb[i];
            const uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 255u, g = (p >> 8) & 255u, b = p & 255u;
            if (keyed) {
                if (a < static_cast<uint32_t>(KeyAlphaThreshold)) {
                    words[i] = ColourKey;
                    continue;
                }
                // Premultiplied colour over the matte: c + (1 - a) * matte.
                const uint32_t rest = 255 - a;
                r += (rest * static_cast<uint32_t>(EdgeMatte[0]) + 127) / 255;
                g += (rest * static_cast<uint32_t>(EdgeMatte[1]) + 127) / 255;
                b += (rest * static_cast<uint32_t>(EdgeMatte[2]) + 127) / 255;
                if (r > 255) r = 255;
                if (g > 255) g = 255;
                if (b > 255) b = 255;
            }
            const uint32_t t = Bayer[dy][x & 7];
            const uint16_t word = static_cast<uint16_t>(quantise(r, 32, t) << 11 |
                                                        quantise(g, 64, t) << 5 | quantise(b, 32, t));
            words[i] = word == ColourKey ? KeyStandIn : word;
        }
    }
}

}  // namespace pictures
