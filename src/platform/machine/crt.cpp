// The monitor's look on the CPU. See crt.h for the formula; crt.glsl is the same on the GPU.
//
// Everything that depends on the output column alone (picture pixels, weights, the grille) or
// the output row alone (lines, distances, weights) is tabulated once per look; the line colours
// and the glow along a row are made once per picture row and shared by the output rows that read
// them. What is left per output row is one pass over three floats a pixel with
// the same arithmetic for every element, which the compiler turns into vector instructions (this
// file is built with -O3), and the encoding back to 8-bit sRGB by table.
#include "platform/machine/crt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace platform::crt {
namespace {

constexpr int EncodeSteps = 16384;  // linear light to 8-bit sRGB, steps over 0..1
constexpr float BellScale = 15.0f / 16.0f;

double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double linearToSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

float ease(float t) { return t * t * (3.0f - 2.0f * t); }

struct Tables {
    std::array<float, 32> linear5{};
    std::array<float, 64> linear6{};
    std::array<float, 256> linear8{};
    std::array<uint8_t, EncodeSteps + 1> encode{};
};

const Tables& tables() {
    static const Tables t = [] {
        Tables made;
        for (int v = 0; v < 32; ++v) made.linear5[static_cast<size_t>(v)] = static_cast<float>(srgbToLinear(v / 31.0));
        for (int v = 0; v < 64; ++v) made.linear6[static_cast<size_t>(v)] = static_cast<float>(srgbToLinear(v / 63.0));
        for (int v = 0; v < 256; ++v) made.linear8[static_cast<size_t>(v)] = static_cast<float>(srgbToLinear(v / 255.0));
        for (int i = 0; i <= EncodeSteps; ++i)
            made.encode[static_cast<size_t>(i)] =
                static_cast<uint8_t>(std::lround(linearToSrgb(static_cast<double>(i) / EncodeSteps) * 255.0));
        return made;
    }();
    return t;
}

// A line's light at squared distance `d2` (in line spacings) for channel value `c`: the bell of
// crt.h. Written so that a loop of it vectorises (no branch, one division).
inline float beamLight(float d2, float c) {
    const float inverseWidth = 1.0f / (BeamWidthDark + BeamWidthGrowth * c);
    const float t = std::max(1.0f - d2 * inverseWidth * inverseWidth, 0.0f);
    return c * t * t * inverseWidth * BellScale;
}

// Where the centre of output pixel `i` of `outputs` falls among `inputs` cells spread over the
// same length: the cell whose centre is at or before it (-1 before the first) and how far past
// that centre it is, 0..1 of a cell.
struct Place {
    int32_t before;
    float fraction;
};
Place placeOf(size_t i, int inputs, int outputs) {
    const double at = (static_cast<double>(i) + 0.5) * inputs / outputs - 0.5;
    const double before = std::floor(at);
    return Place{static_cast<int32_t>(before), static_cast<float>(at - before)};
}

}  // namespace

int beamLines(int height) { return height <= 240 ? 2 * height : height; }

Look lookFor(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight) {
    Look look;
    look.sourceWidth = sourceWidth;
    look.sourceHeight = sourceHeight;
    look.outputWidth = outputWidth;
    look.outputHeight = outputHeight;
    look.lines = beamLines(sourceHeight);
    look.edgeSharpness = sourceWidth > 0 ? std::max(1.0f, 640.0f / (EdgeDots * static_cast<float>(sourceWidth))) : 1.0f;
    const float pixelsPerLine = look.lines > 0 ? static_cast<float>(outputHeight) / static_cast<float>(look.lines) : 0.0f;
    look.fade = std::clamp((pixelsPerLine - FadeStartPixels) / (FadeFullPixels - FadeStartPixels), 0.0f, 1.0f);
    return look;
}

