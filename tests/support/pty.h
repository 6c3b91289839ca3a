// A pseudo-terminal for the tests of the program's terminal side: `program()` is the side the
// program has as its stdin and stdout, `terminal()` the side a terminal emulator would hold.
#pragma once

#include <string>

namespace testsupport {

class Pty {
public:
    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    // Closes both sides that are still open.
    ~Pty();

    // Opens one of `columns` x `rows` cells (0 x 0: the kernel's default size); false when none
    // could be had.
    bool open(int columns, int rows);
    int program() const { return program_; }
    int terminal() const { return terminal_; }
    // Closes the program's side here (a child that runs the program holds its own copy).
    void closeProgram();
    // Everything the program wrote that arrives before `quietMs` pass with nothing more.
    std::string readUntilQuiet(int quietMs);

private:
    int terminal_ = -1;
    int program_ = -1;
};

}  // namespace testsupport
