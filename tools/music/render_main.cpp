// xm-render: plays a module once through libopenmpt at its default settings into a 16-bit stereo
// WAV file at 48 kHz, so anyone can listen to the music without running the show, and prints the
// RMS level and sample peak of every order and of the whole.
//   xm-render IN.xm OUT.wav
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/common/bytes.h"
#include "platform/common/wav.h"

namespace {

constexpr int Rate = 48000;

bool readFile(const char* path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xm-render IN.xm OUT.wav\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!readFile(argv[1], bytes)) {
        std::fprintf(stderr, "xm-render: cannot read %s\n", argv[1]);
        return 1;
    }
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (!mod) {
        std::fprintf(stderr, "xm-render: libopenmpt cannot load %s\n", argv[1]);
        return 1;
    }
    // Blocks of 10 ms, each counted to the order playing when it was rendered, up to the end of
    // the song: after its last row the player runs out with a moment of silence that it reports
    // at order 0.
    const auto songFrames = static_cast<size_t>(std::ceil(openmpt_module_get_duration_seconds(mod) * Rate));
    std::vector<float> audio;
    std::vector<float> block(2 * 480);
    std::vector<double> energy(256, 0.0), peaks(256, 0.0), frames(256, 0.0);
    for (size_t n; audio.size() < 2 * songFrames &&
                   (n = openmpt_module_read_interleaved_float_stereo(mod, Rate, std::min<size_t>(480, songFrames - audio.size() / 2),
                                                                     block.data())) > 0;) {
        const auto order = static_cast<size_t>(std::clamp(openmpt_module_get_current_order(mod), 0, 255));
        for (size_t i = 0; i < 2 * n; ++i) {
            energy[order] += static_cast<double>(block[i]) * block[i];
            peaks[order] = std::max(peaks[order], static_cast<double>(std::fabs(block[i])));
        }
        frames[order] += static_cast<double>(n);
        audio.insert(audio.end(), block.begin(), block.begin() + static_cast<long>(2 * n));
    }
    openmpt_module_destroy(mod);
    for (size_t o = 0; o < 256; ++o) {
        if (frames[o] == 0) continue;
        std::printf("order %2zu: %5.2f s  rms %6.1f dBFS  peak %6.1f dBFS\n", o, frames[o] / Rate,
                    10 * std::log10(std::max(energy[o] / (2 * frames[o]), 1e-12)),
                    20 * std::log10(std::max(peaks[o], 1e-9)));
    }

    float peak = 0;
    for (float v : audio) peak = std::max(peak, std::fabs(v));
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) {
        std::fprintf(stderr, "xm-render: cannot write %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> wav;
    wav.reserve(platform::WavHeaderBytes + audio.size() * 2);
    const auto header = platform::wavHeader(audio.size() / 2, Rate);
    wav.insert(wav.end(), header.begin(), header.end());
    for (float v : audio) {
        const long s = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
        platform::append16(wav, static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    const bool written = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    const bool ok = std::fclose(f) == 0 && written;
    std::printf("%s: %.2f s, sample peak %.2f dBFS\n", argv[2], static_cast<double>(audio.size() / 2) / Rate,
                20 * std::log10(std::max(peak, 1e-9f)));
    return ok ? 0 : 1;
}
