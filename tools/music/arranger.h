// The composer's writing desk: a song under construction as one long grid of rows (order x 64 +
// row) by channel, and the small verbs the two songs are written in, in a tracker's terms: drum
// strings, a break cut up with sample offsets, melodies and bass lines in tracker notation (with
// tone portamento and vibrato where a player would slide or hold), two-voice pads, a chord played
// on one channel with the arpeggio effect, written arpeggios, an echo of the lead, and volume
// slides for swells and fades. Instruments enter a song the first time a voice is played, in
// that order.
#pragma once

#include <array>
#include <vector>

#include "voices.h"
#include "xm_writer.h"

namespace music {

// Channels shared by both songs.
enum Channel {
    chKick, chSnare, chClap, chHats, chBreak, chBass, chPadA, chPadB, chChord, chArp, chLead, chEcho,
    chBell, chFx, chControl, ChannelCount
};

struct Song {
    Module module;
    int orders = 0;
    std::vector<Cell> grid;                       // (orders x 64) rows x ChannelCount
    std::array<uint8_t, VoiceCount> slot{};       // instrument number of each voice, 0 = not yet used
    std::array<int, ChannelCount> level{};        // channel mix level, 0..64, scales every velocity
    std::array<int, ChannelCount> pan{};          // 0..255 where the channel moves its notes, or -1:
                                                  // the notes stay where their instrument sits
    std::array<int, 2> padNote{};                 // note each pad channel holds, 0 = none
};

// The row `row` of order `order` as a grid row.
constexpr int at(int order, int row) { return order * 64 + row; }

// A note name in tracker notation, "C-4", "F#3", to its XM note number (C-4 = 49).
int note(const char* name);

// The arpeggio effect's shapes: the two intervals above the root, in semitones.
constexpr uint8_t Minor = 0x37, Major = 0x47, Sus4 = 0x57, Minor7 = 0x3A, Major7 = 0x4B, Seventh = 0x4A;

struct Chord {
    int bass;                  // the root, where the bass plays it
    std::array<int, 2> pad;    // the two pad voices
    int root;                  // the chord channel's note, coloured by `shape`
    uint8_t shape;
    std::array<int, 4> arp;    // tones the written arpeggios pick from
};
Chord chord(const char* bass, std::array<const char*, 2> pad, const char* root, uint8_t shape,
            std::array<const char*, 4> arp);

void startSong(Song& s, const char* name, int orders, int bpm);
// Splits the grid into one 64-row pattern per order, in order.
Module finishSong(Song& s);

Cell& cellAt(Song& s, int row, int channel);
// A note of `voice` at `velocity` 0..64, scaled by the channel's level (up to full volume), then
// played at `accent` percent of that: a soft note stays softer than a loud one even where both
// reach full volume. With no effect given, a channel that moves its notes puts its panning into
// the effect column.
void play(Song& s, int row, int channel, Voice voice, int noteNumber, int velocity, uint8_t effect = 0,
          uint8_t param = 0, int accent = 100);
void release(Song& s, int row, int channel);                 // key-off
void setEffect(Song& s, int row, int channel, uint8_t effect, uint8_t param);
// Volume-column slides from volume `from` (the channel's volume at `first`) to `to` by `last`:
// a slide every row the change calls for, fine slides where it is small.
void slide(Song& s, int channel, int first, int last, int from, int to);
// Global volume slides (H) from `from` at `first` towards `to` by `last`, on the control channel.
void globalSlide(Song& s, int first, int last, int from, int to);
void setGlobalVolume(Song& s, int row, int volume);

// A drum string from `row` on, one character a row, spaces ignored: `hit(c)` gives the voice and
// velocity for a character (velocity 0 for a rest).
struct Hit {
    Voice voice;
    int velocity;
    int pitch = 0;  // semitones above C-4: one tom sample tuned up gives the higher toms
    int pan = -1;   // where the hit sits, -1: where its instrument does
};
template <typename Map>
void drums(Song& s, int row, int channel, const char* text, Map hit) {
    for (const char* c = text; *c; ++c) {
        if (*c == ' ') continue;
        const Hit h = hit(*c);
        if (h.velocity > 0) {
            play(s, row, channel, h.voice, note("C-4") + h.pitch, h.velocity,
                 h.pan >= 0 ? fxcode::SetPanning : 0, static_cast<uint8_t>(h.pan >= 0 ? h.pan : 0));
        }
        ++row;
    }
}
Hit kickHit(char c);   // X x o
Hit snareHit(char c);  // X x o g (ghost)
Hit clapHit(char c);   // X x
Hit hatHit(char c);    // C c d closed, O o open
Hit tomHit(char c);    // H h high, M m middle, L l low tom, panned across the kit

// The break from `row` on, one character a row on the break channel: a hex digit 0..F starts the
// break at that row of its bar (a sample offset), '.' lets it play on, '=' stops it; spaces ignored.
void breakbeat(Song& s, int row, const char* text, int velocity);

// How a melody is played: vibrato (the 4xy parameter, 0 for none) on every row a note is held
// from `vibratoAfter` rows after it began, and tone portamento reaching its note in `slideRows`.
struct Phrasing {
    uint8_t vibrato = 0;
    int vibratoAfter = 4;
    int slideRows = 2;
};
// A melody or bass line in tracker notation, one token a row: "A-4" struck at `velocity`, "a-4"
// (small letter) struck softer, "/A-4" slid into from the note before (tone portamento), "..."
// held, "~~~" held while fading (a volume slide), "===" key-off; "|" tokens separate bars and take
// no row.
void melody(Song& s, int row, int channel, Voice voice, const char* text, int velocity,
            const Phrasing& phrasing = {});

// The pad voices move to the chord's notes; a voice whose note stays is held, not struck again.
void padChord(Song& s, int row, const Chord& c, int velocity);
void padRelease(Song& s, int row);
// The chord on the chord channel, its root coloured by the arpeggio effect, one character a row:
// X struck, x struck softer, '.' rings on (the arpeggio goes on), '=' released; spaces ignored.
void chordStabs(Song& s, int row, const Chord& c, const char* text, int velocity);
// Arpeggio from `row` on, one character a row: digits 0..3 pick the chord's arp tones, 4..7 the
// same an octave up, . rest; spaces ignored. Downbeats (every fourth row) are accented.
void arpeggio(Song& s, int row, int channel, Voice voice, const Chord& c, const char* text, int velocity);
// Copies what `from` plays between rows first..last to `to`, `delay` rows later at `percent` of
// its volume (slides and effects with it), leaving cells that `to` already uses alone.
void echo(Song& s, int from, int to, int first, int last, int delay, int percent);
// A noise sweep: note at `row`, pitch sliding up by `slide` (1/16 semitone per tick) each row and
// the volume rising from `from` to `to` until `last`.
void sweep(Song& s, int row, int last, const char* start, int slide, int from, int to);

}  // namespace music
