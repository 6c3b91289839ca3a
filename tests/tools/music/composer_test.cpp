// The composed modules as the show hears them: played once through libopenmpt at its default
// settings, checked against the timeline the pictures are written for, for level, and read a
// second time by libxmp. The voices are checked for pitch one note at a time.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "assets/content.h"
#include "composer.h"
#include "render.h"
#include "voices.h"

namespace {

using music::Module;
using musictest::Rate;
using musictest::Rendering;

struct Song {
    const char* file;
    Module (*compose)();
    int orders;
    int bpm;
    std::vector<int> cues;  // the orders its scenes wait for, in the order they come
};
// Test listings name the song instead of dumping its bytes.
void PrintTo(const Song& song, std::ostream* out) { *out << song.file; }

const Song Songs[] = {
    {"vxpart1.xm", music::composeFirstModule, music::FirstModuleOrders, music::FirstModuleBpm,
     {content::first::CaptionIn, content::first::CaptionOut, content::first::TitleIn, content::first::PictureFade,
      content::first::LensEnd}},
    {"vxpart2.xm", music::composeSecondModule, music::SecondModuleOrders, music::SecondModuleBpm,
     {content::second::Rise, content::second::FirstCredit, content::second::WaterAlone, content::second::WaterFade,
      content::second::TunnelIn, content::second::ShadowRise, content::second::FigureRise, content::second::Finale,
      content::second::LogoFade, content::second::TunnelEnd}},
};

// Each song is composed and played once for the whole suite.
struct Played {
    Module module;
    std::vector<uint8_t> bytes;
    Rendering audio;
};
const Played& played(const Song& song) {
    static std::map<std::string, Played> cache;
    auto it = cache.find(song.file);
    if (it == cache.end()) {
        Played p;
        p.module = song.compose();
        music::writeModule(p.module, p.bytes);
        p.audio = musictest::render(p.module);
        it = cache.emplace(song.file, std::move(p)).first;
    }
    return it->second;
}

class ComposedSong : public ::testing::TestWithParam<Song> {};

std::string songName(const ::testing::TestParamInfo<Song>& info) { return info.param.file[6] == '1' ? "part1" : "part2"; }

TEST_P(ComposedSong, HasTheShowsOrdersOf64RowsAtSpeed6) {
    const Song& song = GetParam();
    const Module& m = played(song).module;
    EXPECT_EQ(static_cast<int>(m.orders.size()), song.orders) << song.file;
    EXPECT_EQ(m.speed, 6) << song.file;
    EXPECT_EQ(m.bpm, song.bpm) << song.file;
    EXPECT_GE(song.bpm, 125) << song.file;
    EXPECT_LE(song.bpm, 140) << song.file;
    for (size_t o = 0; o < m.orders.size(); ++o) {
        EXPECT_EQ(m.patterns[m.orders[o]].rows, 64) << song.file << " order " << o;
    }
}

// The scenes wait for their cues as for moments: each must come after the one before it, inside
// the module, and the module must end with the order its last scene ends on (module 1's tail,
// which the show cuts; module 2's final chord, which the closing second hears), so no scene waits
// for an order the music never plays and none is cut short by orders the show never hears.
TEST_P(ComposedSong, PlaysEveryCueOfItsScenesInTurnAndEndsOnTheLast) {
    const Song& song = GetParam();
    const Module& m = played(song).module;
    const Rendering& r = played(song).audio;
    ASSERT_TRUE(r.loaded);
    int previous = -1;
    for (const int cue : song.cues) {
        EXPECT_GT(cue, previous) << song.file << ": cues out of turn";
        EXPECT_NE(std::find(r.order.begin(), r.order.end(), cue), r.order.end())
            << song.file << ": order " << cue << " never plays";
        previous = cue;
    }
    EXPECT_EQ(static_cast<int>(m.orders.size()), song.cues.back() + 1) << song.file;
    EXPECT_EQ(song.cues.front(), 0) << song.file << ": the first scene starts with the module";
}

// The frame log records position and row: nothing may move a row's time.
TEST_P(ComposedSong, NeverJumpsBreaksDelaysOrLoopsAPatternOrChangesTempo) {
    const Song& song = GetParam();
    const Module& m = played(song).module;
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        for (size_t i = 0; i < m.patterns[p].cells.size(); ++i) {
            const music::Cell& c = m.patterns[p].cells[i];
            const bool delaysOrLoops = c.effect == music::fxcode::Extended && (c.param >> 4 == 0xE || c.param >> 4 == 0x6);
            const bool moves = c.effect == music::fxcode::PositionJump || c.effect == music::fxcode::PatternBreak ||
                               c.effect == music::fxcode::SetSpeed || delaysOrLoops;
            EXPECT_FALSE(moves) << song.file << " pattern " << p << " row " << i / m.channels << " channel "
                                << i % m.channels << ": effect " << int(c.effect) << " param " << int(c.param);
        }
    }
}

