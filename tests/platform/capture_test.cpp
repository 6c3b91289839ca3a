// The capture backend: its plain parts, ffmpeg runs for each container, the child process rules,
// and whole captures of a tiny show (a hand-made archive and two tiny modules) on the real kit and
// the virtual clock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../scenes/scene_fixture.h"
#include "kit_support.h"
#include "display/display.h"
#include "driver/driver.h"
#include "fx/random.h"
#include "platform/common/bytes.h"
#include "platform/backends/capture/capture.h"
#include "platform/machine/crt.h"
#include "platform/machine/key_queue.h"
#include "platform/backends/terminal/terminal.h"
#include "platform/machine/text_mode.h"
#include "show/show.h"
#include "support/golden.h"
#include "support/pty.h"
#include "xm_fixture.h"

namespace {

namespace cap = platform::capture;
namespace fs = std::filesystem;

std::string which(const char* program) { return cap::findProgram(program, std::getenv("PATH")); }

// Runs a program (no shell) and returns what it wrote to stdout; `status` gets its exit status.
std::string readOutput(const std::vector<std::string>& argv, int* status = nullptr) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "";
    const pid_t pid = cap::spawnChild(argv, -1, out[1], -1, {});
    ::close(out[1]);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    const int code = pid > 0 ? cap::waitChild(pid) : -1;
    if (status) *status = code;
    return text;
}

// "key=value" per line from ffprobe's flat output, for one stream ("0", "1").
std::string probe(const std::string& file, const std::string& stream, const std::string& key) {
    const std::string text = readOutput({which("ffprobe"), "-v", "error", "-show_streams", "-of", "flat", file});
    const std::string prefix = "streams.stream." + stream + "." + key + "=";
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    std::string value = text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size());
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    return value;
}

// Every frame stored in the file, as it is stored (repeats left out of the lossless file stay out).
std::string decodeVideo(const std::string& file) {
    return readOutput({which("ffmpeg"), "-v", "error", "-nostdin", "-i", file, "-map", "0:v:0", "-fps_mode",
                       "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr0", "-"});
}

// Each stored music packet's start and length, in seconds.
std::vector<std::pair<double, double>> audioPackets(const std::string& file) {
    std::istringstream lines(readOutput({which("ffprobe"), "-v", "error", "-select_streams", "a:0", "-show_entries",
                                         "packet=pts_time,duration_time", "-of", "csv=p=0", file}));
    std::vector<std::pair<double, double>> packets;
    std::string line;
    while (std::getline(lines, line)) {
        double start = 0, length = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &start, &length) == 2) packets.emplace_back(start, length);
    }
    return packets;
}

