// The kit's outputs on the page (in place of the desktop's SDL outputs): the page's Web Audio
// context, the null output and the virtual clock's renderer, with the play head each reports.
//
// Web Audio: on every yield of the clock the mixer renders what keeps the queue LeadSeconds ahead
// of the audio clock, and the page schedules each chunk as a buffer right after the one before.
// The play head is what is heard: the frames rendered minus those still queued between the
// context's output (its own output latency taken off) and the end of the last buffer.
//
// Files: the page writes none, so --audio-out reports that no music was written.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/machine/clock.h"
#include "platform/kit/internal.h"
#include "platform/backends/web/web.h"

// The page's audio (web/library_vorex.js).
extern "C" {
int vorex_audio_open();                                  // 1 when a running context at 48 kHz is there
void vorex_audio_close();
double vorex_audio_queued();                             // seconds queued past what is heard now
void vorex_audio_schedule(const float* frames, int count);  // interleaved stereo
int vorex_audio_underruns();
}

namespace platform::kit {
namespace {

constexpr double LeadSeconds = 0.12;   // the queue kept ahead of the audio clock
constexpr uint32_t ChunkFrames = 1024; // one scheduled buffer: 21 ms

const Clock* KitClock = nullptr;

struct OutputState {
    OutputKind kind = OutputKind::None;
    // Null: the frame due at a given clock time is anchorFrame + (now - anchorUs) * rate.
    uint64_t anchorFrame = 0;
    uint64_t anchorUs = 0;
    // Virtual: the frame due at a millisecond is anchorFrame + (ms - startMs) * rate / 1000.
    uint64_t startMs = 0;
    uint64_t lastPlayhead = 0;
    int32_t latencyUs = 0;
};
OutputState Out;

std::string WavFailure;
std::array<float, 2 * ChunkFrames> Chunk;

void renderUpToLocked(uint64_t due) {
    while (framesRenderedLocked() < due) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(due - framesRenderedLocked(), ChunkFrames));
        renderLocked(Chunk.data(), n);
    }
}

uint64_t nullDue(uint64_t nowUs) {
    return Out.anchorFrame + (nowUs - std::min(nowUs, Out.anchorUs)) * static_cast<uint64_t>(MixRate) / 1000000;
}

void virtualMillisecond(uint64_t nowMs) {
    std::lock_guard<std::mutex> guard(MixLock);
    if (Out.kind != OutputKind::Virtual) return;
    if (nowMs < Out.startMs) {
        Out.startMs = nowMs;
        Out.anchorFrame = framesRenderedLocked();
    }
    renderUpToLocked(Out.anchorFrame + (nowMs - Out.startMs) * static_cast<uint64_t>(MixRate) / 1000);
}

}  // namespace

void setOutputClock(const Clock* clock) { KitClock = clock; }
const Clock* outputClock() { return KitClock; }
uint64_t nowMicroseconds() { return KitClock ? KitClock->microseconds() : 0; }

bool sdlAudioUp() { return true; }
void sdlAudioDown() {}

bool openSdlOutput(const char*, char* openedName, size_t openedNameSize) {
    if (!vorex_audio_open()) return false;
    std::lock_guard<std::mutex> guard(MixLock);
    Out = OutputState{};
    Out.kind = OutputKind::Sdl;
    Out.lastPlayhead = framesRenderedLocked();
    std::snprintf(openedName, openedNameSize, "Web Audio");
    return true;
}

void openNullOutput() {
    std::lock_guard<std::mutex> guard(MixLock);
    Out = OutputState{};
    Out.kind = OutputKind::Null;
    Out.anchorFrame = framesRenderedLocked();
    Out.anchorUs = nowMicroseconds();
    Out.lastPlayhead = Out.anchorFrame;
}

void openVirtualOutput() {
    {
        std::lock_guard<std::mutex> guard(MixLock);
        Out = OutputState{};
        Out.kind = OutputKind::Virtual;
        Out.anchorFrame = framesRenderedLocked();
        Out.startMs = nowMicroseconds() / 1000;
        Out.lastPlayhead = Out.anchorFrame;
    }
    setVirtualAudioHook(virtualMillisecond);
}

void closeOutput() {
    OutputKind kind;
    {
        std::lock_guard<std::mutex> guard(MixLock);
        kind = Out.kind;
        if (kind == OutputKind::Null) renderUpToLocked(nullDue(nowMicroseconds()));
        Out.kind = OutputKind::None;
    }
    if (kind == OutputKind::Sdl) vorex_audio_close();
    if (kind == OutputKind::Virtual) setVirtualAudioHook(nullptr);
}

OutputKind outputKind() {
    std::lock_guard<std::mutex> guard(MixLock);
    return Out.kind;
}

bool handleDeviceLoss() { return false; }
uint32_t openDeviceId() { return 0; }

uint64_t playheadLocked(uint64_t* atUs) {
    const uint64_t now = nowMicroseconds();
    if (atUs) *atUs = now;
    uint64_t playhead = framesRenderedLocked();
    Out.latencyUs = 0;
    if (Out.kind == OutputKind::Null) {
        renderUpToLocked(nullDue(now));
        playhead = std::min(nullDue(now), framesRenderedLocked());
    } else if (Out.kind == OutputKind::Sdl) {
        const double queued = std::max(0.0, vorex_audio_queued());
        const uint64_t queuedFrames = std::min<uint64_t>(static_cast<uint64_t>(queued * MixRate), playhead);
        playhead -= queuedFrames;
        Out.latencyUs = static_cast<int32_t>(queued * 1e6);
    }
    playhead = std::max(playhead, Out.lastPlayhead);
    Out.lastPlayhead = playhead;
    return playhead;
}

uint32_t underrunsLocked() { return Out.kind == OutputKind::Sdl ? static_cast<uint32_t>(vorex_audio_underruns()) : 0; }
int32_t latencyUsLocked() { return Out.latencyUs; }

// ---- no WAV file on the page ----

void forgetWav() { WavFailure.clear(); }
bool openWav(const char* path) {
    WavFailure = std::string("could not write the music to ") + path + ": the page writes no files";
    return false;
}
void writeWavLocked(const float*, uint32_t) {}
void setRenderedAudioSink(RenderedAudioSink) {}
void closeWav() {}
std::string wavFailure() { return WavFailure; }

// ---- no device list on the page: "/S" keeps the default output ----

DeviceChoice runDeviceDialog(char*, size_t) { return DeviceChoice::Default; }

}  // namespace platform::kit

namespace platform::web {

void pumpAudio() {
    using namespace platform::kit;
    std::lock_guard<std::mutex> guard(MixLock);
    if (Out.kind == OutputKind::Null) {
        renderUpToLocked(nullDue(nowMicroseconds()));
        return;
    }
    if (Out.kind != OutputKind::Sdl) return;
    double queued = vorex_audio_queued();
    while (queued < LeadSeconds) {
        renderLocked(Chunk.data(), ChunkFrames);
        vorex_audio_schedule(Chunk.data(), static_cast<int>(ChunkFrames));
        queued = vorex_audio_queued();
    }
}

}  // namespace platform::web
