// Shared helpers for the fx tests: a 320x400 frame pair standing in for the display's frame block,
// the tables a scene would own, RGB565 packing, and small deterministic pictures and textures.
#pragma once

#include "fx/fx.h"
#include "support/fx_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fxtest {

constexpr int PairPixels = 2 * fx::ScreenPixels;  // WorkBuffer and SecondBuffer as one image

inline uint16_t pack(int r, int g, int b) { return static_cast<uint16_t>((r << 11) | (g << 5) | b); }
inline int red(uint16_t p) { return p >> 11; }
inline int green(uint16_t p) { return (p >> 5) & 63; }
inline int blue(uint16_t p) { return p & 31; }

// "0xF81F (r31 g0 b31)" for assert messages.
inline std::string describe(uint16_t p) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%04X (r%d g%d b%d)", p, red(p), green(p), blue(p));
    return text;
}

// A 320x200 picture: red rising to the right, green rising downward, blue in 16-pixel checks.
inline std::vector<uint16_t> makePicture() {
    std::vector<uint16_t> picture(fx::ScreenPixels);
    for (int y = 0; y < fx::ScreenHeight; ++y)
        for (int x = 0; x < fx::ScreenWidth; ++x)
            picture[y * fx::ScreenWidth + x] =
                pack(x * 31 / 319, y * 63 / 199, ((x / 16 + y / 16) & 1) ? 24 : 4);
    return picture;
}

// A 256x256 texture that tiles both ways: bands and diagonal stripes of whole bytes.
inline void fillTexture(fx::Texture256& texture) {
    for (int row = 0; row < 256; ++row)
        for (int column = 0; column < 256; ++column)
            texture[row * 256 + column] = pack((column >> 3) & 31, (row >> 2) & 63, ((row + column) & 32) ? 28 : 6);
}

using Tables = testsupport::FxTables;

// A zeroed 320x400 pair whose upper half is the screen the operations draw into, so a write past
// the screen's last row shows in the lower half; and a zeroed set of tables of the test's own.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { pair_.assign(PairPixels, 0); }

    fx::Frame screen() { return fx::packedFrame(pair_.data()); }
    uint16_t& at(int x, int y) { return pair_[static_cast<size_t>(y) * fx::ScreenWidth + x]; }
    void fillPair(uint16_t value) { std::fill(pair_.begin(), pair_.end(), value); }

    std::vector<uint16_t> pair_;
    const std::unique_ptr<Tables> tables_ = std::make_unique<Tables>();
    Tables& t = *tables_;
};

}  // namespace fxtest