// The show time of each stored video frame, in milliseconds.
std::vector<int64_t> videoTimesMs(const std::string& file) {
    std::istringstream lines(readOutput({which("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=pts_time", "-of", "csv=p=0", file}));
    std::vector<int64_t> times;
    double seconds = 0;
    while (lines >> seconds) times.push_back(std::llround(seconds * 1000.0));
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<int16_t> decodeAudio(const std::string& file) {
    const std::string bytes = readOutput({which("ffmpeg"), "-v", "error", "-nostdin", "-i", file, "-map", "0:a:0",
                                          "-f", "s16le", "-ac", "2", "-ar", "48000", "-"});
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// 32-bit pixels (0xXXRRGGBB) as the stream carries them: the planes G, B, R.
std::vector<uint8_t> planesOf(const std::vector<uint32_t>& pixels) {
    const size_t plane = pixels.size();
    std::vector<uint8_t> planes(3 * plane);
    for (size_t i = 0; i < plane; ++i) {
        planes[i] = static_cast<uint8_t>(pixels[i] >> 8);
        planes[plane + i] = static_cast<uint8_t>(pixels[i]);
        planes[2 * plane + i] = static_cast<uint8_t>(pixels[i] >> 16);
    }
    return planes;
}

bool noChildLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("vorex-capture-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    std::vector<std::string> filesHere() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path previous_, folder_;
};

// ---- plain parts ------------------------------------------------------------------------------

TEST(CaptureContainer, TheExtensionChoosesTheContainerAndAnythingElseIsRefused) {
    struct Case {
        const char* file;
        bool accepted;
        cap::Container container;
    };
    const Case cases[] = {
        {"show.mkv", true, cap::Container::Matroska},  {"SHOW.MP4", true, cap::Container::Mp4},
        {"out/show.WebM", true, cap::Container::WebM}, {"none", true, cap::Container::None},
        {"show", false, {}},                           {"show.avi", false, {}},
        {".mkv", false, {}},                           {"dir.mkv/show", false, {}},
        {"show.mkv.txt", false, {}},                   {"", false, {}},
    };
    for (const Case& c : cases) {
        cap::Container got = cap::Container::None;
        EXPECT_EQ(cap::containerFor(c.file, got), c.accepted) << "file '" << c.file << "'";
        if (c.accepted) {
            EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.container)) << "file '" << c.file << "'";
        }
    }
}

TEST(CaptureScale, LosslessFramesAre640x480SharingFormats1280x960AndTheMonitorsLook1920x1440) {
    EXPECT_EQ(cap::defaultScale(cap::Container::Matroska, false), 1);
    EXPECT_EQ(cap::defaultScale(cap::Container::None, false), 1);
    EXPECT_EQ(cap::defaultScale(cap::Container::Mp4, false), 2);
    EXPECT_EQ(cap::defaultScale(cap::Container::WebM, false), 2);
    for (cap::Container container : {cap::Container::Matroska, cap::Container::Mp4, cap::Container::WebM})
        EXPECT_EQ(cap::defaultScale(container, true), 3);
}

// Each picture fills the 4:3 frame as the monitor showed it: source pixel (sx, sy) covers the
// frame pixels whose nearest source pixel it is, with black around a picture of another shape.
TEST(CaptureCanvas, EveryScreenFillsTheFrameInItsDisplayedShape) {
    struct Case {
        const char* what;
        int width, height, shapeWidth, shapeHeight, canvasWidth, canvasHeight;
        int left, top, rectWidth, rectHeight;  // where the picture lands
    };
    const Case cases[] = {
        {"320x240 doubled", 320, 240, 4, 3, 640, 480, 0, 0, 640, 480},
        {"320x200 at 4:3: rows 2.4 high", 320, 200, 4, 3, 640, 480, 0, 0, 640, 480},
        {"text with 8-pixel cells at 4:3", 640, 400, 4, 3, 640, 480, 0, 0, 640, 480},
        {"320x200 with square pixels: bars above and below", 320, 200, 320, 200, 640, 480, 0, 40, 640, 400},
        {"640x480 into 1280x960", 640, 480, 4, 3, 1280, 960, 0, 0, 1280, 960},
        {"a square picture: bars left and right", 300, 300, 1, 1, 640, 480, 80, 0, 480, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every source pixel distinct: its own index.
        std::vector<uint32_t> source(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);
        const size_t plane = static_cast<size_t>(c.canvasWidth) * c.canvasHeight;
        std::vector<uint8_t> planes(3 * plane, 0x5A);
        cap::fitToCanvas(source.data(), c.width, c.height, c.shapeWidth, c.shapeHeight, planes.data(), c.canvasWidth,
                         c.canvasHeight);
        std::vector<int> rowHeights(static_cast<size_t>(c.height), 0);
        for (int y = 0; y < c.canvasHeight; ++y)
            for (int x = 0; x < c.canvasWidth; ++x) {
                const size_t at = static_cast<size_t>(y) * c.canvasWidth + x;
                const uint32_t got = 0xFF000000u | static_cast<uint32_t>(planes[2 * plane + at]) << 16 |
                                     static_cast<uint32_t>(planes[at]) << 8 | planes[plane + at];
                const bool inside = x >= c.left && x < c.left + c.rectWidth && y >= c.top && y < c.top + c.rectHeight;
                if (!inside) {
                    ASSERT_EQ(got, 0xFF000000u) << "bar pixel (" << x << "," << y << ")";
                    continue;
                }
                const int sx = (x - c.left) * c.width / c.rectWidth, sy = (y - c.top) * c.height / c.rectHeight;
                ASSERT_EQ(got, source[static_cast<size_t>(sy) * c.width + sx]) << "pixel (" << x << "," << y << ")";
                if (x == c.left) ++rowHeights[static_cast<size_t>(sy)];
            }
        // No source row is lost or more than one frame row taller than another.
        const auto [low, high] = std::minmax_element(rowHeights.begin(), rowHeights.end());
        EXPECT_GE(*low, c.rectHeight / c.height);
        EXPECT_LE(*high - *low, 1);
    }
}

TEST(CaptureSampler, AFrameIsDueOnceItsMillisecondIsOver) {
    struct Case {
        uint64_t start;
        int fps;
        uint64_t now;
        uint64_t due;
    };
    const Case cases[] = {
        {1000, 60, 1000, 0},  // the mode was just set: frame 0 waits for the end of this millisecond
        {1000, 60, 1001, 1},  // frame 0 (t = 0) is out
        {1000, 60, 1016, 1},  // frame 1 belongs to 16.67 ms: millisecond 16 is not over yet
        {1000, 60, 1017, 2},
        {0, 25, 40, 1},       // frame 1 at exactly 40 ms needs millisecond 40 to be over
        {0, 25, 41, 2},
        {0, 60, 60001, 3601}, // a minute: no drift, 60 frames a second exactly
        {500, 30, 100, 0},    // before the start
    };
    for (const Case& c : cases)
        EXPECT_EQ(cap::framesDue(c.start, c.fps, c.now), c.due)
            << "start " << c.start << " ms, " << c.fps << " fps, now " << c.now << " ms";
}

TEST(CaptureSampler, TheLastThreeFramesAreSentAgainUnlessTheyWere) {
    struct Case {
        uint64_t frames;
        bool anySent;
        uint64_t lastSent;
        std::vector<uint64_t> closing;
    };
    const Case cases[] = {{120, true, 90, {117, 118, 119}}, {120, true, 117, {118, 119}}, {120, true, 119, {}},
                          {2, true, 0, {1}},                {1, false, 0, {0}},           {0, false, 0, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(cap::closingFrames(c.frames, c.anySent, c.lastSent), c.closing)
            << c.frames << " frames, last sent " << (c.anySent ? std::to_string(c.lastSent) : "none");
}

TEST(CaptureScaler, EveryPixelBecomesAWholeBlockWithFullRangeChannels) {
    // 2x2 screen: red, green / blue, white; then one mid grey at scale 3.
    const uint16_t screen[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const uint32_t expected[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(screen[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(screen[i] >> 8);
    }
    const int scale = 3, width = 2 * scale;
    std::vector<uint32_t> out(static_cast<size_t>(width * width), 0xDEADBEEF);
    cap::scaleFrame(bytes, 2, 2, scale, out.data());
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t want = expected[(y / scale) * 2 + x / scale];
            const uint32_t got = out[static_cast<size_t>(y * width + x)];
            EXPECT_EQ(got, want) << "pixel (" << x << "," << y << ")";
        }
    // Bit replication: 5-bit 16 -> 0x84, 6-bit 32 -> 0x82.
    const uint16_t grey = static_cast<uint16_t>(16 << 11 | 32 << 5 | 16);
    const uint8_t greyBytes[2] = {static_cast<uint8_t>(grey), static_cast<uint8_t>(grey >> 8)};
    uint32_t one = 0;
    cap::scaleFrame(greyBytes, 1, 1, 1, &one);
    EXPECT_EQ(one, 0xFF848284u);
}

TEST(CaptureArguments, EveryFileReachesFfmpegAsAPlainFileName) {
    // Names that ffmpeg's option parser or its protocols would take for something else.
    for (const std::string hostile : {"-y.mkv", "-i.mp4", "pipe:1.webm", "http://example.com/x.mkv", "concat:a|b.mkv"}) {
        for (cap::Container container : {cap::Container::Matroska, cap::Container::Mp4, cap::Container::WebM}) {
            cap::EncodeJob job;
            job.ffmpeg = "/usr/bin/ffmpeg";
            job.container = container;
            job.output = hostile;
            job.width = 320;
            job.height = 200;
            const std::vector<std::string> encode = cap::encodeArguments(job);
            EXPECT_EQ(std::count(encode.begin(), encode.end(), "file:" + hostile), 1) << hostile << ": the output";
            size_t mentions = 0;
            for (const std::string& arg : encode) mentions += arg.find(hostile) != std::string::npos;
            EXPECT_EQ(mentions, 1u) << hostile << " appears other than as file:";
        }
    }
}

TEST(CaptureProgram, FoundOnlyWhereItIsAnExecutableFile) {
    const fs::path base = fs::temp_directory_path() / ("vorex-which-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    fs::create_directories(base / "c" / "tool");  // a folder of that name is no program
    std::ofstream(base / "a" / "tool") << "not executable";
    std::ofstream(base / "b" / "tool") << "#!/bin/sh\n";
    fs::permissions(base / "b" / "tool", fs::perms::owner_all);
    const std::string a = (base / "a").string(), b = (base / "b").string(), c = (base / "c").string();
    EXPECT_EQ(cap::findProgram("tool", (c + ":" + a + ":" + b).c_str()), (base / "b" / "tool").string());
    EXPECT_EQ(cap::findProgram("tool", (a + ":" + c).c_str()), "");
    EXPECT_EQ(cap::findProgram("tool", ""), "");
    EXPECT_EQ(cap::findProgram((base / "b" / "tool").c_str(), ""), (base / "b" / "tool").string());
    fs::remove_all(base);
}

TEST(CaptureProgram, MissingEncodersAreNamed) {
    const std::string listing =
        "Encoders:\n V..... = Video\n ------\n VF.... magicyuv             MagicYUV video\n"
        " A....D flac                 FLAC (Free Lossless Audio Codec)\n A..... aac                  AAC\n";
    EXPECT_EQ(cap::missingEncoders(cap::Container::Matroska, listing), "");
    EXPECT_EQ(cap::missingEncoders(cap::Container::Mp4, listing), "libx264");
    EXPECT_EQ(cap::missingEncoders(cap::Container::WebM, listing), "libvpx-vp9, libopus");
}

// ---- the child process --------------------------------------------------------------------------

// The descriptors and the process group of a child once it sleeps in `sleep`, read from /proc.
struct ChildView {
    std::vector<int> fds;
    long group = -1;
};

ChildView viewSleepingChild(pid_t pid) {
    ChildView view;
    for (int i = 0; i < 400; ++i) {
        std::error_code error;
        const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, name, state, parent;
        stat >> pidText >> name >> state >> parent >> view.group;
        if (!error && exe.find("sleep") != std::string::npos && state == "S") break;
        ::usleep(5000);
    }
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        view.fds.push_back(std::stoi(entry.path().filename().string()));
    std::sort(view.fds.begin(), view.fds.end());
    return view;
}

TEST(CaptureChild, GetsOnlyTheDescriptorsItIsGivenInAGroupOfItsOwn) {
    // Descriptors left open without close-on-exec, as any library might leave them.
    int extra[2];
    ASSERT_EQ(::pipe(extra), 0);
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    struct Case {
        std::vector<int> given;
        std::vector<int> expected;
    };
    const Case cases[] = {{{}, {0, 1, 2}}, {{extra[0], extra[1]}, {0, 1, 2, 3, 4}}};
    for (const Case& c : cases) {
        const pid_t child = cap::spawnChild({"/bin/sleep", "5"}, -1, -1, -1, c.given);
        ASSERT_GT(child, 0);
        const ChildView view = viewSleepingChild(child);
        ::kill(child, SIGKILL);
        cap::waitChild(child);
        EXPECT_EQ(view.fds, c.expected) << c.given.size() << " descriptors given";
        EXPECT_EQ(view.group, static_cast<long>(child)) << "the child leads its own process group";
    }
    ::close(stray);
    ::close(extra[0]);
    ::close(extra[1]);
}

TEST(CaptureChild, DiesWithTheProgramThatStartedIt) {
    // A program that starts a long child and then vanishes without any clean-up (like _exit after
    // a second Ctrl+C).
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    if (program == 0) {
        const pid_t child = cap::spawnChild({"/bin/sleep", "30"}, -1, -1, -1, {});
        (void)!::write(report[1], &child, sizeof child);
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    cap::waitChild(program);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        // Gone, or a zombie waiting for init to reap it.
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pidText, name, state;
        gone = !(stat >> pidText >> name >> state) || state == "Z";
        if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone) << "the child " << child << " outlived the program that started it";
}

void ignoreTerm(int) {}

TEST(CaptureChild, ASignalSentAtOnceEndsItEvenWhileThisProgramHandlesThatSignal) {
    // A stop request arms a handler here (the terminal's); a SIGTERM that reaches the child before
    // it has put the default handlers back must still end it, not run a copy of that handler and
    // let the child go on to exec (sleep then exits 0 after its two seconds).
    struct sigaction handler{}, previous{};
    handler.sa_handler = ignoreTerm;
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &handler, &previous), 0);
    int ended = 0;
    constexpr int Starts = 10;
    for (int i = 0; i < Starts; ++i) {
        const pid_t child = cap::spawnChild({"/bin/sleep", "2"}, -1, -1, -1, {});
        ASSERT_GT(child, 0);
        ::kill(child, SIGTERM);
        ended += cap::waitChild(child) == 128 + SIGTERM;
    }
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(ended, Starts) << "children that survived a SIGTERM sent at their start";
}

// ---- ffmpeg runs --------------------------------------------------------------------------------

class CaptureEncoder : public TempFolder {};

TEST_F(CaptureEncoder, EachContainerGetsItsCodecsPixelShapeFramesAndMusic) {
    if (which("ffmpeg").empty() || which("ffprobe").empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    struct Case {
        cap::Container container;
        const char* file;
        const char* videoCodec;
        const char* audioCodec;
        bool lossless;
    };
    const Case cases[] = {{cap::Container::Matroska, "t.mkv", "magicyuv", "flac", true},
                          {cap::Container::Mp4, "t.mp4", "h264", "aac", false},
                          {cap::Container::WebM, "t.webm", "vp9", "opus", false}};
    constexpr int Width = 64, Height = 40, Fps = 10, Frames = 12;
    constexpr uint32_t AudioPerFrame = 48000 / Fps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        cap::EncodeJob job;
        job.ffmpeg = which("ffmpeg");
        job.container = c.container;
        job.output = c.file;
        job.width = Width;
        job.height = Height;
        job.fps = Fps;
        char why[256] = "";
        ASSERT_TRUE(cap::startEncoder(job, nullptr, why, sizeof why)) << why;
        // The picture changes at frames 0, 1, 2, 4, 7 and 9; the repeats in between are left out,
        // while the music runs on. The video ends as a capture ends it: its closing frames are sent
        // again, whatever they show.
        const std::vector<int> changes = {0, 1, 2, 4, 7, 9};
        std::vector<uint64_t> closing = cap::closingFrames(Frames, true, 9);
        std::vector<uint32_t> sent;
        std::vector<int> sentIndexes;
        std::vector<int16_t> music;
        std::vector<uint32_t> frame(Width * Height);
        for (int f = 0; f < Frames; ++f) {
            const bool change = std::find(changes.begin(), changes.end(), f) != changes.end();
            if (change) {
                for (int i = 0; i < Width * Height; ++i)
                    frame[static_cast<size_t>(i)] =
                        0xFF000000u | static_cast<uint32_t>(((i % Width) * 4) << 16 | ((i / Width) * 6) << 8 | f * 20);
            }
            if (change || std::find(closing.begin(), closing.end(), static_cast<uint64_t>(f)) != closing.end()) {
                if (change) {
                    uint8_t* planes = cap::videoFrameBuffer();
                    ASSERT_NE(planes, nullptr);
                    const std::vector<uint8_t> drawn = planesOf(frame);
                    std::memcpy(planes, drawn.data(), drawn.size());
                }
                ASSERT_TRUE(cap::writeVideoFrame(static_cast<uint64_t>(f)));
                sent.insert(sent.end(), frame.begin(), frame.end());
                sentIndexes.push_back(f);
            }
            std::vector<int16_t> chunk(2 * AudioPerFrame);
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<int16_t>(((i / 2 / 50) % 2 ? 8000 : -8000) + f);
            cap::writeAudio(chunk.data(), AudioPerFrame);
            music.insert(music.end(), chunk.begin(), chunk.end());
        }
        ASSERT_TRUE(cap::finishEncoder()) << cap::encoderFailure();
        EXPECT_EQ(filesHere(), std::vector<std::string>{c.file}) << "only the result is left";
        EXPECT_EQ(probe(c.file, "0", "codec_name"), c.videoCodec);
        // Square pixels: 64x40 shows as 8:5.
        int darWidth = 0, darHeight = 0;
        std::sscanf(probe(c.file, "0", "display_aspect_ratio").c_str(), "%d:%d", &darWidth, &darHeight);
        EXPECT_NEAR(darHeight ? static_cast<double>(darWidth) / darHeight : 0.0, 8.0 / 5.0, 0.01)
            << "display aspect " << probe(c.file, "0", "display_aspect_ratio");
        EXPECT_EQ(probe(c.file, "0", "width") + "x" + probe(c.file, "0", "height"), "64x40");
        EXPECT_EQ(probe(c.file, "1", "codec_name"), c.audioCodec);
        const std::string video = decodeVideo(c.file);
        const std::vector<int64_t> times = videoTimesMs(c.file);
        const std::vector<int16_t> heard = decodeAudio(c.file);
        if (c.lossless) {
            // The frames sent, bit for bit (the fourth byte is padding), each at its own time.
            ASSERT_EQ(video.size(), sent.size() * 4) << "decoded frames: " << video.size() / (Width * Height * 4);
            size_t differing = 0;
            for (size_t i = 0; i < sent.size(); ++i) {
                uint32_t got;
                std::memcpy(&got, video.data() + 4 * i, 4);
                differing += (got & 0xFFFFFF) != (sent[i] & 0xFFFFFF);
            }
            EXPECT_EQ(differing, 0u) << "the lossless video differs from the frames sent";
            std::vector<int64_t> expected;
            for (int f : sentIndexes) expected.push_back(f * 1000 / Fps);
            EXPECT_EQ(times, expected) << "the repeats are kept as time stamps";
            EXPECT_EQ(heard, music) << "the lossless music differs from the samples sent";
            // The music's blocks follow each other without gaps or overlaps (a time base meant for
            // the video would round them to whole frames).
            const std::vector<std::pair<double, double>> blocks = audioPackets(c.file);
            ASSERT_GT(blocks.size(), 1u);
            for (size_t i = 1; i < blocks.size(); ++i)
                EXPECT_NEAR(blocks[i].first, blocks[i - 1].first + blocks[i - 1].second, 0.0011)
                    << "music block " << i << " of " << blocks.size();
        } else {
            // Only the frames sent are stored, each at its own time, and each shows its picture
            // (its blue level is 20 * the frame it changed at).
            std::vector<int64_t> expected;
            for (int f : sentIndexes) expected.push_back(f * 1000 / Fps);
            // WebM moves every stream by the Opus encoder's delay (6.5 ms); players start there.
            ASSERT_FALSE(times.empty());
            EXPECT_LT(times.front(), 10);
            for (int64_t& t : expected) t += times.front();
            EXPECT_EQ(times, expected) << "a variable frame rate on the capture rate's grid";
            ASSERT_EQ(video.size(), sentIndexes.size() * Width * Height * 4)
                << "decoded frames: " << video.size() / (Width * Height * 4) << ", sent " << sentIndexes.size();
            for (size_t k = 0; k < sentIndexes.size(); ++k) {
                int change = 0;
                for (int c2 : changes)
                    if (c2 <= sentIndexes[k]) change = c2;
                double blue = 0;
                for (int i = 0; i < Width * Height; ++i)
                    blue += static_cast<uint8_t>(video[(k * Width * Height + static_cast<size_t>(i)) * 4]);
                EXPECT_NEAR(blue / (Width * Height), change * 20, 6.0)
                    << "frame " << sentIndexes[k] << " should show change " << change;
            }
            // Lossy codecs pad to whole codec frames; the length may not shrink or grow by more.
            const long difference = static_cast<long>(heard.size() / 2) - static_cast<long>(music.size() / 2);
            EXPECT_TRUE(difference >= 0 && difference < 2048) << "decoded " << heard.size() / 2 << " sample frames, sent "
                                                              << music.size() / 2;
        }
        fs::remove(c.file);
    }
    EXPECT_TRUE(noChildLeft());
}

TEST_F(CaptureEncoder, AnAbortStopsFfmpegAndLeavesNoIntermediateFiles) {
    if (which("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is needed";
    cap::EncodeJob job;
    job.ffmpeg = which("ffmpeg");
    job.container = cap::Container::Mp4;
    job.output = "t.mp4";
    job.width = 64;
    job.height = 40;
    char why[256] = "";
    ASSERT_TRUE(cap::startEncoder(job, nullptr, why, sizeof why)) << why;
    for (int f = 0; f < 5; ++f) ASSERT_TRUE(cap::writeVideoFrame(static_cast<uint64_t>(f)));
    cap::abortEncoder();
    EXPECT_FALSE(cap::encoderRunning());
    EXPECT_TRUE(noChildLeft()) << "ffmpeg was not reaped";
    // The output, if ffmpeg got as far as making it, is the caller's to remove; nothing else may be.
    std::vector<std::string> left = filesHere();
    std::erase(left, job.output);
    EXPECT_EQ(left, std::vector<std::string>{}) << "files left behind";
}

TEST_F(CaptureEncoder, AnFfmpegThatFailsIsReportedWithItsOwnWords) {
    if (which("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is needed";
    cap::EncodeJob job;
    job.ffmpeg = which("ffmpeg");
    job.container = cap::Container::Mp4;
    job.output = "missing-folder/t.mp4";  // ffmpeg cannot open its output
    job.width = 64;
    job.height = 40;
    char why[256] = "";
    ASSERT_TRUE(cap::startEncoder(job, nullptr, why, sizeof why)) << why;
    bool writes = true;
    for (int f = 0; f < 50 && writes; ++f) writes = cap::writeVideoFrame(static_cast<uint64_t>(f));
    EXPECT_FALSE(cap::finishEncoder());
    EXPECT_NE(cap::encoderFailure().find("ffmpeg"), std::string::npos) << cap::encoderFailure();
    EXPECT_NE(cap::encoderFailure().find("missing-folder"), std::string::npos)
        << "ffmpeg's own message is missing: " << cap::encoderFailure();
    EXPECT_TRUE(noChildLeft());
}

// ---- whole captures of a tiny show ----------------------------------------------------------------

// A show of about ten seconds of virtual time: the countdown, the four-second warning picture,
// scenes on modules of 4-row patterns (100 ms each), the closing second and fade.
class TinyShow : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        xmfixture::Song song;
        song.speed = 1;
        song.bpm = 100;  // 25 ms ticks and rows
        song.patternRows = {4};
        song.orders.assign(5, 0);
        writeFile("vxpart1.xm", xmfixture::build(song));
        song.orders.assign(14, 0);
        writeFile("vxpart2.xm", xmfixture::build(song));
        scenetest::writeArchive("vorex.flb", scenetest::showMembers());
    }
    void TearDown() override {
        driver::setExitFunction(nullptr);
        platform::keyqueue::setLastScanCode(0);
        platform::active() = platform::Platform{};
        TempFolder::TearDown();
    }
    static void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    // Runs the show as the program would, choosing the backend from the options, in a show state of
    // its own; `observer` (its context the run's state) is told of every presented frame. The
    // title's jitter starts as in a fresh process.
    int run(std::vector<std::string> words, display::FrameObserver observer = {}) {
        words.insert(words.begin(), "vorex");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        platform::active() = platform::Platform{};
        fx::seedRandom(1);
        const auto state = std::make_unique<driver::ShowState>();
        if (observer.frameShown) display::setFrameObserver(state->display, {observer.frameShown, state.get()});
        const int status = show::runShow(static_cast<int>(argv.size()), argv.data(), *state);
        platform::active() = platform::Platform{};
        return status;
    }
    // Runs the show with `words`, which must end it before the report with one line on stderr
    // holding `message`, status 1.
    void expectRefusedBeforeTheShow(std::vector<std::string> words, const char* message) {
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int status = run(std::move(words));
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << message;
        EXPECT_NE(messages.find(message), std::string::npos) << messages;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_EQ(out, "") << "the show must not begin";
    }
};

struct LogRow {
    uint64_t frame, ms;
    int scene, position, row;
    uint32_t crc;
};

std::vector<LogRow> readLog(const std::string& path) {
    std::vector<LogRow> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        LogRow r{};
        unsigned long long frame = 0, ms = 0;
        if (std::sscanf(line.c_str(), "%llu,%llu,%d,%d,%d,%x", &frame, &ms, &r.scene, &r.position, &r.row, &r.crc) == 6) {
            r.frame = frame;
            r.ms = ms;
            rows.push_back(r);
        }
    }
    return rows;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 320x200 screen shown in a 640x480 frame (at 4:3), read back: source row y is the first frame
// row that shows it, every source column two frame columns wide; then RGB565 again (the low bits
// were replicas) and the frame log's checksum.
uint32_t screenChecksum(const std::string& video, size_t frame) {
    constexpr size_t FrameBytes = 640 * 480 * 4;
    std::vector<uint8_t> screen(320 * 200 * 2);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const int frameRow = (y * 480 + 199) / 200;
            uint32_t p;
            std::memcpy(&p, video.data() + frame * FrameBytes + (static_cast<size_t>(frameRow) * 640 + 2 * x) * 4, 4);
            const uint16_t v = static_cast<uint16_t>(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31));
            screen[2 * (y * 320 + x)] = static_cast<uint8_t>(v);
            screen[2 * (y * 320 + x) + 1] = static_cast<uint8_t>(v >> 8);
        }
    return static_cast<uint32_t>(crc32(0L, screen.data(), static_cast<uInt>(screen.size())));
}

TEST_F(TinyShow, TheVideoHoldsTheReportTheShowAndTheClosingScreenWithSampleExactMusic) {
    if (which("ffmpeg").empty() || which("ffprobe").empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    constexpr int Fps = 20;
    ASSERT_EQ(run({"/200", "--capture", "show.mkv", "--capture-fps", "20", "--frame-log", "log.csv", "--audio-out",
                   "music.wav"}),
              0);
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"log.csv", "music.wav", "show.mkv", "vorex.flb", "vxpart1.xm",
                                                     "vxpart2.xm"}));
    EXPECT_TRUE(noChildLeft());
    const std::vector<LogRow> log = readLog("log.csv");
    ASSERT_GT(log.size(), 40u);
    EXPECT_EQ(probe("show.mkv", "0", "width") + "x" + probe("show.mkv", "0", "height"), "640x480");
    EXPECT_EQ(probe("show.mkv", "0", "sample_aspect_ratio"), "1:1");

    // The video starts with the program: frame k at k * 50 ms of show time shows the text screen
    // until the mode set, then the last frame presented by the end of its millisecond, then the
    // text screen again for the closing lines, for three seconds.
    const uint64_t modeSet = log.front().ms, lastPresented = log.back().ms;
    const std::string video = decodeVideo("show.mkv");
    const std::vector<int64_t> times = videoTimesMs("show.mkv");
    constexpr size_t FrameBytes = 640 * 480 * 4;
    ASSERT_EQ(video.size() / FrameBytes, times.size());
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 0) << "the video starts with frame 0";
    const int64_t lastTime = times.back();
    EXPECT_GE(lastTime, static_cast<int64_t>(lastPresented + 3000 - 1000 / Fps)) << "the closing screen lasts 3 s";
    EXPECT_LE(lastTime, static_cast<int64_t>(lastPresented + 3000 + 100));
    // The stored frame that shows at `ms`: the last one stored at or before it.
    auto storedAt = [&](int64_t ms) {
        size_t stored = 0;
        while (stored + 1 < times.size() && times[stored + 1] <= ms) ++stored;
        return stored;
    };
    int graphicsFrames = 0;
    for (int64_t kMs = 0; kMs <= lastTime; kMs += 1000 / Fps) {
        const size_t frame = storedAt(kMs);
        const uint64_t at = static_cast<uint64_t>(kMs);
        if (at < modeSet || at > lastPresented + 1) continue;
        const LogRow* shown = nullptr;
        for (const LogRow& r : log)
            if (r.ms <= at) shown = &r;
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(screenChecksum(video, frame), shown->crc)
            << "video frame at " << kMs << " ms should show presented frame " << shown->frame;
        ++graphicsFrames;
    }
    EXPECT_GT(graphicsFrames, 100);

    // Before the mode set: the report, its title bar (cyan background) across the top text row.
    const size_t reportFrame = storedAt(static_cast<int64_t>(modeSet) - 100);
    int cyan = 0;
    for (int x = 0; x < 640; ++x) {
        uint32_t p;
        std::memcpy(&p, video.data() + reportFrame * FrameBytes + (5 * 640 + x) * 4, 4);
        cyan += (p & 0xFFFFFF) == 0x00AAAA;
    }
    EXPECT_GT(cyan, 500) << "the report's title bar is not in the video before the mode set";

    // The last frame: the closing screen exactly as the text-mode renderer draws it.
    std::vector<uint16_t> cells(platform::TextCells);
    const platform::textmode::TextView view =
        platform::textmode::readScreen(*platform::terminal::textScreen(), cells.data());
    ASSERT_EQ(cells[0] & 0xFF, 'V') << "the closing lines are on the text screen";
    std::vector<uint32_t> drawn(640 * 400);
    std::vector<uint8_t> canvas(640 * 480 * 3);
    // The last stored frame shows the screen as it was when it was sent: find it by its blink phase.
    bool matched = false;
    for (uint32_t ms : {static_cast<uint32_t>(lastTime), static_cast<uint32_t>(lastTime) - 1000 / Fps,
                        static_cast<uint32_t>(lastTime) + platform::textmode::CursorPeriodMs / 2}) {
        platform::textmode::render(view, ms, drawn.data(), 640, 8);
        cap::fitToCanvas(drawn.data(), 640, 400, 4, 3, canvas.data(), 640, 480);
        size_t differing = 0;
        constexpr size_t Plane = 640 * 480;
        for (size_t i = 0; i < Plane; ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(video.data()) + (times.size() - 1) * FrameBytes + 4 * i;
            differing += p[0] != canvas[Plane + i] || p[1] != canvas[i] || p[2] != canvas[2 * Plane + i];
        }
        matched = matched || differing == 0;
    }
    EXPECT_TRUE(matched) << "the last frame is not the renderer's closing screen";

    // The music in the video is the kit's rendering, sample for sample, from the program's start
    // (the kit starts before any time passes), then silence to the end of the video.
    const std::vector<int16_t> heard = decodeAudio("show.mkv");
    const std::string wav = fileBytes("music.wav");
    ASSERT_GT(wav.size(), 44u);
    const size_t wavFrames = (wav.size() - 44) / 4;
    ASSERT_GE(heard.size() / 2, wavFrames);
    EXPECT_EQ(std::memcmp(heard.data(), wav.data() + 44, wavFrames * 4), 0) << "the video's music is not the WAV's";
    EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(wavFrames * 2), heard.end(),
                            [](int16_t v) { return v == 0; }))
        << "after the music: silence";
    EXPECT_GE(heard.size() / 2, static_cast<size_t>(lastTime) * 48) << "the music lasts as long as the video";
    auto firstSound = [](const int16_t* samples, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (samples[i] != 0) return i / 2;
        return count;
    };
    const size_t musicStart = firstSound(heard.data(), heard.size());
    ASSERT_LT(musicStart, heard.size() / 2) << "no music in the video";
    // Scene 1's frame loop begins with the pacer's first period after the music started.
    const LogRow* loop = nullptr;
    for (const LogRow& r : log)
        if (r.scene == 1 && r.frame > 0 && !loop) loop = &r;
    ASSERT_NE(loop, nullptr);
    const double musicMs = static_cast<double>(musicStart) / 48.0;
    const double loopMs = static_cast<double>(loop->ms);
    EXPECT_GE(loopMs, musicMs) << "the frame loop drew before the music began";
    EXPECT_LE(loopMs - musicMs, 33.0 + 1000.0 / 60.0 + 2.0)
        << "the first frame of the loop comes a pacer period (and a retrace) after the music starts";
}

