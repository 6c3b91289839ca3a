// The kit's outputs, the same on every host: the play head each of them reports, the device output
// over the host's AudioDevice record (device.h), the null output, the virtual clock's renderer, the
// hand-over to the null output when a device goes away, and the WAV writer with the rendered-audio
// sink. Nothing here knows SDL or the browser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/kit/internal.h"
#include "platform/common/wav.h"

namespace platform::kit {
namespace {

const Clock* KitClock = nullptr;
const AudioDevice* Device = nullptr;

// Everything below is guarded by MixLock; `kind` is changed only by the program thread.
struct OutputState {
    OutputKind kind = OutputKind::None;
    // Null: the frame due at a given clock time is anchorFrame + (now - anchorUs) * rate.
    uint64_t anchorFrame = 0;
    int64_t anchorUs = 0;
    // Virtual: the frame due at a millisecond is anchorFrame + (ms - startMs) * rate / 1000.
    uint64_t startMs = 0;
    // Every kind.
    uint64_t lastPlayhead = 0;
    int32_t latencyUs = 0;
    // The device's underruns count from its opening, also once a loss has handed over to null.
    bool deviceOpened = false;
};
OutputState Out;

std::array<float, SliceFrames * 2> Discard{};

int64_t frameOffset(int64_t us) {
    // Cumulative: the frame count for a span is computed afresh, never summed from rounded parts.
    return us >= 0 ? us * MixRate / 1000000 : -((-us) * MixRate / 1000000);
}

int64_t nullDueFrame(uint64_t nowUs) {
    const int64_t us = static_cast<int64_t>(nowUs) - Out.anchorUs;
    return static_cast<int64_t>(Out.anchorFrame) + frameOffset(us);
}

void renderUpTo(uint64_t due) {
    uint64_t rendered = framesRenderedLocked();
    while (rendered < due) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - rendered, SliceFrames));
        renderLocked(Discard.data(), n);
        rendered += n;
    }
}

// Renders up to the frame due at `nowUs`; returns that frame (0 before the anchor's frame 0).
uint64_t nullCatchUpLocked(uint64_t nowUs) {
    const int64_t due = nullDueFrame(nowUs);
    if (due <= 0) return 0;
    renderUpTo(static_cast<uint64_t>(due));
    return static_cast<uint64_t>(due);
}

// The null output's turn between status reads (the device's pump calls it).
void pumpNull() {
    std::lock_guard<std::mutex> guard(MixLock);
    if (Out.kind == OutputKind::Null) nullCatchUpLocked(nowMicroseconds());
}

void startPump() {
    if (Device && Device->setPump) Device->setPump(pumpNull);
}

void stopPump() {
    if (Device && Device->setPump) Device->setPump(nullptr);
}

void virtualMillisecond(uint64_t nowMs) {
    std::lock_guard<std::mutex> guard(MixLock);
    if (Out.kind != OutputKind::Virtual) return;
    if (nowMs < Out.startMs) {
        // The virtual clock was set back (a test starting over): count from here.
        Out.startMs = nowMs;
        Out.anchorFrame = framesRenderedLocked();
    }
    renderUpTo(Out.anchorFrame + (nowMs - Out.startMs) * static_cast<uint64_t>(MixRate) / 1000);
}

// A fresh state of `kind` whose play head starts at the frames rendered so far.
void resetOutputLocked(OutputKind kind) {
    Out = OutputState{};
    Out.kind = kind;
    Out.lastPlayhead = framesRenderedLocked();
}

// WAV writer and sink state (written from whichever thread renders, under MixLock). The file is
// written through its descriptor from a buffer of our own, so that the bytes that reached it are
// known exactly when a write fails.
int WavFd = -1;
RenderedAudioSink AudioSink = nullptr;
std::string WavPath;
std::string WavFailure;    // "" while everything rendered has reached the file
uint64_t WavWritten = 0;   // data bytes in the file
std::vector<uint8_t> WavPending;  // data bytes not written yet
constexpr size_t WavBufferBytes = 64 * 1024;

