// Test helpers: a module written and played once through libopenmpt at its default settings.
#pragma once

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "xm_writer.h"

namespace musictest {

constexpr int Rate = 48000;

struct Rendering {
    bool loaded = false;
    std::vector<float> left, right;
    std::vector<int> order, row;  // per 10 ms block: where the player was when it rendered it
    double durationSeconds = 0;   // the player's own estimate of the song's length
};

// Writes `module`, plays it once from order 0 to its end in blocks of 10 ms, and records the
// audio and the order position and row of each block. After the last row the player runs out
// with a moment of silence that it reports at order 0; rendering stops where the song ends.
inline Rendering render(const music::Module& module) {
    Rendering out;
    std::vector<uint8_t> bytes;
    if (music::writeModule(module, bytes) != music::WriteStatus::ok) return out;
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (!mod) return out;
    out.loaded = true;
    out.durationSeconds = openmpt_module_get_duration_seconds(mod);
    constexpr size_t Block = Rate / 100;
    std::vector<float> l(Block), r(Block);
    const auto songFrames = static_cast<size_t>(std::ceil(out.durationSeconds * Rate));
    while (out.left.size() < songFrames) {
        const int order = openmpt_module_get_current_order(mod);
        const int row = openmpt_module_get_current_row(mod);
        const size_t n = openmpt_module_read_float_stereo(mod, Rate, std::min(Block, songFrames - out.left.size()),
                                                          l.data(), r.data());
        if (n == 0) break;
        out.left.insert(out.left.end(), l.begin(), l.begin() + static_cast<long>(n));
        out.right.insert(out.right.end(), r.begin(), r.begin() + static_cast<long>(n));
        out.order.push_back(order);
        out.row.push_back(row);
    }
    openmpt_module_destroy(mod);
    return out;
}

}  // namespace musictest
