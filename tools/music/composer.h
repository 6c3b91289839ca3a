// The composer: takes the show's instruments from a General MIDI SoundFont and Debian's Hydrogen drum
// kits and writes the two songs as XM records. The music is the show's clock: the scenes read the
// order position and the row of what is heard, so the shape of each song (orders, 64-row patterns,
// tempo) is fixed here and never changes with the notes. The orders where the scenes change are named in assets/content.h; each
// order is written as what the picture does over it (content::first and content::second):
//
//   module 1 "vxpart1.xm", A minor:  0-1 (CaptionIn, CaptionOut) calm opening under the caption,
//     the lead's melody from order 1, 2 (TitleIn) the title's hit (drums from row 0) and the hook,
//     3 the full groove with the break, 4 (PictureFade) the wind-down while the picture fades, to
//     a quiet chord still sounding when 5 (LensEnd) begins (the show fades module 1 out there);
//     then a short tail.
//   module 2 "vxpart2.xm", D minor:  0 (Rise) the rise (a sweep into a hit at row 16, about 1.9 s,
//     when the water picture has risen), 1-3 (FirstCredit on) the credits groove (one phrase per
//     credit), 4 (WaterAlone) breakdown, 5 (WaterFade) fade, 6 (TunnelIn) build-up under the
//     tunnel's fade-in, 7 full drive, 8-9 (ShadowRise) tension while the shadow rises,
//     10 (FigureRise) the flute enters with the figure, 11-12 (to Finale) the flute's melody,
//     13 (LogoFade) climax and cadence under the logo, landing on the tonic chord at row 32, which
//     rings on into 14 (TunnelEnd) (the show stops the music there).
// Neither song jumps, delays or loops a pattern: no pattern break, position jump, pattern delay or
// loop anywhere, so the order position only ever grows, row by row, while a module plays once.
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
