// The instruments: one sample each, shaped for a small module (drums at 22-32 kHz in 8 bits, the
// SoundFont's pitched sounds at 16-22 kHz in 16 bits, one-shots trimmed, looped sounds kept up to
// their loop end), with the volume envelopes of a tracker instrument.
#include "voices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "drumkit.h"
#include "recording.h"
#include "soundfont.h"

#ifndef VOREX_SOUNDFONT
#define VOREX_SOUNDFONT "/usr/share/sounds/sf2/FluidR3_GM.sf2"
#endif
#ifndef VOREX_DRUMKITS
#define VOREX_DRUMKITS "/usr/share/hydrogen/data/drumkits"
#endif

namespace music {
namespace {

constexpr int DrumBank = 128;

// Indexed by Voice. The hats, snare and clap keep their highs at 32 kHz; the crash rings for
// 1.6 s. Each sits where a listener in front of the kit hears it: hats right, crash and toms
// left of the kick and snare.
constexpr VoiceSource Sources[VoiceCount] = {
    {.name = "kick", .origin = Origin::kit, .kitFile = "Audiophob/86335__zgump__tom-0105.wav", .bank = 0,
     .program = 0, .key = 0, .rate = 22050, .maxSeconds = 0.36, .drum = true, .lowPassHz = 0,
     .fadeInSeconds = 0.002, .eightBit = true, .panning = 128},
    {.name = "snare", .origin = Origin::kit, .kitFile = "rumpf_kit_z01_h2/beats_01-21.flac", .bank = 0,
     .program = 0, .key = 0, .rate = 32000, .maxSeconds = 0.32, .drum = true, .lowPassHz = 11000,
     .fadeInSeconds = 0.001, .eightBit = true, .panning = 136},
    {.name = "clap", .origin = Origin::kit, .kitFile = "Audiophob/29800__stomachache__3.wav", .bank = 0,
     .program = 0, .key = 0, .rate = 32000, .maxSeconds = 0.22, .drum = true, .lowPassHz = 11000,
     .fadeInSeconds = 0.001, .eightBit = true, .panning = 120},
    {.name = "closed hat", .origin = Origin::kit, .kitFile = "Audiophob/116973__cbeeching__hat-light.wav",
     .bank = 0, .program = 0, .key = 0, .rate = 32000, .maxSeconds = 0.14, .drum = true, .lowPassHz = 11000,
     .fadeInSeconds = 0.001, .eightBit = true, .panning = 176},
    {.name = "open hat", .origin = Origin::kit, .kitFile = "Audiophob/104227__minorr__hhat-paiste-302-14-open-p.wav",
     .bank = 0, .program = 0, .key = 0, .rate = 32000, .maxSeconds = 0.70, .drum = true, .lowPassHz = 11000,
     .fadeInSeconds = 0.001, .eightBit = true, .panning = 176},
    {.name = "crash", .origin = Origin::kit, .kitFile = "ColomboAcousticDrumkit/crash16i__crash1.flac", .bank = 0,
     .program = 0, .key = 0, .rate = 22050, .maxSeconds = 1.60, .drum = true, .lowPassHz = 9000,
     .fadeInSeconds = 0.001, .eightBit = true, .panning = 88},
    {.name = "tom", .origin = Origin::kit, .kitFile = "Audiophob/99930__menegass__noise-tom0.wav", .bank = 0,
     .program = 0, .key = 0, .rate = 22050, .maxSeconds = 0.19, .drum = true, .lowPassHz = 0,
     .fadeInSeconds = 0.002, .eightBit = true, .panning = 104},
    {.name = "break", .origin = Origin::breakbeat, .kitFile = nullptr, .bank = 0, .program = 0, .key = 0,
     .rate = 0, .maxSeconds = 0, .drum = true, .lowPassHz = 0, .fadeInSeconds = 0, .eightBit = true,
     .panning = 128},
    {.name = "acoustic bass", .origin = Origin::soundFont, .kitFile = nullptr, .bank = 0, .program = 32, .key = 45,
     .rate = 16000, .maxSeconds = 0, .drum = false, .lowPassHz = 0, .fadeInSeconds = 0, .eightBit = false,
     .panning = 128},
    {.name = "strings", .origin = Origin::soundFont, .kitFile = nullptr, .bank = 0, .program = 48, .key = 60,
     .rate = 16000, .maxSeconds = 0, .drum = false, .lowPassHz = 0, .fadeInSeconds = 0, .eightBit = false,
     .panning = 128},
    {.name = "rhodes", .origin = Origin::soundFont, .kitFile = nullptr, .bank = 0, .program = 4, .key = 60,
     .rate = 16000, .maxSeconds = 0, .drum = false, .lowPassHz = 3500, .fadeInSeconds = 0.002, .eightBit = false,
     .panning = 144},
    {.name = "saw lead", .origin = Origin::soundFont, .kitFile = nullptr, .bank = 0, .program = 81, .key = 72,
     .rate = 22050, .maxSeconds = 0, .drum = false, .lowPassHz = 1600, .fadeInSeconds = 0, .eightBit = false,
     .panning = 104},
    {.name = "flute", .origin = Origin::soundFont, .kitFile = nullptr, .bank = 0, .program = 73, .key = 79,
     .rate = 22050, .maxSeconds = 0, .drum = false, .lowPassHz = 5000, .fadeInSeconds = 0, .eightBit = false,
     .panning = 104},
    {.name = "reverse cymbal", .origin = Origin::soundFont, .kitFile = nullptr, .bank = 0, .program = 119,
     .key = 60, .rate = 11025, .maxSeconds = 2.0, .drum = true, .lowPassHz = 5000, .fadeInSeconds = 0,
     .eightBit = true, .panning = 128},
    {.name = "harp", .origin = Origin::soundFont, .kitFile = nullptr, .bank = 0, .program = 46, .key = 72,
     .rate = 22050, .maxSeconds = 0, .drum = false, .lowPassHz = 0, .fadeInSeconds = 0, .eightBit = false,
     .panning = 88},
};

// The break: one bar played on a second kit (rumpf_kit_z01), one character a row: capitals loud,
// small letters soft, dots silent. Each hit is cut after `rows` rows, as a player's next stroke
// would damp it.
struct BreakPart {
    const char* kitFile;
    const char* rows;
    double loud, soft;
    int length;
};
constexpr BreakPart BreakParts[] = {
    {"rumpf_kit_z01_h2/beats_07-18.flac", "X..x......X.x...", 1.0, 0.6, 4},   // kick
    {"rumpf_kit_z01_h2/beats_01-28.flac", "....X..x.x..X..x", 0.9, 0.3, 3},   // snare and its ghosts
    {"rumpf_kit_z01_h2/beats_09-10.flac", "XxXxXxXxXxXxXxXx", 0.42, 0.24, 1}, // closed hat
};

std::string kitPath(const char* file) { return std::string(VOREX_DRUMKITS) + "/" + file; }

Recording kitRecording(const char* file) {
    Recording r;
    if (!readRecording(kitPath(file), r)) {
        std::fprintf(stderr, "vorex-compose: cannot read the drum sample %s (install hydrogen-drumkits)\n",
                     kitPath(file).c_str());
        std::exit(1);
    }
    return r;
}

const SoundFont& generalMidi() {
    static const SoundFont font(VOREX_SOUNDFONT);
    if (!font.ok()) {
        std::fprintf(stderr, "vorex-compose: cannot read the SoundFont %s\n", VOREX_SOUNDFONT);
        std::exit(1);
    }
    return font;
}

Recording soundFontRecording(const VoiceSource& source) {
    Recording r;
    if (!generalMidi().note(source.bank, source.program, source.key, r)) {
        std::fprintf(stderr, "vorex-compose: no sample for %s in %s\n", source.name, VOREX_SOUNDFONT);
        std::exit(1);
    }
    return r;
}

// The break's bar recorded at the kit's own rate, laid out so that once stored at `storedRate`
// each row is BreakRowFrames frames: every hit starts where its sound does, on its row.
Recording breakRecording(double storedRate) {
    Recording bar;
    std::vector<double> mix;
    double rate = 0;
    for (const BreakPart& part : BreakParts) {
        const Recording hit = kitRecording(part.kitFile);
        if (rate == 0) {
            rate = hit.rate;
            mix.assign(static_cast<size_t>(std::ceil(BreakRows * BreakRowFrames * rate / storedRate)), 0.0);
        } else if (hit.rate != rate) {
            std::fprintf(stderr, "vorex-compose: the break's samples differ in rate (%s)\n", part.kitFile);
            std::exit(1);
        }
        const double row = BreakRowFrames * rate / storedRate;
        const size_t start = soundStart(hit.data);
        const size_t length = std::min(hit.data.size() - start, static_cast<size_t>(part.length * row));
        const size_t fade = std::min(length, static_cast<size_t>(0.003 * rate));
        for (int r = 0; r < BreakRows; ++r) {
            const char c = part.rows[r];
            if (c == '.') continue;
            const double gain = c >= 'A' && c <= 'Z' ? part.loud : part.soft;
            const auto at = static_cast<size_t>(std::lround(r * row));
            for (size_t i = 0; i < length && at + i < mix.size(); ++i) {
                const double tail = i + fade >= length ? double(length - i) / double(fade) : 1.0;
                mix[at + i] += gain * tail * hit.data[start + i];
            }
        }
    }
    double peak = 1e-9;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    bar.sampleName = "break";
    bar.rate = rate;
    bar.data.resize(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) bar.data[i] = static_cast<int16_t>(std::lround(mix[i] / peak * 32767.0));
    return bar;
}

Sample recorded(const VoiceSource& source, int bpm) {
    SampleShape shape;
    shape.rate = source.rate;
    shape.maxSeconds = source.maxSeconds;
    shape.drum = source.drum;
    shape.lowPassHz = source.lowPassHz;
    shape.fadeInSeconds = source.fadeInSeconds;
    Recording recording;
    switch (source.origin) {
        case Origin::kit: recording = kitRecording(source.kitFile); break;
        case Origin::soundFont: recording = soundFontRecording(source); break;
        case Origin::breakbeat: {
            // A row lasts 15 / bpm seconds (speed 6, a tick 2.5 / bpm s).
            const double stored = storedDrumRate(BreakRowFrames * bpm / 15.0);
            recording = breakRecording(stored);
            shape.rate = stored;
            shape.maxSeconds = BreakRows * BreakRowFrames / stored;
            break;
        }
    }
    Sample s = toXmSample(recording, shape, source.name);
    s.eightBit = source.eightBit;
    s.panning = source.panning;
    return s;
}

Envelope envelope(std::vector<EnvelopePoint> points, int sustain) {
    return Envelope{true, std::move(points), sustain, -1, -1};
}

}  // namespace

const VoiceSource& voiceSource(Voice voice) { return Sources[static_cast<int>(voice)]; }

std::vector<std::string> kitFiles() {
    std::vector<std::string> files;
    for (const VoiceSource& source : Sources) {
        if (source.kitFile) files.emplace_back(source.kitFile);
    }
    for (const BreakPart& part : BreakParts) files.emplace_back(part.kitFile);
    return files;
}

Instrument makeInstrument(Voice voice, int bpm) {
    Instrument in;
    in.samples = {recorded(voiceSource(voice), bpm)};
    switch (voice) {
        case Voice::bass:
            in.volumeEnvelope = envelope({{0, 64}, {4, 60}, {20, 48}, {60, 40}}, 3);
            in.fadeout = 0x1000;
            break;
        case Voice::pad:
            in.volumeEnvelope = envelope({{0, 0}, {8, 56}, {16, 64}, {60, 60}}, 3);
            in.fadeout = 0x180;
            break;
        case Voice::bell:
            // A tick's swell takes the edge off the tine's bark, which would click where a
            // chord strikes several at once.
            in.volumeEnvelope = envelope({{0, 40}, {1, 64}, {20, 52}, {80, 36}}, 3);
            in.fadeout = 0x400;
            break;
        case Voice::harp:
            // The recording decays by itself; its short loop at the end must not ring on.
            in.volumeEnvelope = envelope({{0, 64}, {30, 44}, {110, 0}}, -1);
            in.fadeout = 0x400;
            break;
        case Voice::lead:
            // Vibrato and slides are played, in the patterns, where a note is held or bends.
            in.volumeEnvelope = envelope({{0, 0}, {2, 64}, {12, 50}}, 2);
            in.fadeout = 0x500;
            break;
        case Voice::flute:
            in.volumeEnvelope = envelope({{0, 0}, {3, 56}, {12, 64}}, 2);
            in.fadeout = 0x300;
            break;
        default: break;
    }
    in.name = in.samples.front().name;
    return in;
}

}  // namespace music
