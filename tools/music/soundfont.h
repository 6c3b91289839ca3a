// Recorded instruments from a General MIDI SoundFont (SF2): the sample a preset plays for one key,
// read through libinstpatch with the preset's and the instrument's generators applied (root key,
// tuning, loop offsets), and its conversion into an XM sample: resampled to a smaller rate,
// trimmed, its forward loop kept whole, and tuned by relative note and finetune.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xm_writer.h"

namespace music {

// One sample as a SoundFont preset plays it for a key.
struct SoundFontNote {
    std::string sampleName;
    std::vector<int16_t> data;  // mono 16-bit PCM
    double rate = 0;            // frames per second
    bool looped = false;        // the zone loops while the key is held
    uint32_t loopStart = 0;     // frames; the loop is [loopStart, loopEnd)
    uint32_t loopEnd = 0;
    double pitch = 60;          // MIDI key (with cents as a fraction) the sample sounds at `rate`
};

// A SoundFont file opened for reading; nothing is kept open after construction.
class SoundFont {
public:
    explicit SoundFont(const std::string& path);
    ~SoundFont();
    SoundFont(const SoundFont&) = delete;
    SoundFont& operator=(const SoundFont&) = delete;

    bool ok() const { return font_ != nullptr; }
    // The first sample that preset `bank`:`program` plays for MIDI `key` at velocity 100, with
    // its loop and pitch as the zones set them; false when there is no such preset or sample.
    bool note(int bank, int program, int key, SoundFontNote& out) const;

private:
    void* font_ = nullptr;  // IpatchSF2*
};

// How a SoundFont sample becomes an XM sample.
struct SampleShape {
    double rate = 22050;       // frames per second wanted; a looped sample's rate is nudged so
                               // that its loop is a whole number of frames
    double maxSeconds = 1.0;   // a one-shot is cut here (with a 10 ms fade); a looped sample keeps
                               // everything up to its loop end
    double peak = 0.98;        // the sample's peak, as a fraction of full scale
    bool drum = false;         // plays at its recorded pitch on C-4 (note 49) instead of in tune
    double lowPassHz = 0;      // above 0: a duller sound, low-passed there (a softer attack)
    double fadeInSeconds = 0;  // above 0: the attack rises from silence over this long, so a
                               // sample that starts on a jump, or a hit's first crack, does not
                               // click; a one-shot then starts where its sound begins
};

// The XM sample for `note`: resampled by a windowed sinc (the loop read circularly, so it stays
// seamless), tuned so that a pitched sample sounds at concert pitch (A-4, note 58, at 440 Hz)
// and a drum sounds as recorded on C-4.
Sample toXmSample(const SoundFontNote& note, const SampleShape& shape, const std::string& name);

}  // namespace music
