#include "fx/random.h"

#include <array>
#include <cstdint>

namespace fx {
namespace {

constexpr int Degree = 31;      // words of state
constexpr int Separation = 3;   // the front word runs this far ahead of the rear one
constexpr int Discarded = 310;  // results dropped after seeding (ten times the degree)

struct Generator {
    std::array<int32_t, Degree> state{};
    int front = Separation;
    int rear = 0;

    int32_t next() {
        const uint32_t value = static_cast<uint32_t>(state[front]) + static_cast<uint32_t>(state[rear]);
        state[front] = static_cast<int32_t>(value);
        front = (front + 1) % Degree;
        rear = (rear + 1) % Degree;
        return static_cast<int32_t>(value >> 1);
    }

    void seed(unsigned seedValue) {
        if (seedValue == 0) seedValue = 1;
        // The seed is taken as a signed 32-bit word; the Park-Miller step (16807 x mod 2^31 - 1 in
        // Schrage's form) then runs on signed values, negative seeds included.
        int32_t word = static_cast<int32_t>(seedValue);
        state[0] = word;
        for (int i = 1; i < Degree; ++i) {
            const int64_t hi = word / 127773;
            const int64_t lo = word % 127773;
            int64_t stepped = 16807 * lo - 2836 * hi;
            if (stepped < 0) stepped += 2147483647;
            word = static_cast<int32_t>(stepped);
            state[i] = word;
        }
        front = Separation;
        rear = 0;
        for (int i = 0; i < Discarded; ++i) next();
    }

    Generator() { seed(1); }
};

Generator Shared;

}  // namespace

int nextRandom() { return Shared.next(); }

void seedRandom(unsigned seed) { Shared.seed(seed); }

}  // namespace fx
