// Shared pieces of the kit's tests: libopenmpt's own row timeline of a module, a clock the test
// moves by hand, and a WAV reader.
#pragma once

#include <libopenmpt/libopenmpt.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/common/bytes.h"
#include "platform/platform.h"

namespace kittest {

struct RowStart {
    uint64_t frame;  // first frame of the row, counted from the start of playback
    int32_t order;
    int32_t row;
};

struct Timeline {
    std::vector<RowStart> rows;
    uint64_t endFrame = 0;  // the first frame after the song
};

// libopenmpt's own timing, read one frame at a time: after reading frame k the module reports the
// row that frame k belongs to, so every row's first frame is exact.
inline Timeline referenceTimeline(const std::vector<uint8_t>& bytes) {
    Timeline timeline;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                                nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                                                nullptr, nullptr);
    if (!module) return timeline;
    openmpt_module_set_repeat_count(module, 0);
    openmpt_module_ctl_set_text(module, "play.at_end", "stop");
    float frame[2];
    uint64_t k = 0;
    while (openmpt_module_read_interleaved_float_stereo(module, 48000, 1, frame) == 1) {
        const int32_t order = openmpt_module_get_current_order(module);
        const int32_t row = openmpt_module_get_current_row(module);
        if (timeline.rows.empty() || timeline.rows.back().order != order || timeline.rows.back().row != row)
            timeline.rows.push_back({k, order, row});
        ++k;
    }
    timeline.endFrame = k;
    openmpt_module_destroy(module);
    return timeline;
}

// A clock that moves only when the test sets it (idle moves it by 1 ms). Its ticker does nothing.
inline std::atomic<uint64_t> ManualMicroseconds{0};
inline const platform::Clock ManualClock = {
    "manual",
    [] { return ManualMicroseconds.load(); },
    [] { ManualMicroseconds += 1000; },
    [](void (*)()) {},
    [] {},
    [](uint32_t ms) { ManualMicroseconds += 1000 * ms; },
    [] {},
};

struct Wav {
    bool ok = false;
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

inline Wav readWav(const std::string& path) {
    Wav wav;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return wav;
    uint8_t header[44];
    if (std::fread(header, 1, sizeof header, file) == sizeof header) {
        wav.channels = platform::get16(header + 22);
        wav.rate = platform::get32(header + 24);
        const uint32_t dataBytes = platform::get32(header + 40);
        wav.samples.resize(dataBytes / 2);
        const size_t got = std::fread(wav.samples.data(), 2, wav.samples.size(), file);
        wav.ok = got == wav.samples.size() && std::string(reinterpret_cast<char*>(header), 4) == "RIFF" &&
                 platform::get16(header + 34) == 16;
    }
    std::fclose(file);
    return wav;
}

// The largest absolute sample value of both channels over frames [first, last).
inline int peak(const Wav& wav, size_t first, size_t last) {
    int most = 0;
    for (size_t i = first * 2; i < last * 2 && i < wav.samples.size(); ++i) {
        const int v = wav.samples[i] < 0 ? -wav.samples[i] : wav.samples[i];
        if (v > most) most = v;
    }
    return most;
}

}  // namespace kittest
