// fx — the effect primitives the scenes combine.
//
// Every effect is table-driven integer work on RGB565 images (red in bits 15-11, green in 10-5,
// blue in 4-0). The shade tables are built before the program starts; every other table belongs to
// the scene that builds it, in a record the scene owns and hands to the operations (TexelMap,
// Texture256, LightMap, PictureBuffer, FigureFrames, the distortion field, the water's grids). The
// per-frame operations use no floating point and allocate nothing.
//   frames                    Frame, packedFrame, window
//   shade tables and blends   ShadeTables, fadeBuffer, blendSprite
//   distortion field          buildDistortionField, stepDistortionField, buildDistortionMap
//   water ripple              resetWater, stepWater, renderWater
//   tunnel and light maps     buildTunnelMap, buildLightMap, drawTexelMap, shadeByLightMap
//   animation sprites         blitFigureFrame, shadowFigureFrame
// An operation draws into (or reads) the frame record it is given and knows no display: the caller
// decides which buffer, or which window of one, that is. Operations whose tables cover the screen
// take 320x200 frames only.
// Brightness levels are counted in 32nds (0 black, 16 half, 32 unchanged); a level offset is the
// level shifted left by 5, the form in which the shade tables take it.
// Built with VOREX_RANGE_CHECKS, operations check their rectangles, levels and buffers and abort
// with the function name and the values when a caller breaks them; without it they trust callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fx {

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr int ScreenPixels = ScreenWidth * ScreenHeight;
constexpr uint16_t ColourKey = 0x07E0;   // transparent pixel in every sprite image
constexpr double Pi = 3.14159265358979;  // the show's pi, slightly below the true value

// ---- Frames ---------------------------------------------------------------------------------
// `height` rows of `width` pixels, row y starting `y * stride` pixels after `pixels` (stride at
// least width). The record only points at the pixels: copies of it draw into the same image.
struct Frame {
    uint16_t* pixels;
    int width;
    int height;
    int stride;
};
// `pixels` as a frame whose rows follow each other without gaps; by default the 320x200 screen.
constexpr Frame packedFrame(uint16_t* pixels, int width = ScreenWidth, int height = ScreenHeight) {
    return {pixels, width, height, width};
}
// The `width` x `height` rectangle of `frame` with its top-left corner at (x, y), as a frame of its
// own over the same pixels. The rectangle must lie inside `frame`.
Frame window(Frame frame, int x, int y, int width, int height);

// ---- Shade tables and blends ----------------------------------------------------------------
constexpr int ShadeLevels = 64;  // levels 0..62 filled, 63 reads as black
struct ShadeTableBlock {
    // index (r5 << 11) | (L << 5) | b5 -> ((r5 L / 32) << 11) + b5 L / 32, cut to 16 bits
    std::array<uint16_t, 65536> shadeRedBlue;
    // index L * 32 + g5 (pixel bits 10-6) -> ((g5 L / 16) << 5), a six-bit green in bits 10-5
    std::array<uint16_t, ShadeLevels * 32> shadeGreen;
};
// For levels up to 32 the two entries never overlap, so a scaled pixel is their sum. At 32 red
// and blue are kept and green loses its lowest bit. Filled before main and read-only: a function of
// nothing, shared by every scene and the closing fade.
extern const ShadeTableBlock ShadeTables;
// Scales every pixel of `frame` in place by `level` (0..63; 0 and 63 give black, 32 unchanged but
// for green's lowest bit). No multiply per pixel: two lookups and a sum.
void fadeBuffer(Frame frame, uint8_t level);
// Mixes the colour-keyed `width` x `height` image `sprite` (rows packed) into `destination` with
// its top-left corner at (x, y): sprite at level/32, background at (31 - level)/32, so even level
// 31 shows the sprite at 31/32. Pixels equal to ColourKey leave the destination alone. Levels
// 0..2 (and an empty image) draw nothing; level must be at most 31.
// No clipping: the rectangle must lie inside the destination.
void blendSprite(Frame destination, uint16_t x, uint16_t y, const uint16_t* sprite, uint8_t width,
                 uint8_t height, uint8_t level);

// ---- The tables a scene owns ----------------------------------------------------------------
// A table of a scene's record: a std::array that starts on a cache line wherever the record puts
// it, so that the vector loads of the per-frame loops never straddle two lines.
template <typename T, std::size_t Count>
struct alignas(64) Table : std::array<T, Count> {};

constexpr int TextureTexels = 256 * 256;
// A texture address per screen pixel: high byte the texture's row, low byte its column.
using TexelMap = Table<uint16_t, ScreenPixels>;
// 256 rows of 256 RGB565 texels, tiling in both directions.
using Texture256 = Table<uint16_t, TextureTexels>;
// A level offset per screen pixel: shade level << 5, 0..992.
using LightMap = Table<uint16_t, ScreenPixels>;
// A 320x200 picture: the one seen through the water (and scene 1's warning picture).
using PictureBuffer = Table<uint16_t, ScreenPixels>;

