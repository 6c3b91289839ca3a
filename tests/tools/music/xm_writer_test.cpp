// The XM writer: a small module with every feature the composer uses is written, then read back by
// two independent players (libopenmpt and libxmp) field by field; bad records are refused.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "xm_writer.h"

namespace {

using music::Cell;
using music::Envelope;
using music::Instrument;
using music::LoopKind;
using music::Module;
using music::Pattern;
using music::Sample;
using music::WriteStatus;

// Every pattern built here holds rows × Channels cells in row-major order, and the fixture module
// declares the same channel count. The writer refuses a pattern whose cell vector falls short of
// that product.
constexpr int Channels = 3;

// Builds a pattern of default (empty) cells laid out row by row, the layout `at` indexes into. The
// multiplication is done in size_t, so a large row count cannot overflow int first.
Pattern emptyPattern(int rows) {
    Pattern p;
    p.rows = rows;
    p.cells.assign(static_cast<size_t>(rows) * Channels, Cell{});
    return p;
}

// Row-major lookup with no bounds check. Row 5, channel 2 is index 5 × 3 + 2 = 17. Row must be
// below p.rows and channel below Channels.
Cell& at(Pattern& p, int row, int channel) { return p.cells[static_cast<size_t>(row) * Channels + channel]; }

// Extremes next to each other make every delta wrap around 16 bits.
std::vector<int16_t> wrappingData(int frames) {
    // Repeats a five-value cycle. 32767 followed by -32768 gives a difference of -65535, which is
    // 1 once taken modulo 2^16. For large i, case 2's product exceeds 16 bits and the cast folds
    // it back into range, so later frames differ from early ones.
    std::vector<int16_t> d(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        switch (i % 5) {
            case 0: d[i] = 32767; break;
            case 1: d[i] = -32768; break;
            case 2: d[i] = static_cast<int16_t>(i * 37 - 20000); break;
            case 3: d[i] = -1; break;
            default: d[i] = static_cast<int16_t>(-i); break;
        }
    }
    return d;
}

// Three channels, orders 0 1 0 2 over patterns of 64, 32 (empty) and 1 rows; instrument 1 with a
// forward-looped sample, envelopes, vibrato and fadeout; instrument 2 empty; instrument 3 with two
// samples split across the keyboard, the first stored in 8 bits with a forward loop, the second
// ping-pong looped to its very end.
Module fixtureModule() {
    // Speed 5 ticks per row at 140 BPM. The order list plays pattern 0 twice, so one pass covers
    // 64 + 32 + 64 + 1 = 161 rows. The duration check below relies on this.
    Module m;
    m.name = "writer fixture";
    m.channels = Channels;
    m.speed = 5;
    m.bpm = 140;
    m.orders = {0, 1, 0, 2};

    Pattern p0 = emptyPattern(64);
    // Cell fields in brace order are note, instrument, volume column, effect and parameter, as the
    // read-back tables confirm. This cell fills all five so none is dropped by the packing.
    at(p0, 0, 0) = Cell{49, 1, music::volumeCell(32), music::fxcode::Vibrato, 0x37};
    // A cell with only a note and an instrument. The readers must report an empty volume column
    // and no effect for it.
    at(p0, 0, 1) = Cell{61, 3, 0, 0, 0};
    // An effect-only cell with no note or instrument. libxmp reports it as effect type 0xA with
    // parameter 0x0F.
    at(p0, 5, 2) = Cell{0, 0, 0, music::fxcode::VolumeSlide, 0x0F};
    // A volume-column slide rather than a set-volume. libopenmpt reports its value as 5.
    at(p0, 10, 0) = Cell{0, 0, music::VolumeSlideDown + 5, 0, 0};
    // Key-off on the pattern's last row. Both players report it as their own key-off value.
    at(p0, 63, 2) = Cell{music::KeyOff, 0, 0, 0, 0};
    Pattern p2 = emptyPattern(1);
    // Lowest note and, on the next line, highest note 96 with full volume 64 and panning 0xFF.
    // These are the range edges the refusal test pushes past (note 98).
    at(p2, 0, 0) = Cell{1, 1, 0, 0, 0};
    at(p2, 0, 1) = Cell{96, 3, music::volumeCell(64), music::fxcode::SetPanning, 0xFF};
    // Pattern 1 stays 32 rows of nothing, so the writer must still emit every row of an entirely
    // empty pattern.
    m.patterns = {p0, emptyPattern(32), p2};

    Instrument lead;
    lead.name = "lead";
    Sample saw;
    saw.name = "saw";
    saw.data = wrappingData(1000);
    // Loop covers frames 100 to 900 of 1000. Frames past 900 are not compared in the sample test.
    saw.loop = LoopKind::forward;
    saw.loopStart = 100;
    saw.loopLength = 800;
    saw.volume = 48;
    saw.finetune = -37;
    saw.panning = 200;
    saw.relativeNote = -12;
    lead.samples = {saw};
    // Envelope fields are enabled, {tick, value} points, then sustain, loop start and loop end as
    // point indices. libxmp reads them back as sus 2, lps 1 and lpe 3.
    lead.volumeEnvelope = Envelope{true, {{0, 0}, {4, 64}, {20, 40}, {60, 20}}, 2, 1, 3};
    // Disabled, with -1 for no sustain or loop. The two points must still be written, since libxmp
    // reports npt 2.
    lead.panningEnvelope = Envelope{false, {{0, 32}, {10, 48}}, -1, -1, -1};
    lead.vibratoType = 1;
    lead.vibratoSweep = 20;
    // Vibrato depth and fadeout come back from libxmp scaled, as 4 × 8 and 2 × 0x400. Depth 16 is
    // refused.
    lead.vibratoDepth = 8;
    lead.vibratoRate = 16;
    lead.fadeout = 0x400;

    // An instrument without samples. libxmp must report nsm 0 and keep the name.
    Instrument unused;
    unused.name = "unused";

    Instrument split;
    split.name = "split";
    Sample low;
    low.name = "low";
    low.data = wrappingData(300);
    // Stored as 8-bit, so the comparison uses eightBitValue of each 16-bit frame instead of the
    // frame itself.
    low.eightBit = true;
    low.loop = LoopKind::forward;
    low.loopStart = 50;
    low.loopLength = 200;
    Sample high;
    high.name = "high";
    high.data = wrappingData(5000);
    high.loop = LoopKind::pingPong;
    high.loopStart = 1000;
    // 1000 + 4000 ends exactly at the 5000th frame, the largest loop allowed. One more frame of
    // length is refused.
    high.loopLength = 4000;
    split.samples = {low, high};
    // Keys from 48 up select sample 1 ("high"). The instrument test expects key 47 to stay on
    // sample 0.
    for (int k = 48; k < music::NoteCount; ++k) split.keymap[k] = 1;

    m.instruments = {lead, unused, split};
    return m;
}

// A non-ok status is recorded as a non-fatal failure and the bytes are still returned. Callers
// then assert the player loaded them.
std::vector<uint8_t> written(const Module& m) {
    std::vector<uint8_t> bytes;
    const WriteStatus s = music::writeModule(m, bytes);
    EXPECT_EQ(s, WriteStatus::ok) << "got " << music::describeStatus(s);
    return bytes;
}

// ---- libopenmpt -------------------------------------------------------------------------------

struct OpenMpt {
    // Null when libopenmpt refuses the bytes. Tests assert on it before reading anything.
    openmpt_module* mod = nullptr;
    explicit OpenMpt(const std::vector<uint8_t>& bytes) {
        // All logging and error callback arguments are null, so the only failure signal is the
        // null module.
        mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
    }
    ~OpenMpt() { openmpt_module_destroy(mod); }
    // `which` selects one field of the cell (note, instrument, volume, parameter, and so on)
    // through libopenmpt's OPENMPT_MODULE_COMMAND_* constants.
    int command(int pattern, int row, int channel, int which) const {
        return openmpt_module_get_pattern_row_channel_command(mod, pattern, row, channel, which);
    }
    // libopenmpt hands back strings the caller must release with openmpt_free_string. The text is
    // copied into a std::string first, and a null result reads as empty.
    std::string name(const char* (*get)(openmpt_module*, int32_t), int index) const {
        const char* s = get(mod, index);
        std::string out = s ? s : "";
        openmpt_free_string(s);
        return out;
    }
};

TEST(XmWriterOpenMpt, OrdersPatternsRowsAndCountsReadBack) {
    const OpenMpt m(written(fixtureModule()));
    ASSERT_NE(m.mod, nullptr) << "libopenmpt refused the file";
    EXPECT_EQ(openmpt_module_get_num_orders(m.mod), 4);
    const int expectedOrders[] = {0, 1, 0, 2};
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(openmpt_module_get_order_pattern(m.mod, o), expectedOrders[o]) << "order " << o;
    }
    EXPECT_EQ(openmpt_module_get_num_patterns(m.mod), 3);
    EXPECT_EQ(openmpt_module_get_pattern_num_rows(m.mod, 0), 64);
    EXPECT_EQ(openmpt_module_get_pattern_num_rows(m.mod, 1), 32);
    EXPECT_EQ(openmpt_module_get_pattern_num_rows(m.mod, 2), 1);
    EXPECT_EQ(openmpt_module_get_num_channels(m.mod), Channels);
    EXPECT_EQ(openmpt_module_get_num_instruments(m.mod), 3);
    EXPECT_EQ(openmpt_module_get_num_samples(m.mod), 3);
    EXPECT_EQ(m.name(openmpt_module_get_instrument_name, 0), "lead");
    EXPECT_EQ(m.name(openmpt_module_get_instrument_name, 2), "split");
    EXPECT_EQ(m.name(openmpt_module_get_sample_name, 2), "high");
    // 161 rows of 5 ticks, a tick lasting 2.5 / 140 s; the player counts each tick in whole
    // output samples (48 kHz), so it may be short by up to one sample per tick.
    const double ticks = 161 * 5;
    // 805 ticks × 2.5 / 140 = 14.375 s expected. The tolerance of 805 / 48000 ≈ 0.0168 s allows
    // one output sample lost per tick.
    EXPECT_NEAR(openmpt_module_get_duration_seconds(m.mod), ticks * 2.5 / 140, ticks / 48000);
}

