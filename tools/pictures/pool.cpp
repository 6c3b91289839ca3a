// The picture under the water: a pool floor seen from above, drawn for the ripple that bends it.
// The ripple moves each pixel by a few pixels, so every form here is 8 pixels or larger: big
// square stones 40 pixels across in soft, bevelled grout three pixels wide, a navy and gold border
// band, a compass-star emblem in the middle, soft light that is deeper toward the top, and broad
// caustic bands of sunlight. Nothing repeats at the scale of a pixel, so a displaced patch bends
// forms instead of scattering single pixels, and the few straight, strong edges (grout, border,
// star) show the rings plainly as they pass.
#include "assets/content.h"
#include "draw.h"

#include <algorithm>

namespace pictures {
namespace {

constexpr int Width = content::WaterPicture.width, Height = content::WaterPicture.height;
constexpr int Stone = 40;       // stone pitch in pixels, grout included; divides both sides
constexpr double Grout = 3.0;   // grout width in pixels
constexpr double Bevel = 4.0;   // width of a stone's lit and shaded rims

const Rgb StoneLight = rgb8(170, 226, 232), StoneDeep = rgb8(96, 178, 206);
const Rgb GroutColour = rgb8(52, 104, 132);
const Rgb Navy = rgb8(18, 42, 108), Gold = rgb8(246, 196, 70), White = rgb8(236, 246, 248);
const Rgb Coral = rgb8(236, 104, 80), Deep = rgb8(28, 86, 168);

// Tone of one stone at pixel (x, y): a little variation from stone to stone, a soft mottle far
// larger than a pixel, bevelled rims and the grout between.
Rgb stoneFloor(int x, int y, const std::vector<double>& tone) {
    const int sx = x / Stone, sy = y / Stone;
    const double ix = x % Stone + 0.5, iy = y % Stone + 0.5;
    const double inner = Stone - Grout;  // the stone's own width; the grout lies after it
    const double height = std::clamp(0.5 + 0.5 * tileFbm(x / 48.0, y / 48.0, 7, 2, 31), 0.0, 1.0);
    Rgb c = mix(StoneDeep, StoneLight, 0.35 + 0.45 * height);
    c = scale(c, 1.0 + tone[static_cast<size_t>(sy) * (Width / Stone) + sx]);
    if (ix > inner || iy > inner) {
        // Grout: darkest in its middle, so its edges are soft over three pixels.
        const double across = std::max(ix > inner ? ix - inner : 0.0, iy > inner ? iy - inner : 0.0);
        const double middle = 1.0 - std::fabs(across / Grout - 0.5) * 2.0;
        return mix(mix(c, GroutColour, 0.55), GroutColour, middle);
    }
    // Light from the top left: the rims toward it lift, the far rims sink.
    const double lit = std::max(1.0 - ix / Bevel, 1.0 - iy / Bevel);
    const double shade = std::max(1.0 - (inner - ix) / Bevel, 1.0 - (inner - iy) / Bevel);
    if (lit > 0) c = mix(c, White, 0.30 * lit);
    if (shade > 0) c = scale(c, 1.0 - 0.22 * shade);
    return c;
}

// The inlaid border band and the emblem, drawn anti-aliased over the stones.
void drawInlay(cairo_t* cr) {
    // Border: a navy band between two gold lines, inset from the picture's edge.
    auto frame = [&](double inset, double width, Rgb colour) {
        cairo_rectangle(cr, inset, inset, Width - 2 * inset, Height - 2 * inset);
        cairo_rectangle(cr, inset + width, inset + width, Width - 2 * (inset + width),
                        Height - 2 * (inset + width));
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        setColour(cr, colour);
        cairo_fill(cr);
    };
    frame(9, 3, Gold);
    frame(12, 10, Navy);
    frame(22, 3, Gold);
    // Gold diamonds along the navy band, one in the middle of each stone's edge.
    setColour(cr, Gold);
    auto diamond = [&](double x, double y, double r) {
        cairo_move_to(cr, x, y - r);
        cairo_line_to(cr, x + r, y);
        cairo_line_to(cr, x, y + r);
        cairo_line_to(cr, x - r, y);
        cairo_close_path(cr);
    };
    for (int i = 1; i < Width / Stone; ++i) {
        diamond(i * Stone - Grout / 2, 17, 4.5);
        diamond(i * Stone - Grout / 2, Height - 17, 4.5);
    }
    for (int j = 1; j < Height / Stone; ++j) {
        diamond(17, j * Stone - Grout / 2, 4.5);
        diamond(Width - 17, j * Stone - Grout / 2, 4.5);
    }
    cairo_fill(cr);

    // Emblem: a deep disc ringed in navy and white with an eight-pointed compass star, long gold
    // points on the axes and short white ones between, round a coral heart.
    const double cx = Width / 2.0 - Grout / 2, cy = Height / 2.0 - Grout / 2;
    const Rgb rings[] = {Navy, White, Deep};
    const double radii[] = {66, 59, 53};
    for (int i = 0; i < 3; ++i) {
        cairo_arc(cr, cx, cy, radii[i], 0, Tau);
        setColour(cr, rings[i]);
        cairo_fill(cr);
    }
    // A soft sheen across the deep disc, lighter toward the top left.
    cairo_pattern_t* sheen = cairo_pattern_create_radial(cx - 20, cy - 24, 4, cx, cy, 53);
    addStop(sheen, 0, rgb8(90, 170, 230), 0.75);
    addStop(sheen, 1, Deep, 0);
    cairo_arc(cr, cx, cy, 53, 0, Tau);
    cairo_set_source(cr, sheen);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);
    cairo_arc(cr, cx, cy, 30, 0, Tau);
    cairo_set_line_width(cr, 5);
    setColour(cr, rgb8(60, 150, 210));
    cairo_stroke(cr);
    for (int k = 0; k < 8; ++k) {
        const double a = k * Tau / 8 - Tau / 4;
        const bool major = k % 2 == 0;
        const double tip = major ? 51 : 41, side = major ? 16 : 13;
        // Each point in two halves, lit and shaded, so it reads as a ridge.
        for (int half = 0; half < 2; ++half) {
            const double s = half == 0 ? 1 : -1;
            cairo_move_to(cr, cx + std::cos(a) * tip, cy + std::sin(a) * tip);
            cairo_line_to(cr, cx + std::cos(a + s * Tau / 4) * side,
                          cy + std::sin(a + s * Tau / 4) * side);
            cairo_line_to(cr, cx, cy);
            cairo_close_path(cr);
            const Rgb base = major ? Gold : White;
            setColour(cr, half == 0 ? base : scale(base, major ? 0.72 : 0.78));
            cairo_fill(cr);
        }
    }
    cairo_arc(cr, cx, cy, 10, 0, Tau);
    setColour(cr, Coral);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    setColour(cr, Navy);
    cairo_stroke(cr);
}

}  // namespace

