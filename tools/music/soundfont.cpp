// SoundFont samples through libinstpatch: the sample a preset plays for a key, with its loop and
// pitch as the zones set them.
#include "soundfont.h"

#include <libinstpatch/libinstpatch.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace music {
namespace {

// libinstpatch warns about every odd stereo link while it reads a large font; the warnings say
// nothing about the samples taken here. Everything else goes to GLib's own handler.
void quiet(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    // Only warning and message levels are dropped, whatever their domain; errors, criticals, info
    // and debug output still reach GLib's default handler.
    if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE)) != 0) return;
    g_log_default_handler(domain, level, message, data);
}

// The lambda initialises a function-local static, so library setup and the handler install happen
// once per process (thread-safe under C++11), however many SoundFont objects call this.
void startLibrary() {
    static const bool started = [] {
        ipatch_init();
        g_log_set_default_handler(quiet, nullptr);
        return true;
    }();
    (void)started;
}

IpatchSF2* font(void* handle) { return static_cast<IpatchSF2*>(handle); }

// Reads generator `id` as its signed 16-bit amount; callers pass ids from the IPATCH_SF2_GEN_*
// set.
int generator(const IpatchSF2Voice& voice, int id) { return voice.gen_array.values[id].sword; }
bool generatorSet(const IpatchSF2Voice& voice, int id) {
    // A set bit in the 64-bit flags word marks a generator the zones gave explicitly. The shift is
    // done in 64 bits so that ids above 31 stay defined.
    return (voice.gen_array.flags & (static_cast<guint64>(1) << id)) != 0;
}

// A sample offset generator pair: fine in frames plus coarse in 32768-frame steps.
long offset(const IpatchSF2Voice& voice, int fine, int coarse) {
    // Example: fine 100 with coarse 2 gives 100 + 65536 = 65636 frames. A negative coarse value
    // moves the point back by whole 32768-frame steps.
    return static_cast<long>(generator(voice, fine)) + 32768L * generator(voice, coarse);
}

}  // namespace

SoundFont::SoundFont(const std::string& path) {
    startLibrary();
    GError* error = nullptr;
    IpatchSF2File* file = ipatch_sf2_file_new();
    // If the open fails, font_ stays null, so ok() reports false and note() returns false.
    IpatchFileHandle* handle = ipatch_file_open(reinterpret_cast<IpatchFile*>(file), path.c_str(), "r", &error);
    if (handle) {
        IpatchSF2Reader* reader = ipatch_sf2_reader_new(handle);
        font_ = ipatch_sf2_reader_load(reader, &error);
        // The reader is only needed for the load. font_ holds the loaded font until the destructor
        // releases it.
        g_object_unref(reader);
    }
    if (error) g_error_free(error);
    // The file object is released as soon as loading ends, so nothing stays open after
    // construction.
    g_object_unref(file);
}

SoundFont::~SoundFont() {
    if (font_) g_object_unref(font(font_));
}

