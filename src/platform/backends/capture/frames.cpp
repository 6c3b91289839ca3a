// The capture's plain parts: the container by file name, the scale and pixel shape, the frame
// sampler, the RGB565 to 32-bit scaler, the Matroska frame stream, ffmpeg's argument vectors, the
// program search, the encoder listing check and the progress line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <sstream>

#include "platform/backends/capture/capture.h"
#include "platform/common/rgb565.h"
#include "platform/machine/virtual_card.h"

namespace platform::capture {
namespace {

// The sharing formats' frames: 1280x960, where 4:2:0 colour and lossy coding no longer smear
// the pixels.
constexpr int SharingScale = 2;
// With the monitor's look: 1920x1440, three device rows or more a scan line.
constexpr int CrtScale = 3;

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
            // Bytes B, G, R, A in memory: little-endian word 0xAARRGGBB, opaque.
            t[p] = rgb565ToArgb(static_cast<uint16_t>(p));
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

int defaultScale(Container container, bool crt) {
    if (crt) return CrtScale;
    return container == Container::Matroska || container == Container::None ? 1 : SharingScale;
}

void canvasRect(int shapeWidth, int shapeHeight, int canvasWidth, int canvasHeight, int& left, int& top, int& width,
                int& height) {
    width = canvasWidth;
    height = canvasHeight;
    if (int64_t{canvasWidth} * shapeHeight > int64_t{canvasHeight} * shapeWidth)
        width = static_cast<int>(int64_t{canvasHeight} * shapeWidth / shapeHeight);
    else
        height = static_cast<int>(int64_t{canvasWidth} * shapeHeight / shapeWidth);
    left = (canvasWidth - width) / 2;
    top = (canvasHeight - height) / 2;
}

void fitToCanvas(const uint32_t* source, int width, int height, int shapeWidth, int shapeHeight, uint8_t* planes,
                 int canvasWidth, int canvasHeight) {
    const size_t planeBytes = static_cast<size_t>(canvasWidth) * canvasHeight;
    uint8_t* const green = planes;
    uint8_t* const blue = planes + planeBytes;
    uint8_t* const red = planes + 2 * planeBytes;
    if (width <= 0 || height <= 0 || shapeWidth <= 0 || shapeHeight <= 0) {
        std::fill(planes, planes + 3 * planeBytes, uint8_t{0});
        return;
    }
    // The largest rectangle of the picture's shape that fits, centred.
    int left = 0, top = 0, rectWidth = 0, rectHeight = 0;
    canvasRect(shapeWidth, shapeHeight, canvasWidth, canvasHeight, left, top, rectWidth, rectHeight);
    // Black around the picture: the rows above and below it, the columns beside it.
    for (uint8_t* plane : {green, blue, red}) {
        std::fill(plane, plane + static_cast<size_t>(top) * canvasWidth, uint8_t{0});
        std::fill(plane + static_cast<size_t>(top + rectHeight) * canvasWidth, plane + planeBytes, uint8_t{0});
        if (rectWidth == canvasWidth) continue;
        for (int y = top; y < top + rectHeight; ++y) {
            uint8_t* row = plane + static_cast<size_t>(y) * canvasWidth;
            std::fill(row, row + left, uint8_t{0});
            std::fill(row + left + rectWidth, row + canvasWidth, uint8_t{0});
        }
    }
    // Nearest neighbour: at a whole scale every source pixel is a block of equal size; otherwise
    // some rows or columns are repeated once more than others, evenly spread.
    std::vector<int> columns(static_cast<size_t>(rectWidth));
    for (int x = 0; x < rectWidth; ++x) columns[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * width / rectWidth);
    int lastRow = -1;
    for (int y = 0; y < rectHeight; ++y) {
        const int sourceRow = static_cast<int>(int64_t{y} * height / rectHeight);
        const size_t at = static_cast<size_t>(top + y) * canvasWidth + left;
        uint8_t* g = green + at;
        uint8_t* b = blue + at;
        uint8_t* r = red + at;
        if (sourceRow == lastRow) {
            const size_t bytes = static_cast<size_t>(rectWidth);
            std::memcpy(g, g - canvasWidth, bytes);
            std::memcpy(b, b - canvasWidth, bytes);
            std::memcpy(r, r - canvasWidth, bytes);
            continue;
        }
        const uint32_t* in = source + static_cast<size_t>(sourceRow) * width;
        for (int x = 0; x < rectWidth; ++x) {
            const uint32_t pixel = in[columns[static_cast<size_t>(x)]];
            g[x] = static_cast<uint8_t>(pixel >> 8);
            b[x] = static_cast<uint8_t>(pixel);
            r[x] = static_cast<uint8_t>(pixel >> 16);
        }
        lastRow = sourceRow;
    }
}

uint64_t framesDue(uint64_t startMs, int fps, uint64_t nowMs) {
    if (nowMs <= startMs || fps <= 0) return 0;
    // Frames k with k * 1000 / fps < elapsed: ceil(elapsed * fps / 1000), exact in integers.
    const uint64_t elapsed = nowMs - startMs;
    return (elapsed * static_cast<uint64_t>(fps) + 999) / 1000;
}

std::vector<uint64_t> closingFrames(uint64_t frames, bool anySent, uint64_t lastSent) {
    std::vector<uint64_t> indexes;
    const uint64_t first = std::max(frames >= 3 ? frames - 3 : 0, anySent ? lastSent + 1 : 0);
    for (uint64_t index = first; index < frames; ++index) indexes.push_back(index);
    return indexes;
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

uint64_t frameTimeNs(uint64_t index, int fps) {
    const uint64_t rate = fps > 0 ? static_cast<uint64_t>(fps) : 1;
    return (index * 1000000000ull + rate / 2) / rate;
}

namespace {

// EBML, Matroska's encoding: an element is its ID, its payload size as a variable-length integer
// and the payload. Sizes are written in 8 bytes (0x01 then 7 bytes), which every size fits.
void putId(std::vector<uint8_t>& out, uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8)
        if (id >> shift || shift == 0) out.push_back(static_cast<uint8_t>(id >> shift));
}

void putSize(std::vector<uint8_t>& out, uint64_t size) {
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
}

void putElement(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& payload) {
    putId(out, id);
    putSize(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

void putUnsigned(std::vector<uint8_t>& out, uint32_t id, uint64_t value) {
    std::vector<uint8_t> bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
    putElement(out, id, bytes);
}

void putString(std::vector<uint8_t>& out, uint32_t id, const char* text) {
    putElement(out, id, std::vector<uint8_t>(text, text + std::strlen(text)));
}

}  // namespace

std::vector<uint8_t> matroskaStreamHeader(int width, int height, int fps) {
    std::vector<uint8_t> out, payload;
    putUnsigned(payload, 0x4286, 1);           // EBMLVersion
    putUnsigned(payload, 0x42F7, 1);           // EBMLReadVersion
    putUnsigned(payload, 0x42F2, 4);           // EBMLMaxIDLength
    putUnsigned(payload, 0x42F3, 8);           // EBMLMaxSizeLength
    putString(payload, 0x4282, "matroska");    // DocType
    putUnsigned(payload, 0x4287, 4);           // DocTypeVersion
    putUnsigned(payload, 0x4285, 2);           // DocTypeReadVersion
    putElement(out, 0x1A45DFA3, payload);      // EBML
    // Segment, its size unknown: a live stream ends where the pipe does.
    putId(out, 0x18538067);
    out.push_back(0x01);
    for (int i = 0; i < 7; ++i) out.push_back(0xFF);
    payload.clear();
    putUnsigned(payload, 0x2AD7B1, 1);         // TimestampScale: 1 ns
    putString(payload, 0x4D80, "vorex");       // MuxingApp
    putString(payload, 0x5741, "vorex");       // WritingApp
    putElement(out, 0x1549A966, payload);      // Info
    std::vector<uint8_t> video;
    putUnsigned(video, 0xB0, static_cast<uint64_t>(width));   // PixelWidth
    putUnsigned(video, 0xBA, static_cast<uint64_t>(height));  // PixelHeight
    // ColourSpace: the FourCC of planar G, B, R with 8 bits each, the order ffmpeg's lossless
    // encoders take them in, so the encoder reads the frames without a conversion.
    putElement(video, 0x2EB524, {'G', '3', 0, 8});
    std::vector<uint8_t> track;
    putUnsigned(track, 0xD7, VideoTrack);      // TrackNumber
    putUnsigned(track, 0x73C5, VideoTrack);    // TrackUID
    putUnsigned(track, 0x83, 1);               // TrackType: video
    putUnsigned(track, 0x9C, 0);               // FlagLacing
    // DefaultDuration: a frame lasts one frame period, so the last one has an end too.
    putUnsigned(track, 0x23E383, frameTimeNs(1, fps));
    putString(track, 0x86, "V_UNCOMPRESSED");  // CodecID
    putElement(track, 0xE0, video);            // Video
    std::vector<uint8_t> tracks;
    putElement(tracks, 0xAE, track);           // TrackEntry
    // The music: 16-bit little-endian stereo at 48 kHz.
    std::vector<uint8_t> audio;
    std::vector<uint8_t> rate;
    const double hertz = 48000.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &hertz, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8) rate.push_back(static_cast<uint8_t>(bits >> shift));
    putElement(audio, 0xB5, rate);             // SamplingFrequency, a big-endian double
    putUnsigned(audio, 0x9F, 2);               // Channels
    putUnsigned(audio, 0x6264, 16);            // BitDepth
    track.clear();
    putUnsigned(track, 0xD7, AudioTrack);
    putUnsigned(track, 0x73C5, AudioTrack);
    putUnsigned(track, 0x83, 2);               // TrackType: audio
    putUnsigned(track, 0x9C, 0);
    putString(track, 0x86, "A_PCM/INT/LIT");
    putElement(track, 0xE1, audio);            // Audio
    putElement(tracks, 0xAE, track);
    putElement(out, 0x1654AE6B, tracks);       // Tracks
    return out;
}

std::vector<uint8_t> matroskaBlockHeader(int track, uint64_t timeNs, size_t bytes) {
    std::vector<uint8_t> cluster;
    putUnsigned(cluster, 0xE7, timeNs);        // Timestamp
    // SimpleBlock: the track, time relative to the cluster 0, a key frame; the data follows.
    putId(cluster, 0xA3);
    putSize(cluster, 4 + bytes);
    cluster.insert(cluster.end(), {static_cast<uint8_t>(0x80 | track), 0x00, 0x00, 0x80});
    std::vector<uint8_t> out;
    putId(out, 0x1F43B675);                    // Cluster
    putSize(out, cluster.size() + bytes);
    out.insert(out.end(), cluster.begin(), cluster.end());
    return out;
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
    add(a, {"-f", "matroska", "-i", "pipe:3", "-map", "0:v:0", "-map", "0:a:0"});
    const std::string rate = std::to_string(job.fps);

    // Every frame is a 4:3 picture of square pixels.
    const std::string aspect = "setsar=1";
    // The sharing formats carry 4:2:0 video: converted with the BT.709 matrix and tagged with it,
    // so that players do not guess the colours from the frame size.
    const std::string toYuv =
        "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int,format=yuv420p," +
        aspect;
    const char* const Bt709Tags[] = {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
    // Only the frames that were sent are encoded, each at its own time (a variable frame rate on
    // the capture rate's grid): the screen's repeats cost the encoder nothing, and players hold a
    // picture until the next one's time.
    add(a, {"-vf"});
    a.push_back(job.container == Container::Matroska ? aspect : toYuv);
    add(a, {"-fps_mode", "passthrough", "-enc_time_base:v"});
    a.push_back("1/" + rate);
    switch (job.container) {
        case Container::Matroska:
            // Lossless RGB, taken as the planes come. MagicYUV rather than FFV1 or Ut Video: all keep
            // every bit; MagicYUV encodes this show's frames about three times faster than FFV1 and
            // a little faster than Ut Video, into a file of the same size as Ut Video's.
            add(a, {"-c:v", "magicyuv", "-pred", "median", "-c:a", "flac", "-write_crc32", "0"});
            break;
        case Container::Mp4:
            // A fast preset tuned for flat, sharp-edged pictures: quick enough to encode the show
            // faster than it plays, at a quality where the pixels stay crisp.
            add(a, {"-c:v", "libx264", "-preset", "superfast", "-tune", "animation", "-crf", "16", "-pix_fmt",
                    "yuv420p"});
            for (const char* tag : Bt709Tags) a.emplace_back(tag);
            add(a, {"-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart"});
            break;
        case Container::WebM:
            add(a, {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-row-mt", "1", "-deadline", "realtime",
                    "-cpu-used", "8", "-pix_fmt", "yuv420p"});
            for (const char* tag : Bt709Tags) a.emplace_back(tag);
            add(a, {"-c:a", "libopus", "-b:a", "192k"});
            break;
        case Container::None: break;
    }
    add(a, {"-f", formatName(job.container)});
    // "file:" keeps a name such as "-y", "pipe:1" or "http://host/x" a plain file name.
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
        case Container::Matroska: needed = {"magicyuv", "flac"}; break;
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
