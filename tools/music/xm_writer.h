// music — the show's two Extended Modules: a writer for the XM 1.04 file format and (composer.h)
// the program that takes the instruments from a SoundFont and composes both songs.
//
// The writer turns a plain in-memory record (`Module`) into the bytes of an XM 1.04 file: the
// 336-byte header with the order table, every pattern packed the way FastTracker 2 packs it,
// instruments with their key map, volume and panning envelopes, fadeout and auto-vibrato, and
// 16- or 8-bit samples stored as deltas with forward or ping-pong loops, relative note and finetune.
// It checks the record first and writes nothing for a record a player could not read back the way
// it was meant (a missing pattern in the order table, a loop past the end of its sample, ...).
//
// Numbering follows the file: notes 1..96 are C-0..B-7 (49 is C-4, which plays a sample with
// relative note 0 and finetune 0 at 8363 Hz), 97 is key-off, 0 is "no note"; instrument 0 in a
// cell means "none" and 1 names the first entry of `Module::instruments`; effects are numbered
// 0..35 as the tracker shows them in base 36 (0x0F is F, 16 is G, 17 is H, ...).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int MaxChannels = 32;
constexpr int MaxOrders = 256;
constexpr int MaxPatterns = 256;
constexpr int MaxRows = 256;
constexpr int MaxInstruments = 128;
constexpr int MaxSamplesPerInstrument = 16;
constexpr int MaxEnvelopePoints = 12;
constexpr int NoteCount = 96;       // C-0 .. B-7
constexpr uint8_t KeyOff = 97;      // releases the note: envelopes leave their sustain, fadeout runs
constexpr uint8_t LastEffect = 35;  // 'Z'

// Effect numbers used by the composer and the tests.
namespace fxcode {
constexpr uint8_t Arpeggio = 0x0;
constexpr uint8_t PortaUp = 0x1;
constexpr uint8_t PortaDown = 0x2;
constexpr uint8_t TonePorta = 0x3;
constexpr uint8_t Vibrato = 0x4;
constexpr uint8_t SetPanning = 0x8;
constexpr uint8_t SampleOffset = 0x9;  // parameter x 256 frames into the sample
constexpr uint8_t VolumeSlide = 0xA;
constexpr uint8_t PositionJump = 0xB;
constexpr uint8_t SetVolume = 0xC;
constexpr uint8_t PatternBreak = 0xD;
constexpr uint8_t Extended = 0xE;  // high nibble of the parameter selects: 6 pattern loop, C note
                                   // cut, D note delay, E pattern delay
constexpr uint8_t SetSpeed = 0xF;  // parameter below 32: ticks per row; 32 and above: BPM
constexpr uint8_t GlobalVolume = 16;       // G
constexpr uint8_t GlobalVolumeSlide = 17;  // H
}  // namespace fxcode

// The volume column: 0 is empty, 0x10..0x50 set the volume 0..64, 0x60..0xFF are its small
// effects (slides, vibrato, panning, tone portamento). 0x01..0x0F and 0x51..0x5F are not used.
constexpr uint8_t volumeCell(int volume) { return static_cast<uint8_t>(0x10 + volume); }
constexpr uint8_t VolumeSlideDown = 0x60;  // + amount 0..15 per tick
constexpr uint8_t VolumeSlideUp = 0x70;    // + amount 0..15 per tick
constexpr uint8_t FineVolumeDown = 0x80;   // + amount 0..15 once a row
constexpr uint8_t FineVolumeUp = 0x90;     // + amount 0..15 once a row

struct Cell {
    uint8_t note = 0;        // 0 none, 1..96 C-0..B-7, 97 key-off
    uint8_t instrument = 0;  // 0 none, 1..number of instruments
    uint8_t volume = 0;      // volume column byte, see volumeCell
    uint8_t effect = 0;      // 0..35
    uint8_t param = 0;
};

struct Pattern {
    int rows = 64;            // 1..256
    std::vector<Cell> cells;  // rows x channels, row-major: cells[row * channels + channel]
};

enum class LoopKind : uint8_t { none = 0, forward = 1, pingPong = 2 };

