// The capture backend: the whole show on the virtual clock, as fast as the machine allows, into a
// video file with the music. No window and no audio device; the text start-up still prints on the
// terminal, and Escape or Ctrl+C there stop the capture.
//
// The pieces, each testable on its own:
//   the container   FILE's extension chooses it: .mkv (MagicYUV RGB + FLAC, lossless), .mp4
//                   (H.264 yuv420p CRF 16 + AAC), .webm (VP9 + Opus). "none" renders the show on
//                   virtual time and writes no video (the frame log, the dumps and --audio-out
//                   still work).
//   the frame       one size for the whole file: a 4:3 picture of 640x480 times the scale (1 for
//                   the lossless file, 2 for the sharing formats, where 4:2:0 colour and lossy
//                   coding no longer smear the pixels). The text screen (the VGA text mode with
//                   8-pixel cells, 640x400) and every graphics mode fill it as they filled the
//                   monitor, nearest neighbour, so the report, the show and the closing lines
//                   are one video.
//   the sampler     video frame k shows the screen as it stands at the end of the millisecond
//                   that holds show time k / fps s from the program's start: the text screen as
//                   written by then (blink phases included), or the last presented image; a
//                   presented image that no sample falls on is dropped. With --sim-draw-ms N a
//                   presented image shows only once its N milliseconds of drawing have passed.
//                   After the closing lines the video goes on for three seconds.
//   the scaler      RGB565 screen to 32-bit pixels, channels widened by bit replication so
//                   31 -> 255 and 63 -> 255, then fitted into the frame's three planes (G, B, R).
//                   With --capture-crt the screen is drawn into its box by the monitor's look
//                   (machine/crt.h) instead, on every core, and the text screen with its 9-pixel
//                   cells (720x400) as the monitor showed it.
//   the stream      the show reaches ffmpeg as a live Matroska stream on one pipe: uncompressed
//                   planar frames, 24 bits a pixel, and the music (what the kit renders, sample for sample, with
//                   silence where it renders none, so that the music starts where it starts in the
//                   show), each block with its show time, so audio sample n and video frame k meet
//                   at the same moment. Only a frame whose picture differs from the one sent before
//                   it is sent (and the very first, and the last three; see closingFrames): the
//                   screen's repeats cost neither the pipe nor the encoder anything, and every
//                   container keeps them as time stamps (a variable frame rate on the grid of the
//                   capture rate).
//   the encoder     ffmpeg as a child process started without a shell, reading the stream and
//                   writing the file beside FILE under a temporary name; the result is renamed to
//                   FILE only when the show ran to its end.
//
// Lifetime: createCaptureBackend checks ffmpeg, the encoders and FILE and starts ffmpeg before
// the show; every millisecond of virtual time passes on its music and emits the video frames that
// have become due; the backend's finish shows the closing screen for three seconds, sends the
// last frames, closes the pipe, waits for ffmpeg and renames the file; shutdown on any other way
// out stops ffmpeg and removes the temporary file.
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

// Every video frame is a 4:3 picture of CanvasWidth x CanvasHeight pixels times the capture's
// scale, whatever the screen shows: the text mode and every graphics mode fill it as they filled
// the monitor, so one file holds the report, the show and the closing lines at one size.
constexpr int CanvasWidth = 640;
constexpr int CanvasHeight = 480;

// The scale used when none is asked for: 1 for the lossless container (and "none"), 2 for the
// sharing formats (1280x960, where 4:2:0 colour and lossy coding no longer smear the pixels); 3
// with the monitor's look (1920x1440, where every scan line has three rows or more).
int defaultScale(Container container, bool crt);

// Where a picture of displayed shape shapeWidth:shapeHeight goes in a canvasWidth x canvasHeight
// frame: as large as fits, centred.
void canvasRect(int shapeWidth, int shapeHeight, int canvasWidth, int canvasHeight, int& left, int& top, int& width,
                int& height);

// Draws a picture of width x height pixels (rows width apart, 32-bit words 0xXXRRGGBB as
// scaleFrame and the text-mode renderer make them) into a canvasWidth x canvasHeight frame of three
// planes, each canvasWidth * canvasHeight bytes: green, then blue, then red (the order the lossless
// encoders take, so ffmpeg encodes the frames as they come). As large as fits in the displayed shape
// shapeWidth:shapeHeight, centred on black, nearest neighbour (a 4:3 shape fills the frame).
void fitToCanvas(const uint32_t* source, int width, int height, int shapeWidth, int shapeHeight, uint8_t* planes,
                 int canvasWidth, int canvasHeight);