TEST_F(TinyShow, TheMonitorsLookDrawsEveryPresentedScreenInto1920x1440Frames) {
    if (which("ffmpeg").empty() || which("ffprobe").empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    ASSERT_EQ(run({"/200", "--capture", "crt.mkv", "--capture-crt", "--capture-fps", "5", "--frame-log", "log.csv",
                   "--dump-frames", "screens"}),
              0);
    EXPECT_EQ(probe("crt.mkv", "0", "width") + "x" + probe("crt.mkv", "0", "height"), "1920x1440");
    // A stored frame half way through the show, against the look drawn here from the screen it
    // shows (the lossless file keeps every bit).
    const std::vector<LogRow> log = readLog("log.csv");
    ASSERT_GT(log.size(), 40u);
    const std::vector<int64_t> times = videoTimesMs("crt.mkv");
    const int64_t middle = static_cast<int64_t>(log[log.size() / 2].ms);
    size_t stored = 0;
    while (stored + 1 < times.size() && times[stored + 1] <= middle) ++stored;
    const LogRow* shown = nullptr;
    for (const LogRow& r : log)
        if (static_cast<int64_t>(r.ms) <= times[stored]) shown = &r;
    ASSERT_NE(shown, nullptr);
    const std::string frame =
        readOutput({which("ffmpeg"), "-v", "error", "-nostdin", "-i", "crt.mkv", "-map", "0:v:0", "-fps_mode",
                    "passthrough", "-vf", "select=eq(n\\," + std::to_string(stored) + ")", "-frames:v", "1", "-f",
                    "rawvideo", "-pix_fmt", "bgr0", "-"});
    ASSERT_EQ(frame.size(), 1920u * 1440 * 4);
    char name[32];
    std::snprintf(name, sizeof name, "screens/%05llu.png", static_cast<unsigned long long>(shown->frame));
    std::vector<uint16_t> screen;
    int width = 0, height = 0;
    ASSERT_TRUE(testsupport::readPng565(name, screen, width, height)) << name;
    ASSERT_EQ(width * 1000 + height, 320 * 1000 + 200);
    platform::crt::Plan plan;
    platform::crt::prepare(plan, platform::crt::lookFor(320, 200, 1920, 1440));
    platform::crt::loadPicture(plan, {screen.data(), 320, 200, 320, platform::crt::PixelFormat::Rgb565});
    std::vector<uint32_t> look(1920 * 1440);
    platform::crt::render(plan, look.data(), 1920, 1);
    size_t differing = 0;
    for (size_t i = 0; i < look.size(); ++i) {
        uint32_t p;
        std::memcpy(&p, frame.data() + 4 * i, 4);
        differing += (p & 0xFFFFFF) != (look[i] & 0xFFFFFF);
    }
    EXPECT_EQ(differing, 0u) << "the video's frame at " << times[stored] << " ms is not the look of screen "
                             << shown->frame;
}

TEST_F(TinyShow, TwoCapturesGiveTheSameFrameLogAndMusic) {
    // The second one encodes a video as well (when ffmpeg is there): that must not change the show.
    ASSERT_EQ(run({"--capture", "none", "--frame-log", "a.csv", "--audio-out", "a.wav"}), 0);
    ASSERT_EQ(run({"--capture", which("ffmpeg").empty() ? "none" : "b.mkv", "--capture-scale", "1", "--capture-fps",
                   "10", "--frame-log", "b.csv", "--audio-out", "b.wav"}),
              0);
    const std::string a = fileBytes("a.csv"), b = fileBytes("b.csv");
    EXPECT_GT(a.size(), 1000u);
    size_t line = 0, at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) line += a[at++] == '\n';
    EXPECT_TRUE(a == b) << "the frame logs differ from line " << line + 1 << ": '"
                        << a.substr(a.rfind('\n', at) + 1, 40) << "' against '" << b.substr(b.rfind('\n', at) + 1, 40)
                        << "'";
    EXPECT_TRUE(fileBytes("a.wav") == fileBytes("b.wav")) << "the music differs";
}

