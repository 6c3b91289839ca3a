// The browser page as the machine: the page's screen for the card and the text screen, the keys of the
// page, Web Audio for the music, and the browser's clock. Built with emscripten only (make web).
//
// The show's loops block; on the page every wait of the clock yields to the browser (emscripten's
// Asyncify), so the page keeps drawing, playing and taking keys while the show waits. The parts:
//   web_backend.cpp  the backend records: card, text screen, keys; what goes to the screen
//   web_clock.cpp    the browser clock (performance.now) whose waits yield
//   web_audio.cpp    Web Audio as the kit's device: buffers scheduled ahead on the audio clock
//   web_monitor.cpp  the numbers of the monitor's look, which the page's screen asks for
// The page's own JavaScript (web/) fetches the data files, unlocks audio on the first gesture and
// draws the screen; these files reach it through the functions of web/library_vorex.js.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform::kit {
struct AudioDevice;
}

namespace platform::web {

// The browser clock: microseconds since the page's show began, waits that yield to the browser,
// and the 1 kHz tick delivered on every yield and catch-up.
const Clock* browserClock();
// Sets the clock back to 0 and drops the ticker (a new run of the show on the same page).
void resetBrowserClock();
// Called by the clock on every return from the browser: the backend redraws what changed, the
// audio output schedules what is due. nullptr removes it.
void setYieldHook(void (*hook)());

// Web Audio as the kit's audio device.
const kit::AudioDevice* webAudioDevice();
// The audio's turn on a yield: the null output's pump, and the music the device needs next
// rendered and scheduled.
void pumpAudio();

}  // namespace platform::web
