// heard_run: how far the kit's play status is from what the sound device really plays.
//
//   heard_run [SECONDS]
//
// Needs an SDL audio device whose output can be recorded back: PulseAudio with its null sink
// ("pulseaudio -D", then SDL_AUDIODRIVER=pulseaudio), and parec. A module of 50 ms rows with a
// short burst on every eighth row plays through the kit; the program polls the status every
// millisecond and notes when each burst's row is first reported, while parec records the sink's
// monitor and every burst's onset is dated by when its samples arrive. The difference per burst
// (status time minus heard time) is printed with its mean, minimum and maximum; positive means
// the status reports a row after it is heard. The monitor's own delay (a few ms, printed by
// `pactl list sources`) makes the heard times late by that much.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/real_kit.h"
#include "platform/backends/capture/capture.h"
#include "xm_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rate = 48000;
constexpr int NoteRows = 8;

double msSince(Clock::time_point origin, Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - origin).count();
}

std::mutex OnsetLock;
std::vector<double> Onsets;  // heard times of the bursts, ms since the origin
std::atomic<bool> Recording{true};

// Reads the monitor: an onset is the first loud sample after 20 ms of quiet. A chunk's last sample
// was played when the chunk arrived; the ones before it a sample period each earlier.
void readMonitor(int fd, Clock::time_point origin) {
    std::vector<int16_t> chunk(4096);
    uint64_t quietRun = Rate;
    size_t held = 0;  // bytes of a stereo frame left over from the read before
    while (Recording.load()) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(chunk.data()) + held, chunk.size() * sizeof(int16_t) - held);
        const auto arrived = Clock::now();
        if (n <= 0) break;
        const size_t bytes = held + static_cast<size_t>(n);
        const size_t frames = bytes / 4;
        held = bytes % 4;
        for (size_t i = 0; i < frames; ++i) {
            const int level = std::max(std::abs(chunk[2 * i]), std::abs(chunk[2 * i + 1]));
            if (level > 2000) {
                if (quietRun >= Rate / 50) {
                    const double heard = msSince(origin, arrived) - 1000.0 * static_cast<double>(frames - 1 - i) / Rate;
                    std::lock_guard<std::mutex> guard(OnsetLock);
                    Onsets.push_back(heard);
                }
                quietRun = 0;
            } else {
                ++quietRun;
            }
        }
        std::memmove(chunk.data(), reinterpret_cast<const char*>(chunk.data()) + frames * 4, held);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    xmfixture::Song song;
    song.speed = 3;
    song.bpm = 150;  // 50 ms rows
    song.patternRows = {64};
    song.orders.assign(static_cast<size_t>(seconds * 20 / 64 + 2), 0);
    song.sound = xmfixture::Sound::Burst;
    song.noteEveryRows = NoteRows;
    char path[] = "/tmp/heard-run-XXXXXX";
    const int moduleFd = ::mkstemp(path);
    const std::vector<uint8_t> bytes = xmfixture::build(song);
    if (moduleFd < 0 || ::write(moduleFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 1;
    ::close(moduleFd);

    platform::Platform& p = testsupport::startRealKit(true);
    const uint32_t module = p.kit->loadModule(path);
    ::unlink(path);
    if (!module) return 1;

    int monitor[2];
    if (::pipe(monitor) != 0) return 1;
    const std::string parec = platform::capture::findProgram("parec", std::getenv("PATH"));
    if (parec.empty()) {
        std::fprintf(stderr, "heard_run: parec is not installed\n");
        return 1;
    }
    const pid_t recorder = platform::capture::spawnChild(
        {parec, "--raw", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=2", "-d",
         "@DEFAULT_MONITOR@"},
        -1, monitor[1], -1, {});
    ::close(monitor[1]);
    const auto origin = Clock::now();
    std::thread reader(readMonitor, monitor[0], origin);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the recording is running

    const uint32_t play = p.kit->playModule(module, 0);
    std::vector<double> reported;  // status times of the note rows, ms since the origin
    int32_t lastKey = -1;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        platform::PlayStatus status{};
        p.kit->readStatus(play, &status);
        const auto seen = Clock::now();
        const int32_t key = status.position * 1000 + status.row;
        if (key != lastKey && status.row % NoteRows == 0) reported.push_back(msSince(origin, seen));
        lastKey = key;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    p.kit->stopPlayback(play);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Recording.store(false);
    platform::capture::stopChild(recorder, 500);
    reader.join();
    ::close(monitor[0]);
    p.kit->freeModule(module);
    p.kit->close();

    // Each reported note row against the onset nearest to it, within half the 400 ms between
    // notes. The first row is left out: it is reported the moment the music starts, while the
    // device is still starting up and nothing can be heard yet.
    std::lock_guard<std::mutex> guard(OnsetLock);
    size_t pairs = 0;
    double sum = 0, low = 1e9, high = -1e9;
    for (size_t i = 1; i < reported.size(); ++i) {
        double nearest = 1e9;
        for (double heard : Onsets)
            if (std::fabs(reported[i] - heard) < std::fabs(nearest)) nearest = reported[i] - heard;
        if (std::fabs(nearest) > 200.0) continue;
        if (std::getenv("HEARD_RUN_ALL")) std::printf("reported %8.1f  status minus heard %+6.1f\n", reported[i], nearest);
        ++pairs;
        sum += nearest;
        low = std::min(low, nearest);
        high = std::max(high, nearest);
    }
    if (pairs == 0) {
        std::fprintf(stderr, "heard_run: nothing heard (%zu onsets, %zu rows)\n", Onsets.size(), reported.size());
        return 1;
    }
    std::printf("%zu note rows (%zu onsets heard, %zu rows reported): status minus heard mean %.1f ms, min %.1f ms, "
                "max %.1f ms\n",
                pairs, Onsets.size(), reported.size(), sum / static_cast<double>(pairs), low, high);
    return 0;
}
