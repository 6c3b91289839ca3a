// Recorded instruments from a General MIDI SoundFont (SF2): the sample a preset plays for one key,
// read through libinstpatch with the preset's and the instrument's generators applied (root key,
// tuning, loop offsets), as a recording (recording.h) to be turned into an XM sample.
#pragma once

#include <string>

#include "recording.h"

namespace music {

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
    bool note(int bank, int program, int key, Recording& out) const;

private:
    void* font_ = nullptr;  // IpatchSF2*
};

}  // namespace music
