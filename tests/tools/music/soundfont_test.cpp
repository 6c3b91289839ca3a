// The SoundFont-to-sample step on a small SoundFont written here: one preset, one instrument
// zone, one sine sample with a loop. The sample is read back through the SoundFont reader,
// converted, played through libopenmpt, and its pitch measured against what the zone promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../platform/xm_fixture.h"
#include "render.h"
#include "soundfont.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::append16;
using platform::append32;

void putName(Bytes& b, const char* name, size_t size) { xmfixture::putText(b, name, size); }
void chunk(Bytes& b, const char* id, const Bytes& body) {
    putName(b, id, 4);
    append32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
}
Bytes list(const char* type, const Bytes& chunks) {
    Bytes b;
    // Room for all of it first: g++ 12 at -O3 takes the growing insert for an overread (a false warning).
    b.reserve(4 + chunks.size());
    putName(b, type, 4);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

struct Fixture {
    double hz = 220;        // the sine's true frequency
    uint32_t rate = 22000;  // 100 frames a period at 220 Hz
    int originalPitch = 57; // the sample header's key
    int correction = 0;     // the sample header's pitch correction, cents
    int rootOverride = -1;  // the zone's overriding root key, -1 for none
    bool looped = true;
};
constexpr uint32_t LoopStart = 1000, LoopEnd = 3200, SampleEnd = 3208;

// A SoundFont 2.01 file: preset 0:0 -> instrument -> one zone over all keys -> the sine sample,
// which fades in over the frames before its loop and loops 22 whole periods.
Bytes soundFont(const Fixture& f) {
    Bytes smpl;
    for (uint32_t i = 0; i < SampleEnd; ++i) {
        const double swell = i < LoopStart ? static_cast<double>(i) / LoopStart : 1.0;
        const long value = std::lround(20000 * swell * std::sin(2 * 3.14159265358979 * f.hz * i / f.rate));
        append16(smpl, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(value))));
    }
    for (int i = 0; i < 46; ++i) append16(smpl, 0);

    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    auto presetHeader = [&](const char* name, int bag) {
        putName(phdr, name, 20);
        append16(phdr, 0);
        append16(phdr, 0);
        append16(phdr, bag);
        append32(phdr, 0);
        append32(phdr, 0);
        append32(phdr, 0);
    };
    presetHeader("fixture", 0);
    presetHeader("EOP", 1);
    append16(pbag, 0), append16(pbag, 0), append16(pbag, 1), append16(pbag, 0);
    pmod.assign(10, 0);
    append16(pgen, 41), append16(pgen, 0);  // instrument 0
    append16(pgen, 0), append16(pgen, 0);
    putName(inst, "sine", 20), append16(inst, 0);
    putName(inst, "EOI", 20);
    int gens = 0;
    Bytes zone;
    if (f.rootOverride >= 0) append16(zone, 58), append16(zone, f.rootOverride), ++gens;
    append16(zone, 54), append16(zone, f.looped ? 1 : 0), ++gens;  // sample modes
    append16(zone, 53), append16(zone, 0), ++gens;                 // sample 0, last in the zone
    igen = zone;
    append16(igen, 0), append16(igen, 0);
    append16(inst, 1);
    append16(ibag, 0), append16(ibag, 0), append16(ibag, gens), append16(ibag, 0);
    imod.assign(10, 0);
    auto sampleHeader = [&](const char* name, uint32_t start, uint32_t end, uint32_t loopStart, uint32_t loopEnd,
                            uint32_t rate, int pitch, int correction, int type) {
        putName(shdr, name, 20);
        append32(shdr, start);
        append32(shdr, end);
        append32(shdr, loopStart);
        append32(shdr, loopEnd);
        append32(shdr, rate);
        shdr.push_back(static_cast<uint8_t>(pitch));
        shdr.push_back(static_cast<uint8_t>(static_cast<int8_t>(correction)));
        append16(shdr, 0);
        append16(shdr, type);
    };
    sampleHeader("sine", 0, SampleEnd, LoopStart, LoopEnd, f.rate, f.originalPitch, f.correction, 1);
    sampleHeader("EOS", 0, 0, 0, 0, 0, 0, 0, 0);

    Bytes info, sdta, pdta;
    Bytes version;
    append16(version, 2), append16(version, 1);
    chunk(info, "ifil", version);
    Bytes engine, name;
    putName(engine, "EMU8000", 8);
    putName(name, "fixture", 8);
    chunk(info, "isng", engine);
    chunk(info, "INAM", name);
    chunk(sdta, "smpl", smpl);
    chunk(pdta, "phdr", phdr), chunk(pdta, "pbag", pbag), chunk(pdta, "pmod", pmod), chunk(pdta, "pgen", pgen);
    chunk(pdta, "inst", inst), chunk(pdta, "ibag", ibag), chunk(pdta, "imod", imod), chunk(pdta, "igen", igen);
    chunk(pdta, "shdr", shdr);
    Bytes body;
    putName(body, "sfbk", 4);
    chunk(body, "LIST", list("INFO", info));
    chunk(body, "LIST", list("sdta", sdta));
    chunk(body, "LIST", list("pdta", pdta));
    Bytes file;
    putName(file, "RIFF", 4);
    append32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::string writeFont(const Fixture& f, const char* name) {
    const std::string path = ::testing::TempDir() + name;
    const Bytes bytes = soundFont(f);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// The frequency of a steady sine from its rising zero crossings, interpolated between frames.
double sineHz(const std::vector<float>& x, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * musictest::Rate / (last - first) : 0;
}

music::Module oneNote(const music::Sample& sample, int note) {
    music::Module m;
    m.channels = 1;
    m.orders = {0};
    music::Pattern p;
    p.rows = 64;
    p.cells.assign(64, music::Cell{});
    p.cells[0] = music::Cell{static_cast<uint8_t>(note), 1, music::volumeCell(64), 0, 0};
    m.patterns = {p};
    music::Instrument in;
    in.name = "fixture";
    in.samples = {sample};
    m.instruments = {in};
    return m;
}

TEST(SoundFontSample, ReadsTheZonesSampleLoopAndPitch) {
    Fixture f;
    f.originalPitch = 60;
    f.rootOverride = 57;
    f.correction = 12;
    music::SoundFont font(writeFont(f, "zone.sf2"));
    ASSERT_TRUE(font.ok());
    music::Recording note;
    ASSERT_TRUE(font.note(0, 0, 69, note));
    EXPECT_EQ(note.data.size(), SampleEnd);
    EXPECT_EQ(note.rate, 22000);
    EXPECT_TRUE(note.looped);
    EXPECT_EQ(note.loopStart, LoopStart);
    EXPECT_EQ(note.loopEnd, LoopEnd);
    EXPECT_NEAR(note.pitch, 57 - 0.12, 1e-9) << "the zone's root key wins over the header's; correction lowers it";
    EXPECT_FALSE(font.note(0, 5, 69, note)) << "no such preset";
    EXPECT_FALSE(music::SoundFont(::testing::TempDir() + "missing.sf2").ok());
}

TEST(SoundFontSample, KeepsTheLoopWholeAndSeamless) {
    Fixture f;
    music::SoundFont font(writeFont(f, "loop.sf2"));
    music::Recording note;
    ASSERT_TRUE(font.note(0, 0, 57, note));
    // At 22050 Hz the loop is kept once; at 8000 Hz it would be 800 frames, too coarse to tune,
    // and is repeated whole.
    for (const double rate : {22050.0, 8000.0}) {
        music::SampleShape shape;
        shape.rate = rate;
        const music::Sample s = music::toXmSample(note, shape, "sine");
        ASSERT_EQ(s.loop, music::LoopKind::forward) << rate;
        const double scale = rate / f.rate;
        const double loops = s.loopLength / ((LoopEnd - LoopStart) * scale);
        EXPECT_NEAR(loops, std::round(loops), 0.01) << rate << " Hz: the loop is whole source loops";
        EXPECT_EQ(std::round(loops), rate > 20000 ? 1 : 3) << rate;
        EXPECT_NEAR(s.loopStart, LoopStart * scale, 1.0 + LoopStart * scale * 0.005) << rate;
        EXPECT_EQ(s.data.size(), s.loopStart + s.loopLength) << rate << " Hz: the sample ends where its loop does";
        // Across the seam the wave steps no more than anywhere inside the loop.
        int largestStep = 0;
        for (size_t i = s.loopStart + 1; i < s.data.size(); ++i)
            largestStep = std::max(largestStep, std::abs(s.data[i] - s.data[i - 1]));
        const int seam = std::abs(s.data[s.loopStart] - s.data.back());
        EXPECT_LE(seam, largestStep * 102 / 100) << rate << " Hz: seam step " << seam << ", largest inside " << largestStep;
        EXPECT_GT(*std::max_element(s.data.begin(), s.data.end()), 32000) << rate << " Hz: peak at 0.98 of full scale";
    }
}

int largestStep(const std::vector<int16_t>& x, size_t from, size_t to) {
    int largest = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}

// A hit recorded after a quiet lead-in that starts on its loudest sample: a 1 kHz tone from
// its crest. Without a fade-in the stored sample jumps there; with one it starts where the sound
// does, rises from silence, and steps no more than the tone itself.
TEST(SoundFontSample, AttackRisesFromSilenceWhereTheSoundBegins) {
    music::Recording note;
    note.rate = 22050;
    note.data.assign(120, 3);
    for (int i = 0; i < 2205; ++i)
        note.data.push_back(static_cast<int16_t>(std::lround(20000 * std::cos(2 * M_PI * 1000 * i / 22050.0))));
    music::SampleShape plain;
    plain.rate = 22050;
    plain.drum = true;
    plain.maxSeconds = 0.1;
    music::SampleShape soft = plain;
    soft.fadeInSeconds = 0.004;
    const std::vector<int16_t> jumpy = music::toXmSample(note, plain, "hit").data;
    const std::vector<int16_t> x = music::toXmSample(note, soft, "hit").data;
    ASSERT_GT(x.size(), 1000u);
    const int tone = static_cast<int>(32112 * 2 * M_PI * 1000 / 22050);  // its own steepest step at 0.98 FS
    EXPECT_GT(largestStep(jumpy, 0, jumpy.size()), tone * 3 / 2) << "without a fade-in the hit jumps in";
    const int rise = static_cast<int>(0.004 * 22050);
    auto loudest = [](const std::vector<int16_t>& v, int from, int to) {
        int m = 0;
        for (int i = from; i < to; ++i) m = std::max(m, std::abs(static_cast<int>(v[static_cast<size_t>(i)])));
        return m;
    };
    EXPECT_LT(loudest(jumpy, 0, 100), 100) << "the lead-in is there without a fade-in";
    EXPECT_EQ(x[0], 0);
    EXPECT_GT(loudest(x, 0, rise / 4), 2000) << "the quiet lead-in is dropped: the rise begins at once";
    EXPECT_LE(largestStep(x, 0, x.size()), tone * 103 / 100);
    EXPECT_GT(loudest(x, rise, rise + 30), 31000) << "full level after the rise";
}

// On a looped sample the rise stays in the part before the loop: the loop is what it was.
TEST(SoundFontSample, AttackRiseLeavesTheLoopAlone) {
    Fixture f;
    music::SoundFont font(writeFont(f, "rise.sf2"));
    music::Recording note;
    ASSERT_TRUE(font.note(0, 0, 57, note));
    music::SampleShape plain;
    plain.rate = 22050;
    music::SampleShape soft = plain;
    soft.fadeInSeconds = 1.0;  // longer than the part before the loop
    const music::Sample a = music::toXmSample(note, plain, "sine"), b = music::toXmSample(note, soft, "sine");
    ASSERT_EQ(a.data.size(), b.data.size());
    ASSERT_EQ(a.loopStart, b.loopStart);
    ASSERT_GT(b.loopStart, 0u);
    EXPECT_EQ(b.data[0], 0);
    EXPECT_TRUE(std::equal(a.data.begin() + a.loopStart, a.data.end(), b.data.begin() + b.loopStart));
}

TEST(SoundFontSample, PlaysAtThePitchItsZonePromises) {
    struct Case {
        const char* name;
        Fixture font;
        int key;            // MIDI key whose zone is read
        bool drum;
        int xmNote;         // the note played
        double expectedHz;  // within one cent
    };
    auto fixture = [](int pitch, int correction, int root, bool looped) {
        Fixture f;
        f.originalPitch = pitch;
        f.correction = correction;
        f.rootOverride = root;
        f.looped = looped;
        return f;
    };
    const Case cases[] = {
        {"A3 sample, A-4 played", fixture(57, 0, -1, true), 57, false, 58, 440.0},
        {"header says C4, zone's root A3", fixture(60, 0, 57, true), 57, false, 58, 440.0},
        // The header claims the sine is 30 cents flat of A3: the synth plays it 30 cents higher.
        {"pitch correction", fixture(57, 30, -1, true), 57, false, 58, 440.0 * std::pow(2.0, 30 / 1200.0)},
        {"A3 sample, E-5 played", fixture(57, 0, -1, true), 57, false, 65, 440.0 * std::pow(2.0, 7 / 12.0)},
        {"drum on C-4 as recorded", fixture(57, 0, -1, false), 57, true, 49, 220.0},
    };
    for (const Case& c : cases) {
        music::SoundFont font(writeFont(c.font, "pitch.sf2"));
        music::Recording note;
        ASSERT_TRUE(font.note(0, 0, c.key, note)) << c.name;
        music::SampleShape shape;
        shape.rate = 16000;
        shape.drum = c.drum;
        const music::Sample sample = music::toXmSample(note, shape, "sine");
        const musictest::Rendering r = musictest::render(oneNote(sample, c.xmNote));
        ASSERT_TRUE(r.loaded) << c.name;
        // A steady stretch: after the swell for a looped sample, before the end of a one-shot.
        const size_t from = c.drum ? musictest::Rate / 20 : musictest::Rate / 2;
        const size_t to = c.drum ? musictest::Rate / 8 : musictest::Rate;
        const double got = sineHz(r.left, from, to);
        const double cents = 1200 * std::log2(got / c.expectedHz);
        EXPECT_LT(std::fabs(cents), 1.0) << c.name << ": got " << got << " Hz, expected " << c.expectedHz << " rel " << int(sample.relativeNote) << " fine " << int(sample.finetune) << " len " << sample.data.size() << " loop " << sample.loopLength;
    }
}

}  // namespace
