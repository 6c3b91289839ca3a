// SDL audio as the kit's device on the desktop (the window and the terminal play on it): 48 kHz
// stereo float in 512-frame buffers that SDL's audio thread asks for, the queue behind the play head
// reckoned from the time of its last call, the device-removed event, the output list for "/S", and
// a thread of our own that pumps the null output when no device plays.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/backends.h"
#include "platform/backends/sdl/audio.h"
#include "platform/kit/device.h"
#include "platform/kit/kit.h"

namespace platform {
namespace {

using kit::DeviceFrames;
using kit::MixRate;

// The device and its figures. `device` is changed only by the program thread; the call figures are
// written by SDL's audio thread and read by the kit, both under the mixer's lock.
struct SdlAudioState {
    SDL_AudioDeviceID device = 0;
    uint32_t bufferFrames = DeviceFrames;
    uint32_t buffersQueued = 2;  // device buffers behind the play head right after a call
    bool called = false;
    uint64_t lastCallUs = 0;
    uint32_t underruns = 0;
};
SdlAudioState Sdl;

std::atomic<bool> DeviceRemoved{false};
std::atomic<SDL_AudioDeviceID> WatchedDevice{0};
bool SdlStarted = false;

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

// Starts SDL's audio subsystem once (quietly); false when it does not come up.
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

// The span the device holds right after a call: the buffers queued behind the play head.
uint64_t queueSpanUs() { return static_cast<uint64_t>(Sdl.buffersQueued) * Sdl.bufferFrames * 1000000 / MixRate; }

void noteCallLocked(uint64_t nowUs) {
    // Called later than the queue lasts: everything handed over before had played out.
    if (Sdl.called && nowUs - Sdl.lastCallUs > queueSpanUs()) ++Sdl.underruns;
    Sdl.called = true;
    Sdl.lastCallUs = nowUs;
}

void SDLCALL sdlCallback(void*, Uint8* stream, int length) {
    const uint32_t frames = static_cast<uint32_t>(static_cast<size_t>(length) / (2 * sizeof(float)));
    kit::renderForDevice(reinterpret_cast<float*>(stream), frames, noteCallLocked);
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

// ---- the record's slots ----

void sdlListOutputs(void (*add)(void* context, const char* name), void* context) {
    if (!sdlAudioUp()) return;
    const int devices = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < devices; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && *name) add(context, name);
    }
}

bool sdlOpen(const char* deviceName, char* openedName, size_t openedNameSize) {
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
    // Paused until here, so no call comes while the figures are set.
    Sdl = SdlAudioState{};
    Sdl.device = device;
    Sdl.bufferFrames = have.samples ? have.samples : DeviceFrames;
    // ALSA keeps two periods in the card behind the one being mixed; the sound servers keep about
    // one buffer's worth.
    Sdl.buffersQueued = driver && SDL_strcmp(driver, "alsa") == 0 ? 3 : 2;
    DeviceRemoved.store(false);
    WatchedDevice.store(device);
    if (deviceName) std::snprintf(openedName, openedNameSize, "%s", deviceName);
    else describeDefaultDevice(openedName, openedNameSize);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void sdlClose() {
    if (Sdl.device == 0) return;
    WatchedDevice.store(0);
    DeviceRemoved.store(false);
    SDL_CloseAudioDevice(Sdl.device);
    Sdl.device = 0;
}

uint64_t sdlPlaysUntilUsLocked(uint64_t nowUs) { return Sdl.called ? Sdl.lastCallUs + queueSpanUs() : nowUs; }

uint32_t sdlUnderrunsLocked() { return Sdl.underruns; }

bool sdlLost() {
    return Sdl.device != 0 && (DeviceRemoved.load() || SDL_GetAudioDeviceStatus(Sdl.device) == SDL_AUDIO_STOPPED);
}

// The pump's thread; PumpLock and PumpWake let a stop end its wait at once.
std::mutex PumpLock;
std::condition_variable PumpWake;
void (*Pump)() = nullptr;  // guarded by PumpLock
void stopPumpThread();
struct PumpWorker {
    std::thread thread;
    // exit() during the show (the panic path without a close) must not meet a joinable thread.
    ~PumpWorker() { stopPumpThread(); }
};
PumpWorker PumpThread;
// Each wake-up of a sleeping thread has a price on a virtual machine: 50 a second, not 200.
constexpr auto PumpPeriod = std::chrono::milliseconds(20);

void pumpLoop() {
    for (;;) {
        void (*pump)();
        {
            std::unique_lock<std::mutex> wait(PumpLock);
            if (PumpWake.wait_for(wait, PumpPeriod, [] { return Pump == nullptr; })) return;
            pump = Pump;
        }
        pump();
    }
}

void stopPumpThread() {
    {
        std::lock_guard<std::mutex> guard(PumpLock);
        Pump = nullptr;
    }
    PumpWake.notify_all();
    if (PumpThread.thread.joinable()) PumpThread.thread.join();
}

void sdlSetPump(void (*pump)()) {
    stopPumpThread();
    if (!pump) return;
    {
        std::lock_guard<std::mutex> guard(PumpLock);
        Pump = pump;
    }
    PumpThread.thread = std::thread(pumpLoop);
}

const kit::AudioDevice SdlAudio = {.name = "SDL audio",
                                   .listOutputs = sdlListOutputs,
                                   .open = sdlOpen,
                                   .close = sdlClose,
                                   .playsUntilUsLocked = sdlPlaysUntilUsLocked,
                                   .underrunsLocked = sdlUnderrunsLocked,
                                   .lost = sdlLost,
                                   .setPump = sdlSetPump,
                                   .release = sdlAudioDown};

}  // namespace

const kit::AudioDevice* sdlAudioDevice() { return &SdlAudio; }

uint32_t sdl::openAudioDeviceId() { return Sdl.device; }

}  // namespace platform
