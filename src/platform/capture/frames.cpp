// The capture's plain parts: the container by file name, the scale and pixel shape, the frame
// sampler, the RGB565 to bgr0 scaler, ffmpeg's argument vectors, the program search, the encoder
// listing check and the progress line.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <sstream>

#include "platform/capture/capture.h"
#include "platform/virtual_card.h"

namespace platform::capture {
namespace {

constexpr int TargetRows = 960;

bool sameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        if (ca != *b) return false;
    }
    return *a == *b;
}

// One table lookup per pixel instead of three shifts, masks and bit replications.
using PixelTable = std::array<uint32_t, 65536>;

const PixelTable& bgr0Table() {
    static const PixelTable table = [] {
        PixelTable t{};
        for (uint32_t p = 0; p < 65536; ++p) {
            const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            const uint32_t r8 = (r << 3) | (r >> 2), g8 = (g << 2) | (g >> 4), b8 = (b << 3) | (b >> 2);
            // Bytes B, G, R, 0 in memory: little-endian word 0x00RRGGBB.
            t[p] = r8 << 16 | g8 << 8 | b8;
        }
        return t;
    }();
    return table;
}

void add(std::vector<std::string>& args, std::initializer_list<const char*> words) {
    for (const char* word : words) args.emplace_back(word);
}

}  // namespace

bool containerFor(const char* file, Container& container) {
    if (!file || !*file) return false;
    if (std::strcmp(file, "none") == 0) {
        container = Container::None;
        return true;
    }
    const char* slash = std::strrchr(file, '/');
    const char* name = slash ? slash + 1 : file;
    const char* dot = std::strrchr(name, '.');
    // A name that is only an extension (".mkv") names no file to speak of.
    if (!dot || dot == name) return false;
    struct Known {
        const char* extension;
        Container container;
    };
    static const Known Extensions[] = {
        {".mkv", Container::Matroska}, {".mp4", Container::Mp4}, {".webm", Container::WebM}};
    for (const Known& known : Extensions)
        if (sameIgnoringCase(dot, known.extension)) {
            container = known.container;
            return true;
        }
    return false;
}

int defaultScale(int height) {
    if (height <= 0) return 1;
    return (TargetRows + height - 1) / height;
}

void sampleAspect(int width, int height, bool squarePixels, int& numerator, int& denominator) {
    int shapeWidth = width, shapeHeight = height;
    displayedShape(width, height, squarePixels, shapeWidth, shapeHeight);
    // A pixel is (shapeWidth / width) wide and (shapeHeight / height) high.
    const int64_t n = int64_t{shapeWidth} * height, d = int64_t{shapeHeight} * width;
    const int64_t g = std::gcd(n, d);
    numerator = g ? static_cast<int>(n / g) : 1;
    denominator = g ? static_cast<int>(d / g) : 1;
}

uint64_t framesDue(uint64_t startMs, int fps, uint64_t nowMs) {
    if (nowMs <= startMs || fps <= 0) return 0;
    // Frames k with k * 1000 / fps < elapsed: ceil(elapsed * fps / 1000), exact in integers.
    const uint64_t elapsed = nowMs - startMs;
    return (elapsed * static_cast<uint64_t>(fps) + 999) / 1000;
}

void scaleFrame(const uint8_t* screen, int width, int height, int scale, uint32_t* out) {
    const PixelTable& table = bgr0Table();
    const size_t outWidth = static_cast<size_t>(width) * scale;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = screen + static_cast<size_t>(y) * width * 2;
        uint32_t* first = out + static_cast<size_t>(y) * scale * outWidth;
        uint32_t* o = first;
        for (int x = 0; x < width; ++x) {
            const uint32_t value = table[static_cast<size_t>(row[2 * x] | (row[2 * x + 1] << 8))];
            for (int k = 0; k < scale; ++k) *o++ = value;
        }
        // The other rows of the block are copies of the first.
        for (int k = 1; k < scale; ++k) std::memcpy(first + k * outWidth, first, outWidth * sizeof(uint32_t));
    }
}

