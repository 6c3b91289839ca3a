// The XM 1.04 writer: checks a Module record, then writes it field by field, little-endian.
#include "xm_writer.h"

#include <cstdio>

#include "platform/common/bytes.h"

namespace music {
namespace {

// The 276 bytes are the header-size dword, eight header words (4 + 16) and the 256-entry order
// table. With the 60 bytes before the field (17 + 20 + 1 + 20 + 2), the whole header is 336 bytes.
constexpr uint32_t HeaderSize = 276;       // from the header-size field to the end of the order table
constexpr uint32_t PatternHeaderSize = 9;  // size field, packing type, rows, packed size
// The total is the 29 bytes of the short form, 4 for the sample-header size, 96 keymap bytes, 96
// bytes for the two 12-point envelopes, 20 bytes of counts, indexes, flags, vibrato and fadeout,
// and 22 reserved bytes: 263.
constexpr uint32_t InstrumentHeaderSize = 263;  // with samples: everything up to the sample headers
constexpr uint32_t EmptyInstrumentSize = 29;    // without samples: size, name, type, sample count
// Length, loop start and loop length (three dwords), six single bytes and a 22-byte name: 12 + 6 +
// 22.
constexpr uint32_t SampleHeaderSize = 40;
// Bit 4 of the sample type byte; bits 0..1 carry the LoopKind value.
constexpr uint8_t Sample16Bit = 0x10;

// Little-endian output onto the end of a byte vector.
struct Writer {
    // Every write appends to this vector through a reference, so the vector must outlive the
    // Writer.
    std::vector<uint8_t>& out;
    void byte(uint32_t v) { out.push_back(static_cast<uint8_t>(v & 0xFF)); }
    // Low byte first: 0x0104 is written as 04 01.
    void word(uint32_t v) {
        byte(v);
        byte(v >> 8);
    }
    // Low word first, so 0x01020304 becomes 04 03 02 01.
    void dword(uint32_t v) {
        word(v & 0xFFFF);
        word(v >> 16);
    }
    // `text` cut or zero-padded to exactly `size` bytes.
    void text(const std::string& s, size_t size) {
        // A longer string is cut with no terminator (a 25-character name keeps its first 22), and
        // a shorter one is zero-padded.
        for (size_t i = 0; i < size; ++i) byte(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void zeros(size_t count) { out.insert(out.end(), count, 0); }
    // Overwrites bytes already written at offset `at`; out must already hold at least at + 4
    // bytes.
    void patch32(size_t at, uint32_t v) {
        platform::put32(out.data() + at, v);
    }
};

// Accepts 0, 0x10..0x50 (volume 0..64) and 0x60..0xFF. A byte in 0x01..0x0F or 0x51..0x5F, such as
// 0x55, makes the cell badCell.
bool validVolumeByte(uint8_t v) { return v == 0 || (v >= 0x10 && v <= 0x50) || v >= 0x60; }

WriteStatus checkEnvelope(const Envelope& e) {
    const int n = static_cast<int>(e.points.size());
    if (n > MaxEnvelopePoints) return WriteStatus::badEnvelope;
    // An envelope switched on needs at least one point; one switched off may be empty.
    if (e.on && n == 0) return WriteStatus::badEnvelope;
    for (int i = 0; i < n; ++i) {
        if (e.points[i].value > 64) return WriteStatus::badEnvelope;
        if (i == 0 && e.points[i].tick != 0) return WriteStatus::badEnvelope;
        // Ticks must strictly increase, so two points at the same tick are refused.
        if (i > 0 && e.points[i].tick <= e.points[i - 1].tick) return WriteStatus::badEnvelope;
    }
    if (e.sustain < -1 || e.sustain >= n) return WriteStatus::badEnvelope;
    // A loop is either fully unset (both -1) or fully inside the points. A half-set loop fails
    // below: loopStart -1 is under 0, and loopEnd -1 with loopStart 0 puts the start after the
    // end.
    const bool noLoop = e.loopStart == -1 && e.loopEnd == -1;
    if (!noLoop && (e.loopStart < 0 || e.loopEnd >= n || e.loopStart > e.loopEnd)) {
        return WriteStatus::badEnvelope;
    }
    return WriteStatus::ok;
}

WriteStatus checkSample(const Sample& s) {
    if (s.volume > 64) return WriteStatus::badSample;
    // The header counts bytes in 32 bits.
    if (s.data.size() > 0x7FFFFFFFu / 2) return WriteStatus::badSample;
    if (s.loop != LoopKind::none) {
        if (s.loop != LoopKind::forward && s.loop != LoopKind::pingPong) return WriteStatus::badSample;
        // The sum is taken in 64 bits so a start near 2^32 cannot wrap: loopStart 0xFFFFFFFF with
        // length 2 would give 1 in 32 bits and pass.
        const uint64_t end = uint64_t{s.loopStart} + s.loopLength;
        if (s.loopLength == 0 || end > s.data.size()) return WriteStatus::badSample;
    }
    return WriteStatus::ok;
}

WriteStatus checkInstrument(const Instrument& in) {
    const size_t count = in.samples.size();
    if (count > MaxSamplesPerInstrument) return WriteStatus::badInstrument;
    // The keymap is checked only when there are samples. An empty slot writes no keymap, and its
    // default keymap of zeros would otherwise fail against a count of 0.
    if (count > 0) {
        for (uint8_t k : in.keymap) {
            if (k >= count) return WriteStatus::badInstrument;
        }
    }
    if (in.vibratoType > 3 || in.vibratoDepth > 15 || in.vibratoRate > 63) {
        return WriteStatus::badInstrument;
    }
    if (WriteStatus s = checkEnvelope(in.volumeEnvelope); s != WriteStatus::ok) return s;
    if (WriteStatus s = checkEnvelope(in.panningEnvelope); s != WriteStatus::ok) return s;
    for (const Sample& s : in.samples) {
        if (WriteStatus st = checkSample(s); st != WriteStatus::ok) return st;
    }
    return WriteStatus::ok;
}

WriteStatus checkModule(const Module& m) {
    if (m.channels < 1 || m.channels > MaxChannels) return WriteStatus::badChannelCount;
    if (m.speed < 1 || m.speed > 31 || m.bpm < 32 || m.bpm > 255) return WriteStatus::badTempo;
    if (m.patterns.empty() || m.patterns.size() > MaxPatterns) return WriteStatus::badPatternCount;
    // restart must name an existing order, so it is at most orders.size() - 1.
    if (m.orders.empty() || m.orders.size() > MaxOrders || m.restart >= m.orders.size()) {
        return WriteStatus::badOrders;
    }
    for (uint8_t o : m.orders) {
        if (o >= m.patterns.size()) return WriteStatus::badOrders;
    }
    if (m.instruments.size() > MaxInstruments) return WriteStatus::badInstrumentCount;
    for (const Pattern& p : m.patterns) {
        if (p.rows < 1 || p.rows > MaxRows) return WriteStatus::badPattern;
        if (p.cells.size() != static_cast<size_t>(p.rows) * m.channels) return WriteStatus::badPattern;
        for (const Cell& c : p.cells) {
            // instrument is 1-based with 0 meaning none, so a value equal to the instrument count
            // is still valid.
            if (c.note > KeyOff || c.instrument > m.instruments.size() ||
                !validVolumeByte(c.volume) || c.effect > LastEffect) {
                return WriteStatus::badCell;
            }
        }
    }
    for (const Instrument& in : m.instruments) {
        if (WriteStatus s = checkInstrument(in); s != WriteStatus::ok) return s;
    }
    return WriteStatus::ok;
}

// One cell the way FastTracker 2 packs it: a flag byte (bit 7 set, bits 0..4 saying which of
// note, instrument, volume, effect and parameter follow) and the non-zero fields; a cell with all
// five fields is cheaper unpacked, and an unpacked cell starts with its note (below 0x80).
void packCell(Writer& w, const Cell& c) {
    // Field i sets flag bit i, in the file's field order; a zero field is simply left out of the
    // packed bytes.
    const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
    uint8_t flags = 0;
    for (int i = 0; i < 5; ++i) {
        if (fields[i] != 0) flags = static_cast<uint8_t>(flags | (1u << i));
    }
    // With all five fields present, writing them raw takes 5 bytes against 6 packed. The note (at
    // most 97) keeps the top bit clear, so a reader sees an unpacked cell.
    if (flags == 0x1F) {
        for (uint8_t f : fields) w.byte(f);
        return;
    }
    // Example: note 49 with instrument 1 and nothing else gives flags 0x03, written as 0x83, 49,
    // 1. An all-empty cell is the single byte 0x80.
    w.byte(0x80u | flags);
    for (int i = 0; i < 5; ++i) {
        if (fields[i] != 0) w.byte(fields[i]);
    }
}

void writePattern(Writer& w, const Pattern& p) {
    // Cells are packed into a side buffer first because the packed size precedes the data. That
    // size fits its 16-bit field: at most 256 rows x 32 channels x 5 bytes = 40960.
    std::vector<uint8_t> packed;
    Writer data{packed};
    bool empty = true;
    for (const Cell& c : p.cells) {
        packCell(data, c);
        if (c.note || c.instrument || c.volume || c.effect || c.param) empty = false;
    }
    w.dword(PatternHeaderSize);
    w.byte(0);  // packing type
    w.word(static_cast<uint32_t>(p.rows));
    // An all-empty pattern is stored without data, as the tracker itself does.
    w.word(empty ? 0 : static_cast<uint32_t>(packed.size()));
    if (!empty) w.out.insert(w.out.end(), packed.begin(), packed.end());
}

void writeEnvelopePoints(Writer& w, const Envelope& e) {
    // All 12 slots are always written, 48 bytes, zero-filled past the envelope's points, so the
    // instrument header keeps its fixed layout.
    for (int i = 0; i < MaxEnvelopePoints; ++i) {
        if (i < static_cast<int>(e.points.size())) {
            w.word(e.points[i].tick);
            w.word(e.points[i].value);
        } else {
            w.word(0);
            w.word(0);
        }
    }
}

// Bit 0 is on, bit 1 is sustain used and bit 2 is loop used; checkEnvelope guarantees that
// loopStart >= 0 means a whole valid loop.
uint8_t envelopeFlags(const Envelope& e) {
    uint8_t flags = e.on ? 1 : 0;
    if (e.sustain >= 0) flags |= 2;
    if (e.loopStart >= 0) flags |= 4;
    return flags;
}

// -1 (unused) is stored as 0; the bits from envelopeFlags tell a reader whether the index counts.
uint8_t pointIndex(int index) { return static_cast<uint8_t>(index < 0 ? 0 : index); }

void writeInstrument(Writer& w, const Instrument& in) {
    // The instrument's starting offset, used below to pad the header to exactly 263 bytes.
    const size_t start = w.out.size();
    w.dword(in.samples.empty() ? EmptyInstrumentSize : InstrumentHeaderSize);
    w.text(in.name, 22);
    w.byte(0);  // type
    w.word(static_cast<uint32_t>(in.samples.size()));
    // An empty slot ends after the 29-byte short header, with no keymap, envelopes or samples.
    if (in.samples.empty()) return;

    w.dword(SampleHeaderSize);
    for (uint8_t k : in.keymap) w.byte(k);
    writeEnvelopePoints(w, in.volumeEnvelope);
    writeEnvelopePoints(w, in.panningEnvelope);
    w.byte(static_cast<uint32_t>(in.volumeEnvelope.points.size()));
    w.byte(static_cast<uint32_t>(in.panningEnvelope.points.size()));
    w.byte(pointIndex(in.volumeEnvelope.sustain));
    w.byte(pointIndex(in.volumeEnvelope.loopStart));
    w.byte(pointIndex(in.volumeEnvelope.loopEnd));
    w.byte(pointIndex(in.panningEnvelope.sustain));
    w.byte(pointIndex(in.panningEnvelope.loopStart));
    w.byte(pointIndex(in.panningEnvelope.loopEnd));
    w.byte(envelopeFlags(in.volumeEnvelope));
    w.byte(envelopeFlags(in.panningEnvelope));
    w.byte(in.vibratoType);
    w.byte(in.vibratoSweep);
    w.byte(in.vibratoDepth);
    w.byte(in.vibratoRate);
    w.word(in.fadeout);
    // 241 bytes have been written by the end of the fadeout, so this pads the 22 reserved bytes.
    w.zeros(InstrumentHeaderSize - (w.out.size() - start));  // reserved

    // All sample headers come first, then all sample data in the same order; a reader pairs them
    // by position.
    for (const Sample& s : in.samples) {
        const bool looped = s.loop != LoopKind::none;
        // Lengths and loop points count bytes.
        const uint32_t width = s.eightBit ? 1 : 2;
        w.dword(static_cast<uint32_t>(s.data.size() * width));
        w.dword(looped ? s.loopStart * width : 0);
        w.dword(looped ? s.loopLength * width : 0);
        w.byte(s.volume);
        w.byte(static_cast<uint8_t>(s.finetune));
        // Example: a 16-bit ping-pong sample gets the type byte 0x10 | 2 = 0x12.
        w.byte((s.eightBit ? 0 : Sample16Bit) | static_cast<uint8_t>(s.loop));
        w.byte(s.panning);
        w.byte(static_cast<uint8_t>(s.relativeNote));
        w.byte(0);  // plain delta coding
        w.text(s.name, 22);
    }
    // Each value is stored as its difference to the one before, wrapping in 16 or 8 bits.
    for (const Sample& s : in.samples) {
        // The running value restarts at 0 for each sample, so each sample's first delta is its
        // first value.
        uint16_t previous = 0;
        for (int16_t v : s.data) {
            if (s.eightBit) {
                // Example in 8 bits: values 10 then 5 give deltas 10 and 251, and 10 + 251 wraps
                // back to 5.
                const uint8_t current = static_cast<uint8_t>(eightBitValue(v));
                w.byte(static_cast<uint8_t>(current - previous));
                previous = current;
            } else {
                const uint16_t current = static_cast<uint16_t>(v);
                w.word(static_cast<uint16_t>(current - previous));
                previous = current;
            }
        }
    }
}

}  // namespace

// The return after the switch covers any value outside the enumerators.
const char* describeStatus(WriteStatus status) {
    switch (status) {
        case WriteStatus::ok: return "ok";
        case WriteStatus::badChannelCount: return "channel count outside 1..32";
        case WriteStatus::badTempo: return "speed or bpm out of range";
        case WriteStatus::badOrders: return "bad order table";
        case WriteStatus::badPatternCount: return "pattern count outside 1..256";
        case WriteStatus::badPattern: return "bad pattern size";
        case WriteStatus::badCell: return "bad pattern cell";
        case WriteStatus::badInstrumentCount: return "more than 128 instruments";
        case WriteStatus::badInstrument: return "bad instrument";
        case WriteStatus::badSample: return "bad sample";
        case WriteStatus::badEnvelope: return "bad envelope";
        case WriteStatus::fileError: return "cannot write the file";
    }
    return "unknown status";
}

// The file is built in a local buffer and appended only once the check has passed, so a failing
// check leaves bytes as it was. Data already in bytes stays in front.
WriteStatus writeModule(const Module& m, std::vector<uint8_t>& bytes) {
    if (WriteStatus s = checkModule(m); s != WriteStatus::ok) return s;

    std::vector<uint8_t> out;
    Writer w{out};
    // 17 + 20 + 1 + 20 + 2 bytes precede the header-size field.
    w.text("Extended Module: ", 17);
    w.text(m.name, 20);
    w.byte(0x1A);
    w.text(m.tracker, 20);
    w.word(0x0104);
    w.dword(HeaderSize);
    w.word(static_cast<uint32_t>(m.orders.size()));
    w.word(m.restart);
    w.word(static_cast<uint32_t>(m.channels));
    w.word(static_cast<uint32_t>(m.patterns.size()));
    w.word(static_cast<uint32_t>(m.instruments.size()));
    w.word(m.linearFrequencies ? 1 : 0);
    w.word(m.speed);
    w.word(m.bpm);
    // The order table is always 256 bytes, with the unused entries zero.
    for (int i = 0; i < MaxOrders; ++i) w.byte(i < static_cast<int>(m.orders.size()) ? m.orders[i] : 0);

    for (const Pattern& p : m.patterns) writePattern(w, p);
    for (const Instrument& in : m.instruments) writeInstrument(w, in);

    bytes.insert(bytes.end(), out.begin(), out.end());
    return WriteStatus::ok;
}

WriteStatus saveModule(const Module& module, const char* path) {
    std::vector<uint8_t> bytes;
    if (WriteStatus s = writeModule(module, bytes); s != WriteStatus::ok) return s;
    // "wb" truncates an existing file, so a later failed write can leave it shorter than the
    // module.
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return WriteStatus::fileError;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    // fclose is checked as well because buffered bytes are flushed there, and a failure at that
    // point also counts as a failed write.
    const bool closed = std::fclose(f) == 0;
    return written == bytes.size() && closed ? WriteStatus::ok : WriteStatus::fileError;
}

}  // namespace music