TEST(XmWriterOpenMpt, PackedCellsReadBackFieldByField) {
    const OpenMpt m(written(fixtureModule()));
    ASSERT_NE(m.mod, nullptr);
    struct Expect {
        int pattern, row, channel, which, value;
    };
    // libopenmpt numbers notes from C-0 = 1 like the file but names FastTracker's C-4 "C-5"; it
    // splits the volume column into a command (1 volume, 3 slide down) and its value.
    const Expect table[] = {
        {0, 0, 0, OPENMPT_MODULE_COMMAND_NOTE, 49 + 12},
        {0, 0, 0, OPENMPT_MODULE_COMMAND_INSTRUMENT, 1},
        {0, 0, 0, OPENMPT_MODULE_COMMAND_VOLUME, 32},
        {0, 0, 0, OPENMPT_MODULE_COMMAND_PARAMETER, 0x37},
        {0, 0, 1, OPENMPT_MODULE_COMMAND_NOTE, 61 + 12},
        {0, 0, 1, OPENMPT_MODULE_COMMAND_INSTRUMENT, 3},
        {0, 0, 2, OPENMPT_MODULE_COMMAND_NOTE, 0},
        {0, 5, 2, OPENMPT_MODULE_COMMAND_PARAMETER, 0x0F},
        {0, 5, 2, OPENMPT_MODULE_COMMAND_INSTRUMENT, 0},
        {0, 10, 0, OPENMPT_MODULE_COMMAND_VOLUME, 5},
        {0, 63, 2, OPENMPT_MODULE_COMMAND_NOTE, 255},  // key-off
        {1, 31, 1, OPENMPT_MODULE_COMMAND_NOTE, 0},
        {2, 0, 0, OPENMPT_MODULE_COMMAND_NOTE, 1 + 12},
        {2, 0, 1, OPENMPT_MODULE_COMMAND_NOTE, 96 + 12},
        {2, 0, 1, OPENMPT_MODULE_COMMAND_VOLUME, 64},
        {2, 0, 1, OPENMPT_MODULE_COMMAND_PARAMETER, 0xFF},
    };
    // Each table row checks one field of one cell. The message names the pattern, row, channel and
    // field, so a failure points at the exact value.
    for (const Expect& e : table) {
        EXPECT_EQ(m.command(e.pattern, e.row, e.channel, e.which), e.value)
            << "pattern " << e.pattern << " row " << e.row << " channel " << e.channel << " field "
            << e.which;
    }
}