// ---- Distortion field -----------------------------------------------------------------------
// A 512x400 field of texture addresses (the texture scaled by 0.5..1.0 about texel (128, 128)),
// of which a 320x200 window is drawn through a TexelMap. Field point (i, j) is at index
// i * 400 + j: each field column is 400 consecutive bytes.
constexpr int FieldColumns = 512;
constexpr int FieldRows = 400;
struct DistortionField {
    Table<uint8_t, FieldColumns * FieldRows> DistortColumns;  // texture column of a point
    Table<uint8_t, FieldColumns * FieldRows> DistortRows;     // texture row of a point
    std::array<uint16_t, 256> OrbitX;  // window corner's field column per phase, 0..192
    std::array<uint16_t, 256> OrbitY;  // window corner's field row per phase, 0..200
    // The texel offsets depend on the 8-bit phase alone, so they are tabled with the field: the
    // per-pass step is two lookups instead of a sine and a cosine, with the same values.
    std::array<uint8_t, 256> ColumnOffsetByPhase;
    std::array<uint8_t, 256> RowOffsetByPhase;
    uint8_t FieldPhase;         // wraps 255 -> 0
    uint8_t TexelColumnOffset;  // column offset for drawTexelMap, 0..254
    uint8_t TexelRowOffset;     // row offset for drawTexelMap, 0..254
};

// Builds the field, the orbits and the per-phase texture offsets, and zeroes the phase and
// offsets. Once per run of scene 1, before its frame loop (it takes a noticeable time).
void buildDistortionField(DistortionField& field);
// Advances FieldPhase and sets the two texel offsets of the new phase (table lookups). Once per
// pass, drawn or skipped, so the motion keeps time.
void stepDistortionField(DistortionField& field);
// Copies the 320x200 window at (OrbitX, OrbitY)[FieldPhase] of the field into `map`. Once per
// drawn frame, before drawTexelMap with the field's TexelRowOffset and TexelColumnOffset.
void buildDistortionMap(const DistortionField& field, TexelMap& map);

// ---- Water ripple ---------------------------------------------------------------------------
// Two 320x200 height grids (row-major, 0 is still water, drops are deep negative values); the
// current one holds the newest heights, the other those one step older. Heights are 32-bit so
// that sums of neighbours cannot overflow.
struct WaterGrids {
    Table<int32_t, ScreenPixels> grid[2];
    int current;  // index of the grid holding the newest heights
};

// Source of non-negative random integers for the drops (the show's sequence, random.h, by
// default); tests fix it. nullptr restores the default.
using RandomSource = int (*)();
void setWaterRandom(RandomSource source);
// Zeroes both grids; grid 0 becomes current. Before the scene's first pass.
void resetWater(WaterGrids& water);
// Draws a random number; on one in ten it drops a drop of -12700 into the current grid at row
// (next draw mod 200), column (next draw mod 320). Then computes the next grid from the current
// and the previous one (average of four neighbours minus the older height, damped by 1/16) and
// makes it current. Rows 0 and 199 are cleared, never computed. Once per pass, drawn or skipped.
void stepWater(WaterGrids& water);
// Writes rows 1-198 of the 320x200 frame `destination` from `picture` sampled at (x + 1, y + 1)
// displaced by 1/8 of the current grid's slope, clamped to the picture. Rows 0 and 199 are not
// written. Once per drawn frame, after stepWater.
void renderWater(Frame destination, const WaterGrids& water, const PictureBuffer& picture);

// ---- Tunnel and light maps ------------------------------------------------------------------
// Fills `map` with the tunnel: high byte the pixel's angle about (160, 100) in 256ths of a turn
// (0 down, 64 right, 128 up), low byte its depth (4000 + 2000 cos 3theta) / r; the centre pixel
// is 0. Once at scene 3's start.
void buildTunnelMap(TexelMap& map);
// Fills `map`: level 31 - 31 (1 - r / 180) truncated, so black at the centre and 31 at 180
// pixels and beyond. Once at scene 3's start.
void buildLightMap(LightMap& map);
// Pixel p of the 320x200 frame `destination` = `texture` at map[p] with the row and column offsets
// added modulo 256, each byte on its own. Overwrites every pixel; no colour key.
void drawTexelMap(Frame destination, const TexelMap& map, const Texture256& texture, uint8_t rowOffset,
                  uint8_t columnOffset);
// Scales each pixel of the 320x200 `frame` by its own level in `map` through ShadeTables.
void shadeByLightMap(Frame frame, const LightMap& map);

// ---- Animation sprites ----------------------------------------------------------------------
// 19 frames of 86x109 RGB565 pixels, each row-major without gaps, frame f at pixel f * 9374:
// the asset "fluteboy.dat" in file order. ColourKey pixels are transparent.
constexpr int FigureWidth = 86;
constexpr int FigureHeight = 109;
constexpr int FigureFramePixels = FigureWidth * FigureHeight;  // 9374
constexpr int FigureFrameCount = 19;
using FigureFrames = Table<uint16_t, FigureFrameCount * FigureFramePixels>;

// Copies the non-key pixels of animation frame `frame` of `frames` to `destination` with the
// animation frame's top-left corner at (x, y). x + 86 must be at most the destination's width and
// frame at most 18. y is taken as signed 16-bit: rows that fall below the destination's last row
// or above row 0 are dropped, so a sprite rising from below the screen (or past its top) is clipped
// rather than misplaced.
void blitFigureFrame(Frame destination, const FigureFrames& frames, uint16_t x, uint16_t y, uint16_t frame);
// Halves red, green and blue (rounding down) of the destination pixels under the animation frame's
// non-key pixels; placement, limits and clipping as blitFigureFrame.
void shadowFigureFrame(Frame destination, const FigureFrames& frames, uint16_t x, uint16_t y, uint16_t frame);

}  // namespace fx
