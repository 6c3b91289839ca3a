#include "platform/machine/key_queue.h"

#include <atomic>
#include <deque>

namespace platform::keyqueue {
namespace {

// The queue is filled and read on the main thread (stdin is polled and window events are pumped
// there). The quit flag is also set by signal handlers, hence atomic; the last event is atomic too,
// a single byte that any thread may read.
std::deque<int> Keys;
std::atomic<uint8_t> LastScan{0};
std::atomic<bool> Quit{false};

}  // namespace

void pushKey(int key) { Keys.push_back(key); }

bool keyWaiting() { return !Keys.empty(); }

int readKey() {
    if (Keys.empty()) return 0;
    const int key = Keys.front();
    Keys.pop_front();
    return key;
}

void setLastScanCode(uint8_t code) { LastScan.store(code); }
uint8_t lastScanCode() { return LastScan.load(); }

bool requestQuit() { return Quit.exchange(true); }
bool quitRequested() { return Quit.load(); }

}  // namespace platform::keyqueue
