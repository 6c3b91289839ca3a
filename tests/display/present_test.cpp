// Frame presentation on the fake card: the three copies at every screen, windows of the 320x400
// frame block, the floating-point copy, and the retrace wait on virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"
#include "support/golden.h"

namespace {

// The display under test, as the show's state holds it, and the console its report goes to.
display::DisplayState Display;
console::Console Console;

// Brings the display up the way start-up does, in a fresh state: options, card query, mode search,
// frame block, mode set. The fake card's frame buffer is then the screen.
void setUpScreen(uint8_t selector, uint8_t lineStyle, bool waitRetrace, bool fpuCopy,
                 const platform::fake::CardConfig& card = {}) {
    platform::fake::install(card);
    display::releaseFrames(Display);
    Display = display::DisplayState{};
    display::applyOptions(Display, selector, lineStyle, waitRetrace, fpuCopy);
    display::detectVideoCard(Display);
    ASSERT_TRUE(display::reportVideoCard(Display, Console));
    ASSERT_TRUE(display::findDisplayMode(Display, Console));
    display::prepareFrames(Display);
    display::enterGraphicsMode(Display);
    ASSERT_NE(Display.DisplayMode.frameBuffer, nullptr);
}

uint16_t rgb(int r, int g, int b) { return static_cast<uint16_t>((r << 11) | (g << 5) | b); }

// WorkBuffer: a gradient (no pixel is 0) with a white frame on its outermost rows and columns.
// SecondBuffer: 8x8 blue and yellow checks with a red first row, so a window shows its seam.
void drawPatterns() {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool edge = x == 0 || x == 319 || y == 0 || y == 199;
            Display.WorkBuffer[y * 320 + x] =
                edge ? uint16_t{0xFFFF} : rgb(x * 31 / 319, y * 63 / 199, 1 + (x ^ y) % 31);
            Display.SecondBuffer[y * 320 + x] =
                y == 0 ? rgb(31, 0, 0) : (((x / 8) ^ (y / 8)) & 1) ? rgb(31, 63, 0) : rgb(0, 0, 24);
        }
}

struct ScreenCase {
    const char* name;
    uint8_t selector;
    uint8_t lineStyle;
    int width;
    int height;
    int top;   // first screen row of the image
    int kind;  // expected blit kind
};

const ScreenCase ScreenCases[] = {
    {"straight_320x200", 0, 0, 320, 200, 0, 0},   {"straight_320x240", 1, 0, 320, 240, 20, 0},
    {"doubled_640x400", 2, 1, 640, 400, 0, 1},    {"alternate_640x400", 2, 2, 640, 400, 0, 2},
    {"doubled_640x480", 3, 1, 640, 480, 40, 1},   {"alternate_640x480", 3, 2, 640, 480, 40, 2},
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// Source row y of a window starting `r` rows into the WorkBuffer: its rows r..199, then the
// SecondBuffer's first rows.
const uint16_t* windowRow(int r, int y) {
    const int row = r + y;
    return row < 200 ? Display.WorkBuffer + row * 320 : Display.SecondBuffer + (row - 200) * 320;
}

// What the screen must show: the image where the kind puts it, `background` everywhere else
// (the rows no copy writes keep whatever the screen held).
uint16_t expectedPixel(const ScreenCase& c, int r, int x, int y, uint16_t background) {
    const int dy = y - c.top;
    if (c.kind == 0) return dy >= 0 && dy < 200 ? windowRow(r, dy)[x] : background;
    if (dy < 0 || dy >= 400) return background;
    if (c.kind == 2 && dy % 2 == 1) return background;
    return windowRow(r, dy / 2)[x / 2];
}

// Compares the visible screen and the 64 KB after it with the expected picture.
::testing::AssertionResult screenMatches(const ScreenCase& c, int r, uint16_t background) {
    const uint8_t* screen = Display.DisplayMode.frameBuffer;
    const int pixels = c.width * c.height + 32768;
    int mismatches = 0;
    std::string first;
    for (int i = 0; i < pixels; ++i) {
        const int x = i % c.width, y = i / c.width;
        const uint16_t expected = y < c.height ? expectedPixel(c, r, x, y, background) : background;
        uint16_t got;
        std::memcpy(&got, screen + 2 * i, 2);
        if (got != expected && mismatches++ == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "(%d, %d): got 0x%04X, expected 0x%04X", x, y, got, expected);
            first = text;
        }
    }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << c.name << " window " << r << ": " << mismatches
                                         << " pixels differ, first at " << first;
}

std::vector<uint16_t> visibleScreen(int width, int height) {
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
    std::memcpy(pixels.data(), Display.DisplayMode.frameBuffer, pixels.size() * 2);
    return pixels;
}