void prepare(Plan& plan, const Look& look) {
    plan.look = look;
    const int width = look.outputWidth, height = look.outputHeight;
    const auto columns = static_cast<size_t>(std::max(width, 0));
    const auto rows = static_cast<size_t>(std::max(height, 0));
    plan.columnPixel.assign(columns, 0);
    plan.columnWeight.assign(columns, 0.0f);
    plan.columnFraction.assign(columns, 0.0f);
    plan.columnMask.assign(columns * 3, 0.0f);
    for (size_t x = 0; x < columns; ++x) {
        const Place place = placeOf(x, look.sourceWidth, width);
        const float t = place.fraction;
        plan.columnPixel[x] = place.before;
        plan.columnFraction[x] = t;
        plan.columnWeight[x] = ease(std::clamp((t - 0.5f) * look.edgeSharpness + 0.5f, 0.0f, 1.0f));
        // The grille, faded with the lines; the glow's share comes off the rest.
        for (size_t c = 0; c < 3; ++c)
            plan.columnMask[3 * x + c] =
                (1.0f - GlowShare) * (1.0f + look.fade * MaskStrength * (x % 3 == c ? 2.0f : -1.0f));
    }
    plan.rowLine.assign(rows, 0);
    plan.rowDistance.assign(rows, 0.0f);
    plan.rowEase.assign(rows, 0.0f);
    plan.glowRow.assign(rows, 0);
    plan.glowRowWeight.assign(rows, 0.0f);
    for (size_t y = 0; y < rows; ++y) {
        const Place line = placeOf(y, look.lines, height);
        plan.rowLine[y] = line.before;
        plan.rowDistance[y] = line.fraction;
        plan.rowEase[y] = ease(line.fraction);
        const Place glow = placeOf(y, look.sourceHeight, height);
        plan.glowRow[y] = glow.before;
        plan.glowRowWeight[y] = glow.fraction;
    }
    plan.linear.assign(static_cast<size_t>(std::max(look.sourceWidth, 0)) * std::max(look.sourceHeight, 0) * 3, 0.0f);
    plan.glow.assign(plan.linear.size(), 0);
}

