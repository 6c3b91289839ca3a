// The member table, the tiling noise and cells, canvases and cairo surfaces.
#include "assets/content.h"
#include "draw.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pictures {

namespace {

// Copies a picture's member name, frame size and frame count, and adds whether the member is keyed
// (the flag later passed to convertTo565).
constexpr MemberInfo member(const content::Picture& picture, bool keyed) {
    return {picture.member, picture.width, picture.height, picture.frames, keyed};
}

}  // namespace

// The order is the order the scenes read them: scene 1, scene 2 (graphics name before its
// heading), scene 3.
const std::array<MemberInfo, MemberCount> Members = {{
    member(content::Warning, false),
    member(content::Caption, true),
    member(content::LensTexture, false),
    member(content::Title, true),
    member(content::CodeHeading, true),
    member(content::CodeName, true),
    member(content::MusicHeading, true),
    member(content::MusicName, true),
    member(content::GraphicsName, true),
    member(content::GraphicsHeading, true),
    member(content::WaterPicture, false),
    member(content::Figure, true),
    member(content::TunnelTexture, false),
    member(content::Logo, true),
}};

// Searches linearly for an exact name match; returns -1 when no member has that name.
int memberIndex(const char* name) {
    for (int i = 0; i < MemberCount; ++i)
        if (std::strcmp(Members[i].name, name) == 0) return i;
    return -1;
}

bool drawMember(int index, Canvas& canvas, std::string& why) {
    if (index < 0 || index >= MemberCount) {
        why = "no member number " + std::to_string(index);
        return false;
    }
    // Fonts are loaded before any drawing; on failure, why keeps what loadFonts set.
    if (!loadFonts(why)) return false;
    const MemberInfo& member = Members[index];
    canvas.width = member.width;
    // All frames are stacked vertically in one canvas: a member with height 40 and 3 frames gets
    // 120 rows.
    canvas.height = member.height * member.frames;
    // Every pixel starts as 0, fully transparent black, before the draw function paints.
    canvas.argb.assign(static_cast<size_t>(canvas.width) * canvas.height, 0);
    const std::string name = member.name;
    bool ok = false;
    // Dispatch is by the member's file name, so each name in Members must match one of these
    // strings to be drawn.
    if (name == "p1_warn.raw") ok = drawWarning(canvas);
    else if (name == "p1_pres.raw") ok = drawPresents(canvas);
    else if (name == "p1_txtr.raw") ok = drawLensTexture(canvas);
    else if (name == "p1_vorex.raw") ok = drawTitle(canvas);
    else if (name == "p2_tco~1.raw") ok = drawCredit(Credit::CodeHeading, canvas);
    else if (name == "p2_aco~1.raw") ok = drawCredit(Credit::CodeName, canvas);
    else if (name == "p2_tmu~1.raw") ok = drawCredit(Credit::MusicHeading, canvas);
    else if (name == "p2_amu~1.raw") ok = drawCredit(Credit::MusicName, canvas);
    else if (name == "p2_agfx.raw") ok = drawCredit(Credit::GraphicsName, canvas);
    else if (name == "p2_tgfx.raw") ok = drawCredit(Credit::GraphicsHeading, canvas);
    else if (name == "p2_bgpic.raw") ok = drawPoolFloor(canvas);
    else if (name == "fluteboy.dat") ok = drawFigure(canvas, member.frames, member.height);
    else if (name == "p3_txtr.raw") ok = drawTunnelTexture(canvas);
    else if (name == "p3_krtlg.raw") ok = drawLogo(canvas);
    // Any false result, including a name matched by none of the branches, produces this message.
    if (!ok) why = "cannot draw " + name + " (cairo failed)";
    return ok;
}

bool generateMember(int index, std::vector<uint16_t>& words, std::string& why) {
    Canvas canvas;
    if (!drawMember(index, canvas, why)) return false;
    // The keyed flag and frame height come from the same Members entry the canvas was drawn from.
    convertTo565(canvas, Members[index].keyed, words, Members[index].height);
    return true;
}

