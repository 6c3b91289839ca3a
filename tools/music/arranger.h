// The composer's writing desk: a song under construction as one long grid of rows (order x 64 +
// row) by channel, and the small verbs the two songs are written in: notes, drum strings, bass
// figures, held pad chords, arpeggios, melodies in tracker notation, echoes and volume ramps.
// Instruments enter a song the first time a voice is played, in that order.
#pragma once

#include <array>
#include <vector>

#include "voices.h"
#include "xm_writer.h"

namespace music {

// Channels shared by both songs; pan -1 leaves a note at its sample's panning.
enum Channel {
    chKick, chSnare, chHats, chBass, chPadA, chPadB, chPadC, chArp, chArpEcho, chLead, chLeadEcho,
    chBell, chFx, chControl, ChannelCount
};

struct Song {
    Module module;
    int orders = 0;
    std::vector<Cell> grid;                       // (orders x 64) rows x ChannelCount
    std::array<uint8_t, VoiceCount> slot{};       // instrument number of each voice, 0 = not yet used
    std::array<int, ChannelCount> level{};        // channel mix level, 0..64, scales every velocity
    std::array<int, ChannelCount> pan{};          // 0..255 or -1
    std::array<int, 3> padNote{};                 // note each pad channel holds, 0 = none
};

// The row `row` of order `order` as a grid row.
constexpr int at(int order, int row) { return order * 64 + row; }

// A note name in tracker notation, "C-4", "F#3", to its XM note number (C-4 = 49).
int note(const char* name);

struct Chord {
    int bass;                  // root for the bass figures
    std::array<int, 3> pad;    // the three pad voices
    std::array<int, 4> arp;    // tones the arpeggios pick from
};
Chord chord(const char* bass, std::array<const char*, 3> pad, std::array<const char*, 4> arp);

void startSong(Song& s, const char* name, int orders, int bpm);
// Splits the grid into one 64-row pattern per order, in order.
Module finishSong(Song& s);

Cell& cellAt(Song& s, int row, int channel);
// A note of `voice` at `velocity` 0..64 (scaled by the channel level). With no effect given the
// channel's panning goes into the effect column.
void play(Song& s, int row, int channel, Voice voice, int noteNumber, int velocity, uint8_t effect = 0,
          uint8_t param = 0);
void release(Song& s, int row, int channel);                 // key-off
void setVolume(Song& s, int row, int channel, int velocity);  // volume column only
void setEffect(Song& s, int row, int channel, uint8_t effect, uint8_t param);
// Volume column from velocity `from` at `first` to `to` at `last`, every `step` rows.
void ramp(Song& s, int channel, int first, int last, int from, int to, int step = 1);
// Global volume (0..64) from `from` at `first` to `to` at `last`, on the control channel.
void globalRamp(Song& s, int first, int last, int from, int to);

// A drum string from `row` on, one character a row, spaces ignored: `hit(c)` gives the voice and
// velocity for a character (velocity 0 for a rest).
struct Hit {
    Voice voice;
    int velocity;
    int pitch = 0;  // semitones above C-4: one tom sample tuned up gives the higher toms
};
template <typename Map>
void drums(Song& s, int row, int channel, const char* text, Map hit) {
    for (const char* c = text; *c; ++c) {
        if (*c == ' ') continue;
        const Hit h = hit(*c);
        if (h.velocity > 0) play(s, row, channel, h.voice, note("C-4") + h.pitch, h.velocity);
        ++row;
    }
}
Hit kickHit(char c);   // X x o
Hit snareHit(char c);  // X x o g (ghost)
Hit hatHit(char c);    // C c d closed, O o open
Hit tomHit(char c);    // H h high, M m middle, L l low tom

// A bass figure on the chord's root from `row` on: R r root, O o octave, F f fifth, M m minor
// seventh (capitals loud), = key-off, . rest; spaces ignored.
void bassFigure(Song& s, int row, int root, const char* text, int velocity);
// The pad voices move to the chord's notes; a voice whose note stays is held, not struck again.
void padChord(Song& s, int row, const Chord& c, int velocity);
void padRelease(Song& s, int row);
// Arpeggio from `row` on, one character a row: digits 0..3 pick the chord's arp tones, 4..7 the
// same an octave up, . rest; spaces ignored. Downbeats (every fourth row) are accented.
void arpeggio(Song& s, int row, int channel, Voice voice, const Chord& c, const char* text, int velocity);
// A melody in tracker notation, one token a row: "A-4", "C#5", "..." hold, "===" key-off; "|"
// tokens separate bars and take no row.
void melody(Song& s, int row, int channel, Voice voice, const char* text, int velocity);
// Copies the notes of `from` between rows first..last to `to`, `delay` rows later at `percent` of
// their volume, leaving cells that `to` already uses alone.
void echo(Song& s, int from, int to, int first, int last, int delay, int percent);
// A noise sweep: note at `row`, pitch sliding up by `slide` (1/16 semitone per tick) each row and
// the volume rising from `from` to `to` until `last`.
void sweep(Song& s, int row, int last, const char* start, int slide, int from, int to);

}  // namespace music
