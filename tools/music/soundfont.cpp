// SoundFont samples through libinstpatch, and their conversion into XM samples. The conversion is
// computed in double precision with no fused multiply-adds (see CMakeLists.txt), so the same file
// gives the same bytes on every build.
#include "soundfont.h"

#include <libinstpatch/libinstpatch.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace music {
namespace {

constexpr double Pi = 3.14159265358979;
constexpr double C4Rate = 8363.0;  // rate at which note C-4 plays a sample untuned
constexpr int MiddleCKey = 60;     // MIDI key of C-4
constexpr double MinLoopFrames = 2000;  // a shorter loop is repeated: its tuning grid is too coarse

// libinstpatch warns about every odd stereo link while it reads a large font; the warnings say
// nothing about the samples taken here. Everything else goes to GLib's own handler.
void quiet(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE)) != 0) return;
    g_log_default_handler(domain, level, message, data);
}

void startLibrary() {
    static const bool started = [] {
        ipatch_init();
        g_log_set_default_handler(quiet, nullptr);
        return true;
    }();
    (void)started;
}

IpatchSF2* font(void* handle) { return static_cast<IpatchSF2*>(handle); }

int generator(const IpatchSF2Voice& voice, int id) { return voice.gen_array.values[id].sword; }
bool generatorSet(const IpatchSF2Voice& voice, int id) {
    return (voice.gen_array.flags & (static_cast<guint64>(1) << id)) != 0;
}

// A sample offset generator pair: fine in frames plus coarse in 32768-frame steps.
long offset(const IpatchSF2Voice& voice, int fine, int coarse) {
    return static_cast<long>(generator(voice, fine)) + 32768L * generator(voice, coarse);
}

