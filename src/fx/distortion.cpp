// The breathing lens of the first scene: a 512x400 field of texture addresses built once, a
// 320x200 window of it copied into a TexelMap per drawn frame, the window and the texture both
// circling with one 8-bit phase.
#include "fx/check.h"
#include "fx/fx.h"

#include <cmath>

namespace fx {

namespace {

// Truncation toward zero, then the integer modulo 256.
uint8_t truncatedLowByte(double value) { return static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF); }

constexpr int OrbitXMax = FieldColumns - ScreenWidth;  // 192
constexpr int OrbitYMax = FieldRows - ScreenHeight;    // 200

}  // namespace

void buildDistortionField(DistortionField& field) {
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
            field.DistortColumns[i * FieldRows + j] = truncatedLowByte(static_cast<double>(i) * f + g);
            field.DistortRows[i * FieldRows + j] = truncatedLowByte(static_cast<double>(j) * f + g);
        }
    }
    for (int k = 0; k < 256; ++k) {
        const double a = static_cast<double>(k) * Pi * 0.0078125;
        field.OrbitX[k] = static_cast<uint16_t>(static_cast<int32_t>((std::cos(a) + 1) * 96));
        field.OrbitY[k] = static_cast<uint16_t>(static_cast<int32_t>((std::sin(a) + 1) * 100));
        field.ColumnOffsetByPhase[k] = truncatedLowByte((std::cos(a) + 1) * 127);
        field.RowOffsetByPhase[k] = truncatedLowByte((std::sin(a) + 1) * 127);
    }
    field.FieldPhase = 0;
    field.TexelColumnOffset = 0;
    field.TexelRowOffset = 0;
}

void stepDistortionField(DistortionField& field) {
    field.FieldPhase = static_cast<uint8_t>(field.FieldPhase + 1);
    field.TexelColumnOffset = field.ColumnOffsetByPhase[field.FieldPhase];
    field.TexelRowOffset = field.RowOffsetByPhase[field.FieldPhase];
}

void buildDistortionMap(const DistortionField& field, TexelMap& map) {
    const int x0 = field.OrbitX[field.FieldPhase];
    const int y0 = field.OrbitY[field.FieldPhase];
    FX_RANGE_CHECK(x0 <= OrbitXMax && y0 <= OrbitYMax, "buildDistortionMap",
                   "window corner (%d, %d) at phase %d leaves the 512x400 field", x0, y0, field.FieldPhase);
    // Each screen column reads one run of consecutive field bytes (the field is column-major).
    for (int x = 0; x < ScreenWidth; ++x) {
        const int fieldStart = (x0 + x) * FieldRows + y0;
        const uint8_t* rows = field.DistortRows.data() + fieldStart;
        const uint8_t* columns = field.DistortColumns.data() + fieldStart;
        uint16_t* out = map.data() + x;
        for (int y = 0; y < ScreenHeight; ++y, out += ScreenWidth)
            *out = static_cast<uint16_t>((rows[y] << 8) | columns[y]);
    }
}

}  // namespace fx