void fillScreenMemory(uint16_t value) {
    const std::vector<uint8_t>& memory = platform::fake::frameBuffer();
    for (size_t i = 0; i + 1 < memory.size(); i += 2) std::memcpy(Display.DisplayMode.frameBuffer + i, &value, 2);
}

class EveryScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(EveryScreen, PutsTheImageWhereItsKindSaysAndWritesNothingElse) {
    const ScreenCase& c = GetParam();
    setUpScreen(c.selector, c.lineStyle, false, false);
    ASSERT_EQ(Display.DisplayMode.blitKind, c.kind) << c.name;
    drawPatterns();

    display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
    EXPECT_TRUE(screenMatches(c, 0, 0x0000));
    const std::vector<uint16_t> pixels = visibleScreen(c.width, c.height);
    EXPECT_TRUE(testsupport::matchesGolden(std::string("present_") + c.name, pixels.data(), c.width, c.height));

    // Rows outside the image area are left exactly as they were, not cleared.
    fillScreenMemory(0xA5A5);
    display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
    EXPECT_TRUE(screenMatches(c, 0, 0xA5A5));
}

TEST_P(EveryScreen, FloatingPointCopyGivesTheSameBytesForNaNAndDenormalPatterns) {
    const ScreenCase& c = GetParam();
    setUpScreen(c.selector, c.lineStyle, false, true);
    ASSERT_EQ(Display.DisplayMode.fpuCopy, 1);
    // Pixel quadruples that, read as doubles, are signalling and quiet NaNs, denormals, zeros of
    // both signs and infinities. Eleven of them, so each 32-byte block holds a different order.
    const uint64_t Words[] = {
        0x7FF0000000000001ULL, 0x7FF4000000000000ULL, 0xFFF0000000000001ULL, 0x7FF8000000000000ULL,
        0x7FF8DEADBEEF0001ULL, 0x0000000000000001ULL, 0x800FFFFFFFFFFFFFULL, 0x8000000000000000ULL,
        0x7FF0000000000000ULL, 0x3FF0000000000000ULL, 0x1234F800A5A507E0ULL,
    };
    auto* bytes = reinterpret_cast<uint8_t*>(Display.WorkBuffer);
    for (size_t i = 0; i < display::SourceFrameBytes / 8; ++i)
        std::memcpy(bytes + 8 * i, &Words[i % std::size(Words)], 8);

    display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
    EXPECT_TRUE(screenMatches(c, 0, 0x0000));
}

INSTANTIATE_TEST_SUITE_P(Screens, EveryScreen, ::testing::ValuesIn(ScreenCases),
                         [](const ::testing::TestParamInfo<ScreenCase>& param) {
                             return std::string(param.param.name);
                         });

struct WindowCase {
    int screen;  // index into ScreenCases
    int r;       // rows into the WorkBuffer
    bool golden;
};

TEST(PresentWindow, AWindowShowsWorkBufferRowsFromRThenTheSecondBuffersFirstRows) {
    const WindowCase Cases[] = {
        {1, 0, false}, {1, 1, false}, {1, 77, true}, {1, 199, false}, {1, 200, false},
        {4, 77, true},  {5, 200, false},
    };
    for (const WindowCase& w : Cases) {
        const ScreenCase& c = ScreenCases[w.screen];
        setUpScreen(c.selector, c.lineStyle, false, false);
        drawPatterns();
        display::blitFrame(Display, fx::window(display::frameBlock(Display), 0, w.r, 320, 200));
        EXPECT_TRUE(screenMatches(c, w.r, 0x0000));
        if (w.golden) {
            const std::vector<uint16_t> pixels = visibleScreen(c.width, c.height);
            EXPECT_TRUE(testsupport::matchesGolden("present_window_r" + std::to_string(w.r) + "_" + c.name,
                                                   pixels.data(), c.width, c.height));
        }
    }
}

// ---- the retrace wait and the hand-over to the display ----

uint64_t copiedAtUs = 0;
int framesWrittenAtObserver = -1;
int observerCalls = 0;
void recordFrame(void*, const uint8_t*, int, int) {
    copiedAtUs = platform::active().clock->microseconds();
    framesWrittenAtObserver = platform::fake::framesWritten();
    ++observerCalls;
}

class Presenting : public ::testing::Test {
protected:
    void TearDown() override { display::setFrameObserver(Display, {}); }
    void start(bool waitRetrace, uint32_t retracePeriodMs, uint32_t atMs) {
        platform::fake::CardConfig card;
        card.retracePeriodMs = retracePeriodMs;
        setUpScreen(1, 0, waitRetrace, false, card);
        drawPatterns();
        platform::advanceVirtualClock(atMs);
        copiedAtUs = 0;
        framesWrittenAtObserver = -1;
        observerCalls = 0;
        display::setFrameObserver(Display, {.frameShown = recordFrame});
    }
};

