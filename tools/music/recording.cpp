// The conversion of a recording into an XM sample. It is computed in double precision with no fused
// multiply-adds (see CMakeLists.txt), so the same recording gives the same bytes on every build.
#include "recording.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace music {
namespace {

constexpr double Pi = 3.14159265358979;
constexpr double C4Rate = 8363.0;  // rate at which note C-4 plays a sample untuned
constexpr int MiddleCKey = 60;     // MIDI key of C-4
constexpr double MinLoopFrames = 2000;  // a shorter loop is repeated: its tuning grid is too coarse

// Reads source frame `k` for a windowed-sinc tap: silence outside the data, and inside a loop the
// loop continued circularly (past its end, and before its start when `circular`).
struct Source {
    const Recording& recording;
    double at(long k, bool circular) const {
        const long n = static_cast<long>(recording.data.size());
        if (recording.looped) {
            const long start = recording.loopStart, length = static_cast<long>(recording.loopEnd - recording.loopStart);
            if (k >= static_cast<long>(recording.loopEnd) || (circular && k < start)) {
                k = start + (((k - start) % length) + length) % length;
            }
        }
        if (k < 0 || k >= n) return 0.0;
        return recording.data[static_cast<size_t>(k)];
    }
};

// Band-limited value of the source at fractional frame `x`, low-passed at `cutoff` of its Nyquist.
double interpolate(const Source& source, double x, double cutoff, bool circular) {
    const double width = std::ceil(12.0 / cutoff);
    const long first = static_cast<long>(std::floor(x - width)) + 1;
    const long last = static_cast<long>(std::floor(x + width));
    double sum = 0;
    for (long k = first; k <= last; ++k) {
        const double d = x - static_cast<double>(k);
        const double arg = Pi * cutoff * d;
        const double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
        const double w = 0.42 + 0.5 * std::cos(Pi * d / width) + 0.08 * std::cos(2 * Pi * d / width);
        sum += source.at(k, circular) * cutoff * sinc * w;
    }
    return sum;
}

// The relative note and finetune, together in 1/128 semitone and before rounding, that play a
// sample of `rate` sounding MIDI key `pitch` in tune.
double tuningSteps(double rate, double pitch) {
    return 128.0 * (12.0 * std::log2(rate / C4Rate) + MiddleCKey - pitch);
}

}  // namespace

double storedDrumRate(double rate) {
    const double steps = 8.0 * std::round(tuningSteps(rate, MiddleCKey) / 8.0);
    return C4Rate * std::exp2(steps / 1536.0);
}

size_t soundStart(const std::vector<int16_t>& data) {
    int peak = 0;
    for (const int16_t v : data) peak = std::max(peak, std::abs(static_cast<int>(v)));
    size_t i = 0;
    while (i < data.size() && 100 * std::abs(static_cast<int>(data[i])) < peak) ++i;
    return i < data.size() ? i : 0;
}

Sample toXmSample(const Recording& recording, const SampleShape& shape, const std::string& name) {
    Sample s;
    s.name = name;
    if (recording.data.empty() || recording.rate <= 0) return s;
    const double pitch = shape.drum ? MiddleCKey : recording.pitch;
    // Players keep the finetune only in steps of 8 (a sixteenth of a semitone, as FastTracker 2
    // does), so the rate is chosen to need a finetune on that grid.
    double ratio;
    uint32_t loopStart = 0, loopLength = 0;
    size_t lead = 0;  // source frames dropped before a one-shot's sound begins
    size_t frames;
    if (recording.looped) {
        // The loop must stay a whole number of frames: a short loop is repeated until it spans
        // enough frames, and of the lengths near the wanted rate the nearest whose tuning falls
        // within 1/256 semitone of the finetune grid is taken (else the one that falls nearest).
        const uint32_t period = recording.loopEnd - recording.loopStart;
        const uint32_t repeats = std::max(1u, static_cast<uint32_t>(std::ceil(MinLoopFrames / (period * shape.rate / recording.rate))));
        const double length = static_cast<double>(period) * repeats;
        const long nearest = std::lround(length * shape.rate / recording.rate);
        double bestMiss = 1e9;
        for (long distance = 0; distance <= 64 && bestMiss > 0.5; ++distance) {
            for (const long candidate : {nearest - distance, nearest + distance}) {
                if (candidate < 1) continue;
                const double steps = tuningSteps(recording.rate * static_cast<double>(candidate) / length, pitch);
                const double miss = std::fabs(steps - 8.0 * std::round(steps / 8.0));
                if (miss < bestMiss) {
                    bestMiss = miss;
                    loopLength = static_cast<uint32_t>(candidate);
                }
            }
        }
        ratio = static_cast<double>(loopLength) / length;
        loopStart = static_cast<uint32_t>(std::lround(recording.loopStart * ratio));
        frames = loopStart + loopLength;
    } else {
        const double steps = 8.0 * std::round(tuningSteps(shape.rate, pitch) / 8.0);
        ratio = C4Rate * std::exp2((steps / 128.0 - MiddleCKey + pitch) / 12.0) / recording.rate;
        if (shape.fadeInSeconds > 0) lead = soundStart(recording.data);
        frames = std::min(static_cast<size_t>(std::ceil(static_cast<double>(recording.data.size() - lead) * ratio)),
                          static_cast<size_t>(shape.maxSeconds * shape.rate));
    }
    double cutoff = std::min(1.0, ratio) * 0.92;
    if (shape.lowPassHz > 0) cutoff = std::min(cutoff, 2.0 * shape.lowPassHz / recording.rate);
    const Source source{recording};
    std::vector<double> x(frames);
    for (size_t j = 0; j < frames; ++j) {
        const bool inLoop = recording.looped && j >= loopStart;
        const double at = recording.looped ? recording.loopStart + (static_cast<double>(j) - loopStart) / ratio
                                      : static_cast<double>(lead) + static_cast<double>(j) / ratio;
        x[j] = interpolate(source, at, cutoff, inLoop);
    }
    // A raised-cosine rise over the attack (of a one-shot, from where its sound begins), kept
    // clear of the loop.
    const size_t rise = std::min(static_cast<size_t>(shape.fadeInSeconds * shape.rate), recording.looped ? loopStart : frames);
    for (size_t i = 0; i < rise; ++i) x[i] *= 0.5 - 0.5 * std::cos(Pi * static_cast<double>(i) / static_cast<double>(rise));
    if (!recording.looped) {
        const size_t fade = std::min(frames, static_cast<size_t>(0.01 * shape.rate));
        for (size_t i = 0; i < fade; ++i) x[frames - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    }
    double largest = 1e-9;
    for (double v : x) largest = std::max(largest, std::fabs(v));
    const double scale = shape.peak * 32767.0 / largest;
    s.data.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        s.data[i] = static_cast<int16_t>(std::lround(std::clamp(x[i] * scale, -32767.0, 32767.0)));
    if (recording.looped) {
        s.loop = LoopKind::forward;
        s.loopStart = loopStart;
        s.loopLength = loopLength;
    }
    const long steps = 8 * std::lround(tuningSteps(recording.rate * ratio, pitch) / 8.0);
    const long whole = std::lround(static_cast<double>(steps) / 128.0);
    s.relativeNote = static_cast<int8_t>(std::clamp(whole, -96L, 95L));
    s.finetune = static_cast<int8_t>(std::clamp(steps - whole * 128, -128L, 127L));
    return s;
}

}  // namespace music
