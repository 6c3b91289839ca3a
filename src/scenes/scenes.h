// scenes — the show's three timelines, each a frame loop keyed to the music's order position and
// row. The caller (the show) runs them in order once graphics mode is on and hands each one its
// Stage: everything a scene takes from the program around it arrives there, as values and calls,
// the frame block it draws into among them. What a scene builds and loads (its tables, its
// pictures) is a record of its own, made when it starts and gone when it returns.
#pragma once

#include <cstdint>
#include <functional>

#include "fx/fx.h"
#include "platform/platform.h"

namespace scenes {

// What a scene uses from the show: calls into the show's state, which the scene never sees. Every
// slot is set.
struct Stage {
    // Plays the current module from order 0, once.
    std::function<void()> startMusic;
    // The music's order position and row now (all zero while nothing plays).
    std::function<platform::PlayStatus()> readStatus;
    // True once the music has nothing more to play as of `status`, the status just read: the
    // playback reached the end of its module, or none was started. A scene's waits end there as at
    // the position they wait for, so a module shorter than the scene cannot hold the show forever.
    std::function<bool(const platform::PlayStatus& status)> musicEnded;
    // Restarts the frame pacer at `framesPerSecond` (1..255).
    std::function<void(uint8_t framesPerSecond)> startPacer;
    // Once per pass of a frame loop: true to draw and present this pass, false to skip drawing.
    // Escape ends the show from inside and does not return.
    std::function<bool()> paceFrame;
    // Waits `us` microseconds; a stop request ends the show from inside and does not return.
    std::function<void(uint32_t us)> wait;
    // Reads `count` words of the archive member `name` into `destination`. A missing member
    // leaves the destination as it was (the show goes on without the picture).
    std::function<void(const char* name, uint16_t* destination, uint32_t count)> loadMember;
    // Shows a 320x200 frame with packed rows (the WorkBuffer, a 200-row window of the frame block,
    // a loaded picture): at the next retrace when the show waits for it (present), or at once (blit).
    std::function<void(fx::Frame frame)> present;
    std::function<void(fx::Frame frame)> blit;
    // The frame block the scenes draw into: the WorkBuffer (rows 0..199) with the SecondBuffer
    // directly below it (rows 200..399). Valid from the mode set until the closing.
    std::function<fx::Frame()> frameBlock;
};

// Lens and title: warning picture, module 1 started, caption, shaking title, fade. Returns when
// module 1 reaches position 5.
void runLensScene(const Stage& stage);
// Water and credits: starts module 2, rising water, three credit pairs, fade. Returns at position 6.
void runWaterScene(const Stage& stage);
// Tunnel and figure: tunnel flight, rising shadow and figure, logo finale. Returns at position 14.
void runTunnelScene(const Stage& stage);

// Random source for the title's jitter (std::rand by default); tests fix it.
using RandomSource = int (*)();
void setTitleRandom(RandomSource source);

}  // namespace scenes
