// The encoder: ffmpeg as a child process, reading the show as a live Matroska stream from one pipe:
// the video frames and the music interleaved by show time. One input carries both, so ffmpeg
// never waits on one stream while the show waits for it to read the other.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/backends/capture/capture.h"

extern char** environ;

namespace platform::capture {
namespace {

constexpr int PipeBytes = 1 << 20;     // asked for the video pipe: fewer wake-ups per frame
constexpr int StopGraceMs = 1000;      // ffmpeg's time to go after SIGTERM on an abort
constexpr size_t LogTailBytes = 4096;  // what is read back of ffmpeg's messages
constexpr int StopPollMs = 50;         // longest wait for ffmpeg before a stop request is seen

constexpr int FrameBuffers = 4;        // frames drawn in turn while the pipe may still hold the others

constexpr uint64_t MusicRate = 48000;
constexpr size_t MusicBlockFrames = MusicRate / 10;  // music is sent at least every tenth of a second

struct EncoderState {
    EncodeJob job;
    pid_t pid = -1;
    int videoFd = -1;
    int logFd = -1;
    size_t frameBytes = 0;
    bool running = false;
    bool stopped = false;  // a stop request ended a wait for ffmpeg
    std::string failure;
    bool (*stopRequested)() = nullptr;
    std::vector<int16_t> music;   // stereo frames not sent yet
    uint64_t musicSent = 0;       // stereo frames sent
    // The frames are handed to the pipe by reference (vmsplice): the pipe holds the buffer's pages,
    // not a copy, until ffmpeg reads them, so a buffer is drawn into again only once ffmpeg has
    // read past the last byte it was sent as.
    std::vector<uint8_t> buffers[FrameBuffers];
    uint64_t buffersEnd[FrameBuffers] = {};  // stream offset just past each buffer's last sending
    int current = 0;              // the buffer drawn last
    uint64_t written = 0;         // bytes put into the pipe
};
EncoderState Enc;

// Writes everything; with `byReference` the bytes are handed to the pipe by reference (vmsplice)
// and must stay unchanged until ffmpeg has read them (see EncoderState::buffers). The pipe does not
// block: while ffmpeg is busy the write waits in poll, and looks at least every StopPollMs whether
// the user asked to stop; then the frame is given up (false with errno EINTR). A blocking write
// would be restarted after the signal and hold the stop until ffmpeg had taken the whole frame, or
// forever if ffmpeg hangs.
bool writeAll(int fd, const uint8_t* bytes, size_t size, bool byReference = false) {
    while (size > 0) {
        if (Enc.stopRequested && Enc.stopRequested()) {
            errno = EINTR;
            return false;
        }
        iovec part{const_cast<uint8_t*>(bytes), size};
        const ssize_t n = byReference ? ::vmsplice(fd, &part, 1, SPLICE_F_NONBLOCK) : ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A system that refuses vmsplice (a sandbox) gets the bytes copied.
            if (byReference && (errno == ENOSYS || errno == EPERM)) {
                byReference = false;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, StopPollMs) < 0 && errno != EINTR) return false;
            continue;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        Enc.written += static_cast<uint64_t>(n);
    }
    return true;
}

// The last lines ffmpeg wrote to its log, joined into one line.
std::string logTail() {
    if (Enc.logFd < 0) return "";
    struct stat info{};
    if (::fstat(Enc.logFd, &info) != 0 || info.st_size <= 0) return "";
    const off_t size = info.st_size;
    const off_t from = size > static_cast<off_t>(LogTailBytes) ? size - static_cast<off_t>(LogTailBytes) : 0;
    std::string text(static_cast<size_t>(size - from), '\0');
    const ssize_t n = ::pread(Enc.logFd, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // The last three lines say what went wrong; older ones are context the user rarely needs.
    size_t start = text.size();
    for (int lines = 0; lines < 3 && start != std::string::npos && start > 0; ++lines)
        start = text.rfind('\n', start - 1);
    std::string tail = text.substr(start == std::string::npos ? 0 : start + 1);
    for (char& c : tail)
        if (c == '\n' || c == '\r') c = ' ';
    return tail;
}

void setFailure(const std::string& what) {
    if (!Enc.failure.empty()) return;
    const std::string tail = logTail();
    Enc.failure = tail.empty() ? what : what + ": " + tail;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int makeLog() {
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error || folder.empty()) folder = "/tmp";
    std::string path = folder + "/vorex-ffmpeg-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    // Nobody else needs the name: the file goes away with its last descriptor.
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

// Sends the music held so far as one block, stamped with the time of its first frame.
bool sendMusic() {
    if (Enc.music.empty()) return true;
    const size_t bytes = Enc.music.size() * sizeof(int16_t);
    const uint64_t timeNs = Enc.musicSent * 1000000000ull / MusicRate;
    const std::vector<uint8_t> header = matroskaBlockHeader(AudioTrack, timeNs, bytes);
    // Little-endian 16-bit, the byte order of every machine this builds for.
    if (!writeAll(Enc.videoFd, header.data(), header.size()) ||
        !writeAll(Enc.videoFd, reinterpret_cast<const uint8_t*>(Enc.music.data()), bytes))
        return false;
    Enc.musicSent += Enc.music.size() / 2;
    Enc.music.clear();
    return true;
}

// A write to the pipe failed: the user stopped the show (errno EINTR), or ffmpeg went away.
void writeFailed() {
    if (errno != EINTR) setFailure("ffmpeg stopped reading the video");
}

}  // namespace

pid_t spawnChild(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd,
                 const std::vector<int>& extraFds) {
    if (argv.empty() || extraFds.size() > 13) return -1;
    // Everything the child touches is prepared here: after fork it may only make system calls.
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int wanted[16];
    wanted[0] = stdinFd >= 0 ? stdinFd : devNull;
    wanted[1] = stdoutFd >= 0 ? stdoutFd : devNull;
    wanted[2] = stderrFd >= 0 ? stderrFd : devNull;
    const int count = 3 + static_cast<int>(extraFds.size());
    for (size_t i = 0; i < extraFds.size(); ++i) wanted[3 + i] = extraFds[i];
    const pid_t parent = ::getpid();
    // Every signal stays blocked from before the fork until the child has put the default handlers
    // back: a signal sent to the child at once (an abort right after the start) must not run a
    // copy of one of this program's handlers, which would swallow it and let the child go on to exec.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own process group: the terminal's Ctrl+C is ours to handle, not ffmpeg's.
        ::setpgid(0, 0);
        // Killed with us, whatever way we go (even _exit after a second Ctrl+C).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        struct sigaction standard{};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Lift the descriptors clear of 0..count-1 first, so that placing one never overwrites
        // another that is still to be placed.
        int lifted[16];
        for (int i = 0; i < count; ++i) lifted[i] = wanted[i] >= 0 ? ::fcntl(wanted[i], F_DUPFD, 64) : -1;
        for (int i = 0; i < count; ++i)
            if (lifted[i] < 0 || ::dup2(lifted[i], i) < 0) ::_exit(127);
        ::close_range(static_cast<unsigned>(count), ~0U, 0);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (devNull >= 0) ::close(devNull);
    return pid;
}

namespace {

// Waits for a child of the encoder; a stop request (Ctrl+C while ffmpeg finishes) stops it instead.
// -1 when it was stopped.
int waitOrStop(pid_t pid) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
        if (done < 0 && errno != EINTR) return -1;
        if (Enc.stopRequested && Enc.stopRequested()) {
            stopChild(pid, StopGraceMs);
            Enc.stopped = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

int waitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void stopChild(pid_t pid, int graceMs) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    waitChild(pid);
}

bool startEncoder(const EncodeJob& job, bool (*stopRequested)(), char* why, size_t whySize) {
    Enc = EncoderState{};
    Enc.job = job;
    Enc.stopRequested = stopRequested;
    // A write to a pipe whose reader has gone must come back as EPIPE, not end the program.
    ::signal(SIGPIPE, SIG_IGN);
    int video[2] = {-1, -1};
    if (::pipe2(video, O_CLOEXEC) != 0) {
        std::snprintf(why, whySize, "no pipe for ffmpeg: %s", std::strerror(errno));
        return false;
    }
    Enc.logFd = makeLog();
    Enc.pid = spawnChild(encodeArguments(job), -1, -1, Enc.logFd, {video[0]});
    ::close(video[0]);
    if (Enc.pid < 0) {
        std::snprintf(why, whySize, "ffmpeg could not be started: %s", std::strerror(errno));
        ::close(video[1]);
        closeFd(Enc.logFd);
        return false;
    }
    Enc.videoFd = video[1];
    // A bigger pipe is only a speed-up; the default works as well.
    ::fcntl(Enc.videoFd, F_SETPIPE_SZ, PipeBytes);
    ::fcntl(Enc.videoFd, F_SETFL, ::fcntl(Enc.videoFd, F_GETFL) | O_NONBLOCK);
    Enc.frameBytes = static_cast<size_t>(job.width) * job.height * 3;
    for (std::vector<uint8_t>& buffer : Enc.buffers) buffer.assign(Enc.frameBytes, 0);
    Enc.music.reserve(2 * MusicBlockFrames);
    Enc.running = true;
    const std::vector<uint8_t> header = matroskaStreamHeader(job.width, job.height, job.fps);
    if (!writeAll(Enc.videoFd, header.data(), header.size())) {
        std::snprintf(why, whySize, "ffmpeg does not read the video: %s", std::strerror(errno));
        abortEncoder();
        return false;
    }
    return true;
}

bool encoderRunning() { return Enc.running; }

uint8_t* videoFrameBuffer() {
    if (!Enc.running || !Enc.failure.empty()) return nullptr;
    const int next = (Enc.current + 1) % FrameBuffers;
    // Nearly always read long ago: the pipe holds less than the other buffers together. What
    // ffmpeg has read is what was written less what the pipe still holds.
    for (;;) {
        int unread = 0;
        if (::ioctl(Enc.videoFd, FIONREAD, &unread) != 0) {
            writeFailed();
            return nullptr;
        }
        if (Enc.written - static_cast<uint64_t>(unread) >= Enc.buffersEnd[next]) break;
        pollfd reader{Enc.videoFd, 0, 0};
        if (::poll(&reader, 1, 0) > 0 && (reader.revents & POLLERR)) {
            errno = EPIPE;
            writeFailed();
            return nullptr;
        }
        if (Enc.stopRequested && Enc.stopRequested()) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Enc.current = next;
    return Enc.buffers[next].data();
}

bool writeVideoFrame(uint64_t index) {
    if (!Enc.running || !Enc.failure.empty()) return false;
    const std::vector<uint8_t> header =
        matroskaBlockHeader(VideoTrack, frameTimeNs(index, Enc.job.fps), Enc.frameBytes);
    if (!sendMusic() || !writeAll(Enc.videoFd, header.data(), header.size()) ||
        !writeAll(Enc.videoFd, Enc.buffers[Enc.current].data(), Enc.frameBytes, true)) {
        writeFailed();
        return false;
    }
    Enc.buffersEnd[Enc.current] = Enc.written;
    return true;
}

void writeAudio(const int16_t* frames, uint32_t count) {
    if (!Enc.running || !Enc.failure.empty() || Enc.stopped) return;
    Enc.music.insert(Enc.music.end(), frames, frames + 2 * static_cast<size_t>(count));
    if (Enc.music.size() / 2 >= MusicBlockFrames && !sendMusic()) {
        // The next frame's write ends the show; a stop request is no failure.
        if (errno == EINTR) Enc.stopped = true;
        else writeFailed();
    }
}

bool finishEncoder() {
    if (!Enc.running) return false;
    Enc.running = false;
    if (!Enc.stopped && Enc.failure.empty() && !sendMusic()) {
        if (errno == EINTR) Enc.stopped = true;
        else writeFailed();
    }
    closeFd(Enc.videoFd);
    if (Enc.stopped) {
        stopChild(Enc.pid, StopGraceMs);
    } else {
        const int status = waitOrStop(Enc.pid);
        if (status != 0 && !Enc.stopped)
            setFailure("ffmpeg ended with status " + std::to_string(status) + " while encoding the video");
    }
    Enc.pid = -1;
    closeFd(Enc.logFd);
    return Enc.failure.empty() && !Enc.stopped;
}

void abortEncoder() {
    if (!Enc.running) return;
    Enc.running = false;
    // With its input closed and a SIGTERM ffmpeg goes at once; it gets a second to do so.
    closeFd(Enc.videoFd);
    stopChild(Enc.pid, StopGraceMs);
    Enc.pid = -1;
    closeFd(Enc.logFd);
}

const std::string& encoderFailure() { return Enc.failure; }

}  // namespace platform::capture
