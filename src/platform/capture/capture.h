// The capture backend: the whole show on the virtual clock, as fast as the machine allows, into a
// video file with the music. No window and no audio device; the text start-up still prints on the
// terminal, and Escape or Ctrl+C there stop the capture.
//
// The pieces, each testable on its own:
//   the container   FILE's extension chooses it: .mkv (FFV1 + FLAC, lossless), .mp4 (H.264 yuv420p
//                   CRF 16 + AAC), .webm (VP9 + Opus). "none" renders the show on virtual time and
//                   writes no video (the frame log, the dumps and --audio-out still work).
//   the sampler     video frame k shows the screen as it stands at the end of the millisecond
//                   that holds show time start + k / fps s, where start is the moment graphics mode
//                   was set: the last presented image repeats, or a presented image that no sample
//                   falls on is dropped. With --sim-draw-ms N a presented image shows only once its
//                   N milliseconds of drawing have passed.
//   the scaler      RGB565 screen to 32-bit bgr0, every pixel a K x K block (nearest neighbour,
//                   channels widened by bit replication so 31 -> 255 and 63 -> 255).
//   the encoder     ffmpeg as a child process started without a shell, in two runs: during the
//                   show it encodes raw bgr0 frames from a pipe into a video-only file, while the
//                   music (exactly what the kit renders from the mode set on, sample for sample)
//                   goes to a raw s16le 48 kHz stereo file; afterwards a second run copies the
//                   video stream and encodes the music into the final file. Audio sample n and
//                   video frame k thus meet at the same show time. All of it is written beside
//                   FILE under temporary names; the result is renamed to FILE only when the show
//                   ran to its end.
//
// Lifetime: createCaptureBackend checks ffmpeg, the encoders and FILE before the show; the mode
// set starts ffmpeg; every millisecond of virtual time emits the video frames that have become due;
// leaving graphics emits the last ones; the backend's finish closes the pipe, waits for ffmpeg, adds
// the music and renames the file; shutdown on any other way out stops ffmpeg and removes the
// temporary files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::capture {

enum class Container { None, Matroska, Mp4, WebM };

// The container a capture file names: by its extension, compared without case, or the word
// "none". False for anything else (no extension, an unknown one, an empty name).
bool containerFor(const char* file, Container& container);

// The smallest whole scale that makes `height` rows at least 960 rows high (1 for 960 and more).
int defaultScale(int height);

// The shape of one pixel as the container records it (the sample aspect ratio): the 16:10 modes
// (320x200, 640x400) filled a 4:3 monitor, so their pixels are 5 wide by 6 high; every other mode,
// and every mode with `squarePixels` (--aspect square), has square pixels. Lowest terms.
void sampleAspect(int width, int height, bool squarePixels, int& numerator, int& denominator);

// Video frames due by the time the virtual clock reads `nowMs`: frame k belongs to show time
// startMs + k * 1000 / fps ms and is due once that millisecond is over (the screen then holds
// everything presented up to it), that is once startMs + k * 1000 / fps < nowMs. Returns the
// number of frames due in total, counted from frame 0; 0 while nowMs <= startMs.
uint64_t framesDue(uint64_t startMs, int fps, uint64_t nowMs);

// Converts an RGB565 screen (rows width * 2 bytes apart, little-endian pixels) to bgr0 pixels
// (bytes B, G, R, 0), each screen pixel a scale x scale block; `out` holds
// width * scale * height * scale pixels, rows width * scale pixels apart.
void scaleFrame(const uint8_t* screen, int width, int height, int scale, uint32_t* out);

// What one capture makes.
struct EncodeJob {
    std::string ffmpeg;     // absolute path of the program
    Container container = Container::Matroska;
    std::string videoFile;  // the first run's output: the video alone
    std::string audioFile;  // the music as raw s16le 48 kHz stereo
    std::string output;     // the second run's output: video and music
    int width = 0;          // frame size after scaling
    int height = 0;
    int fps = 60;
    int aspectNumerator = 1;
    int aspectDenominator = 1;
};

// The argument vectors of the two runs, program name first. The first reads raw frames from fd 3
// and writes `videoFile` in the container's format with its video codec and the sample aspect;
// the second copies that video stream and adds `audioFile` with the container's audio codec.
// Every file is named with ffmpeg's "file:" prefix, so that no name is ever read as an option, a
// protocol or a device. Never passed through a shell.
std::vector<std::string> encodeArguments(const EncodeJob& job);
std::vector<std::string> muxArguments(const EncodeJob& job);

// The first executable `program` in the colon-separated `searchPath` (empty entries mean the
// current directory, as in a shell); "" when there is none. A `program` containing a slash is
// taken as it is when executable.
std::string findProgram(const char* program, const char* searchPath);

// The encoders that `container` needs and that the ffmpeg listing (`ffmpeg -encoders` output)
// does not have, comma-separated; "" when all are there.
std::string missingEncoders(Container container, const std::string& encoderListing);

// The progress line (without the carriage return): show time as m:ss.s, the video frames written
// and the speed as a multiple of real time.
std::string progressLine(uint64_t showMs, uint64_t frames, double speed);

// ---- the child process ----------------------------------------------------------------------

// Starts `argv` (argv[0] an absolute path) with no shell: stdin from /dev/null unless
// `stdinFd` >= 0, stdout to `stdoutFd` (or /dev/null when < 0), stderr to `stderrFd` (or /dev/null),
// and `extraFds` at 3, 4, ... in order. Nothing else of this process's descriptors reaches the
// child. The child runs in a process group of its own (a Ctrl+C on the terminal reaches only this
// program, which then stops the child itself) and is killed if this program dies first. Returns
// the pid, or -1 when the fork failed.
pid_t spawnChild(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd,
                 const std::vector<int>& extraFds);

// Waits for the child; its exit status, or 128 + signal number when a signal ended it.
int waitChild(pid_t pid);

// Asks the child to stop (SIGTERM), waits up to `graceMs` of real time, then kills it (SIGKILL) and
// reaps it either way.
void stopChild(pid_t pid, int graceMs);

// ---- the encoder ------------------------------------------------------------------------------

// Starts the first ffmpeg run for `job` and opens the music file. `stopRequested` (may be nullptr)
// is asked when a signal interrupts a write that waits for ffmpeg: true gives the frame up. False
// with a reason when a file, the pipe or the process could not be made.
bool startEncoder(const EncodeJob& job, bool (*stopRequested)(), char* why, size_t whySize);
// True while an encoder runs (started and neither finished nor aborted).
bool encoderRunning();
// Writes one frame of job.width * job.height bgr0 pixels to the video pipe, waiting while ffmpeg
// catches up. False once the encoder has failed (the reason is kept for encoderFailure) or the
// write was given up on a stop request (errno EINTR, no failure).
bool writeVideoFrame(const uint32_t* pixels);
// Appends interleaved stereo 16-bit frames to the music file.
void writeAudio(const int16_t* frames, uint32_t count);
// Closes the pipe and the music file, waits for the first run, runs the second one and removes the
// intermediate files; true when both runs exited with status 0 and `output` is complete. A stop
// request during the waits stops ffmpeg: false with no failure.
bool finishEncoder();
// Stops ffmpeg at once (pipe closed, SIGTERM, SIGKILL after a second) and reaps it; removes the
// intermediate files. `output` is the caller's to remove.
void abortEncoder();
// Why the encoder failed: "" while it has not; the last lines ffmpeg printed are included.
const std::string& encoderFailure();

}  // namespace platform::capture
