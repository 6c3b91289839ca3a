/*
 * Holds the two descriptors openpty returns, each -1 while closed. It collects what arrives on the
 * terminal side until nothing more comes for a given time.
 */
#include "support/pty.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace testsupport {

Pty::~Pty() {
    closeProgram();
    if (terminal_ >= 0) ::close(terminal_);
}

bool Pty::open(int columns, int rows) {
    struct winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // A zero or negative value in either dimension passes no winsize at all.
    return openpty(&terminal_, &program_, nullptr, nullptr, columns > 0 && rows > 0 ? &size : nullptr) == 0;
}

void Pty::closeProgram() {
    if (program_ >= 0) ::close(program_);
    program_ = -1;
}

std::string Pty::readUntilQuiet(int quietMs) {
    std::string text;
    char buffer[65536];
    for (;;) {
        struct pollfd more = {terminal_, POLLIN, 0};
        // The loop ends when poll times out or fails, or when read gives end of file or an error;
        // the text read so far is still returned.
        if (::poll(&more, 1, quietMs) <= 0) break;
        const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace testsupport
