// The show on a browser page (emscripten builds): the wait for the page's start, the show, and
// the offer to play again, without leaving the page. The arguments are the page's (see web/): the
// show's options, and --capture none for the show on virtual time.
#include <emscripten.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "show/show.h"
#include "fx/random.h"
#include "platform/platform.h"

// The page (web/library_vorex.js).
extern "C" {
// Waits (yielding) until the page says to start (its start screen, or play again); its value is
// the argument line of this run, space-separated, owned by the caller (free()).
char* vorex_wait_for_start(int runs);
// The run ended with `status`: the page offers to play again.
void vorex_show_ended(int status);
}

namespace {

// The show's way out on the page: the program does not end, the run does.
struct RunEnded {
    int status;
};
void endRun(int status) { throw RunEnded{status}; }

int runOnce(const std::string& line) {
    std::vector<std::string> words{"vorex"};
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        const std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!word.empty()) words.push_back(word);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Every run starts as the program does in a fresh process (runShow makes the show's state anew).
    platform::active() = platform::Platform{};
    fx::seedRandom(1);
    try {
        return show::runShow(static_cast<int>(words.size()), argv.data());
    } catch (const RunEnded& ended) {
        return ended.status;
    }
}

}  // namespace

int main() {
    driver::setExitFunction(endRun);
    for (int runs = 0;; ++runs) {
        char* line = vorex_wait_for_start(runs);
        const std::string arguments = line ? line : "";
        std::free(line);
        const int status = runOnce(arguments);
        platform::shutdownBackend();
        vorex_show_ended(status);
    }
}
