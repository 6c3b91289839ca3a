// What the terminal backend writes, text screen and half-block video alike, goes out through one
// queue and a descriptor of our own that never blocks. See terminal.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/backends/terminal/terminal.h"
#include "platform/machine/key_queue.h"

namespace platform::terminal {
namespace {

// Once a stop was requested, all the waits for the terminal together take at most this long: a
// terminal nobody reads must not hold the way out.
constexpr auto StopDrainTime = std::chrono::milliseconds(40);

// Our own open file description of stdout's file, non-blocking (setting O_NONBLOCK on stdout
// itself would change it for the shell, and for stdin and stderr where they share it); -1 when
// stdout is a regular file (which never makes us wait) or could not be opened again.
volatile sig_atomic_t Output = -1;
volatile sig_atomic_t OutputIsTerminal = 0;
bool StdoutIsFile = false;  // looked at since the last closeOutput: stdout is a regular file
std::string Pending;
size_t PendingAt = 0;
bool StopSeen = false;
std::chrono::steady_clock::time_point StopDeadline;

int descriptor() { return Output >= 0 ? Output : STDOUT_FILENO; }

}  // namespace

void openOutput() {
    if (Output >= 0 || StdoutIsFile) return;
    struct stat status{};
    if (fstat(STDOUT_FILENO, &status) != 0 || S_ISREG(status.st_mode)) {
        StdoutIsFile = true;
        return;
    }
    // Opening the descriptor's file again gives a new open file description (Linux /proc) with
    // flags of its own; ttyname is the fallback elsewhere.
    int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && isatty(STDOUT_FILENO)) {
        if (const char* name = ttyname(STDOUT_FILENO)) fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    OutputIsTerminal = fd >= 0 && isatty(fd);
    Output = fd;
}

void closeOutput() {
    // What the terminal would not take by now was meant for it alone: a later open (another
    // stdout) must not get it.
    dropOutput();
    const int fd = Output;
    Output = -1;
    OutputIsTerminal = 0;
    StdoutIsFile = false;
    if (fd >= 0) ::close(fd);
}

int signalOutput() { return OutputIsTerminal ? static_cast<int>(Output) : -1; }

bool sendOutput() {
    const int fd = descriptor();
    while (PendingAt < Pending.size()) {
        const ssize_t n = ::write(fd, Pending.data() + PendingAt, Pending.size() - PendingAt);
        if (n > 0) {
            PendingAt += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        } else {
            break;  // the terminal is gone: nothing to show it on
        }
    }
    Pending.clear();
    PendingAt = 0;
    return true;
}

void queueOutput(const char* bytes, size_t size) {
    Pending.append(bytes, size);
    sendOutput();
}

size_t pendingOutput() { return Pending.size() - PendingAt; }

bool outputWritable() {
    struct pollfd room = {descriptor(), POLLOUT, 0};
    return ::poll(&room, 1, 0) > 0 && (room.revents & POLLOUT);
}

void dropOutput() {
    Pending.clear();
    PendingAt = 0;
}

bool drainOutput(std::chrono::steady_clock::time_point deadline) {
    while (!sendOutput()) {
        if (keyqueue::quitRequested()) {
            if (!StopSeen) {
                StopSeen = true;
                StopDeadline = std::chrono::steady_clock::now() + StopDrainTime;
            }
            deadline = std::min(deadline, StopDeadline);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        struct pollfd wait = {descriptor(), POLLOUT, 0};
        ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 10)));
    }
    return true;
}

bool drainOutput(int ms) { return drainOutput(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)); }

}  // namespace platform::terminal
