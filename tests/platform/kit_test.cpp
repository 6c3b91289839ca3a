// The module kit on libopenmpt: status against libopenmpt's own timing and against what is heard,
// the end of a module, stop, change of module, seeking, the timer, the null output's pace.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kit_support.h"
#include "platform/backends.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"
#include "platform/kit/internal.h"
#include "platform/kit/kit.h"
#include "xm_fixture.h"

namespace {

using platform::PlayStatus;
using platform::SoundKit;
using xmfixture::Song;
using xmfixture::Sound;

// Frames per millisecond at the 48000 Hz rate that referenceTimeline reads at; dividing a
// reference frame by it gives the millisecond a row starts, e.g. frame 2400 is 50 ms.
constexpr double FramesPerMs = 48.0;

// Used only in failure messages, so a wrong status shows its order, row and loop count together.
std::string statusText(const PlayStatus& s) {
    return "order " + std::to_string(s.position) + " row " + std::to_string(s.row) + " loops " +
           std::to_string(s.loopCount);
}

// A kit on the virtual clock with the fake text screen and keys around it.
class Kit : public ::testing::Test {
protected:
    // Every test starts from default settings on the virtual clock; tests that need a WAV file or
    // no sound close this kit and call start again with their own settings.
    void SetUp() override { start(platform::Settings{}); }
    void TearDown() override { kit->close(); }

    // Installs the fake screen and keys, builds the kit and makes it the active one before startup
    // and initialise. The clock defaults to the virtual one, on which
    // VirtualClockOpensNoDeviceAndSaysNoSound shows that no device opens.
    void start(const platform::Settings& settings, const platform::Clock* clock = platform::virtualClock()) {
        platform::fake::install();
        kit = platform::moduleKit(settings, clock, platform::sdlAudioDevice());
        platform::active().kit = kit;
        kit->startup();
        kit->initialise();
    }
    // Writes the built module to a temporary file and loads it; the handle is 0 when loading
    // fails, as the loading tests below expect.
    uint32_t load(const Song& song, const char* name) {
        return kit->loadModule(xmfixture::writeTemporary(xmfixture::build(song), name).c_str());
    }
    PlayStatus status(uint32_t play) {
        PlayStatus s{};
        kit->readStatus(play, &s);
        return s;
    }
    // Gives the path of an empty temporary file to pass as settings.audioOut; the tests read it
    // with readWav only after kit->close().
    std::string wavPath(const char* name) { return xmfixture::writeTemporary({}, name); }