TEST_P(ComposedSong, PlaysEveryOrderOnceInTurnAndStops) {
    const Song& song = GetParam();
    const Rendering& r = played(song).audio;
    ASSERT_TRUE(r.loaded) << song.file << " did not load in libopenmpt";
    ASSERT_FALSE(r.order.empty());
    EXPECT_EQ(r.order.front(), 0);
    EXPECT_EQ(r.row.front(), 0);
    for (size_t b = 1; b < r.order.size(); ++b) {
        const bool forward = r.order[b] > r.order[b - 1] || (r.order[b] == r.order[b - 1] && r.row[b] >= r.row[b - 1]);
        ASSERT_TRUE(forward) << song.file << " went from order " << r.order[b - 1] << " row " << r.row[b - 1]
                             << " back to order " << r.order[b] << " row " << r.row[b];
    }
    EXPECT_EQ(r.order.back(), song.orders - 1) << song.file << " ended in the wrong order";
}

TEST_P(ComposedSong, EachOrderStartsOnTheShowsSecond) {
    const Song& song = GetParam();
    const Rendering& r = played(song).audio;
    ASSERT_TRUE(r.loaded);
    const double pattern = music::patternSeconds(song.bpm);
    const double ticks = song.orders * 64.0 * 6.0;
    // The player counts each tick in whole output samples: up to one sample short per tick.
    EXPECT_NEAR(r.durationSeconds, song.orders * pattern, ticks / Rate) << song.file;
    for (int o = 1; o < song.orders; ++o) {
        const auto first = std::find(r.order.begin(), r.order.end(), o);
        ASSERT_NE(first, r.order.end()) << song.file << " never reached order " << o;
        const double heard = static_cast<double>(first - r.order.begin()) * 0.01;
        EXPECT_NEAR(heard, o * pattern, 0.03) << song.file << " order " << o << " began at " << heard << " s";
    }
}

// RMS of both channels over the samples [from, to), in dBFS.
double rmsDb(const Rendering& r, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(r.left[i]) * r.left[i] + double(r.right[i]) * r.right[i];
    return 10 * std::log10(std::max(sum / (2.0 * double(to - from)), 1e-20));
}

TEST_P(ComposedSong, NoOrderIsSilent) {
    const Song& song = GetParam();
    const Rendering& r = played(song).audio;
    ASSERT_TRUE(r.loaded);
    const size_t block = Rate / 100;
    for (int o = 0; o < song.orders; ++o) {
        const auto first = std::find(r.order.begin(), r.order.end(), o);
        ASSERT_NE(first, r.order.end()) << song.file << " never reached order " << o;
        const auto last = std::find_if(first, r.order.end(), [o](int x) { return x != o; });
        const size_t from = static_cast<size_t>(first - r.order.begin()) * block;
        const size_t to = std::min(static_cast<size_t>(last - r.order.begin()) * block, r.left.size());
        const double level = rmsDb(r, from, to);
        EXPECT_GT(level, -40.0) << song.file << " order " << o << " is " << level << " dBFS RMS";
    }
}

// The largest absolute value of the signal four times oversampled (a 32-tap windowed sinc per
// in-between point), looked for only where the signal already comes near the limit.
double truePeak(const std::vector<float>& x) {
    constexpr int Taps = 16;
    double peak = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        peak = std::max(peak, static_cast<double>(std::fabs(x[n])));
        if (std::fabs(x[n]) < 0.5f || n < Taps || n + Taps >= x.size()) continue;
        for (int phase = 1; phase < 4; ++phase) {
            const double frac = phase / 4.0;
            double y = 0;
            for (int k = -Taps + 1; k <= Taps; ++k) {
                const double t = k - frac;  // distance from the in-between point to sample n + k
                const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
                const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * t / Taps);
                y += x[static_cast<size_t>(static_cast<long>(n) + k)] * sinc * window;
            }
            peak = std::max(peak, std::fabs(y));
        }
    }
    return peak;
}