// Reads source frame `k` for a windowed-sinc tap: silence outside the data, and inside a loop the
// loop continued circularly (past its end, and before its start when `circular`).
struct Source {
    const SoundFontNote& note;
    double at(long k, bool circular) const {
        const long n = static_cast<long>(note.data.size());
        if (note.looped) {
            const long start = note.loopStart, length = static_cast<long>(note.loopEnd - note.loopStart);
            if (k >= static_cast<long>(note.loopEnd) || (circular && k < start)) {
                k = start + (((k - start) % length) + length) % length;
            }
        }
        if (k < 0 || k >= n) return 0.0;
        return note.data[static_cast<size_t>(k)];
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

// The frames before a recording's sound begins: those below a hundredth of its peak.
size_t leadIn(const std::vector<int16_t>& data) {
    int peak = 0;
    for (const int16_t v : data) peak = std::max(peak, std::abs(static_cast<int>(v)));
    size_t i = 0;
    while (i < data.size() && 100 * std::abs(static_cast<int>(data[i])) < peak) ++i;
    return i < data.size() ? i : 0;
}

// The relative note and finetune, together in 1/128 semitone and before rounding, that play a
// sample of `rate` sounding MIDI key `pitch` in tune.
double tuningSteps(double rate, double pitch) {
    return 128.0 * (12.0 * std::log2(rate / C4Rate) + MiddleCKey - pitch);
}

}  // namespace

SoundFont::SoundFont(const std::string& path) {
    startLibrary();
    GError* error = nullptr;
    IpatchSF2File* file = ipatch_sf2_file_new();
    IpatchFileHandle* handle = ipatch_file_open(reinterpret_cast<IpatchFile*>(file), path.c_str(), "r", &error);
    if (handle) {
        IpatchSF2Reader* reader = ipatch_sf2_reader_new(handle);
        font_ = ipatch_sf2_reader_load(reader, &error);
        g_object_unref(reader);
    }
    if (error) g_error_free(error);
    g_object_unref(file);
}

SoundFont::~SoundFont() {
    if (font_) g_object_unref(font(font_));
}

bool SoundFont::note(int bank, int program, int key, SoundFontNote& out) const {
    if (!font_) return false;
    IpatchSF2Preset* preset = ipatch_sf2_find_preset(font(font_), nullptr, bank, program, nullptr);
    if (!preset) return false;
    GError* error = nullptr;
    GObject* converted = ipatch_convert_object_to_type(reinterpret_cast<GObject*>(preset),
                                                       ipatch_sf2_voice_cache_get_type(), &error);
    bool found = false;
    if (converted) {
        auto* cache = reinterpret_cast<IpatchSF2VoiceCache*>(converted);
        int select[2] = {key, 100};
        guint16 index[8];
        const int count = ipatch_sf2_voice_cache_select(cache, select, index, 8);
        if (count > 0) {
            IpatchSF2Voice& voice = reinterpret_cast<IpatchSF2Voice*>(cache->voices->data)[index[0]];
            if (ipatch_sf2_voice_cache_sample_data(&voice, &error)) {
                std::vector<int16_t> data(voice.sample_size);
                const int format = static_cast<int>(IPATCH_SAMPLE_16BIT) | static_cast<int>(IPATCH_SAMPLE_MONO) |
                                   static_cast<int>(IPATCH_SAMPLE_SIGNED) | static_cast<int>(IPATCH_SAMPLE_ENDIAN_HOST);
                if (ipatch_sample_read_transform(reinterpret_cast<IpatchSample*>(voice.sample_store), 0,
                                                 voice.sample_size, data.data(), format,
                                                 IPATCH_SAMPLE_UNITY_CHANNEL_MAP, &error)) {
                    const long size = static_cast<long>(data.size());
                    const long start = std::clamp(offset(voice, IPATCH_SF2_GEN_SAMPLE_START,
                                                         IPATCH_SF2_GEN_SAMPLE_COARSE_START), 0L, size);
                    const long end = std::clamp(size + offset(voice, IPATCH_SF2_GEN_SAMPLE_END,
                                                              IPATCH_SF2_GEN_SAMPLE_COARSE_END), start, size);
                    const long loopStart = static_cast<long>(voice.loop_start) +
                                           offset(voice, IPATCH_SF2_GEN_SAMPLE_LOOP_START,
                                                  IPATCH_SF2_GEN_SAMPLE_COARSE_LOOP_START) - start;
                    const long loopEnd = static_cast<long>(voice.loop_end) +
                                         offset(voice, IPATCH_SF2_GEN_SAMPLE_LOOP_END,
                                                IPATCH_SF2_GEN_SAMPLE_COARSE_LOOP_END) - start;
                    const int modes = generator(voice, IPATCH_SF2_GEN_SAMPLE_MODES) & 3;
                    out = SoundFontNote{};
                    gchar* name = nullptr;
                    g_object_get(preset, "name", &name, nullptr);
                    out.sampleName = name ? name : "";
                    g_free(name);
                    out.data.assign(data.begin() + start, data.begin() + end);
                    out.rate = voice.rate;
                    out.looped = (modes == 1 || modes == 3) && loopStart >= 0 && loopEnd > loopStart + 1 &&
                                 loopEnd <= end - start;
                    if (out.looped) {
                        out.loopStart = static_cast<uint32_t>(loopStart);
                        out.loopEnd = static_cast<uint32_t>(loopEnd);
                    }
                    const bool rootSet = generatorSet(voice, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE) &&
                                         generator(voice, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE) >= 0;
                    const int root = rootSet ? generator(voice, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE) : voice.root_note;
                    const double cents = voice.fine_tune + generator(voice, IPATCH_SF2_GEN_FINE_TUNE_OVERRIDE) +
                                         100.0 * generator(voice, IPATCH_SF2_GEN_COARSE_TUNE);
                    out.pitch = root - cents / 100.0;
                    found = true;
                }
            }
        }
        g_object_unref(converted);
    }
    if (error) g_error_free(error);
    g_object_unref(preset);
    return found;
}

Sample toXmSample(const SoundFontNote& note, const SampleShape& shape, const std::string& name) {
    Sample s;
    s.name = name;
    if (note.data.empty() || note.rate <= 0) return s;
    const double pitch = shape.drum ? MiddleCKey : note.pitch;
    // Players keep the finetune only in steps of 8 (a sixteenth of a semitone, as FastTracker 2
    // does), so the rate is chosen to need a finetune on that grid.
    double ratio;
    uint32_t loopStart = 0, loopLength = 0;
    size_t lead = 0;  // source frames dropped before a one-shot's sound begins
    size_t frames;
    if (note.looped) {
        // The loop must stay a whole number of frames: a short loop is repeated until it spans
        // enough frames, and of the lengths near the wanted rate the nearest whose tuning falls
        // within 1/256 semitone of the finetune grid is taken (else the one that falls nearest).
        const uint32_t period = note.loopEnd - note.loopStart;
        const uint32_t repeats = std::max(1u, static_cast<uint32_t>(std::ceil(MinLoopFrames / (period * shape.rate / note.rate))));
        const double length = static_cast<double>(period) * repeats;
        const long nearest = std::lround(length * shape.rate / note.rate);
        double bestMiss = 1e9;
        for (long distance = 0; distance <= 64 && bestMiss > 0.5; ++distance) {
            for (const long candidate : {nearest - distance, nearest + distance}) {
                if (candidate < 1) continue;
                const double steps = tuningSteps(note.rate * static_cast<double>(candidate) / length, pitch);
                const double miss = std::fabs(steps - 8.0 * std::round(steps / 8.0));
                if (miss < bestMiss) {
                    bestMiss = miss;
                    loopLength = static_cast<uint32_t>(candidate);
                }
            }
        }
        ratio = static_cast<double>(loopLength) / length;
        loopStart = static_cast<uint32_t>(std::lround(note.loopStart * ratio));
        frames = loopStart + loopLength;
    } else {
        const double steps = 8.0 * std::round(tuningSteps(shape.rate, pitch) / 8.0);
        ratio = C4Rate * std::exp2((steps / 128.0 - MiddleCKey + pitch) / 12.0) / note.rate;
        if (shape.fadeInSeconds > 0) lead = leadIn(note.data);
        frames = std::min(static_cast<size_t>(std::ceil(static_cast<double>(note.data.size() - lead) * ratio)),
                          static_cast<size_t>(shape.maxSeconds * shape.rate));
    }
    double cutoff = std::min(1.0, ratio) * 0.92;
    if (shape.lowPassHz > 0) cutoff = std::min(cutoff, 2.0 * shape.lowPassHz / note.rate);
    const Source source{note};
    std::vector<double> x(frames);
    for (size_t j = 0; j < frames; ++j) {
        const bool inLoop = note.looped && j >= loopStart;
        const double at = note.looped ? note.loopStart + (static_cast<double>(j) - loopStart) / ratio
                                      : static_cast<double>(lead) + static_cast<double>(j) / ratio;
        x[j] = interpolate(source, at, cutoff, inLoop);
    }
    // A raised-cosine rise over the attack (of a one-shot, from where its sound begins), kept
    // clear of the loop.
    const size_t rise = std::min(static_cast<size_t>(shape.fadeInSeconds * shape.rate), note.looped ? loopStart : frames);
    for (size_t i = 0; i < rise; ++i) x[i] *= 0.5 - 0.5 * std::cos(Pi * static_cast<double>(i) / static_cast<double>(rise));
    if (!note.looped) {
        const size_t fade = std::min(frames, static_cast<size_t>(0.01 * shape.rate));
        for (size_t i = 0; i < fade; ++i) x[frames - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    }
    double largest = 1e-9;
    for (double v : x) largest = std::max(largest, std::fabs(v));
    const double scale = shape.peak * 32767.0 / largest;
    s.data.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        s.data[i] = static_cast<int16_t>(std::lround(std::clamp(x[i] * scale, -32767.0, 32767.0)));
    if (note.looped) {
        s.loop = LoopKind::forward;
        s.loopStart = loopStart;
        s.loopLength = loopLength;
    }
    const long steps = 8 * std::lround(tuningSteps(note.rate * ratio, pitch) / 8.0);
    const long whole = std::lround(static_cast<double>(steps) / 128.0);
    s.relativeNote = static_cast<int8_t>(std::clamp(whole, -96L, 95L));
    s.finetune = static_cast<int8_t>(std::clamp(steps - whole * 128, -128L, 127L));
    return s;
}

}  // namespace music
