// What the monitor's look costs on the CPU per frame of a capture: a 320x240 screen (the 320x200
// show centred) and the 720x400 text mode in the capture's 1920x1440 box, on one thread and on
// every core, and what making the look's tables costs once per size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/machine/crt.h"

namespace {

std::vector<uint16_t> screen565(int width, int height) {
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
    uint32_t noise = 1;
    for (auto& p : pixels) {
        noise = noise * 1664525u + 1013904223u;
        p = static_cast<uint16_t>(noise >> 16);
    }
    return pixels;
}

void frame(benchmark::State& state, int width, int height, int threads) {
    const std::vector<uint16_t> pixels = screen565(width, height);
    platform::crt::Plan plan;
    platform::crt::prepare(plan, platform::crt::lookFor(width, height, 1920, 1440));
    std::vector<uint32_t> out(1920 * 1440);
    const platform::crt::Picture picture{pixels.data(), width, height, width, platform::crt::PixelFormat::Rgb565};
    for (auto _ : state) {
        platform::crt::loadPicture(plan, picture);
        platform::crt::render(plan, out.data(), 1920, threads);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_CrtFrame320x240OneThread(benchmark::State& state) { frame(state, 320, 240, 1); }
void BM_CrtFrame320x240AllCores(benchmark::State& state) {
    frame(state, 320, 240, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}
void BM_CrtFrameText720x400OneThread(benchmark::State& state) { frame(state, 720, 400, 1); }

void BM_CrtPrepare1920x1440(benchmark::State& state) {
    platform::crt::Plan plan;
    for (auto _ : state) platform::crt::prepare(plan, platform::crt::lookFor(320, 240, 1920, 1440));
}

}  // namespace

BENCHMARK(BM_CrtFrame320x240OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrtFrame320x240AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrtFrameText720x400OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrtPrepare1920x1440)->Unit(benchmark::kMillisecond);
