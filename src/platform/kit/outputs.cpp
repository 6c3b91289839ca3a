// The kit's audio outputs (SDL audio, the null output, the virtual clock's renderer), the play
// head each of them reports, and the WAV writer.
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/kit/internal.h"
#include "platform/common/wav.h"

namespace platform::kit {
namespace {

const Clock* KitClock = nullptr;

// Everything below is guarded by MixLock; `kind` is changed only by the program thread.
struct OutputState {
    OutputKind kind = OutputKind::None;
    // SDL: the device and the moment of its last callback.
    SDL_AudioDeviceID device = 0;
    uint32_t bufferFrames = DeviceFrames;
    uint32_t buffersQueued = 2;   // device buffers behind the play head right after a callback
    bool called = false;
    uint64_t lastCallbackUs = 0;
    // Null: the frame due at a given clock time is anchorFrame + (now - anchorUs) * rate.
    uint64_t anchorFrame = 0;
    int64_t anchorUs = 0;
    // Virtual: the frame due at a millisecond is anchorFrame + (ms - startMs) * rate / 1000.
    uint64_t startMs = 0;
    // Every kind.
    uint64_t lastPlayhead = 0;
    uint32_t underruns = 0;
    int32_t latencyUs = 0;
};
OutputState Out;

std::atomic<bool> DeviceRemoved{false};
std::atomic<SDL_AudioDeviceID> WatchedDevice{0};
bool SdlStarted = false;

// The null output's thread; NullStopLock and NullWake let a stop end its wait at once.
std::mutex NullStopLock;
std::condition_variable NullWake;
bool NullRunning = false;  // guarded by NullStopLock
void stopNullThread();
struct NullWorker {
    std::thread thread;
    // exit() during the show (the panic path without a close) must not meet a joinable thread.
    ~NullWorker() { stopNullThread(); }
};
NullWorker NullThread;
// The null output renders what is due every NullPeriod; a status read renders up to its own moment
// first, so the period only spreads the mixing work and costs no accuracy. Each wake-up of a
// sleeping thread has a price on a virtual machine: 50 a second, not 200.
constexpr auto NullPeriod = std::chrono::milliseconds(20);

std::array<float, SliceFrames * 2> Discard{};

// Audio libraries write their complaints (no card, no server) straight to stderr, which would land
// in the middle of the report on the terminal. SDL_GetError still says what went wrong.
int muteStderr() {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
    return saved;
}

void restoreStderr(int saved) {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

int SDLCALL watchDeviceRemoved(void*, SDL_Event* event) {
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
        event->adevice.which == WatchedDevice.load())
        DeviceRemoved.store(true);
    return 1;
}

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

void nullLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(NullStopLock);
            if (NullWake.wait_for(wait, NullPeriod, [] { return !NullRunning; })) return;
        }
        std::lock_guard<std::mutex> guard(MixLock);
        if (Out.kind == OutputKind::Null) nullCatchUpLocked(nowMicroseconds());
    }
}

void startNullThread() {
    {
        std::lock_guard<std::mutex> guard(NullStopLock);
        NullRunning = true;
    }
    NullThread.thread = std::thread(nullLoop);
}