TEST_F(TinyShow, TheMusicStoppedAtTheEndFadesOutWholeEvenWithoutRetraceWaits) {
    // Module 2 still sounds (a held tone) when the show stops it. With the retrace waits (the
    // default) the picture's fade outlasts the music's; without them (/VS) the picture's fade is
    // over at once, and the kit must still stay open until the music has faded.
    xmfixture::Song song;
    song.speed = 1;
    song.bpm = 100;
    song.patternRows = {4};
    song.sound = xmfixture::Sound::Tone;
    song.orders.assign(40, 0);
    writeFile("vxpart2.xm", xmfixture::build(song));
    for (const bool waitRetrace : {false, true}) {
        SCOPED_TRACE(waitRetrace ? "with the retrace waits" : "/VS");
        std::vector<std::string> words = {"--capture", "none", "--audio-out", "a.wav"};
        if (!waitRetrace) words.insert(words.begin(), "/VS");
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(run(words), 0);
        ::testing::internal::GetCapturedStdout();
        const kittest::Wav wav = kittest::readWav("a.wav");
        ASSERT_TRUE(wav.ok);
        ASSERT_GT(wav.frames(), 4u * 48000u);
        const size_t frames = wav.frames(), tenMs = 480;
        const int sounding = kittest::peak(wav, 0, frames);
        ASSERT_GT(sounding, 1000) << "the tone sounds";
        EXPECT_LT(kittest::peak(wav, frames - tenMs, frames), sounding / 50)
            << "the music's last 10 ms are near silence, not cut off while it sounds";
    }
}

