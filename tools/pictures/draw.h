// Internal helpers shared by the picture drawings: a seeded generator, tiling noise and cells,
// colours, cairo surfaces that become canvases, and the fonts.
#pragma once

#include "pictures.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace pictures {

constexpr double Tau = 6.283185307179586;

// SplitMix64: small, fast and fully defined, so the pictures never depend on the standard
// library's distributions.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double low, double high) { return low + (high - low) * uniform(); }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// A colour with channels in 0..1 (display values, not linear light).
struct Rgb {
    double r = 0, g = 0, b = 0;
};
inline Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb scale(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// A palette of stops at positions 0..1, interpolated smoothly. Positions outside 0..1 wrap
// around, so a palette whose last stop repeats its first can be indexed by any field.
struct PaletteStop {
    double at;
    Rgb colour;
};
Rgb samplePalette(const std::vector<PaletteStop>& stops, double t);

// Gradient noise on a lattice that repeats every `period` cells in x and y; about -1..1.
double tileNoise(double x, double y, int period, uint32_t seed);
// Sum of `octaves` layers of tileNoise, each twice the frequency and half the amplitude of the
// one before; `period` is the repeat of the first layer in lattice cells. About -1..1.
double tileFbm(double x, double y, int period, int octaves, uint32_t seed);

// Cellular pattern over a square tile of `cells` x `cells` grid cells with one jittered feature
// point each, repeating every `cells` cells. Coordinates in grid cells.
struct CellHit {
    double f1 = 0, f2 = 0;  // distances to the nearest and second-nearest point, in cells
    int id = 0;             // index of the nearest point's cell (wrapped)
};
struct CellField {
    int cells = 1;
    std::vector<double> px, py;  // feature point of each cell, 0..1 inside its cell
    CellField(int cellCount, uint32_t seed, double jitter);
    CellHit at(double x, double y) const;
};

// Writes an opaque colour into a canvas pixel.
void putPixel(Canvas& canvas, int x, int y, Rgb colour);
// Reads a canvas pixel back as colour and coverage (0..1), un-premultiplied.
Rgb getPixel(const Canvas& canvas, int x, int y, double* alpha = nullptr);

// A cairo image surface of the canvas's size with its context; `take` copies the result into
// the canvas (rows packed) and may be called more than once.
class Surface {
public:
    Surface(int width, int height);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool ok() const;
    // Copies the pixels into `canvas` at row offset `top` (the canvas must be wide enough).
    void take(Canvas& canvas, int top = 0);
    // Fills the surface from a canvas region of the same size (for effects drawn per pixel).
    void put(const Canvas& canvas, int top = 0);

private:
    int width_, height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// The faces the pictures use. loadFonts must have succeeded.
enum class Face {
    BebasBold,
    SpartanBlack,
    ComfortaaBold,
    DejaVuSans,
    DejaVuSansBold,
    DejaVuSansCondensedBold,
    Count
};
// Selects the face and size on the context, with grey anti-aliasing and the given hinting.
void useFont(cairo_t* cr, Face face, double size, bool hinted = false);

// Text helpers: extents of `text` in the current font, and its path with the left end of the
// baseline at (x, y) and `tracking` extra pixels between letters.
double textWidth(cairo_t* cr, const char* text, double tracking = 0);
void textPath(cairo_t* cr, const char* text, double x, double y, double tracking = 0);
// Path of `text` centred horizontally on cx with its baseline at y.
void centredTextPath(cairo_t* cr, const char* text, double cx, double y, double tracking = 0);

// Colour helpers on a cairo context.
inline void setColour(cairo_t* cr, Rgb c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}
void addStop(cairo_pattern_t* pattern, double at, Rgb c, double alpha = 1.0);

// Lettering with depth: an extruded block behind, a solid outline, a face filled with a vertical
// gradient between `top` and `bottom` (y in pixels), and a bevel rim inside the face.
using PathBuilder = std::function<void(cairo_t*)>;
struct Lettering {
    std::vector<PaletteStop> face;
    double top = 0, bottom = 1;
    Rgb outline;
    double outlineWidth = 2;
    int depth = 0;  // extrusion steps of (depthX, depthY) pixels
    double depthX = 1, depthY = 1;
    Rgb extrudeNear = {0.25, 0.2, 0.3}, extrudeFar = {0.08, 0.06, 0.1};
    double bevel = 1;  // width of the rim in pixels
    Rgb rimLight = {1, 1, 1}, rimDark = {0.05, 0.03, 0.1};
};
void drawLettering(cairo_t* cr, const PathBuilder& path, const Lettering& style);
// A four-pointed glint centred on (x, y).
void drawSparkle(cairo_t* cr, double x, double y, double radius, Rgb colour);


// The drawings, one per member (or family of members).
bool drawWarning(Canvas& canvas);
bool drawPresents(Canvas& canvas);
bool drawLensTexture(Canvas& canvas);
bool drawTitle(Canvas& canvas);
enum class Credit { CodeHeading, CodeName, MusicHeading, MusicName, GraphicsName, GraphicsHeading };
bool drawCredit(Credit which, Canvas& canvas);
bool drawPoolFloor(Canvas& canvas);
bool drawFigure(Canvas& canvas, int frames, int frameHeight);
bool drawTunnelTexture(Canvas& canvas);
bool drawLogo(Canvas& canvas);

}  // namespace pictures
