// The WAV header against the format's field layout, as a player reads it.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/bytes.h"
#include "platform/common/wav.h"

namespace {

using platform::get16;
using platform::get32;

// dataBytes can be less than frames * 4 once the data size no longer fits the header's 32-bit
// fields.
struct HeaderCase {
    uint64_t frames;
    uint32_t dataBytes;  // what the header may claim
};

TEST(WavHeader, DescribesSixteenBitStereoPcmAndCapsSizesPastFourGigabytes) {
    // 12345 frames * 4 bytes = 49380; 2^31 frames would need 8 GB, so the data size is capped at
    // 0xFFFFFFFF - 44, which keeps the RIFF size (data + 36) and the whole 44-byte-header file
    // within 32 bits.
    const HeaderCase cases[] = {
        {0, 0},
        {12345, 49380},
        {uint64_t{1} << 31, 0xFFFFFFFFu - 44},  // 8 GB of frames: the largest size that fits
    };
    for (const HeaderCase& c : cases) {
        // 44100 frames a second, the rate every case's header must carry.
        const auto h = platform::wavHeader(c.frames, 44100);
        const std::string text(reinterpret_cast<const char*>(h.data()), h.size());
        EXPECT_EQ(text.substr(0, 4), "RIFF");
        EXPECT_EQ(get32(&h[4]), c.dataBytes + 36) << c.frames << " frames: RIFF size is the file size less 8";
        EXPECT_EQ(text.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(get32(&h[16]), 16u) << "fmt chunk size";
        EXPECT_EQ(get16(&h[20]), 1) << "integer PCM";
        EXPECT_EQ(get16(&h[22]), 2) << "channels";
        EXPECT_EQ(get32(&h[24]), 44100u) << "frames a second";
        // Bytes a second is the rate times 4: two channels of two bytes each.
        EXPECT_EQ(get32(&h[28]), 44100u * 4) << "bytes a second";
        EXPECT_EQ(get16(&h[32]), 4) << "bytes a frame";
        EXPECT_EQ(get16(&h[34]), 16) << "bits a sample";
        EXPECT_EQ(text.substr(36, 4), "data");
        // The data chunk's size field is checked as its own field, the capped value for the
        // largest case.
        EXPECT_EQ(get32(&h[40]), c.dataBytes) << c.frames << " frames";
    }
}

}  // namespace
