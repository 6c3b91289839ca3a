// Running out of memory, in any thread: one line, the terminal given back, exit status 1, instead
// of an uncaught std::bad_alloc (or the std::system_error of a thread that cannot be started)
// aborting the program with the terminal left in raw mode.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "driver/driver.h"

namespace driver {
namespace {

// Only write(2) and a static buffer from here on: the heap is what failed.
void say(const char* line) { (void)!::write(STDERR_FILENO, line, std::strlen(line)); }

[[noreturn]] void outOfMemory() {
    say("vorex: out of memory; close other programs or give the show more memory, then run it again\n");
    platform::emergencyExit(1);
}

// The program throws nothing itself: what reaches here came from the library (a failed
// allocation, a thread the system would not start).
[[noreturn]] void uncaught() {
    static char line[256];
    try {
        if (std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
        say("vorex: the program ended unexpectedly\n");
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (const std::system_error& error) {
        std::snprintf(line, sizeof line,
                      "vorex: the system refused a resource the show needs (%s); close other programs and run it "
                      "again\n",
                      std::strerror(error.code().value()));
        say(line);
    } catch (...) {
        say("vorex: the program ended unexpectedly\n");
    }
    platform::emergencyExit(1);
}

}  // namespace

void exitOnOutOfMemory() {
    std::set_new_handler(outOfMemory);
    std::set_terminate(uncaught);
}

}  // namespace driver
