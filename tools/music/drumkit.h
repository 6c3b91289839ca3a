// Drum recordings from the kits Debian ships for the Hydrogen drum machine (hydrogen-drumkits),
// read through libsndfile: WAV or FLAC at any rate and depth, stereo mixed down to mono. Which
// kit files the songs use, and under which licence, is listed in kit-samples.tsv beside this file.
#pragma once

#include <string>

#include "recording.h"

namespace music {

// Reads the sound file at `path` into `out`: mono, scaled to its own peak at full 16 bits, at the
// file's rate, not looped. False when the file cannot be read or holds no frames.
bool readRecording(const std::string& path, Recording& out);

}  // namespace music