TEST_F(TinyShow, ASlowMachineDrawsEverySecondPassAndEndsOnTheMusicsTime) {
    ASSERT_EQ(run({"--capture", "none", "--frame-log", "fast.csv"}), 0);
    ASSERT_EQ(run({"--capture", "none", "--sim-draw-ms", "40", "--frame-log", "slow.csv"}), 0);
    const std::vector<LogRow> fast = readLog("fast.csv"), slow = readLog("slow.csv");
    // Within scene 3's frame loop (the longest): drawn frames 33 ms apart, or 66 ms when drawing
    // takes 40 ms (the pass in between is skipped).
    auto meanGap = [](const std::vector<LogRow>& rows) {
        std::vector<uint64_t> times;
        for (const LogRow& r : rows)
            if (r.scene == 3) times.push_back(r.ms);
        return times.size() < 3 ? 0.0 : static_cast<double>(times.back() - times[1]) / static_cast<double>(times.size() - 2);
    };
    const double fastGap = meanGap(fast), slowGap = meanGap(slow);
    EXPECT_NEAR(fastGap, 33.0, 2.0);
    EXPECT_NEAR(slowGap, 66.0, 3.0);
    // The closing fade begins when the music reaches its end either way.
    auto closingStart = [](const std::vector<LogRow>& rows) {
        for (const LogRow& r : rows)
            if (r.scene == 0) return r.ms;
        return uint64_t{0};
    };
    const double fastEnd = static_cast<double>(closingStart(fast)), slowEnd = static_cast<double>(closingStart(slow));
    ASSERT_GT(fastEnd, 0.0);
    EXPECT_NEAR(slowEnd, fastEnd, 80.0 + 40.0) << "the slow show ends later than a pass or two after the music";
}

