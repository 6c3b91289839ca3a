// The command line: the show's nine options and our long options.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "driver/driver.h"

namespace driver {
namespace {

// Accepts only a complete base-10 number within [low, high]: null and empty text fail, and
// trailing characters fail because strtol stops before them (for example "12x" leaves end on 'x').
// On any failure `out` is left untouched, so the option keeps its default.
bool parseInt(const char* text, int low, int high, int& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != 0 || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// "A-B" (either side may be left out: "A-", "-B").
bool parseRange(const char* text, int& first, int& last) {
    // Splits at the first dash. "10-20" gives 10 and 20, "7-" gives 7 and -1 (no upper bound),
    // "-5" gives 0 and 5, and "-" alone gives the whole run. A right side such as "-3" in "5--3"
    // fails, because parseInt rejects the negative value.
    const char* dash = std::strchr(text, '-');
    if (!dash) return false;
    char left[32] = "";
    const size_t leftLength = static_cast<size_t>(dash - text);
    // The left side must fit the 32-byte buffer together with its terminator, so more than 31
    // characters before the dash is a failure, not a truncation.
    if (leftLength >= sizeof left) return false;
    std::memcpy(left, text, leftLength);
    left[leftLength] = 0;
    first = 0;
    last = -1;
    if (left[0] && !parseInt(left, 0, 100000000, first)) return false;
    if (dash[1] && !parseInt(dash + 1, 0, 100000000, last)) return false;
    // A reversed range such as "20-10" fails here; an open end (-1) is always accepted.
    return last < 0 || last >= first;
}

// The nine options of the show, compared after upper-casing.
void applyShowOption(const char* argument, Options& options) {
    // `selector` indexes display::Resolutions once parseOptions has finished, and `lineStyle` is
    // passed on with it unchanged.
    struct ScreenOption {
        const char* name;
        uint8_t selector;
        uint8_t lineStyle;
    };
    static const ScreenOption ScreenOptions[] = {
        {"/400I", 2, 2}, {"/400S", 2, 1}, {"/480I", 3, 2}, {"/480S", 3, 1}, {"/240", 1, 0}, {"/200", 0, 0},
    };
    // The argument is already upper-cased, so "/vs" matches too. Anything that matches no entry is
    // silently ignored, and among the screen options the last one given wins.
    if (std::strcmp(argument, "/VS") == 0) options.waitRetrace = false;
    else if (std::strcmp(argument, "/S") == 0) options.soundSetup = true;
    else if (std::strcmp(argument, "/FPU") == 0) options.fpuCopy = true;
    else
        for (const ScreenOption& screen : ScreenOptions)
            if (std::strcmp(argument, screen.name) == 0) {
                options.screenSelector = screen.selector;
                options.lineStyle = screen.lineStyle;
            }
}

}  // namespace

// Walks argv once, in order, so a later option overwrites an earlier one. Value errors overwrite
// any error already recorded, while the unknown-option message is only set when no error is
// recorded yet.
Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        // Long options first: their values (file names) keep their case.
        if (argument[0] == '-' && argument[1] == '-') {
            const char* value = nullptr;
            // Returns true whenever the argument is `name`, even when its value is missing. In
            // that case it records the error and leaves `value` null, which is why every branch
            // tests `value` before using it.
            auto takeValue = [&](const char* name) {
                if (std::strcmp(argument, name) != 0) return false;
                if (i + 1 >= argc) {
                    options.error = "an option is missing its value (see --help)";
                    return true;
                }
                // The next argument is taken as the value whatever it looks like, so "--frame-log
                // --stats" names a log file "--stats".
                value = argv[++i];
                return true;
            };
            if (std::strcmp(argument, "--help") == 0) options.help = true;
            else if (std::strcmp(argument, "--version") == 0) options.version = true;
            else if (std::strcmp(argument, "--stats") == 0) options.stats = true;
            else if (std::strcmp(argument, "--window") == 0) options.platform.video = platform::VideoChoice::Window;
            else if (std::strcmp(argument, "--terminal") == 0) options.platform.video = platform::VideoChoice::Terminal;
            else if (std::strcmp(argument, "--fullscreen") == 0) options.platform.fullscreen = true;
            else if (std::strcmp(argument, "--integer-scaling") == 0) options.platform.integerScaling = true;
            else if (std::strcmp(argument, "--crt") == 0) options.platform.crt = true;
            else if (std::strcmp(argument, "--capture-crt") == 0) options.platform.captureCrt = true;
            else if (std::strcmp(argument, "--no-sound") == 0) options.platform.noSound = true;
            else if (takeValue("--aspect")) {
                if (value && std::strcmp(value, "square") == 0) options.platform.squarePixels = true;
                else if (value && std::strcmp(value, "4:3") == 0) options.platform.squarePixels = false;
                else if (value) options.error = "--aspect takes 'square' or '4:3'";
            } else if (takeValue("--scene")) {
                if (value && !parseInt(value, 1, 3, options.startScene)) options.error = "--scene takes 1, 2 or 3";
            } else if (takeValue("--capture")) {
                if (value) {
                    options.platform.captureFile = value;
                    options.platform.video = platform::VideoChoice::Capture;
                }
            } else if (takeValue("--capture-fps")) {
                if (value && !parseInt(value, 1, 240, options.platform.captureFps))
                    options.error = "--capture-fps takes a number from 1 to 240";
            } else if (takeValue("--capture-scale")) {
                if (value && !parseInt(value, 1, 16, options.platform.captureScale))
                    options.error = "--capture-scale takes a number from 1 to 16";
            } else if (takeValue("--sim-draw-ms")) {
                if (value && !parseInt(value, 0, 10000, options.platform.simDrawMs))
                    options.error = "--sim-draw-ms takes a number of milliseconds";
            } else if (takeValue("--frame-log")) {
                options.frameLog = value;
            } else if (takeValue("--dump-frames")) {
                options.dumpFrames = value;
            } else if (takeValue("--dump-range")) {
                if (value && !parseRange(value, options.dumpFirst, options.dumpLast))
                    options.error = "--dump-range takes FIRST-LAST frame numbers";
            } else if (takeValue("--audio-out")) {
                options.platform.audioOut = value;
            } else if (!options.error) {
                // Arguments that start with "--" are ours: a typo must not pass for a show option.
                static char unknown[160];
                // The buffer is static because options.error keeps pointing at it after this
                // function returns. %.100s keeps the message inside 160 bytes.
                std::snprintf(unknown, sizeof unknown, "unknown option '%.100s' (see --help)", argument);
                options.error = unknown;
            }
            // Skipping the upper-casing below is what keeps file names in their original case.
            continue;
        }
        // The show's options: upper case in place (ASCII letters only), then an exact compare.
        for (char* c = argument; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        // The upper-casing writes into argv itself, so the caller's argument strings are changed.
        applyShowOption(argument, options);
    }
    // A capture always runs on its own backend, whatever display option comes later.
    if (options.platform.captureFile) options.platform.video = platform::VideoChoice::Capture;
    else if (options.platform.captureCrt && !options.error)
        options.error = "--capture-crt is for a capture: add --capture FILE";
    // The mask keeps the index in 0..3 whatever the selector holds. For example, "/480S" sets
    // selector 3, and the fourth entry's width and height are used.
    options.platform.screenWidth = display::Resolutions[options.screenSelector & 3].width;
    options.platform.screenHeight = display::Resolutions[options.screenSelector & 3].height;
    return options;
}

}  // namespace driver
