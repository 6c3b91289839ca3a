// Instrument synthesis. Everything is computed in double precision from fixed seeds, then scaled
// to 16 bits. Looped voices are built so that the loop is seamless by construction: every partial
// has a whole number of cycles in the loop, and noise is filtered circularly over the loop.
#include "voices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace music {
namespace {

constexpr double TwoPi = 6.283185307179586;
constexpr double MiddleC = 261.6255653005986;  // concert C-4
constexpr double C4Rate = 8363.0;              // rate at which note C-4 plays a sample untuned

using Signal = std::vector<double>;

// A small deterministic generator (64-bit LCG, high bits out), so the bytes never depend on the
// standard library's generators.
struct Random {
    uint64_t state;
    double uniform() {  // [-1, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
    double phase() { return (uniform() + 1.0) * 0.5 * TwoPi; }
};

Signal silence(double rate, double seconds) {
    return Signal(static_cast<size_t>(rate * seconds), 0.0);
}

double seconds(size_t frame, double rate) { return static_cast<double>(frame) / rate; }

// One-pole filters: `state` carries between calls so they can run over a loop more than once.
struct OnePole {
    double a = 0, state = 0;
    OnePole(double cutoff, double rate) : a(std::exp(-TwoPi * cutoff / rate)) {}
    double lowPass(double x) { return state = (1 - a) * x + a * state; }
    double highPass(double x) { return x - lowPass(x); }
};

// The resonant band-pass of the audio-EQ cookbook (constant peak gain).
struct BandPass {
    double b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double centre, double q, double rate) {
        const double w = TwoPi * centre / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha) / a0;
    }
    double run(double x) {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// White noise of `frames` values shaped by `filter`, circular: the filter runs over the buffer
// three times and the last pass is kept, so the end flows into the start without a seam.
template <typename Filter>
Signal loopedNoise(size_t frames, Random& random, Filter filter) {
    Signal white(frames);
    for (double& v : white) v = random.uniform();
    Signal out(frames);
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < frames; ++i) out[i] = filter(white[i]);
    }
    return out;
}

// Rounds the finished signal to 16 bits with its peak at `peak` of full scale.
std::vector<int16_t> toPcm(const Signal& x, double peak) {
    double largest = 1e-9;
    for (double v : x) largest = std::max(largest, std::fabs(v));
    const double scale = peak * 32767.0 / largest;
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        out[i] = static_cast<int16_t>(std::lround(std::clamp(x[i] * scale, -32767.0, 32767.0)));
    }
    return out;
}

// Relative note and finetune that make a sample recorded at `rate` with its fundamental at `hz`
// sound at concert pitch: note C-4 must then play it at rate * MiddleC / hz.
void tune(Sample& s, double rate, double hz) {
    const double semitones = 12.0 * std::log2(rate * MiddleC / (hz * C4Rate));
    const long steps = std::lround(semitones * 128.0);
    const long whole = std::lround(static_cast<double>(steps) / 128.0);
    s.relativeNote = static_cast<int8_t>(whole);
    s.finetune = static_cast<int8_t>(std::clamp(steps - whole * 128, -128L, 127L));
}

// Fades the last `tail` seconds linearly to zero, so one-shots end without a click.
void fadeTail(Signal& x, double rate, double tail) {
    const size_t n = std::min(x.size(), static_cast<size_t>(rate * tail));
    for (size_t i = 0; i < n; ++i) x[x.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(n);
}

// Soft clipping at `drive` times the signal's own peak: a denser wave, louder for the same peak,
// with the warm odd harmonics of an overdriven amplifier. Keeps a loop seamless.
void saturate(Signal& x, double drive) {
    double largest = 1e-9;
    for (double v : x) largest = std::max(largest, std::fabs(v));
    for (double& v : x) v = std::tanh(drive * v / largest);
}

Sample makeSample(const char* name, const Signal& x, double rate, double hz) {
    Sample s;
    s.name = name;
    s.data = toPcm(x, 0.98);
    tune(s, rate, hz);
    return s;
}

Envelope envelope(std::vector<EnvelopePoint> points, int sustain) {
    return Envelope{true, std::move(points), sustain, -1, -1};
}

// ---- drums ------------------------------------------------------------------------------------

Sample kick() {
    const double rate = 44100;
    Signal x = silence(rate, 0.34);
    Random random{0x6b69636bu};
    OnePole clickFilter(3500, rate);
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = seconds(i, rate);
        const double hz = 46 + 150 * std::exp(-t / 0.028) + 260 * std::exp(-t / 0.004);
        phase += TwoPi * hz / rate;
        const double body = std::sin(phase) * (1 - std::exp(-t / 0.0007)) * std::exp(-t / 0.26);
        const double click = clickFilter.lowPass(random.uniform()) * std::exp(-t / 0.003) * 0.9;
        x[i] = std::tanh(3.0 * (body + click));
    }
    fadeTail(x, rate, 0.03);
    return makeSample("kick", x, rate, MiddleC);
}

