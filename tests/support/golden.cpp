/*
 * Compares RGB565 or packed 8-bit RGB images with PNG files in the test data's golden folder. PNG
 * files are read with libpng's simplified API and written with the platform PNG writer. RGB565
 * pixels are first widened to 8-bit RGB, so matchesGolden is matchesGoldenRgb with a tolerance of
 * 0. While recording, the image becomes the golden file. Otherwise a failed comparison writes
 * NAME.actual.png and NAME.diff.png into the current directory and reports a command that
 * re-records just the running test.
 */
#include "support/golden.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/common/png.h"
#include "platform/common/rgb565.h"

namespace testsupport {
namespace {

// fclose runs even when encoding failed, so the file is closed either way; true only when the
// encoding and the close both succeed.
bool writeRgb(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = platform::writeRgbPng(file, rgb.data(), width, height, platform::PngCompression::Default);
    return (std::fclose(file) == 0) && written;
}

bool readRgb(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // begin_read fills in the file's own format, so the RGB format is set afterwards, and
    // PNG_IMAGE_SIZE is taken after that so the buffer holds 3 bytes a pixel in packed rows
    // (stride 0).
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

// Outside a running test there is no test info, and the filter falls back to "*".
std::string rerecordCommand() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = test ? std::string(test->test_suite_name()) + "." + test->name() : "*";
    return "re-record with: VOREX_RECORD=1 " + std::string(::testing::internal::GetArgvs()[0]) + " --gtest_filter='" +
           filter + "'";
}

// Only a value starting with '1' records; unset or any other value compares.
bool recording() {
    const char* recordEnv = std::getenv("VOREX_RECORD");
    return recordEnv && recordEnv[0] == '1';
}

// The pixels widened by bit replication, which gives every RGB565 value back from the top bits.
std::vector<uint8_t> widened(const uint16_t* pixels, int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) platform::rgb565To888(pixels[i], &rgb[i * 3]);
    return rgb;
}

}  // namespace

bool writePng565(const std::string& path, const uint16_t* pixels, int width, int height) {
    return writeRgb(path, widened(pixels, width, height), width, height);
}

// Keeps the top 5, 6 and 5 bits of each channel, which undoes the widening exactly: red 0x1F
// widens to 0xFF, and 0xFF >> 3 gives 0x1F back.
bool readPng565(const std::string& path, std::vector<uint16_t>& pixels, int& width, int& height) {
    std::vector<uint8_t> rgb;
    if (!readRgb(path, rgb, width, height)) return false;
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint16_t>(((rgb[i * 3] >> 3) << 11) | ((rgb[i * 3 + 1] >> 2) << 5) |
                                          (rgb[i * 3 + 2] >> 3));
    return true;
}

::testing::AssertionResult matchesGolden(const std::string& name, const uint16_t* pixels, int width,
                                         int height) {
    // A tolerance of 0 suffices because the widening maps distinct RGB565 values to distinct RGB
    // triples.
    return matchesGoldenRgb(name, widened(pixels, width, height).data(), width, height, 0);
}

::testing::AssertionResult matchesGoldenRgb(const std::string& name, const uint8_t* rgb, int width, int height,
                                            int tolerance) {
    const std::string golden = std::string(VOREX_TEST_DATA) + "/golden/" + name + ".png";
    const std::vector<uint8_t> actual(rgb, rgb + static_cast<size_t>(width) * height * 3);
    // Recording creates missing folders and writes the image without any comparison; only a failed
    // write fails the check.
    if (recording()) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        if (!writeRgb(golden, actual, width, height)) return ::testing::AssertionFailure() << "could not record " << golden;
        return ::testing::AssertionSuccess();
    }
    const std::string rerecord = rerecordCommand();
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    // A missing or unreadable golden still leaves NAME.actual.png, which can be inspected or moved
    // into place.
    if (!readRgb(golden, expected, w, h)) {
        writeRgb(name + ".actual.png", actual, width, height);
        return ::testing::AssertionFailure() << "no golden image " << golden << "; " << rerecord;
    }
    // A size mismatch fails before any pixel is compared and writes no files.
    if (w != width || h != height)
        return ::testing::AssertionFailure()
               << "golden " << name << " is " << w << "x" << h << ", got " << width << "x" << height;
    std::vector<uint8_t> diff(actual.size());
    int mismatches = 0, worst = 0, worstAt = 0;
    // A pixel's distance is its largest channel difference. In the diff image each pixel is the
    // actual colour at a quarter of its brightness, and pure red where the distance exceeds the
    // tolerance. For example, actual (100,50,20) against expected (96,50,30) gives a distance of
    // 10. With a tolerance of 8 that pixel counts and turns red; otherwise it shows as (25,12,5).
    for (size_t i = 0; i < actual.size(); i += 3) {
        int distance = 0;
        for (size_t c = 0; c < 3; ++c) distance = std::max(distance, std::abs(int{actual[i + c]} - int{expected[i + c]}));
        for (size_t c = 0; c < 3; ++c) diff[i + c] = static_cast<uint8_t>(actual[i + c] / 4);
        // The strict > keeps the first pixel with the largest distance; worstAt is a pixel index,
        // split into x and y with width below.
        if (distance > worst) worst = distance, worstAt = static_cast<int>(i / 3);
        if (distance > tolerance) {
            ++mismatches;
            diff[i] = 255;
            diff[i + 1] = diff[i + 2] = 0;
        }
    }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    writeRgb(name + ".actual.png", actual, width, height);
    writeRgb(name + ".diff.png", diff, width, height);
    return ::testing::AssertionFailure()
           << name << ": " << mismatches << " pixels differ by more than " << tolerance << ", at most by " << worst
           << " at (" << worstAt % width << ", " << worstAt / width << "); wrote " << name << ".actual.png and "
           << name << ".diff.png in " << std::filesystem::current_path().string() << "; " << rerecord;
}

}  // namespace testsupport
