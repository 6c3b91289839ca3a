// The sound kit behind platform::SoundKit: a module player on libopenmpt with one audio output.
//
// The mixer renders the playing module in slices of at most 5 ms and notes, per slice, the audio
// frame and the order/row reached there. A status read answers for the frame at the output's play
// head (frames rendered minus frames still queued), so the scenes follow what is heard, not what
// was last mixed. Outputs, chosen by `initialise`:
//   device     the host's audio device (kit/device.h: SDL audio on the desktop, Web Audio on the
//              page) at 48 kHz stereo float; the output the user chose with "/S", else the default
//              one. A device that disappears hands over to the null output in time.
//   null       renders and discards the music at the clock's real-time pace ("no sound", no device,
//              or `Settings::noSound`), so the show keeps its timeline.
//   virtual    on the virtual clock: every idle millisecond renders exactly that millisecond of
//              music (cumulative frame counts, no drift); no device is opened.
// `Settings::audioOut` also writes everything the mixer renders to a 16-bit WAV file.
// Playback ends as the module does (non-looping modules keep reporting position = number of orders,
// row 0) or with a fade, never with a click: half a second when playback is stopped (as long as the
// picture's closing fade), 5 ms when a new playback or freeing the module ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace kit {
struct AudioDevice;
}

// The kit for the given settings; `clock` paces the null output and runs the timer callbacks (the
// virtual clock selects the virtual output); `device` is the host's audio device (nullptr: none,
// the music then goes to the null output). Called by a backend when it is created; the kit's state
// lives until `close` and can be brought up again with `startup` and `initialise`.
const SoundKit* moduleKit(const Settings& settings, const Clock* clock, const kit::AudioDevice* device);

}  // namespace platform

namespace platform::kit {

constexpr int32_t MixRate = 48000;      // frames per second of every output
constexpr uint32_t SliceFrames = 240;   // the mixer's status granularity: 5 ms
constexpr uint32_t FadeFrames = 240;         // the fade when a playback ends without a stop: 5 ms
constexpr uint32_t StopFadeFrames = MixRate / 1000 * (StopFadeMicroseconds / 1000);  // the fade on stop
constexpr uint32_t DeviceFrames = 512;  // a device's buffer size asked for: 10.7 ms

// True when `data` holds an Extended Module whose header, patterns, instruments and sample data
// all lie inside `size` bytes (a truncated or corrupt file is refused before libopenmpt, which
// would quietly play what is left). Files of format versions other than 1.04 are checked up to the
// header only. Extra bytes after the last sample are allowed.
bool extendedModuleComplete(const uint8_t* data, size_t size);

// The speeds a module's header may set, as the format's own tracker allowed them: ticks per row
// (offset 76) and beats per minute (offset 78). A header outside them is damage (a fuzzed speed of
// 2054 ticks per row made the show last for over an hour).
constexpr uint32_t MinTicksPerRow = 1;
constexpr uint32_t MaxTicksPerRow = 31;
constexpr uint32_t MinBeatsPerMinute = 32;
constexpr uint32_t MaxBeatsPerMinute = 255;
// The longest a module may play (libopenmpt's estimate): speeds inside the ranges, set in the
// header or by the patterns, can still stretch a module to hours. The show's are 46 s and 111 s.
constexpr double MaxModuleSeconds = 600;

// For a complete module (see extendedModuleComplete) whose header sets a speed outside the ranges
// above: one line naming `name` and the value; "" when both are inside.
std::string extendedModuleSpeedProblem(const uint8_t* data, size_t size, const char* name);

// Receives every frame the mixer renders, as interleaved stereo 16-bit samples converted exactly as
// for the WAV file, on the rendering thread and under the mixer's lock (so it must not call the
// kit). The capture backend feeds it to the encoder. nullptr removes it.
using RenderedAudioSink = void (*)(const int16_t* frames, uint32_t count);
void setRenderedAudioSink(RenderedAudioSink sink);

}  // namespace platform::kit