    const SoundKit* kit = nullptr;
};

// ---- loading -----------------------------------------------------------------------------------

struct Damage {
    // Named in the failure message so a handle returned for a damaged file says which damage
    // slipped through.
    const char* name;
    // Returns the damaged copy of a valid module with a sample.
    std::vector<uint8_t> (*apply)(std::vector<uint8_t> bytes, const xmfixture::Layout& layout);
};

// Cuts are placed from the Layout of the built module, so they fall inside the named part whatever
// its size; the fixed offsets change the header fields the entries' names give.
const Damage Damages[] = {
    {"cut inside the header", [](std::vector<uint8_t> b, const xmfixture::Layout&) { b.resize(70); return b; }},
    {"cut before the order table ends",
     [](std::vector<uint8_t> b, const xmfixture::Layout& l) { b.resize(l.patternsStart - 1); return b; }},
    {"cut inside the pattern data",
     [](std::vector<uint8_t> b, const xmfixture::Layout& l) { b.resize(l.patternsStart + 20); return b; }},
    {"cut inside the instrument header",
     [](std::vector<uint8_t> b, const xmfixture::Layout& l) { b.resize(l.instrumentStart + 100); return b; }},
    {"cut inside the sample header",
     [](std::vector<uint8_t> b, const xmfixture::Layout& l) { b.resize(l.sampleHeaderStart + 10); return b; }},
    {"last sample byte missing", [](std::vector<uint8_t> b, const xmfixture::Layout&) { b.pop_back(); return b; }},
    {"wrong signature", [](std::vector<uint8_t> b, const xmfixture::Layout&) { b[0] = 'X'; return b; }},
    {"song length 0", [](std::vector<uint8_t> b, const xmfixture::Layout&) { b[64] = b[65] = 0; return b; }},
    {"no channels", [](std::vector<uint8_t> b, const xmfixture::Layout&) { b[68] = b[69] = 0; return b; }},
    {"pattern packed size beyond the file",
     [](std::vector<uint8_t> b, const xmfixture::Layout& l) { b[l.patternsStart + 8] = 0x7F; return b; }},
    {"sample length beyond the file",
     [](std::vector<uint8_t> b, const xmfixture::Layout& l) { b[l.sampleHeaderStart + 1] = 0x40; return b; }},
};

// Two patterns of different lengths give the cuts distinct regions to land in.
TEST_F(Kit, DamagedModulesLoadAsNone) {
    Song song;
    song.patternRows = {16, 8};
    song.orders = {0, 1};
    xmfixture::Layout layout;
    const std::vector<uint8_t> good = xmfixture::build(song, &layout);
    // The undamaged module must pass both the completeness check and loadModule, so any 0 handle
    // below comes from the damage alone.
    ASSERT_TRUE(platform::kit::extendedModuleComplete(good.data(), good.size())) << "the undamaged module";
    ASSERT_NE(kit->loadModule(xmfixture::writeTemporary(good, "good.xm").c_str()), 0u) << "the undamaged module";
    for (const Damage& damage : Damages) {
        // apply takes its bytes by value, so each damage starts from an unchanged copy of good.
        const std::vector<uint8_t> bad = damage.apply(good, layout);
        const uint32_t handle = kit->loadModule(xmfixture::writeTemporary(bad, "bad.xm").c_str());
        EXPECT_EQ(handle, 0u) << damage.name << ": got handle " << handle << ", expected none";
    }
}

// A module whose header speed is outside the format's range, or that would play for more than ten
// minutes, is turned down with a line naming the file and the value; the slowest and fastest
// speeds allowed still load.
TEST_F(Kit, ModulesThatWouldPlayForHoursAreTurnedDownNamingTheFileAndTheValue) {
    // One header setting per case; message is a piece the load-failure text must contain.
    struct Case {
        const char* what;
        int speed;
        int bpm;
        std::vector<int> patternRows;
        const char* message;  // "" when the module loads
    };
    // The speed cases sit on both sides of the 1 to 31 and 32 to 255 limits. At 31 ticks and 32
    // bpm a tick is 2.5/32 s = 78.125 ms and a row 2421.875 ms, so 768 rows last 1860 s, 31
    // minutes, while 16 rows last about 39 s and load.
    const Case cases[] = {
        {"2054 ticks per row", 2054, 150, {16}, "sets 2054 ticks per row (header offset 76), outside the 1 to 31"},
        {"no ticks per row", 0, 150, {16}, "sets 0 ticks per row (header offset 76)"},
        {"32 ticks per row", 32, 150, {16}, "sets 32 ticks per row"},
        {"31 bpm", 3, 31, {16}, "sets 31 bpm (header offset 78), outside the 32 to 255"},
        {"256 bpm", 3, 256, {16}, "sets 256 bpm (header offset 78)"},
        {"the slowest speeds over 768 rows", 31, 32, {256, 256, 256}, "plays for 31 minutes; the show takes modules of at most 10"},
        {"the slowest speeds over 16 rows", 31, 32, {16}, ""},
        {"the fastest speeds", 1, 255, {16}, ""},
    };
    for (const Case& c : cases) {
        Song song;
        song.speed = c.speed;
        song.bpm = c.bpm;
        song.patternRows = c.patternRows;
        // One order per pattern, in pattern order, so the length of the song follows patternRows.
        song.orders.clear();
        for (size_t i = 0; i < c.patternRows.size(); ++i) song.orders.push_back(static_cast<uint8_t>(i));
        const std::string file = xmfixture::writeTemporary(xmfixture::build(song), "speed.xm");
        const uint32_t handle = kit->loadModule(file.c_str());
        // Starts as "?" so a loadFailure that writes nothing is noticed; a module that loads must
        // leave it empty.
        char why[512] = "?";
        kit->loadFailure(why, sizeof why);
        if (c.message[0] == 0) {
            EXPECT_NE(handle, 0u) << c.what << ": " << why;
            EXPECT_STREQ(why, "") << c.what;
            continue;
        }
        EXPECT_EQ(handle, 0u) << c.what;
        // rfind from position 0 checks that the message begins with the file's path.
        EXPECT_EQ(std::string(why).rfind(file, 0), 0u) << c.what << ": got '" << why << "'";
        EXPECT_NE(std::string(why).find(c.message), std::string::npos) << c.what << ": got '" << why << "'";
    }
}

TEST_F(Kit, MissingAndEmptyFilesLoadAsNone) {
    // A path that does not exist and a file of zero bytes both give handle 0.
    EXPECT_EQ(kit->loadModule("/nonexistent/vxpart1.xm"), 0u);
    EXPECT_EQ(kit->loadModule(xmfixture::writeTemporary({}, "empty.xm").c_str()), 0u);
}

TEST_F(Kit, ExtraBytesAfterTheLastSampleAreAllowed) {
    // Only the completeness check is asked here; the five bytes sit after the last sample.
    std::vector<uint8_t> bytes = xmfixture::build(Song{});
    bytes.insert(bytes.end(), {'e', 'x', 't', 'r', 'a'});
    EXPECT_TRUE(platform::kit::extendedModuleComplete(bytes.data(), bytes.size()));
}

// ---- status against libopenmpt's timing ----------------------------------------------------------

struct Shape {
    const char* name;
    Song song;
};

// Builds the Song from positional arguments so the Shapes table stays one line per case.
Song shape(int channels, std::vector<int> rows, std::vector<uint8_t> orders, Sound sound, int speed, int bpm) {
    Song song;
    song.channels = channels;
    song.patternRows = std::move(rows);
    song.orders = std::move(orders);
    song.sound = sound;
    song.speed = speed;
    song.bpm = bpm;
    return song;
}

// Row lengths are speed × 2.5 / bpm seconds: 3 at 150 is 50 ms, 2 at 125 is 40 ms, 5 at 133 about
// 94 ms, 1 at 180 about 13.9 ms, 6 at 90 about 167 ms. Order tables repeat patterns and jump back
// so row order is not just pattern order.
const Shape Shapes[] = {
    {"one channel, two 16-row patterns", shape(1, {16, 16}, {0, 1}, Sound::Burst, 3, 150)},
    {"four channels, 32 and 7 rows, a pattern repeated", shape(4, {32, 7}, {1, 0, 1}, Sound::Burst, 2, 125)},
    {"seven channels, 48-row pattern, odd tempo", shape(7, {48}, {0, 0}, Sound::Tone, 5, 133)},
    {"no instruments, 64 and 13 rows", shape(2, {64, 13}, {0, 1}, Sound::None, 1, 180)},
    {"32 channels, one row per pattern", shape(32, {1, 1, 1}, {0, 1, 2, 1, 0}, Sound::Burst, 6, 90)},
};

// On the virtual clock each millisecond renders 48 frames and the status is read once a
// millisecond: every row libopenmpt plays must be reported, in order, within 1.5 ms of its start.
TEST_F(Kit, StatusFollowsLibopenmptRowTimingForModulesOfManyShapes) {
    // Kept across all shapes and printed as a figure at the end, next to the hard 1.5 ms limit.
    double worstMs = 0;
    for (const Shape& s : Shapes) {
        SCOPED_TRACE(s.name);
        const std::vector<uint8_t> bytes = xmfixture::build(s.song);
        const kittest::Timeline reference = kittest::referenceTimeline(bytes);
        ASSERT_GT(reference.rows.size(), 1u);
        const uint32_t module = kit->loadModule(xmfixture::writeTemporary(bytes, "shape.xm").c_str());
        ASSERT_NE(module, 0u);

        // The clock is moved before playModule, and the loop counts ms from the play call, so
        // reported times are times since playback began, comparable with reference frames counted
        // from the first frame.
        platform::advanceVirtualClock(3);
        const uint32_t play = kit->playModule(module, 0);
        PlayStatus first = status(play);
        EXPECT_EQ(first.position, 0);
        EXPECT_EQ(first.row, 0);

        // Reference row 0 is the one checked as the status right after playModule.
        size_t next = 1;  // the next reference row to be reported
        // The song's length in ms plus 20 ms of margin; the loop stops early once every row has
        // been seen.
        const uint64_t runMs = reference.endFrame / 48 + 20;
        for (uint64_t ms = 1; ms <= runMs && next < reference.rows.size(); ++ms) {
            platform::advanceVirtualClock(1);
            const PlayStatus now = status(play);
            const kittest::RowStart& expected = reference.rows[next];
            // Each read must show either the next expected row or still the previous one; a
            // skipped row or a step back fails at once through the ASSERT below.
            if (now.position == expected.order && now.row == expected.row) {
                // Signed gap between the read and the row's start: a row starting at frame 2400
                // (50 ms) first seen at 51 ms has an error of 1.
                const double error = static_cast<double>(ms) - static_cast<double>(expected.frame) / FramesPerMs;
                worstMs = std::max(worstMs, std::fabs(error));
                EXPECT_LE(std::fabs(error), 1.5) << "order " << expected.order << " row " << expected.row
                                                 << " reported at " << ms << " ms, starts at "
                                                 << static_cast<double>(expected.frame) / FramesPerMs << " ms";
                ++next;
            } else {
                const kittest::RowStart& previous = reference.rows[next - 1];
                ASSERT_TRUE(now.position == previous.order && now.row == previous.row)
                    << "at " << ms << " ms: got " << statusText(now) << ", expected order " << previous.order
                    << " row " << previous.row << " or the next row";
            }
        }
        // Every reference row, including the last, must have been reported before the run ended.
        EXPECT_EQ(next, reference.rows.size()) << "rows reported: " << next << " of " << reference.rows.size();
        // Stopping and freeing leaves the next shape a fresh playback and module.
        kit->stopPlayback(play);
        kit->freeModule(module);
    }
    std::printf("[ figure ] worst row-start error on the virtual clock: %.2f ms\n", worstMs);
}

// The 5 ms slices of a device callback: rendered in one go, the status of any frame is the row
// libopenmpt played there, give or take half a slice.
TEST_F(Kit, StatusOfAnyFrameIsWithinHalfASliceWhenRenderingInFiveMillisecondSlices) {
    Song song;
    song.patternRows = {16, 16};
    song.orders = {0, 1};
    song.speed = 1;  // 16.7 ms rows: many row starts fall inside a slice
    const std::vector<uint8_t> bytes = xmfixture::build(song);
    const kittest::Timeline reference = kittest::referenceTimeline(bytes);
    const uint32_t module = kit->loadModule(xmfixture::writeTemporary(bytes, "slices.xm").c_str());
    ASSERT_NE(module, 0u);
    const uint32_t play = kit->playModule(module, 0);

    // The Locked calls below run with MixLock held for the whole render and the status scan.
    std::lock_guard<std::mutex> guard(platform::kit::MixLock);
    // Frames rendered before playback are counted off, so reference frame k is asked for at start
    // + k.
    const uint64_t start = platform::kit::framesRenderedLocked();
    std::vector<float> buffer(platform::kit::SliceFrames * 2);
    // Renders slice after slice until 4800 frames, 100 ms, past the song's end, so its last rows
    // and the end itself have audio behind them.
    while (platform::kit::framesRenderedLocked() - start < reference.endFrame + 4800)
        platform::kit::renderLocked(buffer.data(), platform::kit::SliceFrames);

    int64_t worst = 0;
    for (size_t i = 1; i < reference.rows.size(); ++i) {
        const kittest::RowStart& row = reference.rows[i];
        // The first frame whose status is this row.
        uint64_t frame = row.frame >= 400 ? row.frame - 400 : 0;
        for (;; ++frame) {
            const PlayStatus s = platform::kit::statusAtLocked(play, start + frame);
            if (s.position == row.order && s.row == row.row) break;
            ASSERT_LT(frame, row.frame + 400) << "order " << row.order << " row " << row.row << " never reported";
        }
        // Signed frames between where the status first shows the row and where libopenmpt starts
        // it; the limit is half a slice, 120 frames if a slice is 5 ms at 48 kHz.
        const int64_t error = static_cast<int64_t>(frame) - static_cast<int64_t>(row.frame);
        worst = std::max<int64_t>(worst, error < 0 ? -error : error);
        EXPECT_LE(error < 0 ? -error : error, static_cast<int64_t>(platform::kit::SliceFrames / 2))
            << "order " << row.order << " row " << row.row << ": reported from frame " << frame << ", starts at "
            << row.frame;
    }
    // One frame past the end the status reports order 2, one past the last of the two orders, as
    // AModuleThatEndsKeepsReportingItsEnd also expects.
    const PlayStatus end = platform::kit::statusAtLocked(play, start + reference.endFrame + 1);
    EXPECT_EQ(end.position, 2) << statusText(end);
    std::printf("[ figure ] worst row-start error with 5 ms slices: %lld frames (%.2f ms)\n",
                static_cast<long long>(worst), static_cast<double>(worst) / FramesPerMs);
}

// What is heard: with a note on every second row, each note starts in the rendered audio when the
// status first shows its row.
TEST_F(Kit, StatusChangesWhenTheRowsNoteIsHeard) {
    // Reopens the kit with a WAV output so the rendered audio can be compared with the status.
    kit->close();
    platform::Settings settings;
    const std::string wav = wavPath("heard.wav");
    settings.audioOut = wav.c_str();
    start(settings);

    Song song;
    song.patternRows = {16, 16};
    song.orders = {0, 1};
    song.noteEveryRows = 2;
    const uint32_t module = load(song, "heard.xm");
    ASSERT_NE(module, 0u);
    // Playback starts at 7 ms, which is frame 7 × 48 = 336 of the WAV, so the onset search begins
    // there.
    platform::advanceVirtualClock(7);
    const uint64_t startFrame = 7 * 48;
    const uint32_t play = kit->playModule(module, 0);
    std::vector<uint64_t> rowFirstMs;  // per row of the song, the ms the status first showed it
    int32_t lastPosition = -1, lastRow = -1;
    // 32 rows of 50 ms take 1600 ms; the loop runs to 1707 ms to see them all. ms is the clock's
    // time, and onset frames divided by 48 are counted from the same zero.
    for (uint64_t ms = 8; ms < 7 + 1700; ++ms) {
        platform::advanceVirtualClock(1);
        const PlayStatus s = status(play);
        // Notes a time only when order or row changes, and only for orders 0 and 1, so each of the
        // 32 rows adds one entry.
        if (s.position < 2 && (s.position != lastPosition || s.row != lastRow)) rowFirstMs.push_back(ms);
        lastPosition = s.position;
        lastRow = s.row;
    }
    kit->close();
    const kittest::Wav audio = kittest::readWav(wav);
    ASSERT_TRUE(audio.ok);
    ASSERT_EQ(audio.rate, 48000u);

    // Onsets: the first frame above the noise floor after at least 5 ms below it.
    std::vector<uint64_t> onsets;
    // 240 frames is 5 ms; starting at 240 lets a sound in the very first frame count as an onset.
    size_t quiet = 240;
    for (size_t f = startFrame; f < audio.frames(); ++f) {
        const bool audible = kittest::peak(audio, f, f + 1) >= 100;
        if (audible && quiet >= 240) onsets.push_back(f);
        quiet = audible ? 0 : quiet + 1;
    }
    // 32 rows with a note on every second row give 16 onsets.
    ASSERT_EQ(onsets.size(), 16u) << "one note every second row";
    ASSERT_EQ(rowFirstMs.size(), 32u) << "every row reported";
    double worst = 0;
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double heardMs = static_cast<double>(onsets[i]) / FramesPerMs;
        // Onset i belongs to row 2i, since the notes fall on rows 0, 2, 4 and so on.
        const double error = static_cast<double>(rowFirstMs[2 * i]) - heardMs;
        worst = std::max(worst, std::fabs(error));
        EXPECT_LE(std::fabs(error), 1.5) << "row " << 2 * i << ": status at " << rowFirstMs[2 * i]
                                         << " ms, heard at " << heardMs << " ms";
    }
    std::printf("[ figure ] worst status-vs-heard error on the virtual clock: %.2f ms\n", worst);
}