TEST_P(ComposedSong, TruePeakStaysBelowMinusOneDecibel) {
    const Song& song = GetParam();
    const Rendering& r = played(song).audio;
    ASSERT_TRUE(r.loaded);
    const double limit = std::pow(10.0, -1.0 / 20);
    const double peak = std::max(truePeak(r.left), truePeak(r.right));
    EXPECT_LE(peak, limit) << song.file << " true peak " << 20 * std::log10(peak) << " dBTP, expected at most -1";
}

// The largest jump between neighbouring samples of `r` (both sides), where it is, and when.
struct Step {
    double size = 0;
    size_t at = 0;
};
Step largestStep(const Rendering& r) {
    Step largest;
    for (const std::vector<float>* side : {&r.left, &r.right}) {
        for (size_t i = 1; i < side->size(); ++i) {
            const double step = std::fabs(double((*side)[i]) - double((*side)[i - 1]));
            if (step > largest.size) largest = {step, i};
        }
    }
    return largest;
}

std::string where(const Rendering& r, const Step& step) {
    const size_t block = step.at / (Rate / 100);
    return "steps by " + std::to_string(step.size) + " at " + std::to_string(double(step.at) / Rate) + " s (order " +
           std::to_string(r.order[block]) + ", row " + std::to_string(r.row[block]) + ")";
}

// Which of the song's instrument numbers (1 on) are drums.
std::vector<bool> drumInstruments(const Module& m) {
    std::vector<bool> drum(m.instruments.size() + 1, false);
    for (int v = 0; v < music::VoiceCount; ++v) {
        const music::VoiceSource& source = music::voiceSource(static_cast<music::Voice>(v));
        for (size_t i = 0; i < m.instruments.size(); ++i) {
            if (source.drum && m.instruments[i].name == source.name) drum[i + 1] = true;
        }
    }
    return drum;
}

// The song with every drum note taken out: what is left are the pitched instruments.
Module withoutDrums(Module m) {
    const std::vector<bool> drum = drumInstruments(m);
    for (music::Pattern& p : m.patterns) {
        for (music::Cell& c : p.cells) {
            if (drum[c.instrument]) c = music::Cell{};
        }
    }
    return m;
}

// A click is a jump between neighbouring samples: at a note's start or end, or a loop's seam.
// Notes struck together add their slopes, so whole songs are looked at, on both sides, at the
// show's own rate. The pitched instruments must stay below a tenth of full scale; a bright drum
// steps by nature (a hat's noise near 10 kHz moves by more than its own peak from one sample to
// the next), so the whole mix is held below a fifth.
TEST_P(ComposedSong, PitchedInstrumentsNeverStepByATenthOfFullScale) {
    const Song& song = GetParam();
    const Rendering r = musictest::render(withoutDrums(played(song).module));
    ASSERT_TRUE(r.loaded);
    const Step step = largestStep(r);
    EXPECT_LT(step.size, 0.1) << song.file << " without its drums " << where(r, step);
}

TEST_P(ComposedSong, TheWholeMixNeverStepsByAFifthOfFullScale) {
    const Song& song = GetParam();
    const Rendering& r = played(song).audio;
    ASSERT_TRUE(r.loaded);
    const Step step = largestStep(r);
    EXPECT_LT(step.size, 0.2) << song.file << " " << where(r, step);
}

TEST_P(ComposedSong, FitsIn700KilobytesAndIsTheSameEveryTime) {
    const Song& song = GetParam();
    const std::vector<uint8_t>& bytes = played(song).bytes;
    EXPECT_LE(bytes.size(), 700u * 1024) << song.file << " is " << bytes.size() << " bytes";
    std::vector<uint8_t> again;
    ASSERT_EQ(music::writeModule(song.compose(), again), music::WriteStatus::ok);
    EXPECT_TRUE(again == bytes) << song.file << " came out different on a second run";
}

TEST_P(ComposedSong, LibxmpReadsTheSameOrdersAndRows) {
    const Song& song = GetParam();
    const std::vector<uint8_t>& bytes = played(song).bytes;
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())), 0) << song.file;
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    const Module& m = played(song).module;
    EXPECT_EQ(info.mod->len, song.orders) << song.file;
    EXPECT_EQ(info.mod->chn, m.channels) << song.file;
    EXPECT_EQ(info.mod->ins, static_cast<int>(m.instruments.size())) << song.file;
    EXPECT_EQ(info.mod->spd, 6) << song.file;
    EXPECT_EQ(info.mod->bpm, song.bpm) << song.file;
    for (int o = 0; o < song.orders; ++o) {
        EXPECT_EQ(info.mod->xxo[o], m.orders[static_cast<size_t>(o)]) << song.file << " order " << o;
        EXPECT_EQ(info.mod->xxp[info.mod->xxo[o]]->rows, 64) << song.file << " order " << o;
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}

