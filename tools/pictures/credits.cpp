// The credits over the water: a heading and a name for code, music and graphics. Each pair shares
// one colour: ice blue for code, rose for music, gold for graphics. Headings are tall condensed
// capitals; names give the group and, in small type, how that part was made.
#include "draw.h"

#include <algorithm>
#include <cstring>

namespace pictures {
namespace {

struct PairStyle {
    std::vector<PaletteStop> face;
    Rgb extrudeNear, extrudeFar;
    Rgb small;  // colour of the small type
};

const PairStyle& pairStyle(Credit which) {
    static const PairStyle Code = {
        {{0.0, rgb8(235, 250, 255)}, {0.45, rgb8(110, 200, 255)}, {0.52, rgb8(20, 60, 130)},
         {0.75, rgb8(70, 160, 230)}, {1.0, rgb8(200, 240, 255)}},
        rgb8(30, 80, 150), rgb8(10, 25, 60), rgb8(190, 235, 255)};
    static const PairStyle Music = {
        {{0.0, rgb8(255, 240, 250)}, {0.45, rgb8(255, 120, 190)}, {0.52, rgb8(110, 20, 80)},
         {0.75, rgb8(230, 90, 170)}, {1.0, rgb8(255, 215, 235)}},
        rgb8(140, 30, 100), rgb8(50, 10, 40), rgb8(255, 210, 235)};
    static const PairStyle Graphics = {
        {{0.0, rgb8(255, 252, 220)}, {0.45, rgb8(255, 195, 70)}, {0.52, rgb8(120, 55, 15)},
         {0.75, rgb8(240, 160, 50)}, {1.0, rgb8(255, 235, 180)}},
        rgb8(150, 80, 20), rgb8(60, 25, 5), rgb8(255, 230, 170)};
    switch (which) {
        case Credit::CodeHeading:
        case Credit::CodeName: return Code;
        case Credit::MusicHeading:
        case Credit::MusicName: return Music;
        default: return Graphics;
    }
}

constexpr Rgb Ink = {0.05, 0.03, 0.09};

Lettering letteringFor(const PairStyle& style, double top, double bottom, double outline,
                       int depth) {
    Lettering l;
    l.face = style.face;
    l.top = top;
    l.bottom = bottom;
    l.outline = Ink;
    l.outlineWidth = outline;
    l.depth = depth;
    l.extrudeNear = style.extrudeNear;
    l.extrudeFar = style.extrudeFar;
    l.bevel = 0.8;
    return l;
}

// A heading: the word in condensed capitals as tall as the image allows, spaced out to fill its
// width, with a two-step extrusion.
void heading(cairo_t* cr, const char* word, int width, int height, const PairStyle& style) {
    useFont(cr, Face::BebasBold, 100);
    cairo_text_extents_t te;
    cairo_text_extents(cr, word, &te);
    // Size by cap height (the image's height less outline and extrusion), then by width.
    double size = 100.0 * (height - 7) / -te.y_bearing;
    useFont(cr, Face::BebasBold, size);
    const double room = width - 8;
    const double plain = textWidth(cr, word, 0);
    if (plain > room) size *= room / plain;
    useFont(cr, Face::BebasBold, size);
    cairo_text_extents(cr, word, &te);
    const int gaps = static_cast<int>(std::strlen(word)) - 1;
    const double tracking =
        gaps > 0 ? std::clamp((room - te.width) / gaps, 1.0, -te.y_bearing * 0.45) : 0.0;
    const double base = 3 - te.y_bearing;
    const double left = 3 - te.x_bearing;
    drawLettering(cr, [&](cairo_t* c) {
        useFont(c, Face::BebasBold, size);
        textPath(c, word, left, base, tracking);
    }, letteringFor(style, base + te.y_bearing, base, 2.0, 2));
}

// Small type with a dark outline so it stays readable over the bright water.
void smallLine(cairo_t* cr, const char* text, double x, double y, double size, Rgb colour) {
    // Below 9 pixels the condensed face runs its words together; the wide one keeps its spaces.
    useFont(cr, size < 9 ? Face::DejaVuSansBold : Face::DejaVuSansCondensedBold, size, true);
    cairo_new_path(cr);
    textPath(cr, text, x, y);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, size < 9 ? 1.8 : 2.4);
    setColour(cr, Ink);
    cairo_stroke_preserve(cr);
    setColour(cr, colour);
    cairo_fill(cr);
}

// "KRT" at a cap height of `cap` pixels with its top-left ink at (x, top); returns its width.
double groupName(cairo_t* cr, double x, double top, double cap, const PairStyle& style) {
    useFont(cr, Face::SpartanBlack, 100);
    cairo_text_extents_t te;
    cairo_text_extents(cr, "KRT", &te);
    const double size = 100.0 * cap / -te.y_bearing;
    useFont(cr, Face::SpartanBlack, size);
    cairo_text_extents(cr, "KRT", &te);
    const double base = top - te.y_bearing;
    const double left = x - te.x_bearing;
    drawLettering(cr, [&](cairo_t* c) {
        useFont(c, Face::SpartanBlack, size);
        textPath(c, "KRT", left, base, 1);
    }, letteringFor(style, top, base, cap < 15 ? 1.3 : 1.6, cap < 15 ? 1 : 2));
    return te.width + 2;
}

}  // namespace

bool drawCredit(Credit which, Canvas& canvas) {
    Surface s(canvas.width, canvas.height);
    cairo_t* cr = s.cr();
    const PairStyle& style = pairStyle(which);
    const int w = canvas.width, h = canvas.height;
    switch (which) {
        case Credit::CodeHeading: heading(cr, "CODE", w, h, style); break;
        case Credit::MusicHeading: heading(cr, "MUSIC", w, h, style); break;
        case Credit::GraphicsHeading: heading(cr, "GFX", w, h, style); break;
        case Credit::CodeName: {
            groupName(cr, 3, 1, 12, style);
            smallLine(cr, "in c++20", 3, 21, 8, style.small);
            break;
        }
        case Credit::MusicName: {
            const double width = groupName(cr, 3, 3, 18, style);
            smallLine(cr, "composed note by note", 3 + width + 8, 12, 8.5, style.small);
            smallLine(cr, "in code, played as xm", 3 + width + 8, 23, 8.5, style.small);
            break;
        }
        case Credit::GraphicsName: {
            const double width = groupName(cr, 4, 3, 34, style);
            smallLine(cr, "every picture", 4 + width + 10, 18, 10, style.small);
            smallLine(cr, "drawn by a program", 4 + width + 10, 32, 10, style.small);
            smallLine(cr, "vectors, noise and type, no brushes", 4, 54, 9.5, style.small);
            smallLine(cr, "seeded, so every build is the same", 4, 68, 9.5, style.small);
            break;
        }
    }
    if (!s.ok()) return false;
    s.take(canvas);
    return true;
}

}  // namespace pictures
