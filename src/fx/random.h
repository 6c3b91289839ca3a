// The show's random numbers: one process-wide sequence that the lens titles' jitter and the water's
// drops share, exactly as the C library's rand() of a GNU/Linux system gives it (the additive
// feedback generator x[n] = x[n-3] + x[n-31] mod 2^32 over 31 words, seeded through the
// Park-Miller step and run 310 times, each result the word shifted right once). Defined here
// rather than taken from the C library so that every platform the show runs on (the browser's C
// library differs) draws the same numbers and shows the same frames.
#pragma once

namespace fx {

// The next number, 0..2147483647. Before any seedRandom the sequence is that of seed 1.
int nextRandom();
// Starts the sequence again from `seed` (0 counts as 1), as srand does.
void seedRandom(unsigned seed);

}  // namespace fx
