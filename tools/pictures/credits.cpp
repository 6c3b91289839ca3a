// The credits over the water: a heading and a name for code, music and graphics. Every heading
// and every name is set in the same condensed capitals with the same dark outline and bevelled
// chrome face; each pair shares one colour: ice blue for code, rose for music, gold for graphics.
// The names are the members' handles, each as large as its image allows, so that even the small
// code name (67 x 23) reads at 1x.
#include "draw.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace pictures {
namespace {

struct PairStyle {
    std::vector<PaletteStop> face;
    Rgb extrudeNear, extrudeFar;
};

const PairStyle& pairStyle(Credit which) {
    static const PairStyle Code = {
        {{0.0, rgb8(235, 250, 255)}, {0.45, rgb8(110, 200, 255)}, {0.52, rgb8(20, 60, 130)},
         {0.75, rgb8(70, 160, 230)}, {1.0, rgb8(200, 240, 255)}},
        rgb8(30, 80, 150), rgb8(10, 25, 60)};
    static const PairStyle Music = {
        {{0.0, rgb8(255, 240, 250)}, {0.45, rgb8(255, 120, 190)}, {0.52, rgb8(110, 20, 80)},
         {0.75, rgb8(230, 90, 170)}, {1.0, rgb8(255, 215, 235)}},
        rgb8(140, 30, 100), rgb8(50, 10, 40)};
    static const PairStyle Graphics = {
        {{0.0, rgb8(255, 252, 220)}, {0.45, rgb8(255, 195, 70)}, {0.52, rgb8(120, 55, 15)},
         {0.75, rgb8(240, 160, 50)}, {1.0, rgb8(255, 235, 180)}},
        rgb8(150, 80, 20), rgb8(60, 25, 5)};
    switch (which) {
        case Credit::CodeHeading:
        case Credit::CodeName: return Code;
        case Credit::MusicHeading:
        case Credit::MusicName: return Music;
        default: return Graphics;
    }
}

constexpr Rgb Ink = {0.05, 0.03, 0.09};
constexpr double Outline = 1.5;  // outline width in pixels, the same for every word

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

std::string upper(const char* text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// One word of the credits, in condensed capitals as tall as the image allows and no wider than
// it, spaced out by up to `maxTracking` of its cap height to fill the width. Headings and names
// share this one letter style and outline; only their size and extrusion differ with the image.
void creditWord(cairo_t* cr, const char* word, int width, int height, const PairStyle& style,
                double maxTracking, int depth) {
    const double margin = 2 + depth;  // outline all round, extrusion to the lower right
    useFont(cr, Face::BebasBold, 100);
    cairo_text_extents_t te;
    cairo_text_extents(cr, word, &te);
    double size = 100.0 * (height - 2 * margin - 1) / -te.y_bearing;
    useFont(cr, Face::BebasBold, size);
    const double room = width - 2 * margin - 1;
    cairo_text_extents(cr, word, &te);
    if (te.width > room) size *= room / te.width;
    useFont(cr, Face::BebasBold, size);
    cairo_text_extents(cr, word, &te);
    const int gaps = static_cast<int>(std::strlen(word)) - 1;
    const double tracking =
        gaps > 0 ? std::clamp((room - te.width) / gaps, 0.0, -te.y_bearing * maxTracking) : 0.0;
    // Ink bottom on the image's last row but the outline and extrusion, ink left after the
    // outline.
    const double base = height - margin - 1 - (te.height + te.y_bearing);
    const double left = margin - te.x_bearing;
    drawLettering(cr, [&](cairo_t* c) {
        useFont(c, Face::BebasBold, size);
        textPath(c, word, left, base, tracking);
    }, letteringFor(style, base + te.y_bearing, base, Outline, depth));
}

}  // namespace

bool drawCredit(Credit which, Canvas& canvas) {
    Surface s(canvas.width, canvas.height);
    cairo_t* cr = s.cr();
    const PairStyle& style = pairStyle(which);
    const int w = canvas.width, h = canvas.height;
    // Headings are spaced out wide; names keep their letters close, as one word.
    const double headingTracking = 0.45, nameTracking = 0.12;
    switch (which) {
        case Credit::CodeHeading: creditWord(cr, "CODE", w, h, style, headingTracking, 2); break;
        case Credit::MusicHeading: creditWord(cr, "MUSIC", w, h, style, headingTracking, 2); break;
        case Credit::GraphicsHeading: creditWord(cr, "GFX", w, h, style, headingTracking, 2); break;
        case Credit::CodeName: creditWord(cr, upper(CodeHandle).c_str(), w, h, style, nameTracking, 1); break;
        case Credit::MusicName: creditWord(cr, upper(MusicHandle).c_str(), w, h, style, nameTracking, 1); break;
        case Credit::GraphicsName: creditWord(cr, upper(GraphicsHandle).c_str(), w, h, style, nameTracking, 2); break;
    }
    if (!s.ok()) return false;
    s.take(canvas);
    return true;
}

}  // namespace pictures
