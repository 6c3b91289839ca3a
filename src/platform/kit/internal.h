// The kit's parts as its files share them: the mixer (mixer.cpp), the outputs and the WAV writer
// (outputs.cpp), the device dialog (dialog.cpp). kit.cpp ties them into the SoundKit record.
//
// Threads: the program thread calls the kit's operations; the device's audio thread (or the null
// output's pump) renders. Both meet under MixLock: every function named ...Locked expects the
// caller to hold it, every other one takes it itself or needs no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/kit/device.h"
#include "platform/kit/kit.h"

struct openmpt_module;

namespace platform::kit {

// The mixer's lock, where the device's audio thread (or the null output's pump) and the program
// thread meet. Global as the one sound card is: every file of the kit, and every thread that
// renders, must take the same lock.
extern std::mutex MixLock;

// ---- Mixer ---------------------------------------------------------------------------------
constexpr int MaxModules = 8;

// Takes ownership of a loaded module; returns its handle (1..MaxModules) or 0 when all are taken.
uint32_t addModuleLocked(openmpt_module* module);
// Detaches a module from its handle (stopping its playback with the fade) and returns it for the
// caller to destroy outside the lock; nullptr for an unknown handle.
openmpt_module* removeModuleLocked(uint32_t module, uint64_t playhead);
// Starts `module` from order 0 (a new play handle, or 0 for an unknown module); the status reads
// order 0, row 0 from `playhead` on. A playback in progress is stopped with the fade first.
uint32_t startPlaybackLocked(uint32_t module, bool loop, uint64_t playhead);
// Stops `play` with the fade; its status stays where it was heard at `playhead`.
void stopPlaybackLocked(uint32_t play, uint64_t playhead);
// Moves `play` to (order, row); the status reads it from `playhead` on.
void seekPlaybackLocked(uint32_t play, int32_t order, int32_t row, uint64_t playhead);
// The status of `play` for the frame at `playhead`; zeros for an unknown play handle.
PlayStatus statusAtLocked(uint32_t play, uint64_t playhead);
// The orders of a loaded module; 0 for an unknown handle.
int32_t orderCountLocked(uint32_t module);
// The current play handle (0 when none plays).
uint32_t currentPlayLocked();
// Renders `frames` interleaved stereo float frames into `out` (the music, the tail of a stopped
// playback, silence) and passes them to the WAV writer.
void renderLocked(float* out, uint32_t frames);
// Frames rendered since the mixer was reset.
uint64_t framesRenderedLocked();
// Stops everything, destroys every module, sets the frame count to 0.
void resetMixerLocked();

// ---- Outputs -------------------------------------------------------------------------------
// Device: the host's AudioDevice (device.h) plays the music; Null: rendered and discarded at the
// clock's pace; Virtual: rendered as the virtual clock's milliseconds pass.
enum class OutputKind { None, Device, Null, Virtual };

// The clock every output and the timer use, and the host's device (nullptr: none), set by moduleKit.
void setOutputClock(const Clock* clock);
const Clock* outputClock();
void setOutputDevice(const AudioDevice* device);
const AudioDevice* outputDevice();

// Opens the device's output `deviceName` (nullptr: the default one); false when there is no device
// or it does not open. Writes the name of what opened into `openedName`.
bool openDeviceOutput(const char* deviceName, char* openedName, size_t openedNameSize);
// Starts the null output: rendering at the clock's pace from the current frame on.
void openNullOutput();
// Hooks rendering to the virtual clock's milliseconds.
void openVirtualOutput();
// Closes whichever output is open; afterwards nothing renders.
void closeOutput();
OutputKind outputKind();
// Program thread: when the device has gone, closes it and continues on the null output from the
// moment its music ran out. True when it switched.
bool handleDeviceLoss();
// The frame at the output's play head now, never going back; `atUs` (when given) receives the
// clock time it was taken for. The null output renders up to the clock first, so what it reports
// has been rendered.
uint64_t playheadLocked(uint64_t* atUs = nullptr);
// The clock's time in microseconds (a helper for the status figures).
uint64_t nowMicroseconds();
// Underruns counted and the queue estimate, for SoundStats.
uint32_t underrunsLocked();
int32_t latencyUsLocked();

// ---- WAV file and sink of the rendered music ------------------------------------------------
// Creates (or empties) the file and writes its header; false when it cannot (wavFailure says why).
bool openWav(const char* path);
// Closes the file and forgets it and any failure: a run without a WAV file.
void forgetWav();
// Converts to 16 bits (clamped, truncated toward zero) and hands the samples to the WAV file and
// the rendered-audio sink.
void writeWavLocked(const float* frames, uint32_t count);
// Writes what is still buffered and the header with the frames the file really holds, and closes it.
void closeWav();
// Why the WAV file is not complete: "" while all the music rendered since openWav has reached it;
// else one line naming the file and the error, and once closed, how much of the music it holds.
std::string wavFailure();

// ---- Device dialog ---------------------------------------------------------------------------
enum class DeviceChoice { Default, Named, NoSound };
// The "/S" dialog on the active text screen and keys: "default output", the device's outputs and
// "no sound". Fills `name` for DeviceChoice::Named. Escape (or a quit request) keeps the default,
// and so does a host whose device offers no choice, without a dialog.
DeviceChoice runDeviceDialog(char* name, size_t nameSize);

}  // namespace platform::kit