Sample snare() {
    const double rate = 44100;
    Signal x = silence(rate, 0.28);
    Random random{0x736e6172u};
    OnePole high(1100, rate), low(9000, rate);
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = seconds(i, rate);
        phase += TwoPi * (182 + 60 * std::exp(-t / 0.012)) / rate;
        const double body = 0.55 * std::sin(phase) * std::exp(-t / 0.07) +
                            0.22 * std::sin(TwoPi * 331 * t) * std::exp(-t / 0.03);
        const double noise = low.lowPass(high.highPass(random.uniform()));
        const double rattle = noise * (0.95 * std::exp(-t / 0.09) + 0.12 * std::exp(-t / 0.2));
        x[i] = std::tanh(3.0 * (body * (1 - std::exp(-t / 0.0005)) + 1.6 * rattle));
    }
    fadeTail(x, rate, 0.04);
    return makeSample("snare", x, rate, MiddleC);
}

// Metallic partials (inharmonic, as a struck cymbal) over high-passed noise.
Signal metal(double rate, double length, double decay, uint64_t seed, int partials, double lowHz,
             double highHz, double noiseCutoff, double ringMix) {
    Signal x = silence(rate, length);
    Random random{seed};
    std::vector<double> hz(static_cast<size_t>(partials)), phase(hz.size()), damp(hz.size());
    for (size_t p = 0; p < hz.size(); ++p) {
        hz[p] = lowHz + (highHz - lowHz) * (random.uniform() + 1) * 0.5;
        phase[p] = random.phase();
        damp[p] = decay * (0.6 + 0.4 * (random.uniform() + 1) * 0.5);
    }
    OnePole h1(noiseCutoff, rate), h2(noiseCutoff, rate);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = seconds(i, rate);
        double ring = 0;
        for (size_t p = 0; p < hz.size(); ++p) ring += std::sin(TwoPi * hz[p] * t + phase[p]) * std::exp(-t / damp[p]);
        const double noise = h2.highPass(h1.highPass(random.uniform()));
        const double attack = 1 - std::exp(-t / 0.0004);
        x[i] = attack * (0.7 * noise * std::exp(-t / decay) + ringMix * ring / std::sqrt(static_cast<double>(partials)));
    }
    return x;
}

Sample closedHat() {
    const double rate = 32000;
    Signal x = metal(rate, 0.12, 0.04, 0x68617431u, 8, 5200, 13500, 6500, 0.4);
    fadeTail(x, rate, 0.02);
    return makeSample("closed hat", x, rate, MiddleC);
}

Sample openHat() {
    const double rate = 32000;
    Signal x = metal(rate, 0.5, 0.15, 0x68617432u, 8, 5200, 13500, 6000, 0.4);
    fadeTail(x, rate, 0.12);
    return makeSample("open hat", x, rate, MiddleC);
}

Sample crash() {
    const double rate = 28000;
    Signal x = metal(rate, 1.8, 0.7, 0x63726173u, 36, 2600, 12500, 3000, 0.9);
    // A brighter splash over the first moments.
    Random random{0x73706c61u};
    OnePole h(5000, rate);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] += 0.2 * h.highPass(random.uniform()) * std::exp(-seconds(i, rate) / 0.05);
    }
    fadeTail(x, rate, 0.45);
    return makeSample("crash", x, rate, MiddleC);
}

// ---- pitched voices ---------------------------------------------------------------------------

// Sum of sines over a table of one loop: entry n of a partial with c cycles per loop is
// sin(2 pi c n / L + phase), computed from the whole-number index (c n) mod L so that every
// partial repeats exactly with the loop.
struct LoopTable {
    size_t length;
    std::vector<double> sine;
    explicit LoopTable(size_t frames) : length(frames), sine(frames) {
        for (size_t i = 0; i < frames; ++i) sine[i] = std::sin(TwoPi * static_cast<double>(i) / static_cast<double>(frames));
    }
    // Adds amplitude * sin(2 pi cycles n / L + offset/L * 2 pi) for n over x, times gain(n).
    template <typename Gain>
    void add(Signal& x, size_t cycles, size_t offset, double amplitude, Gain gain) const {
        for (size_t n = 0; n < x.size(); ++n) {
            x[n] += amplitude * gain(n) * sine[(cycles * (n % length) + offset) % length];
        }
    }
};

double lowPassWeight(double hz, double cutoff) { return 1.0 / (1.0 + (hz / cutoff) * (hz / cutoff)); }

