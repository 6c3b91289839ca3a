// --stats: passes, drawn and skipped frames per scene, the intervals between drawn frames, and the
// sound kit's figures, printed on stderr at exit.
#include <array>
#include <cstdio>

#include "driver/driver.h"

namespace driver {
namespace {

struct SceneFigures {
    uint32_t passes = 0;
    uint32_t drawn = 0;
    uint32_t intervals = 0;
    uint64_t intervalSumUs = 0;
    uint64_t worstIntervalUs = 0;
};
// Index 1..3: the scenes; 0: passes outside them.
std::array<SceneFigures, 4> Figures;
bool HaveLastDrawn = false;
uint64_t LastDrawnUs = 0;

SceneFigures& current() {
    return Figures[CurrentScene >= 1 && CurrentScene <= 3 ? static_cast<size_t>(CurrentScene) : 0];
}

double milliseconds(int64_t us) { return static_cast<double>(us) / 1000.0; }

}  // namespace

void restartFrameIntervals() { HaveLastDrawn = false; }

void resetStats() {
    Figures = {};
    HaveLastDrawn = false;
}

void recordPass(bool drawn) {
    SceneFigures& scene = current();
    ++scene.passes;
    if (!drawn) return;
    ++scene.drawn;
    const uint64_t now = platform::active().clock->microseconds();
    if (HaveLastDrawn) {
        const uint64_t interval = now - LastDrawnUs;
        ++scene.intervals;
        scene.intervalSumUs += interval;
        if (interval > scene.worstIntervalUs) scene.worstIntervalUs = interval;
    }
    LastDrawnUs = now;
    HaveLastDrawn = true;
}

void printStats() {
    for (size_t i = 0; i < Figures.size(); ++i) {
        const SceneFigures& scene = Figures[i];
        if (scene.passes == 0) continue;
        char name[16];
        std::snprintf(name, sizeof name, i == 0 ? "other" : "scene %zu", i);
        const double mean =
            scene.intervals ? milliseconds(static_cast<int64_t>(scene.intervalSumUs / scene.intervals)) : 0.0;
        std::fprintf(stderr,
                     "stats: %s: %u passes, %u drawn, %u skipped; interval between drawn frames: mean %.1f ms, "
                     "worst %.1f ms\n",
                     name, scene.passes, scene.drawn, scene.passes - scene.drawn, mean,
                     milliseconds(static_cast<int64_t>(scene.worstIntervalUs)));
    }
    if (platform::active().framesDropped)
        std::fprintf(stderr, "stats: terminal: %u frames dropped (the terminal had not taken the previous one)\n",
                     platform::active().framesDropped());
    platform::SoundStats sound{};
    if (platform::active().kit) platform::active().kit->readStats(&sound);
    std::fprintf(stderr,
                 "stats: audio: %u underruns; a/v offset (music heard minus clock since play): mean %.1f ms, "
                 "min %.1f ms, max %.1f ms over %u status reads; output queue %.1f ms\n",
                 sound.underruns, milliseconds(sound.offsetMeanUs), milliseconds(sound.offsetMinUs),
                 milliseconds(sound.offsetMaxUs), sound.offsetReads, milliseconds(sound.latencyUs));
}

}  // namespace driver
