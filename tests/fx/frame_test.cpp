/*
 * Checks that each per-frame operation draws the same pixels through a window into a larger frame
 * as into a packed 320x200 screen, and writes nothing around the window. It also checks that a
 * window's pixels are its parent's, offset by the window's corner. The fixture fills every table
 * the operations read before each test, so the two drawings of an operation see the same inputs.
 * Operations pairs a name with a lambda over a Frame and the tables. The first test runs each
 * lambda twice: once on a copy of the picture, and once on the picture placed inside a
 * sentinel-filled larger buffer. It then compares the two results pixel by pixel.
 */
#include "fx_fixture.h"

#include <functional>
#include <vector>

namespace {

using fxtest::describe;
using fxtest::pack;

// A frame larger than the screen on every side, and the 320x200 window of it the operations draw
// into: rows of the window are Wide pixels apart, and pixels lie beyond its right and bottom edges.
constexpr int Wide = 400, Tall = 230, Left = 37, Top = 11;
// Sentinel that fills the large frame before the picture is copied in; any pixel outside the
// window that no longer holds it was written by the operation.
constexpr uint16_t Outside = 0xBEEF;

// Builds on ScreenTest's zeroed pair and tables by filling the tunnel map, light map, texture,
// picture, figure frame 1 and water heights, so that every entry of Operations has data to read.
class FrameWindow : public fxtest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fx::buildTunnelMap(t.TexelMap);
        fx::buildLightMap(t.LightMap);
        fxtest::fillTexture(t.Texture256);
        // The same picture is later copied into the frames under test, and here it also serves as
        // the source the water rendering bends.
        const std::vector<uint16_t> picture = fxtest::makePicture();
        std::copy(picture.begin(), picture.end(), t.PictureBuffer.begin());
        // Frame 1 of the figure: opaque stripes with every third pixel keyed.
        for (int i = 0; i < fx::FigureFramePixels; ++i)
            t.FigureFrames[fx::FigureFramePixels + i] =
                i % 3 == 0 ? fx::ColourKey : pack(i % 32, (i / 86) % 64, 31 - i % 32);
        // Ripples across the grid, so the water bends the picture in many places.
        fx::resetWater(t.WaterHeights);
        // The steps draw their drops from this installed function, which makes the ripples
        // repeatable; it is removed after the 12 steps so that later code does not draw from it.
        fx::setWaterRandom(dropEveryStep);
        for (int s = 0; s < 12; ++s) fx::stepWater(t.WaterHeights);
        fx::setWaterRandom(nullptr);
    }
    // A drop on every step, each at a row and column of its own.
    static int dropEveryStep() {
        // The counter is static, so it keeps counting across calls and across SetUp runs. Every
        // third call, starting with the first, returns 0, and the others return call * 37: calls
        // 1, 2, 3, 4 give 0, 74, 111, 0.
        static int call = 0;
        ++call;
        return call % 3 == 1 ? 0 : call * 37;
    }
};

// One operation under test. The name only labels failure messages, and draw receives the frame by
// value along with the tables to read.
struct Operation {
    const char* name;
    std::function<void(fx::Frame, const fxtest::Tables&)> draw;
};

// Built once on first use and shared by every call. It is a 20x10 sprite in which every fourth
// pixel is the colour key and the rest are pack(31, 0, 31).
const std::vector<uint16_t>& credit() {
    static const std::vector<uint16_t> image = [] {
        std::vector<uint16_t> pixels(20 * 10);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 0 ? fx::ColourKey : pack(31, 0, 31);
        return pixels;
    }();
    return image;
}

using Tables = fxtest::Tables;
// Several entries reach the frame's edges on purpose. The 20x10 blend at (300, 190) ends exactly
// at column 319 and row 199. The figure and the shadow are clipped at the bottom and the top. A
// drawing that used the width in place of the stride, or ignored the window's origin, would
// therefore show up in the comparison.
const Operation Operations[] = {
    {"fade", [](fx::Frame f, const Tables&) { fx::fadeBuffer(f, 20); }},
    {"blend at the bottom-right corner",
     [](fx::Frame f, const Tables&) { fx::blendSprite(f, 300, 190, credit().data(), 20, 10, 16); }},
    {"texel map", [](fx::Frame f, const Tables& t) { fx::drawTexelMap(f, t.TexelMap, t.Texture256, 30, 100); }},
    {"light-map shade", [](fx::Frame f, const Tables& t) { fx::shadeByLightMap(f, t.LightMap); }},
    {"water", [](fx::Frame f, const Tables& t) { fx::renderWater(f, t.WaterHeights, t.PictureBuffer); }},
    {"figure clipped at the bottom",
     [](fx::Frame f, const Tables& t) { fx::blitFigureFrame(f, t.FigureFrames, 234, 150, 1); }},
    {"shadow clipped at the top",
     [](fx::Frame f, const Tables& t) { fx::shadowFigureFrame(f, t.FigureFrames, 20, 0xFFE0, 1); }},
};