TEST_F(TinyShow, EscapeStopsTheCaptureRemovesItsFilesAndLeavesNoChild) {
    if (which("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is needed";
    // Escape during scene 1's frame loop, after a few frames.
    // Statics, as the callbacks take no captures; set here so that a second run starts afresh.
    static int frames;
    frames = 0;
    const display::FrameObserver escapeAtTheFifth = {.frameShown = [](void*, const uint8_t*, int, int) {
        if (++frames == 5) platform::keyqueue::setLastScanCode(platform::ScanEscape);
    }};
    static int status;
    status = -1;
    driver::setExitFunction([](int code) {
        status = code;
        throw code;
    });
    ::testing::internal::CaptureStderr();
    try {
        run({"--capture", "show.mkv", "--capture-scale", "1"}, escapeAtTheFifth);
    } catch (int) {
    }
    const std::string messages = ::testing::internal::GetCapturedStderr();
    platform::active() = platform::Platform{};
    EXPECT_EQ(status, 1);
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"vorex.flb", "vxpart1.xm", "vxpart2.xm"}));
    EXPECT_TRUE(noChildLeft());
    EXPECT_NE(messages.find("show.mkv was not written"), std::string::npos) << messages;
}

TEST_F(TinyShow, BadCaptureRequestsEndBeforeTheShowWithOneLine) {
    struct Case {
        std::vector<std::string> words;
        const char* path;  // PATH during the run; nullptr keeps it
        const char* message;
    };
    const std::string emptyFolder = (folder_ / "empty").string();
    fs::create_directories(emptyFolder);
    fs::create_directories(folder_ / "folder.mkv");
    const Case cases[] = {
        {{"--capture", "show.avi"}, nullptr, "cannot capture to 'show.avi'"},
        {{"--capture", "no-such-folder/show.mkv"}, nullptr, "cannot write no-such-folder/show.mkv"},
        {{"--capture", "empty"}, nullptr, "cannot capture to 'empty'"},
        {{"--capture", "folder.mkv"}, nullptr, "cannot capture to folder.mkv: it is a folder"},
        {{"--capture", "show.mkv"}, emptyFolder.c_str(), "ffmpeg is not in PATH"},
    };
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const Case& c : cases) {
        if (c.path) ::setenv("PATH", c.path, 1);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int status = run(c.words);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string messages = ::testing::internal::GetCapturedStderr();
        ::setenv("PATH", savedPath.c_str(), 1);
        EXPECT_EQ(status, 1) << c.words[1];
        EXPECT_NE(messages.find(c.message), std::string::npos) << "got: " << messages << "expected: " << c.message;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_EQ(out, "") << "the show must not begin";
    }
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"empty", "folder.mkv", "vorex.flb", "vxpart1.xm", "vxpart2.xm"}));
}