INSTANTIATE_TEST_SUITE_P(Music, ComposedSong, ::testing::ValuesIn(Songs), songName);

// The show cuts module 1 as soon as order 5 begins (and fades the cut over half a second): the
// music must already be near silence then, its last order heard to the end.
TEST(FirstSong, IsNearSilenceWhereTheShowCutsIt) {
    const Rendering& r = played(Songs[0]).audio;
    ASSERT_TRUE(r.loaded);
    const auto cue = std::find(r.order.begin(), r.order.end(), content::first::LensEnd);
    ASSERT_NE(cue, r.order.end());
    const size_t at = static_cast<size_t>(cue - r.order.begin()) * (Rate / 100);
    float peak = 0;
    for (size_t i = at - Rate / 20; i < std::min(at + Rate / 2, r.left.size()); ++i)
        peak = std::max({peak, std::fabs(r.left[i]), std::fabs(r.right[i])});
    const double db = 20 * std::log10(std::max(peak, 1e-9f));
    EXPECT_LT(db, -40.0) << "from 50 ms before order 5 to 0.5 s into it the peak is " << db << " dBFS";
}

// The show fades module 1 out as order 5 begins and starts module 2 as the next scene does: for
// no gap of silence on top of the picture's black, module 1 must still be heard (above -50 dBFS)
// in every 10 ms of its last quarter second, and module 2 within its first 50 ms.
TEST(Handover, LeavesNoQuarterSecondOfSilenceBetweenTheModules) {
    const Rendering& first = played(Songs[0]).audio;
    const Rendering& second = played(Songs[1]).audio;
    ASSERT_TRUE(first.loaded && second.loaded);
    const size_t block = Rate / 100;
    auto peakDb = [](const Rendering& r, size_t from, size_t to) {
        float peak = 0;
        for (size_t i = from; i < to; ++i) peak = std::max({peak, std::fabs(r.left[i]), std::fabs(r.right[i])});
        return 20 * std::log10(std::max(peak, 1e-9f));
    };
    const auto cue = std::find(first.order.begin(), first.order.end(), content::first::LensEnd);
    ASSERT_NE(cue, first.order.end());
    const size_t cut = static_cast<size_t>(cue - first.order.begin()) * block;
    for (size_t from = cut - Rate / 4; from < cut; from += block) {
        const double db = peakDb(first, from, from + block);
        EXPECT_GT(db, -50.0) << "module 1 is " << db << " dBFS " << double(cut - from) / Rate << " s before order 5";
    }
    const double start = peakDb(second, 0, Rate / 20);
    EXPECT_GT(start, -50.0) << "module 2's first 50 ms peak at " << start << " dBFS";
}

// The show stops module 2 one second into its last order (TunnelEnd) with a half-second fade.
// The song must land on its tonic chord, D, at least two seconds before that order begins and
// then strike nothing more, so that the stop fades a chord that rings, not a phrase cut off.
TEST(SecondSong, LandsOnTheTonicChordTwoSecondsBeforeItsLastOrderAndHoldsIt) {
    const Module& m = played(Songs[1]).module;
    const double rowSeconds = music::patternSeconds(music::SecondModuleBpm) / 64;
    const int last = content::second::TunnelEnd * 64;
    const int stop = last + static_cast<int>(std::ceil(1.0 / rowSeconds));
    const std::vector<bool> drum = drumInstruments(m);
    const auto channels = static_cast<size_t>(m.channels);
    std::vector<int> holding(channels, 0), instrument(channels, 0);
    int lastStrike = -1;
    for (int row = 0; row < stop; ++row) {
        const music::Pattern& p = m.patterns[m.orders[static_cast<size_t>(row / 64)]];
        for (size_t ch = 0; ch < channels; ++ch) {
            const music::Cell& c = p.cells[static_cast<size_t>(row % 64) * channels + ch];
            if (c.instrument) instrument[ch] = c.instrument;
            if (c.note == 0 || row > last) {
                if (c.note != 0 && c.note != music::KeyOff) lastStrike = row;
                continue;
            }
            if (c.note == music::KeyOff) {
                holding[ch] = 0;
                continue;
            }
            lastStrike = row;
            holding[ch] = drum[static_cast<size_t>(instrument[ch])] ? 0 : c.note;
        }
    }
    const double landed = (last - lastStrike) * rowSeconds;
    EXPECT_GE(landed, 2.0) << "the last note is struck " << landed << " s before order " << content::second::TunnelEnd;

    // XM notes count from C-0 = 1: the pitch class of note n is (n - 1) % 12; D is 2, F 5, F# 6, A 9.
    std::vector<int> held;
    for (const int n : holding) {
        if (n > 0) held.push_back(n);
    }
    ASSERT_GE(held.size(), 3u) << "fewer than three notes ring into order " << content::second::TunnelEnd;
    const int lowest = *std::min_element(held.begin(), held.end());
    EXPECT_EQ((lowest - 1) % 12, 2) << "the lowest note ringing is not a D";
    bool fifth = false;
    for (const int n : held) {
        const int pitchClass = (n - 1) % 12;
        EXPECT_TRUE(pitchClass == 2 || pitchClass == 5 || pitchClass == 6 || pitchClass == 9)
            << "note " << n << " rings outside the D chord";
        fifth = fifth || pitchClass == 9;
    }
    EXPECT_TRUE(fifth) << "no A rings: not a full D chord";
}

