// The composer's instruments, shared by the two songs: each is synthesised here from a fixed seed.
// Pitched voices are tuned so that a note plays at its concert pitch (A-4, note 58, at 440 Hz);
// drums play at their recorded rate on C-4 (note 49).
#pragma once

#include "xm_writer.h"

namespace music {

enum class Voice {
    kick,       // sine sweep with a click, 0.34 s
    snare,      // tuned body and band-passed noise
    closedHat,  // metallic partials over high-passed noise, short
    openHat,    // the same, ringing
    crash,      // long noisy cymbal for the hits
    bass,       // band-limited saw with a sub and a filter pluck baked into its attack
    pad,        // five detuned saws, one-second seamless loop
    bell,       // FM electric-piano bell for the arpeggios, one shot
    lead,       // two detuned saws and a square, with delayed vibrato
    flute,      // breathy sine-like tone with chiff and slow vibrato
    riser,      // looped pink noise for sweeps
};
constexpr int VoiceCount = 11;

// The instrument for `voice`, named, enveloped and tuned.
Instrument makeInstrument(Voice voice);

}  // namespace music