bool SoundFont::note(int bank, int program, int key, Recording& out) const {
    if (!font_) return false;
    // The preset found here is released at the end of this method, whatever the outcome.
    IpatchSF2Preset* preset = ipatch_sf2_find_preset(font(font_), nullptr, bank, program, nullptr);
    if (!preset) return false;
    GError* error = nullptr;
    GObject* converted = ipatch_convert_object_to_type(reinterpret_cast<GObject*>(preset),
                                                       ipatch_sf2_voice_cache_get_type(), &error);
    bool found = false;
    if (converted) {
        auto* cache = reinterpret_cast<IpatchSF2VoiceCache*>(converted);
        // The selection criteria are the MIDI key and a fixed velocity of 100.
        int select[2] = {key, 100};
        guint16 index[8];
        // At most 8 matching voice indices are written; only the first is used.
        const int count = ipatch_sf2_voice_cache_select(cache, select, index, 8);
        if (count > 0) {
            IpatchSF2Voice& voice = reinterpret_cast<IpatchSF2Voice*>(cache->voices->data)[index[0]];
            if (ipatch_sf2_voice_cache_sample_data(&voice, &error)) {
                std::vector<int16_t> data(voice.sample_size);
                const int format = static_cast<int>(IPATCH_SAMPLE_16BIT) | static_cast<int>(IPATCH_SAMPLE_MONO) |
                                   static_cast<int>(IPATCH_SAMPLE_SIGNED) | static_cast<int>(IPATCH_SAMPLE_ENDIAN_HOST);
                // Whatever the stored format, the frames arrive as signed 16-bit mono in host byte
                // order.
                if (ipatch_sample_read_transform(reinterpret_cast<IpatchSample*>(voice.sample_store), 0,
                                                 voice.sample_size, data.data(), format,
                                                 IPATCH_SAMPLE_UNITY_CHANNEL_MAP, &error)) {
                    const long size = static_cast<long>(data.size());
                    const long start = std::clamp(offset(voice, IPATCH_SF2_GEN_SAMPLE_START,
                                                         IPATCH_SF2_GEN_SAMPLE_COARSE_START), 0L, size);
                    // The end offset is counted back from the sample's end. With 10000 frames and
                    // an end offset of -200, end is 9800. Clamping end to at least start keeps the
                    // slice from running backwards.
                    const long end = std::clamp(size + offset(voice, IPATCH_SF2_GEN_SAMPLE_END,
                                                              IPATCH_SF2_GEN_SAMPLE_COARSE_END), start, size);
                    // Loop points are shifted by `start` so they index the cut data stored in
                    // out.data.
                    const long loopStart = static_cast<long>(voice.loop_start) +
                                           offset(voice, IPATCH_SF2_GEN_SAMPLE_LOOP_START,
                                                  IPATCH_SF2_GEN_SAMPLE_COARSE_LOOP_START) - start;
                    const long loopEnd = static_cast<long>(voice.loop_end) +
                                         offset(voice, IPATCH_SF2_GEN_SAMPLE_LOOP_END,
                                                IPATCH_SF2_GEN_SAMPLE_COARSE_LOOP_END) - start;
                    // In the sample-mode bits, 1 means a continuous loop and 3 means loop until
                    // release; 0 and 2 play without a loop.
                    const int modes = generator(voice, IPATCH_SF2_GEN_SAMPLE_MODES) & 3;
                    out = Recording{};
                    gchar* name = nullptr;
                    g_object_get(preset, "name", &name, nullptr);
                    out.sampleName = name ? name : "";
                    g_free(name);
                    out.data.assign(data.begin() + start, data.begin() + end);
                    out.rate = voice.rate;
                    // The loop is kept only if it lies inside the cut slice and spans more than
                    // one frame.
                    out.looped = (modes == 1 || modes == 3) && loopStart >= 0 && loopEnd > loopStart + 1 &&
                                 loopEnd <= end - start;
                    if (out.looped) {
                        out.loopStart = static_cast<uint32_t>(loopStart);
                        out.loopEnd = static_cast<uint32_t>(loopEnd);
                    }
                    // A negative override counts as unset, so the sample's own root note is used.
                    const bool rootSet = generatorSet(voice, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE) &&
                                         generator(voice, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE) >= 0;
                    const int root = rootSet ? generator(voice, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE) : voice.root_note;
                    const double cents = voice.fine_tune + generator(voice, IPATCH_SF2_GEN_FINE_TUNE_OVERRIDE) +
                                         100.0 * generator(voice, IPATCH_SF2_GEN_COARSE_TUNE);
                    // Example: root 60, fine tune 25 cents and coarse tune 1 give 125 cents, so
                    // pitch = 60 - 1.25 = 58.75.
                    out.pitch = root - cents / 100.0;
                    found = true;
                }
            }
        }
        // The voice cache is released on every path once it has been converted.
        g_object_unref(converted);
    }
    if (error) g_error_free(error);
    g_object_unref(preset);
    return found;
}

}  // namespace music