// A band-limited sawtooth with `cycles` cycles per loop, harmonics weighted by weight(hz).
template <typename Weight, typename Gain>
void addSawPartials(Signal& x, const LoopTable& table, double rate, size_t cycles, double amplitude, size_t phase,
                    double maxHz, Weight weight, Gain gain) {
    const double hz = static_cast<double>(cycles) * rate / static_cast<double>(table.length);
    for (size_t k = 1; static_cast<double>(k) * hz < maxHz; ++k) {
        const double w = weight(static_cast<double>(k) * hz) / static_cast<double>(k);
        table.add(x, cycles * k, (phase * k) % table.length, amplitude * w, gain);
    }
}

double one(size_t) { return 1.0; }

Sample bass() {
    // One period of 336 frames at 22050 Hz (65.625 Hz, near C-2); the attack runs through a
    // closing low-pass that settles exactly where the single-period loop begins.
    const double rate = 22050;
    const size_t period = 336;
    const size_t loopStart = period * 11;
    const double settle = static_cast<double>(loopStart) / rate;
    LoopTable table(period);
    Signal x(loopStart + period, 0.0);
    const double hz = rate / static_cast<double>(period);
    for (size_t k = 1; static_cast<double>(k) * hz < 9000; ++k) {
        const double khz = static_cast<double>(k) * hz;
        auto gain = [&](size_t n) {
            const double t = std::min(1.0, seconds(n, rate) / settle);
            const double cutoff = 380 + 3400 * (1 - t) * (1 - t) * (1 - t);
            const double r = khz / cutoff;
            return 1.0 / std::sqrt(1 + r * r * r * r);
        };
        table.add(x, k, 0, 1.0 / static_cast<double>(k), gain);
    }
    table.add(x, 1, period / 4, 0.45, one);  // sub: a sine on the fundamental, a quarter turned
    saturate(x, 1.8);
    for (size_t n = 0; n < 40; ++n) x[n] *= static_cast<double>(n) / 40.0;
    Sample s = makeSample("bass", x, rate, hz);
    s.loop = LoopKind::forward;
    s.loopStart = static_cast<uint32_t>(loopStart);
    s.loopLength = static_cast<uint32_t>(period);
    return s;
}

Sample pad() {
    // One second at 22050 Hz: partials on whole hertz repeat every second. Three saws at 130, 131
    // and 132 Hz and two an octave up beat slowly against each other, a warm chorus.
    const double rate = 22050;
    const size_t frames = 22050;
    LoopTable table(frames);
    Signal x(frames, 0.0);
    Random random{0x70616421u};
    const size_t cycles[] = {130, 131, 132, 262, 263};
    const double amplitude[] = {1.0, 1.0, 1.0, 0.35, 0.35};
    for (int v = 0; v < 5; ++v) {
        const size_t phase = static_cast<size_t>((random.uniform() + 1) * 0.5 * static_cast<double>(frames)) % frames;
        addSawPartials(x, table, rate, cycles[v], amplitude[v], phase, 6000,
                       [](double hz) { return lowPassWeight(hz, 1300); }, one);
    }
    saturate(x, 2.0);
    Sample s = makeSample("pad", x, rate, 131);
    s.loop = LoopKind::forward;
    s.loopStart = 0;
    s.loopLength = static_cast<uint32_t>(frames);
    return s;
}

Sample bell() {
    // Two-operator FM at a 1:2 ratio with a falling index, and a faint inharmonic shimmer.
    const double rate = 22050;
    const double hz = 523.2511306011972;  // C-5
    Signal x = silence(rate, 0.8);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = seconds(i, rate);
        const double index = 2.0 * std::exp(-t / 0.1) + 0.35;
        const double modulator = std::sin(TwoPi * 2 * hz * t);
        const double tone = std::sin(TwoPi * hz * t + index * modulator);
        const double shimmer = 0.18 * std::sin(TwoPi * 3.76 * hz * t) * std::exp(-t / 0.06);
        x[i] = (tone + shimmer) * (1 - std::exp(-t / 0.001)) * std::exp(-t / 0.28);
    }
    fadeTail(x, rate, 0.1);
    return makeSample("bell", x, rate, hz);
}

Sample lead() {
    // Half a second at 22050 Hz (partials on even hertz): saws at 522 and 526 Hz and a square at
    // 524 Hz, softened above 3.5 kHz.
    const double rate = 22050;
    const size_t frames = 11025;
    LoopTable table(frames);
    Signal x(frames, 0.0);
    auto soft = [](double hz) { return lowPassWeight(hz, 3500); };
    addSawPartials(x, table, rate, 261, 1.0, 0, 9000, soft, one);
    addSawPartials(x, table, rate, 263, 1.0, frames / 3, 9000, soft, one);
    for (size_t k = 1; 262.0 * 2 * static_cast<double>(k) < 9000; k += 2) {
        table.add(x, 262 * k, 0, 0.5 * soft(524.0 * static_cast<double>(k)) / static_cast<double>(k), one);
    }
    saturate(x, 2.5);
    Sample s = makeSample("lead", x, rate, 524);
    s.loop = LoopKind::forward;
    s.loopStart = 0;
    s.loopLength = static_cast<uint32_t>(frames);
    return s;
}