TEST_F(Kit, AModuleThatEndsKeepsReportingItsEnd) {
    Song song;
    song.patternRows = {8, 8};
    song.orders = {0, 1};
    const std::vector<uint8_t> bytes = xmfixture::build(song);
    const kittest::Timeline reference = kittest::referenceTimeline(bytes);
    const uint32_t module = kit->loadModule(xmfixture::writeTemporary(bytes, "ends.xm").c_str());
    const uint32_t play = kit->playModule(module, 0);
    // The first frame after the song, in ms; reads within 1.5 ms of it may show either side.
    const double endMs = static_cast<double>(reference.endFrame) / FramesPerMs;
    bool leftStart = false;
    for (int ms = 1; ms < static_cast<int>(endMs) + 600; ++ms) {
        platform::advanceVirtualClock(1);
        const PlayStatus s = status(play);
        if (ms < endMs - 1.5) {
            ASSERT_LT(s.position, 2) << "at " << ms << " ms, before the end at " << endMs << " ms";
        } else if (ms > endMs + 1.5) {
            // After the end the status holds at order 2, row 0, with no loop counted.
            ASSERT_TRUE(s.position == 2 && s.row == 0 && s.loopCount == 0)
                << "at " << ms << " ms, after the end at " << endMs << " ms: got " << statusText(s)
                << ", expected order 2 row 0";
        }
        // Once the status has left order 0 row 0 it must never show it again, so the module does
        // not restart.
        if (s.position != 0 || s.row != 0) leftStart = true;
        if (leftStart) {
            ASSERT_FALSE(s.position == 0 && s.row == 0) << "order 0 row 0 again at " << ms << " ms";
        }
    }
}

