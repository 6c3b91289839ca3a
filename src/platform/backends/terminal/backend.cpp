// The terminal backend: the text screen, the keys and half-block video on the terminal, the real
// clock and the module kit. Chosen when no window can open and stdout is a terminal, or on request.
#include <cstdio>

#include "platform/backends.h"
#include "platform/machine/clock.h"
#include "platform/kit/kit.h"
#include "platform/backends/terminal/terminal.h"
#include "platform/backends/terminal/video.h"

namespace platform {
namespace {

void shutdownTerminal() {
    if (active().video) active().video->leaveGraphics();
    terminal::restore();
}

}  // namespace

bool createTerminalBackend(const Settings& settings, Platform& out, char* why, size_t whySize) {
    if (!terminal::stdoutIsTerminal()) {
        std::snprintf(why, whySize, "standard output is not a terminal");
        return false;
    }
    terminal::open();
    out.clock = realClock();
    out.text = terminal::textScreen();
    out.keys = terminal::keyboard();
    out.video = terminal::halfBlockCard(settings.squarePixels);
    // The dialogs on the terminal need someone typing into it and seeing it.
    Settings kitSettings = settings;
    kitSettings.interactive = terminal::stdinIsTerminal() && terminal::stdoutIsTerminal();
    out.kit = moduleKit(kitSettings, realClock(), sdlAudioDevice());
    out.shutdown = shutdownTerminal;
    out.framesDropped = terminal::framesDropped;
    return true;
}

}  // namespace platform
