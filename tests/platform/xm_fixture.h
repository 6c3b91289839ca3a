// Tiny Extended Modules written byte by byte for the kit's tests: a header, a few patterns of any
// length and channel count, and at most one instrument with one 8-bit sample.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/bytes.h"

namespace xmfixture {

enum class Sound {
    None,   // no instrument at all: silent patterns
    Burst,  // a 256-sample square burst (about 30 ms at C-4): one onset per note, silence between
    Tone,   // a looped square wave: sounds for as long as the note lasts
};

struct Song {
    int channels = 1;
    int speed = 3;    // ticks per row
    int bpm = 150;    // 2.5 / bpm seconds per tick: 150 gives 16.67 ms ticks, 50 ms rows
    std::vector<int> patternRows = {16};
    std::vector<uint8_t> orders = {0};
    Sound sound = Sound::Burst;
    int noteEveryRows = 1;  // a note in channel 0 on every n-th row; 0 for none
};

using platform::append16;
using platform::append32;
inline void putText(std::vector<uint8_t>& b, const char* text, size_t width) {
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < width; ++i) b.push_back(i < length ? static_cast<uint8_t>(text[i]) : 0);
}

// Offsets of the blocks in the written file, for tests that cut it at a chosen place.
struct Layout {
    size_t patternsStart = 0;
    size_t instrumentStart = 0;   // == size when there is no instrument
    size_t sampleHeaderStart = 0;
    size_t sampleDataStart = 0;
};

inline std::vector<uint8_t> build(const Song& song, Layout* layout = nullptr) {
    const bool instrument = song.sound != Sound::None;
    std::vector<uint8_t> b;
    putText(b, "Extended Module: ", 17);
    putText(b, "kit test", 20);
    b.push_back(0x1A);
    putText(b, "vorex tests", 20);
    append16(b, 0x0104);
    append32(b, 276);
    append16(b, static_cast<uint32_t>(song.orders.size()));
    append16(b, 0);  // restart position
    append16(b, static_cast<uint32_t>(song.channels));
    append16(b, static_cast<uint32_t>(song.patternRows.size()));
    append16(b, instrument ? 1 : 0);
    append16(b, 1);  // linear frequency table
    append16(b, static_cast<uint32_t>(song.speed));
    append16(b, static_cast<uint32_t>(song.bpm));
    for (size_t i = 0; i < 256; ++i) b.push_back(i < song.orders.size() ? song.orders[i] : 0);
    if (layout) layout->patternsStart = b.size();

    for (int rows : song.patternRows) {
        std::vector<uint8_t> packed;
        for (int row = 0; row < rows; ++row)
            for (int channel = 0; channel < song.channels; ++channel) {
                const bool note = channel == 0 && instrument && song.noteEveryRows > 0 && row % song.noteEveryRows == 0;
                if (note) {
                    packed.push_back(0x80 | 0x01 | 0x02);  // note and instrument follow
                    packed.push_back(49);                   // C-4
                    packed.push_back(1);
                } else {
                    packed.push_back(0x80);  // empty cell
                }
            }
        append32(b, 9);
        b.push_back(0);
        append16(b, static_cast<uint32_t>(rows));
        append16(b, static_cast<uint32_t>(packed.size()));
        b.insert(b.end(), packed.begin(), packed.end());
    }
    if (layout) layout->instrumentStart = b.size();
    if (!instrument) {
        if (layout) layout->sampleHeaderStart = layout->sampleDataStart = b.size();
        return b;
    }

    const uint32_t length = song.sound == Sound::Tone ? 64 : 256;
    append32(b, 263);
    putText(b, "square", 22);
    b.push_back(0);
    append16(b, 1);
    append32(b, 40);
    b.insert(b.end(), 263 - 33, 0);  // sample map, envelopes, vibrato, fade-out: all zero
    if (layout) layout->sampleHeaderStart = b.size();
    append32(b, length);
    append32(b, 0);                                           // loop start
    append32(b, song.sound == Sound::Tone ? length : 0);      // loop length
    b.push_back(64);                                       // volume
    b.push_back(0);                                        // finetune
    b.push_back(song.sound == Sound::Tone ? 1 : 0);        // forward loop, 8-bit
    b.push_back(128);                                      // panning
    b.push_back(0);                                        // relative note
    b.push_back(0);
    putText(b, "square", 22);
    if (layout) layout->sampleDataStart = b.size();
    // Delta-coded 8-bit square wave, 16 samples per half period, amplitude 96.
    int previous = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const int value = (i / 16) % 2 == 0 ? 96 : -96;
        b.push_back(static_cast<uint8_t>(value - previous));
        previous = value;
    }
    return b;
}

// The files a test process wrote; removed when it ends.
struct TemporaryFiles {
    std::vector<std::string> paths;
    ~TemporaryFiles() {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};
inline TemporaryFiles Written;

// Writes `bytes` to a file under the test's temporary folder and returns its path.
inline std::string writeTemporary(const std::vector<uint8_t>& bytes, const std::string& name) {
    const char* base = std::getenv("TEST_TMPDIR");
    // The process id keeps tests that run side by side apart.
    const std::string folder = base && *base ? base : "/tmp";
    std::string path = folder + "/vorex_kit_" + std::to_string(getpid()) + "_" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    bool known = false;
    for (const std::string& written : Written.paths) known = known || written == path;
    if (!known) Written.paths.push_back(path);
    return path;
}

}  // namespace xmfixture
