// What the mixer costs: rendering a slice of an 8-channel module (what the audio thread does every
// 5 ms), and a status read (what every frame-loop pass does).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/machine/clock.h"
#include "support/fake/fake.h"
#include "platform/kit/internal.h"
#include "platform/kit/kit.h"
#include "xm_fixture.h"

namespace {

// An 8-channel module with a looped tone on every row of channel 0, played looping.
uint32_t startBusyModule(const platform::SoundKit*& kit) {
    platform::fake::install();
    kit = platform::moduleKit(platform::Settings{}, platform::virtualClock(), nullptr);
    kit->startup();
    kit->initialise();
    xmfixture::Song song;
    song.channels = 8;
    song.sound = xmfixture::Sound::Tone;
    song.patternRows = {64};
    const uint32_t module = kit->loadModule(xmfixture::writeTemporary(xmfixture::build(song), "bench.xm").c_str());
    return kit->playModule(module, 1);
}

void renderSlice(benchmark::State& state) {
    const platform::SoundKit* kit = nullptr;
    startBusyModule(kit);
    std::vector<float> buffer(platform::kit::SliceFrames * 2);
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(platform::kit::MixLock);
        platform::kit::renderLocked(buffer.data(), platform::kit::SliceFrames);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * platform::kit::SliceFrames);
    kit->close();
}
BENCHMARK(renderSlice);

void readStatus(benchmark::State& state) {
    const platform::SoundKit* kit = nullptr;
    const uint32_t play = startBusyModule(kit);
    platform::advanceVirtualClock(2000);
    platform::PlayStatus status{};
    for (auto _ : state) {
        kit->readStatus(play, &status);
        benchmark::DoNotOptimize(status);
    }
    kit->close();
}
BENCHMARK(readStatus);

}  // namespace
