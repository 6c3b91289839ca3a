// pacing_run: a real-time run of the pacer and the module kit without the scenes, for measuring
// what pacing and music cost (run it under /usr/bin/time -v).
//
//   pacing_run MODULE [SECONDS] [DRAW_MS] [--sound]
//
// Plays MODULE from its start on the real clock (the null output unless --sound), paces 30 passes
// a second like a scene, spends DRAW_MS of sleep on each drawn pass (a stand-in for drawing), reads
// the play status every pass, and prints the --stats summary and the last status at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "../support/real_kit.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pacing_run MODULE [SECONDS] [DRAW_MS] [--sound]\n");
        return 2;
    }
    const char* module = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const int drawMs = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool sound = argc > 4 && std::strcmp(argv[4], "--sound") == 0;

    platform::Platform& p = testsupport::startRealKit(sound);
    driver::ShowState show;
    show.ModuleHandle = p.kit->loadModule(module);
    if (!show.ModuleHandle) {
        std::fprintf(stderr, "pacing_run: %s does not load\n", module);
        return 1;
    }
    show.CurrentScene = 1;
    driver::startMusic(show);
    driver::readPlayStatus(show);
    driver::startPacer(show, 30);
    const uint64_t endUs = p.clock->microseconds() + static_cast<uint64_t>(seconds) * 1000000;
    while (p.clock->microseconds() < endUs) {
        if (driver::paceFrame(show) && drawMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(drawMs));
        driver::readPlayStatus(show);
    }
    std::fprintf(stderr, "last status: order %d row %d\n", show.CurrentPlayStatus.position, show.CurrentPlayStatus.row);
    driver::printStats(show);
    driver::stopMusic(show);
    p.kit->removeTimers();
    p.kit->freeModule(show.ModuleHandle);
    p.kit->close();
    return 0;
}
