/*
 * Starts Xvfb in a forked child, reads the display number it writes into a pipe, and points
 * DISPLAY at it, saving the earlier value. The destructor sends SIGTERM, reaps the child, and then
 * restores the saved DISPLAY or unsets it when none was saved. keepLoadedLibraries pins shared
 * objects that are already loaded. The exported suppression list tells the leak sanitizer which
 * libraries' leaks to leave out.
 */
#include "support/xserver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

XServer::~XServer() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        // Retries only when a signal interrupts waitpid, so the child is reaped before the
        // destructor returns.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (pid > 0 || !name.empty()) {
        if (hadPrevious) ::setenv("DISPLAY", previous.c_str(), 1);
        else ::unsetenv("DISPLAY");
    }
}

bool XServer::start(int width, int height, std::string& why) {
    int ready[2];
    // O_CLOEXEC keeps both ends out of anything exec'd elsewhere; the child clears the flag on its
    // write end just before exec so that only Xvfb inherits it.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        why = "no pipe";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(ready[1]);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        why = "fork failed";
        return false;
    }
    if (child == 0) {
        // The server goes with the test program, also when that dies without unwinding.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test program died before PR_SET_PDEATHSIG took effect, the parent id already
        // differs, and the child exits instead of starting an orphan server.
        if (::getppid() != parent) ::_exit(127);
        // Xvfb writes the display number it took to the descriptor it is given.
        ::fcntl(ready[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<const char*> args = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                                         "-nolisten", "tcp", "-noreset", nullptr};
        ::execvp("Xvfb", const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    ::close(ready[1]);
    // pid is set as soon as the fork succeeds, so the destructor stops the child even when no
    // display number ever arrives.
    pid = child;
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    // Each poll waits up to ten seconds. A timeout, end of file (Xvfb exited and closed the write
    // end) or a read error ends the loop before a newline.
    while (number.find('\n') == std::string::npos) {
        const int n = ::poll(&wait, 1, 10000);
        if (n < 0 && errno == EINTR) continue;
        char buffer[16];
        const ssize_t got = n > 0 ? ::read(ready[0], buffer, sizeof buffer) : 0;
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
    }
    ::close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        why = "Xvfb did not start (install it: apt-get install xvfb)";
        return false;
    }
    // The text before the newline is the number, so "99\n" gives display ":99".
    number.erase(number.find('\n'));
    if (const char* old = std::getenv("DISPLAY")) {
        previous = old;
        hadPrevious = true;
    }
    name = ":" + number;
    ::setenv("DISPLAY", name.c_str(), 1);
    return true;
}

void keepLoadedLibraries() {
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // RTLD_NOLOAD only finds libraries already loaded, and RTLD_NODELETE keeps them in
            // memory past any dlclose. The main program's empty name is skipped, and returning 0
            // continues the walk.
            if (info->dlpi_name && info->dlpi_name[0]) ::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace testsupport

// What the leak checker of the sanitizer builds leaves alone in the programs with a window: the
// allocations the X, D-Bus and GL libraries keep for the whole run.
extern "C" const char* __lsan_default_suppressions() {
    // Each newline-separated leak: entry suppresses leaks whose stack has a frame from a module
    // matching that pattern.
    return "leak:libdbus-1.so\nleak:_dri.so\nleak:libGLX_mesa.so\nleak:libX11.so\n";
}