TEST_F(Kit, ALoopingModuleStartsAgainAndCountsTheLoop) {
    Song song;
    song.patternRows = {8};
    song.orders = {0};
    const uint32_t module = load(song, "loops.xm");
    // The 1 here, against 0 in the other tests, is what makes this playback loop, as its checks
    // show.
    const uint32_t play = kit->playModule(module, 1);
    platform::advanceVirtualClock(400 + 100);  // 8 rows of 50 ms, then two more rows
    const PlayStatus s = status(play);
    EXPECT_EQ(s.position, 0) << statusText(s);
    EXPECT_EQ(s.loopCount, 1) << statusText(s);
    // At 500 ms row 2 is just starting, so row 1 or 2 is accepted.
    EXPECT_TRUE(s.row == 1 || s.row == 2) << statusText(s);
}

TEST_F(Kit, StopFadesOutOverHalfASecondInsteadOfCutting) {
    kit->close();
    platform::Settings settings;
    const std::string wav = wavPath("fade.wav");
    settings.audioOut = wav.c_str();
    start(settings);
    Song song;
    song.sound = Sound::Tone;
    song.noteEveryRows = 16;
    const uint32_t module = load(song, "fade.xm");
    const uint32_t play = kit->playModule(module, 0);
    platform::advanceVirtualClock(200);
    // The WAV starts at the clock's zero and playback starts there, so the stop falls at frame 200
    // × 48 = 9600.
    const size_t stopFrame = 200 * 48;
    kit->stopPlayback(play);
    platform::advanceVirtualClock(700);
    kit->close();

    const kittest::Wav audio = kittest::readWav(wav);
    ASSERT_TRUE(audio.ok);
    // 24000 frames is half a second at 48 kHz, the fade's length.
    const size_t fade = 24000;
    // The tone's level over the last 10 ms before the stop is the reference for every check below.
    const int playing = kittest::peak(audio, stopFrame - 480, stopFrame);
    ASSERT_GT(playing, 3000) << "the tone plays before the stop";
    const int fadeStart = kittest::peak(audio, stopFrame, stopFrame + 24);
    // A 5 ms window ending halfway through the fade must sit between 35 and 65 percent of the
    // playing level.
    const int fadeMiddle = kittest::peak(audio, stopFrame + fade / 2 - 240, stopFrame + fade / 2);
    const int fadeEnd = kittest::peak(audio, stopFrame + fade - 240, stopFrame + fade);
    const int after = kittest::peak(audio, stopFrame + fade, audio.frames());
    EXPECT_GE(fadeStart, playing * 8 / 10) << "first 0.5 ms after stop: got " << fadeStart << ", playing " << playing;
    EXPECT_GE(fadeMiddle, playing * 35 / 100) << "halfway: got " << fadeMiddle << ", playing " << playing;
    EXPECT_LE(fadeMiddle, playing * 65 / 100) << "halfway: got " << fadeMiddle << ", playing " << playing;
    // The last 5 ms of the fade must be at most 2 percent, and every frame after it silent.
    EXPECT_LE(fadeEnd, playing * 2 / 100) << "last 5 ms of the fade: got " << fadeEnd << ", playing " << playing;
    EXPECT_EQ(after, 0) << "after the fade";
}