void loadPicture(Plan& plan, const Picture& picture) {
    const Tables& t = tables();
    const int width = plan.look.sourceWidth, height = plan.look.sourceHeight;
    if (picture.width != width || picture.height != height || !picture.pixels) return;
    for (int y = 0; y < height; ++y) {
        float* out = &plan.linear[static_cast<size_t>(y) * width * 3];
        if (picture.format == PixelFormat::Rgb565) {
            const uint16_t* in = static_cast<const uint16_t*>(picture.pixels) + static_cast<size_t>(y) * picture.stride;
            for (int x = 0; x < width; ++x) {
                const uint16_t p = in[x];
                out[3 * x] = t.linear5[p >> 11];
                out[3 * x + 1] = t.linear6[(p >> 5) & 63];
                out[3 * x + 2] = t.linear5[p & 31];
            }
        } else {
            const uint32_t* in = static_cast<const uint32_t*>(picture.pixels) + static_cast<size_t>(y) * picture.stride;
            for (int x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                out[3 * x] = t.linear8[(p >> 16) & 0xFF];
                out[3 * x + 1] = t.linear8[(p >> 8) & 0xFF];
                out[3 * x + 2] = t.linear8[p & 0xFF];
            }
        }
    }
    // The glow: a 5x5 binomial kernel (1 4 6 4 1 each way, over 256), the edges repeated, done as
    // a pass along the rows and one down the columns.
    static constexpr float Kernel[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
    std::vector<float> across(plan.linear.size());
    for (int y = 0; y < height; ++y) {
        const float* in = &plan.linear[static_cast<size_t>(y) * width * 3];
        float* out = &across[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (int k = -2; k <= 2; ++k) sum += Kernel[k + 2] * in[3 * std::clamp(x + k, 0, width - 1) + c];
                out[3 * x + c] = sum;
            }
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* out = &plan.glow[static_cast<size_t>(y) * width * 3];
        for (int i = 0; i < width * 3; ++i) {
            float sum = 0.0f;
            for (int k = -2; k <= 2; ++k)
                sum += Kernel[k + 2] * across[static_cast<size_t>(std::clamp(y + k, 0, height - 1)) * width * 3 + i];
            out[i] = static_cast<uint8_t>(std::lround(std::sqrt(std::min(sum, 1.0f)) * 255.0f));
        }
    }
}

namespace {

// Two rows made along the output row from picture rows, kept while the output rows that read them
// are drawn. Output rows come in order, so a row asked for again is one of the last two.
struct RowPair {
    std::vector<float> rows[2];
    int made[2] = {-1, -1};

    explicit RowPair(size_t elements) : rows{std::vector<float>(elements), std::vector<float>(elements)} {}

    // The row made from picture row `from` by `make(from, out)`.
    template <typename Make>
    const float* get(int from, const Make& make) {
        for (int k = 0; k < 2; ++k)
            if (made[k] == from) return rows[k].data();
        const int slot = made[0] <= made[1] ? 0 : 1;  // the lower picture row is done with
        made[slot] = from;
        make(from, rows[slot].data());
        return rows[slot].data();
    }
};

// A picture row (3 values a pixel) along the output row: each output column between its two
// picture pixels by its weight, times `scale`.
template <typename Value>
void alongRow(const Plan& plan, const Value* row, const float* weights, float scale, float* out) {
    const int sourceWidth = plan.look.sourceWidth;
    for (size_t x = 0; x < plan.columnPixel.size(); ++x) {
        const int left = plan.columnPixel[x];
        const Value* a = row + 3 * std::clamp(left, 0, sourceWidth - 1);
        const Value* b = row + 3 * std::clamp(left + 1, 0, sourceWidth - 1);
        for (int c = 0; c < 3; ++c) {
            const auto from = static_cast<float>(a[c]), to = static_cast<float>(b[c]);
            out[3 * x + c] = (from + (to - from) * weights[x]) * scale;
        }
    }
}

}  // namespace

void renderRows(const Plan& plan, int firstRow, int endRow, uint32_t* out, int outStride) {
    const Look& look = plan.look;
    const int width = look.outputWidth, sourceWidth = look.sourceWidth, sourceHeight = look.sourceHeight;
    if (width <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
    const auto columns = static_cast<size_t>(width);
    const auto elements = columns * 3;
    // A picture row's line colours along the output row, eased between its pixels.
    auto makeLine = [&](int pictureRow, float* colours) {
        alongRow(plan, &plan.linear[static_cast<size_t>(pictureRow) * sourceWidth * 3], plan.columnWeight.data(), 1.0f,
                 colours);
    };
    // A glow row along the output row, still square-root encoded: filtered as the GPU filters its
    // texture, bilinear on the stored values (squared after the filter).
    auto makeGlow = [&](int glowRow, float* glow) {
        alongRow(plan, &plan.glow[static_cast<size_t>(glowRow) * sourceWidth * 3], plan.columnFraction.data(),
                 1.0f / 255.0f, glow);
    };
    auto pictureRowOfLine = [&](int line) {
        return static_cast<int>(int64_t{std::clamp(line, 0, look.lines - 1)} * sourceHeight / look.lines);
    };
    RowPair lines(elements), glows(elements);
    std::vector<float> light(elements);
    std::vector<int32_t> step(elements);
    const uint8_t* const encodeTable = tables().encode.data();
    const float* const mask = plan.columnMask.data();
    const float fade = look.fade;
    for (int y = firstRow; y < endRow; ++y) {
        const auto yy = static_cast<size_t>(y);
        const float* above = lines.get(pictureRowOfLine(plan.rowLine[yy]), makeLine);
        const float* below = lines.get(pictureRowOfLine(plan.rowLine[yy] + 1), makeLine);
        const float* glowAbove = glows.get(std::clamp(plan.glowRow[yy], 0, sourceHeight - 1), makeGlow);
        const float* glowBelow = glows.get(std::clamp(plan.glowRow[yy] + 1, 0, sourceHeight - 1), makeGlow);
        const float glowWeight = plan.glowRowWeight[yy];
        // The light of every channel of the row: the two lines' beams, eased into the smooth
        // picture by the fade, through the grille, with the glow. The same steps for every
        // element, so this loop runs on vectors.
        const float f = plan.rowDistance[yy];
        const float aboveDistance2 = f * f, belowDistance2 = (1.0f - f) * (1.0f - f);
        const float eased = plan.rowEase[yy];
        for (size_t i = 0; i < elements; ++i) {
            const float a = above[i], b = below[i];
            const float scan = beamLight(aboveDistance2, a) + beamLight(belowDistance2, b);
            const float smooth = a + (b - a) * eased;
            const float beam = smooth + (scan - smooth) * fade;
            const float g = glowAbove[i] + (glowBelow[i] - glowAbove[i]) * glowWeight;
            light[i] = beam * mask[i] + GlowShare * g * g;
        }
        // Back to 8-bit sRGB: the table's step on vectors, the look-up one by one.
        for (size_t i = 0; i < elements; ++i) {
            const float v = light[i];
            step[i] = static_cast<int32_t>(std::min(std::max(v, 0.0f), 1.0f) * EncodeSteps + 0.5f);
        }
        uint32_t* o = out + static_cast<size_t>(y - firstRow) * outStride;
        for (size_t x = 0; x < columns; ++x)
            o[x] = 0xFF000000u | uint32_t{encodeTable[step[3 * x]]} << 16 | uint32_t{encodeTable[step[3 * x + 1]]} << 8 |
                   encodeTable[step[3 * x + 2]];
    }
}

void render(const Plan& plan, uint32_t* out, int outStride, int threads) {
    const int rows = plan.look.outputHeight;
    threads = std::clamp(threads, 1, std::max(1, rows / 16));
    std::vector<std::thread> helpers;
    for (int k = 1; k < threads; ++k) {
        const int first = rows * k / threads, end = rows * (k + 1) / threads;
        helpers.emplace_back([&plan, out, outStride, first, end] {
            renderRows(plan, first, end, out + static_cast<size_t>(first) * outStride, outStride);
        });
    }
    renderRows(plan, 0, rows / threads, out, outStride);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace platform::crt
