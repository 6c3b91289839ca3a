// The lettering of the first and last scenes: the caption over the lens, the title "VOREX" and the
// group's logo. All are keyed sprites; their soft parts are solid outlines, never translucent glows,
// because the show blends a sprite at one level for all its pixels.
#include "draw.h"

namespace pictures {

void drawLettering(cairo_t* cr, const PathBuilder& path, const Lettering& style) {
    cairo_save(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Extrusion: the shape repeated down and to the right, darkest furthest back.
    for (int k = style.depth; k >= 1; --k) {
        cairo_save(cr);
        cairo_translate(cr, k * style.depthX, k * style.depthY);
        cairo_new_path(cr);
        path(cr);
        setColour(cr, style.outline);
        cairo_set_line_width(cr, style.outlineWidth * 2);
        cairo_stroke_preserve(cr);
        const double t = style.depth > 1 ? (k - 1.0) / (style.depth - 1.0) : 0.0;
        setColour(cr, mix(style.extrudeNear, style.extrudeFar, t));
        cairo_fill(cr);
        cairo_restore(cr);
    }
    // Outline around the face.
    cairo_new_path(cr);
    path(cr);
    setColour(cr, style.outline);
    cairo_set_line_width(cr, style.outlineWidth * 2);
    cairo_stroke_preserve(cr);
    // The face: a vertical gradient over the lettering's box.
    cairo_pattern_t* face = cairo_pattern_create_linear(0, style.top, 0, style.bottom);
    for (const PaletteStop& stop : style.face) addStop(face, stop.at, stop.colour);
    cairo_set_source(cr, face);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    // Bevel: inside the face, a light rim on the upper-left edges and a dark one lower right,
    // made by stroking the shape moved against and along the light.
    cairo_clip(cr);
    for (int side = 0; side < 2; ++side) {
        const double d = side == 0 ? style.bevel : -style.bevel;
        cairo_save(cr);
        cairo_translate(cr, d, d);
        cairo_new_path(cr);
        path(cr);
        setColour(cr, side == 0 ? style.rimLight : style.rimDark, side == 0 ? 0.9 : 0.7);
        cairo_set_line_width(cr, style.bevel * 1.6);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    cairo_restore(cr);
    cairo_new_path(cr);
}

void drawSparkle(cairo_t* cr, double x, double y, double radius, Rgb colour) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Four thin points and a round core.
    cairo_move_to(cr, 0, -radius);
    cairo_curve_to(cr, 0.6, -0.6, 0.6, -0.6, radius, 0);
    cairo_curve_to(cr, 0.6, 0.6, 0.6, 0.6, 0, radius);
    cairo_curve_to(cr, -0.6, 0.6, -0.6, 0.6, -radius, 0);
    cairo_curve_to(cr, -0.6, -0.6, -0.6, -0.6, 0, -radius);
    cairo_close_path(cr);
    setColour(cr, colour);
    cairo_fill(cr);
    cairo_arc(cr, 0, 0, radius * 0.18, 0, Tau);
    setColour(cr, Rgb{1, 1, 1});
    cairo_fill(cr);
    cairo_restore(cr);
}

namespace {

// Scales the font so that `text` spans `width` pixels of ink, keeping its size at most `maxSize`.
double fitFont(cairo_t* cr, Face face, const char* text, double width, double maxSize,
               double tracking = 0) {
    useFont(cr, face, 100);
    const double at100 = textWidth(cr, text, tracking * 100 / maxSize);
    const double size = std::min(maxSize, 100.0 * width / at100);
    useFont(cr, face, size);
    return size;
}

// Chrome: a sky from deep blue to nearly white above a hard horizon, dark ground below it
// brightening to a warm glow at the foot of the letters.
const std::vector<PaletteStop> ChromeBlue = {
    {0.00, rgb8(60, 110, 220)}, {0.30, rgb8(130, 190, 250)}, {0.54, rgb8(240, 250, 255)},
    {0.56, rgb8(50, 30, 80)},   {0.64, rgb8(110, 60, 130)},  {0.85, rgb8(240, 150, 170)},
    {1.00, rgb8(255, 230, 200)},
};
const std::vector<PaletteStop> ChromeGold = {
    {0.00, rgb8(255, 250, 210)}, {0.40, rgb8(250, 200, 80)}, {0.50, rgb8(120, 60, 20)},
    {0.55, rgb8(170, 90, 30)},   {0.80, rgb8(250, 190, 90)}, {1.00, rgb8(255, 240, 190)},
};

}  // namespace

bool drawPresents(Canvas& canvas) {
    Surface s(canvas.width, canvas.height);
    cairo_t* cr = s.cr();
    // "KRT" in heavy gold on the left, "presents" in rounded type beside it, both outlined dark
    // so they hold over the busy texture.
    constexpr double KrtSize = 31, PresSize = 25, KrtTracking = 1.0, PresTracking = 0.8;
    useFont(cr, Face::SpartanBlack, KrtSize);
    const double krtWidth = textWidth(cr, "KRT", KrtTracking);
    useFont(cr, Face::ComfortaaBold, PresSize);
    const double presWidth = textWidth(cr, "presents", PresTracking);
    const double gap = 10;
    const double left = std::floor((canvas.width - (krtWidth + gap + presWidth)) / 2);
    const double base = 29;

    Lettering krt;
    krt.face = ChromeGold;
    krt.top = base - 22;
    krt.bottom = base;
    krt.outline = rgb8(20, 10, 30);
    krt.outlineWidth = 2.0;
    krt.depth = 2;
    krt.bevel = 0.8;
    drawLettering(cr, [&](cairo_t* c) {
        useFont(c, Face::SpartanBlack, KrtSize);
        textPath(c, "KRT", left, base, KrtTracking);
    }, krt);

    Lettering pres;
    pres.face = {{0.0, rgb8(255, 255, 255)}, {0.55, rgb8(215, 235, 255)}, {1.0, rgb8(140, 200, 255)}};
    pres.top = base - 18;
    pres.bottom = base + 5;
    pres.outline = rgb8(16, 10, 40);
    pres.outlineWidth = 1.8;
    pres.depth = 2;
    pres.bevel = 0.35;
    pres.rimDark = pres.face.back().colour;
    drawLettering(cr, [&](cairo_t* c) {
        useFont(c, Face::ComfortaaBold, PresSize);
        textPath(c, "presents", left + krtWidth + gap, base, PresTracking);
    }, pres);

    if (!s.ok()) return false;
    s.take(canvas);
    return true;
}

bool drawTitle(Canvas& canvas) {
    Surface s(canvas.width, canvas.height);
    cairo_t* cr = s.cr();
    const double tracking = 3;
    const double size = fitFont(cr, Face::BebasBold, "VOREX", canvas.width - 14, 120, tracking);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, "VOREX", &te);
    const double capTop = te.y_bearing;  // negative: cap height above the baseline
    const double base = (canvas.height - 8 - capTop) / 2 - 2;
    const double left = 5;

    Lettering title;
    title.face = ChromeBlue;
    title.top = base + capTop;
    title.bottom = base;
    title.outline = rgb8(14, 10, 36);
    title.outlineWidth = 2.5;
    title.depth = 5;
    title.depthX = 0.8;
    title.depthY = 1;
    title.extrudeNear = rgb8(150, 70, 170);
    title.extrudeFar = rgb8(40, 16, 70);
    title.bevel = 1.2;
    drawLettering(cr, [&](cairo_t* c) {
        useFont(c, Face::BebasBold, size);
        textPath(c, "VOREX", left, base, tracking);
    }, title);
    drawSparkle(cr, left + 31, base + capTop + 7, 10, rgb8(255, 255, 255));
    drawSparkle(cr, canvas.width - 12, base + capTop + 9, 7, rgb8(220, 240, 255));

    if (!s.ok()) return false;
    s.take(canvas);
    return true;
}

bool drawLogo(Canvas& canvas) {
    Surface s(canvas.width, canvas.height);
    cairo_t* cr = s.cr();
    const double tracking = 4;
    const double size = fitFont(cr, Face::SpartanBlack, "KRT", canvas.width - 40, 110, tracking);
    cairo_text_extents_t te;
    cairo_text_extents(cr, "KRT", &te);
    const double capTop = te.y_bearing;
    const double base = 78;
    const double left = (canvas.width - te.x_advance - 2 * tracking) / 2;
    const double cx = canvas.width / 2.0, cy = base + capTop / 2;

    auto ring = [&](cairo_t* c, double from, double to) {
        cairo_save(c);
        cairo_translate(c, cx, cy);
        cairo_rotate(c, -0.12);
        cairo_scale(c, 1.0, 0.32);
        cairo_arc(c, 0, 0, canvas.width / 2.0 - 6, from, to);
        cairo_restore(c);
    };
    // The back half of the ring, then the letters, then the front half over them.
    for (int half = 0; half < 2; ++half) {
        if (half == 1) {
            Lettering logo;
            logo.face = ChromeGold;
            logo.top = base + capTop;
            logo.bottom = base;
            logo.outline = rgb8(24, 10, 6);
            logo.outlineWidth = 2.5;
            logo.depth = 5;
            logo.extrudeNear = rgb8(150, 70, 20);
            logo.extrudeFar = rgb8(60, 20, 10);
            logo.bevel = 1.3;
            drawLettering(cr, [&](cairo_t* c) {
                useFont(c, Face::SpartanBlack, size);
                textPath(c, "KRT", left, base, tracking);
            }, logo);
        }
        cairo_new_path(cr);
        if (half == 0) ring(cr, 3.14159265358979, Tau);
        else ring(cr, 0, 3.14159265358979);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 6);
        setColour(cr, rgb8(16, 10, 30));
        cairo_stroke_preserve(cr);
        cairo_set_line_width(cr, 2.5);
        setColour(cr, rgb8(110, 210, 255));
        cairo_stroke(cr);
    }
    useFont(cr, Face::ComfortaaBold, 12, true);
    cairo_new_path(cr);
    centredTextPath(cr, "p r o d u c t i o n s", cx, 100);
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColour(cr, rgb8(16, 10, 30));
    cairo_stroke_preserve(cr);
    setColour(cr, rgb8(200, 225, 255));
    cairo_fill(cr);
    drawSparkle(cr, left + te.x_advance + 4, base + capTop + 4, 10, rgb8(255, 255, 230));

    if (!s.ok()) return false;
    s.take(canvas);
    return true;
}

}  // namespace pictures
