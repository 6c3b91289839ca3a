// The show's generator must draw exactly the numbers of the C library's rand() on GNU/Linux, which
// the show was timed and checked with: the frames of the lens titles and the water depend on them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "fx/random.h"

namespace {

// Seeds chosen for the generator's edges: 0 (taken as 1), 1 (the default), a seed whose word is
// negative as a signed 32-bit value, and the largest.
TEST(Random, DrawsTheSequenceOfTheCLibrary) {
    for (unsigned seed : {0u, 1u, 42u, 0x80000000u, 0xDEADBEEFu, UINT_MAX}) {
        std::srand(seed);
        fx::seedRandom(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(fx::nextRandom(), std::rand()) << "seed " << seed << ", draw " << i;
    }
}

TEST(Random, SeedingStartsTheSequenceOver) {
    fx::seedRandom(1);
    const int first = fx::nextRandom();
    const int second = fx::nextRandom();
    fx::seedRandom(7);
    EXPECT_NE(fx::nextRandom(), first);
    fx::seedRandom(1);
    EXPECT_EQ(fx::nextRandom(), first);
    EXPECT_EQ(fx::nextRandom(), second);
}

}  // namespace
