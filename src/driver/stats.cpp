// --stats: passes, drawn and skipped frames per scene, the intervals between drawn frames, and the
// sound kit's figures, printed on stderr at exit.
#include <cstdio>
#include <iterator>

#include "driver/driver.h"

namespace driver {
namespace {

// Index 1..3: the scenes; 0: passes outside them.
SceneFigures& current(ShowState& show) {
    // A scene of 0, a negative one or one above 3 all fall into slot 0 ("other").
    const int scene = show.CurrentScene;
    return show.figures.scenes[scene >= 1 && scene <= 3 ? static_cast<size_t>(scene) : 0];
}

double milliseconds(int64_t us) { return static_cast<double>(us) / 1000.0; }

}  // namespace

// The next drawn frame then starts a new chain, so the gap across a pacer restart is never counted
// as an interval.
void restartFrameIntervals(ShowState& show) { show.figures.haveLastDrawn = false; }

// Every call counts a pass, but only drawn passes are timed. With drawn frames at 1000 us and
// 17683 us, the second one adds one interval of 16683 us to the current scene's sum and worst
// value.
void recordPass(ShowState& show, bool drawn) {
    SceneFigures& scene = current(show);
    RunFigures& figures = show.figures;
    ++scene.passes;
    if (!drawn) return;
    ++scene.drawn;
    const uint64_t now = platform::active().clock->microseconds();
    if (figures.haveLastDrawn) {
        const uint64_t interval = now - figures.lastDrawnUs;
        ++scene.intervals;
        scene.intervalSumUs += interval;
        if (interval > scene.worstIntervalUs) scene.worstIntervalUs = interval;
    }
    figures.lastDrawnUs = now;
    figures.haveLastDrawn = true;
}

void printStats(const ShowState& show) {
    const RunFigures& figures = show.figures;
    for (size_t i = 0; i < std::size(figures.scenes); ++i) {
        const SceneFigures& scene = figures.scenes[i];
        // Slots that never had a pass print nothing.
        if (scene.passes == 0) continue;
        char name[16];
        std::snprintf(name, sizeof name, i == 0 ? "other" : "scene %zu", i);
        // The mean is divided in whole microseconds before it is converted: a sum of 50000 us over
        // 3 intervals gives 16666 us, which prints as 16.7 ms. With no intervals it prints 0.0.
        const double mean =
            scene.intervals ? milliseconds(static_cast<int64_t>(scene.intervalSumUs / scene.intervals)) : 0.0;
        std::fprintf(stderr,
                     "stats: %s: %u passes, %u drawn, %u skipped; interval between drawn frames: mean %.1f ms, "
                     "worst %.1f ms\n",
                     name, scene.passes, scene.drawn, scene.passes - scene.drawn, mean,
                     milliseconds(static_cast<int64_t>(scene.worstIntervalUs)));
    }
    // framesDropped is an optional function of the platform, and the line is printed only when one
    // is supplied.
    if (platform::active().framesDropped)
        std::fprintf(stderr, "stats: terminal: %u frames dropped (the terminal had not taken the previous one)\n",
                     platform::active().framesDropped());
    platform::SoundStats sound{};
    // Without a kit the sound figures stay zero-initialised, so the audio line still prints, with
    // zeros.
    if (platform::active().kit) platform::active().kit->readStats(&sound);
    std::fprintf(stderr,
                 "stats: audio: %u underruns; a/v offset (music heard minus clock since play): mean %.1f ms, "
                 "min %.1f ms, max %.1f ms over %u status reads; output queue %.1f ms\n",
                 sound.underruns, milliseconds(sound.offsetMeanUs), milliseconds(sound.offsetMinUs),
                 milliseconds(sound.offsetMaxUs), sound.offsetReads, milliseconds(sound.latencyUs));
}

}  // namespace driver
