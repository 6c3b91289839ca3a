// The arranging verbs of arranger.h. A mistake in a song's text (an unknown note name, a row past
// the end, a slide from silence) is a bug in the composer: it stops the program with the
// offending text.
#include "arranger.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace music {
namespace {

constexpr int SlideTicks = 5;  // of the 6 ticks of a row, slides move on all but the first

// Prints the message and detail to stderr, then aborts; being [[noreturn]] lets callers such as
// note() end on a call to it with no return value after.
[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "vorex-compose: %s: %s\n", what, detail);
    std::abort();
}

// Instrument numbers start at 1 in order of first use. The first voice played gets 1, the next new
// voice 2, and so on. A zero slot means the voice has no instrument yet.
uint8_t instrumentFor(Song& s, Voice voice) {
    uint8_t& slot = s.slot[static_cast<size_t>(voice)];
    if (slot == 0) {
        s.module.instruments.push_back(makeInstrument(voice, s.module.bpm));
        slot = static_cast<uint8_t>(s.module.instruments.size());
    }
    return slot;
}

// Velocity times the channel level over 64, rounded to nearest by the +32, then clamped to 0..64.
// Example: velocity 50 at level 40 gives (2000 + 32) / 64 = 31.
int scaled(const Song& s, int channel, int velocity) {
    return std::clamp((velocity * s.level[channel] + 32) / 64, 0, 64);
}

// Above G-5 a pitched note plays softer, by half its volume an octave: the steepest slope a tone
// makes grows with its pitch times its amplitude, and two bright notes struck together would
// otherwise click. Drums play as written.
constexpr int KeyScaleFrom = 68;  // G-5

// Example: a non-drum note 80 (12 above G-5) at volume 40 plays at 40 × 2^-1 = 20, and note 74 at
// 40 × 2^-0.5 ≈ 28.
int keyScaled(Voice voice, int noteNumber, int volume) {
    if (voiceSource(voice).drum || noteNumber <= KeyScaleFrom) return volume;
    return static_cast<int>(std::lround(volume * std::exp2(-(noteNumber - KeyScaleFrom) / 12.0)));
}

// All five columns zero. echo uses it to skip silent source rows and to keep cells the target
// channel already uses.
bool emptyCell(const Cell& c) { return !c.note && !c.instrument && !c.volume && !c.effect && !c.param; }

// The steps of a slide from `from` to `to` over rows first..last: per row the change that keeps
// closest to a straight line, in steps of SlideTicks x (1..15) or, where `fine`, of 1..15 once.
template <typename Emit>
void plan(int first, int last, int from, int to, bool fine, Emit emit) {
    // current follows what has actually been emitted, so a row the callback refuses leaves its gap
    // to be made up on later rows.
    const int rows = last - first + 1;
    int current = from;
    for (int i = 0; i < rows; ++i) {
        // The straight-line value at the end of row i. Example: 0 to 40 over 4 rows aims at 10,
        // 20, 30, 40; each gap is 10, so each row emits a coarse step of 2 × 5.
        const double target = from + static_cast<double>(to - from) * (i + 1) / rows;
        const double gap = target - current;
        int step = 0;
        bool fineStep = false;
        // A gap of 2.5 or more takes a coarse step, a multiple of SlideTicks from 5 to 75. Smaller
        // gaps take a fine step of 1..15 only when `fine` is set; otherwise the row is skipped.
        if (std::fabs(gap) >= SlideTicks / 2.0) {
            step = std::clamp(static_cast<int>(std::lround(std::fabs(gap) / SlideTicks)), 1, 15) * SlideTicks;
        } else if (fine && std::fabs(gap) >= 0.5) {
            step = std::clamp(static_cast<int>(std::lround(std::fabs(gap))), 1, 15);
            fineStep = true;
        }
        if (step == 0) continue;
        if (gap < 0) step = -step;
        // Keeps the running value inside 0..64 by shortening the last step at either end. A row
        // already at the bound emits nothing.
        step = std::clamp(current + step, 0, 64) - current;
        if (step == 0) continue;
        if (emit(first + i, step, fineStep)) current += step;
    }
}

}  // namespace

