// The header of a WAV file of 16-bit stereo PCM: the kit's rendered music (--audio-out) and the
// music tools' previews are written with it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/common/bytes.h"

namespace platform {

constexpr uint32_t WavHeaderBytes = 44;  // the data follows at once

// The header for `frames` frames (4 bytes each) at `rate` frames a second. Sizes past 4 GB do not
// fit the format; the header then claims the largest size it can.
inline std::array<uint8_t, WavHeaderBytes> wavHeader(uint64_t frames, uint32_t rate) {
    const uint64_t dataBytes = std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - WavHeaderBytes);
    std::array<uint8_t, WavHeaderBytes> h{};
    std::copy_n("RIFF", 4, h.begin());
    put32(&h[4], static_cast<uint32_t>(dataBytes + WavHeaderBytes - 8));
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    put32(&h[16], 16);
    put16(&h[20], 1);  // integer PCM
    put16(&h[22], 2);
    put32(&h[24], rate);
    put32(&h[28], rate * 4);
    put16(&h[32], 4);
    put16(&h[34], 16);
    std::copy_n("data", 4, h.begin() + 36);
    put32(&h[40], static_cast<uint32_t>(dataBytes));
    return h;
}

}  // namespace platform
