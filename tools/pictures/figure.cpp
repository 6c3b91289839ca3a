// The flute player of the last scene: a figure facing the viewer, a transverse flute held out to
// his right (the viewer's left), drawn as outlined, shaded vector shapes. One loop of 19 frames:
// the body sways over planted feet, the head nods, the chest rises with the breath and the six
// fingers on the flute rise and fall through a little tune. Every motion is a whole number of
// periods over the loop, so frame 18 leads smoothly back into frame 0.
//
// The skeleton is posed per frame (pelvis shift, torso and head rotation), the hands are placed
// on the flute and the arms and legs found by two-bone reach, so joints never come apart.
#include "assets/content.h"
#include "draw.h"

#include <algorithm>

namespace pictures {
namespace {

struct Vec {
    double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double length(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Vec rotateAbout(Vec p, Vec centre, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const Vec d = p - centre;
    return {centre.x + d.x * c - d.y * s, centre.y + d.x * s + d.y * c};
}
Vec lerp(Vec a, Vec b, double t) { return a + (b - a) * t; }

// The joint between two bones of lengths a and b reaching from `root` to `tip`; `bend` +1 or -1
// picks the side the joint goes to. A target out of reach straightens the limb toward it.
Vec reach(Vec root, Vec tip, double a, double b, double bend) {
    Vec d = tip - root;
    double dist = length(d);
    dist = std::clamp(dist, std::fabs(a - b) + 1e-6, a + b - 1e-6);
    const Vec dir = d * (1.0 / std::max(length(d), 1e-9));
    const double along = (a * a - b * b + dist * dist) / (2 * dist);
    const double across = std::sqrt(std::max(0.0, a * a - along * along));
    const Vec normal = {-dir.y * bend, dir.x * bend};
    return root + dir * along + normal * across;
}

// Colours: base, shadow side and highlight of each material.
struct Material {
    Rgb base, shade, light;
};
const Material Skin = {rgb8(238, 186, 146), rgb8(190, 122, 92), rgb8(255, 222, 192)};
const Material Hoodie = {rgb8(118, 64, 200), rgb8(62, 30, 118), rgb8(176, 132, 246)};
const Material Jeans = {rgb8(52, 88, 160), rgb8(26, 44, 96), rgb8(104, 146, 212)};
const Material Hair = {rgb8(70, 40, 28), rgb8(36, 18, 14), rgb8(140, 92, 60)};
const Material Shoe = {rgb8(232, 232, 240), rgb8(150, 150, 170), rgb8(255, 255, 255)};
const Rgb Outline = rgb8(24, 14, 30);

void polyline(cairo_t* cr, const std::vector<Vec>& points, Vec offset) {
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x + offset.x, points[0].y + offset.y);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].x + offset.x, points[i].y + offset.y);
}

// A rounded limb along `points`: outline, shadowed body, a lit band toward the upper left and a
// thin shine, all as strokes so the shading follows the limb's bends.
void limb(cairo_t* cr, const std::vector<Vec>& points, double width, const Material& m) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    polyline(cr, points, {});
    setColour(cr, Outline);
    cairo_set_line_width(cr, width + 2.2);
    cairo_stroke(cr);
    polyline(cr, points, {});
    setColour(cr, m.shade);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
    polyline(cr, points, {-0.16 * width, -0.10 * width});
    setColour(cr, m.base);
    cairo_set_line_width(cr, width * 0.62);
    cairo_stroke(cr);
    polyline(cr, points, {-0.28 * width, -0.18 * width});
    setColour(cr, m.light);
    cairo_set_line_width(cr, width * 0.18);
    cairo_stroke(cr);
}