TEST_F(Presenting, TheCopyStartsJustAfterARetraceEnds) {
    // The fake card is in its retrace during the first millisecond of every 14.
    struct Case {
        uint32_t startMs;
        uint64_t copyMs;
    };
    const Case Cases[] = {{0, 1}, {3, 15}, {13, 15}, {14, 15}, {15, 29}};
    for (const Case& k : Cases) {
        start(true, 14, k.startMs);
        display::presentFrame(Display, fx::packedFrame(Display.WorkBuffer));
        EXPECT_EQ(copiedAtUs, k.copyMs * 1000) << "starting at " << k.startMs << " ms";
        EXPECT_TRUE(screenMatches(ScreenCases[1], 0, 0x0000));
    }
}

TEST_F(Presenting, WithoutTheRetraceWaitPresentIsTheCopyAtOnce) {
    start(false, 14, 3);
    display::presentFrame(Display, fx::packedFrame(Display.WorkBuffer));
    EXPECT_EQ(copiedAtUs, 3000u) << "the frame waited although the retrace wait is off";
    EXPECT_EQ(platform::fake::framesWritten(), 1);
    EXPECT_TRUE(screenMatches(ScreenCases[1], 0, 0x0000));
}

TEST_F(Presenting, ARetraceThatNeverComesOrNeverEndsDelaysTheFrameButDoesNotHangTheShow) {
    // Period 0: never in retrace. Period 1: always in retrace.
    for (uint32_t period : {0u, 1u}) {
        start(true, period, 5);
        display::presentFrame(Display, fx::packedFrame(Display.WorkBuffer));
        EXPECT_EQ(observerCalls, 1) << "retrace period " << period;
        EXPECT_GT(copiedAtUs, 5000u) << "retrace period " << period;
        EXPECT_LE(copiedAtUs, 5000u + 250000u) << "retrace period " << period;
        EXPECT_TRUE(screenMatches(ScreenCases[1], 0, 0x0000));
    }
}

TEST_F(Presenting, BlitHandsTheFrameToTheDisplayBeforeTheObserverSeesIt) {
    start(true, 14, 3);
    display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
    EXPECT_EQ(copiedAtUs, 3000u) << "blitFrame must not wait for the retrace";
    EXPECT_EQ(observerCalls, 1);
    EXPECT_EQ(framesWrittenAtObserver, 1) << "frameWritten must come before the observer";

    display::setFrameObserver(Display, {});
    display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
    EXPECT_EQ(observerCalls, 1) << "a removed observer was called";
    EXPECT_EQ(platform::fake::framesWritten(), 2);
}

#ifdef VOREX_RANGE_CHECKS
TEST(PresentRangeChecks, ACopyThatWouldLeaveTheScreenOrHasNoFrameBufferStopsWithTheValues) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            setUpScreen(1, 0, false, false);
            Display.DisplayMode.blitKind = 1;  // a doubled copy on a 320-wide screen
            display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
        },
        "range check failed in display::blitFrame: kind 1 copy to bytes -51200..460800 of a 320x240 screen");
    EXPECT_DEATH(
        {
            platform::fake::install();
            Display = display::DisplayState{};
            display::applyOptions(Display, 1, 0, false, false);
            display::prepareFrames(Display);
            Display.DisplayMode.frameBuffer = nullptr;
            display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
        },
        "range check failed in display::blitFrame: no frame buffer");
}

// The copies read 200 packed rows of 320 pixels: a frame of another shape, a window with the frame
// block's rows but not its width, or no pixels, would be read out of place or past its end.
TEST(PresentRangeChecks, AFrameThatIsNot320x200WithPackedRowsStopsWithItsShape) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setUpScreen(1, 0, false, false);
    const fx::Frame block = display::frameBlock(Display);
    EXPECT_EQ(block.width * 1000 + block.height, 320 * 1000 + 400) << "the frame block is one 320x400 frame";
    const struct {
        fx::Frame frame;
        const char* message;
    } cases[] = {
        {block, "frame 320x400 with stride 320 is not 320x200 with packed rows"},
        {fx::window(block, 0, 0, 320, 199), "frame 320x199 with stride 320 is not 320x200"},
        {fx::window(block, 8, 0, 312, 200), "frame 312x200 with stride 320 is not 320x200"},
        {{Display.WorkBuffer, 320, 200, 640}, "frame 320x200 with stride 640 is not 320x200 with packed rows"},
        {fx::packedFrame(nullptr), "frame has no pixels"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(display::blitFrame(Display, c.frame), std::string("range check failed in display::blitFrame: ") + c.message)
            << c.message;
        EXPECT_DEATH(display::presentFrame(Display, c.frame), c.message) << c.message;
    }
}
#endif

}  // namespace
