// The warning screen shown before the music: clean type on a dark, grained ground, in the manner
// of the party productions it stands among.
#include "draw.h"

namespace pictures {

bool drawWarning(Canvas& canvas) {
    const int w = canvas.width, h = canvas.height;
    // Ground: a carbon-fibre weave in deep blue, lit by a soft pool of light behind the text and
    // falling off to near black in the corners, with a little film grain.
    Rng rng(0x3A7Au);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / w, dy = (y - h * 0.45) / h;
            const double pool = std::exp(-(dx * dx * 3.2 + dy * dy * 4.0));
            const bool across = ((x / 4 + y / 4) & 1) != 0;
            const double local = ((across ? x : y) % 4 + 0.5) / 4.0;
            const double weave = 0.80 + 0.20 * std::sin(local * 3.14159265358979);
            const double cloud = 1.0 + tileFbm(x / 64.0, y / 64.0, 5, 4, 5) * 0.18;
            const double grain = 1.0 + (rng.uniform() - 0.5) * 0.10;
            const double k = (0.25 + 0.75 * pool) * weave * cloud * grain;
            putPixel(canvas, x, y, scale(rgb8(30, 40, 78), k));
        }
    }

    Surface s(w, h);
    cairo_t* cr = s.cr();
    s.put(canvas);

    // A hazard triangle with an exclamation mark, the heading beside it, the pair centred.
    useFont(cr, Face::BebasBold, 40);
    const double side = 34, gap = 10, tracking = 2.0;
    const double headingWidth = textWidth(cr, "WARNING", tracking) - tracking;
    const double groupLeft = (w - (side * 1.16 + gap + headingWidth)) / 2;
    const double tx = groupLeft + side * 0.58, ty = 26;
    cairo_move_to(cr, tx, ty - side * 0.5);
    cairo_line_to(cr, tx + side * 0.58, ty + side * 0.5);
    cairo_line_to(cr, tx - side * 0.58, ty + side * 0.5);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 3.0);
    cairo_pattern_t* amber = cairo_pattern_create_linear(0, ty - side / 2, 0, ty + side / 2);
    addStop(amber, 0, rgb8(255, 214, 90));
    addStop(amber, 1, rgb8(235, 120, 20));
    cairo_set_source(cr, amber);
    cairo_fill_preserve(cr);
    setColour(cr, rgb8(60, 30, 8));
    cairo_stroke(cr);
    setColour(cr, rgb8(40, 20, 6));
    cairo_rectangle(cr, tx - 2, ty - 8, 4, 14);
    cairo_fill(cr);
    cairo_arc(cr, tx, ty + 11, 2.2, 0, Tau);
    cairo_fill(cr);

    textPath(cr, "WARNING", tx + side * 0.58 + gap, 42, tracking);
    cairo_set_source(cr, amber);
    cairo_fill(cr);
    cairo_pattern_destroy(amber);

    // Rules above and below the body.
    for (const double ry : {54.5, 154.5}) {
        cairo_pattern_t* rule = cairo_pattern_create_linear(30, 0, 290, 0);
        addStop(rule, 0, rgb8(235, 140, 30), 0);
        addStop(rule, 0.5, rgb8(235, 140, 30), 1);
        addStop(rule, 1, rgb8(235, 140, 30), 0);
        cairo_set_source(cr, rule);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, 30, ry);
        cairo_line_to(cr, 290, ry);
        cairo_stroke(cr);
        cairo_pattern_destroy(rule);
    }

    const char* body[] = {
        "this production contains flashing images",
        "and loud music. viewers who are sensitive",
        "to flashing light should watch with care",
        "and stop at once if they feel unwell.",
    };
    useFont(cr, Face::DejaVuSans, 10.5, true);
    setColour(cr, rgb8(215, 222, 235));
    double y = 76;
    for (const char* line : body) {
        centredTextPath(cr, line, w / 2.0, y);
        cairo_fill(cr);
        y += 15;
    }
    useFont(cr, Face::DejaVuSansBold, 10.5, true);
    setColour(cr, rgb8(120, 200, 255));
    centredTextPath(cr, "lights down  \xC2\xB7  sound up  \xC2\xB7  enjoy", w / 2.0, 144);
    cairo_fill(cr);

    useFont(cr, Face::ComfortaaBold, 11, true);
    setColour(cr, rgb8(150, 160, 185));
    centredTextPath(cr, "vorex  \xC2\xB7  a KRT production", w / 2.0, 178, 0.5);
    cairo_fill(cr);
    useFont(cr, Face::DejaVuSans, 8, true);
    setColour(cr, rgb8(95, 105, 130));
    centredTextPath(cr, "the show begins in a moment", w / 2.0, 192);
    cairo_fill(cr);

    if (!s.ok()) return false;
    s.take(canvas);
    return true;
}

}  // namespace pictures
