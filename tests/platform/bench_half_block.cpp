// What a terminal frame costs in the tunnel, where every cell changes every frame: the time to
// encode a frame and the bytes it makes, at 80x25 and 200x60 cells, for colour step and tolerance
// (arguments 3 and 4: 1 and 0 keep every colour; ColourStep and ColourTolerance are what playback
// uses). The frames are the tunnel of
// scene 3 over a smooth texture with hard edges, moving as the scene moves it, made beforehand.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "support/fx_tables.h"
#include "platform/backends/terminal/video.h"

namespace {

constexpr int Frames = 64;

// Frames of the 320x240 screen: the 320x200 tunnel centred, 20 black rows above and below.
const std::vector<std::vector<uint16_t>>& tunnelFrames() {
    static std::vector<std::vector<uint16_t>> frames;
    if (!frames.empty()) return frames;
    static std::vector<uint16_t> pair(2 * 320 * 200);
    const fx::Frame screen = fx::packedFrame(pair.data());
    const auto t = std::make_unique<testsupport::FxTables>();
    fx::buildTunnelMap(t->TexelMap);
    fx::buildLightMap(t->LightMap);
    for (int row = 0; row < 256; ++row)
        for (int column = 0; column < 256; ++column) {
            // Soft bands of colour with a dark seam every 32 texels, like painted panels.
            const double a = row * 3.14159265358979 / 64, b = column * 3.14159265358979 / 32;
            int red = static_cast<int>(16 + 12 * std::sin(a));
            int green = static_cast<int>(36 + 24 * std::sin(a + b));
            int blue = static_cast<int>(20 + 10 * std::cos(b));
            if (row % 32 < 3 || column % 32 < 2) red /= 4, green /= 4, blue /= 4;
            t->Texture256[static_cast<size_t>(row) * 256 + column] =
                static_cast<uint16_t>(red << 11 | green << 5 | blue);
        }
    for (int f = 0; f < Frames; ++f) {
        fx::drawTexelMap(screen, t->TexelMap, t->Texture256, static_cast<uint8_t>(f), static_cast<uint8_t>(2 * f));
        fx::shadeByLightMap(screen, t->LightMap);
        std::vector<uint16_t> frame(320 * 240, 0);
        std::copy(pair.begin(), pair.begin() + 320 * 200, frame.begin() + 320 * 20);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Arguments: columns, rows, colour step, colour tolerance.
void encodeTunnelFrame(benchmark::State& state) {
    const auto& frames = tunnelFrames();
    platform::terminal::HalfBlockView view;
    platform::terminal::fitHalfBlocks(view, 320, 240, false, static_cast<int>(state.range(0)),
                                      static_cast<int>(state.range(1)));
    view.colourStep = static_cast<int>(state.range(2));
    view.colourTolerance = static_cast<int>(state.range(3));
    std::string out;
    out.reserve(1 << 20);
    size_t frame = 0, bytes = 0, count = 0;
    for (auto _ : state) {
        out.clear();
        platform::terminal::drawHalfBlocks(view, reinterpret_cast<const uint8_t*>(frames[frame].data()), out);
        benchmark::DoNotOptimize(out.data());
        bytes += out.size();
        ++count;
        frame = (frame + 1) % frames.size();
    }
    state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(count);
    // The scene draws 30 frames a second.
    state.counters["MB/s at 30 fps"] = 30.0 * static_cast<double>(bytes) / static_cast<double>(count) / 1e6;
}
BENCHMARK(encodeTunnelFrame)
    ->Args({80, 25, 1, 0})
    ->Args({80, 25, platform::terminal::ColourStep, platform::terminal::ColourTolerance})
    ->Args({200, 60, 1, 0})
    ->Args({200, 60, 15, 0})
    ->Args({200, 60, platform::terminal::ColourStep, 0})
    ->Args({200, 60, platform::terminal::ColourStep, platform::terminal::ColourTolerance});

}  // namespace
