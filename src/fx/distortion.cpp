// The breathing lens of the first scene: a 512x400 field of texture addresses built once, a
// 320x200 window of it copied into TexelMap per drawn frame, the window and the texture both
// circling with one 8-bit phase.
#include "fx/check.h"
#include "fx/fx.h"

#include <cmath>

namespace fx {

std::array<uint8_t, FieldColumns * FieldRows> DistortColumns{};
std::array<uint8_t, FieldColumns * FieldRows> DistortRows{};
std::array<uint16_t, 256> OrbitX{};
std::array<uint16_t, 256> OrbitY{};
uint8_t FieldPhase = 0;
uint8_t TexelColumnOffset = 0;
uint8_t TexelRowOffset = 0;

namespace {

// The texture offsets depend on the 8-bit phase alone, so they are tabled with the field: the
// per-pass step is two lookups instead of a sine and a cosine, with the same values.
std::array<uint8_t, 256> ColumnOffsetByPhase{};
std::array<uint8_t, 256> RowOffsetByPhase{};

// Truncation toward zero, then the integer modulo 256.
uint8_t truncatedLowByte(double value) { return static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF); }

constexpr int OrbitXMax = FieldColumns - ScreenWidth;  // 192
constexpr int OrbitYMax = FieldRows - ScreenHeight;    // 200

}  // namespace

void buildDistortionField() {
    // f = 0.5 + (sin(j pi 0.005) + 1) (sin(i pi / 256) + 1) 0.125 scales the texture by f about
    // its texel (128, 128). Each sine depends on one coordinate only, so it is taken once per
    // column or row; the products keep the order of the formula.
    std::array<double, FieldRows> rowTerm{};
    for (int j = 0; j < FieldRows; ++j) rowTerm[j] = std::sin(static_cast<double>(j) * Pi * 0.005) + 1;
    for (int i = 0; i < FieldColumns; ++i) {
        const double columnTerm = std::sin(static_cast<double>(i) * Pi * 0.00390625) + 1;
        for (int j = 0; j < FieldRows; ++j) {
            const double f = 0.5 + rowTerm[j] * columnTerm * 0.125;
            const double g = (1 - f) * 128;
            DistortColumns[i * FieldRows + j] = truncatedLowByte(static_cast<double>(i) * f + g);
            DistortRows[i * FieldRows + j] = truncatedLowByte(static_cast<double>(j) * f + g);
        }
    }
    for (int k = 0; k < 256; ++k) {
        const double a = static_cast<double>(k) * Pi * 0.0078125;
        OrbitX[k] = static_cast<uint16_t>(static_cast<int32_t>((std::cos(a) + 1) * 96));
        OrbitY[k] = static_cast<uint16_t>(static_cast<int32_t>((std::sin(a) + 1) * 100));
        ColumnOffsetByPhase[k] = truncatedLowByte((std::cos(a) + 1) * 127);
        RowOffsetByPhase[k] = truncatedLowByte((std::sin(a) + 1) * 127);
    }
    FieldPhase = 0;
    TexelColumnOffset = 0;
    TexelRowOffset = 0;
}

void stepDistortionField() {
    FieldPhase = static_cast<uint8_t>(FieldPhase + 1);
    TexelColumnOffset = ColumnOffsetByPhase[FieldPhase];
    TexelRowOffset = RowOffsetByPhase[FieldPhase];
}

void buildDistortionMap() {
    const int x0 = OrbitX[FieldPhase];
    const int y0 = OrbitY[FieldPhase];
    FX_RANGE_CHECK(x0 <= OrbitXMax && y0 <= OrbitYMax, "buildDistortionMap",
                   "window corner (%d, %d) at phase %d leaves the 512x400 field", x0, y0, FieldPhase);
    // Each screen column reads one run of consecutive field bytes (the field is column-major).
    for (int x = 0; x < ScreenWidth; ++x) {
        const int fieldStart = (x0 + x) * FieldRows + y0;
        const uint8_t* rows = DistortRows.data() + fieldStart;
        const uint8_t* columns = DistortColumns.data() + fieldStart;
        uint16_t* out = TexelMap.data() + x;
        for (int y = 0; y < ScreenHeight; ++y, out += ScreenWidth)
            *out = static_cast<uint16_t>((rows[y] << 8) | columns[y]);
    }
}

}  // namespace fx