TEST_F(Kit, ChangeOfModuleStartsTheNewOneFromItsFirstRow) {
    Song first;
    first.patternRows = {16, 16};
    first.orders = {0, 1};
    Song second;
    second.patternRows = {8, 8, 8};
    second.orders = {2, 1, 0};
    second.channels = 3;
    const uint32_t moduleA = load(first, "first.xm");
    const uint32_t playA = kit->playModule(moduleA, 0);
    // 900 ms of 50 ms rows is 18 rows: order 0 holds 16, so order 1 row 2.
    platform::advanceVirtualClock(900);  // order 1, row 2
    kit->stopPlayback(playA);
    const PlayStatus stoppedAt = status(playA);
    kit->freeModule(moduleA);
    // The freed handle gives no playback.
    EXPECT_EQ(kit->playModule(moduleA, 0), 0u) << "a freed module cannot be played";

    const uint32_t moduleB = load(second, "second.xm");
    ASSERT_NE(moduleB, 0u);
    const uint32_t playB = kit->playModule(moduleB, 0);
    const PlayStatus startB = status(playB);
    // The second song's order table is {2, 1, 0}, so its order 0 plays pattern 2.
    EXPECT_TRUE(startB.position == 0 && startB.row == 0 && startB.pattern == 2)
        << "got " << statusText(startB) << " pattern " << startB.pattern << ", expected order 0 row 0 pattern 2";
    // 400 ms plays order 0's 8 rows; 75 ms more is inside row 1 of order 1, which plays pattern 1.
    platform::advanceVirtualClock(400 + 75);  // one order of 8 rows, then one and a half rows
    const PlayStatus laterB = status(playB);
    EXPECT_TRUE(laterB.position == 1 && laterB.row == 1 && laterB.pattern == 1)
        << "got " << statusText(laterB) << " pattern " << laterB.pattern << ", expected order 1 row 1 pattern 1";
    // The stopped playback keeps reporting where it stopped while another plays.
    const PlayStatus stillA = status(playA);
    EXPECT_TRUE(stillA.position == stoppedAt.position && stillA.row == stoppedAt.row && stoppedAt.position == 1)
        << "the stopped playback: got " << statusText(stillA) << ", stopped at " << statusText(stoppedAt);
}

