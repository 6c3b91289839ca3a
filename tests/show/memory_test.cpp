// Out of memory, in the show's thread or another one: one line on stderr, the terminal given back,
// exit status 1, never an abort. The failure is injected: this program replaces operator new with
// one that fails once when asked (a program of its own, so that the other tests keep the
// sanitizer's operator new).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "platform/backends/terminal/terminal.h"
#include "scenes/scene_fixture.h"
#include "show/show.h"
#include "support/pty.h"

namespace {

std::atomic<bool> FailNext{false};       // the next allocation, in whichever thread, fails
thread_local bool FailNextHere = false;  // the next allocation in this thread fails

bool failing() {
    if (FailNextHere) {
        FailNextHere = false;
        return true;
    }
    return FailNext.exchange(false);
}

// An allocation the compiler cannot leave out: the block is kept.
void* volatile Kept = nullptr;
void allocate() { Kept = ::operator new(64); }

}  // namespace

void* operator new(std::size_t size) {
    for (;;) {
        if (!failing())
            if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace scenetest;

constexpr const char* OutOfMemoryLine =
    "^vorex: out of memory; close other programs or give the show more memory, then run it again\n$";

// What goes wrong at the show's fifth frame.
void (*Trouble)() = nullptr;

class OutOfMemory : public SceneStage {
protected:
    // The whole show on the fake platform, as the program runs it, with Trouble at frame 5.
    static void runShowWithTrouble() {
        writeArchive("vorex.flb", showMembers());
        platform::fake::KitConfig kit;
        kit.status = platform::fake::steadyStatus(15, 64, 4);
        platform::fake::install(platform::fake::CardConfig{}, kit);
        const auto run = std::make_unique<driver::ShowState>();
        display::setFrameObserver(run->display, {.frameShown = [](void*, const uint8_t*, int, int) {
                                                     static int frames = 0;
                                                     if (++frames == 5) Trouble();
                                                 }});
        std::vector<std::string> words = {"vorex", "/200"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        show::runShow(static_cast<int>(argv.size()), argv.data(), *run);
        std::_Exit(0);
    }
};

TEST_F(OutOfMemory, AnAllocationThatFailsAnywhereEndsTheShowWithOneLineAndStatus1) {
    struct Case {
        const char* what;
        void (*trouble)();
        const char* line;
    };
    const Case cases[] = {
        {"in the show's thread",
         [] {
             FailNext = true;
             allocate();
         },
         OutOfMemoryLine},
        {"in another thread (the audio or the clock thread)",
         [] {
             std::thread([] {
                 FailNextHere = true;
                 allocate();
             }).join();
         },
         OutOfMemoryLine},
        {"a resource the system refuses (a thread's exception nobody catches)",
         [] {
             std::thread([] {
                 throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
             }).join();
         },
         "^vorex: the system refused a resource the show needs \\(Resource temporarily unavailable\\); close other "
         "programs and run it again\n$"},
    };
    for (const Case& c : cases) {
        Trouble = c.trouble;
        EXPECT_EXIT(runShowWithTrouble(), ::testing::ExitedWithCode(1), c.line) << c.what;
    }
}

// The terminal in raw mode when memory runs out: given back cooked, with the cursor shown.
TEST(OutOfMemoryOnATerminal, TheTerminalIsGivenBack) {
    testsupport::Pty pty;
    ASSERT_TRUE(pty.open(0, 0));
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pty.program(), STDIN_FILENO);
        dup2(pty.program(), STDOUT_FILENO);
        close(pty.terminal());
        platform::terminal::open();
        driver::exitOnOutOfMemory();
        FailNext = true;
        try {
            allocate();
        } catch (...) {
            std::_Exit(2);  // the failure escaped as an exception (the program would abort)
        }
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string shown = pty.readUntilQuiet(100);
    struct termios modes{};
    ASSERT_EQ(tcgetattr(pty.program(), &modes), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_TRUE((modes.c_lflag & ICANON) && (modes.c_lflag & ECHO)) << "the terminal was left in raw mode";
    EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos) << "the cursor was left hidden";
}

}  // namespace
