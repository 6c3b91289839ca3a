// The arranging verbs of arranger.h. A mistake in a song's text (an unknown note name, a row past
// the end) is a bug in the composer: it stops the program with the offending text.
#include "arranger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace music {
namespace {

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "vorex-compose: %s: %s\n", what, detail);
    std::abort();
}

uint8_t instrumentFor(Song& s, Voice voice) {
    uint8_t& slot = s.slot[static_cast<size_t>(voice)];
    if (slot == 0) {
        s.module.instruments.push_back(makeInstrument(voice));
        slot = static_cast<uint8_t>(s.module.instruments.size());
    }
    return slot;
}

int scaled(const Song& s, int channel, int velocity) {
    return std::clamp((velocity * s.level[channel] + 32) / 64, 0, 64);
}

// Above G-5 a pitched note plays softer, by half its volume an octave: the steepest slope a tone
// makes grows with its pitch times its amplitude, and two bright notes struck together would
// otherwise click. Drums play as written.
constexpr int KeyScaleFrom = 68;  // G-5

int keyScaled(Voice voice, int noteNumber, int volume) {
    if (voiceSource(voice).drum || noteNumber <= KeyScaleFrom) return volume;
    return static_cast<int>(std::lround(volume * std::exp2(-(noteNumber - KeyScaleFrom) / 12.0)));
}

}  // namespace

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

Chord chord(const char* bass, std::array<const char*, 3> pad, std::array<const char*, 4> arp) {
    Chord c{note(bass), {}, {}};
    for (size_t i = 0; i < 3; ++i) c.pad[i] = note(pad[i]);
    for (size_t i = 0; i < 4; ++i) c.arp[i] = note(arp[i]);
    return c;
}

void startSong(Song& s, const char* name, int orders, int bpm) {
    s = Song{};
    s.module.name = name;
    s.module.channels = ChannelCount;
    s.module.speed = 6;
    s.module.bpm = static_cast<uint16_t>(bpm);
    s.orders = orders;
    s.grid.assign(static_cast<size_t>(orders) * 64 * ChannelCount, Cell{});
    s.level.fill(64);
    s.pan.fill(-1);
}

Module finishSong(Song& s) {
    Module m = s.module;
    for (int o = 0; o < s.orders; ++o) {
        Pattern p;
        p.rows = 64;
        const auto first = s.grid.begin() + static_cast<long>(at(o, 0)) * ChannelCount;
        p.cells.assign(first, first + 64 * ChannelCount);
        m.patterns.push_back(std::move(p));
        m.orders.push_back(static_cast<uint8_t>(o));
    }
    return m;
}

Cell& cellAt(Song& s, int row, int channel) {
    if (row < 0 || row >= s.orders * 64 || channel < 0 || channel >= ChannelCount) {
        fail("row or channel outside the song", std::to_string(row).c_str());
    }
    return s.grid[static_cast<size_t>(row) * ChannelCount + channel];
}

void play(Song& s, int row, int channel, Voice voice, int noteNumber, int velocity, uint8_t effect,
          uint8_t param) {
    if (noteNumber < 1 || noteNumber > NoteCount) fail("note outside C-0..B-7", std::to_string(noteNumber).c_str());
    Cell& c = cellAt(s, row, channel);
    c.note = static_cast<uint8_t>(noteNumber);
    c.instrument = instrumentFor(s, voice);
    c.volume = volumeCell(keyScaled(voice, noteNumber, scaled(s, channel, velocity)));
    if (effect == 0 && param == 0 && s.pan[channel] >= 0) {
        effect = fxcode::SetPanning;
        param = static_cast<uint8_t>(s.pan[channel]);
    }
    c.effect = effect;
    c.param = param;
}

void release(Song& s, int row, int channel) {
    Cell& c = cellAt(s, row, channel);
    c = Cell{};
    c.note = KeyOff;
}

void setVolume(Song& s, int row, int channel, int velocity) {
    cellAt(s, row, channel).volume = volumeCell(scaled(s, channel, velocity));
}

void setEffect(Song& s, int row, int channel, uint8_t effect, uint8_t param) {
    Cell& c = cellAt(s, row, channel);
    c.effect = effect;
    c.param = param;
}

void ramp(Song& s, int channel, int first, int last, int from, int to, int step) {
    for (int row = first; row <= last; row += step) {
        const int v = last == first ? to : from + (to - from) * (row - first) / (last - first);
        setVolume(s, row, channel, v);
    }
}

void globalRamp(Song& s, int first, int last, int from, int to) {
    for (int row = first; row <= last; ++row) {
        const int v = last == first ? to : from + (to - from) * (row - first) / (last - first);
        setEffect(s, row, chControl, fxcode::GlobalVolume, static_cast<uint8_t>(std::clamp(v, 0, 64)));
    }
}

