// The real clock: steady_clock time, short sleeps in idle, and a 1 kHz tick thread that catches up
// on missed milliseconds so the tick count follows the monotonic clock without drift.
//
// Idle wakes up as soon as the tick thread has ticked (or after at most 1 ms): a wait loop polling
// the tick count then sees each new count at once instead of up to a sleep later, which matters
// because the pacer releases a frame at the count it sees and every late look lengthens the frame.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
const SteadyClock::time_point Origin = SteadyClock::now();

uint64_t realMicroseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - Origin).count());
}

// Ticks as seen by idle: the tick thread counts them up and wakes every idle sleeper. Defined
// before the ticker so that at exit they outlive its thread.
std::mutex idleLock;
std::condition_variable idleWake;
uint64_t idleGeneration = 0;  // guarded by idleLock
uint64_t ticksFired = 0;      // tick callbacks made since the program started; guarded by idleLock
// The tick count at which a sleeper wants waking; the ticker notifies only then, so a long wait
// is not woken (and put back to sleep) on every tick. Guarded by idleLock.
uint64_t wakeAt = UINT64_MAX;

struct Ticker {
    std::mutex lock;  // guards thread start and stop, not the ticks
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<void (*)()> callback{nullptr};
    // A program that leaves through exit() with the tick still running must not be terminated by
    // a joinable thread's destructor.
    ~Ticker() {
        running.store(false);
        if (thread.joinable()) thread.join();
    }
};
Ticker ticker;

void realIdle() {
    std::unique_lock<std::mutex> guard(idleLock);
    const uint64_t seen = idleGeneration;
    // Without a tick to wait for, half a millisecond keeps other waits (the BIOS-style wait, the
    // countdown) close to their time.
    const auto longest = ticker.running.load(std::memory_order_relaxed) ? std::chrono::microseconds(1000)
                                                                       : std::chrono::microseconds(500);
    wakeAt = std::min(wakeAt, ticksFired + 1);
    idleWake.wait_for(guard, longest, [&] { return idleGeneration != seen; });
    wakeAt = UINT64_MAX;
}

// Sleeps until the ticker has fired `ms` more times; a little longer than `ms` at most, so a
// stopped or late ticker cannot hold the wait.
void realIdleFor(uint32_t ms) {
    if (ms <= 1 || !ticker.running.load(std::memory_order_relaxed)) {
        realIdle();
        return;
    }
    std::unique_lock<std::mutex> guard(idleLock);
    const uint64_t target = ticksFired + ms;
    wakeAt = std::min(wakeAt, target);
    idleWake.wait_for(guard, std::chrono::milliseconds(ms + 1), [&] { return ticksFired >= target; });
    wakeAt = UINT64_MAX;
}

void tickerLoop() {
    auto next = SteadyClock::now() + std::chrono::milliseconds(1);
    while (ticker.running.load(std::memory_order_acquire)) {
        std::this_thread::sleep_until(next);
        // Catch up: one call per whole millisecond that has passed, never fewer.
        const auto now = SteadyClock::now();
        uint64_t ticked = 0;
        while (next <= now && ticker.running.load(std::memory_order_relaxed)) {
            if (auto* tick = ticker.callback.load(std::memory_order_acquire)) tick();
            next += std::chrono::milliseconds(1);
            ++ticked;
        }
        if (ticked) {
            bool wake = false;
            {
                std::lock_guard<std::mutex> guard(idleLock);
                ++idleGeneration;
                ticksFired += ticked;
                wake = ticksFired >= wakeAt;
            }
            if (wake) idleWake.notify_all();
        }
    }
}

void realStopTicker() {
    std::lock_guard<std::mutex> guard(ticker.lock);
    ticker.running.store(false, std::memory_order_release);
    if (ticker.thread.joinable()) ticker.thread.join();
    ticker.callback.store(nullptr);
}

void realStartTicker(void (*tick)()) {
    realStopTicker();
    std::lock_guard<std::mutex> guard(ticker.lock);
    ticker.callback.store(tick, std::memory_order_release);
    ticker.running.store(true, std::memory_order_release);
    ticker.thread = std::thread(tickerLoop);
}

const Clock RealClock = {"real", realMicroseconds, realIdle, realStartTicker, realStopTicker, realIdleFor};

}  // namespace

const Clock* realClock() { return &RealClock; }

}  // namespace platform
