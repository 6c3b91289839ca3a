// The real clock: steady_clock time, short sleeps in idle, and a 1 kHz tick thread that catches up
// on missed milliseconds so the tick count follows the monotonic clock without drift.
#include <atomic>
#include <chrono>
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

void realIdle() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }

struct Ticker {
    std::mutex lock;  // guards thread start and stop, not the ticks
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<void (*)()> callback{nullptr};
};
Ticker ticker;

void tickerLoop() {
    auto next = SteadyClock::now() + std::chrono::milliseconds(1);
    while (ticker.running.load(std::memory_order_acquire)) {
        std::this_thread::sleep_until(next);
        // Catch up: one call per whole millisecond that has passed, never fewer.
        const auto now = SteadyClock::now();
        while (next <= now && ticker.running.load(std::memory_order_relaxed)) {
            if (auto* tick = ticker.callback.load(std::memory_order_acquire)) tick();
            next += std::chrono::milliseconds(1);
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

const Clock RealClock = {"real", realMicroseconds, realIdle, realStartTicker, realStopTicker};

}  // namespace

const Clock* realClock() { return &RealClock; }

}  // namespace platform