Hit kickHit(char c) {
    switch (c) {
        case 'X': return {Voice::kick, 64};
        case 'x': return {Voice::kick, 50};
        case 'o': return {Voice::kick, 36};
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

Hit hatHit(char c) {
    switch (c) {
        case 'C': return {Voice::closedHat, 60};
        case 'c': return {Voice::closedHat, 44};
        case 'd': return {Voice::closedHat, 32};
        case 'O': return {Voice::openHat, 54};
        case 'o': return {Voice::openHat, 36};
        default: return {Voice::closedHat, 0};
    }
}

Hit tomHit(char c) {
    switch (c) {
        case 'H': return {Voice::tom, 58, 8};
        case 'h': return {Voice::tom, 42, 8};
        case 'M': return {Voice::tom, 60, 4};
        case 'm': return {Voice::tom, 44, 4};
        case 'L': return {Voice::tom, 64, 0};
        case 'l': return {Voice::tom, 46, 0};
        default: return {Voice::tom, 0};
    }
}

void bassFigure(Song& s, int row, int root, const char* text, int velocity) {
    for (const char* c = text; *c; ++c) {
        if (*c == ' ') continue;
        int offset = -1;
        bool loud = true;
        switch (*c) {
            case 'R': offset = 0; break;
            case 'r': offset = 0; loud = false; break;
            case 'O': offset = 12; break;
            case 'o': offset = 12; loud = false; break;
            case 'F': offset = 7; break;
            case 'f': offset = 7; loud = false; break;
            case 'M': offset = 10; break;
            case 'm': offset = 10; loud = false; break;
            case '=': release(s, row, chBass); break;
            case '.': break;
            default: fail("bad bass figure", text);
        }
        if (offset >= 0) play(s, row, chBass, Voice::bass, root + offset, loud ? velocity : velocity * 3 / 4);
        ++row;
    }
}

void padChord(Song& s, int row, const Chord& c, int velocity) {
    for (size_t v = 0; v < 3; ++v) {
        const int channel = chPadA + static_cast<int>(v);
        if (s.padNote[v] == c.pad[v]) {
            setVolume(s, row, channel, velocity);
        } else {
            play(s, row, channel, Voice::pad, c.pad[v], velocity);
            s.padNote[v] = c.pad[v];
        }
    }
}

void padRelease(Song& s, int row) {
    for (int v = 0; v < 3; ++v) {
        release(s, row, chPadA + v);
        s.padNote[static_cast<size_t>(v)] = 0;
    }
}

void arpeggio(Song& s, int row, int channel, Voice voice, const Chord& c, const char* text, int velocity) {
    int step = 0;
    for (const char* ch = text; *ch; ++ch) {
        if (*ch == ' ') continue;
        if (*ch >= '0' && *ch <= '7') {
            const int index = *ch - '0';
            const int n = c.arp[static_cast<size_t>(index % 4)] + 12 * (index / 4);
            play(s, row, channel, voice, n, step % 4 == 0 ? velocity : velocity * 4 / 5);
        } else if (*ch != '.') {
            fail("bad arpeggio", text);
        }
        ++row;
        ++step;
    }
}

void melody(Song& s, int row, int channel, Voice voice, const char* text, int velocity) {
    std::string token;
    const char* c = text;
    while (*c) {
        while (*c == ' ') ++c;
        if (!*c) break;
        token.clear();
        while (*c && *c != ' ') token += *c++;
        if (token == "|") continue;
        if (token == "===") {
            release(s, row, channel);
        } else if (token != "...") {
            play(s, row, channel, voice, note(token.c_str()), velocity);
        }
        ++row;
    }
}

void echo(Song& s, int from, int to, int first, int last, int delay, int percent) {
    for (int row = first; row <= last && row + delay < s.orders * 64; ++row) {
        const Cell source = cellAt(s, row, from);
        Cell& target = cellAt(s, row + delay, to);
        if (source.note == 0 || target.note != 0) continue;
        if (source.note == KeyOff) {
            target = Cell{};
            target.note = KeyOff;
            continue;
        }
        target.note = source.note;
        target.instrument = source.instrument;
        const int volume = source.volume >= 0x10 && source.volume <= 0x50 ? source.volume - 0x10 : 64;
        target.volume = volumeCell(std::clamp(volume * percent / 100, 0, 64));
        if (s.pan[to] >= 0) {
            target.effect = fxcode::SetPanning;
            target.param = static_cast<uint8_t>(s.pan[to]);
        }
    }
}

void sweep(Song& s, int row, int last, const char* start, int slide, int from, int to) {
    play(s, row, chFx, Voice::riser, note(start), from, fxcode::PortaUp, static_cast<uint8_t>(slide));
    for (int r = row + 1; r <= last; ++r) setEffect(s, r, chFx, fxcode::PortaUp, static_cast<uint8_t>(slide));
    ramp(s, chFx, row + 1, last, from, to);
}

}  // namespace music
