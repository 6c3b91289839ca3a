// The composer's instruments, shared by the two songs: each is a recorded sound taken from the
// General MIDI SoundFont that Debian ships (FluidR3_GM.sf2), one sample per instrument.
// Pitched voices are tuned so that a note plays at its concert pitch (A-4, note 58, at 440 Hz);
// drums play at their recorded pitch on C-4 (note 49).
#pragma once

#include "xm_writer.h"

namespace music {

enum class Voice {
    kick,       // Standard kit, bass drum 1
    snare,      // Standard kit, acoustic snare
    closedHat,  // Standard kit, closed hi-hat
    openHat,    // Standard kit, open hi-hat
    crash,      // Standard kit, crash cymbal 1
    bass,       // Acoustic Bass
    pad,        // Strings (ensemble), looped
    bell,       // Rhodes electric piano, carries the arpeggios
    lead,       // Saw Wave, a single-cycle loop
    flute,      // Flute, looped
    riser,      // Reverse Cymbal for the sweeps
    tom,        // Standard kit, low tom; other notes give the other toms
    harp,       // Harp, a second colour for the arpeggios
};
constexpr int VoiceCount = 13;

// Where a voice comes from and how it is stored.
struct VoiceSource {
    const char* name;  // instrument and sample name in the module
    int bank;          // SoundFont bank (128: the drum kits)
    int program;       // General MIDI program, 0-based
    int key;           // MIDI key whose sample is taken
    double rate;       // stored sample rate wanted
    double maxSeconds; // length kept of a one-shot
    bool drum;
    double lowPassHz;  // 0, or where the sound is dulled (see SampleShape)
    double fadeInSeconds;  // 0, or how long the attack takes to rise (see SampleShape)
};
const VoiceSource& voiceSource(Voice voice);

// The instrument for `voice`, named, enveloped and tuned. Stops the program with a message when
// the SoundFont cannot be read.
Instrument makeInstrument(Voice voice);

}  // namespace music