// The chord rings: the first second of the last order is well heard.
TEST(SecondSong, FinalChordSoundsInTheFirstSecondOfTheLastOrder) {
    const Rendering& r = played(Songs[1]).audio;
    ASSERT_TRUE(r.loaded);
    const auto first = std::find(r.order.begin(), r.order.end(), music::SecondModuleOrders - 1);
    ASSERT_NE(first, r.order.end());
    const size_t from = static_cast<size_t>(first - r.order.begin()) * (Rate / 100);
    const double level = rmsDb(r, from, std::min(from + Rate, r.left.size()));
    EXPECT_GT(level, -24.0) << "first second of the final chord is " << level << " dBFS RMS";
}

// ---- voices -------------------------------------------------------------------------------------

// The fundamental of `x` between `minHz` and `maxHz`, from the strongest autocorrelation lag
// refined by a parabola through its neighbours.
double pitchHz(const std::vector<float>& x, double minHz, double maxHz) {
    const int shortest = static_cast<int>(Rate / maxHz), longest = static_cast<int>(Rate / minHz);
    const size_t span = x.size() - static_cast<size_t>(longest) - 1;
    auto correlation = [&](int lag) {
        double s = 0;
        for (size_t i = 0; i < span; ++i) s += double(x[i]) * x[i + static_cast<size_t>(lag)];
        return s;
    };
    int best = shortest;
    double bestValue = -1e30;
    for (int lag = shortest; lag <= longest; ++lag) {
        const double v = correlation(lag);
        if (v > bestValue) {
            bestValue = v;
            best = lag;
        }
    }
    const double before = correlation(best - 1), after = correlation(best + 1);
    const double shift = 0.5 * (before - after) / (before - 2 * bestValue + after);
    return Rate / (best + shift);
}

TEST(Voices, PitchedVoicesSoundAtConcertPitch) {
    struct Case {
        music::Voice voice;
        const char* name;
        int note;  // XM note number
        double hz;
    };
    const Case cases[] = {
        {music::Voice::bass, "bass A-2", 34, 110.0},
        {music::Voice::pad, "pad A-3", 46, 220.0},
        {music::Voice::bell, "bell A-4", 58, 440.0},
        {music::Voice::lead, "lead A-4", 58, 440.0},
        {music::Voice::flute, "flute A-5", 70, 880.0},
        {music::Voice::harp, "harp A-4", 58, 440.0},
    };
    for (const Case& c : cases) {
        Module m;
        m.channels = 2;
        m.orders = {0};
        music::Pattern p;
        p.rows = 16;
        p.cells.assign(32, music::Cell{});
        p.cells[0] = music::Cell{static_cast<uint8_t>(c.note), 1, music::volumeCell(64), 0, 0};
        m.patterns = {p};
        m.instruments = {music::makeInstrument(c.voice, 125)};
        const Rendering r = musictest::render(m);
        ASSERT_TRUE(r.loaded) << c.name;
        // The sustained part, once the recorded attack (a plucked string starts off pitch) is over.
        const std::vector<float> steady(r.left.begin() + Rate / 2, r.left.begin() + 4 * Rate / 5);
        const double got = pitchHz(steady, c.hz / 1.3, c.hz * 1.3);
        const double cents = 1200 * std::log2(got / c.hz);
        EXPECT_LT(std::fabs(cents), 6.0) << c.name << ": got " << got << " Hz, expected " << c.hz << " Hz";
    }
}

}  // namespace