Sample flute() {
    // A soft, nearly sinusoidal tone at 524 Hz with breath: noise band-passed around 2.4 kHz and
    // around the fundamental, both circular over the half-second loop. The attack adds a chiff
    // and lets the tone bloom; the loop starts where the attack has settled.
    const double rate = 22050;
    const size_t loopFrames = 11025;
    const size_t attack = 1764;  // 80 ms
    LoopTable table(loopFrames);
    Signal tone(loopFrames, 0.0);
    const double harmonics[] = {1.0, 0.26, 0.09, 0.04, 0.015};
    for (size_t k = 1; k <= 5; ++k) table.add(tone, 262 * k, (k * 977) % loopFrames, harmonics[k - 1], one);
    Random random{0x666c7574u};
    BandPass airBand(2400, 0.7, rate);
    Signal air = loopedNoise(loopFrames, random, [&](double v) { return airBand.run(v); });
    BandPass coreBand(524, 6.0, rate);
    Signal core = loopedNoise(loopFrames, random, [&](double v) { return coreBand.run(v); });

    Signal x(attack + loopFrames, 0.0);
    BandPass chiffBand(3200, 1.2, rate);
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t n = i < attack ? i + loopFrames - attack : i - attack;  // the loop, continued
        const double t = seconds(i, rate);
        const double bloom = i < attack ? 0.5 - 0.5 * std::cos(3.14159265358979 * t / seconds(attack, rate)) : 1.0;
        const double chiff = i < attack ? chiffBand.run(random.uniform()) * std::exp(-t / 0.018) * 1.2 : 0.0;
        x[i] = tone[n] * (0.15 + 0.85 * bloom) + 0.14 * air[n] + 0.9 * core[n] + chiff;
    }
    Sample s = makeSample("flute", x, rate, 524);
    s.loop = LoopKind::forward;
    s.loopStart = static_cast<uint32_t>(attack);
    s.loopLength = static_cast<uint32_t>(loopFrames);
    return s;
}

Sample riser() {
    // Half a second of pink-ish noise, circular so that it can loop while a portamento sweeps it.
    const double rate = 22050;
    Random random{0x72697365u};
    OnePole p1(300, rate), p2(2500, rate), h(120, rate);
    Signal x = loopedNoise(11025, random, [&](double v) {
        const double white = h.highPass(v);
        return 0.5 * white + p1.lowPass(white) * 2.0 + p2.lowPass(white);
    });
    Sample s = makeSample("noise", x, rate, MiddleC);
    s.loop = LoopKind::forward;
    s.loopStart = 0;
    s.loopLength = static_cast<uint32_t>(x.size());
    return s;
}

}  // namespace

Instrument makeInstrument(Voice voice) {
    Instrument in;
    switch (voice) {
        case Voice::kick: in.samples = {kick()}; break;
        case Voice::snare: in.samples = {snare()}; break;
        case Voice::closedHat: in.samples = {closedHat()}; break;
        case Voice::openHat: in.samples = {openHat()}; break;
        case Voice::crash: in.samples = {crash()}; break;
        case Voice::bass:
            in.samples = {bass()};
            in.volumeEnvelope = envelope({{0, 64}, {3, 58}, {14, 44}, {40, 36}}, 3);
            in.fadeout = 0x1000;
            break;
        case Voice::pad:
            in.samples = {pad()};
            in.volumeEnvelope = envelope({{0, 0}, {6, 60}, {14, 64}, {60, 56}}, 3);
            in.fadeout = 0x180;
            break;
        case Voice::bell: in.samples = {bell()}; break;
        case Voice::lead:
            in.samples = {lead()};
            in.volumeEnvelope = envelope({{0, 0}, {2, 64}, {12, 50}}, 2);
            in.fadeout = 0x500;
            in.vibratoType = 0;
            in.vibratoSweep = 40;
            in.vibratoDepth = 3;
            in.vibratoRate = 12;
            break;
        case Voice::flute:
            in.samples = {flute()};
            in.volumeEnvelope = envelope({{0, 0}, {3, 56}, {12, 64}}, 2);
            in.fadeout = 0x300;
            in.vibratoType = 0;
            in.vibratoSweep = 70;
            in.vibratoDepth = 5;
            in.vibratoRate = 10;
            break;
        case Voice::riser: in.samples = {riser()}; break;
    }
    in.name = in.samples.front().name;
    return in;
}

}  // namespace music