// The first failure is kept; later writes are not tried, so the file never gets a gap.
void noteWavFailure(int error) {
    if (!WavFailure.empty()) return;
    WavFailure = "could not write the music to " + WavPath + ": " + std::strerror(error);
}

// Writes `size` bytes; the count that reached the file, stopping at the first failure (noted).
size_t writeWavBytes(const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(WavFd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            noteWavFailure(n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

void flushWav() {
    if (WavPending.empty() || !WavFailure.empty()) return;
    WavWritten += writeWavBytes(WavPending.data(), WavPending.size());
    WavPending.clear();
}

}  // namespace

void setOutputClock(const Clock* clock) { KitClock = clock; }
const Clock* outputClock() { return KitClock; }
void setOutputDevice(const AudioDevice* device) { Device = device; }
const AudioDevice* outputDevice() { return Device; }
uint64_t nowMicroseconds() { return KitClock ? KitClock->microseconds() : 0; }

bool openDeviceOutput(const char* deviceName, char* openedName, size_t openedNameSize) {
    if (!Device || !Device->open(deviceName, openedName, openedNameSize)) return false;
    std::lock_guard<std::mutex> guard(MixLock);
    resetOutputLocked(OutputKind::Device);
    Out.deviceOpened = true;
    return true;
}

void openNullOutput() {
    {
        std::lock_guard<std::mutex> guard(MixLock);
        resetOutputLocked(OutputKind::Null);
        Out.anchorFrame = framesRenderedLocked();
        Out.anchorUs = static_cast<int64_t>(nowMicroseconds());
    }
    startPump();
}

void openVirtualOutput() {
    {
        std::lock_guard<std::mutex> guard(MixLock);
        resetOutputLocked(OutputKind::Virtual);
        Out.anchorFrame = framesRenderedLocked();
        Out.startMs = nowMicroseconds() / 1000;
    }
    setVirtualAudioHook(virtualMillisecond);
}

void closeOutput() {
    OutputKind kind;
    {
        std::lock_guard<std::mutex> guard(MixLock);
        kind = Out.kind;
        // The null output's last stretch since its pump last ran is rendered too.
        if (kind == OutputKind::Null) nullCatchUpLocked(nowMicroseconds());
        Out.kind = OutputKind::None;
    }
    // Outside the lock: closing may wait for the device's thread, which may be waiting for the lock.
    if (kind == OutputKind::Device) Device->close();
    if (kind == OutputKind::Null) stopPump();
    if (kind == OutputKind::Virtual) setVirtualAudioHook(nullptr);
}

OutputKind outputKind() {
    std::lock_guard<std::mutex> guard(MixLock);
    return Out.kind;
}

bool handleDeviceLoss() {
    if (outputKind() != OutputKind::Device || !Device->lost()) return false;
    {
        std::lock_guard<std::mutex> guard(MixLock);
        // The music ran out of the device when what it was handed had played; the null output goes
        // on from that moment, so the timeline neither stops nor jumps back.
        const uint64_t ranDry = Device->playsUntilUsLocked(nowMicroseconds());
        Out.kind = OutputKind::Null;
        Out.anchorFrame = framesRenderedLocked();
        Out.anchorUs = static_cast<int64_t>(ranDry);
        Out.latencyUs = 0;
    }
    Device->close();
    startPump();
    return true;
}

bool renderForDevice(float* out, uint32_t frames, void (*noteLocked)(uint64_t nowUs)) {
    std::lock_guard<std::mutex> guard(MixLock);
    if (Out.kind != OutputKind::Device) {
        std::fill(out, out + 2 * frames, 0.0f);
        return false;
    }
    if (noteLocked) noteLocked(nowMicroseconds());
    renderLocked(out, frames);
    return true;
}

uint64_t playheadLocked(uint64_t* atUs) {
    const uint64_t now = nowMicroseconds();
    if (atUs) *atUs = now;
    uint64_t playhead = framesRenderedLocked();
    switch (Out.kind) {
        case OutputKind::None:
        case OutputKind::Virtual:
            Out.latencyUs = 0;
            break;
        case OutputKind::Null: {
            // Rendered up to the frame due now, so what it reports has been rendered.
            const uint64_t due = nullCatchUpLocked(now);
            playhead = std::min(due, framesRenderedLocked());
            Out.latencyUs = 0;
            break;
        }
        case OutputKind::Device: {
            // What the device still holds is heard after now: the play head is that far behind.
            const uint64_t until = Device->playsUntilUsLocked(now);
            const uint64_t queuedUs = until > now ? until - now : 0;
            const uint64_t queuedFrames = std::min<uint64_t>(queuedUs * MixRate / 1000000, playhead);
            playhead -= queuedFrames;
            Out.latencyUs = static_cast<int32_t>(queuedUs);
            break;
        }
    }
    playhead = std::max(playhead, Out.lastPlayhead);
    Out.lastPlayhead = playhead;
    return playhead;
}

uint32_t underrunsLocked() { return Out.deviceOpened ? Device->underrunsLocked() : 0; }
int32_t latencyUsLocked() { return Out.latencyUs; }

void forgetWav() {
    closeWav();
    std::lock_guard<std::mutex> guard(MixLock);
    WavPath.clear();
    WavFailure.clear();
    WavWritten = 0;
}

bool openWav(const char* path) {
    forgetWav();
    std::lock_guard<std::mutex> guard(MixLock);
    WavPath = path;
    WavWritten = 0;
    WavPending.clear();
    WavPending.reserve(WavBufferBytes);
    WavFd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (WavFd < 0) {
        noteWavFailure(errno);
        return false;
    }
    const auto header = wavHeader(0, MixRate);
    writeWavBytes(header.data(), header.size());
    return WavFailure.empty();
}

void writeWavLocked(const float* frames, uint32_t count) {
    if (WavFd < 0 && !AudioSink) return;
    std::array<int16_t, SliceFrames * 2> pcm;
    while (count > 0) {
        const uint32_t n = std::min(count, SliceFrames);
        for (uint32_t i = 0; i < 2 * n; ++i) {
            const float v = std::clamp(frames[i], -1.0f, 1.0f) * 32767.0f;
            pcm[i] = static_cast<int16_t>(v);  // toward zero
        }
        // WAV is little-endian, as is every machine this builds for.
        if (WavFd >= 0 && WavFailure.empty()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
            WavPending.insert(WavPending.end(), bytes, bytes + 4 * n);
            if (WavPending.size() >= WavBufferBytes) flushWav();
        }
        if (AudioSink) AudioSink(pcm.data(), n);
        frames += 2 * n;
        count -= n;
    }
}

void setRenderedAudioSink(RenderedAudioSink sink) {
    std::lock_guard<std::mutex> guard(MixLock);
    AudioSink = sink;
}

void closeWav() {
    std::lock_guard<std::mutex> guard(MixLock);
    if (WavFd < 0) return;
    flushWav();
    // After a failure the header counts the whole frames that reached the file and a frame cut in
    // half is dropped, so the file stays a valid WAV of what it holds.
    const uint64_t frames = WavWritten / 4;
    struct stat info{};
    if (WavWritten % 4 != 0 && ::fstat(WavFd, &info) == 0 && S_ISREG(info.st_mode))
        (void)!::ftruncate(WavFd, static_cast<off_t>(WavHeaderBytes + frames * 4));
    // The header rewrites bytes already in the file, so it fits even on a full disk. An output that
    // cannot seek (a pipe) keeps the header it was sent first.
    const auto header = wavHeader(frames, MixRate);
    if (::pwrite(WavFd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) && errno != ESPIPE)
        noteWavFailure(errno);
    if (::close(WavFd) != 0 && errno != EINTR) noteWavFailure(errno);
    WavFd = -1;
    WavWritten = frames * 4;
    WavPending.clear();
    WavPending.shrink_to_fit();
}

std::string wavFailure() {
    std::lock_guard<std::mutex> guard(MixLock);
    if (WavFailure.empty()) return "";
    char held[64];
    std::snprintf(held, sizeof held, " (it holds the first %.1f s)", static_cast<double>(WavWritten / 4) / MixRate);
    return WavFd >= 0 ? WavFailure : WavFailure + held;
}

}  // namespace platform::kit