namespace {

// Quiet but for errors (they go to the capture's log), never reading the terminal, writing over
// our own temporary files.
void addCommon(std::vector<std::string>& a, const EncodeJob& job) {
    a.push_back(job.ffmpeg);
    add(a, {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"});
}

const char* formatName(Container container) {
    switch (container) {
        case Container::Mp4: return "mp4";
        case Container::WebM: return "webm";
        default: return "matroska";
    }
}

}  // namespace

std::vector<std::string> encodeArguments(const EncodeJob& job) {
    std::vector<std::string> a;
    addCommon(a, job);
    add(a, {"-f", "rawvideo", "-pixel_format", "bgr0", "-video_size"});
    a.push_back(std::to_string(job.width) + "x" + std::to_string(job.height));
    add(a, {"-framerate"});
    a.push_back(std::to_string(job.fps));
    add(a, {"-i", "pipe:3", "-map", "0:v:0"});

    const std::string aspect = "setsar=" + std::to_string(job.aspectNumerator) + "/" +
                               std::to_string(job.aspectDenominator);
    // The sharing formats carry 4:2:0 video: converted with the BT.709 matrix and tagged with it,
    // so that players do not guess the colours from the frame size.
    const std::string toYuv =
        "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int,"
        "format=yuv420p," + aspect;
    const char* const Bt709Tags[] = {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
    switch (job.container) {
        case Container::Matroska:
            // Lossless: every frame a key frame, cut in slices that the encoder's threads share.
            add(a, {"-vf"});
            a.push_back(aspect);
            add(a, {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slices", "4", "-slicecrc", "1"});
            break;
        case Container::Mp4:
            add(a, {"-vf"});
            a.push_back(toYuv);
            add(a, {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p"});
            for (const char* tag : Bt709Tags) a.emplace_back(tag);
            break;
        case Container::WebM:
            add(a, {"-vf"});
            a.push_back(toYuv);
            add(a, {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-row-mt", "1", "-deadline", "good",
                    "-cpu-used", "4", "-pix_fmt", "yuv420p"});
            for (const char* tag : Bt709Tags) a.emplace_back(tag);
            break;
        case Container::None: break;
    }
    add(a, {"-f", formatName(job.container)});
    // "file:" keeps a name such as "-y", "pipe:1" or "http://host/x" a plain file name.
    a.push_back("file:" + job.videoFile);
    return a;
}

std::vector<std::string> muxArguments(const EncodeJob& job) {
    std::vector<std::string> a;
    addCommon(a, job);
    add(a, {"-i"});
    a.push_back("file:" + job.videoFile);
    add(a, {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i"});
    a.push_back("file:" + job.audioFile);
    add(a, {"-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"});
    switch (job.container) {
        case Container::Matroska: add(a, {"-c:a", "flac"}); break;
        case Container::Mp4: add(a, {"-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart"}); break;
        case Container::WebM: add(a, {"-c:a", "libopus", "-b:a", "192k"}); break;
        case Container::None: break;
    }
    add(a, {"-f", formatName(job.container)});
    a.push_back("file:" + job.output);
    return a;
}

std::string findProgram(const char* program, const char* searchPath) {
    namespace fs = std::filesystem;
    if (!program || !*program) return "";
    auto executable = [](const std::string& path) {
        struct stat info{};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    auto absolute = [](const std::string& path) {
        std::error_code error;
        const fs::path full = fs::absolute(path, error);
        return error ? path : full.string();
    };
    if (std::strchr(program, '/')) return executable(program) ? absolute(program) : "";
    const std::string paths = searchPath ? searchPath : "";
    size_t begin = 0;
    for (;;) {
        const size_t end = paths.find(':', begin);
        fs::path candidate = paths.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (candidate.empty()) candidate = ".";
        candidate /= program;
        if (executable(candidate.string())) return absolute(candidate.string());
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return "";
}

std::string missingEncoders(Container container, const std::string& encoderListing) {
    std::vector<const char*> needed;
    switch (container) {
        case Container::Matroska: needed = {"ffv1", "flac"}; break;
        case Container::Mp4: needed = {"libx264", "aac"}; break;
        case Container::WebM: needed = {"libvpx-vp9", "libopus"}; break;
        case Container::None: break;
    }
    // Listing lines read " V....D name   description": flags, then the encoder's name.
    std::vector<std::string> names;
    std::istringstream lines(encoderListing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string flags, name;
        if (words >> flags >> name) names.push_back(name);
    }
    std::string missing;
    for (const char* encoder : needed) {
        bool found = false;
        for (const std::string& name : names) found = found || name == encoder;
        if (!found) missing += (missing.empty() ? "" : ", ") + std::string(encoder);
    }
    return missing;
}

std::string progressLine(uint64_t showMs, uint64_t frames, double speed) {
    char text[128];
    const uint64_t minutes = showMs / 60000;
    const uint64_t tenths = (showMs % 60000) / 100;
    std::snprintf(text, sizeof text, "capture %llu:%02llu.%llu  %llu frames  %.1fx real time",
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10), static_cast<unsigned long long>(frames), speed);
    return text;
}

}  // namespace platform::capture
