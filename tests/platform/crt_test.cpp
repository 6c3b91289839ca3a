// The monitor's look: the CPU formula against a golden frame, its adaptive lines, and the GPU's
// drawing of the same formula in a window (under an Xvfb of the test's own, Mesa drawing).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backends/sdl/monitor_gl.h"
#include "platform/machine/crt.h"
#include "platform/machine/text_mode.h"
#include "support/golden.h"
#include "support/xserver.h"

namespace {

using platform::crt::Look;
using platform::crt::Picture;
using platform::crt::PixelFormat;
using platform::crt::Plan;

uint16_t rgb565(int r, int g, int b) { return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// A 64x40 tile of what the show's pictures hold, repeated over the picture: colour bars with hard
// edges, a one-pixel checker (the water's ripple, the dithered warning picture), single white
// lines on black, a grey ramp and noise.
std::vector<uint16_t> testPattern(int width, int height) {
    static const int Bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int tx = x % 64, ty = y % 40;
            noise = noise * 1664525u + 1013904223u;
            uint16_t p = 0;
            if (ty < 10) {
                const int* bar = Bars[tx / 8];
                p = rgb565(bar[0], bar[1], bar[2]);
            } else if (ty < 20) {
                if (tx < 32) p = (tx + ty) % 2 ? rgb565(255, 255, 255) : rgb565(0, 0, 170);
                else p = (tx % 8 == 3 || ty == 14) ? rgb565(255, 255, 255) : 0;
            } else if (ty < 30) {
                p = rgb565(tx * 4, tx * 4, tx * 4);
            } else {
                p = static_cast<uint16_t>(noise >> 16);
            }
            pixels[static_cast<size_t>(y) * width + x] = p;
        }
    return pixels;
}

// The CPU's drawing of `picture` in an outputWidth x outputHeight box, as RGB bytes.
std::vector<uint8_t> drawOnCpu(const Picture& picture, int outputWidth, int outputHeight) {
    Plan plan;
    platform::crt::prepare(plan, platform::crt::lookFor(picture.width, picture.height, outputWidth, outputHeight));
    platform::crt::loadPicture(plan, picture);
    std::vector<uint32_t> out(static_cast<size_t>(outputWidth) * outputHeight);
    platform::crt::render(plan, out.data(), outputWidth, 2);
    std::vector<uint8_t> rgb(out.size() * 3);
    for (size_t i = 0; i < out.size(); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(out[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(out[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(out[i]);
    }
    return rgb;
}

Picture picture565(const std::vector<uint16_t>& pixels, int width, int height) {
    return Picture{pixels.data(), width, height, width, PixelFormat::Rgb565};
}

TEST(Crt, DrawsTheGoldenFrame) {
    // 320x200 in a 1600x1200 box (three device rows a line: every line and the grille whole); the
    // golden image is the box's top left corner, one tile of the pattern.
    const std::vector<uint16_t> pattern = testPattern(320, 200);
    const std::vector<uint8_t> rgb = drawOnCpu(picture565(pattern, 320, 200), 1600, 1200);
    constexpr int CropWidth = 320, CropHeight = 240;
    std::vector<uint8_t> crop(static_cast<size_t>(CropWidth) * CropHeight * 3);
    for (int y = 0; y < CropHeight; ++y)
        std::copy_n(&rgb[static_cast<size_t>(y) * 1600 * 3], CropWidth * 3, &crop[static_cast<size_t>(y) * CropWidth * 3]);
    EXPECT_TRUE(testsupport::matchesGoldenRgb("crt_320x200_in_1600x1200", crop.data(), CropWidth, CropHeight, 2));
}

// One column of a flat grey picture drawn in the box, as the green channel's linear light.
std::vector<double> flatColumn(int width, int height, uint16_t grey, int outputWidth, int outputHeight) {
    const std::vector<uint16_t> flat(static_cast<size_t>(width) * height, grey);
    const std::vector<uint8_t> rgb = drawOnCpu(picture565(flat, width, height), outputWidth, outputHeight);
    std::vector<double> column(static_cast<size_t>(outputHeight));
    for (int y = 0; y < outputHeight; ++y) {
        const double c = rgb[(static_cast<size_t>(y) * outputWidth + outputWidth / 2) * 3 + 1] / 255.0;
        column[static_cast<size_t>(y)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return column;
}

// Of the column's variation (its power apart from the mean), the share at `cycles` periods per
// column height and the two frequencies beside it.
double shareAt(const std::vector<double>& column, int cycles) {
    const size_t n = column.size();
    double mean = 0;
    for (double v : column) mean += v;
    mean /= static_cast<double>(n);
    double total = 0, near = 0;
    for (size_t k = 1; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        for (size_t y = 0; y < n; ++y)
            sum += (column[y] - mean) * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * y) / static_cast<double>(n));
        const double power = std::norm(sum);
        total += power;
        if (std::abs(static_cast<int>(k) - cycles) <= 1) near += power;
    }
    return total > 0 ? near / total : 0.0;
}

TEST(Crt, ShowsItsLinesOnlyWhereThereAreDevicePixelsForThem) {
    const struct {
        const char* what;
        int width, height, outputWidth, outputHeight;
        int lines;  // the period expected per picture height; 0: no line pattern at all
    } Cases[] = {
        {"320x200 in a 960x720 window: 1.8 rows a line", 320, 200, 960, 720, 0},
        {"320x240 in 1280x960: 2 rows a line", 320, 240, 1280, 960, 0},
        {"the text mode in 720x540", 720, 400, 720, 540, 0},
        {"320x200 double-scanned in 1600x1200", 320, 200, 1600, 1200, 400},
        {"320x240 double-scanned in the capture's 1920x1440", 320, 240, 1920, 1440, 480},
        {"640x400 at its own lines in 2560x1920", 640, 400, 2560, 1920, 400},
        {"the text mode's 400 lines in 1600x1200", 720, 400, 1600, 1200, 400},
    };
    const uint16_t grey = rgb565(128, 128, 128);
    for (const auto& c : Cases) {
        const std::vector<double> column = flatColumn(c.width, c.height, grey, c.outputWidth, c.outputHeight);
        const auto [low, high] = std::minmax_element(column.begin(), column.end());
        if (c.lines == 0) {
            EXPECT_LT(*high - *low, 0.01) << c.what << ": rows differ in a flat picture";
        } else {
            EXPECT_GT(*high - *low, 0.1) << c.what << ": no lines";
            EXPECT_GT(shareAt(column, c.lines), 0.8) << c.what << ": the rows do not vary at " << c.lines << " lines";
        }
    }
}

TEST(Crt, DarkLinesAreThinnerThanBrightOnes) {
    // Between two lines of a dark picture the beam leaves black; a bright picture's lines spread
    // into each other. The share of rows lit above half the line's peak measures the width.
    auto litShare = [](int level) {
        const std::vector<double> column = flatColumn(320, 200, rgb565(level, level, level), 1600, 1200);
        const double peak = *std::max_element(column.begin(), column.end());
        return static_cast<double>(std::count_if(column.begin(), column.end(), [peak](double v) { return v > peak / 2; })) /
               static_cast<double>(column.size());
    };
    const double dark = litShare(48), bright = litShare(255);
    EXPECT_LT(dark + 0.2, bright) << "lit share of the rows: dark " << dark << ", bright " << bright;
}

TEST(Crt, KeepsTheBrightnessOfAFlatField) {
    // Lines, grille and glow move light about; a flat field keeps its mean within a few percent
    // (full white loses a little where the lines would pass 1).
    for (int level : {32, 96, 160, 224}) {
        const double c = level / 255.0;
        const double expected = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        const std::vector<uint32_t> words(320 * 200, static_cast<uint32_t>(level * 0x010101));
        const std::vector<uint8_t> rgb =
            drawOnCpu(Picture{words.data(), 320, 200, 320, PixelFormat::Xrgb8888}, 1600, 1200);
        double sum = 0;
        for (uint8_t v : rgb) {
            const double e = v / 255.0;
            sum += e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
        }
        const double mean = sum / static_cast<double>(rgb.size());
        EXPECT_NEAR(mean, expected, expected * 0.05) << "grey " << level;
    }
}

// ---- the GPU's drawing against the CPU's ----

class MonitorOnGpu : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(server.start(1920, 1440, why)) << why;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("crt test", 0, 0, 1600, 1200, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        char failure[512] = "", crtFailure[512] = "";
        ASSERT_TRUE(platform::sdl::gl::start(SDL_GL_GetProcAddress, failure, sizeof failure, crtFailure,
                                             sizeof crtFailure))
            << failure;
        ASSERT_STREQ(crtFailure, "") << "the look's shaders";
        SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
        testsupport::keepLoadedLibraries();
    }
    void TearDown() override {
        platform::sdl::gl::stop();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The GPU's drawing of a picture in a box at the drawable's top left corner, as RGB bytes.
    std::vector<uint8_t> drawOnGpu(const Picture& picture, platform::sdl::gl::PictureFormat format, int outputWidth,
                                   int outputHeight, bool crt = true) {
        namespace gl = platform::sdl::gl;
        gl::setPicture(picture.width, picture.height, format);
        gl::uploadRows(picture.pixels, 0, picture.height);
        const platform::sdl::PictureRect box{0, 0, outputWidth, outputHeight};
        gl::draw(drawableWidth, drawableHeight, box, crt);
        std::vector<uint8_t> rgba(static_cast<size_t>(outputWidth) * outputHeight * 4);
        gl::readPixels(drawableHeight, box, rgba.data());
        std::vector<uint8_t> rgb(static_cast<size_t>(outputWidth) * outputHeight * 3);
        for (size_t i = 0; i < rgb.size() / 3; ++i) std::copy_n(&rgba[4 * i], 3, &rgb[3 * i]);
        return rgb;
    }

    testsupport::XServer server;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int drawableWidth = 0, drawableHeight = 0;
};

TEST_F(MonitorOnGpu, DrawsTheLookAsTheCpuDoes) {
    const std::vector<uint16_t> pattern = testPattern(320, 200);
    std::vector<uint16_t> interlaced = testPattern(640, 480);
    for (int y = 1; y < 480; y += 2) std::fill_n(&interlaced[static_cast<size_t>(y) * 640], 640, uint16_t{0});
    std::vector<uint32_t> text(static_cast<size_t>(platform::textmode::Width) * platform::textmode::Height);
    std::vector<uint16_t> cells(platform::TextCells);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint16_t>((i * 7 % 16 + 16 * (i / 80 % 8)) << 8 | (i % 95 + 32));
    platform::textmode::TextView view;
    view.cells = cells.data();
    platform::textmode::render(view, 0, text.data(), platform::textmode::Width);
    namespace gl = platform::sdl::gl;
    const struct {
        const char* what;
        Picture picture;
        gl::PictureFormat format;
        int outputWidth, outputHeight;
    } Cases[] = {
        {"320x200 in 960x720 (no lines)", picture565(pattern, 320, 200), gl::PictureFormat::Rgb565, 960, 720},
        {"320x200 in 1280x960 (lines faded in)", picture565(pattern, 320, 200), gl::PictureFormat::Rgb565, 1280, 960},
        {"320x200 in 1600x1200 (whole lines)", picture565(pattern, 320, 200), gl::PictureFormat::Rgb565, 1600, 1200},
        {"640x480 with black lines in 1440x1080", picture565(interlaced, 640, 480), gl::PictureFormat::Rgb565, 1440,
         1080},
        {"the text mode in 1600x1200",
         Picture{text.data(), platform::textmode::Width, platform::textmode::Height, platform::textmode::Width,
                 PixelFormat::Xrgb8888},
         gl::PictureFormat::Xrgb8888, 1600, 1200},
    };
    for (const auto& c : Cases) {
        const std::vector<uint8_t> gpu = drawOnGpu(c.picture, c.format, c.outputWidth, c.outputHeight);
        const std::vector<uint8_t> cpu = drawOnCpu(c.picture, c.outputWidth, c.outputHeight);
        // Float precision and the GPU's 8-bit filter weights leave a level or two here and there.
        int worst = 0;
        size_t worstAt = 0;
        double sum = 0;
        for (size_t i = 0; i < cpu.size(); ++i) {
            const int d = std::abs(int{gpu[i]} - int{cpu[i]});
            sum += d;
            if (d > worst) worst = d, worstAt = i / 3;
        }
        EXPECT_LE(worst, 3) << c.what << ": worst at (" << worstAt % c.outputWidth << ", "
                            << worstAt / c.outputWidth << ")";
        EXPECT_LT(sum / static_cast<double>(cpu.size()), 0.25) << c.what << ": mean difference";
    }
}

TEST_F(MonitorOnGpu, WithoutTheLookEveryPixelIsASharpBlockSmoothedOnlyAtItsEdges) {
    // A one-pixel checker of two colours with every 5-bit level in a third: the worst case for
    // blur. In a box of a whole multiple every output pixel is its picture pixel; in any other box
    // a pixel at least half a block from a picture pixel's edge still is, and the others lie
    // between the picture pixels around them.
    constexpr int Width = 320, Height = 200;
    std::vector<uint16_t> picture(Width * Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            picture[static_cast<size_t>(y) * Width + x] =
                (x + y) % 2 ? rgb565(255, 255, 255) : static_cast<uint16_t>((x % 32) << 11 | ((y % 64) << 5) | 3);
    auto level = [&](int x, int y, int c) {
        const uint16_t p = picture[static_cast<size_t>(std::clamp(y, 0, Height - 1)) * Width + std::clamp(x, 0, Width - 1)];
        const int v = c == 0 ? p >> 11 : c == 1 ? (p >> 5) & 63 : p & 31;
        return static_cast<double>(v) * 255.0 / (c == 1 ? 63.0 : 31.0);
    };
    for (const auto& [outputWidth, outputHeight] : {std::pair{960, 600}, std::pair{1000, 750}, std::pair{1440, 1080}}) {
        const std::vector<uint8_t> rgb = drawOnGpu(picture565(picture, Width, Height),
                                                   platform::sdl::gl::PictureFormat::Rgb565, outputWidth, outputHeight, false);
        const double blockX = 1.0 / (outputWidth / Width), blockY = 1.0 / (outputHeight / Height);  // in picture pixels
        int wrong = 0;
        std::string first;
        for (int y = 0; y < outputHeight; ++y)
            for (int x = 0; x < outputWidth; ++x) {
                const double atX = (x + 0.5) * Width / outputWidth, atY = (y + 0.5) * Height / outputHeight;
                const int px = static_cast<int>(atX), py = static_cast<int>(atY);
                const bool inside = std::min(atX - px, px + 1 - atX) >= blockX / 2 && std::min(atY - py, py + 1 - atY) >= blockY / 2;
                for (int c = 0; c < 3; ++c) {
                    const double got = rgb[(static_cast<size_t>(y) * outputWidth + x) * 3 + static_cast<size_t>(c)];
                    double low = level(px, py, c), high = low;
                    if (!inside)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                low = std::min(low, level(px + dx, py + dy, c));
                                high = std::max(high, level(px + dx, py + dy, c));
                            }
                    if (got < low - 1.0 || got > high + 1.0) {
                        if (wrong++ == 0)
                            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                                    ": " + std::to_string(got) + " outside " + std::to_string(low) + ".." +
                                    std::to_string(high);
                    }
                }
            }
        EXPECT_EQ(wrong, 0) << outputWidth << "x" << outputHeight << ", first " << first;
    }
}

}  // namespace
