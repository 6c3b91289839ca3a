// The warning screen shown before the music, in the manner of a mid-nineties PC intro: a
// gradient ground dithered by hand into a few shades, copper bars behind a chrome heading,
// hazard stripes top and bottom, and a bevelled panel with crisp bitmap-style text with drop
// shadows. Everything but the heading is drawn without anti-aliasing, pixel by pixel.
#include "draw.h"

#include <algorithm>

namespace pictures {
namespace {

// The 4x4 Bayer matrix: thresholds 0..15 for ordered dithering.
constexpr int Bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A colour dithered down to `levels` shades per channel with the 4x4 pattern at (x, y): the
// coarse, visible dither of 256-colour pictures of the time.
Rgb dithered(Rgb c, int x, int y, int levels) {
    const double threshold = (Bayer4[y & 3][x & 3] + 0.5) / 16.0;
    auto channel = [&](double v) {
        const double scaled = clamp01(v) * (levels - 1);
        const double low = std::floor(scaled);
        return (low + (scaled - low > threshold ? 1 : 0)) / (levels - 1);
    };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

// Text in the current font without anti-aliasing and with full hinting, so it lands on whole
// pixels like a bitmap face; a one-pixel black shadow down and to the right.
void pixelText(cairo_t* cr, Face face, double size, const char* text, double cx, double y,
               Rgb colour) {
    useFont(cr, face, size, true);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(cr, options);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const double x = std::floor(cx), base = std::floor(y);
    cairo_new_path(cr);
    centredTextPath(cr, text, x + 1, base + 1);
    setColour(cr, Rgb{0, 0, 0});
    cairo_fill(cr);
    centredTextPath(cr, text, x, base);
    setColour(cr, colour);
    cairo_fill(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

// Chrome for the heading: a blue sky over a hard dark horizon and a warm ground, the look of a
// raytraced metal face.
const std::vector<PaletteStop> HeadingChrome = {
    {0.00, rgb8(40, 70, 200)},   {0.35, rgb8(140, 190, 255)}, {0.52, rgb8(250, 252, 255)},
    {0.54, rgb8(40, 24, 30)},    {0.62, rgb8(120, 60, 30)},   {0.85, rgb8(250, 170, 60)},
    {1.00, rgb8(255, 240, 180)},
};

constexpr int Stripe = 8;  // height of the hazard bands

}  // namespace

bool drawWarning(Canvas& canvas) {
    const int w = canvas.width, h = canvas.height;
    // Ground: night blue to violet and back, in eight shades a channel, dithered.
    const std::vector<PaletteStop> sky = {
        {0.0, rgb8(4, 2, 24)},     {0.30, rgb8(24, 16, 84)},  {0.62, rgb8(70, 24, 110)},
        {0.85, rgb8(28, 10, 60)},  {0.999, rgb8(6, 2, 20)},
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / w;
            Rgb c = samplePalette(sky, std::min(y / double(h), 0.998));
            c = scale(c, 1.0 - 0.9 * dx * dx);
            putPixel(canvas, x, y, dithered(c, x, y, 9));
        }
    }
    // Copper bars behind the heading: three bars, each shaded from dark edges to a bright middle,
    // one shade per line as the copper of the machines it copies would set them.
    const Rgb bars[] = {rgb8(220, 60, 40), rgb8(240, 180, 40), rgb8(60, 140, 240)};
    const int barTop[] = {14, 24, 34};
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 11; ++i) {
            const double t = 1.0 - std::fabs(i - 5) / 5.5;
            const Rgb line = scale(bars[b], 0.25 + 0.75 * t * t);
            for (int x = 0; x < w; ++x) {
                const double dx = (x - w / 2.0) / (w / 2.0);
                const double fade = 1.0 - dx * dx * 0.8;
                putPixel(canvas, x, barTop[b] + i, dithered(scale(line, fade), x, barTop[b] + i, 9));
            }
        }
    }
    // Hazard stripes along the top and bottom edges: yellow and black diagonals with a light and a
    // dark line, as if stamped in metal.
    for (int band = 0; band < 2; ++band) {
        const int top = band == 0 ? 0 : h - Stripe;
        for (int y = top; y < top + Stripe; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool yellow = ((x + y) / 8) % 2 == 0;
                Rgb c = yellow ? rgb8(250, 200, 20) : rgb8(20, 16, 16);
                if (y == top) c = mix(c, Rgb{1, 1, 1}, 0.4);
                if (y == top + Stripe - 1) c = scale(c, 0.5);
                putPixel(canvas, x, y, c);
            }
        }
    }

