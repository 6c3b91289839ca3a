// The tunnel wall. Texture rows are angles around the tunnel and columns are depths along it, so
// a ring around the tunnel is a column band here and a strip along the tunnel is a row band.
// Four sections along the tunnel (64 columns each) open with a ribbed ring and an amber light
// band; between them, eight rows of riveted plates around, split once along; two cyan light
// rails run the full length, so the twist reads as spiralling lights.
#include "assets/content.h"
#include "draw.h"

#include <algorithm>

namespace pictures {
namespace {

constexpr int Size = content::TunnelTexture.width;
static_assert(content::TunnelTexture.height == Size, "the texture tiles a square");
constexpr int Section = 64;  // columns per section along the tunnel
constexpr int PlateRows = 32;  // rows per plate around the tunnel
static_assert(Size % Section == 0 && Size % PlateRows == 0, "sections and plates must tile the wrap");

double wrapped(const std::vector<double>& h, int x, int y) {
    return h[static_cast<size_t>((y + Size) % Size) * Size + (x + Size) % Size];
}

// Distance from `v` to the nearest multiple of `period` (v may be any real).
double distanceToGrid(double v, double period) {
    const double m = v - std::floor(v / period) * period;
    return std::min(m, period - m);
}

}  // namespace

bool drawTunnelTexture(Canvas& canvas) {
    Rng rng(0x7A11E1u);
    // Per-plate variety: tint, and which plates carry a vent grille or hazard chevrons.
    constexpr int PlatesAround = Size / PlateRows, PlatesAlong = 2 * (Size / Section);
    std::vector<double> plateTint(PlatesAround * PlatesAlong);
    std::vector<int> plateKind(plateTint.size());
    for (size_t i = 0; i < plateTint.size(); ++i) {
        plateTint[i] = rng.range(-0.10, 0.10);
        plateKind[i] = rng.below(6);  // 0: vent grille, 1: hazard chevrons, 2: dark, else plain
    }

    std::vector<double> height(Size * Size), emission(Size * Size);
    std::vector<Rgb> albedo(Size * Size);
    const Rgb steel = rgb8(100, 130, 184), darkSteel = rgb8(44, 54, 84);
    const Rgb ringMetal = rgb8(160, 146, 128), ringDark = rgb8(96, 80, 68);
    const Rgb amber = rgb8(255, 176, 60), cyan = rgb8(70, 235, 255), hazard = rgb8(235, 175, 25);

    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const size_t i = static_cast<size_t>(y) * Size + x;
            const int sx = x % Section;  // column inside the section
            const double u = x / double(Size), v = y / double(Size);
            // Brushed metal: noise stretched along the tunnel (along x).
            const double brush = tileFbm(u * 4, v * 64, 4, 3, 101) * 0.5 + 0.5;
            const double grime = tileFbm(u * 8, v * 8, 8, 4, 102);
            double h = 0;
            Rgb c = steel;
            double glow = 0;
            if (sx < 12) {
                // The ring: a rounded rib with a groove down its middle and bolts every 16 rows.
                const double t = (sx + 0.5) / 12.0;
                h = 7.0 * std::sin(t * 3.14159265358979);
                if (std::fabs(t - 0.5) < 0.09) h -= 2.0;
                c = mix(ringMetal, ringDark, brush * 0.7);
                for (const double bx : {3.0, 8.5}) {
                    const double by = distanceToGrid(y + 8.0, 16.0), dx = sx + 0.5 - bx;
                    const double bolt = std::sqrt(by * by + dx * dx);
                    if (bolt < 2.2) h += (2.2 - bolt) * 1.4;
                }
            } else if (sx < 16) {
                // The amber lamp band behind each ring: a glowing strip with brighter bulbs.
                const double bulb = std::pow(std::cos(distanceToGrid(y, 16.0) / 16.0 *
                                                      3.14159265358979), 6.0);
                h = -1.5;
                c = mix(amber, Rgb{1.0, 0.96, 0.85}, 0.2 + 0.8 * bulb);
                glow = 0.75 + 0.25 * bulb;
            } else {
                // Plates: PlateRows around by 24 columns along, two per section.
                const int px = sx < 40 ? 0 : 1;
                const double left = px == 0 ? 16 : 40, right = px == 0 ? 40 : 64;
                const double gx = std::min(sx + 0.5 - left, right - sx - 0.5);
                const double gy = std::min(std::fmod(y, double(PlateRows)) + 0.5,
                                           PlateRows - std::fmod(y, double(PlateRows)) - 0.5);
                const double seam = std::min(gx, gy);
                h = 3.0 * smoothstep(0.0, 2.5, seam);
                const int plate = (y / PlateRows) * PlatesAlong + (x / Section) * 2 + px;
                const int kind = plateKind[static_cast<size_t>(plate)];
                c = mix(darkSteel, steel, 0.45 + brush * 0.55);
                c = scale(c, 1.0 + plateTint[static_cast<size_t>(plate)]);
                if (kind == 2) c = mix(c, rgb8(30, 96, 110), 0.6);
                if (seam < 1.2) c = scale(c, 0.45);  // the gap between plates
                // Rivets near the corners.
                const double rx = gx - 3.5, ry = gy - 3.5;
                const double rivet = std::sqrt(rx * rx + ry * ry);
                if (rivet < 1.8) h += (1.8 - rivet) * 1.4;
                const double cx = (left + right) / 2 - sx - 0.5;
                const double cy = std::fmod(y, double(PlateRows)) + 0.5 - PlateRows / 2.0;
                if (kind == 0 && std::fabs(cx) < 7 && std::fabs(cy) < 9) {
                    // Vent grille: slots running around the tunnel.
                    if (std::fmod(std::fabs(cx) + 0.5, 3.0) < 1.6) {
                        h -= 2.2;
                        c = rgb8(10, 12, 18);
                    }
                } else if (kind == 1 && std::fabs(cy) < 6 && seam > 2.5) {
                    // Hazard chevrons across the plate.
                    const double stripe = std::fmod(sx + y + 400.0, 8.0);
                    c = stripe < 4 ? hazard : rgb8(25, 25, 30);
                    h += 0.4;
                }
            }
            // Cyan light rails along the tunnel at two angles half a turn apart, with bright
            // pulses every 16 columns so the flight reads as lights rushing past.
            const double rail = distanceToGrid(y + 16.0, 128.0);
            if (rail < 3.0 && sx >= 12) {
                const double core = 1.0 - rail / 3.0;
                const double pulse = std::pow(std::cos(distanceToGrid(x + 8.0, 16.0) / 16.0 *
                                                       3.14159265358979), 8.0);
                c = mix(c, mix(cyan, Rgb{0.9, 1.0, 1.0}, pulse), core);
                glow = std::max(glow, core * (0.6 + 0.4 * pulse));
                h = 3.0;
            }
            c = scale(c, 1.0 + grime * 0.22);
            height[i] = h;
            albedo[i] = c;
            emission[i] = glow;
        }
    }

    const double lx = 0.35, ly = -0.55, lz = 0.76;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const size_t i = static_cast<size_t>(y) * Size + x;
            const double dx = (wrapped(height, x + 1, y) - wrapped(height, x - 1, y)) * 0.5;
            const double dy = (wrapped(height, x, y + 1) - wrapped(height, x, y - 1)) * 0.5;
            const double len = std::sqrt(dx * dx + dy * dy + 1.0);
            const double nx = -dx / len, ny = -dy / len, nz = 1.0 / len;
            const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
            const double rz = 2 * diffuse * nz - lz;
            const double shine = std::pow(std::max(0.0, rz), 16.0);
            Rgb c = scale(albedo[i], 0.40 + 0.85 * diffuse);
            c = add(c, scale(Rgb{0.9, 0.95, 1.0}, shine * 0.45));
            c = mix(c, albedo[i], emission[i]);
            putPixel(canvas, x, y, c);
        }
    }
    // Light spill: a soft halo around the emitting parts, wrapped so it tiles.
    std::vector<double> spill(emission);
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<double> tmp(spill.size());
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                double s = 0;
                for (int k = -4; k <= 4; ++k) s += wrapped(spill, x + k, y);
                tmp[static_cast<size_t>(y) * Size + x] = s / 9;
            }
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                double s = 0;
                for (int k = -4; k <= 4; ++k) s += wrapped(tmp, x, y + k);
                spill[static_cast<size_t>(y) * Size + x] = s / 9;
            }
    }
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const size_t i = static_cast<size_t>(y) * Size + x;
            if (emission[i] > 0) continue;
            const bool cool = distanceToGrid(y + 16.0, 128.0) < 14;
            const Rgb light = cool ? cyan : amber;
            putPixel(canvas, x, y, add(getPixel(canvas, x, y), scale(light, spill[i] * 0.7)));
        }
    }
    return true;
}

}  // namespace pictures
