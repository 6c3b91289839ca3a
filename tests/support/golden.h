// Golden-image checks for tests. An RGB565 image is compared pixel for pixel with
// tests/data/golden/NAME.png. On a mismatch the actual image and a diff (changed pixels in red)
// are written beside the test binary and the message says how to re-record. With VOREX_RECORD=1
// in the environment the golden file is (re)written instead and the check passes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

::testing::AssertionResult matchesGolden(const std::string& name, const uint16_t* pixels, int width,
                                         int height);

// An 8-bit RGB image (3 bytes a pixel, rows packed) against tests/data/golden/NAME.png, every
// channel within `tolerance` (for pictures computed in floating point); recorded, written and
// diffed as with matchesGolden.
::testing::AssertionResult matchesGoldenRgb(const std::string& name, const uint8_t* rgb, int width, int height,
                                            int tolerance);

// RGB565 <-> 8-bit RGB PNG (channels widened by bit replication, so the round trip is exact).
bool writePng565(const std::string& path, const uint16_t* pixels, int width, int height);
bool readPng565(const std::string& path, std::vector<uint16_t>& pixels, int& width, int& height);

}  // namespace testsupport
