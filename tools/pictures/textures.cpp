// The texture under the first scene's lens: glossy enamel cells set in dark lead, each cell a
// swirl of marble in a cycle of warm and cool colours. Every field used here repeats every 256
// pixels, so the texture tiles both ways.
#include "assets/content.h"
#include "draw.h"

#include <algorithm>

namespace pictures {
namespace {

constexpr int Size = content::LensTexture.width;
static_assert(content::LensTexture.height == Size, "the texture tiles a square");

// A height field sampled with wrap-around, so the lighting's slopes tile too.
double heightAt(const std::vector<double>& h, int x, int y) {
    return h[static_cast<size_t>((y + Size) % Size) * Size + (x + Size) % Size];
}

}  // namespace

bool drawLensTexture(Canvas& canvas) {
    const CellField cells(10, 0x51EDu, 0.85);  // 10 x 10 cells of about 26 pixels
    const std::vector<PaletteStop> palette = {
        {0.00, rgb8(30, 20, 110)},  {0.16, rgb8(120, 30, 170)}, {0.32, rgb8(235, 60, 120)},
        {0.48, rgb8(255, 150, 40)}, {0.60, rgb8(255, 225, 90)}, {0.74, rgb8(40, 200, 170)},
        {0.88, rgb8(20, 90, 200)},  {1.00, rgb8(30, 20, 110)},
    };
    Rng rng(0xC0105u);
    std::vector<double> cellShift(static_cast<size_t>(cells.cells) * cells.cells);
    for (double& s : cellShift) s = rng.range(-0.2, 0.2);

    std::vector<double> height(Size * Size);
    std::vector<double> tone(Size * Size);
    std::vector<double> edge(Size * Size);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const double u = (x + 0.5) / Size, v = (y + 0.5) / Size;
            // Warp the cell lookup a little so the lead lines wobble like hand-set glass.
            const double wx = tileFbm(u * 4, v * 4, 4, 3, 11) * 0.18;
            const double wy = tileFbm(u * 4, v * 4, 4, 3, 12) * 0.18;
            const CellHit hit = cells.at(u * cells.cells + wx, v * cells.cells + wy);
            const double border = hit.f2 - hit.f1;  // 0 on the lead line
            // Cells rise as a rounded dome from the lead line and flatten on top.
            const double dome = smoothstep(0.0, 0.30, border);
            const double swirl = tileFbm(u * 3, v * 3, 3, 5, 21);
            const double grain = tileFbm(u * 16, v * 16, 16, 3, 31);
            const size_t i = static_cast<size_t>(y) * Size + x;
            height[i] = dome * 9.0 + swirl * 0.8 + grain * 0.35 - hit.f1 * 1.5 * dome;
            // Colour: a palette position from the cell's place on a slow tiling field, moved by
            // marble veins inside the cell.
            const double slow = tileFbm(u * 2, v * 2, 2, 2, 41) * 0.75;
            const double vein = std::sin((u + v) * Tau * 3 + swirl * 5.5) * 0.08;
            tone[i] = slow + cellShift[static_cast<size_t>(hit.id)] + vein;
            edge[i] = border;
        }
    }

    // Light from the upper left, a little above the surface.
    const double lx = -0.45, ly = -0.55, lz = 0.70;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const size_t i = static_cast<size_t>(y) * Size + x;
            const double dx = (heightAt(height, x + 1, y) - heightAt(height, x - 1, y)) * 0.5;
            const double dy = (heightAt(height, x, y + 1) - heightAt(height, x, y - 1)) * 0.5;
            const double len = std::sqrt(dx * dx + dy * dy + 1.0);
            const double nx = -dx / len, ny = -dy / len, nz = 1.0 / len;
            const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
            // Shine: the light reflected toward a viewer straight above.
            const double rz = 2 * diffuse * nz - lz;
            const double shine = std::pow(std::max(0.0, rz), 24.0);
            Rgb base = samplePalette(palette, tone[i]);
            const double lead = 1.0 - smoothstep(0.02, 0.09, edge[i]);
            base = mix(base, rgb8(18, 12, 30), lead);
            Rgb colour = scale(base, 0.25 + 0.95 * diffuse);
            colour = add(colour, scale(Rgb{1.0, 0.97, 0.9}, shine * 0.85 * (1 - lead)));
            putPixel(canvas, x, y, colour);
        }
    }
    return true;
}

}  // namespace pictures