// The table holds two characters per semitone. The name must be exactly three characters, with an
// octave digit from 0 to 7. Example: "F#3" gives 1 + 36 + 6 = 43. Small letters match nothing and
// abort.
int note(const char* name) {
    static const char* const letters = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (std::strlen(name) != 3 || name[2] < '0' || name[2] > '7') fail("bad note name", name);
    for (int semitone = 0; semitone < 12; ++semitone) {
        if (letters[2 * semitone] == name[0] && letters[2 * semitone + 1] == name[1]) {
            return 1 + 12 * (name[2] - '0') + semitone;
        }
    }
    fail("bad note name", name);
}

Chord chord(const char* bass, std::array<const char*, 2> pad, const char* root, uint8_t shape,
            std::array<const char*, 4> arp) {
    // Any bad name among the five arguments aborts inside note().
    Chord c{note(bass), {}, note(root), shape, {}};
    for (size_t i = 0; i < 2; ++i) c.pad[i] = note(pad[i]);
    for (size_t i = 0; i < 4; ++i) c.arp[i] = note(arp[i]);
    return c;
}

// Resets everything, including instrument slots and held pad notes. Speed is 6 ticks a row. Levels
// start at 64, and pan at -1, so notes sit where their instrument does.
void startSong(Song& s, const char* name, int orders, int bpm) {
    s = Song{};
    s.module.name = name;
    s.module.channels = ChannelCount;
    s.module.speed = 6;
    s.module.bpm = static_cast<uint16_t>(bpm);
    s.orders = orders;
    // One empty cell per channel for every row of every order, row after row.
    s.grid.assign(static_cast<size_t>(orders) * 64 * ChannelCount, Cell{});
    s.level.fill(64);
    s.pan.fill(-1);
}

// Returns a copy, leaving the song as it was. The order list is 0, 1, 2 and so on, so each pattern
// plays once, in sequence.
Module finishSong(Song& s) {
    Module m = s.module;
    for (int o = 0; o < s.orders; ++o) {
        Pattern p;
        p.rows = 64;
        // Index of the order's first cell. Order 2 starts at row 128, so at cell 128 ×
        // ChannelCount.
        const auto first = s.grid.begin() + static_cast<long>(at(o, 0)) * ChannelCount;
        p.cells.assign(first, first + 64 * ChannelCount);
        m.patterns.push_back(std::move(p));
        m.orders.push_back(static_cast<uint8_t>(o));
    }
    return m;
}

// Grid cells are row-major. Any out-of-range row or channel aborts, naming the row.
Cell& cellAt(Song& s, int row, int channel) {
    if (row < 0 || row >= s.orders * 64 || channel < 0 || channel >= ChannelCount) {
        fail("row or channel outside the song", std::to_string(row).c_str());
    }
    return s.grid[static_cast<size_t>(row) * ChannelCount + channel];
}

void play(Song& s, int row, int channel, Voice voice, int noteNumber, int velocity, uint8_t effect,
          uint8_t param, int accent) {
    if (noteNumber < 1 || noteNumber > NoteCount) fail("note outside C-0..B-7", std::to_string(noteNumber).c_str());
    Cell& c = cellAt(s, row, channel);
    c.note = static_cast<uint8_t>(noteNumber);
    c.instrument = instrumentFor(s, voice);
    // Channel level first, then accent, then key scaling. Example: velocity 64 at level 64 with
    // accent 65 gives 64 × 65 / 100 = 41, and C-4 keeps 41.
    c.volume = volumeCell(keyScaled(voice, noteNumber, scaled(s, channel, velocity) * accent / 100));
    // A note that names its instrument sits where the instrument does; a channel that moves its
    // notes elsewhere says so on each.
    if (effect == 0 && param == 0 && s.pan[channel] >= 0) {
        effect = fxcode::SetPanning;
        param = static_cast<uint8_t>(s.pan[channel]);
    }
    c.effect = effect;
    c.param = param;
}

