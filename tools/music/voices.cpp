// The instruments: one sample each from the General MIDI SoundFont, shaped for a small module
// (rates of 11-22 kHz, one-shots trimmed, looped sounds kept up to their loop end), with the
// volume envelopes and vibrato of a tracker instrument.
#include "voices.h"

#include <cstdio>
#include <cstdlib>

#include "soundfont.h"

#ifndef VOREX_SOUNDFONT
#define VOREX_SOUNDFONT "/usr/share/sounds/sf2/FluidR3_GM.sf2"
#endif

namespace music {
namespace {

constexpr int DrumBank = 128;

// Indexed by Voice.
constexpr VoiceSource Sources[VoiceCount] = {
    {"kick", DrumBank, 0, 36, 22050, 0.30, true, 3500, 0},
    {"snare", DrumBank, 0, 38, 22050, 0.34, true, 3500, 0.003},
    {"closed hat", DrumBank, 0, 42, 22050, 0.16, true, 3500, 0.005},
    {"open hat", DrumBank, 0, 46, 16000, 0.80, true, 3500, 0.005},
    {"crash", DrumBank, 0, 49, 16000, 1.60, true, 4000, 0},
    {"acoustic bass", 0, 32, 45, 16000, 0, false, 0, 0},
    {"strings", 0, 48, 60, 16000, 0, false, 0, 0},
    {"rhodes", 0, 4, 60, 16000, 0, false, 3500, 0.002},
    {"saw lead", 0, 81, 72, 22050, 0, false, 1600, 0},
    {"flute", 0, 73, 79, 22050, 0, false, 5000, 0},
    {"reverse cymbal", 0, 119, 60, 11025, 2.0, true, 5000, 0},
    {"tom", DrumBank, 0, 45, 22050, 0.60, true, 5000, 0.005},
    {"harp", 0, 46, 72, 22050, 0, false, 0, 0},
};

const SoundFont& generalMidi() {
    static const SoundFont font(VOREX_SOUNDFONT);
    if (!font.ok()) {
        std::fprintf(stderr, "vorex-compose: cannot read the SoundFont %s\n", VOREX_SOUNDFONT);
        std::exit(1);
    }
    return font;
}

Sample recorded(const VoiceSource& source) {
    SoundFontNote note;
    if (!generalMidi().note(source.bank, source.program, source.key, note)) {
        std::fprintf(stderr, "vorex-compose: no sample for %s in %s\n", source.name, VOREX_SOUNDFONT);
        std::exit(1);
    }
    SampleShape shape;
    shape.rate = source.rate;
    shape.maxSeconds = source.maxSeconds;
    shape.drum = source.drum;
    shape.lowPassHz = source.lowPassHz;
    shape.fadeInSeconds = source.fadeInSeconds;
    return toXmSample(note, shape, source.name);
}

Envelope envelope(std::vector<EnvelopePoint> points, int sustain) {
    return Envelope{true, std::move(points), sustain, -1, -1};
}

}  // namespace

const VoiceSource& voiceSource(Voice voice) { return Sources[static_cast<int>(voice)]; }

Instrument makeInstrument(Voice voice) {
    Instrument in;
    in.samples = {recorded(voiceSource(voice))};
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
            in.volumeEnvelope = envelope({{0, 0}, {2, 64}, {12, 50}}, 2);
            in.fadeout = 0x500;
            in.vibratoType = 0;
            in.vibratoSweep = 40;
            in.vibratoDepth = 3;
            in.vibratoRate = 12;
            break;
        case Voice::flute:
            in.volumeEnvelope = envelope({{0, 0}, {3, 56}, {12, 64}}, 2);
            in.fadeout = 0x300;
            in.vibratoType = 0;
            in.vibratoSweep = 70;
            in.vibratoDepth = 4;
            in.vibratoRate = 10;
            break;
        default: break;
    }
    in.name = in.samples.front().name;
    return in;
}

}  // namespace music
