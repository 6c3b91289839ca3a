// The drums: sound files read through the kit reader, the list of kit files with their licences,
// and the break, whose rows the songs reach with sample offsets.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "composer.h"
#include "drumkit.h"
#include "voices.h"

namespace {

// A sound file written here through libsndfile: frames of `channels` interleaved values, in `format`.
std::string writeSound(const char* name, int rate, int channels, const std::vector<double>& interleaved, int format) {
    const std::string path = ::testing::TempDir() + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return path;
    sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()) / channels);
    sf_close(f);
    return path;
}

TEST(KitRecording, MixesBothSidesAtTheFilesRateScaledToItsPeak) {
    // Left a 1 kHz tone at half scale, right the same tone a quarter as loud; FLAC and WAV alike.
    std::vector<double> frames;
    for (int i = 0; i < 4800; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0);
        frames.push_back(v);
        frames.push_back(v / 4);
    }
    const struct {
        const char* name;
        int format;
    } files[] = {{"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24}, {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}};
    for (const auto& file : files) {
        const std::string path = writeSound(file.name, 48000, 2, frames, file.format);
        music::Recording r;
        ASSERT_TRUE(music::readRecording(path, r)) << path;
        EXPECT_EQ(r.rate, 48000) << path;
        EXPECT_FALSE(r.looped) << path;
        ASSERT_EQ(r.data.size(), 4800u) << path;
        EXPECT_EQ(*std::max_element(r.data.begin(), r.data.end()), 32767) << path;
        // A quarter period in, the tone is at its crest.
        EXPECT_NEAR(r.data[12], 32767, 40) << path;
        EXPECT_NEAR(r.data[36], -32767, 40) << path;
    }
}

TEST(KitRecording, RefusesAFileThatIsMissingOrSilent) {
    music::Recording r;
    EXPECT_FALSE(music::readRecording(::testing::TempDir() + "no-such-drum.wav", r));
    // Both sides cancel: nothing is left to hear.
    const std::vector<double> opposite = {0.5, -0.5, 0.25, -0.25, -0.5, 0.5};
    const std::string cancels = writeSound("cancels.wav", 44100, 2, opposite, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_FALSE(music::readRecording(cancels, r));
}

// The modules ship with the program and its page: every kit file the instruments are made of
// must be listed, with a licence that lets it ship under the project's own, and nothing else.
TEST(KitSamples, EveryDrumFileIsListedWithALicenceThatLetsTheModulesShip) {
    std::ifstream list(VOREX_KIT_SAMPLES);
    ASSERT_TRUE(list) << VOREX_KIT_SAMPLES;
    const std::set<std::string> shippable = {"CC0", "CC-BY-3.0", "GPL-2+ with composition exception"};
    std::set<std::string> listed;
    std::string line;
    bool header = true;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u) << line;
        if (header) {
            header = false;
            continue;
        }
        EXPECT_TRUE(shippable.count(fields[2])) << fields[0] << "/" << fields[1] << ": licence " << fields[2];
        EXPECT_FALSE(fields[3].empty()) << fields[1] << ": no author";
        listed.insert(fields[0] + "/" + fields[1]);
    }
    const std::vector<std::string> used = music::kitFiles();
    const std::set<std::string> usedSet(used.begin(), used.end());
    for (const std::string& file : usedSet) EXPECT_TRUE(listed.count(file)) << file << " is used but not listed";
    for (const std::string& file : listed) EXPECT_TRUE(usedSet.count(file)) << file << " is listed but not used";
}

// The songs cut the break up by starting it at a row with the sample offset effect: at the
// song's tempo each row must be BreakRowFrames of the sample, and each eighth note of the bar (a
// stroke on every one) must begin there.
TEST(Break, EveryEighthBeginsWhereItsSampleOffsetPointsAndKeepsTheSongsTempo) {
    for (const int bpm : {music::FirstModuleBpm, music::SecondModuleBpm}) {
        const music::Instrument in = music::makeInstrument(music::Voice::breakbeat, bpm);
        ASSERT_EQ(in.samples.size(), 1u);
        const music::Sample& s = in.samples[0];
        ASSERT_GE(s.data.size(), static_cast<size_t>(music::BreakRows * music::BreakRowFrames)) << bpm;
        // C-4 plays the sample at 8363 Hz times its tuning; a row lasts 15 / bpm seconds.
        const double rate = 8363.0 * std::exp2((s.relativeNote * 128 + s.finetune) / 1536.0);
        EXPECT_NEAR(rate * 15.0 / bpm / music::BreakRowFrames, 1.0, 0.002)
            << bpm << " BPM: played at " << rate << " Hz";
        // A stroke's crack is its steepest part: the largest step between neighbouring frames,
        // which the low ring of an earlier kick does not reach.
        auto crack = [&](long from, long to) {
            int m = 0;
            for (long i = std::max(from, 1L); i < to; ++i)
                m = std::max(m, std::abs(s.data[static_cast<size_t>(i)] - s.data[static_cast<size_t>(i - 1)]));
            return m;
        };
        const long window = 64;  // 3 ms
        for (int row = 2; row < music::BreakRows; row += 2) {
            const long at = row * music::BreakRowFrames;
            EXPECT_GT(crack(at, at + window), 2 * crack(at - window, at))
                << bpm << " BPM: no stroke where row " << row << " begins";
        }
    }
}

}  // namespace