// Video frames due by the time the virtual clock reads `nowMs`: frame k belongs to show time
// startMs + k * 1000 / fps ms and is due once that millisecond is over (the screen then holds
// everything presented up to it), that is once startMs + k * 1000 / fps < nowMs. Returns the
// number of frames due in total, counted from frame 0; 0 while nowMs <= startMs.
uint64_t framesDue(uint64_t startMs, int fps, uint64_t nowMs);

// The frames sent again at the end of a video of `frames` frames whose last sent frame was
// `lastSent` (none when `anySent` is false): the last three, those not sent yet, in order. A video
// ending on sparse frames would otherwise end at its last change, or have its last frame's length
// guessed by the muxer from the gaps before it; three consecutive frames at the end make the video
// last exactly as long as its music.
std::vector<uint64_t> closingFrames(uint64_t frames, bool anySent, uint64_t lastSent);

// Converts an RGB565 screen (rows width * 2 bytes apart, little-endian pixels) to 32-bit pixels
// (bytes B, G, R, 255), each screen pixel a scale x scale block; `out` holds
// width * scale * height * scale pixels, rows width * scale pixels apart.
void scaleFrame(const uint8_t* screen, int width, int height, int scale, uint32_t* out);

// Show time of video frame `index` in nanoseconds: index / fps s, rounded to the nearest ns.
uint64_t frameTimeNs(uint64_t index, int fps);

// The live Matroska stream ffmpeg reads the show from. The header: track 1, uncompressed video of
// width x height pixels as fitToCanvas draws them (planes G, B, R; rows from the top), each frame lasting
// 1/fps s unless the next comes sooner; track 2, the music as 16-bit stereo at 48 kHz; time stamps
// in nanoseconds; the segment's size left open. Then one cluster per block: its time and a single
// key-frame block of `bytes` that follow the header.
constexpr int VideoTrack = 1;
constexpr int AudioTrack = 2;
std::vector<uint8_t> matroskaStreamHeader(int width, int height, int fps);
std::vector<uint8_t> matroskaBlockHeader(int track, uint64_t timeNs, size_t bytes);

// What one capture makes.
struct EncodeJob {
    std::string ffmpeg;     // absolute path of the program
    Container container = Container::Matroska;
    std::string output;     // the file ffmpeg writes
    int width = 0;          // frame size after scaling
    int height = 0;
    int fps = 60;
};

// The argument vector of the ffmpeg run, program name first: it reads the show's stream from fd 3
// and writes `output` in the container's format with its codecs, square pixels, and the stream's
// time stamps on the grid of `fps` frames a second (only the frames sent are encoded).
// The file is named with ffmpeg's "file:" prefix, so that no name is ever read as an option, a
// protocol or a device. Never passed through a shell.
std::vector<std::string> encodeArguments(const EncodeJob& job);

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

// Starts ffmpeg for `job` and sends it the stream's header. `stopRequested` (may be nullptr) is
// asked when a signal interrupts a write that waits for ffmpeg: true gives the frame up. False
// with a reason when the pipe or the process could not be made.
bool startEncoder(const EncodeJob& job, bool (*stopRequested)(), char* why, size_t whySize);
// True while an encoder runs (started and neither finished nor aborted).
bool encoderRunning();
// The buffer to draw the next new picture into: job.width * job.height * 3 bytes, the planes as
// fitToCanvas draws them, black or holding an older frame. Frames go to ffmpeg without a copy, so
// the buffers take turns, and this waits (rarely) until ffmpeg has read the one it gives. nullptr
// once the encoder has failed or when a stop request ended the wait.
uint8_t* videoFrameBuffer();
// Writes the picture last drawn into videoFrameBuffer()'s buffer as video frame `index` (shown from
// index / fps s on) to the pipe, after the music written before it, waiting while ffmpeg catches
// up; the same picture may be written again as a later frame. Indexes must grow; a frame that is
// left out goes on showing the one before it. False once the encoder has failed (the reason is
// kept for encoderFailure) or the write was given up on a stop request (errno EINTR, no failure).
bool writeVideoFrame(uint64_t index);
// Appends interleaved stereo 16-bit frames to the music, which starts with frame 0's time. It is
// sent in blocks of up to a tenth of a second, and before each video frame.
void writeAudio(const int16_t* frames, uint32_t count);
// Sends the music still held, closes the pipe and waits for ffmpeg; true when it exited with
// status 0 and `output` is complete. A stop request during the wait stops ffmpeg: false with no
// failure.
bool finishEncoder();
// Stops ffmpeg at once (pipe closed, SIGTERM, SIGKILL after a second) and reaps it. `output` is
// the caller's to remove.
void abortEncoder();
// Why the encoder failed: "" while it has not; the last lines ffmpeg printed are included.
const std::string& encoderFailure();

}  // namespace platform::capture
