// The BIOS-style services built on the clock: the timer tick count and the microsecond wait.
#include "platform/platform.h"

namespace platform {

namespace {
uint32_t biosTickOffset = 0;
}  // namespace

void setBiosTickOffset(uint32_t offset) { biosTickOffset = offset; }

uint32_t biosTicks() {
    // The PC timer ticks 1193182 / 65536 times a second (about 18.2065 Hz).
    const uint64_t us = active().clock->microseconds();
    // Like the BIOS count it starts again from 0 at midnight (0x1800B0 ticks a day).
    const uint64_t ticks = (us * 1193182ULL) / (65536ULL * 1000000ULL) + biosTickOffset;
    return static_cast<uint32_t>(ticks % 0x1800B0ULL);
}

void waitMicroseconds(uint32_t us) {
    const Clock* clock = active().clock;
    const uint64_t start = clock->microseconds();
    while (clock->microseconds() - start < us) clock->idle();
}

}  // namespace platform