// ---- libxmp -----------------------------------------------------------------------------------

struct Xmp {
    // The context is created before the constructor body runs and is freed in every case by the
    // destructor. The module is released only if loading succeeded.
    xmp_context ctx = xmp_create_context();
    xmp_module_info info{};
    bool loaded = false;
    explicit Xmp(const std::vector<uint8_t>& bytes) {
        // libxmp returns 0 on success. info is filled in only then, so info.mod stays null after a
        // refusal.
        loaded = xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) == 0;
        if (loaded) xmp_get_module_info(ctx, &info);
    }
    ~Xmp() {
        if (loaded) xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    // Dereferences info.mod, so it may only be called once `loaded` is true. Every test asserts
    // that first.
    const xmp_module& mod() const { return *info.mod; }
    const xmp_event& event(int pattern, int row, int channel) const {
        // libxmp stores each pattern as one track index per channel into xxt. A cell is found by
        // pattern → channel's track → row.
        return mod().xxt[mod().xxp[pattern]->index[channel]]->event[row];
    }
};

TEST(XmWriterXmp, OrdersPatternsRowsAndCountsReadBack) {
    const Xmp x(written(fixtureModule()));
    ASSERT_TRUE(x.loaded) << "libxmp refused the file";
    const xmp_module& m = x.mod();
    // len is the order-list length and xxo its entries.
    EXPECT_EQ(m.len, 4);
    EXPECT_EQ(m.xxo[0], 0);
    EXPECT_EQ(m.xxo[1], 1);
    EXPECT_EQ(m.xxo[2], 0);
    EXPECT_EQ(m.xxo[3], 2);
    EXPECT_GE(m.pat, 3);  // libxmp may append a blank pattern of its own
    EXPECT_EQ(m.chn, Channels);
    EXPECT_EQ(m.ins, 3);
    EXPECT_EQ(m.smp, 3);
    EXPECT_EQ(m.spd, 5);
    EXPECT_EQ(m.bpm, 140);
    EXPECT_EQ(m.xxp[0]->rows, 64);
    EXPECT_EQ(m.xxp[1]->rows, 32);
    EXPECT_EQ(m.xxp[2]->rows, 1);
    EXPECT_STREQ(m.name, "writer fixture");
}

