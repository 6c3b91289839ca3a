// The monitor's look: a VGA colour monitor of the mid-1990s, as one formula from the picture the
// card shows (a graphics mode, or the 720x400 text mode) to the device pixels of the box it fills.
// The window computes it on the GPU with crt.glsl, the capture on the CPU here; both take their
// numbers from `Look`, and a test holds their results together.
//
// The formula, in linear light (the picture's sRGB decoded first, the result encoded at the end):
//   beam lines  the picture is drawn as `lines` lines: 320x200 and 320x240 double-scanned to 400
//               and 480, the 640-wide modes and the text mode at their own 400 or 480 (the black
//               lines of an `I` mode are lines of black). Line k shows picture row k * height / lines.
//   along       between neighbouring pixels of a line the beam's colour changes over a soft edge of
//               about 0.8 of a 640-dot: the fraction between the two pixels, sharpened by
//               `edgeSharpness` around its middle and eased with smoothstep.
//   across      each of the two lines nearest an output row adds its colour times the beam's
//               profile at the row's distance d from it (in line spacings): a bell (1 - d²/w²)²
//               that ends at half-width w, scaled by 15 / (16 w) so that a flat field keeps its
//               brightness. w grows with the channel's value, from BeamWidthDark for black to
//               BeamWidthDark + BeamWidthGrowth at full intensity, so dark lines are thin with black
//               between them and bright lines bloom into their neighbours. The bell costs a few
//               multiplications where a Gaussian would cost two exponentials, and with w below 1 a
//               line's light never reaches past the next line.
//   mask        an aperture grille: vertical red, green and blue stripes one device pixel wide,
//               counted from the box's left edge; a channel's own stripe is brighter by
//               2 * MaskStrength, the other two darker by MaskStrength, so white keeps its brightness.
//   glow        light scattered in the glass: the picture blurred over two pixels each way (a 5x5
//               binomial kernel at the picture's own resolution, stored square-root encoded in
//               8 bits and filtered bilinearly, as the GPU keeps it) takes GlowShare of the result.
//   fade        clean lines need device pixels: below FadeStartPixels output rows per line there are
//               neither lines nor mask (the beam is then the lines' colours eased into each other, a
//               smooth picture with soft edges), from FadeFullPixels on both are whole, and between
//               the two are mixed in proportion. A small window shows no moiré; a frame of 1920x1440
//               shows every line.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::crt {

constexpr float BeamWidthDark = 0.50f;    // the beam's half-width for black, in line spacings
constexpr float BeamWidthGrowth = 0.35f;  // added at full intensity
constexpr float MaskStrength = 0.15f;
constexpr float GlowShare = 0.06f;
constexpr float FadeStartPixels = 2.0f;
constexpr float FadeFullPixels = 3.0f;
constexpr float EdgeDots = 0.8f;          // the soft edge's width in dots of a 640-dot line

// Everything the formula needs for one picture size in one box.
struct Look {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int outputWidth = 0;   // the box, in device pixels
    int outputHeight = 0;
    int lines = 0;         // beam lines per picture height
    float edgeSharpness = 1.0f;
    float fade = 0.0f;     // 0: no lines nor mask, 1: whole
};

// The beam lines of a picture `height` rows high: double-scanned up to 240 rows.
int beamLines(int height);

// The look of a sourceWidth x sourceHeight picture in an outputWidth x outputHeight box.
Look lookFor(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight);

// A picture as the card holds it: RGB565 (a graphics mode) or 0x00RRGGBB words (the text mode's
// renderer). `stride` is in pixels.
enum class PixelFormat { Rgb565, Xrgb8888 };
struct Picture {
    const void* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    PixelFormat format = PixelFormat::Rgb565;
};

// What the CPU keeps for one look: per output column and row the places and weights the formula
// reads, and the picture of the frame being drawn (decoded to linear light, and its glow). Made by
// `prepare`, filled per frame by `loadPicture`, read by `renderRows`, which may run on several
// threads at once for different rows.
struct Plan {
    Look look;
    std::vector<int32_t> columnPixel;     // left picture pixel of each output column
    std::vector<float> columnWeight;      // eased weight of the right one
    std::vector<float> columnFraction;    // the plain fraction between them (the glow's weight)
    std::vector<float> columnMask;        // the grille's weight of each channel, 3 floats a column
    std::vector<int32_t> rowLine;         // the line above each output row (may be -1)
    std::vector<float> rowDistance;       // the row's distance below that line, 0..1
    std::vector<float> rowEase;           // eased weight of the line below, for the smooth picture
    std::vector<int32_t> glowRow;         // glow row above each output row, and the weight below
    std::vector<float> glowRowWeight;
    std::vector<float> linear;            // the picture in linear light, 3 floats a pixel
    std::vector<uint8_t> glow;            // its glow, square-root encoded, 3 bytes a pixel
};

// Precomputes what `look` needs; a plan is kept while the look stays.
void prepare(Plan& plan, const Look& look);

// Decodes the frame's picture (of the look's source size) and computes its glow.
void loadPicture(Plan& plan, const Picture& picture);

// Output rows [firstRow, endRow) of the loaded picture into `out` (rows `outStride` pixels apart,
// starting with row firstRow), as opaque 0xFFRRGGBB words.
void renderRows(const Plan& plan, int firstRow, int endRow, uint32_t* out, int outStride);

// The whole box on `threads` threads (the calling one included).
void render(const Plan& plan, uint32_t* out, int outStride, int threads);

// The formula's GLSL source (crt.glsl, compiled in): a vertex shader and three fragment shaders,
// chosen by defining VERTEX, GLOW, CRT or SHARP in a prelude that also sets the version and
// precision of the GL in use.
const char* shaderSource();

}  // namespace platform::crt