TEST_F(Kit, SetPositionReportsTheNewOrderAndRowAtOnceAndPlaysOnFromThere) {
    Song song;
    song.patternRows = {16, 16};
    song.orders = {0, 1};
    const uint32_t module = load(song, "seek.xm");
    const uint32_t play = kit->playModule(module, 0);
    platform::advanceVirtualClock(10);
    kit->setPosition(play, 1, 4);
    const PlayStatus atOnce = status(play);
    EXPECT_TRUE(atOnce.position == 1 && atOnce.row == 4) << "got " << statusText(atOnce) << ", expected order 1 row 4";
    // 52 ms after the seek to row 4 the 50 ms row has passed, so row 5.
    platform::advanceVirtualClock(52);
    const PlayStatus later = status(play);
    EXPECT_TRUE(later.position == 1 && later.row == 5) << "got " << statusText(later) << ", expected order 1 row 5";
}

TEST_F(Kit, ReplayingAModuleStartsItFromTheBeginning) {
    Song song;
    song.patternRows = {16, 16};
    song.orders = {0, 1};
    const uint32_t module = load(song, "replay.xm");
    uint32_t play = kit->playModule(module, 0);
    platform::advanceVirtualClock(1000);
    kit->stopPlayback(play);
    play = kit->playModule(module, 0);
    // 110 ms from the replay is inside row 2 (100 to 150 ms), which only a restart from row 0
    // gives.
    platform::advanceVirtualClock(110);
    const PlayStatus s = status(play);
    EXPECT_TRUE(s.position == 0 && s.row == 2) << "got " << statusText(s) << ", expected order 0 row 2";
}

