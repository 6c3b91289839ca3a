// The drum-kit reader: one sound file through libsndfile into a recording.
#include "drumkit.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace music {

bool readRecording(const std::string& path, Recording& out) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    // At least one channel, so a file reporting zero channels neither empties the buffer nor
    // divides the mix by zero.
    const auto channels = static_cast<size_t>(std::max(info.channels, 1));
    std::vector<double> frames(static_cast<size_t>(std::max<sf_count_t>(info.frames, 0)) * channels);
    // An empty buffer skips the read and leaves `read` at 0, which the next check rejects.
    const sf_count_t read = frames.empty() ? 0 : sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    if (read <= 0) return false;

    // Both sides of a stereo recording are kept, at half level each.
    std::vector<double> mono(static_cast<size_t>(read));
    double peak = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        double sum = 0;
        for (size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
        // Mean of the channels: stereo 0.4 and 0.2 gives 0.3.
        mono[i] = sum / static_cast<double>(channels);
        peak = std::max(peak, std::fabs(mono[i]));
    }
    // A silent file fails here, which also keeps the scaling below from dividing by zero.
    if (peak <= 0) return false;
    out = Recording{};
    // With no '/', npos + 1 wraps to 0 and the whole path is kept.
    out.sampleName = path.substr(path.find_last_of('/') + 1);
    out.rate = info.samplerate;
    out.data.resize(mono.size());
    // The loudest frame maps to ±32767.
    for (size_t i = 0; i < mono.size(); ++i)
        out.data[i] = static_cast<int16_t>(std::lround(mono[i] / peak * 32767.0));
    return true;
}

}  // namespace music
