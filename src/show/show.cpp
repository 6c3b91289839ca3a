// The whole show: options, backend, start-up, the three scenes with the music hand-over, closing.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "assets/content.h"
#include "display/display.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "show/show.h"

namespace show {
namespace {

// Called only from runShow when the help option is set, and that check comes before the output
// check, the backend and the data files, so the text prints even where no display, sound device or
// data is available.
void printUsage() {
    std::printf(
        "usage: vorex [options]\n"
        "\n"
        "Vorex plays a real-time demo: a start-up report, a countdown, three scenes in\n"
        "lock-step with two music modules, a fade and two closing lines.\n"
        "\n"
        "show options (any case; later ones win):\n"
        "  /240            320x240, the picture centred (default)\n"
        "  /200            320x200, the picture fills the screen\n"
        "  /400S  /400I    640x400, pixels doubled; lines doubled (S) or every other line (I)\n"
        "  /480S  /480I    640x480, the same, centred\n"
        "  /VS             do not wait for the vertical retrace (no vsync)\n"
        "  /FPU            copy frames with 8-byte moves\n"
        "  /S              choose the sound device before the report\n"
        "\n"
        "our options:\n"
        "  --window          play in a window (default when there is a display)\n"
        "  --terminal        play in the terminal with half-block characters\n"
        "  --fullscreen      start the window full screen\n"
        "  --aspect square   show square pixels (default: 4:3 as on a monitor of the time)\n"
        "  --integer-scaling scale the window's picture by whole multiples only\n"
        "  --crt             show the window as a VGA monitor of the time: scan lines, a\n"
        "                    fine mask and a little glow (F10 toggles it)\n"
        "  --no-sound        play without an audio device (the music still keeps time)\n"
        "  --scene N         start at scene 1, 2 or 3\n"
        "  --stats           print frame and audio statistics on stderr at exit\n"
        "  --capture FILE    render the whole show on virtual time into FILE (.mkv, .mp4,\n"
        "                    .webm; 'none' makes no video, for the frame log, dumps and audio)\n"
        "  --capture-fps N   the time grid of a capture's frames (default 60 a second)\n"
        "  --capture-scale K frames of 640K x 480K pixels (default: 1 for .mkv, else 2)\n"
        "  --capture-crt     draw the capture's frames with the monitor's look (default\n"
        "                    scale 3: 1920x1440, where every scan line shows)\n"
        "  --sim-draw-ms N   in a capture, every drawn frame costs N ms of show time\n"
        "  --frame-log FILE  write one CSV row per presented frame\n"
        "  --dump-frames DIR write every presented screen as DIR/NNNNN.png\n"
        "  --dump-range A-B  only frames A to B of --dump-frames\n"
        "  --audio-out FILE  write the rendered music as a 48 kHz stereo WAV\n"
        "  --help, --version\n"
        "\n"
        "keys: Escape ends the show; any key skips the countdown; in the window Alt+Enter or\n"
        "F11 toggles full screen, F10 the monitor's look, and F12 saves a screenshot\n"
        "(vorex-NNNN.png, the picture as the show drew it).\n"
        "\n"
        "data files (vxpart1.xm, vxpart2.xm, vorex.flb) are looked up in the current\n"
        "directory, then in the 'data' folder beside the program, then in the installed\n"
        "data folder (../share/vorex from the program's folder).\n"
        "exit status: 0 after the whole show, 1 after a start-up failure, a stop (Escape,\n"
        "Ctrl+C) or an output file that could not be written completely.\n");
}

// Runs the scenes from `startScene` on, with the music hand-over between scenes 1 and 2.
void runScenes(driver::ShowState& state, int startScene) {
    // One stage serves all three scenes; its functions reach `state` through a pointer, so `state`
    // must outlive every scene run here.
    const scenes::Stage stage = sceneStage(state);
    // Any start value of 1 or below plays the lens scene; the checks that follow are not
    // exclusive, so a run from scene 1 goes on through scenes 2 and 3.
    if (startScene <= 1) {
        state.CurrentScene = 1;
        scenes::runLensScene(stage);
    }
    if (startScene <= 2) {
        // The hand-over: module 2 is loaded once the lens scene has returned. Unlike the branch
        // below, this path neither starts the music nor sets its position here.
        driver::changeMusic(state, "vxpart2.xm");
        state.CurrentScene = 2;
        scenes::runWaterScene(stage);
    } else {
        // Straight into the tunnel: module 2 from the tunnel's first order.
        driver::changeMusic(state, "vxpart2.xm");
        // The music is started before the position is set, and the position is set on the handle
        // kept in `state.PlayHandle`.
        driver::startMusic(state);
        platform::active().kit->setPosition(state.PlayHandle, content::second::TunnelIn, 0);
    }
    // Every path ends here, so the tunnel scene runs for each start value.
    state.CurrentScene = 3;
    scenes::runTunnelScene(stage);
}

}  // namespace

// Each member of the stage forwards to the driver or the display with the same `state`, so scenes
// never see the show state itself; the pointer is copied into every lambda, which keeps the stage
// copyable while all copies act on one state.
scenes::Stage sceneStage(driver::ShowState& state) {
    driver::ShowState* show = &state;
    return {
        .startMusic = [show] { driver::startMusic(*show); },
        .readStatus = [show] { return driver::readPlayStatus(*show); },
        .musicEnded = [show](const platform::PlayStatus& status) { return driver::musicEnded(*show, status); },
        .startPacer = [show](uint8_t framesPerSecond) { driver::startPacer(*show, framesPerSecond); },
        .paceFrame = [show] { return driver::paceFrame(*show); },
        .wait = [show](uint32_t us) { driver::waitOrPanic(*show, us); },
        .loadMember =
            [show](const char* name, uint16_t* destination, uint32_t count) {
                // Reading is two steps on the archive: the find places the read position at the
                // member, then `count` 16-bit words are copied into `destination`; the find's
                // result is not checked here.
                show->Library->findMember(name);
                show->Library->readWords(destination, count);
            },
        .present = [show](fx::Frame frame) { display::presentFrame(show->display, frame); },
        .blit = [show](fx::Frame frame) { display::blitFrame(show->display, frame); },
        .frameBlock = [show] { return display::frameBlock(show->display); },
    };
}

int runShow(int argc, char** argv) {
    // Everything the run changes, made fresh for it; on the heap (the display's records, the frame
    // log's, the figures) and gone when the run ends, on the page's panic path too.
    const auto state = std::make_unique<driver::ShowState>();
    return runShow(argc, argv, *state);
}

// The order is fixed: options, output files, backend, frame log, start-up, scenes, closing,
// statistics, then the finishing steps. Each early failure undoes only what was already set up
// before it returns 1.
int runShow(int argc, char** argv, driver::ShowState& state) {
    // These two run before the options are parsed, so even the help and version paths have them.
    driver::openStandardDescriptors();
    driver::exitOnOutOfMemory();
    // A file-size limit then fails the write that passes it, which is reported, instead of
    // killing the show with its files half written.
    std::signal(SIGXFSZ, SIG_IGN);
    // Help and version are checked before `error`, so either still prints and returns 0 when some
    // other option was bad.
    driver::Options options = driver::parseOptions(argc, argv);
    if (options.help) {
        printUsage();
        return 0;
    }
    if (options.version) {
        std::printf("vorex %s\n", VOREX_VERSION);
        return 0;
    }
    if (options.error) {
        std::fprintf(stderr, "vorex: %s\n", options.error);
        return 1;
    }
    char problem[1024] = "";
    // The output files are checked before any backend is chosen, so a bad path fails the run
    // before a window or device is opened; `problem` holds the reason.
    if (!driver::checkOutputFiles(options, problem, sizeof problem)) {
        std::fprintf(stderr, "vorex: %s\n", problem);
        return 1;
    }
    // Tests install the fake platform before calling; the program chooses here.
    if (!platform::active().clock) {
        char why[512] = "";
        if (!platform::selectBackend(options.platform, why, sizeof why)) {
            std::fprintf(stderr, "vorex: %s\n", why);
            // The backend is shut down on this failure path too, before returning 1.
            platform::shutdownBackend();
            return 1;
        }
    }
    if (!driver::startFrameLog(state, options)) {
        platform::shutdownBackend();
        return 1;
    }
    // Set before start-up, so the figures are asked for during the whole run, not only at the end.
    state.figures.wanted = options.stats;
    if (!driver::startUp(state, options)) {
        // The frame log is closed and the backend shut down before the start-up detail is printed;
        // the detail is printed only when start-up left one.
        driver::finishFrameLog(state);
        platform::shutdownBackend();
        if (state.startUpDetail[0]) std::fprintf(stderr, "vorex: %s\n", state.startUpDetail);
        return 1;
    }
    runScenes(state, options.startScene);
    driver::closeShow(state);
    if (options.stats) driver::printStats(state);
    // What the run wrote must be complete, or the exit status says it is not.
    const bool logged = driver::finishFrameLog(state);
    const bool finished = platform::finishBackend();
    platform::shutdownBackend();
    const bool heard = driver::reportAudioOut();
    return logged && finished && heard ? 0 : 1;
}

}  // namespace show
