// The SoundKit record: the kit's operations over the mixer, the outputs and the dialog, and the
// timer callbacks run by the clock's ticker.
#include "platform/kit/kit.h"

#include <fcntl.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/kit/internal.h"

namespace platform {
namespace {

using kit::DeviceChoice;
using kit::MixLock;

// Modules larger than this are not music files the show would play.
constexpr long MaxModuleBytes = 64L * 1024 * 1024;
constexpr uint32_t TimerUnit = 1000000;  // milli-hertz of one call per millisecond

struct KitState {
    Settings settings;
    std::string audioOut;  // the settings' WAV path, owned here
    DeviceChoice choice = DeviceChoice::Default;
    char chosenName[64] = "";
    char deviceName[64] = "no sound";
    // Status figures: the play start as clock time and as a frame, and the offsets measured.
    uint64_t playStartUs = 0;
    uint64_t playStartFrame = 0;
    int64_t offsetSumUs = 0;
    uint32_t offsetReads = 0;
    int32_t offsetMinUs = 0;
    int32_t offsetMaxUs = 0;
    std::string loadProblem;  // why the last load was turned down (see SoundKit::loadFailure)
};
KitState State;

// The timer: the clock ticks once per millisecond; a rate below 1 kHz calls back on the ticks
// where the accumulated rate passes a whole call.
void (*TimerCallback)() = nullptr;
uint32_t TimerRate = 0;
uint32_t TimerAccumulated = 0;

void dividedTick() {
    TimerAccumulated += TimerRate;
    while (TimerAccumulated >= TimerUnit) {
        TimerAccumulated -= TimerUnit;
        TimerCallback();
    }
}

// Only a regular file is read: a FIFO would block the open (hence O_NONBLOCK) and a device might
// never end.
bool readWholeFile(const char* fileName, std::vector<uint8_t>& bytes) {
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info{};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= MaxModuleBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ok = done == bytes.size();
    }
    ::close(fd);
    return ok;
}

void noteOffset(uint64_t playhead, uint64_t atUs) {
    // Music heard since the play started against clock time since then, both at the same instant.
    const int64_t heardUs =
        (static_cast<int64_t>(playhead) - static_cast<int64_t>(State.playStartFrame)) * 1000000 / kit::MixRate;
    const int64_t clockUs = static_cast<int64_t>(atUs - State.playStartUs);
    const int32_t offset = static_cast<int32_t>(heardUs - clockUs);
    if (State.offsetReads == 0 || offset < State.offsetMinUs) State.offsetMinUs = offset;
    if (State.offsetReads == 0 || offset > State.offsetMaxUs) State.offsetMaxUs = offset;
    State.offsetSumUs += offset;
    ++State.offsetReads;
}

// ---- the operations ----

bool kitStartup() {
    State.choice = DeviceChoice::Default;
    State.chosenName[0] = 0;
    return true;
}

bool kitConfigDialog() {
    // Nothing to choose without sound, and no dialog where nobody can answer it.
    if (State.settings.noSound || !State.settings.interactive) return false;
    State.choice = kit::runDeviceDialog(State.chosenName, sizeof State.chosenName);
    return true;
}

bool kitInitialise() {
    kit::closeOutput();
    {
        std::lock_guard<std::mutex> guard(MixLock);
        kit::resetMixerLocked();
    }
    State.offsetReads = 0;
    State.offsetSumUs = 0;
    State.offsetMinUs = State.offsetMaxUs = 0;
    if (State.audioOut.empty()) kit::forgetWav();
    else kit::openWav(State.audioOut.c_str());
    std::snprintf(State.deviceName, sizeof State.deviceName, "no sound");

    const Clock* clock = kit::outputClock();
    if (clock == virtualClock()) {
        // Virtual time: the music is rendered as time moves, never played on a device.
        kit::openVirtualOutput();
        return true;
    }
    const bool wantDevice = !State.settings.noSound && State.choice != DeviceChoice::NoSound;
    if (wantDevice) {
        const char* name = State.choice == DeviceChoice::Named ? State.chosenName : nullptr;
        if (kit::openDeviceOutput(name, State.deviceName, sizeof State.deviceName)) return true;
    }
    kit::openNullOutput();
    return !wantDevice;
}

uint32_t kitLoadModule(const char* fileName) {
    State.loadProblem.clear();
    std::vector<uint8_t> bytes;
    if (!fileName || !readWholeFile(fileName, bytes)) return 0;
    if (!kit::extendedModuleComplete(bytes.data(), bytes.size())) return 0;
    State.loadProblem = kit::extendedModuleSpeedProblem(bytes.data(), bytes.size(), fileName);
    if (!State.loadProblem.empty()) return 0;
    int error = 0;
    const char* message = nullptr;
    openmpt_module* module =
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                           openmpt_error_func_ignore, nullptr, &error, &message, nullptr);
    if (message) openmpt_free_string(message);
    if (!module) return 0;
    const double seconds = openmpt_module_get_duration_seconds(module);
    if (seconds > kit::MaxModuleSeconds) {
        openmpt_module_destroy(module);
        char line[512];
        std::snprintf(line, sizeof line, "%s plays for %.0f minutes; the show takes modules of at most %.0f minutes",
                      fileName, seconds / 60, kit::MaxModuleSeconds / 60);
        State.loadProblem = line;
        return 0;
    }
    uint32_t handle;
    {
        std::lock_guard<std::mutex> guard(MixLock);
        handle = kit::addModuleLocked(module);
    }
    if (handle == 0) openmpt_module_destroy(module);
    return handle;
}

