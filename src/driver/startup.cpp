// Start-up, shutdown and the closing: the report on the text screen, the sound kit and the first
// module, the archive, the frame block, the countdown and the switch to graphics; releaseAll; the
// closing fade and lines.
#include <cstdio>
#include <cstring>
#include <memory>

#include "console/console.h"
#include "display/display.h"
#include "driver/driver.h"
#include "fx/fx.h"
#include "platform/platform.h"

namespace driver {

namespace {

constexpr const char* FirstModule = "vxpart1.xm";
constexpr const char* SecondModule = "vxpart2.xm";
constexpr const char* ArchiveName = "vorex.flb";
constexpr const char* Notice = "(c) 2026 KRT";

// The light-red line on the text screen, and the line naming the file for stderr.
void failOnDataFile(ShowState& show, const char* line, const char* name, const char* path) {
    console::printAtCursor(show.console, line);
    describeDataFileProblem(name, path, show.startUpDetail, sizeof show.startUpDetail);
}

// The same for a module: the kit's own reason when it turned down a complete module.
void failOnModule(ShowState& show, const char* name, const char* path) {
    failOnDataFile(show, "<0C>error: unable to load!!!\n", name, path);
    char why[sizeof show.startUpDetail] = "";
    platform::active().kit->loadFailure(why, sizeof why);
    if (why[0]) std::snprintf(show.startUpDetail, sizeof show.startUpDetail, "%s", why);
}

// Releases what a failed start-up had acquired: the module and the kit (the archive and frame
// block are not made yet on these failure paths). The caller gives the terminal back.
void failStartUp(ShowState& show) {
    const platform::SoundKit* kit = platform::active().kit;
    freeWaitingModule(show);
    if (show.ModuleHandle) kit->freeModule(show.ModuleHandle);
    show.ModuleHandle = 0;
    kit->close();
}

}  // namespace

bool startUp(ShowState& show, const Options& options) {
    const platform::Platform& p = platform::active();
    const platform::SoundKit* kit = p.kit;
    display::DisplayState& display = show.display;

    show.startUpDetail[0] = 0;
    char firstModule[4096], archive[4096];
    dataFilePath(FirstModule, firstModule, sizeof firstModule);
    dataFilePath(ArchiveName, archive, sizeof archive);
    display::applyOptions(display, options.screenSelector, options.lineStyle, options.waitRetrace, options.fpuCopy);

    p.text->setTextMode();
    display::detectVideoCard(display);

    kit->startup();
    if (options.soundSetup) kit->configDialog();
    kit->initialise();

    // Title bar: the whole top row black on cyan, the title from column 13.
    for (int column = 0; column < platform::TextColumns; ++column) p.text->writeCell(column, 0x3020);
    char line[512];
    std::snprintf(line, sizeof line, "<30>KRT ShowEngine v0.1 (DOS) - %s\n", Notice);
    console::printTagged(show.console, 13, 0, line);
    std::snprintf(line, sizeof line, "<08>              %s - (c) OpenMPT project developers\n",
                  kit->playerCredit());
    console::printAtCursor(show.console, line);
    std::snprintf(line, sizeof line, "<08>      %s\n\n", platform::layerCredit());
    console::printAtCursor(show.console, line);

    if (!display::reportVideoCard(display, show.console)) {
        failStartUp(show);
        return false;
    }
    if (!display::findDisplayMode(display, show.console)) {
        failStartUp(show);
        return false;
    }

    platform::SoundDevice device{};
    kit->deviceInfo(&device);
    std::snprintf(line, sizeof line, "<03>audio..: <0B>'%s', port %X, irq %i, dma %i\n\n", device.cardName,
                  device.port, device.irq, device.dma);
    console::printAtCursor(show.console, line);

    console::printAtCursor(show.console, "<03>loading music...\n");
    show.ModuleHandle = kit->loadModule(firstModule);
    if (show.ModuleHandle == 0) {
        failOnModule(show, FirstModule, firstModule);
        failStartUp(show);
        return false;
    }
    // The second module is loaded now, so that a show that cannot finish never starts, and kept
    // for scene 2.
    char secondModule[4096];
    dataFilePath(SecondModule, secondModule, sizeof secondModule);
    const uint32_t second = kit->loadModule(secondModule);
    if (second == 0) {
        failOnModule(show, SecondModule, secondModule);
        failStartUp(show);
        return false;
    }
    keepWaitingModule(show, second, SecondModule);

    console::printAtCursor(show.console, "<03>opening file library...\n");
    // A FIFO or a device would block the open or never end; only a regular file is an archive.
    if (isRegularFile(archive)) show.Library = std::make_unique<assets::FileLibrary>(archive, false, 0);
    if (!show.Library || !show.Library->isOpen()) {
        failOnDataFile(show, "<0C>error: unable to open!!!\n", ArchiveName, archive);
        show.Library.reset();
        failStartUp(show);
        return false;
    }

    display::prepareFrames(display);
    if (!display.WorkBuffer) {
        console::printAtCursor(show.console, "<0C>error: out of memory!!!\n");
        releaseAll(show);
        return false;
    }

    console::showCountdown(show.console);

    display::enterGraphicsMode(display);
    if (!display.DisplayMode.frameBuffer) {
        // Without a mapped frame buffer nothing can be shown: back to text with one line.
        releaseAll(show);
        p.text->setTextMode();
        p.text->writeStdout("error: the screen could not be set up\r\n");
        return false;
    }
    return true;
}

void releaseAll(ShowState& show) {
    const platform::SoundKit* kit = platform::active().kit;
    display::releaseFrames(show.display);
    if (show.Library) {
        show.Library->close();
        show.Library.reset();
    }
    kit->removeTimers();
    freeWaitingModule(show);
    if (show.ModuleHandle) kit->freeModule(show.ModuleHandle);
    show.ModuleHandle = 0;
    kit->close();
}

void closeShow(ShowState& show) {
    const platform::Platform& p = platform::active();
    const display::DisplayState& display = show.display;
    show.CurrentScene = 0;
    waitOrPanic(show, 1000000);
    stopMusic(show);
    const uint64_t stoppedUs = p.clock->microseconds();
    for (int level = 32; level >= 1; --level) {
        // No pacer here to see a stop request: each step looks itself (Escape is not looked at).
        if (p.keys->quitRequested()) panicExit(show);
        const fx::Frame work = fx::packedFrame(display.WorkBuffer);
        fx::fadeBuffer(work, static_cast<uint8_t>(level));
        display::presentFrame(display, work);
    }
    // The picture's fade takes about as long as the music's at 60 Hz, but without waiting for the
    // retrace (/VS) it is over at once: closing the kit then would cut the music mid-fade.
    const uint64_t fadedUs = p.clock->microseconds() - stoppedUs;
    if (fadedUs < platform::StopFadeMicroseconds)
        waitOrPanic(show, static_cast<uint32_t>(platform::StopFadeMicroseconds - fadedUs));
    releaseAll(show);
    p.text->setTextMode();
    char line[128];
    std::snprintf(line, sizeof line, "Vorex - %s\r\n", Notice);
    p.text->writeStdout(line);
    p.text->writeStdout("Greetings goes to all at Moonfair9 in Harrowmere/Nordvik!!!!!!\r\n");
}

}  // namespace driver
