#include "fx_fixture.h"

namespace {

using fx::FigureHeight;
using fx::FigureWidth;
using fxtest::describe;
using fxtest::pack;

constexpr uint16_t Background = 0x1234;
constexpr int Frame = 3;  // not frame 0, so that frame addressing is exercised

// Frame 3 gets distinct opaque pixels with a keyed border column and keyed pixels on a diagonal;
// every other frame is a flat colour that must never show.
void fillFrames(fx::FigureFrames& frames) {
    frames.fill(pack(31, 0, 31));
    uint16_t* frame = frames.data() + Frame * fx::FigureFramePixels;
    for (int j = 0; j < FigureHeight; ++j)
        for (int k = 0; k < FigureWidth; ++k)
            frame[j * FigureWidth + k] =
                (k == 0 || k == j % FigureWidth) ? fx::ColourKey : pack(j % 32, (k * 3) % 64, (j + k) % 32);
}

uint16_t framePixel(const fx::FigureFrames& frames, int j, int k) {
    return frames[Frame * fx::FigureFramePixels + j * FigureWidth + k];
}

class Sprite : public fxtest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fillFrames(t.FigureFrames);
        fillPair(Background);
    }

    // Compares the whole 320x400 pair with the frame drawn by `draw` (new pixel from the frame
    // pixel and the old one) with its top-left corner at (x, top), clipped to rows 0..199.
    template <typename Draw>
    void expectFootprint(int x, int top, Draw draw, const char* what) {
        int wrong = 0, firstX = -1, firstY = -1, drawn = 0;
        for (int y = 0; y < 2 * fx::ScreenHeight; ++y) {
            for (int sx = 0; sx < fx::ScreenWidth; ++sx) {
                const int j = y - top, k = sx - x;
                uint16_t expected = Background;
                if (y < fx::ScreenHeight && j >= 0 && j < FigureHeight && k >= 0 && k < FigureWidth &&
                    framePixel(t.FigureFrames, j, k) != fx::ColourKey) {
                    expected = draw(framePixel(t.FigureFrames, j, k), Background);
                    ++drawn;
                }
                if (at(sx, y) != expected && wrong++ == 0) firstX = sx, firstY = y;
            }
        }
        EXPECT_EQ(wrong, 0) << what << " at (" << x << ", " << top << "): " << wrong
                            << " pixels wrong, first at (" << firstX << ", " << firstY << ") got "
                            << (wrong ? describe(at(firstX, firstY)) : "") << " (" << drawn
                            << " pixels expected drawn)";
    }
};

uint16_t copied(uint16_t s, uint16_t) { return s; }
uint16_t halved(uint16_t, uint16_t d) {
    return static_cast<uint16_t>(pack(fxtest::red(d) / 2, fxtest::green(d) / 2, fxtest::blue(d) / 2));
}

struct Placement {
    uint16_t y;
    int top;          // y taken as signed
    int rowsVisible;  // frame rows on screen
};

// The rising figure: fully on, last row on row 199, partly or wholly off the bottom, and (from
// rows beyond 63 of a pattern) risen past the top.
const Placement Placements[] = {
    {91, 91, 109},     {0, 0, 109},         {198, 198, 2},      {199, 199, 1},
    {200, 200, 0},     {218, 218, 0},       {0xFFFB, -5, 104},  {0xFF94, -108, 1},
    {0xFF93, -109, 0}, {0x8000, -32768, 0}, {0x7FFF, 32767, 0},
};

TEST_F(Sprite, BlitCopiesOpaquePixelsOfTheVisibleRowsOnly) {
    for (const Placement& p : Placements) {
        fillPair(Background);
        fx::blitFigureFrame(screen(), t.FigureFrames, 234, p.y, Frame);
        expectFootprint(234, p.top, copied, "blit");
        int rows = 0;
        for (int y = 0; y < fx::ScreenHeight; ++y) {
            bool changed = false;
            for (int x = 234; x < fx::ScreenWidth; ++x) changed = changed || at(x, y) != Background;
            rows += changed;
        }
        EXPECT_EQ(rows, p.rowsVisible) << "rows drawn with y = " << p.y;
    }
}

TEST_F(Sprite, ShadowHalvesTheVisibleRowsUnderOpaquePixels) {
    for (const Placement& p : Placements) {
        fillPair(Background);
        fx::shadowFigureFrame(screen(), t.FigureFrames, 229, p.y, Frame);
        expectFootprint(229, p.top, halved, "shadow");
    }
}

TEST_F(Sprite, BlitAtTheRightEdgeNeverWrapsIntoTheNextRow) {
    fx::blitFigureFrame(screen(), t.FigureFrames, 234, 10, Frame);
    for (int y = 10; y < 10 + FigureHeight; ++y)
        ASSERT_EQ(at(0, y + 1), Background) << "column 0 of row " << y + 1;
    EXPECT_EQ(at(319, 10), framePixel(t.FigureFrames, 0, 85)) << "the frame's last column lands on column 319";
}

struct ShadowCase {
    uint16_t destination;
    uint16_t expected;
};

TEST_F(Sprite, ShadowHalvesEachChannelRoundingDown) {
    const ShadowCase cases[] = {
        {pack(31, 63, 31), pack(15, 31, 15)},
        {0x0000, 0x0000},
        {pack(31, 0, 0), pack(15, 0, 0)},
        {pack(0, 63, 0), pack(0, 31, 0)},
        {pack(0, 0, 1), 0x0000},
        {pack(1, 1, 1), 0x0000},  // no low bit may carry into the field below
    };
    for (const ShadowCase& c : cases) {
        fillPair(c.destination);
        fx::shadowFigureFrame(screen(), t.FigureFrames, 0, 0, Frame);
        EXPECT_EQ(at(5, 1), c.expected) << "shadow over " << describe(c.destination) << ": got "
                                        << describe(at(5, 1)) << ", expected " << describe(c.expected);
    }
    fillPair(pack(31, 63, 31));
    fx::shadowFigureFrame(screen(), t.FigureFrames, 0, 0, Frame);
    fx::shadowFigureFrame(screen(), t.FigureFrames, 0, 0, Frame);
    EXPECT_EQ(at(5, 1), pack(7, 15, 7)) << "two shadows quarter white: got " << describe(at(5, 1));
}

TEST_F(Sprite, AFrameOfOnlyTheColourKeyChangesNothing) {
    t.FigureFrames.fill(fx::ColourKey);
    fx::blitFigureFrame(screen(), t.FigureFrames, 100, 50, Frame);
    fx::shadowFigureFrame(screen(), t.FigureFrames, 100, 50, Frame);
    int changed = 0;
    for (const uint16_t p : pair_) changed += p != Background;
    EXPECT_EQ(changed, 0) << "pixels changed by a fully transparent frame";
}

#ifdef VOREX_RANGE_CHECKS
TEST_F(Sprite, SpritesAbortPastTheRightEdgeOrTheLastFrame) {
    EXPECT_DEATH(fx::blitFigureFrame(screen(), t.FigureFrames, 235, 91, 0),
                 "blitFigureFrame: x 235 puts the 86-wide frame past column 319");
    EXPECT_DEATH(fx::shadowFigureFrame(screen(), t.FigureFrames, 0, 91, 19), "shadowFigureFrame: frame 19 above 18");
}
#endif

}  // namespace