// Clears the whole cell first, so a note, volume or effect written there before is dropped.
void release(Song& s, int row, int channel) {
    Cell& c = cellAt(s, row, channel);
    c = Cell{};
    c.note = KeyOff;
}

// Only the effect columns change; note and volume stay, and a later call on the same cell wins.
void setEffect(Song& s, int row, int channel, uint8_t effect, uint8_t param) {
    Cell& c = cellAt(s, row, channel);
    c.effect = effect;
    c.param = param;
}

void slide(Song& s, int channel, int first, int last, int from, int to) {
    // Both ends go through the channel level, the same scaling play gives its velocities.
    plan(first, last, scaled(s, channel, from), scaled(s, channel, to), true, [&](int row, int step, bool fine) {
        Cell& c = cellAt(s, row, channel);
        if (c.volume != 0) return false;  // a note sets its own volume there
        // A coarse step spreads over the SlideTicks ticks that slide, so -10 becomes
        // VolumeSlideDown + 2. A fine step acts once, so +3 becomes FineVolumeUp + 3.
        const int amount = std::abs(fine ? step : step / SlideTicks);
        c.volume = static_cast<uint8_t>((fine ? (step < 0 ? FineVolumeDown : FineVolumeUp)
                                              : (step < 0 ? VolumeSlideDown : VolumeSlideUp)) + amount);
        return true;
    });
}

void globalSlide(Song& s, int first, int last, int from, int to) {
    // Coarse steps only. A rise goes in the high nibble and a fall in the low nibble: +10 gives
    // 0x20 and -15 gives 0x03. Any effect already on that control-channel row is replaced.
    plan(first, last, from, to, false, [&](int row, int step, bool) {
        const int amount = std::abs(step) / SlideTicks;
        setEffect(s, row, chControl, fxcode::GlobalVolumeSlide, static_cast<uint8_t>(step > 0 ? amount << 4 : amount));
        return true;
    });
}

void setGlobalVolume(Song& s, int row, int volume) {
    // Clamped to the 0..64 range the effect accepts.
    setEffect(s, row, chControl, fxcode::GlobalVolume, static_cast<uint8_t>(std::clamp(volume, 0, 64)));
}

Hit kickHit(char c) {
    switch (c) {
        case 'X': return {Voice::kick, 64};
        case 'x': return {Voice::kick, 48};
        case 'o': return {Voice::kick, 34};
        // Any other character, '.' included, gives velocity 0, which drums() treats as a rest that
        // still takes its row.
        default: return {Voice::kick, 0};
    }
}

Hit snareHit(char c) {
    switch (c) {
        case 'X': return {Voice::snare, 64};
        case 'x': return {Voice::snare, 46};
        case 'o': return {Voice::snare, 28};
        case 'g': return {Voice::snare, 16};
        default: return {Voice::snare, 0};
    }
}

Hit clapHit(char c) {
    switch (c) {
        case 'X': return {Voice::clap, 64};
        case 'x': return {Voice::clap, 40};
        default: return {Voice::clap, 0};
    }
}

Hit hatHit(char c) {
    switch (c) {
        case 'C': return {Voice::closedHat, 60};
        case 'c': return {Voice::closedHat, 44};
        case 'd': return {Voice::closedHat, 30};
        case 'O': return {Voice::openHat, 52};
        case 'o': return {Voice::openHat, 36};
        default: return {Voice::closedHat, 0};
    }
}

Hit tomHit(char c) {
    switch (c) {
        // One tom sample played 8, 4 or 0 semitones up, panned 176, 128 or 80 for high, middle and
        // low.
        case 'H': return {Voice::tom, 58, 8, 176};
        case 'h': return {Voice::tom, 42, 8, 176};
        case 'M': return {Voice::tom, 60, 4, 128};
        case 'm': return {Voice::tom, 44, 4, 128};
        case 'L': return {Voice::tom, 64, 0, 80};
        case 'l': return {Voice::tom, 46, 0, 80};
        default: return {Voice::tom, 0};
    }
}