bool drawPoolFloor(Canvas& canvas) {
    Rng rng(0x9001u);
    std::vector<double> tone((Width / Stone) * (Height / Stone));
    for (double& t : tone) t = rng.range(-0.06, 0.06);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) putPixel(canvas, x, y, stoneFloor(x, y, tone));

    Surface s(Width, Height);
    s.put(canvas);
    drawInlay(s.cr());
    if (!s.ok()) return false;
    s.take(canvas);

    // Water over the floor: deeper and bluer toward the top, and caustics, the bright bands that
    // sunlight through a rippled surface lays on a pool floor. They are the ridges between the
    // cells of two warped cellular fields, one with cells of about 64 pixels and a fainter one of
    // about 40, each band a few pixels wide with a soft fall-off.
    const CellField broad(5, 0xCA05u, 0.85), narrow(8, 0xCA06u, 0.85);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            Rgb c = getPixel(canvas, x, y);
            const double u = x / 320.0, v = y / 320.0;
            const double wx = tileFbm(u * 2, v * 2, 2, 2, 7) * 0.35;
            const double wy = tileFbm(u * 2, v * 2, 2, 2, 8) * 0.35;
            const CellHit a = broad.at(u * 5 + wx, v * 5 + wy);
            const CellHit b = narrow.at(u * 8 + wy * 1.4, v * 8 + wx * 1.4);
            // A core that fades over several pixels, brighter in some places than others, as
            // the light gathers unevenly.
            const double bandA = std::pow(1.0 - smoothstep(0.0, 0.16, a.f2 - a.f1), 2.2);
            const double bandB = std::pow(1.0 - smoothstep(0.0, 0.12, b.f2 - b.f1), 2.2);
            const double gather = 0.55 + 0.45 * tileFbm(u * 3 + 5, v * 3, 3, 2, 9);
            const double halo = 1.0 - smoothstep(0.0, 0.40, a.f2 - a.f1);
            const double light = (bandA * 0.50 + bandB * 0.18 + halo * 0.10) * gather;
            const double depth = 0.74 + 0.26 * smoothstep(0.0, 1.0, y / double(Height));
            c = mix(c, rgb8(16, 96, 160), 0.16 + 0.12 * (1.0 - y / double(Height)));
            c = scale(c, depth);
            c = add(c, scale(rgb8(230, 252, 240), light));
            putPixel(canvas, x, y, c);
        }
    }
    return true;
}

}  // namespace pictures