// Computes FNV-1a over each word's low byte and then its high byte, so the result does not depend
// on host byte order.
uint64_t hashWords(const std::vector<uint16_t>& words) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint16_t w : words) {
        for (int shift = 0; shift < 16; shift += 8) {
            h ^= static_cast<uint8_t>(w >> shift);
            h *= 0x100000001B3ull;
        }
    }
    return h;
}

// ---- Colours and noise ------------------------------------------------------------------------

Rgb samplePalette(const std::vector<PaletteStop>& stops, double t) {
    // t is wrapped into [0, 1), so 1.25 becomes 0.25 and -0.25 becomes 0.75. stops must be
    // non-empty and sorted by at.
    t -= std::floor(t);
    if (t <= stops.front().at) return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const double span = stops[i].at - stops[i - 1].at;
            // Two stops at the same position give a span of 0; u is then 0 rather than the result
            // of a division by zero.
            const double u = span > 0 ? (t - stops[i - 1].at) / span : 0;
            // Smoothstep easing: u = 0.5 still gives weight 0.5, but the colour changes slowly
            // near each stop.
            return mix(stops[i - 1].colour, stops[i].colour, u * u * (3 - 2 * u));
        }
    }
    return stops.back().colour;
}

namespace {

// Unsigned multiplies wrap, and the alternating xor-shift and multiply steps spread every input
// bit across the result.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// C++ % keeps the sign of v, so -1 % 8 is -1, which is corrected here to 7; period must be
// positive.
int wrapIndex(int v, int period) {
    const int m = v % period;
    return m < 0 ? m + period : m;
}

// Eight gradient directions; a fixed table keeps the noise free of per-lattice trigonometry.
constexpr double GradX[8] = {1, -1, 0, 0, 0.70710678118654752, -0.70710678118654752,
                             0.70710678118654752, -0.70710678118654752};
constexpr double GradY[8] = {0, 0, 1, -1, 0.70710678118654752, 0.70710678118654752,
                             -0.70710678118654752, -0.70710678118654752};

// Lattice coordinates are wrapped by period before hashing, so corner period + k gets the same
// gradient as k. The low 3 bits pick one of the eight gradients, dotted with the offset from that
// corner.
double corner(int ix, int iy, int period, uint32_t seed, double fx, double fy) {
    const uint32_t h = hash3(static_cast<uint32_t>(wrapIndex(ix, period)),
                             static_cast<uint32_t>(wrapIndex(iy, period)), seed) & 7u;
    return GradX[h] * fx + GradY[h] * fy;
}

// Computes 6t^5 - 15t^4 + 10t^3, which runs from 0 to 1 with zero slope and curvature at both
// ends, so neighbouring cells join without creases.
double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

}  // namespace

// Each of the four surrounding corners contributes its gradient's dot product with the offset to
// the point. These are blended by fade weights and the result is scaled by 1.4; with the wrapped
// corners, the output repeats every period units.
double tileNoise(double x, double y, int period, uint32_t seed) {
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    const int ix = static_cast<int>(fx0), iy = static_cast<int>(fy0);
    const double fx = x - fx0, fy = y - fy0;
    const double n00 = corner(ix, iy, period, seed, fx, fy);
    const double n10 = corner(ix + 1, iy, period, seed, fx - 1, fy);
    const double n01 = corner(ix, iy + 1, period, seed, fx, fy - 1);
    const double n11 = corner(ix + 1, iy + 1, period, seed, fx - 1, fy - 1);
    const double u = fade(fx), v = fade(fy);
    const double a = n00 + (n10 - n00) * u;
    const double b = n01 + (n11 - n01) * u;
    return (a + (b - a) * v) * 1.4;
}

double tileFbm(double x, double y, int period, int octaves, uint32_t seed) {
    double sum = 0, amplitude = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave gets its own seed, 1013 apart, so the octaves are not copies of one another.
        sum += amplitude * tileNoise(x, y, period, seed + static_cast<uint32_t>(o) * 1013u);
        norm += amplitude;
        x *= 2;
        y *= 2;
        // Doubling period along with the coordinates keeps every octave tiling at the same size.
        period *= 2;
        amplitude *= 0.5;
    }
    // Dividing by the summed amplitudes keeps the range independent of the octave count: 3 octaves
    // give norm 1 + 0.5 + 0.25 = 1.75. octaves must be at least 1.
    return sum / norm * 1.3;
}