void breakbeat(Song& s, int row, const char* text, int velocity) {
    for (const char* c = text; *c; ++c) {
        if (*c == ' ') continue;
        if (std::isxdigit(static_cast<unsigned char>(*c))) {
            // Maps the hex digit to 0..15 in either case.
            const int from = std::isdigit(static_cast<unsigned char>(*c)) ? *c - '0' : std::toupper(*c) - 'A' + 10;
            // Offset 0 is the note alone: a 900 would repeat the last offset instead.
            play(s, row, chBreak, Voice::breakbeat, note("C-4"), velocity, from ? fxcode::SampleOffset : 0,
                 from ? breakOffset(from) : 0);
        } else if (*c == '=') {
            release(s, row, chBreak);
        } else if (*c != '.') {
            // Anything but a hex digit, '.', '=' or a space aborts.
            fail("bad break", text);
        }
        ++row;
    }
}

void melody(Song& s, int row, int channel, Voice voice, const char* text, int velocity, const Phrasing& phrasing) {
    std::string token;
    // All this state is local, so each call starts silent. A slide cannot continue from a note
    // written by an earlier call.
    int sounding = 0;   // the note the channel plays, 0 after a key-off
    int began = 0;      // the row it was struck or slid into
    int sliding = 0;    // rows the slide still goes on for
    uint8_t speed = 0;
    for (const char* c = text; *c;) {
        while (*c == ' ') ++c;
        if (!*c) break;
        token.clear();
        while (*c && *c != ' ') token += *c++;
        // continue skips the ++row below, so bar marks take no row.
        if (token == "|") continue;
        if (token == "===") {
            release(s, row, channel);
            sounding = 0;
        } else if (token == "..." || token == "~~~") {
            // Keeps tone portamento going at the slide's speed for its remaining rows. Vibrato
            // starts only once the slide is over and the note has lasted vibratoAfter rows.
            if (sounding && sliding > 0) {
                setEffect(s, row, channel, fxcode::TonePorta, speed);
                --sliding;
            } else if (sounding && phrasing.vibrato && row - began >= phrasing.vibratoAfter) {
                setEffect(s, row, channel, fxcode::Vibrato, phrasing.vibrato);
            }
            // Writes the volume column directly, a fine fade of 4 on every faded row, replacing
            // any volume set there.
            if (token == "~~~" && sounding) cellAt(s, row, channel).volume = FineVolumeDown + 4;
        } else if (token[0] == '/') {
            if (!sounding) fail("a slide from silence", text);
            const int target = note(token.c_str() + 1);
            // 3xx moves xx/16 semitone a tick: the slide takes `slideRows` rows.
            const int sixteenths = 16 * std::abs(target - sounding);
            // Speed is rounded up so the slide arrives within slideRows rows. Example: A-4 (58) to
            // C-5 (61) is 48 sixteenths; over 2 rows of 5 ticks, (48 + 9) / 10 = 5.
            speed = static_cast<uint8_t>(std::clamp((sixteenths + SlideTicks * phrasing.slideRows - 1) /
                                                        (SlideTicks * phrasing.slideRows), 1, 255));
            // Only note and effect are written, not play, so no instrument or volume lands on the
            // slide's first row.
            Cell& cell = cellAt(s, row, channel);
            cell.note = static_cast<uint8_t>(target);
            cell.effect = fxcode::TonePorta;
            cell.param = speed;
            // This row is the slide's first, so held tokens carry the remaining slideRows - 1
            // rows.
            sliding = phrasing.slideRows - 1;
            sounding = target;
            began = row;
        } else {
            // A small first letter plays at 65 percent. The letter is raised because note()
            // accepts only capitals.
            const bool soft = std::islower(static_cast<unsigned char>(token[0])) != 0;
            token[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
            sounding = note(token.c_str());
            play(s, row, channel, voice, sounding, velocity, 0, 0, soft ? 65 : 100);
            began = row;
            sliding = 0;
        }
        ++row;
    }
}

void padChord(Song& s, int row, const Chord& c, int velocity) {
    for (size_t v = 0; v < 2; ++v) {
        const int channel = chPadA + static_cast<int>(v);
        // padNote persists between calls until padRelease or startSong, so an unchanged voice is
        // left ringing.
        if (s.padNote[v] == c.pad[v]) continue;
        play(s, row, channel, Voice::pad, c.pad[v], velocity);
        s.padNote[v] = c.pad[v];
    }
}

void padRelease(Song& s, int row) {
    for (int v = 0; v < 2; ++v) {
        release(s, row, chPadA + v);
        // Cleared so the next padChord strikes both voices again.
        s.padNote[static_cast<size_t>(v)] = 0;
    }
}

void chordStabs(Song& s, int row, const Chord& c, const char* text, int velocity) {
    bool ringing = false;
    for (const char* ch = text; *ch; ++ch) {
        if (*ch == ' ') continue;
        if (*ch == 'X' || *ch == 'x') {
            play(s, row, chChord, Voice::bell, c.root, velocity, fxcode::Arpeggio, c.shape, *ch == 'X' ? 100 : 65);
            ringing = true;
        } else if (*ch == '.') {
            // The arpeggio effect lasts only its own row, so each ringing row repeats it.
            if (ringing) setEffect(s, row, chChord, fxcode::Arpeggio, c.shape);
        } else if (*ch == '=') {
            release(s, row, chChord);
            ringing = false;
        } else {
            fail("bad chord stabs", text);
        }
        ++row;
    }
}

void arpeggio(Song& s, int row, int channel, Voice voice, const Chord& c, const char* text, int velocity) {
    int step = 0;
    for (const char* ch = text; *ch; ++ch) {
        if (*ch == ' ') continue;
        if (*ch >= '0' && *ch <= '7') {
            const int index = *ch - '0';
            // Digits 4..7 reuse tones 0..3 an octave up; '6' plays arp[2] + 12.
            const int n = c.arp[static_cast<size_t>(index % 4)] + 12 * (index / 4);
            // step counts every row, rests included, so accents fall every fourth row from the
            // start of the text.
            play(s, row, channel, voice, n, velocity, 0, 0, step % 4 == 0 ? 100 : 80);
        } else if (*ch != '.') {
            fail("bad arpeggio", text);
        }
        ++row;
        ++step;
    }
}

void echo(Song& s, int from, int to, int first, int last, int delay, int percent) {
    // Stops when the delayed row would fall past the song's end.
    for (int row = first; row <= last && row + delay < s.orders * 64; ++row) {
        const Cell source = cellAt(s, row, from);
        Cell& target = cellAt(s, row + delay, to);
        if (emptyCell(source) || !emptyCell(target)) continue;
        target = source;
        // Only set-volume values (0x10..0x50, volume 0..64) are scaled; 0x40 at 50 percent becomes
        // volume 24. Slide values in the volume column are copied as they are.
        if (source.volume >= 0x10 && source.volume <= 0x50) {
            target.volume = volumeCell(std::clamp((source.volume - 0x10) * percent / 100, 0, 64));
        }
        // A struck note would sit where its instrument does: the echo answers from its own side.
        if (source.instrument && source.effect == 0 && source.param == 0 && s.pan[to] >= 0) {
            target.effect = fxcode::SetPanning;
            target.param = static_cast<uint8_t>(s.pan[to]);
        }
    }
}

void sweep(Song& s, int row, int last, const char* start, int slideSpeed, int from, int to) {
    // The struck row gets the note's volume. Every later row repeats the porta, since the effect
    // lasts only its row, and the volume slide starts one row after the note.
    play(s, row, chFx, Voice::riser, note(start), from, fxcode::PortaUp, static_cast<uint8_t>(slideSpeed));
    for (int r = row + 1; r <= last; ++r) setEffect(s, r, chFx, fxcode::PortaUp, static_cast<uint8_t>(slideSpeed));
    slide(s, chFx, row + 1, last, from, to);
}

}  // namespace music
