// The command line: the show's nine options and our long options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

// storage is static so the argv strings, and option values that point into them such as
// captureFile, stay valid after parse returns. The next call replaces it, so an earlier result's
// strings must not be read after that.
driver::Options parse(std::vector<std::string> words) {
    static std::vector<std::string> storage;
    storage = std::move(words);
    storage.insert(storage.begin(), "vorex");
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(word.data());
    return driver::parseOptions(static_cast<int>(argv.size()), argv.data());
}

// Defaults are selector 1, line style 0 and retrace on. Show options ignore case, and a later
// screen option replaces an earlier one, so /200 then /480S gives 3, 1. Words of other forms, /480
// without its letter among them, are ignored with no error.
TEST(Options, ShowOptionsAsATable) {
    struct Case {
        std::vector<std::string> words;
        int selector, lineStyle;
        bool retrace, fpu, sound;
        int width, height;  // the mode the window takes its size from
    };
    const Case cases[] = {
        {{}, 1, 0, true, false, false, 320, 240},
        {{"/VS"}, 1, 0, false, false, false, 320, 240},
        {{"/vs"}, 1, 0, false, false, false, 320, 240},
        {{"/S"}, 1, 0, true, false, true, 320, 240},
        {{"/FPU"}, 1, 0, true, true, false, 320, 240},
        {{"/fpu"}, 1, 0, true, true, false, 320, 240},
        {{"/400I"}, 2, 2, true, false, false, 640, 400},
        {{"/400s"}, 2, 1, true, false, false, 640, 400},
        {{"/480I"}, 3, 2, true, false, false, 640, 480},
        {{"/480S"}, 3, 1, true, false, false, 640, 480},
        {{"/240"}, 1, 0, true, false, false, 320, 240},
        {{"/200"}, 0, 0, true, false, false, 320, 200},
        {{"/200", "/480S"}, 3, 1, true, false, false, 640, 480},
        {{"/480I", "/240"}, 1, 0, true, false, false, 320, 240},
        {{"/480I", "/200"}, 0, 0, true, false, false, 320, 200},
        {{"/VS", "/vS", "/Fpu", "/s"}, 1, 0, false, true, true, 320, 240},
        {{"-vs", "VS", "/VS2", "/ 200", "whatever", "/480"}, 1, 0, true, false, false, 320, 240},
    };
    for (const Case& c : cases) {
        std::string name;
        // The case's words are joined here only to label failures.
        for (const std::string& w : c.words) name += w + " ";
        const driver::Options o = parse(c.words);
        EXPECT_EQ(o.screenSelector, c.selector) << name;
        EXPECT_EQ(o.lineStyle, c.lineStyle) << name;
        EXPECT_EQ(o.waitRetrace, c.retrace) << name;
        EXPECT_EQ(o.fpuCopy, c.fpu) << name;
        EXPECT_EQ(o.soundSetup, c.sound) << name;
        EXPECT_EQ(o.platform.screenWidth, c.width) << name;
        EXPECT_EQ(o.platform.screenHeight, c.height) << name;
        EXPECT_EQ(o.error, nullptr) << name;
    }
}

// Values keep their case even though show options ignore it, and /200 after the long options is
// still read.
TEST(Options, LongOptionValuesKeepTheirCase) {
    const driver::Options o = parse({"--capture", "Show.MKV", "--frame-log", "Log.csv", "/200"});
    EXPECT_STREQ(o.platform.captureFile, "Show.MKV");
    EXPECT_EQ(o.platform.video, platform::VideoChoice::Capture);
    EXPECT_STREQ(o.frameLog, "Log.csv");
    EXPECT_EQ(o.screenSelector, 0);
}

// --dump-range 10-20 sets both ends, and --crt sets crt only, leaving captureCrt false.
TEST(Options, LongOptionsSetTheirValues) {
    const driver::Options o = parse({"--terminal", "--scene", "3", "--aspect", "square", "--integer-scaling",
                                     "--fullscreen", "--stats", "--dump-range", "10-20", "--capture-fps", "30",
                                     "--no-sound", "--crt"});
    EXPECT_EQ(o.platform.video, platform::VideoChoice::Terminal);
    EXPECT_EQ(o.startScene, 3);
    EXPECT_TRUE(o.platform.squarePixels);
    EXPECT_TRUE(o.platform.integerScaling);
    EXPECT_TRUE(o.platform.fullscreen);
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.dumpFirst, 10);
    EXPECT_EQ(o.dumpLast, 20);
    EXPECT_EQ(o.platform.captureFps, 30);
    EXPECT_TRUE(o.platform.noSound);
    EXPECT_TRUE(o.platform.crt);
    EXPECT_FALSE(o.platform.captureCrt);
}

// --window comes after --capture, yet the video choice stays Capture.
TEST(Options, CaptureWinsOverADisplayOptionGivenLater) {
    const driver::Options o = parse({"--capture", "show.mkv", "--window"});
    EXPECT_EQ(o.platform.video, platform::VideoChoice::Capture);
}

// --capture-crt given before --capture is accepted, so the check for a capture runs once all words
// are read. Given alone, it is an error naming --capture FILE.
TEST(Options, TheCapturesMonitorLookNeedsACapture) {
    const driver::Options captured = parse({"--capture-crt", "--capture", "show.mp4"});
    EXPECT_TRUE(captured.platform.captureCrt);
    EXPECT_EQ(captured.error, nullptr);
    const driver::Options alone = parse({"--capture-crt"});
    ASSERT_NE(alone.error, nullptr);
    EXPECT_NE(std::string(alone.error).find("--capture FILE"), std::string::npos) << alone.error;
}

TEST(Options, MalformedLongOptionValuesAreErrors) {
    // --scene 3 is accepted elsewhere while 4 is refused here, and so is a range whose first end
    // lies past its last.
    const std::vector<std::vector<std::string>> cases = {
        {"--scene", "4"}, {"--scene", "x"}, {"--scene"}, {"--aspect", "wide"},
        {"--dump-range", "20-10"}, {"--capture-fps", "0"}, {"--capture-scale", "99"},
    };
    for (const auto& words : cases) EXPECT_NE(parse(words).error, nullptr) << words[0];
}

TEST(Options, AnUnknownDoubleDashArgumentIsAnErrorNamingIt) {
    // Typos of our long options; the show's own kind of argument stays ignored (see the table above).
    const std::vector<std::vector<std::string>> cases = {
        {"--fulscreen"}, {"/200", "--frobnicate"}, {"--Window"}, {"--"}, {"--capture-fps=30"},
    };
    for (const auto& words : cases) {
        const driver::Options o = parse(words);
        ASSERT_NE(o.error, nullptr) << words.back();
        EXPECT_NE(std::string(o.error).find("'" + words.back() + "'"), std::string::npos) << o.error;
    }
    // Words with one dash or none are not long options, so they are ignored like other show-style
    // words.
    EXPECT_EQ(parse({"-fullscreen", "fulscreen", "/200"}).error, nullptr);
}

}  // namespace