    // The panel: a bevelled frame (light top and left, dark bottom and right) over a darker,
    // stippled ground.
    const int px0 = 18, py0 = 62, px1 = w - 19, py1 = 156;
    for (int y = py0; y <= py1; ++y) {
        for (int x = px0; x <= px1; ++x) {
            Rgb c = getPixel(canvas, x, y);
            const int edge = std::min({x - px0, y - py0, px1 - x, py1 - y});
            if (edge < 2) {
                const bool lit = (x - px0 < 2 || y - py0 < 2) && !(px1 - x < 2 && x - px0 >= 2) &&
                                 !(py1 - y < 2 && y - py0 >= 2);
                c = lit ? rgb8(170, 170, 220) : rgb8(20, 14, 40);
                if (edge == 1) c = lit ? rgb8(120, 110, 190) : rgb8(40, 30, 80);
            } else {
                // Half the pixels darkened in a chequer: the stipple that stood in for
                // translucency.
                c = ((x + y) & 1) ? scale(c, 0.35) : scale(c, 0.6);
            }
            putPixel(canvas, x, y, c);
        }
    }

    Surface s(w, h);
    cairo_t* cr = s.cr();
    s.put(canvas);

    // Heading: "WARNING" in chrome over the copper bars, with a pixelled hazard sign each side.
    useFont(cr, Face::BebasBold, 42);
    const double tracking = 3;
    cairo_text_extents_t te;
    cairo_text_extents(cr, "WARNING", &te);
    const double headingWidth = textWidth(cr, "WARNING", tracking) - tracking;
    const double left = (w - headingWidth) / 2, base = 47;
    const Lettering heading{.face = HeadingChrome,
                            .top = base + te.y_bearing,
                            .bottom = base,
                            .outline = rgb8(8, 4, 16),
                            .outlineWidth = 2.0,
                            .depth = 3,
                            .extrudeNear = rgb8(90, 60, 140),
                            .extrudeFar = rgb8(20, 10, 40),
                            .bevel = 1.0};
    drawLettering(cr, [&](cairo_t* c) {
        useFont(c, Face::BebasBold, 42);
        textPath(c, "WARNING", left, base, tracking);
    }, heading);

    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (const double tx : {left - 34, left + headingWidth + 34}) {
        const double ty = 31, side = 28;
        cairo_move_to(cr, tx, ty - side * 0.55);
        cairo_line_to(cr, tx + side * 0.6, ty + side * 0.45);
        cairo_line_to(cr, tx - side * 0.6, ty + side * 0.45);
        cairo_close_path(cr);
        setColour(cr, Rgb{0, 0, 0});
        cairo_set_line_width(cr, 4);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_stroke_preserve(cr);
        setColour(cr, rgb8(250, 200, 20));
        cairo_fill(cr);
        setColour(cr, Rgb{0, 0, 0});
        cairo_rectangle(cr, std::floor(tx) - 1, ty - 7, 3, 10);
        cairo_rectangle(cr, std::floor(tx) - 1, ty + 6, 3, 3);
        cairo_fill(cr);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

    const char* body[] = {
        "this production contains flashing images",
        "and loud music. viewers who are sensitive",
        "to flashing light should watch with care",
        "and stop at once if they feel unwell.",
    };
    double y = 82;
    for (const char* line : body) {
        pixelText(cr, Face::DejaVuSans, 11, line, w / 2.0, y, rgb8(225, 225, 240));
        y += 14;
    }
    pixelText(cr, Face::DejaVuSansBold, 11, "lights down  -  sound up  -  enjoy", w / 2.0, 145,
              rgb8(250, 210, 60));

    pixelText(cr, Face::DejaVuSansBold, 11, "VOREX  :  a KRT production", w / 2.0, 174,
              rgb8(120, 200, 255));
    pixelText(cr, Face::DejaVuSans, 9, "the show begins in a moment", w / 2.0, 186,
              rgb8(150, 140, 190));

    if (!s.ok()) return false;
    s.take(canvas);
    return true;
}

}  // namespace pictures
