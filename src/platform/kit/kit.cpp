// Placeholder kit until the libopenmpt player lands: loads nothing.
#include "platform/kit/kit.h"

#include <cstdio>

namespace platform {
namespace {

const Clock* kitClock = nullptr;
bool ok() { return true; }
uint32_t load(const char*) { return 0; }
uint32_t play(uint32_t, int) { return 0; }
void status(uint32_t, PlayStatus* s) { *s = PlayStatus{}; }
void handle(uint32_t) {}
void none() {}
void info(SoundDevice* d) {
    std::snprintf(d->cardName, sizeof d->cardName, "no sound");
    d->port = 0;
    d->irq = 0;
    d->dma = 0;
}
void install(uint32_t, bool, void (*cb)()) { kitClock->startTicker(cb); }
void remove() { kitClock->stopTicker(); }
void setPos(uint32_t, int32_t, int32_t) {}
const char* credit() { return "no player"; }
const SoundKit Kit = {"none", ok, ok, ok, load, play, status, handle, handle, none, info, install, remove, setPos, credit};

}  // namespace

const SoundKit* moduleKit(const Settings&, const Clock* clock) {
    kitClock = clock;
    return &Kit;
}

}  // namespace platform
