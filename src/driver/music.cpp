// The music hand-over: the current module and playback and the play status the scenes read.
#include "driver/driver.h"

namespace driver {

uint32_t ModuleHandle = 0;
uint32_t PlayHandle = 0;
platform::PlayStatus CurrentPlayStatus{};

void startMusic() {
    // Loop flag 0: neither module loops.
    PlayHandle = platform::active().kit->playModule(ModuleHandle, 0);
}

void changeMusic(const char* fileName) {
    const platform::SoundKit* kit = platform::active().kit;
    stopMusic();
    if (ModuleHandle) kit->freeModule(ModuleHandle);
    char path[4096];
    ModuleHandle = kit->loadModule(dataFilePath(fileName, path, sizeof path));
}

void stopMusic() {
    // Only one playback exists; once stopped there is nothing to stop a second time.
    if (PlayHandle) platform::active().kit->stopPlayback(PlayHandle);
    PlayHandle = 0;
}

void readPlayStatus() { platform::active().kit->readStatus(PlayHandle, &CurrentPlayStatus); }

}  // namespace driver
