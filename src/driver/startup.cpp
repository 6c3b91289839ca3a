// Start-up, shutdown and the closing: the report on the text screen, the sound kit and the first
// module, the archive, the frame block, the countdown and the switch to graphics; releaseAll; the
// closing fade and lines.
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "display/display.h"
#include "driver/driver.h"
#include "fx/fx.h"
#include "platform/platform.h"

namespace driver {

assets::FileLibrary* Library = nullptr;
int CurrentScene = -1;

namespace {

constexpr const char* FirstModule = "vxpart1.xm";
constexpr const char* SecondModule = "vxpart2.xm";
constexpr const char* ArchiveName = "vorex.flb";
constexpr const char* Notice = "(c) 2026 KRT";

char StartUpDetail[1024] = "";

// The light-red line on the text screen, and the line naming the file for stderr.
void failOnDataFile(const char* line, const char* name, const char* path) {
    console::printAtCursor(line);
    describeDataFileProblem(name, path, StartUpDetail, sizeof StartUpDetail);
}

// The same for a module: the kit's own reason when it turned down a complete module.
void failOnModule(const char* name, const char* path) {
    failOnDataFile("<0C>error: unable to load!!!\n", name, path);
    char why[sizeof StartUpDetail] = "";
    platform::active().kit->loadFailure(why, sizeof why);
    if (why[0]) std::snprintf(StartUpDetail, sizeof StartUpDetail, "%s", why);
}

// Releases what a failed start-up had acquired: the module and the kit (the archive and frame
// block are not made yet on these failure paths). The caller gives the terminal back.
void failStartUp() {
    const platform::SoundKit* kit = platform::active().kit;
    freeWaitingModule();
    if (ModuleHandle) kit->freeModule(ModuleHandle);
    ModuleHandle = 0;
    kit->close();
}

}  // namespace

const char* startUpDetail() { return StartUpDetail; }

bool startUp(const Options& options) {
    const platform::Platform& p = platform::active();
    const platform::SoundKit* kit = p.kit;

    StartUpDetail[0] = 0;
    fx::buildShadeTables();
    char firstModule[4096], archive[4096];
    dataFilePath(FirstModule, firstModule, sizeof firstModule);
    dataFilePath(ArchiveName, archive, sizeof archive);
    display::applyOptions(options.screenSelector, options.lineStyle, options.waitRetrace, options.fpuCopy);

    p.text->setTextMode();
    display::detectVideoCard();

    kit->startup();
    if (options.soundSetup) kit->configDialog();
    kit->initialise();

    // Title bar: the whole top row black on cyan, the title from column 13.
    for (int column = 0; column < platform::TextColumns; ++column) p.text->writeCell(column, 0x3020);
    char line[512];
    std::snprintf(line, sizeof line, "<30>KRT ShowEngine v0.1 (DOS) - %s\n", Notice);
    console::printTagged(13, 0, line);
    std::snprintf(line, sizeof line, "<08>              %s - (c) OpenMPT project developers\n",
                  kit->playerCredit());
    console::printAtCursor(line);
    std::snprintf(line, sizeof line, "<08>      %s\n\n", platform::layerCredit());
    console::printAtCursor(line);

    if (!display::reportVideoCard()) {
        failStartUp();
        return false;
    }
    if (!display::findDisplayMode()) {
        failStartUp();
        return false;
    }

    platform::SoundDevice device{};
    kit->deviceInfo(&device);
    std::snprintf(line, sizeof line, "<03>audio..: <0B>'%s', port %X, irq %i, dma %i\n\n", device.cardName,
                  device.port, device.irq, device.dma);
    console::printAtCursor(line);

    console::printAtCursor("<03>loading music...\n");
    ModuleHandle = kit->loadModule(firstModule);
    if (ModuleHandle == 0) {
        failOnModule(FirstModule, firstModule);
        failStartUp();
        return false;
    }
    // The second module is loaded now, so that a show that cannot finish never starts, and kept
    // for scene 2.
    char secondModule[4096];
    dataFilePath(SecondModule, secondModule, sizeof secondModule);
    const uint32_t second = kit->loadModule(secondModule);
    if (second == 0) {
        failOnModule(SecondModule, secondModule);
        failStartUp();
        return false;
    }
    keepWaitingModule(second, SecondModule);

    console::printAtCursor("<03>opening file library...\n");
    // A FIFO or a device would block the open or never end; only a regular file is an archive.
    Library = isRegularFile(archive) ? new assets::FileLibrary(archive, false, 0) : nullptr;
    if (!Library || !Library->isOpen()) {
        failOnDataFile("<0C>error: unable to open!!!\n", ArchiveName, archive);
        delete Library;
        Library = nullptr;
        failStartUp();
        return false;
    }

    display::prepareFrames();
    if (!display::WorkBuffer) {
        console::printAtCursor("<0C>error: out of memory!!!\n");
        releaseAll();
        return false;
    }

    console::showCountdown();

    display::enterGraphicsMode();
    if (!display::DisplayMode.frameBuffer) {
        // Without a mapped frame buffer nothing can be shown: back to text with one line.
        releaseAll();
        p.text->setTextMode();
        p.text->writeStdout("error: the screen could not be set up\r\n");
        return false;
    }
    return true;
}

void releaseAll() {
    const platform::SoundKit* kit = platform::active().kit;
    display::releaseFrames();
    if (Library) {
        Library->close();
        delete Library;
        Library = nullptr;
    }
    kit->removeTimers();
    freeWaitingModule();
    if (ModuleHandle) kit->freeModule(ModuleHandle);
    ModuleHandle = 0;
    kit->close();
}

void closeShow() {
    const platform::Platform& p = platform::active();
    CurrentScene = 0;
    waitOrPanic(1000000);
    stopMusic();
    const uint64_t stoppedUs = p.clock->microseconds();
    for (int level = 32; level >= 1; --level) {
        // No pacer here to see a stop request: each step looks itself (Escape is not looked at).
        if (p.keys->quitRequested()) panicExit();
        fx::fadeBuffer(fx::packedFrame(display::WorkBuffer), static_cast<uint8_t>(level));
        display::presentFrame(display::WorkBuffer);
    }
    // The picture's fade takes about as long as the music's at 60 Hz, but without waiting for the
    // retrace (/VS) it is over at once: closing the kit then would cut the music mid-fade.
    const uint64_t fadedUs = p.clock->microseconds() - stoppedUs;
    if (fadedUs < platform::StopFadeMicroseconds)
        waitOrPanic(static_cast<uint32_t>(platform::StopFadeMicroseconds - fadedUs));
    releaseAll();
    p.text->setTextMode();
    char line[128];
    std::snprintf(line, sizeof line, "Vorex - %s\r\n", Notice);
    p.text->writeStdout(line);
    p.text->writeStdout("Greetings goes to all at Moonfair9 in Harrowmere/Nordvik!!!!!!\r\n");
}

}  // namespace driver
