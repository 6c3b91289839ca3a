// Per-pixel operations of fx against a memcpy of the same number of bytes, so the cost of each
// shows as a ratio to a plain copy on the machine at hand. Bytes per iteration are the bytes the
// operation writes.
#include "fx/fx.h"
#include "support/fx_tables.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int64_t FrameBytes = fx::ScreenPixels * 2;        // 128000
constexpr int64_t TitleBytes = 204 * 97 * 2;                // the largest blend of scene 1
constexpr int64_t FigureBytes = fx::FigureFramePixels * 2;  // one figure frame
constexpr int64_t WaterGridBytes = fx::ScreenPixels * 4;    // one height grid

using Tables = testsupport::FxTables;

// Everything the operations need, set up once: frame pair, tables, textures, sprites.
struct Stage {
    // Both frames lie back to back in pair, and screen and second view its two halves. pair is
    // declared before them, and tables before t, so each initializer finds its source already
    // built.
    std::vector<uint16_t> pair = std::vector<uint16_t>(2 * fx::ScreenPixels);
    std::vector<uint16_t> title = std::vector<uint16_t>(204 * 97);
    fx::Frame screen = fx::packedFrame(pair.data());
    fx::Frame second = fx::packedFrame(pair.data() + fx::ScreenPixels);
    std::unique_ptr<Tables> tables = std::make_unique<Tables>();
    Tables& t = *tables;
    Stage() {
        fx::buildDistortionField(t.field);
        fx::buildTunnelMap(t.TexelMap);
        fx::buildLightMap(t.LightMap);
        // A scrambled pattern rather than a gradient, so texture lookups do not read neighbouring
        // values in order.
        for (int i = 0; i < 65536; ++i) t.Texture256[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
        for (size_t i = 0; i < pair.size(); ++i) pair[i] = static_cast<uint16_t>(i * 40503u);
        // Every seventh title pixel and every fifth figure pixel is the colour key, so the
        // transparent path is timed along with the opaque one.
        for (size_t i = 0; i < title.size(); ++i)
            title[i] = (i % 7 == 0) ? fx::ColourKey : static_cast<uint16_t>(i);
        for (size_t i = 0; i < t.FigureFrames.size(); ++i)
            t.FigureFrames[i] = (i % 5 == 0) ? fx::ColourKey : static_cast<uint16_t>(i);
        t.PictureBuffer.fill(0x5555);
        fx::resetWater(t.WaterHeights);
        fx::setWaterRandom([] { return 0; });  // a drop on every step keeps the surface busy
        // 100 steps with a drop on each one bring the surface to a busy state before any timing.
        for (int s = 0; s < 100; ++s) fx::stepWater(t.WaterHeights);
        fx::setWaterRandom([] { return 1; });
    }
};

Stage& stage() {
    // Built on first use, inside the first benchmark call but before its timed loop, and then
    // shared by all the benchmarks.
    static Stage s;
    return s;
}

void BM_Memcpy(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    // The copy runs at each of the sizes the fx operations write, which gives the baseline for the
    // ratios.
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // DoNotOptimize and ClobberMemory stop the compiler from dropping the copy as unused.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(FigureBytes)->Arg(TitleBytes)->Arg(FrameBytes)->Arg(WaterGridBytes);

void BM_FadeBuffer(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        // Fades the same frame again on every iteration, so later iterations work on darker
        // pixels.
        fx::fadeBuffer(s.screen, 31);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FrameBytes);
}
BENCHMARK(BM_FadeBuffer);

void BM_BlendSprite(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        // 204 × 97 at (56, 50), the size that TitleBytes counts.
        fx::blendSprite(s.screen, 56, 50, s.title.data(), 204, 97, 16);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * TitleBytes);
}
BENCHMARK(BM_BlendSprite);

void BM_BuildDistortionMap(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        // Stepping first moves the field, so each iteration builds a different map.
        fx::stepDistortionField(s.t.field);
        fx::buildDistortionMap(s.t.field, s.t.TexelMap);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FrameBytes);
}
BENCHMARK(BM_BuildDistortionMap);

void BM_DrawTexelMap(benchmark::State& state) {
    Stage& s = stage();
    uint8_t offset = 0;
    for (auto _ : state) {
        // offset wraps at 256, and offset * 3 is cut to 8 bits, so both texture offsets keep
        // cycling.
        fx::drawTexelMap(s.screen, s.t.TexelMap, s.t.Texture256, offset, static_cast<uint8_t>(offset * 3));
        ++offset;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FrameBytes);
}
BENCHMARK(BM_DrawTexelMap);

void BM_ShadeByLightMap(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        fx::shadeByLightMap(s.screen, s.t.LightMap);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FrameBytes);
}
BENCHMARK(BM_ShadeByLightMap);

void BM_StepWater(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        fx::stepWater(s.t.WaterHeights);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * WaterGridBytes);
}
BENCHMARK(BM_StepWater);

void BM_RenderWater(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        fx::renderWater(s.second, s.t.WaterHeights, s.t.PictureBuffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FrameBytes);
}
BENCHMARK(BM_RenderWater);

void BM_BlitFigureFrame(benchmark::State& state) {
    Stage& s = stage();
    uint16_t frame = 0;
    for (auto _ : state) {
        fx::blitFigureFrame(s.screen, s.t.FigureFrames, 234, 91, frame);
        // Walks through the figure frames in turn, wrapping at FigureFrameCount.
        frame = static_cast<uint16_t>((frame + 1) % fx::FigureFrameCount);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FigureBytes);
}
BENCHMARK(BM_BlitFigureFrame);

void BM_ShadowFigureFrame(benchmark::State& state) {
    Stage& s = stage();
    uint16_t frame = 0;
    for (auto _ : state) {
        // The shadow is drawn 5 pixels up and left of the figure's position in BM_BlitFigureFrame.
        fx::shadowFigureFrame(s.screen, s.t.FigureFrames, 229, 86, frame);
        frame = static_cast<uint16_t>((frame + 1) % fx::FigureFrameCount);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FigureBytes);
}
BENCHMARK(BM_ShadowFigureFrame);

}  // namespace