// Places one feature point per cell of a cellCount x cellCount grid, at the cell centre moved by
// up to jitter/2 on each axis. Jitter 0 gives a regular grid, and the layout depends only on seed.
CellField::CellField(int cellCount, uint32_t seed, double jitter) : cells(cellCount) {
    Rng rng(seed);
    px.resize(static_cast<size_t>(cells) * cells);
    py.resize(px.size());
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = 0.5 + (rng.uniform() - 0.5) * jitter;
        py[i] = 0.5 + (rng.uniform() - 0.5) * jitter;
    }
}

// Searches the 5 x 5 cells around the point, keeping the nearest distance f1 with its cell id and
// the second-nearest distance f2. Both start at 1e9, above any real distance.
CellHit CellField::at(double x, double y) const {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    CellHit hit;
    hit.f1 = hit.f2 = 1e9;
    for (int oy = -2; oy <= 2; ++oy) {
        for (int ox = -2; ox <= 2; ++ox) {
            const int cx = ix + ox, cy = iy + oy;
            // The id wraps, so the field tiles every `cells` units. The distance uses the
            // unwrapped cx and cy, so it stays continuous across the seam.
            const int id = wrapIndex(cy, cells) * cells + wrapIndex(cx, cells);
            const double dx = x - (cx + px[id]);
            const double dy = y - (cy + py[id]);
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < hit.f1) {
                // A new nearest point moves the old nearest down to second place.
                hit.f2 = hit.f1;
                hit.f1 = d;
                hit.id = id;
            } else if (d < hit.f2) {
                hit.f2 = d;
            }
        }
    }
    return hit;
}

// ---- Canvases ---------------------------------------------------------------------------------

namespace {
// Clamps to 0..1 and rounds to 0..255, so 0.5 gives 128.
uint32_t channel(double v) { return static_cast<uint32_t>(std::lround(clamp01(v) * 255.0)); }
}  // namespace

// The pixel is always opaque; x and y must lie inside the canvas.
void putPixel(Canvas& canvas, int x, int y, Rgb c) {
    canvas.argb[static_cast<size_t>(y) * canvas.width + x] =
        0xFF000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// cairo's ARGB32 stores premultiplied colour, so each channel is divided by alpha: 0x80400000
// gives alpha about 0.5 and red 0.5. A transparent pixel returns black with alpha 0, and alpha may
// be null.
Rgb getPixel(const Canvas& canvas, int x, int y, double* alpha) {
    const uint32_t p = canvas.argb[static_cast<size_t>(y) * canvas.width + x];
    const double a = (p >> 24) / 255.0;
    if (alpha) *alpha = a;
    if (a <= 0) return {};
    return {((p >> 16) & 255) / 255.0 / a, ((p >> 8) & 255) / 255.0 / a, (p & 255) / 255.0 / a};
}

// Creates an ARGB32 image surface and a context that draws on it; ok() reports whether either
// failed.
Surface::Surface(int width, int height)
    : width_(width), height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {}

Surface::~Surface() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

bool Surface::ok() const {
    return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS &&
           cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

// Flushes pending drawing, then copies row by row because the cairo stride can exceed width * 4.
// The rows land at canvas row top onward, so the canvas needs top + height rows.
void Surface::take(Canvas& canvas, int top) {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(&canvas.argb[static_cast<size_t>(y + top) * canvas.width],
                    data + static_cast<ptrdiff_t>(y) * stride,
                    static_cast<size_t>(std::min(width_, canvas.width)) * 4);
}

// The reverse copy; mark_dirty tells cairo that its pixels were changed outside its own drawing
// calls.
void Surface::put(const Canvas& canvas, int top) {
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(data + static_cast<ptrdiff_t>(y) * stride,
                    &canvas.argb[static_cast<size_t>(y + top) * canvas.width],
                    static_cast<size_t>(std::min(width_, canvas.width)) * 4);
    cairo_surface_mark_dirty(surface_);
}

void addStop(cairo_pattern_t* pattern, double at, Rgb c, double alpha) {
    cairo_pattern_add_color_stop_rgba(pattern, at, c.r, c.g, c.b, alpha);
}

}  // namespace pictures