// ---- hardening: files, short music, signals -----------------------------------------------------

uint32_t le32(const std::string& bytes, size_t at) {
    return platform::get32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

TEST_F(TinyShow, AudioOutThatCannotBeWrittenFailsTheRunAndTheWavSaysWhatItHolds) {
    struct Case {
        const char* name;
        std::string file;
        rlim_t sizeLimit;    // RLIM_INFINITY: none
        bool showRuns;       // false: refused before the report
        const char* message;
    };
    const Case cases[] = {
        {"missing folder", "no-such-folder/music.wav", RLIM_INFINITY, false,
         "cannot write no-such-folder/music.wav: No such file or directory"},
        {"a folder", "folder.wav", RLIM_INFINITY, false, "cannot write folder.wav: it is a folder"},
        {"full device", "/dev/full", RLIM_INFINITY, true, "could not write the music to /dev/full: No space left"},
        {"file size limit (a full disk)", "music.wav", 100001, true, "could not write the music to music.wav: File too large"},
    };
    fs::create_directories(folder_ / "folder.wav");
    for (const Case& c : cases) {
        fs::remove("music.wav");
        // The program ignores SIGXFSZ itself; the test does too, so that a program that does not
        // fails here instead of killing the test.
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = c.sizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int status = run({"--capture", "none", "--audio-out", c.file});
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string messages = ::testing::internal::GetCapturedStderr();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << c.name << ": " << messages;
        EXPECT_EQ(out.find("Greetings") != std::string::npos, c.showRuns) << c.name << ": " << out;
        if (c.sizeLimit != RLIM_INFINITY) {
            // The header counts exactly the whole frames the file holds.
            const std::string wav = fileBytes("music.wav");
            ASSERT_GT(wav.size(), 44u) << c.name;
            EXPECT_LE(wav.size(), c.sizeLimit) << c.name;
            EXPECT_EQ((wav.size() - 44) % 4, 0u) << c.name << ": a frame cut in half";
            EXPECT_EQ(le32(wav, 4), wav.size() - 8) << c.name << ": RIFF size";
            EXPECT_EQ(le32(wav, 40), wav.size() - 44) << c.name << ": data size";
        }
    }
}

// Counts the presented frames per scene and the highest position each scene read; past `limit`
// frames it presses Escape, so a show that would never end fails instead of hanging.
struct SceneWatch {
    static constexpr int Limit = 3000;
    int frames = 0;
    int perScene[5] = {};
    int highest[5] = {-1, -1, -1, -1, -1};
    std::function<void(int frame)> atFrame;
};
SceneWatch Watch;

// The frame observer; `context` is the run's show state.
void watchFrame(void* context, const uint8_t*, int, int) {
    const driver::ShowState& state = *static_cast<const driver::ShowState*>(context);
    ++Watch.frames;
    const int scene = state.CurrentScene + 1;  // -1..3 as 0..4
    if (scene >= 0 && scene < 5) {
        ++Watch.perScene[scene];
        Watch.highest[scene] = std::max(Watch.highest[scene], state.CurrentPlayStatus.position);
    }
    if (Watch.atFrame) Watch.atFrame(Watch.frames);
    if (Watch.frames > SceneWatch::Limit) platform::keyqueue::setLastScanCode(platform::ScanEscape);
}

TEST_F(TinyShow, MusicThatEndsBeforeThePositionASceneWaitsForEndsThatScene) {
    struct Case {
        const char* name;
        int firstOrders, secondOrders;
        bool removeSecondAfterStartUp;
        bool sceneThreeDraws;
    };
    const Case cases[] = {
        {"module 1 of 2 orders (scene 1 waits for 5)", 2, 14, false, true},
        {"module 2 of 3 orders (scene 2 waits for 6)", 5, 3, false, false},
        {"module 2 of 9 orders (scene 3 waits for 14)", 5, 9, false, true},
        {"module 2 gone after the start-up check", 5, 14, true, true},
    };
    static int status = -1;
    driver::setExitFunction([](int code) {
        status = code;
        throw code;
    });
    for (const Case& c : cases) {
        xmfixture::Song song;
        song.speed = 1;
        song.bpm = 100;
        song.patternRows = {4};
        song.orders.assign(static_cast<size_t>(c.firstOrders), 0);
        writeFile("vxpart1.xm", xmfixture::build(song));
        song.orders.assign(static_cast<size_t>(c.secondOrders), 0);
        writeFile("vxpart2.xm", xmfixture::build(song));
        Watch = SceneWatch{};
        if (c.removeSecondAfterStartUp) Watch.atFrame = [](int frame) {
            if (frame == 1) fs::remove("vxpart2.xm");
        };
        platform::keyqueue::setLastScanCode(0);
        status = -1;
        ::testing::internal::CaptureStdout();
        try {
            status = run({"--capture", "none"}, {.frameShown = watchFrame});
        } catch (int) {
        }
        ::testing::internal::GetCapturedStdout();
        platform::active() = platform::Platform{};
        EXPECT_EQ(status, 0) << c.name << ": the show did not end by itself (" << Watch.frames << " frames)";
        EXPECT_GT(Watch.perScene[2], 0) << c.name << ": scene 1";
        EXPECT_GT(Watch.perScene[3], 0) << c.name << ": scene 2";
        EXPECT_EQ(Watch.perScene[4] > 0, c.sceneThreeDraws) << c.name << ": scene 3";
        EXPECT_EQ(Watch.perScene[1], 32) << c.name << ": the closing fade";
        EXPECT_GE(Watch.highest[3], std::min(c.secondOrders, 6) - 1) << c.name << ": scene 2 followed module 2";
    }
    platform::keyqueue::setLastScanCode(0);
}

// The signals a capture receives at its fifth presented frame, during scene 1.
std::vector<int> SignalsToRaise;

TEST_F(TinyShow, ASecondStopSignalOrACrashDuringACaptureLeavesNoPartialFile) {
    if (which("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is needed";
    struct Case {
        const char* name;
        std::vector<int> signals;
        std::function<bool(int)> ended;  // how the program must have ended
    };
    // The first stop signal asks the show to stop; a second one leaves at once, without the
    // shutdown that removes the file; so does a crash or an abort (a failed range check).
    const Case cases[] = {
        {"two Ctrl+C", {SIGINT, SIGINT}, ::testing::ExitedWithCode(128 + SIGINT)},
        {"SIGTERM, then Ctrl+C", {SIGTERM, SIGINT}, ::testing::ExitedWithCode(128 + SIGINT)},
        {"an abort", {SIGABRT}, ::testing::KilledBySignal(SIGABRT)},
    };
    for (const Case& c : cases) {
        SignalsToRaise = c.signals;
        EXPECT_EXIT(
            {
                const display::FrameObserver raiseAtTheFifth = {.frameShown = [](void*, const uint8_t*, int, int) {
                    static int frames = 0;
                    if (++frames == 5)
                        for (int signalNumber : SignalsToRaise) ::raise(signalNumber);
                }};
                ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
                run({"--capture", "show.mkv", "--capture-scale", "1"}, raiseAtTheFifth);
                std::_Exit(0);
            },
            c.ended, "")
            << c.name;
        EXPECT_EQ(filesHere(), (std::vector<std::string>{"vorex.flb", "vxpart1.xm", "vxpart2.xm"})) << c.name;
    }
}

TEST_F(TinyShow, OutputsNamingTheShowsOwnDataFilesAreRefusedBeforeTheShow) {
    fs::create_symlink("vxpart2.xm", "link.mkv");
    fs::create_hard_link("vorex.flb", "same.csv");
    const std::string before1 = fileBytes("vxpart1.xm"), before2 = fileBytes("vxpart2.xm"),
                      beforeArchive = fileBytes("vorex.flb");
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{"--capture", "none", "--audio-out", "vxpart1.xm"}, "--audio-out vxpart1.xm would overwrite the show's own data file vxpart1.xm"},
        {{"--capture", "none", "--frame-log", "./vorex.flb"}, "--frame-log ./vorex.flb would overwrite the show's own data file vorex.flb"},
        {{"--capture", "none", "--frame-log", "same.csv"}, "data file vorex.flb"},
        {{"--capture", "link.mkv"}, "--capture link.mkv would overwrite the show's own data file vxpart2.xm"},
    };
    for (const Case& c : cases) {
        expectRefusedBeforeTheShow(c.words, c.message);
        EXPECT_TRUE(fileBytes("vxpart1.xm") == before1 && fileBytes("vxpart2.xm") == before2 &&
                    fileBytes("vorex.flb") == beforeArchive)
            << c.words.back() << ": a data file was changed";
    }
}

TEST_F(TinyShow, OutputsNamingOneAnotherAreRefusedBeforeTheShow) {
    std::ofstream("log.csv") << "kept\n";
    fs::create_hard_link("log.csv", "alias.wav");
    fs::create_directory("frames");
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{"--capture", "same.mkv", "--audio-out", "same.mkv"},
         "--audio-out same.mkv and --capture same.mkv are the same file"},
        {{"--capture", "none", "--audio-out", "x", "--frame-log", "x"}, "--audio-out x and --frame-log x are the same file"},
        {{"--capture", "none", "--audio-out", "out.wav", "--frame-log", "frames/../out.wav"},
         "--audio-out out.wav and --frame-log frames/../out.wav are the same file"},
        {{"--capture", "none", "--frame-log", "log.csv", "--audio-out", "alias.wav"},
         "--audio-out alias.wav and --frame-log log.csv are the same file"},
        {{"--capture", "none", "--dump-frames", "frames", "--frame-log", "frames/00003.png"},
         "--frame-log frames/00003.png is a file --dump-frames frames writes"},
    };
    for (const Case& c : cases) {
        expectRefusedBeforeTheShow(c.words, c.message);
        for (const char* made : {"same.mkv", "x", "out.wav"}) EXPECT_FALSE(fs::exists(made)) << made;
        EXPECT_EQ(fileBytes("log.csv"), "kept\n") << c.message;
    }
}