struct Sample {
    std::string name;            // at most 22 characters are stored
    std::vector<int16_t> data;   // mono 16-bit PCM, one value per frame
    uint32_t loopStart = 0;      // frames; used when loop is not none
    uint32_t loopLength = 0;     // frames, at least 1 when looped; the loop must end inside data
    LoopKind loop = LoopKind::none;
    uint8_t volume = 64;         // 0..64, taken when a note names the instrument
    int8_t finetune = 0;         // 1/128 semitone
    uint8_t panning = 128;       // 0 left .. 255 right, taken when a note names the instrument
    int8_t relativeNote = 0;     // semitones added to every note played with this sample
    bool eightBit = false;       // stored in 8 bits: each value's high byte, rounded (half the bytes,
                                 // and the grain of a drum sampled the way trackers of the time did)
};

// What an 8-bit sample stores for the 16-bit value `v`: its high byte, rounded to the nearest.
constexpr int8_t eightBitValue(int16_t v) {
    const int rounded = (v + 128) >> 8;
    return static_cast<int8_t>(rounded > 127 ? 127 : rounded);
}

struct EnvelopePoint {
    uint16_t tick = 0;  // ticks since the note started; the first point at 0, then increasing
    uint8_t value = 0;  // 0..64
};

struct Envelope {
    bool on = false;
    std::vector<EnvelopePoint> points;  // at most 12
    int sustain = -1;                   // point index the envelope holds at until key-off, -1 none
    int loopStart = -1;                 // point indexes of a loop, both -1 for none
    int loopEnd = -1;
};

struct Instrument {
    std::string name;                     // at most 22 characters are stored
    std::vector<Sample> samples;          // 0..16; an instrument without samples is an empty slot
    std::array<uint8_t, NoteCount> keymap{};  // sample index (into samples) per note C-0..B-7
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    uint8_t vibratoType = 0;   // 0 sine, 1 square, 2 ramp down, 3 ramp up
    uint8_t vibratoSweep = 0;  // ticks until the vibrato reaches its depth
    uint8_t vibratoDepth = 0;  // 0..15
    uint8_t vibratoRate = 0;   // 0..63
    uint16_t fadeout = 0;      // volume lost per tick after key-off, in 1/65536 of full
};

struct Module {
    std::string name;                       // at most 20 characters are stored
    std::string tracker = "vorex composer"; // at most 20 characters are stored
    int channels = 8;                       // 1..32
    uint16_t speed = 6;                     // ticks per row, 1..31
    uint16_t bpm = 125;                     // 32..255; a tick lasts 2.5 / bpm seconds
    uint16_t restart = 0;                   // order a looping player returns to
    bool linearFrequencies = true;
    std::vector<uint8_t> orders;            // pattern numbers, 1..256 entries
    std::vector<Pattern> patterns;          // 1..256
    std::vector<Instrument> instruments;    // 0..128
};

enum class WriteStatus {
    ok,
    badChannelCount,    // channels outside 1..32
    badTempo,           // speed outside 1..31 or bpm outside 32..255
    badOrders,          // no orders, more than 256, an order naming a missing pattern, or restart past the end
    badPatternCount,    // no patterns or more than 256
    badPattern,         // rows outside 1..256 or a cell count that is not rows x channels
    badCell,            // note above 97, instrument past the list, unused volume byte, effect above 35
    badInstrumentCount, // more than 128 instruments
    badInstrument,      // more than 16 samples, a key naming a missing sample, vibrato out of range
    badSample,          // volume above 64, a loop that is empty or ends past the data, data too long
    badEnvelope,        // more than 12 points, ticks not increasing from 0, a value above 64,
                        // a sustain or loop point past the points, a loop that ends before it starts
    fileError,          // the file could not be written completely
};

// A short lower-case phrase for a status, for the composer's error line.
const char* describeStatus(WriteStatus status);

// Checks `module` and appends its XM bytes to `bytes`. On any status but ok `bytes` is unchanged.
// Names longer than their fields are cut; everything else that does not fit is refused.
WriteStatus writeModule(const Module& module, std::vector<uint8_t>& bytes);

// writeModule into the file at `path`, replacing it. Nothing is written when the check fails.
WriteStatus saveModule(const Module& module, const char* path);

}  // namespace music