TEST(XmWriterXmp, PackedCellsReadBackFieldByField) {
    const Xmp x(written(fixtureModule()));
    ASSERT_TRUE(x.loaded);
    // libxmp counts notes from 1 = C-0 an octave lower than the file, keeps instruments as written
    // and stores a set-volume as volume + 1 (0 meaning "none").
    const xmp_event& full = x.event(0, 0, 0);
    EXPECT_EQ(full.note, 49 + 12);
    EXPECT_EQ(full.ins, 1);
    // libxmp adds 1 to a set-volume so that 0 can mean "no volume". Set-volume 32 reads as 33.
    EXPECT_EQ(full.vol, 32 + 1);
    // The fixture's Vibrato cell reads back as effect type 4.
    EXPECT_EQ(full.fxt, 0x4);
    EXPECT_EQ(full.fxp, 0x37);
    const xmp_event& noteOnly = x.event(0, 0, 1);
    EXPECT_EQ(noteOnly.note, 61 + 12);
    EXPECT_EQ(noteOnly.ins, 3);
    EXPECT_EQ(noteOnly.vol, 0);
    EXPECT_EQ(noteOnly.fxt, 0);
    const xmp_event& effectOnly = x.event(0, 5, 2);
    EXPECT_EQ(effectOnly.note, 0);
    EXPECT_EQ(effectOnly.fxt, 0xA);
    EXPECT_EQ(effectOnly.fxp, 0x0F);
    // libxmp reports the key-off note as XMP_KEY_OFF rather than the file's own value.
    EXPECT_EQ(x.event(0, 63, 2).note, XMP_KEY_OFF);
    // Any row of the all-empty pattern 1 must read back with no note.
    EXPECT_EQ(x.event(1, 17, 0).note, 0);
    EXPECT_EQ(x.event(2, 0, 1).note, 96 + 12);
    EXPECT_EQ(x.event(2, 0, 1).vol, 64 + 1);
    EXPECT_EQ(x.event(2, 0, 1).fxp, 0xFF);
}

