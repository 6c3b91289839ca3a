// The two clocks: virtual time moves only in idle, with the tick, the audio and the millisecond
// hook in that order; the real clock's 1 kHz tick never runs ahead of the monotonic clock, is
// exact whenever it is read after catchUp or a wait, and stops for good when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/machine/clock.h"

namespace {

std::string Order;
void tickMark() { Order += "t"; }
void audioMark(uint64_t) { Order += "a"; }
void millisecondMark(uint64_t) { Order += "m"; }

TEST(VirtualClock, IdleMovesOneMillisecondAndRunsTickAudioAndHookInThatOrder) {
    const platform::Clock* clock = platform::virtualClock();
    platform::resetVirtualClock();
    clock->startTicker(tickMark);
    platform::setVirtualAudioHook(audioMark);
    platform::setVirtualMillisecondHook(millisecondMark);
    Order.clear();
    clock->idle();
    EXPECT_EQ(clock->microseconds(), 1000u);
    EXPECT_EQ(Order, "tam");
    platform::advanceVirtualClock(2);
    EXPECT_EQ(clock->microseconds(), 3000u);
    EXPECT_EQ(Order, "tamtamtam");
    clock->stopTicker();
    platform::setVirtualAudioHook(nullptr);
    platform::setVirtualMillisecondHook(nullptr);
    clock->idle();
    EXPECT_EQ(Order, "tamtamtam") << "nothing runs once removed";
    EXPECT_EQ(clock->microseconds(), 4000u) << "time still moves";
}

std::atomic<uint32_t> RealTicks{0};
// The fifth tick holds the tick thread up for 50 ms, as a busy machine might.
void countRealTickWithAStall() {
    if (RealTicks.fetch_add(1) == 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(RealClock, TickCatchesUpAfterAStallNeverRunsAheadAndStopsForGood) {
    const platform::Clock* clock = platform::realClock();
    RealTicks = 0;
    const uint64_t startUs = clock->microseconds();
    clock->startTicker(countRealTickWithAStall);
    uint32_t ticks = 0;
    uint64_t elapsedMs = 0;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ticks = RealTicks.load();
        elapsedMs = (clock->microseconds() - startUs) / 1000;
        ASSERT_LE(ticks, elapsedMs + 1) << "ticks counted ahead of the clock";
    }
    // Counting wake-ups instead of milliseconds would have lost the 50 ms of the stall; catching up
    // leaves only the thread's latest wake-up delay.
    EXPECT_GE(ticks + 25, elapsedMs) << ticks << " ticks in " << elapsedMs << " ms";
    clock->stopTicker();
    const uint32_t stopped = RealTicks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(RealTicks.load(), stopped) << "ticks after stopTicker returned";
}

std::atomic<uint32_t> PlainTicks{0};
void countPlainTick() { PlainTicks.fetch_add(1); }

// Ticks come in bursts, but whoever reads the count after catchUp (the pacer) or after a wait sees
// every millisecond that has passed, and never one more.
TEST(RealClock, CatchUpAndWaitsLeaveTheCountExact) {
    const platform::Clock* clock = platform::realClock();
    PlainTicks = 0;
    const uint64_t beforeStart = clock->microseconds();
    clock->startTicker(countPlainTick);
    const uint64_t afterStart = clock->microseconds();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(3700));
        const uint64_t before = clock->microseconds();
        clock->catchUp();
        const uint64_t after = clock->microseconds();
        const uint32_t ticks = PlainTicks.load();
        EXPECT_GE(ticks, (before - afterStart) / 1000) << "a due tick was not delivered";
        EXPECT_LE(ticks, (after - beforeStart) / 1000) << "a tick came early";
    }
    for (const uint32_t ms : {2u, 7u, 33u}) {
        clock->catchUp();
        const uint32_t from = PlainTicks.load();
        const uint64_t before = clock->microseconds();
        clock->idleFor(ms);
        EXPECT_GE(PlainTicks.load() - from, ms) << "idleFor(" << ms << ") returned early";
        EXPECT_GE(clock->microseconds() - before + 1000, ms * 1000ull);
    }
    clock->stopTicker();
}

std::atomic<int> InsideTick{0};
std::atomic<int> Overlaps{0};
std::atomic<uint32_t> SlowTicks{0};
// A tick that takes a while, so that two threads delivering ticks at once would meet inside it.
void slowTick() {
    if (InsideTick.fetch_add(1) != 0) Overlaps.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    SlowTicks.fetch_add(1);
    InsideTick.fetch_sub(1);
}

// The tick thread, a sleeper and a reader all deliver ticks: never two of them at once.
TEST(RealClock, TicksAreNeverDeliveredOnTwoThreadsAtOnce) {
    const platform::Clock* clock = platform::realClock();
    Overlaps = 0;
    SlowTicks = 0;
    clock->startTicker(slowTick);
    std::thread sleeper([clock] {
        for (int i = 0; i < 40; ++i) clock->idleFor(3);
    });
    for (int i = 0; i < 300; ++i) {
        clock->catchUp();
        clock->idle();
    }
    sleeper.join();
    clock->stopTicker();
    EXPECT_GT(SlowTicks.load(), 100u);
    EXPECT_EQ(Overlaps.load(), 0) << "two threads ran the tick callback at the same time";
}

}  // namespace