void stopNullThread() {
    {
        std::lock_guard<std::mutex> guard(NullStopLock);
        NullRunning = false;
    }
    NullWake.notify_all();
    if (NullThread.thread.joinable()) NullThread.thread.join();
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

// The span the device holds right after a callback: the buffers queued behind the play head.
uint64_t queueSpanUs() {
    return static_cast<uint64_t>(Out.buffersQueued) * Out.bufferFrames * 1000000 / MixRate;
}

// What is still queued `now`: the span after the last callback, drained at the playing rate.
uint64_t sdlQueuedUs(uint64_t now) {
    const uint64_t elapsed = now - Out.lastCallbackUs;
    const uint64_t span = queueSpanUs();
    return elapsed >= span ? 0 : span - elapsed;
}

void SDLCALL sdlCallback(void*, Uint8* stream, int length) {
    const uint32_t frames = static_cast<uint32_t>(static_cast<size_t>(length) / (2 * sizeof(float)));
    float* out = reinterpret_cast<float*>(stream);
    std::lock_guard<std::mutex> guard(MixLock);
    if (Out.kind != OutputKind::Sdl) {
        // Being handed over to the null output: the device plays nothing more of the music.
        std::fill(out, out + 2 * frames, 0.0f);
        return;
    }
    const uint64_t now = nowMicroseconds();
    // Called later than the queue lasts: everything handed over before had played out.
    if (Out.called && now - Out.lastCallbackUs > queueSpanUs()) ++Out.underruns;
    Out.called = true;
    Out.lastCallbackUs = now;
    renderLocked(out, frames);
}

void describeDefaultDevice(char* name, size_t size) {
    char* defaultName = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, 0) == 0 && defaultName) {
        std::snprintf(name, size, "%s", defaultName);
        SDL_free(defaultName);
        return;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    std::snprintf(name, size, "default output (%s)", driver ? driver : "sdl");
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
uint64_t nowMicroseconds() { return KitClock ? KitClock->microseconds() : 0; }

bool sdlAudioUp() {
    if (SdlStarted) return true;
    const int saved = muteStderr();
    const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0;
    restoreStderr(saved);
    if (!up) return false;
    SDL_AddEventWatch(watchDeviceRemoved, nullptr);
    SdlStarted = true;
    return true;
}

void sdlAudioDown() {
    if (!SdlStarted) return;
    SDL_DelEventWatch(watchDeviceRemoved, nullptr);
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    SdlStarted = false;
}

bool openSdlOutput(const char* deviceName, char* openedName, size_t openedNameSize) {
    if (!sdlAudioUp()) return false;
    SDL_AudioSpec want{};
    want.freq = MixRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(DeviceFrames);
    want.callback = sdlCallback;
    SDL_AudioSpec have{};
    const int saved = muteStderr();
    // No changes allowed: SDL converts to the device's format, so the mixer always runs at 48 kHz.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(deviceName, 0, &want, &have, 0);
    restoreStderr(saved);
    if (device == 0) return false;
    const char* driver = SDL_GetCurrentAudioDriver();
    {
        std::lock_guard<std::mutex> guard(MixLock);
        const uint64_t rendered = framesRenderedLocked();
        Out = OutputState{};
        Out.kind = OutputKind::Sdl;
        Out.device = device;
        Out.bufferFrames = have.samples ? have.samples : DeviceFrames;
        // ALSA keeps two periods in the card behind the one being mixed; the sound servers keep
        // about one buffer's worth.
        Out.buffersQueued = driver && SDL_strcmp(driver, "alsa") == 0 ? 3 : 2;
        Out.lastPlayhead = rendered;
    }
    DeviceRemoved.store(false);
    WatchedDevice.store(device);
    if (deviceName) std::snprintf(openedName, openedNameSize, "%s", deviceName);
    else describeDefaultDevice(openedName, openedNameSize);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void openNullOutput() {
    {
        std::lock_guard<std::mutex> guard(MixLock);
        const uint64_t rendered = framesRenderedLocked();
        Out = OutputState{};
        Out.kind = OutputKind::Null;
        Out.anchorFrame = rendered;
        Out.anchorUs = static_cast<int64_t>(nowMicroseconds());
        Out.lastPlayhead = rendered;
    }
    startNullThread();
}

void openVirtualOutput() {
    {
        std::lock_guard<std::mutex> guard(MixLock);
        const uint64_t rendered = framesRenderedLocked();
        Out = OutputState{};
        Out.kind = OutputKind::Virtual;
        Out.anchorFrame = rendered;
        Out.startMs = nowMicroseconds() / 1000;
        Out.lastPlayhead = rendered;
    }
    setVirtualAudioHook(virtualMillisecond);
}

void closeOutput() {
    OutputKind kind;
    SDL_AudioDeviceID device;
    {
        std::lock_guard<std::mutex> guard(MixLock);
        kind = Out.kind;
        device = Out.device;
        // The null output's last stretch since its thread last looked is rendered too.
        if (kind == OutputKind::Null) nullCatchUpLocked(nowMicroseconds());
        Out.kind = OutputKind::None;
        Out.device = 0;
    }
    // Outside the lock: closing waits for the audio thread, which may be waiting for the lock.
    if (kind == OutputKind::Sdl) {
        WatchedDevice.store(0);
        SDL_CloseAudioDevice(device);
    }
    if (kind == OutputKind::Null) stopNullThread();
    if (kind == OutputKind::Virtual) setVirtualAudioHook(nullptr);
}

OutputKind outputKind() {
    std::lock_guard<std::mutex> guard(MixLock);
    return Out.kind;
}

bool handleDeviceLoss() {
    SDL_AudioDeviceID device;
    {
        std::lock_guard<std::mutex> guard(MixLock);
        if (Out.kind != OutputKind::Sdl) return false;
        device = Out.device;
    }
    if (!DeviceRemoved.load() && SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED) return false;
    {
        std::lock_guard<std::mutex> guard(MixLock);
        // The music ran out of the device when the queue of its last callback had played; the null
        // output goes on from that moment, so the timeline neither stops nor jumps back.
        const uint64_t ranDry = Out.called ? Out.lastCallbackUs + queueSpanUs() : nowMicroseconds();
        const int64_t ranDryUs = static_cast<int64_t>(ranDry);
        Out.kind = OutputKind::Null;
        Out.device = 0;
        Out.anchorFrame = framesRenderedLocked();
        Out.anchorUs = ranDryUs;
        Out.latencyUs = 0;
    }
    WatchedDevice.store(0);
    DeviceRemoved.store(false);
    SDL_CloseAudioDevice(device);
    startNullThread();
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
        case OutputKind::Sdl: {
            if (!Out.called) break;
            const uint64_t queuedUs = sdlQueuedUs(now);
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

uint32_t openDeviceId() {
    std::lock_guard<std::mutex> guard(MixLock);
    return Out.kind == OutputKind::Sdl ? Out.device : 0;
}

uint32_t underrunsLocked() { return Out.underruns; }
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
