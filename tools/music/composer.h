// The composer: takes the show's instruments from a General MIDI SoundFont and writes the two songs as XM
// records. The music is the show's clock: the scenes read the order position and the row of what
// is heard, so the shape of each song (orders, 64-row patterns, tempo) is fixed here and never
// changes with the notes.
//
//   module 1 "vxpart1.xm", A minor:  0-1 calm opening under the caption, 2 the title's hit (drums
//     from row 0), 3 the full groove, 4 the wind-down while the picture fades, 5 a short tail (the
//     show cuts module 1 as soon as order 5 begins).
//   module 2 "vxpart2.xm", D minor:  0 the rise (a sweep into a hit at row 16, about 1.9 s, when the
//     water picture has risen), 1-3 the credits groove (one phrase per credit), 4 breakdown, 5 fade,
//     6 build-up under the tunnel's fade-in, 7 full drive, 8-9 tension while the shadow rises,
//     10 the flute enters with the figure, 11-12 the flute's melody, 13 climax and resolve under
//     the logo, 14 a final chord that rings (the show stops the music one second into it).
// Neither song jumps: no pattern break or position jump anywhere, so the order position only ever
// grows while a module plays once.
#pragma once

#include "xm_writer.h"

namespace music {

constexpr int RowsPerPattern = 64;
constexpr int TicksPerRow = 6;
constexpr int FirstModuleBpm = 125;   // 7.68 s per pattern
constexpr int SecondModuleBpm = 130;  // about 7.38 s per pattern
constexpr int FirstModuleOrders = 6;
constexpr int SecondModuleOrders = 15;

// Seconds one 64-row pattern lasts at `bpm` (a tick lasts 2.5 / bpm seconds).
constexpr double patternSeconds(int bpm) { return RowsPerPattern * TicksPerRow * 2.5 / bpm; }

// The two songs, built from scratch on every call; the same bytes every time.
Module composeFirstModule();
Module composeSecondModule();

}  // namespace music
