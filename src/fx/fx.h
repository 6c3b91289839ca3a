// fx — the effect primitives the scenes combine.
//
// Every effect is table-driven integer work on 320x200 RGB565 images (red in bits 15-11, green in
// 10-5, blue in 4-0; rows of 320 pixels without gaps). Tables are built once, when the program or a
// scene starts; the per-frame operations use no floating point and allocate nothing.
//   shade tables and blends   buildShadeTables, fadeBuffer, blendSprite
//   distortion field          buildDistortionField, stepDistortionField, buildDistortionMap
//   water ripple              resetWater, stepWater, renderWater
//   tunnel and light maps     buildTunnelMap, buildLightMap, drawTexelMap, shadeByLightMap
//   animation sprites         blitFigureFrame, shadowFigureFrame
// Operations that name no destination draw into `display::WorkBuffer`.
// Built with VOREX_RANGE_CHECKS, operations check their rectangles and levels and abort with the
// function name and the values when a caller breaks them.
#pragma once

#include <array>
#include <cstdint>

namespace fx {

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr int ScreenPixels = ScreenWidth * ScreenHeight;
constexpr uint16_t ColourKey = 0x07E0;  // transparent pixel in every sprite image
constexpr double Pi = 3.14159265358979;  // the show's pi, slightly below the true value

// ---- Shade tables and blends ----------------------------------------------------------------
constexpr int ShadeLevels = 64;  // levels 0..62 filled, 63 reads as black
struct ShadeTableBlock {
    // index (r5 << 11) | (L << 5) | b5 -> scaled red and blue in place
    std::array<uint16_t, 65536> shadeRedBlue;
    // index L * 32 + g5 (pixel bits 10-6) -> scaled six-bit green in bits 10-5
    std::array<uint16_t, ShadeLevels * 32> shadeGreen;
};
extern ShadeTableBlock ShadeTables;

// Fills ShadeTables. Called once, first thing at program start.
void buildShadeTables();
// Scales all 64000 pixels of a 320x200 buffer by `level` (32nds; 0 black, 32 unchanged).
void fadeBuffer(uint16_t* buffer, uint8_t level);
// Mixes a colour-keyed `width` x `height` image into a 320-wide destination at (x, y): sprite at
// level/32, background at (31 - level)/32. Levels below 3 draw nothing. No clipping.
void blendSprite(uint16_t x, uint16_t y, uint16_t* destination, const uint16_t* sprite,
                 uint8_t width, uint8_t height, uint8_t level);

// ---- Distortion field -----------------------------------------------------------------------
constexpr int FieldColumns = 512;
constexpr int FieldRows = 400;
extern std::array<uint8_t, FieldColumns * FieldRows> DistortColumns;  // index i * 400 + j
extern std::array<uint8_t, FieldColumns * FieldRows> DistortRows;
extern std::array<uint16_t, 256> OrbitX;
extern std::array<uint16_t, 256> OrbitY;
extern uint8_t FieldPhase;
extern uint8_t TexelColumnOffset;
extern uint8_t TexelRowOffset;

// Builds the field and orbit tables, zeroes the phase and offsets. Once per run of scene 1.
void buildDistortionField();
// Advances FieldPhase and recomputes the two texel offsets. Once per pass, drawn or skipped.
void stepDistortionField();
// Copies the current 320x200 window of the field into TexelMap. Once per drawn frame.
void buildDistortionMap();

// ---- Water ripple ---------------------------------------------------------------------------
struct WaterGrids {
    std::array<int32_t, ScreenPixels> grid[2];
    int current;  // index of the grid holding the newest heights
};
extern WaterGrids WaterHeights;
// The picture seen through the water (and scene 1's warning picture before that).
extern std::array<uint16_t, ScreenPixels> PictureBuffer;

// Source of non-negative random integers for the drops (std::rand by default); tests fix it.
using RandomSource = int (*)();
void setWaterRandom(RandomSource source);
// Zeroes both grids; grid 0 becomes current.
void resetWater();
// Maybe drops a drop (1 in 10), then advances the water one step. Once per pass.
void stepWater();
// Writes rows 1-198 of `destination` from PictureBuffer bent by the current grid.
void renderWater(uint16_t* destination);

// ---- Tunnel and light maps ------------------------------------------------------------------
extern std::array<uint16_t, ScreenPixels> TexelMap;   // high byte texture row, low byte column
extern std::array<uint16_t, 65536> Texture256;        // 256 rows of 256 RGB565 texels
extern std::array<uint16_t, ScreenPixels> LightMap;   // shade level << 5, 0..992

void buildTunnelMap();
void buildLightMap();
// WorkBuffer[p] = Texture256 at TexelMap[p] with the row and column offsets added modulo 256.
void drawTexelMap(uint8_t rowOffset, uint8_t columnOffset);
// Scales each WorkBuffer pixel by its own LightMap level.
void shadeByLightMap();

// ---- Animation sprites ----------------------------------------------------------------------
constexpr int FigureWidth = 86;
constexpr int FigureHeight = 109;
constexpr int FigureFramePixels = FigureWidth * FigureHeight;  // 9374
constexpr int FigureFrameCount = 19;
extern std::array<uint16_t, FigureFrameCount * FigureFramePixels> FigureFrames;

// Copies the frame's non-key pixels to WorkBuffer at (x, y); rows below row 199 are dropped.
void blitFigureFrame(uint16_t x, uint16_t y, uint16_t frame);
// Halves the WorkBuffer pixels under the frame's non-key pixels; rows below row 199 are dropped.
void shadowFigureFrame(uint16_t x, uint16_t y, uint16_t frame);

}  // namespace fx