// ---- timer ---------------------------------------------------------------------------------------

int TimerCalls = 0;
// Counts every call of the timer installed below.
void countCall() { ++TimerCalls; }

TEST_F(Kit, TimerCallsBackAtTheAskedRateUntilRemoved) {
    struct Case {
        uint32_t milliHertz;
        int callsIn100Ms;
    };
    // Rates are in millihertz: 1000000 is 1000 Hz, 100 calls in 100 ms; 70000 is 70 Hz, 7 calls; 0
    // gives no calls.
    const Case cases[] = {{1000000, 100}, {500000, 50}, {300000, 30}, {70000, 7}, {0, 0}};
    for (const Case& c : cases) {
        TimerCalls = 0;
        kit->installTimer(c.milliHertz, false, countCall);
        platform::advanceVirtualClock(100);
        EXPECT_EQ(TimerCalls, c.callsIn100Ms) << c.milliHertz << " mHz";
        // After removeTimers a further 10 ms must add no calls.
        kit->removeTimers();
        platform::advanceVirtualClock(10);
        EXPECT_EQ(TimerCalls, c.callsIn100Ms) << c.milliHertz << " mHz: calls after removal";
    }
}

// ---- outputs -------------------------------------------------------------------------------------

TEST_F(Kit, VirtualClockOpensNoDeviceAndSaysNoSound) {
    platform::SoundDevice device{};
    kit->deviceInfo(&device);
    EXPECT_STREQ(device.cardName, "no sound");
    // With no device the port, irq and dma are all reported as 0.
    EXPECT_EQ(device.port, 0u);
    EXPECT_EQ(device.irq, 0);
    EXPECT_EQ(device.dma, 0);
    EXPECT_EQ(platform::kit::outputKind(), platform::kit::OutputKind::Virtual);
}

