// The picture under the water: a mosaic pool floor seen from above. The pattern (a chequered
// border between gold lines, an aqua field, a compass-star medallion) is drawn with cairo, then
// set in small glazed tiles: each tile takes the pattern's colour at its centre, gets a little
// glaze variation and a bevel, and sits in light grout. Over it lies a web of caustics. The
// many straight grout lines and the hard-edged motifs make the ripples' bending plain to see.
#include "draw.h"

#include <algorithm>

namespace pictures {
namespace {

constexpr int Width = 320, Height = 200;
constexpr int Tile = 5;  // tile pitch in pixels, one of them grout
constexpr int TilesX = Width / Tile, TilesY = Height / Tile;

const Rgb Aqua = rgb8(80, 196, 220), AquaDeep = rgb8(52, 160, 200), Navy = rgb8(16, 40, 110);
const Rgb White = rgb8(232, 244, 246), Gold = rgb8(246, 190, 56), Coral = rgb8(236, 100, 76);
const Rgb Deep = rgb8(20, 74, 160);

void drawPattern(cairo_t* cr) {
    // Field: aqua, a shade deeper toward the top (the deep end).
    cairo_pattern_t* field = cairo_pattern_create_linear(0, 0, 0, Height);
    addStop(field, 0, AquaDeep);
    addStop(field, 1, Aqua);
    cairo_set_source(cr, field);
    cairo_paint(cr);
    cairo_pattern_destroy(field);

    // Border: gold line, two rows of chequers, gold line; tile-aligned.
    const double t = Tile;
    auto frame = [&](double inset, Rgb colour, double width) {
        cairo_rectangle(cr, inset, inset, Width - 2 * inset, Height - 2 * inset);
        cairo_rectangle(cr, inset + width, inset + width, Width - 2 * (inset + width),
                        Height - 2 * (inset + width));
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        setColour(cr, colour);
        cairo_fill(cr);
    };
    frame(1 * t, Gold, t);
    frame(2 * t, White, 2 * t);
    frame(4 * t, Gold, t);
    setColour(cr, Navy);
    for (int i = 2; i < TilesX - 2; ++i) {
        for (int j = 2; j < TilesY - 2; ++j) {
            const bool inBand = i < 4 || j < 4 || i >= TilesX - 4 || j >= TilesY - 4;
            if (inBand && ((i + j) & 1)) cairo_rectangle(cr, i * t, j * t, t, t);
        }
    }
    cairo_fill(cr);

    // Medallion: a deep disc ringed in navy and white with an eight-pointed compass star, long
    // gold points on the axes and short white ones between, round a coral heart.
    const double cx = Width / 2.0, cy = Height / 2.0;
    const double rings[][2] = {{70, 0}, {64, 1}, {58, 2}};
    for (const auto& ring : rings) {
        cairo_arc(cr, cx, cy, ring[0], 0, Tau);
        setColour(cr, ring[1] == 0 ? Navy : (ring[1] == 1 ? White : Deep));
        cairo_fill(cr);
    }
    cairo_arc(cr, cx, cy, 30, 0, Tau);
    cairo_set_line_width(cr, 5);
    setColour(cr, AquaDeep);
    cairo_stroke(cr);
    for (int k = 0; k < 8; ++k) {
        const double a = k * Tau / 8 - Tau / 4;
        const bool major = k % 2 == 0;
        const double tip = major ? 56 : 46, side = major ? 17 : 14;
        cairo_move_to(cr, cx + std::cos(a) * tip, cy + std::sin(a) * tip);
        cairo_line_to(cr, cx + std::cos(a + Tau / 4) * side, cy + std::sin(a + Tau / 4) * side);
        cairo_line_to(cr, cx + std::cos(a + Tau / 2) * side * 0.5,
                      cy + std::sin(a + Tau / 2) * side * 0.5);
        cairo_line_to(cr, cx + std::cos(a - Tau / 4) * side, cy + std::sin(a - Tau / 4) * side);
        cairo_close_path(cr);
        setColour(cr, major ? Gold : White);
        cairo_fill(cr);
    }
    cairo_arc(cr, cx, cy, 9, 0, Tau);
    setColour(cr, Coral);
    cairo_fill(cr);

    // Four small diamonds in the field's corners.
    for (const double dx : {-1.0, 1.0}) {
        for (const double dy : {-1.0, 1.0}) {
            const double x = cx + dx * 112, y = cy + dy * 58;
            cairo_move_to(cr, x, y - 14);
            cairo_line_to(cr, x + 14, y);
            cairo_line_to(cr, x, y + 14);
            cairo_line_to(cr, x - 14, y);
            cairo_close_path(cr);
            setColour(cr, Navy);
            cairo_fill(cr);
            cairo_move_to(cr, x, y - 7);
            cairo_line_to(cr, x + 7, y);
            cairo_line_to(cr, x, y + 7);
            cairo_line_to(cr, x - 7, y);
            cairo_close_path(cr);
            setColour(cr, Gold);
            cairo_fill(cr);
        }
    }
}

}  // namespace

bool drawPoolFloor(Canvas& canvas) {
    Canvas pattern;
    pattern.width = Width;
    pattern.height = Height;
    pattern.argb.assign(static_cast<size_t>(Width) * Height, 0);
    {
        Surface s(Width, Height);
        cairo_set_antialias(s.cr(), CAIRO_ANTIALIAS_NONE);
        drawPattern(s.cr());
        if (!s.ok()) return false;
        s.take(pattern);
    }

    Rng rng(0x9001u);
    std::vector<double> glaze(TilesX * TilesY);
    for (double& g : glaze) g = rng.range(-0.09, 0.09);
    // Caustics: the ridges of two warped cell fields at different scales.
    const CellField coarse(9, 0xCA05u, 0.9), fine(15, 0xCA06u, 0.9);

    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const int tx = x / Tile, ty = y / Tile;
            const int ix = x % Tile, iy = y % Tile;
            const Rgb tile = getPixel(pattern, tx * Tile + Tile / 2, ty * Tile + Tile / 2);
            Rgb c;
            if (ix == Tile - 1 || iy == Tile - 1) {
                c = mix(tile, rgb8(210, 222, 218), 0.55);  // grout, tinted by its tiles
            } else {
                c = scale(tile, 1.0 + glaze[static_cast<size_t>(ty) * TilesX + tx]);
                if (ix == 0 && iy == 0) c = mix(c, Rgb{1, 1, 1}, 0.45);
                else if (ix == 0 || iy == 0) c = mix(c, Rgb{1, 1, 1}, 0.18);
                else if (ix == Tile - 2 && iy == Tile - 2) c = scale(c, 0.78);
            }
            const double u = x / 320.0, v = y / 320.0;
            const double wx = tileFbm(u * 3, v * 3, 3, 3, 7) * 0.30;
            const double wy = tileFbm(u * 3, v * 3, 3, 3, 8) * 0.30;
            const CellHit a = coarse.at(u * 9 + wx, v * 9 + wy);
            const CellHit b = fine.at(u * 15 + wy * 1.5, v * 15 + wx * 1.5);
            const double web = std::pow(1.0 - smoothstep(0.0, 0.10, a.f2 - a.f1), 2.0) +
                               0.5 * std::pow(1.0 - smoothstep(0.0, 0.08, b.f2 - b.f1), 2.0);
            // Water tint, deeper and darker toward the top.
            const double depth = 0.80 + 0.20 * (y / double(Height));
            c = mix(c, rgb8(20, 110, 170), 0.18);
            c = scale(c, depth);
            c = add(c, scale(rgb8(210, 250, 255), web * 0.32));
            putPixel(canvas, x, y, c);
        }
    }
    return true;
}

}  // namespace pictures