TEST_F(TinyShow, DataFilesThatCannotBeUsedFailWithTheirLineAndOneNamingTheFile) {
    struct Case {
        const char* name;
        const char* file;
        bool fifo;  // false: removed
        const char* screenLine;
        std::string detail;
    };
    const Case cases[] = {
        {"FIFO as module 1", "vxpart1.xm", true, "error: unable to load!!!", "vxpart1.xm is not a regular file"},
        {"FIFO as the archive", "vorex.flb", true, "error: unable to open!!!", "vorex.flb is not a regular file"},
        {"module 2 missing", "vxpart2.xm", false, "error: unable to load!!!",
         "vxpart2.xm is not in " + folder_.string() + ", " +
             (fs::read_symlink("/proc/self/exe").parent_path() / "data").string() + " or "},
    };
    for (const Case& c : cases) {
        const std::string saved = fileBytes(c.file);
        fs::remove(c.file);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(c.file, 0644), 0);
        }
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int status = run({"--capture", "none"});
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string messages = ::testing::internal::GetCapturedStderr();
        fs::remove(c.file);
        std::ofstream(c.file, std::ios::binary) << saved;
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_NE(out.find(c.screenLine), std::string::npos) << c.name << ": " << out;
        EXPECT_NE(messages.find("vorex: " + c.detail), std::string::npos) << c.name << ": " << messages;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << c.name << ": " << messages;
    }
}

TEST_F(TinyShow, AModuleWithAnAbsurdHeaderSpeedFailsTheStartUpNamingTheFileAndTheValue) {
    std::string module = fileBytes("vxpart2.xm");
    module[76] = 0x06;  // 2054 ticks per row
    module[77] = 0x08;
    std::ofstream("vxpart2.xm", std::ios::binary | std::ios::trunc) << module;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int status = run({"--capture", "none"});
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("error: unable to load!!!"), std::string::npos) << out;
    EXPECT_EQ(messages, "vorex: vxpart2.xm sets 2054 ticks per row (header offset 76), outside the 1 to 31 a module "
                        "may set\n");
}

// A terminal nobody reads (a stalled ssh session) fills up during the countdown; one SIGTERM must
// still end the show (the old show blocked in a write for good, and a second SIGTERM blocked in
// its handler).
TEST_F(TinyShow, OneStopRequestEndsTheShowOnATerminalNobodyReads) {
    testsupport::Pty pty;
    ASSERT_TRUE(pty.open(80, 25));
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(pty.program(), fd);
        close(pty.terminal());
        driver::setExitFunction([](int status) { _exit(status); });
        _exit(run({"--terminal", "--no-sound"}));
    }
    pty.closeProgram();
    // Nobody reads while the report and the countdown go out.
    usleep(2000000);
    kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 5000 && ended == 0; waited += 10) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) usleep(10000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_NE(ended, 0) << "one SIGTERM did not end the show within 5 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
}

TEST_F(TinyShow, WithStandardOutputClosedTheFrameLogHoldsOnlyItsRows) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDOUT_FILENO);
    const int status = run({"--capture", "none", "--frame-log", "log.csv"});
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(status, 0);
    std::istringstream log(fileBytes("log.csv"));
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "frame,ms,scene,position,row,crc32");
    int rows = 0;
    while (std::getline(log, line)) {
        LogRow r{};
        unsigned long long frame = 0, ms = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%llu,%llu,%d,%d,%d,%x", &frame, &ms, &r.scene, &r.position, &r.row, &r.crc),
                  6)
            << "not a row of the log: '" << line << "'";
        ++rows;
    }
    EXPECT_GT(rows, 40);
}

}  // namespace
