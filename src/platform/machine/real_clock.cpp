// The real clock: steady_clock time, short sleeps in idle, and a 1 kHz tick that catches up on
// missed milliseconds so the tick count follows the monotonic clock without drift.
//
// Tick k is due k milliseconds after the ticker started. Ticks are delivered by whoever looks
// first: the tick thread (every TickerPeriod), a sleeper in idle or idleFor when its wait ends, or
// `catchUp` right before the count is read. Every look fires all the ticks that are due, so the
// count is exact whenever someone reads it, while the machine wakes about once per frame plus the
// tick thread's fifty times a second instead of a thousand times — on a virtual machine each
// wake-up costs tens of microseconds, and a thousand of them were most of the show's CPU time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/machine/clock.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
const SteadyClock::time_point Origin = SteadyClock::now();
// How often the tick thread delivers the due ticks when nobody else does.
constexpr auto TickerPeriod = std::chrono::milliseconds(20);

uint64_t realMicroseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - Origin).count());
}

struct Ticker {
    std::mutex control;  // serialises start and stop
    // Guards everything below and serialises the tick callbacks, whichever thread makes them.
    std::mutex lock;
    std::condition_variable stopWake;
    bool running = false;
    void (*callback)() = nullptr;
    SteadyClock::time_point start;  // when tick 0 was due
    uint64_t fired = 0;             // ticks delivered since start
    std::atomic<bool> active{false};  // running, readable without the lock
    std::thread thread;
    // A program that leaves through exit() with the tick still running must not be terminated by
    // a joinable thread's destructor.
    ~Ticker() {
        active.store(false);
        {
            std::lock_guard<std::mutex> guard(lock);
            running = false;
        }
        stopWake.notify_all();
        if (thread.joinable()) thread.join();
    }
};
Ticker ticker;

// Set on the thread that is running a tick callback: a callback that idles or reads the ticks
// must not wait for the lock its own thread holds.
thread_local bool InTick = false;

// Fires every tick due by `now`, one call per whole millisecond, never fewer. Needs ticker.lock.
void catchUpLocked(SteadyClock::time_point now) {
    if (!ticker.running) return;
    const auto due = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - ticker.start).count());
    InTick = true;
    while (ticker.fired < due) {
        ticker.callback();
        ++ticker.fired;
    }
    InTick = false;
}

bool ticking() { return ticker.active.load(std::memory_order_acquire) && !InTick; }

void realCatchUp() {
    if (!ticking()) return;
    std::lock_guard<std::mutex> guard(ticker.lock);
    catchUpLocked(SteadyClock::now());
}

// When tick fired + `ahead` is due.
SteadyClock::time_point tickTimeLocked(uint64_t ahead) {
    return ticker.start + std::chrono::milliseconds(ticker.fired + ahead);
}

// Sleeps until the next tick is due (at most 1 ms) and delivers it; without a ticker, sleeps half a
// millisecond so that other waits (the BIOS-style wait, the countdown) stay close to their time.
void realIdle() {
    if (!ticking()) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        return;
    }
    SteadyClock::time_point until;
    {
        std::lock_guard<std::mutex> guard(ticker.lock);
        const auto now = SteadyClock::now();
        catchUpLocked(now);
        until = std::min(tickTimeLocked(1), now + std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_until(until);
    realCatchUp();
}

// Sleeps until `ms` more ticks are due than the caller has seen, and delivers them, so a frame
// wait wakes once. The caller's last look was a catch-up, so the count delivered so far is what it
// saw: the target is counted from there, not from a catch-up here that may have crossed another
// millisecond meanwhile and would make the wait a tick too long.
void realIdleFor(uint32_t ms) {
    if (ms <= 1 || !ticking()) {
        realIdle();
        return;
    }
    SteadyClock::time_point until;
    {
        std::lock_guard<std::mutex> guard(ticker.lock);
        until = tickTimeLocked(ms);
    }
    std::this_thread::sleep_until(until);
    realCatchUp();
}

void tickerLoop() {
    std::unique_lock<std::mutex> guard(ticker.lock);
    auto next = SteadyClock::now() + TickerPeriod;
    while (ticker.running) {
        ticker.stopWake.wait_until(guard, next, [] { return !ticker.running; });
        const auto now = SteadyClock::now();
        catchUpLocked(now);
        next = std::max(next + TickerPeriod, now);
    }
}

void realStopTicker() {
    std::lock_guard<std::mutex> control(ticker.control);
    {
        // Taking the lock waits for a catch-up in progress on another thread: once this block
        // ends, no tick is being delivered and none will be.
        std::lock_guard<std::mutex> guard(ticker.lock);
        ticker.running = false;
        ticker.active.store(false, std::memory_order_release);
        ticker.callback = nullptr;
    }
    ticker.stopWake.notify_all();
    if (ticker.thread.joinable()) ticker.thread.join();
}

void realStartTicker(void (*tick)()) {
    realStopTicker();
    std::lock_guard<std::mutex> control(ticker.control);
    {
        std::lock_guard<std::mutex> guard(ticker.lock);
        ticker.callback = tick;
        ticker.start = SteadyClock::now();
        ticker.fired = 0;
        ticker.running = tick != nullptr;
        ticker.active.store(ticker.running, std::memory_order_release);
    }
    if (tick) ticker.thread = std::thread(tickerLoop);
}

const Clock RealClock = {.name = "real",
                         .microseconds = realMicroseconds,
                         .idle = realIdle,
                         .startTicker = realStartTicker,
                         .stopTicker = realStopTicker,
                         .idleFor = realIdleFor,
                         .catchUp = realCatchUp};

}  // namespace

const Clock* realClock() { return &RealClock; }

}  // namespace platform
