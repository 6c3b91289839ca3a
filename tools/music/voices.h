// The composer's instruments, shared by the two songs, one sample each. The drums are recordings
// from the Hydrogen drum kits that Debian ships (hydrogen-drumkits; the files and their licences
// are listed in kit-samples.tsv), stored in 8 bits at rates that keep their highs, as trackers of
// the time stored drums; the break is one bar of that kit recorded into a single sample. The
// pitched instruments come from Debian's General MIDI SoundFont (FluidR3_GM.sf2).
// Pitched voices are tuned so that a note plays at its concert pitch (A-4, note 58, at 440 Hz);
// drums play at their recorded pitch on C-4 (note 49).
#pragma once

#include <string>
#include <vector>

#include "xm_writer.h"

namespace music {

enum class Voice {
    kick,       // drum kits: kick
    snare,      // snare
    clap,       // hand clap
    closedHat,  // closed hi-hat
    openHat,    // open hi-hat
    crash,      // crash cymbal
    tom,        // low tom; other notes give the other toms
    breakbeat,  // one bar of a second kit as a breakbeat, cut up with sample offsets (breakOffset)
    bass,       // SoundFont: Acoustic Bass, looped
    pad,        // Strings (ensemble), looped
    bell,       // Rhodes electric piano, looped: chords and counter-melodies
    lead,       // Saw Wave, a single-cycle loop
    flute,      // Flute, looped
    riser,      // Reverse Cymbal for the sweeps
    harp,       // Harp, the arpeggios' colour
};
constexpr int VoiceCount = 15;

enum class Origin { soundFont, kit, breakbeat };

// Where a voice comes from and how it is stored.
struct VoiceSource {
    const char* name;        // instrument and sample name in the module
    Origin origin;
    const char* kitFile;     // a kit voice's file, relative to the drum kits' folder
    int bank;                // a SoundFont voice's bank (128: the drum kits), General MIDI
    int program;             // program (0-based) and the MIDI key whose sample is taken
    int key;
    double rate;             // stored sample rate wanted
    double maxSeconds;       // length kept of a one-shot
    bool drum;               // plays as recorded on C-4, and never softened by pitch
    double lowPassHz;        // 0, or where the sound is dulled (see SampleShape)
    double fadeInSeconds;    // 0, or how long the attack takes to rise (see SampleShape)
    bool eightBit;           // stored in 8 bits
    uint8_t panning;         // where a note that names the instrument sits, 0 left .. 255 right
};
const VoiceSource& voiceSource(Voice voice);

// The break's rows: at the tempo of the song it is recorded for, each row of the song is exactly
// this many frames of the sample, ten steps of the sample offset effect (9xx, 256 frames a step).
constexpr int BreakRowFrames = 2560;
constexpr int BreakRows = 16;
// The 9xx parameter that starts the break at its row `row` (0..15).
constexpr uint8_t breakOffset(int row) { return static_cast<uint8_t>(row * BreakRowFrames / 256); }

// The instrument for `voice`, named, enveloped and tuned, for a song at `bpm` (the break is
// recorded to its tempo). Stops the program with a message when a source cannot be read.
Instrument makeInstrument(Voice voice, int bpm);

// Every drum-kit file the instruments are made from, relative to the kits' folder.
std::vector<std::string> kitFiles();

}  // namespace music
