// Web Audio as the kit's device on the page: the page's audio context plays buffers that the
// program schedules one right after another on its audio clock. On every turn of the browser clock
// the kit renders what keeps the queue LeadSeconds ahead of what is heard; what is still queued
// (the context's own output latency counted in) tells the kit how far the play head is behind.
// The page lists no outputs ("/S" keeps the default) and its device never goes away.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/backends/web/web.h"
#include "platform/kit/device.h"

// The page's audio (web/library_vorex.js).
extern "C" {
int vorex_audio_open();                                  // 1 when a running context at 48 kHz is there
void vorex_audio_close();
double vorex_audio_queued();                             // seconds queued past what is heard now
void vorex_audio_schedule(const float* frames, int count);  // interleaved stereo
int vorex_audio_underruns();
}

namespace platform::web {
namespace {

constexpr double LeadSeconds = 0.12;   // the queue kept ahead of the audio clock
constexpr uint32_t ChunkFrames = 1024; // one scheduled buffer: 21 ms

std::array<float, 2 * ChunkFrames> Chunk;
void (*Pump)() = nullptr;

bool pageOpen(const char*, char* openedName, size_t openedNameSize) {
    if (!vorex_audio_open()) return false;
    std::snprintf(openedName, openedNameSize, "Web Audio");
    return true;
}

uint64_t pagePlaysUntilUsLocked(uint64_t nowUs) {
    return nowUs + static_cast<uint64_t>(std::max(0.0, vorex_audio_queued()) * 1e6);
}

uint32_t pageUnderrunsLocked() { return static_cast<uint32_t>(vorex_audio_underruns()); }

bool pageLost() { return false; }

void pageSetPump(void (*pump)()) { Pump = pump; }

const kit::AudioDevice PageAudio = {.name = "Web Audio",
                                    .listOutputs = nullptr,
                                    .open = pageOpen,
                                    .close = vorex_audio_close,
                                    .playsUntilUsLocked = pagePlaysUntilUsLocked,
                                    .underrunsLocked = pageUnderrunsLocked,
                                    .lost = pageLost,
                                    .setPump = pageSetPump,
                                    .release = nullptr};

}  // namespace

const kit::AudioDevice* webAudioDevice() { return &PageAudio; }

void pumpAudio() {
    if (Pump) Pump();
    while (vorex_audio_queued() < LeadSeconds && kit::renderForDevice(Chunk.data(), ChunkFrames, nullptr))
        vorex_audio_schedule(Chunk.data(), static_cast<int>(ChunkFrames));
}

}  // namespace platform::web
