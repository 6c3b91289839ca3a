// The music hand-over: the current module and playback and the play status the scenes read.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"

namespace driver {

uint32_t ModuleHandle = 0;
uint32_t PlayHandle = 0;
uint32_t WaitingModule = 0;
platform::PlayStatus CurrentPlayStatus{};

namespace {

char WaitingName[64] = "";
// The orders of the module playing now: its status reads this position once it has ended.
int32_t PlayOrders = 0;

}  // namespace

void startMusic() {
    const platform::SoundKit* kit = platform::active().kit;
    // Loop flag 0: neither module loops.
    PlayHandle = kit->playModule(ModuleHandle, 0);
    PlayOrders = kit->orderCount(ModuleHandle);
}

void changeMusic(const char* fileName) {
    const platform::SoundKit* kit = platform::active().kit;
    stopMusic();
    if (ModuleHandle) kit->freeModule(ModuleHandle);
    if (WaitingModule && std::strcmp(fileName, WaitingName) == 0) {
        ModuleHandle = WaitingModule;
        WaitingModule = 0;
        return;
    }
    char path[4096];
    ModuleHandle = kit->loadModule(dataFilePath(fileName, path, sizeof path));
}

void keepWaitingModule(uint32_t module, const char* fileName) {
    freeWaitingModule();
    WaitingModule = module;
    std::snprintf(WaitingName, sizeof WaitingName, "%s", fileName);
}

void freeWaitingModule() {
    if (WaitingModule) platform::active().kit->freeModule(WaitingModule);
    WaitingModule = 0;
}

void stopMusic() {
    // Only one playback exists; once stopped there is nothing to stop a second time.
    if (PlayHandle) platform::active().kit->stopPlayback(PlayHandle);
    PlayHandle = 0;
}

platform::PlayStatus readPlayStatus() {
    platform::active().kit->readStatus(PlayHandle, &CurrentPlayStatus);
    return CurrentPlayStatus;
}

bool musicEnded(const platform::PlayStatus& status) {
    return PlayHandle == 0 || (PlayOrders > 0 && status.position >= PlayOrders);
}

}  // namespace driver
