// A recorded sound on its way into a module: mono 16-bit frames at their own rate, with a loop and
// a pitch where it has them, and its conversion into an XM sample: resampled to a smaller rate,
// trimmed, its forward loop kept whole, and tuned by relative note and finetune. The SoundFont
// reader (soundfont.h) and the drum-kit reader (drumkit.h) both give recordings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xm_writer.h"

namespace music {

struct Recording {
    std::string sampleName;
    std::vector<int16_t> data;  // mono 16-bit PCM
    double rate = 0;            // frames per second
    bool looped = false;        // loops while the key is held
    uint32_t loopStart = 0;     // frames; the loop is [loopStart, loopEnd)
    uint32_t loopEnd = 0;
    double pitch = 60;          // MIDI key (with cents as a fraction) the sample sounds at `rate`
};

// How a recording becomes an XM sample.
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

// The rate nearest to `rate` at which a sample can be stored so that note C-4 plays it as
// recorded: players keep the finetune only in steps of 8 (a sixteenth of a semitone).
double storedDrumRate(double rate);

// The first frame of a recording's sound: frames before it are below a hundredth of its peak.
size_t soundStart(const std::vector<int16_t>& data);

// The XM sample for `recording`: resampled by a windowed sinc (the loop read circularly, so it
// stays seamless), tuned so that a pitched sample sounds at concert pitch (A-4, note 58, at
// 440 Hz) and a drum sounds as recorded on C-4.
Sample toXmSample(const Recording& recording, const SampleShape& shape, const std::string& name);

}  // namespace music