uint32_t kitPlayModule(uint32_t module, int loop) {
    kit::handleDeviceLoss();
    std::lock_guard<std::mutex> guard(MixLock);
    uint64_t atUs = 0;
    const uint64_t playhead = kit::playheadLocked(&atUs);
    const uint32_t play = kit::startPlaybackLocked(module, loop != 0, playhead);
    if (play) {
        // The music's first frame is the first one not yet rendered; with a device it is heard
        // only after the queue before it has played, which the offset then shows.
        State.playStartFrame = kit::framesRenderedLocked();
        State.playStartUs = atUs;
    }
    return play;
}

void kitReadStatus(uint32_t play, PlayStatus* status) {
    kit::handleDeviceLoss();
    std::lock_guard<std::mutex> guard(MixLock);
    uint64_t atUs = 0;
    const uint64_t playhead = kit::playheadLocked(&atUs);
    *status = kit::statusAtLocked(play, playhead);
    if (play != 0 && play == kit::currentPlayLocked() && playhead >= State.playStartFrame) noteOffset(playhead, atUs);
}

void kitStopPlayback(uint32_t play) {
    std::lock_guard<std::mutex> guard(MixLock);
    kit::stopPlaybackLocked(play, kit::playheadLocked());
}

void kitFreeModule(uint32_t module) {
    openmpt_module* taken;
    {
        std::lock_guard<std::mutex> guard(MixLock);
        taken = kit::removeModuleLocked(module, kit::playheadLocked());
    }
    if (taken) openmpt_module_destroy(taken);
}

void kitRemoveTimers();

void kitClose() {
    kitRemoveTimers();
    kit::closeOutput();
    {
        std::lock_guard<std::mutex> guard(MixLock);
        kit::resetMixerLocked();
    }
    kit::closeWav();
    const kit::AudioDevice* device = kit::outputDevice();
    if (device && device->release) device->release();
    std::snprintf(State.deviceName, sizeof State.deviceName, "no sound");
}

void kitDeviceInfo(SoundDevice* device) {
    kit::handleDeviceLoss();
    std::snprintf(device->cardName, sizeof device->cardName, "%s",
                  kit::outputKind() == kit::OutputKind::Device ? State.deviceName : "no sound");
    device->port = 0;
    device->irq = 0;
    device->dma = 0;
}

void kitInstallTimer(uint32_t milliHertz, bool, void (*callback)()) {
    const Clock* clock = kit::outputClock();
    clock->stopTicker();
    if (!callback || milliHertz == 0) return;
    TimerCallback = callback;
    TimerRate = milliHertz;
    TimerAccumulated = 0;
    // At the clock's own rate the callback is the tick itself: nothing in between.
    clock->startTicker(milliHertz == TimerUnit ? callback : dividedTick);
}

void kitRemoveTimers() { kit::outputClock()->stopTicker(); }

void kitSetPosition(uint32_t play, int32_t order, int32_t row) {
    std::lock_guard<std::mutex> guard(MixLock);
    kit::seekPlaybackLocked(play, order, row, kit::playheadLocked());
}

const char* kitPlayerCredit() {
    // The numeric version only: distribution builds append revision and packaging tags.
    static char credit[64];
    const uint32_t version = openmpt_get_library_version();
    std::snprintf(credit, sizeof credit, "libopenmpt %u.%u.%u", (version >> 24) & 0xFF, (version >> 16) & 0xFF,
                  version & 0xFFFF);
    return credit;
}

void kitReadStats(SoundStats* stats) {
    kit::handleDeviceLoss();
    std::lock_guard<std::mutex> guard(MixLock);
    *stats = SoundStats{};
    stats->underruns = kit::underrunsLocked();
    stats->latencyUs = kit::latencyUsLocked();
    stats->offsetReads = State.offsetReads;
    if (State.offsetReads > 0) {
        stats->offsetMeanUs = static_cast<int32_t>(State.offsetSumUs / State.offsetReads);
        stats->offsetMinUs = State.offsetMinUs;
        stats->offsetMaxUs = State.offsetMaxUs;
    }
}

int32_t kitOrderCount(uint32_t module) {
    std::lock_guard<std::mutex> guard(MixLock);
    return kit::orderCountLocked(module);
}

void kitAudioOutFailure(char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s", kit::wavFailure().c_str());
}

void kitLoadFailure(char* why, size_t whySize) { std::snprintf(why, whySize, "%s", State.loadProblem.c_str()); }

const SoundKit ModuleKit = {.name = "libopenmpt",
                            .startup = kitStartup,
                            .configDialog = kitConfigDialog,
                            .initialise = kitInitialise,
                            .loadModule = kitLoadModule,
                            .playModule = kitPlayModule,
                            .readStatus = kitReadStatus,
                            .stopPlayback = kitStopPlayback,
                            .freeModule = kitFreeModule,
                            .close = kitClose,
                            .deviceInfo = kitDeviceInfo,
                            .installTimer = kitInstallTimer,
                            .removeTimers = kitRemoveTimers,
                            .setPosition = kitSetPosition,
                            .playerCredit = kitPlayerCredit,
                            .readStats = kitReadStats,
                            .orderCount = kitOrderCount,
                            .audioOutFailure = kitAudioOutFailure,
                            .loadFailure = kitLoadFailure};

}  // namespace

const SoundKit* moduleKit(const Settings& settings, const Clock* clock, const kit::AudioDevice* device) {
    State.settings = settings;
    State.audioOut = settings.audioOut ? settings.audioOut : "";
    State.settings.audioOut = nullptr;
    kit::setOutputClock(clock);
    kit::setOutputDevice(device);
    return &ModuleKit;
}

}  // namespace platform