// Outlines the current path, then fills it with a gradient lit from `lit` toward `dark`; the fill
// covers the inner half of the outline, so the line shows only outside the shape.
void shadedFill(cairo_t* cr, Vec lit, Vec dark, const Material& m, double outline = 1.1) {
    cairo_path_t* path = cairo_copy_path(cr);
    setColour(cr, Outline);
    cairo_set_line_width(cr, outline * 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
    cairo_pattern_t* g = cairo_pattern_create_linear(lit.x, lit.y, dark.x, dark.y);
    addStop(g, 0.0, m.light);
    addStop(g, 0.35, m.base);
    addStop(g, 1.0, m.shade);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// Which of the six fingers (three of the left hand near the mouth, then three of the right
// hand) are down on the flute, as a bit per finger, for each of the 19 frames: a short phrase
// that walks down the flute and back, ending where it starts.
constexpr uint8_t Fingering[] = {
    0b111111, 0b111111, 0b111110, 0b111100, 0b111100, 0b111000, 0b110000, 0b110000, 0b111000,
    0b111100, 0b111110, 0b111110, 0b111100, 0b111000, 0b100000, 0b100000, 0b110000, 0b111100,
    0b111110,
};
static_assert(std::size(Fingering) == static_cast<size_t>(content::Figure.frames), "one fingering per frame");

struct Pose {
    Vec ankleL, ankleR, kneeL, kneeR, hipL, hipR, waist;
    Vec shoulderL, shoulderR, neck, head;  // L: the viewer's left (the player's right)
    double torsoAngle, headAngle;
    Vec fluteMouth, fluteFoot;  // the flute's head-joint end (right) and foot end (left)
    Vec handL, handR, elbowL, elbowR;
    double breath;
};

Pose posed(int frame, int frames) {
    const double t = Tau * frame / frames;
    Pose p;
    p.breath = 0.5 - 0.5 * std::cos(2 * t);
    const double swayX = 1.6 * std::sin(t);
    p.torsoAngle = 0.045 * std::sin(t + 0.4);
    p.headAngle = -0.10 + 0.05 * std::sin(t + 1.3) + 0.02 * std::sin(2 * t);
    p.ankleL = {44, 102.5};
    p.ankleR = {63, 102.5};
    const Vec pelvis = {53.5 + swayX, 63.0 + 0.5 * std::fabs(std::sin(t))};
    p.hipL = pelvis + Vec{-6.5, 0};
    p.hipR = pelvis + Vec{6.5, 0};
    // Knees: almost straight, the leg taking the weight (the side the pelvis moves to) locked
    // and the other a little bent outward.
    p.kneeL = lerp(p.hipL, p.ankleL, 0.52) + Vec{-0.4 - 0.5 * std::max(0.0, std::sin(t)), 0};
    p.kneeR = lerp(p.hipR, p.ankleR, 0.52) + Vec{0.4 + 0.5 * std::max(0.0, -std::sin(t)), 0};
    // The upper body turns about the pelvis.
    auto upper = [&](Vec v) { return rotateAbout(pelvis + v, pelvis, p.torsoAngle); };
    p.waist = upper({0, -7});
    const double rise = 1.1 * p.breath;
    p.shoulderL = upper({-12.5 - 0.3 * p.breath, -29.5 - rise});
    p.shoulderR = upper({12.5 + 0.3 * p.breath, -29.5 - rise});
    p.neck = upper({0.5, -32.5 - rise});
    // The head turns about the neck; the flute is held to the lips and turns with it.
    const double headTurn = p.torsoAngle + p.headAngle;
    p.head = rotateAbout(p.neck + Vec{0, -12.5}, p.neck, headTurn);
    const Vec mouth = rotateAbout(p.neck + Vec{-1.0, -7.2}, p.neck, headTurn);
    const double fluteAngle = 0.17 + 0.35 * headTurn + 0.03 * std::sin(t + 2.2);
    const Vec along = {-std::cos(fluteAngle), std::sin(fluteAngle)};  // toward the foot end
    p.fluteMouth = mouth - along * 10.0 + Vec{0, 1.2};
    p.fluteFoot = mouth + along * 50.0 + Vec{0, 1.2};
    p.handR = mouth + along * 9.0 + Vec{0, 3.0};   // the player's left hand, near the mouth
    p.handL = mouth + along * 32.0 + Vec{0, 3.0};  // the player's right hand, further out
    p.elbowL = reach(p.shoulderL, p.handL, 15.5, 15.0, -1);
    p.elbowR = reach(p.shoulderR, p.handR, 16.0, 19.0, -1);
    return p;
}

void drawFrame(cairo_t* cr, const Pose& p, int frame) {
    // Legs and shoes.
    limb(cr, {p.hipL, p.kneeL, p.ankleL}, 10.0, Jeans);
    limb(cr, {p.hipR, p.kneeR, p.ankleR}, 10.0, Jeans);
    for (const Vec ankle : {p.ankleL, p.ankleR}) {
        const double side = ankle.x < 53 ? -1 : 1;
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_translate(cr, ankle.x + side * 1.5, 104.2);
        cairo_scale(cr, 7.2, 3.6);
        cairo_arc(cr, 0, 0, 1, 0, Tau);
        cairo_restore(cr);
        shadedFill(cr, ankle + Vec{-5, -4}, ankle + Vec{5, 4}, Shoe);
        // Sole and a stripe.
        setColour(cr, rgb8(200, 40, 60));
        cairo_set_line_width(cr, 1.4);
        cairo_move_to(cr, ankle.x + side * 1.5 - 5, 104.6);
        cairo_line_to(cr, ankle.x + side * 1.5 + 5, 104.6);
        cairo_stroke(cr);
    }

    // Torso: the hoodie, tapered from the shoulders to a banded hem over the hips.
    const Vec hemL = p.hipL + Vec{-3.0, 2.5}, hemR = p.hipR + Vec{3.0, 2.5};
    const Vec waistL = lerp(p.shoulderL, hemL, 0.62) + Vec{2.2, 0};
    const Vec waistR = lerp(p.shoulderR, hemR, 0.62) + Vec{-2.2, 0};
    cairo_new_path(cr);
    cairo_move_to(cr, p.shoulderL.x - 1, p.shoulderL.y + 1);
    cairo_curve_to(cr, p.neck.x - 6, p.neck.y - 1, p.neck.x + 6, p.neck.y - 1, p.shoulderR.x + 1,
                   p.shoulderR.y + 1);
    cairo_curve_to(cr, p.shoulderR.x + 3, p.shoulderR.y + 8, waistR.x + 1, waistR.y - 4, waistR.x,
                   waistR.y);
    cairo_line_to(cr, hemR.x, hemR.y);
    cairo_line_to(cr, hemL.x, hemL.y);
    cairo_line_to(cr, waistL.x, waistL.y);
    cairo_curve_to(cr, waistL.x - 1, waistL.y - 4, p.shoulderL.x - 3, p.shoulderL.y + 8,
                   p.shoulderL.x - 1, p.shoulderL.y + 1);
    cairo_close_path(cr);
    shadedFill(cr, p.shoulderL + Vec{0, -2}, hemR + Vec{4, 0}, Hoodie);
    // Hem band, zip and a front pocket.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, Hoodie.shade);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, hemL.x + 1, hemL.y - 3);
    cairo_line_to(cr, hemR.x - 1, hemR.y - 3);
    cairo_stroke(cr);
    const Vec zipTop = p.neck + Vec{0, 3}, zipBottom = lerp(hemL, hemR, 0.5);
    setColour(cr, rgb8(210, 200, 230));
    cairo_set_line_width(cr, 0.9);
    cairo_move_to(cr, zipTop.x, zipTop.y);
    cairo_line_to(cr, zipBottom.x, zipBottom.y);
    cairo_stroke(cr);
    setColour(cr, Hoodie.shade);
    cairo_move_to(cr, zipBottom.x - 7, zipBottom.y - 10);
    cairo_line_to(cr, zipBottom.x - 4, zipBottom.y - 3.5);
    cairo_move_to(cr, zipBottom.x + 7, zipBottom.y - 10);
    cairo_line_to(cr, zipBottom.x + 4, zipBottom.y - 3.5);
    cairo_stroke(cr);

    // Neck.
    limb(cr, {p.neck + Vec{0, 2}, p.neck + Vec{0, -5}}, 6.0, Skin);
    // Hood lying round the neck.
    cairo_new_path(cr);
    cairo_move_to(cr, p.neck.x - 8, p.neck.y + 1.5);
    cairo_curve_to(cr, p.neck.x - 7, p.neck.y - 3, p.neck.x + 7, p.neck.y - 3, p.neck.x + 8,
                   p.neck.y + 1.5);
    cairo_curve_to(cr, p.neck.x + 5, p.neck.y + 4.5, p.neck.x - 5, p.neck.y + 4.5, p.neck.x - 8,
                   p.neck.y + 1.5);
    cairo_close_path(cr);
    shadedFill(cr, p.neck + Vec{-6, -3}, p.neck + Vec{6, 4}, Hoodie, 0.9);

    // Arms: sleeves to the wrist, then the hands.
    const Vec wristL = lerp(p.elbowL, p.handL, 0.78), wristR = lerp(p.elbowR, p.handR, 0.80);
    limb(cr, {p.shoulderL, p.elbowL, wristL}, 7.5, Hoodie);
    limb(cr, {p.shoulderR, p.elbowR, wristR}, 7.5, Hoodie);

    // Head: ears, face, hair.
    const double headTurn = p.torsoAngle + p.headAngle;
    cairo_save(cr);
    cairo_translate(cr, p.head.x, p.head.y);
    cairo_rotate(cr, headTurn);
    for (const double side : {-1.0, 1.0}) {
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_translate(cr, side * 8.6, 1.2);
        cairo_scale(cr, 2.0, 3.0);
        cairo_arc(cr, 0, 0, 1, 0, Tau);
        cairo_restore(cr);
        shadedFill(cr, {side * 8.6 - 2, -2}, {side * 8.6 + 2, 3}, Skin, 0.9);
    }
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_scale(cr, 8.2, 10.0);
    cairo_arc(cr, 0, 0, 1, 0, Tau);
    cairo_restore(cr);
    shadedFill(cr, {-6, -7}, {7, 9}, Skin);
    // Closed eyes, brows lifted, a touch of colour on the cheeks (puffed a little on the breath).
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, rgb8(60, 30, 30));
    cairo_set_line_width(cr, 1.0);
    for (const double side : {-1.0, 1.0}) {
        cairo_new_path(cr);
        cairo_arc(cr, side * 3.4, 0.2, 2.0, 0.35, 3.14159265358979 - 0.35);
        cairo_stroke(cr);
        cairo_new_path(cr);
        cairo_arc(cr, side * 3.6, -1.2, 2.6, 3.14159265358979 + 0.6, Tau - 0.6);
        cairo_stroke(cr);
        cairo_arc(cr, side * 5.0, 3.4, 1.5 + 0.3 * p.breath, 0, Tau);
        setColour(cr, rgb8(240, 130, 120), 0.55);
        cairo_fill(cr);
        setColour(cr, rgb8(60, 30, 30));
    }
    // Hair: a swept cap with a few spikes over the brow.
    cairo_new_path(cr);
    cairo_move_to(cr, -9.0, 0.5);
    cairo_curve_to(cr, -10.5, -9, -5, -13.5, 1, -13);
    cairo_curve_to(cr, 6, -13, 10.5, -9, 9.2, 0.5);
    cairo_line_to(cr, 7.5, -3.5);
    cairo_line_to(cr, 5.5, -2.0);
    cairo_line_to(cr, 4.0, -5.0);
    cairo_line_to(cr, 1.0, -3.0);
    cairo_line_to(cr, -1.0, -5.5);
    cairo_line_to(cr, -3.5, -3.0);
    cairo_line_to(cr, -5.5, -5.0);
    cairo_line_to(cr, -7.5, -2.0);
    cairo_close_path(cr);
    shadedFill(cr, {-5, -12}, {6, 0}, Hair);
    setColour(cr, Hair.light);
    cairo_set_line_width(cr, 0.9);
    cairo_new_path(cr);
    cairo_arc(cr, -1.0, -4.0, 7.0, 3.14159265358979 + 0.5, 3.14159265358979 + 1.3);
    cairo_stroke(cr);
    cairo_restore(cr);

    // Hands behind the flute: a rounded fist each.
    for (const Vec hand : {p.handL, p.handR}) {
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_translate(cr, hand.x, hand.y);
        cairo_scale(cr, 5.2, 3.8);
        cairo_arc(cr, 0, 0, 1, 0, Tau);
        cairo_restore(cr);
        shadedFill(cr, hand + Vec{-4, -3}, hand + Vec{4, 3}, Skin, 0.9);
    }

    // The flute: a silver tube shaded across its width, with rings and a lip plate.
    const Vec a = p.fluteMouth, b = p.fluteFoot;
    const Vec dir = (b - a) * (1.0 / length(b - a));
    const Vec across = {-dir.y, dir.x};  // points down and a little right, away from the light
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_new_path(cr);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    setColour(cr, Outline);
    cairo_set_line_width(cr, 4.4);
    cairo_stroke(cr);
    cairo_pattern_t* silver = cairo_pattern_create_linear(
        a.x - across.x * 1.6, a.y - across.y * 1.6, a.x + across.x * 1.6, a.y + across.y * 1.6);
    addStop(silver, 0.0, rgb8(255, 255, 255));
    addStop(silver, 0.35, rgb8(210, 215, 230));
    addStop(silver, 0.7, rgb8(120, 125, 150));
    addStop(silver, 1.0, rgb8(70, 72, 96));
    cairo_set_source(cr, silver);
    cairo_set_line_width(cr, 2.6);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_stroke(cr);
    cairo_pattern_destroy(silver);
    setColour(cr, rgb8(80, 80, 100));
    cairo_set_line_width(cr, 0.8);
    for (const double at : {0.16, 0.30, 0.86}) {
        const Vec r = lerp(a, b, at);
        cairo_move_to(cr, r.x - across.x * 1.6, r.y - across.y * 1.6);
        cairo_line_to(cr, r.x + across.x * 1.6, r.y + across.y * 1.6);
    }
    cairo_stroke(cr);

    // Fingers: three of each hand across the top of the flute; lifted ones hover above it.
    const uint8_t down = Fingering[frame % content::Figure.frames];
    const Vec top = across * -1.0;  // toward the top side of the flute
    for (int finger = 0; finger < 6; ++finger) {
        const Vec hand = finger < 3 ? p.handR : p.handL;
        const double offset = (finger % 3 - 1) * 3.4;
        const Vec on = hand + dir * offset + Vec{0, -3.0};
        const bool pressed = (down >> (5 - finger)) & 1;
        const Vec tip = pressed ? on + top * 0.6 : on + top * 3.2;
        const Vec knuckle = on + top * 1.8 + Vec{0.0, 2.8};
        limb(cr, {knuckle, tip}, 2.4, Skin);
    }
}

}  // namespace

bool drawFigure(Canvas& canvas, int frames, int frameHeight) {
    for (int f = 0; f < frames; ++f) {
        Surface s(canvas.width, frameHeight);
        drawFrame(s.cr(), posed(f, frames), f);
        if (!s.ok()) return false;
        s.take(canvas, f * frameHeight);
    }
    return true;
}

}  // namespace pictures