// The null output renders at the clock's pace: after any number of uneven steps the frames rendered
// are exactly the elapsed time's worth, and the status is where libopenmpt's timing puts it.
TEST_F(Kit, NoSoundRendersAtTheClocksPaceWithoutDriftOrADevice) {
    kit->close();
    platform::Settings settings;
    settings.noSound = true;
    const std::string wav = wavPath("null.wav");
    settings.audioOut = wav.c_str();
    // The manual clock starts at 5 s so elapsed times are taken from a nonzero origin.
    kittest::ManualMicroseconds = 5000000;
    start(settings, &kittest::ManualClock);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "no audio device layer with no sound";
    EXPECT_EQ(platform::kit::outputKind(), platform::kit::OutputKind::Null);

    Song song;
    song.patternRows = {16, 16};
    song.orders = {0, 1};
    const std::vector<uint8_t> bytes = xmfixture::build(song);
    const kittest::Timeline reference = kittest::referenceTimeline(bytes);
    const uint32_t module = kit->loadModule(xmfixture::writeTemporary(bytes, "null.xm").c_str());
    const uint32_t play = kit->playModule(module, 0);
    const uint64_t playUs = kittest::ManualMicroseconds;
    // 3001 steps of 333 us: a third of a millisecond never adds up to a whole number of frames.
    for (int i = 0; i < 3001; ++i) {
        kittest::ManualMicroseconds += 333;
        status(play);
    }
    const PlayStatus s = status(play);
    // 3001 steps of 333 us are 999333 us, so 999333 × 48000 / 1000000 rounds down to 47967 frames.
    const uint64_t playedFrames = (kittest::ManualMicroseconds - playUs) * 48000 / 1000000;
    const auto expected = std::find_if(reference.rows.rbegin(), reference.rows.rend(),
                                       [&](const kittest::RowStart& r) { return r.frame <= playedFrames; });
    EXPECT_TRUE(s.position == expected->order && s.row == expected->row)
        << "got " << statusText(s) << ", expected order " << expected->order << " row " << expected->row;
    platform::SoundStats stats{};
    kit->readStats(&stats);
    // 3001 reads in the loop and one after it must all be counted.
    EXPECT_GT(stats.offsetReads, 3000u);
    // One frame at 48 kHz lasts about 20.8 us, so the offset stays within a frame either way.
    EXPECT_LE(std::abs(stats.offsetMinUs), 21) << "a/v offset min " << stats.offsetMinUs << " us";
    EXPECT_LE(std::abs(stats.offsetMaxUs), 21) << "a/v offset max " << stats.offsetMaxUs << " us";
    // Measured from the clock's start at 5 s, so the WAV must hold frames for all the elapsed
    // time, not just from the play call.
    const uint64_t elapsedUs = kittest::ManualMicroseconds - 5000000;
    kit->close();
    const kittest::Wav audio = kittest::readWav(wav);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.frames(), elapsedUs * 48000 / 1000000) << "frames rendered for " << elapsedUs << " us";
    kittest::ManualMicroseconds = 0;
}

std::vector<int16_t> SinkSamples;
void collectSamples(const int16_t* frames, uint32_t count) {
    // Each frame is two interleaved samples, so count frames add 2 × count values.
    SinkSamples.insert(SinkSamples.end(), frames, frames + 2 * count);
}

TEST_F(Kit, TheRenderedAudioSinkGetsExactlyWhatTheWavFileGets) {
    kit->close();
    platform::Settings settings;
    const std::string wav = wavPath("sink.wav");
    settings.audioOut = wav.c_str();
    start(settings);
    SinkSamples.clear();
    platform::kit::setRenderedAudioSink(collectSamples);
    Song song;
    song.sound = Sound::Tone;
    const uint32_t play = kit->playModule(load(song, "sink.xm"), 0);
    platform::advanceVirtualClock(123);
    kit->stopPlayback(play);
    platform::advanceVirtualClock(10);
    kit->close();
    platform::kit::setRenderedAudioSink(nullptr);
    const kittest::Wav audio = kittest::readWav(wav);
    ASSERT_TRUE(audio.ok);
    // 123 ms of play and 10 ms after the stop make 133 ms, 6384 frames, in the file.
    EXPECT_EQ(audio.frames(), 133u * 48) << "frames for 133 ms";
    // The sink's samples must equal the file's sample for sample, not just in count.
    EXPECT_TRUE(SinkSamples == audio.samples)
        << "sink " << SinkSamples.size() << " samples, file " << audio.samples.size();
    EXPECT_GT(kittest::peak(audio, 0, audio.frames()), 3000) << "the tone is in both";
}

TEST_F(Kit, TheCreditNamesLibopenmptAndItsVersion) {
    const std::string credit = kit->playerCredit();
    // rfind at position 0 checks that the credit begins with the text.
    EXPECT_EQ(credit.rfind("libopenmpt 0.", 0), 0u) << credit;
}

}  // namespace