TEST_F(FrameWindow, EachOperationDrawsIntoAWindowAsIntoAWholeScreenAndNothingAroundIt) {
    const std::vector<uint16_t> picture = fxtest::makePicture();
    for (const Operation& operation : Operations) {
        // Reference drawing: the operation applied to an ordinary packed 320x200 copy of the
        // picture.
        std::vector<uint16_t> packed = picture;
        operation.draw(fx::packedFrame(packed.data()), t);

        // Row y of the picture lands at (Top + y) * Wide + Left; row 0, for example, starts at 11
        // * 400 + 37 = 4437.
        std::vector<uint16_t> large(static_cast<size_t>(Wide) * Tall, Outside);
        for (int y = 0; y < fx::ScreenHeight; ++y)
            std::copy_n(picture.begin() + y * fx::ScreenWidth, fx::ScreenWidth,
                        large.begin() + (Top + y) * Wide + Left);
        // The parent is 400x230 with stride 400, and the window fits inside it, since 37 + 320 =
        // 357 <= 400 and 11 + 200 = 211 <= 230.
        operation.draw(fx::window({large.data(), Wide, Tall, Wide}, Left, Top, fx::ScreenWidth, fx::ScreenHeight), t);

        int wrongInside = 0, changedOutside = 0;
        for (int y = 0; y < Tall; ++y) {
            for (int x = 0; x < Wide; ++x) {
                const uint16_t got = large[static_cast<size_t>(y) * Wide + x];
                // Window coordinates of the large-frame pixel. Pixels inside the window are
                // compared with the reference, and pixels outside it with the sentinel.
                const int wx = x - Left, wy = y - Top;
                if (wx >= 0 && wx < fx::ScreenWidth && wy >= 0 && wy < fx::ScreenHeight)
                    wrongInside += got != packed[static_cast<size_t>(wy) * fx::ScreenWidth + wx];
                else
                    changedOutside += got != Outside;
            }
        }
        EXPECT_EQ(wrongInside, 0) << operation.name << ": window pixels differing from the whole-screen drawing";
        EXPECT_EQ(changedOutside, 0) << operation.name << ": pixels changed around the window";
    }
}

struct WindowCase {
    int x, y, width, height;
};

TEST_F(FrameWindow, AWindowsPixelsAreItsParentsFromItsCornerOnEvenInsideAnotherWindow) {
    // Every pixel of the parent holds its own index, so a pixel read through a window names its place.
    std::vector<uint16_t> block(static_cast<size_t>(fx::ScreenWidth) * 2 * fx::ScreenHeight);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint16_t>(i);
    const fx::Frame whole = fx::packedFrame(block.data(), fx::ScreenWidth, 2 * fx::ScreenHeight);
    // The cases are: the top half, a window shifted down one row, the lower half exactly, an
    // interior rectangle, the single last pixel (319, 399), and an empty 0x0 window.
    const WindowCase cases[] = {
        {0, 0, 320, 200}, {0, 1, 320, 200}, {0, 200, 320, 200}, {13, 7, 50, 30}, {319, 399, 1, 1}, {5, 5, 0, 0},
    };
    for (const WindowCase& c : cases) {
        const fx::Frame w = fx::window(whole, c.x, c.y, c.width, c.height);
        EXPECT_EQ(w.width, c.width);
        EXPECT_EQ(w.height, c.height);
        EXPECT_EQ(w.stride, fx::ScreenWidth) << "a window keeps its parent's stride";
        // An empty window has no pixel to read, so only its size and stride are checked.
        if (c.width == 0) continue;
        const int lastX = c.width - 1, lastY = c.height - 1;
        EXPECT_EQ(w.pixels[0], static_cast<uint16_t>(c.y * fx::ScreenWidth + c.x))
            << "first pixel of the window at (" << c.x << ", " << c.y << ")";
        // For {0, 200, 320, 200}, the last pixel is index 399 * 320 + 319 = 127999, which wraps to
        // 62463 as a uint16_t.
        EXPECT_EQ(w.pixels[lastY * w.stride + lastX], static_cast<uint16_t>((c.y + lastY) * fx::ScreenWidth + c.x + lastX))
            << "last pixel of the window at (" << c.x << ", " << c.y << ")";
    }
    // The corners add: (13, 7) + (4, 6) = (17, 13), which is index 13 * 320 + 17.
    const fx::Frame inner = fx::window(fx::window(whole, 13, 7, 50, 30), 4, 6, 10, 10);
    EXPECT_EQ(inner.pixels[0], static_cast<uint16_t>(13 * fx::ScreenWidth + 17)) << "corners add up";
    // Inner row 2, column 3 is parent pixel (17 + 3, 13 + 2) = (20, 15).
    inner.pixels[2 * inner.stride + 3] = pack(31, 63, 31);
    EXPECT_EQ(block[static_cast<size_t>(15) * fx::ScreenWidth + 20], pack(31, 63, 31))
        << "a drawing into the window lands in the parent: " << describe(block[15 * fx::ScreenWidth + 20]);
}

#ifdef VOREX_RANGE_CHECKS
TEST_F(FrameWindow, AWindowLeavingItsFrameAborts) {
    const fx::Frame s = screen();
    // The screen is 320x200, so shifting the full-size rectangle by one row or one column, or
    // starting it at x = -1, leaves the frame.
    EXPECT_DEATH(fx::window(s, 0, 1, 320, 200), "window: rectangle x 0 y 1 width 320 height 200 leaves the 320x200");
    EXPECT_DEATH(fx::window(s, 1, 0, 320, 200), "window: rectangle x 1 y 0 width 320 height 200 leaves");
    EXPECT_DEATH(fx::window(s, -1, 0, 10, 10), "window: rectangle x -1 y 0");
    EXPECT_DEATH(fx::window(fx::packedFrame(nullptr), 0, 0, 1, 1), "window: frame has no pixels");
    // A stride of 319, smaller than the width of 320, must be rejected.
    EXPECT_DEATH(fx::fadeBuffer({pair_.data(), 320, 200, 319}, 16), "fadeBuffer: frame 320x200 with stride 319");
}
#endif

}  // namespace
