// The music hand-over: the current module and playback and the play status the scenes read.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"

namespace driver {

void startMusic(ShowState& show) {
    const platform::SoundKit* kit = platform::active().kit;
    // Loop flag 0: neither module loops.
    show.PlayHandle = kit->playModule(show.ModuleHandle, 0);
    show.playOrders = kit->orderCount(show.ModuleHandle);
}

void changeMusic(ShowState& show, const char* fileName) {
    const platform::SoundKit* kit = platform::active().kit;
    stopMusic(show);
    if (show.ModuleHandle) kit->freeModule(show.ModuleHandle);
    if (show.WaitingModule && std::strcmp(fileName, show.waitingName) == 0) {
        show.ModuleHandle = show.WaitingModule;
        show.WaitingModule = 0;
        return;
    }
    char path[4096];
    show.ModuleHandle = kit->loadModule(dataFilePath(fileName, path, sizeof path));
}

void keepWaitingModule(ShowState& show, uint32_t module, const char* fileName) {
    freeWaitingModule(show);
    show.WaitingModule = module;
    std::snprintf(show.waitingName, sizeof show.waitingName, "%s", fileName);
}

void freeWaitingModule(ShowState& show) {
    if (show.WaitingModule) platform::active().kit->freeModule(show.WaitingModule);
    show.WaitingModule = 0;
}

void stopMusic(ShowState& show) {
    // Only one playback exists; once stopped there is nothing to stop a second time.
    if (show.PlayHandle) platform::active().kit->stopPlayback(show.PlayHandle);
    show.PlayHandle = 0;
}

platform::PlayStatus readPlayStatus(ShowState& show) {
    platform::active().kit->readStatus(show.PlayHandle, &show.CurrentPlayStatus);
    return show.CurrentPlayStatus;
}

bool musicEnded(const ShowState& show, const platform::PlayStatus& status) {
    return show.PlayHandle == 0 || (show.playOrders > 0 && status.position >= show.playOrders);
}

}  // namespace driver
