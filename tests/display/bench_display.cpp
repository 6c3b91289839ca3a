// The three copies of blitFrame, each beside a memcpy that writes the same bytes to the same place.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "support/fake/fake.h"

namespace {

// The display measured, as the show's state holds it, and the console its report goes to.
display::DisplayState Display;
// Receives the card report during set-up and plays no part in what is measured.
console::Console Console;

void setUpScreen(uint8_t selector, uint8_t lineStyle, bool fpuCopy) {
    platform::fake::install();
    display::applyOptions(Display, selector, lineStyle, false, fpuCopy);
    display::detectVideoCard(Display);
    display::reportVideoCard(Display, Console);
    display::findDisplayMode(Display, Console);
    display::prepareFrames(Display);
    display::enterGraphicsMode(Display);
    // The index times an odd constant wraps mod 2^32, and its top 16 bits make varied pixels; for
    // example i = 1 gives 40503.
    for (int i = 0; i < 64000; ++i) Display.WorkBuffer[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
}

// `bytes` is what one iteration writes to the screen, so throughput reads as screen bytes per
// second.
void blit(benchmark::State& state, uint8_t selector, uint8_t lineStyle, bool fpuCopy, int64_t bytes) {
    setUpScreen(selector, lineStyle, fpuCopy);
    for (auto _ : state) {
        display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
        // Keeps the compiler from treating the screen writes as dead.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// 320 x 200 pixels at 2 bytes each make 128000 bytes.
void BM_StraightCopy(benchmark::State& state) { blit(state, 1, 0, false, 128000); }
void BM_StraightCopyFpu(benchmark::State& state) { blit(state, 1, 0, true, 128000); }
void BM_StraightMemcpy(benchmark::State& state) {
    setUpScreen(1, 0, false);
    for (auto _ : state) {
        std::memcpy(Display.DisplayMode.frameBuffer + Display.DisplayMode.copyOffset, Display.WorkBuffer, 128000);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 128000);
}

// 640 x 400 pixels at 2 bytes each make 512000 bytes.
void BM_DoubledCopy(benchmark::State& state) { blit(state, 3, 1, false, 512000); }
// The doubled image prepared once, then moved in one block: the same 512000 bytes.
void BM_DoubledMemcpy(benchmark::State& state) {
    setUpScreen(3, 1, false);
    // One blit leaves the doubled image on the screen, and that image is then captured as the
    // memcpy source.
    display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
    const std::vector<uint8_t> image(Display.DisplayMode.frameBuffer + Display.DisplayMode.doubledOffset,
                                     Display.DisplayMode.frameBuffer + Display.DisplayMode.doubledOffset + 512000);
    for (auto _ : state) {
        std::memcpy(Display.DisplayMode.frameBuffer + Display.DisplayMode.doubledOffset, image.data(), image.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 512000);
}

// 200 rows of 1280 bytes make 256000 bytes, half of the doubled copy.
void BM_AlternateCopy(benchmark::State& state) { blit(state, 3, 2, false, 256000); }
// The widened rows prepared once, then moved row by row to every other screen row.
void BM_AlternateMemcpy(benchmark::State& state) {
    setUpScreen(3, 2, false);
    display::blitFrame(Display, fx::packedFrame(Display.WorkBuffer));
    std::vector<uint8_t> rows(256000);
    for (int y = 0; y < 200; ++y)
        std::memcpy(&rows[static_cast<size_t>(y) * 1280],
                    Display.DisplayMode.frameBuffer + Display.DisplayMode.doubledOffset + y * 2560, 1280);
    for (auto _ : state) {
        for (int y = 0; y < 200; ++y)
            std::memcpy(Display.DisplayMode.frameBuffer + Display.DisplayMode.doubledOffset + y * 2560,
                        &rows[static_cast<size_t>(y) * 1280], 1280);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 256000);
}

BENCHMARK(BM_StraightCopy);
BENCHMARK(BM_StraightCopyFpu);
BENCHMARK(BM_StraightMemcpy);
BENCHMARK(BM_DoubledCopy);
BENCHMARK(BM_DoubledMemcpy);
BENCHMARK(BM_AlternateCopy);
BENCHMARK(BM_AlternateMemcpy);

}  // namespace
