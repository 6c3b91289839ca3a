// What a host's audio device is to the kit: a small record the host fills (SDL audio on the desktop,
// backends/sdl/audio.cpp; Web Audio on the page, backends/web/web_audio.cpp), and the one call
// through which it takes the music. Everything else of an output (the play head, the null and
// virtual outputs, the WAV file, the hand-over when a device goes away) is the kit's own
// (kit/outputs.cpp), the same on every host.
//
// Threads: the program thread calls the slots, except where a slot says "under the mixer's lock":
// those the kit calls holding the lock that the device's own calls to renderForDevice also take.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::kit {

struct AudioDevice {
    const char* name;
    // The host's output devices for the "/S" dialog: calls `add(context, name)` for each.
    // nullptr where the host offers no choice: "/S" then keeps the default without a dialog.
    void (*listOutputs)(void (*add)(void* context, const char* name), void* context);
    // Opens the output `deviceName` (nullptr: the default one) at MixRate, stereo float, and writes
    // the name of what opened into `openedName`; from then on the device takes its music through
    // renderForDevice. False when nothing opens.
    bool (*open)(const char* deviceName, char* openedName, size_t openedNameSize);
    // Closes it; it asks for nothing more afterwards. Called without the mixer's lock, since
    // closing may wait for the device's thread, which may be waiting for the lock.
    void (*close)();
    // Under the mixer's lock: the clock time (microseconds) up to which the music handed over so
    // far keeps playing; `nowUs` when the device has had none yet. What is queued behind the play
    // head is the part of that still ahead of now; a lost device ran dry at that time.
    uint64_t (*playsUntilUsLocked)(uint64_t nowUs);
    // Under the mixer's lock: the times the device ran dry (an underrun) since it opened.
    uint32_t (*underrunsLocked)();
    // True once the open device has gone (unplugged, its sound server stopped): the kit then closes
    // it and goes on with the null output from the moment its music ran out.
    bool (*lost)();
    // Calls `pump` about every 20 ms until given nullptr (a thread on the desktop, the browser's
    // turns on the page): the null output renders what is due there between status reads, so that
    // the mixing work is spread out.
    void (*setPump)(void (*pump)());
    // Lets go of the host's audio layer when the kit closes; it comes up again on the next open or
    // listing. nullptr when there is nothing to let go of.
    void (*release)();
};

// The device's thread (or turn) asking for `frames` interleaved stereo frames: while the device
// output is the one open, `noteLocked(nowUs)` (when given) records the call for the device's own
// figures and the music is rendered into `out`, all under the mixer's lock; otherwise `out` gets
// silence (an output being handed over plays nothing more of the music). True when music went out.
bool renderForDevice(float* out, uint32_t frames, void (*noteLocked)(uint64_t nowUs));

}  // namespace platform::kit