TEST(XmWriterXmp, SampleLengthsLoopsAndDeltaCodedDataReadBackExactly) {
    const Module source = fixtureModule();
    const Xmp x(written(source));
    ASSERT_TRUE(x.loaded);
    // libxmp numbers samples consecutively across instruments. Instrument 2 has none, so xxs[1]
    // and xxs[2] are the two samples of instrument 3.
    const Sample* samples[] = {&source.instruments[0].samples[0], &source.instruments[2].samples[0],
                               &source.instruments[2].samples[1]};
    // Forward loops set only XMP_SAMPLE_LOOP. Ping-pong also sets XMP_SAMPLE_LOOP_BIDIR.
    const int loopFlags[] = {XMP_SAMPLE_LOOP, XMP_SAMPLE_LOOP, XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR};
    for (int i = 0; i < 3; ++i) {
        const xmp_sample& got = x.mod().xxs[i];
        const Sample& want = *samples[i];
        EXPECT_EQ(got.len, static_cast<int>(want.data.size())) << "sample " << i;
        EXPECT_EQ((got.flg & XMP_SAMPLE_16BIT) == 0, want.eightBit) << "sample " << i;
        EXPECT_EQ(got.flg & (XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR), loopFlags[i]) << "sample " << i;
        if (want.loop != LoopKind::none) {
            EXPECT_EQ(got.lps, static_cast<int>(want.loopStart)) << "sample " << i;
            // libxmp's loop end is exclusive, so the saw's loop reads back as 100 to 900.
            EXPECT_EQ(got.lpe, static_cast<int>(want.loopStart + want.loopLength)) << "sample " << i;
        }
        // Past a loop's end nothing is ever played, and libxmp keeps guard values for its
        // interpolation there; everything up to the loop's end must be exact.
        // An 8-bit sample holds each value's rounded high byte.
        const size_t heard = want.loop != LoopKind::none ? want.loopStart + want.loopLength : want.data.size();
        // Reads the stored frame at the width the sample was written with.
        auto stored = [&](size_t f) -> int {
            return want.eightBit ? reinterpret_cast<const int8_t*>(got.data)[f]
                                 : reinterpret_cast<const int16_t*>(got.data)[f];
        };
        auto expected = [&](size_t f) -> int {
            return want.eightBit ? music::eightBitValue(want.data[f]) : want.data[f];
        };
        // Only the count and the first wrong frame are reported, so one bad delta does not produce
        // thousands of failure lines.
        int mismatches = 0;
        int first = -1;
        for (size_t f = 0; f < heard; ++f) {
            if (stored(f) != expected(f)) {
                if (first < 0) first = static_cast<int>(f);
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "sample " << i << ": first wrong frame " << first << " got "
                                 << (first >= 0 ? stored(static_cast<size_t>(first)) : 0) << " expected "
                                 << (first >= 0 ? expected(static_cast<size_t>(first)) : 0);
    }
}

TEST(XmWriter, EightBitSamplesKeepTheRoundedHighByte) {
    // 127 rounds down to 0 while 128 rounds up to 1, and -129 goes to -1. 32767 and 32640 would
    // round to 128, yet stay at 127.
    const struct {
        int16_t value;
        int8_t stored;
    } cases[] = {{0, 0}, {127, 0}, {128, 1}, {-128, 0}, {-129, -1}, {32767, 127}, {32640, 127}, {-32768, -128}};
    for (const auto& c : cases) EXPECT_EQ(music::eightBitValue(c.value), c.stored) << c.value;
}

TEST(XmWriterXmp, InstrumentEnvelopeVibratoTuningAndKeymapReadBack) {
    const Xmp x(written(fixtureModule()));
    ASSERT_TRUE(x.loaded);
    const xmp_instrument& lead = x.mod().xxi[0];
    EXPECT_STREQ(lead.name, "lead");
    EXPECT_EQ(lead.nsm, 1);
    EXPECT_EQ(lead.rls, 2 * 0x400);  // libxmp keeps the fadeout and the vibrato depth in its own units
    // Sustain and loop flags are expected because the envelope names sustain and loop points,
    // besides being enabled.
    EXPECT_EQ(lead.aei.flg, XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS | XMP_ENVELOPE_LOOP);
    EXPECT_EQ(lead.aei.npt, 4);
    EXPECT_EQ(lead.aei.sus, 2);
    EXPECT_EQ(lead.aei.lps, 1);
    EXPECT_EQ(lead.aei.lpe, 3);
    const short points[] = {0, 0, 4, 64, 20, 40, 60, 20};
    // libxmp keeps envelope points as interleaved tick, value pairs, hence eight values for four
    // points.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lead.aei.data[i], points[i]) << "envelope value " << i;
    EXPECT_EQ(lead.pei.flg & XMP_ENVELOPE_ON, 0);
    EXPECT_EQ(lead.pei.npt, 2);
    const xmp_subinstrument& saw = lead.sub[0];
    EXPECT_EQ(saw.vol, 48);
    EXPECT_EQ(saw.pan, 200);
    EXPECT_EQ(saw.xpo, -12);
    EXPECT_EQ(saw.fin, -37);
    EXPECT_EQ(saw.vwf, 1);
    EXPECT_EQ(saw.vsw, 20);
    EXPECT_EQ(saw.vde, 4 * 8);
    EXPECT_EQ(saw.vra, 16);

    EXPECT_EQ(x.mod().xxi[1].nsm, 0);
    EXPECT_STREQ(x.mod().xxi[1].name, "unused");

    const xmp_instrument& split = x.mod().xxi[2];
    EXPECT_STREQ(split.name, "split");
    ASSERT_EQ(split.nsm, 2);
    // libxmp's key map starts an octave below the file's C-0.
    EXPECT_EQ(split.map[12 + 47].ins, 0);
    EXPECT_EQ(split.map[12 + 48].ins, 1);
    EXPECT_EQ(split.map[12 + 95].ins, 1);
    // sid is the global sample number. Instrument 3's second sample is the third sample overall,
    // index 2.
    EXPECT_EQ(split.sub[1].sid, 2);
}

// ---- refusals ---------------------------------------------------------------------------------

TEST(XmWriter, RefusesRecordsAPlayerCouldNotReadAsMeant) {
    // Each case names one broken field, the mutation applied to a fresh fixture, and the status
    // the writer must return.
    struct Case {
        const char* what;
        std::function<void(Module&)> breakIt;
        WriteStatus expected;
    };
    // Limits shown by these cases: 1 to 32 channels, bpm at least 32, 1 to 256 orders, restart
    // below the order count, at most 256 rows, 128 instruments, 16 samples per instrument and 12
    // envelope points. Cells[7] is row 2, channel 1 of pattern 0. Point 2 at tick 4 repeats point
    // 1's tick, and sustain 4 is past the last index, 3.
    const Case cases[] = {
        {"no channels", [](Module& m) { m.channels = 0; }, WriteStatus::badChannelCount},
        {"33 channels", [](Module& m) { m.channels = 33; }, WriteStatus::badChannelCount},
        {"speed 0", [](Module& m) { m.speed = 0; }, WriteStatus::badTempo},
        {"bpm 31", [](Module& m) { m.bpm = 31; }, WriteStatus::badTempo},
        {"no orders", [](Module& m) { m.orders.clear(); }, WriteStatus::badOrders},
        {"order names pattern 3 of 3", [](Module& m) { m.orders.push_back(3); }, WriteStatus::badOrders},
        {"257 orders", [](Module& m) { m.orders.assign(257, 0); }, WriteStatus::badOrders},
        {"restart past the end", [](Module& m) { m.restart = 4; }, WriteStatus::badOrders},
        {"no patterns", [](Module& m) { m.patterns.clear(); }, WriteStatus::badPatternCount},
        {"257 rows", [](Module& m) { m.patterns[1] = emptyPattern(257); }, WriteStatus::badPattern},
        {"cells short of rows x channels", [](Module& m) { m.patterns[0].cells.pop_back(); },
         WriteStatus::badPattern},
        {"note 98", [](Module& m) { m.patterns[0].cells[7].note = 98; }, WriteStatus::badCell},
        {"instrument 4 of 3", [](Module& m) { m.patterns[0].cells[7].instrument = 4; }, WriteStatus::badCell},
        {"volume byte 0x51", [](Module& m) { m.patterns[0].cells[7].volume = 0x51; }, WriteStatus::badCell},
        {"volume byte 0x05", [](Module& m) { m.patterns[0].cells[7].volume = 0x05; }, WriteStatus::badCell},
        {"effect 36", [](Module& m) { m.patterns[0].cells[7].effect = 36; }, WriteStatus::badCell},
        {"129 instruments", [](Module& m) { m.instruments.resize(129); }, WriteStatus::badInstrumentCount},
        {"17 samples", [](Module& m) { m.instruments[2].samples.resize(17); }, WriteStatus::badInstrument},
        {"key names sample 2 of 2", [](Module& m) { m.instruments[2].keymap[60] = 2; },
         WriteStatus::badInstrument},
        {"vibrato depth 16", [](Module& m) { m.instruments[0].vibratoDepth = 16; }, WriteStatus::badInstrument},
        {"sample volume 65", [](Module& m) { m.instruments[0].samples[0].volume = 65; }, WriteStatus::badSample},
        {"loop one frame past the end", [](Module& m) { m.instruments[2].samples[1].loopLength = 4001; },
         WriteStatus::badSample},
        {"empty loop", [](Module& m) { m.instruments[0].samples[0].loopLength = 0; }, WriteStatus::badSample},
        {"13 envelope points",
         [](Module& m) { m.instruments[0].volumeEnvelope.points.resize(13); }, WriteStatus::badEnvelope},
        {"envelope ticks not increasing",
         [](Module& m) { m.instruments[0].volumeEnvelope.points[2].tick = 4; }, WriteStatus::badEnvelope},
        {"envelope not starting at tick 0",
         [](Module& m) { m.instruments[0].volumeEnvelope.points[0].tick = 1; }, WriteStatus::badEnvelope},
        {"envelope value 65",
         [](Module& m) { m.instruments[0].volumeEnvelope.points[1].value = 65; }, WriteStatus::badEnvelope},
        {"sustain past the points", [](Module& m) { m.instruments[0].volumeEnvelope.sustain = 4; },
         WriteStatus::badEnvelope},
        {"loop ending before it starts",
         [](Module& m) {
             // Both indices lie within the four points, so only the start-before-end rule is
             // broken.
             m.instruments[0].volumeEnvelope.loopStart = 3;
             m.instruments[0].volumeEnvelope.loopEnd = 2;
         },
         WriteStatus::badEnvelope},
        {"envelope on without points",
         [](Module& m) { m.instruments[0].panningEnvelope = Envelope{true, {}, -1, -1, -1}; },
         WriteStatus::badEnvelope},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case keeps one mutation from leaking into the next.
        Module m = fixtureModule();
        c.breakIt(m);
        // Pre-filled output proves a refusal neither clears nor appends to the caller's vector.
        std::vector<uint8_t> bytes = {1, 2, 3};
        const WriteStatus got = music::writeModule(m, bytes);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << music::describeStatus(got) << ", expected "
                                   << music::describeStatus(c.expected);
        EXPECT_EQ(bytes.size(), 3u) << c.what << ": a refused record must leave the output alone";
    }
}

// The name fields hold 20 and 22 characters, so each name comes back cut to exactly that length.
TEST(XmWriter, LongNamesAreCutToTheirFields) {
    Module m = fixtureModule();
    m.name = "a module name longer than twenty";
    m.instruments[0].name = "an instrument name longer than 22";
    const Xmp x(written(m));
    ASSERT_TRUE(x.loaded);
    EXPECT_STREQ(x.mod().name, "a module name longer");
    EXPECT_STREQ(x.mod().xxi[0].name, "an instrument name lon");
}

TEST(XmWriter, SaveReportsAFileThatCannotBeWritten) {
    // The directory is expected not to exist, so opening the file fails. The failure must come
    // back as fileError.
    const WriteStatus got = music::saveModule(fixtureModule(), "/nonexistent-dir/out.xm");
    EXPECT_EQ(got, WriteStatus::fileError) << "got " << music::describeStatus(got);
}

TEST(XmWriter, SaveWritesTheSameBytesAsWriteModule) {
    // gtest's TempDir is joined directly with the file name.
    const std::string path = ::testing::TempDir() + "xm_writer_save.xm";
    ASSERT_EQ(music::saveModule(fixtureModule(), path.c_str()), WriteStatus::ok);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> onDisk;
    // Reads the file byte by byte until EOF, then removes it before comparing, so a failed check
    // leaves no file behind.
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) onDisk.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    std::remove(path.c_str());
    // Saving must produce byte-for-byte the output of writeModule for the same module.
    EXPECT_EQ(onDisk, written(fixtureModule()));
}

}  // namespace
