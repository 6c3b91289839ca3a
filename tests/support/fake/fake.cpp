// The fake backend (tests). See fake.h.
#include "support/fake/fake.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/common/bytes.h"
#include "platform/machine/clock.h"

namespace platform::fake {
namespace {

// ---- text screen ----
std::vector<uint16_t> cells(TextMemoryCells, 0x0720);
// The cursor where standard output writes; setCursor and setTextMode also move it.
uint8_t cursorRowValue = 0;
uint8_t cursorColumnValue = 0;
// Everything written to standard output, kept whole for standardOutput().
std::string stdoutText;
// Counts each scroll, whether it came from writeStdout or from a direct scrollUp call.
int scrolls = 0;

// Blanks the whole text memory and homes the cursor. If a video card is installed it also leaves
// graphics, which sets the fake mode back to 0.
void fakeSetTextMode() {
    std::fill(cells.begin(), cells.end(), uint16_t{0x0720});
    cursorRowValue = 0;
    cursorColumnValue = 0;
    if (active().video) active().video->leaveGraphics();
}
// Out-of-range indices are ignored on write and read back as 0, so callers may probe past the text
// memory.
void fakeWriteCell(int index, uint16_t value) {
    if (index >= 0 && index < TextMemoryCells) cells[static_cast<size_t>(index)] = value;
}
uint16_t fakeReadCell(int index) {
    return index >= 0 && index < TextMemoryCells ? cells[static_cast<size_t>(index)] : 0;
}
void fakeSetCursor(uint8_t row, uint8_t column) {
    cursorRowValue = row;
    cursorColumnValue = column;
}
uint8_t fakeCursorColumn() { return cursorColumnValue; }
uint8_t fakeCursorRow() { return cursorRowValue; }
uint8_t fakeLastRow() { return TextRows - 1; }
// Moves rows 1 through the last visible row up by one and blanks the last row. Cells past
// TextCells in the larger text memory are left as they are.
void fakeScrollUp() {
    ++scrolls;
    std::copy(cells.begin() + TextColumns, cells.begin() + TextCells, cells.begin());
    std::fill(cells.begin() + (TextCells - TextColumns), cells.begin() + TextCells, uint16_t{0x0720});
}
// Standard output prints at the cursor like the console: into the cells, scrolling at the bottom.
void fakeWriteStdout(const char* text) {
    // The raw text is kept as given, with its \r and \n, while the loop below renders it into the
    // cells.
    stdoutText += text;
    for (const char* p = text; *p; ++p) {
        // A carriage return only moves to column 0 and a line feed only moves down, so "\r\n" is
        // needed to start the next line at column 0.
        if (*p == '\r') {
            cursorColumnValue = 0;
        } else if (*p == '\n') {
            if (cursorRowValue >= TextRows - 1) fakeScrollUp();
            else ++cursorRowValue;
        } else {
            // Each character goes in with attribute 0x07 in the high byte, the form that rowText
            // and rowAttribute take apart.
            cells[static_cast<size_t>(cursorRowValue * TextColumns + cursorColumnValue)] =
                static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(*p));
            // Filling the last column wraps to the next row, and scrolls instead if the cursor is
            // already on the last row.
            if (++cursorColumnValue >= TextColumns) {
                cursorColumnValue = 0;
                if (cursorRowValue >= TextRows - 1) fakeScrollUp();
                else ++cursorRowValue;
            }
        }
    }
}

const TextScreen FakeText = {.name = "fake",
                             .setTextMode = fakeSetTextMode,
                             .writeCell = fakeWriteCell,
                             .readCell = fakeReadCell,
                             .setCursor = fakeSetCursor,
                             .cursorColumn = fakeCursorColumn,
                             .cursorRow = fakeCursorRow,
                             .lastRow = fakeLastRow,
                             .scrollUp = fakeScrollUp,
                             .writeStdout = fakeWriteStdout};

// ---- keys ----
struct KeyEvent {
    // The fields hold when the key becomes readable, the value readKey returns for it, and the
    // scan code that lastScanCode reports.
    uint64_t atMs;
    int character;
    uint8_t scanCode;
};
std::vector<KeyEvent> keyScript;   // sorted by time
std::vector<int> keyQueue;         // typed and not yet read
size_t keysDelivered = 0;          // keyScript entries moved into the queue
// Set by setScanCode; it overrides the scripted codes from forcedScanAtMs on.
uint8_t forcedScanCode = 0;
uint64_t forcedScanAtMs = 0;
bool forcedScanSet = false;
// Set by requestQuit and cleared only by install.
bool quit = false;

// The virtual clock's time in whole milliseconds.
uint64_t nowMs() { return virtualClock()->microseconds() / 1000; }

// Moves every scripted key that is due into the queue in script order. keysDelivered makes sure no
// key is delivered twice.
void deliverKeys() {
    while (keysDelivered < keyScript.size() && keyScript[keysDelivered].atMs <= nowMs())
        keyQueue.push_back(keyScript[keysDelivered++].character);
}
bool fakeKeyWaiting() {
    deliverKeys();
    return !keyQueue.empty();
}
// Returns 0 when no key is waiting.
int fakeReadKey() {
    deliverKeys();
    if (keyQueue.empty()) return 0;
    const int key = keyQueue.front();
    keyQueue.erase(keyQueue.begin());
    return key;
}
uint8_t fakeLastScanCode() {
    // The latest event at or before now: a scripted press, its release 1 ms later, or a forced code.
    const uint64_t now = nowMs();
    uint64_t bestAt = 0;
    uint8_t code = 0;
    bool found = false;
    // Ties go to the later candidate, and a release counts 1 ms after its press. Example: a press
    // at 100 ms reports its code at now = 100, then the code with ScanReleased from 101 on, unless
    // a later press has come.
    for (const KeyEvent& event : keyScript) {
        if (event.atMs <= now && (!found || event.atMs >= bestAt)) {
            bestAt = event.atMs;
            code = event.scanCode;
            found = true;
        }
        if (event.atMs + 1 <= now && (!found || event.atMs + 1 >= bestAt)) {
            bestAt = event.atMs + 1;
            code = static_cast<uint8_t>(event.scanCode | ScanReleased);
            found = true;
        }
    }
    // A forced code wins when nothing scripted has happened yet, or when it was set at or after
    // the latest scripted event.
    if (forcedScanSet && (!found || forcedScanAtMs >= bestAt)) code = forcedScanCode;
    return code;
}
bool fakeQuitRequested() { return quit; }

const Keyboard FakeKeys = {.name = "fake",
                           .keyWaiting = fakeKeyWaiting,
                           .readKey = fakeReadKey,
                           .lastScanCode = fakeLastScanCode,
                           .quitRequested = fakeQuitRequested};

// ---- video card ----
constexpr uint32_t LowMemoryBase = 0x10000;  // segment 0x1000
// The physical address queryMode reports for every mode, and the only one mapFrameBuffer accepts.
constexpr uint32_t FrameBufferPhysical = 0xE0000000;
CardConfig cardConfig;
// 64 KiB of low memory at LowMemoryBase, holding the strings and the mode list that the controller
// record points to.
std::vector<uint8_t> lowMemory(0x10000, 0);
// setVideoMode sizes it to totalMemory blocks of 65536 bytes; it stays empty until a mode is set.
std::vector<uint8_t> videoMemory;
uint16_t modeValue = 0;
int writtenFrames = 0;
int modeSetCount = 0;

// A real-mode far pointer into low memory for a low-memory offset.
uint32_t farPointer(uint32_t offset) {
    // Splits the flat address into segment and offset. Example: offset 0x800 gives flat 0x10800,
    // segment 0x1080 and offset 0, packed as 0x10800000.
    const uint32_t flat = LowMemoryBase + offset;
    return ((flat >> 4) << 16) | (flat & 0xF);
}

// Fills a VBE controller information block: the "VESA" signature and version, then pointers to the
// OEM string at low offset 0 and the mode list at 0x1000, then total memory in 64 KiB blocks. The
// vendor, product and revision pointers all aim at one string at 0x800.
void fakeQueryController(uint8_t* record) {
    // Clearing first leaves nothing from an earlier query. The OEM string is copied with its
    // terminating null.
    std::fill(lowMemory.begin(), lowMemory.end(), uint8_t{0});
    std::memcpy(lowMemory.data(), cardConfig.oemString.c_str(), cardConfig.oemString.size() + 1);
    uint32_t listOffset = 0x1000;
    size_t i = 0;
    for (const FakeMode& mode : cardConfig.modes) put16(&lowMemory[listOffset + 2 * i++], mode.number);
    // The list holds the configured modes in configuration order and ends with 0xFFFF.
    put16(&lowMemory[listOffset + 2 * i], 0xFFFF);
    std::memcpy(&lowMemory[0x800], "fake vendor", 12);
    std::memcpy(record, "VESA", 4);
    put16(record + 4, cardConfig.vbeVersion);
    put32(record + 6, farPointer(0));
    put32(record + 14, farPointer(listOffset));
    put16(record + 18, cardConfig.totalMemory);
    put32(record + 22, farPointer(0x800));
    put32(record + 26, farPointer(0x800));
    put32(record + 30, farPointer(0x800));
}

// Fills a mode information block for a configured mode: width, height, bits per pixel, the three
// colour mask fields and the frame buffer address. An unknown mode number leaves the record all
// zero.
void fakeQueryMode(uint16_t number, uint8_t* record) {
    std::memset(record, 0, ModeRecordSize);
    for (const FakeMode& mode : cardConfig.modes) {
        if (mode.number != number) continue;
        put16(record + 18, mode.width);
        put16(record + 20, mode.height);
        record[25] = mode.bitsPerPixel;
        record[31] = mode.redMask;
        record[33] = mode.greenMask;
        record[35] = mode.blueMask;
        put32(record + 40, FrameBufferPhysical);
        return;
    }
}

void fakeSetVideoMode(uint16_t mode) {
    modeValue = mode;
    ++modeSetCount;
    // Each mode set gives fresh, zeroed video memory of the card's whole size, so nothing from an
    // earlier mode remains.
    videoMemory.assign(static_cast<size_t>(cardConfig.totalMemory) * 65536, 0);
}
uint8_t* fakeMapFrameBuffer(uint32_t physical, uint32_t size) {
    // Fails for any other address, and for a size larger than the video memory. Before the first
    // mode set that means every nonzero size.
    if (physical != FrameBufferPhysical || size > videoMemory.size()) return nullptr;
    return videoMemory.data();
}
bool fakeRetraceActive() {
    // Retrace is reported only on virtual milliseconds that are multiples of retracePeriodMs, and
    // never when the period is 0. Example: with a period of 14 it is true at 0, 14 and 28 ms.
    return cardConfig.retracePeriodMs != 0 && nowMs() % cardConfig.retracePeriodMs == 0;
}
void fakeFrameWritten() { ++writtenFrames; }
const uint8_t* fakeResolveAddress(uint32_t flat) {
    // Resolves the flat addresses that the far pointers in the controller record lead to. Example:
    // 0x10800 maps to lowMemory offset 0x800; anything outside low memory gives null.
    if (flat < LowMemoryBase || flat >= LowMemoryBase + lowMemory.size()) return nullptr;
    return lowMemory.data() + (flat - LowMemoryBase);
}
void fakeLeaveGraphics() { modeValue = 0; }

VideoCard FakeVideo = {.name = "fake",
                       .queryController = fakeQueryController,
                       .queryMode = fakeQueryMode,
                       .setVideoMode = fakeSetVideoMode,
                       .mapFrameBuffer = fakeMapFrameBuffer,
                       .retraceActive = fakeRetraceActive,
                       .frameWritten = fakeFrameWritten,
                       .resolveAddress = fakeResolveAddress,
                       .leaveGraphics = fakeLeaveGraphics};

// ---- sound kit ----
KitConfig kitConfig;
// Every kit call in order, as text the tests compare, such as "setPosition 6 0" or "close".
std::vector<std::string> calls;
std::vector<std::string> moduleNames(1);  // handle -> file name; 0 unused
uint32_t playing = 0;                    // module of the current playback
// The virtual time at which playback started; readStatus measures elapsed time from it.
uint64_t playStartMs = 0;
// Added to the elapsed time by setPosition's jump. It can be negative, and each play resets it.
int64_t positionShiftMs = 0;

void record(const std::string& text) { calls.push_back(text); }

bool kitStartup() { record("startup"); return true; }
bool kitConfigDialog() { record("configDialog"); return true; }
bool kitInitialise() { record("initialise"); return true; }
uint32_t kitLoadModule(const char* fileName) {
    record(std::string("load ") + fileName);
    const std::string name = fileName;
    // A failing entry matches the whole name or the part after a '/'. Example: "a.mod" fails
    // "music/a.mod" but not "musica.mod".
    for (const std::string& failing : kitConfig.failingFiles)
        if (name == failing || (name.size() > failing.size() &&
                                name.compare(name.size() - failing.size(), failing.size(), failing) == 0 &&
                                name[name.size() - failing.size() - 1] == '/'))
            return 0;
    // Handles count from 1, since entry 0 stays unused, so 0 can mean a failed load. Each
    // successful load gets a new handle, even for a name loaded before.
    moduleNames.push_back(name);
    return static_cast<uint32_t>(moduleNames.size() - 1);
}
uint32_t kitPlayModule(uint32_t module, int loop) {
    record("play " + std::to_string(module) + " loop " + std::to_string(loop));
    playing = module;
    // Starting play resets the time origin and clears any earlier position jump.
    playStartMs = nowMs();
    positionShiftMs = 0;
    return module;
}
void kitReadStatus(uint32_t play, PlayStatus* status) {
    // A handle of 0, or one that is not playing, reads as an all-zero status.
    if (play == 0 || play != playing) {
        *status = PlayStatus{};
        return;
    }
    // Virtual milliseconds since play plus the setPosition shift, clamped at 0 before the script
    // sees them.
    const int64_t elapsed = static_cast<int64_t>(nowMs() - playStartMs) + positionShiftMs;
    *status = kitConfig.status(static_cast<uint64_t>(std::max<int64_t>(elapsed, 0)), play);
}
void kitStopPlayback(uint32_t play) {
    record("stop " + std::to_string(play));
    // Stopping any other handle leaves the current playback running.
    if (play == playing) playing = 0;
}
void kitFreeModule(uint32_t module) { record("free " + std::to_string(module)); }
void kitClose() { record("close"); }
void kitDeviceInfo(SoundDevice* device) {
    // snprintf cuts a long device name to fit cardName and null-terminates it.
    std::snprintf(device->cardName, sizeof device->cardName, "%s", kitConfig.deviceName.c_str());
    device->port = 0;
    device->irq = 0;
    device->dma = 0;
}
// The requested rate is only recorded; the virtual clock's ticker decides when the callback runs.
void kitInstallTimer(uint32_t milliHertz, bool, void (*callback)()) {
    record("installTimer " + std::to_string(milliHertz));
    virtualClock()->startTicker(callback);
}
void kitRemoveTimers() {
    record("removeTimers");
    virtualClock()->stopTicker();
}
void kitSetPosition(uint32_t play, int32_t order, int32_t row) {
    // Recorded even when play is not the current playback, in which case nothing moves.
    record("setPosition " + std::to_string(order) + " " + std::to_string(row));
    if (play != playing) return;
    // Find the time at which the script reaches (order, row) and jump there.
    for (uint64_t ms = 0; ms < 3600000; ms += 1) {
        const PlayStatus s = kitConfig.status(ms, play);
        if (s.position > order || (s.position == order && s.row >= row)) {
            positionShiftMs = static_cast<int64_t>(ms) - static_cast<int64_t>(nowMs() - playStartMs);
            return;
        }
    }
}
const char* kitPlayerCredit() { return "fake player 1.0"; }
void kitReadStats(SoundStats* stats) { *stats = SoundStats{}; }
int32_t kitOrderCount(uint32_t module) {
    // The configured order count for any handle given out; 0 for handle 0 or a handle never given
    // out.
    return module > 0 && module < moduleNames.size() ? kitConfig.orders : 0;
}
void kitAudioOutFailure(char* why, size_t whySize) {
    // Writes only a terminator; a buffer of size 0 is left untouched.
    if (whySize > 0) why[0] = 0;
}

void kitLoadFailure(char* why, size_t whySize) {
    if (whySize > 0) why[0] = 0;
}

const SoundKit FakeKit = {.name = "fake",
                          .startup = kitStartup,
                          .configDialog = kitConfigDialog,
                          .initialise = kitInitialise,
                          .loadModule = kitLoadModule,
                          .playModule = kitPlayModule,
                          .readStatus = kitReadStatus,
                          .stopPlayback = kitStopPlayback,
                          .freeModule = kitFreeModule,
                          .close = kitClose,
                          .deviceInfo = kitDeviceInfo,
                          .installTimer = kitInstallTimer,
                          .removeTimers = kitRemoveTimers,
                          .setPosition = kitSetPosition,
                          .playerCredit = kitPlayerCredit,
                          .readStats = kitReadStats,
                          .orderCount = kitOrderCount,
                          .audioOutFailure = kitAudioOutFailure,
                          .loadFailure = kitLoadFailure};

}  // namespace

// The default list install uses when a CardConfig has none. queryController lists the modes in
// this order.
std::vector<FakeMode> standardModes() {
    return {
        {0x110, 640, 480, 15, 5, 5, 5},  // 15-bit: skipped
        {0x100, 640, 400, 8, 0, 0, 0},   // 8-bit: skipped
        {0x10E, 320, 200, 16, 5, 6, 5},
        {0x131, 320, 240, 8, 0, 0, 0},   // 8-bit: skipped
        {0x134, 320, 240, 16, 5, 6, 5},
        {0x140, 640, 400, 16, 5, 6, 5},
        {0x111, 640, 480, 16, 5, 6, 5},
    };
}

// Rows advance every msPerRow ms and orders every rows rows. Example: steadyStatus(15, 64, 4) at
// 1000 ms gives 250 rows, so order 3, row 58, with pattern equal to the order.
StatusScript steadyStatus(int orders, int rows, int msPerRow) {
    return [orders, rows, msPerRow](uint64_t ms, uint32_t) {
        PlayStatus s{};
        const uint64_t totalRows = ms / static_cast<uint64_t>(msPerRow);
        const uint64_t order = totalRows / static_cast<uint64_t>(rows);
        // Past the last order the status stays at position orders, row 0, and pattern is left at
        // 0.
        if (order >= static_cast<uint64_t>(orders)) {
            s.position = orders;
            s.row = 0;
        } else {
            s.position = static_cast<int32_t>(order);
            s.pattern = s.position;
            s.row = static_cast<int32_t>(totalRows % static_cast<uint64_t>(rows));
        }
        return s;
    };
}

// Resets every piece of fake state and the virtual clock, then points the active platform at the
// fake parts. A card config with no modes gets standardModes. Call it before each run.
void install(const CardConfig& card, const KitConfig& kit) {
    resetVirtualClock();
    setVirtualMillisecondHook(nullptr);
    setBiosTickOffset(0);
    std::fill(cells.begin(), cells.end(), uint16_t{0x0720});
    cursorRowValue = cursorColumnValue = 0;
    stdoutText.clear();
    scrolls = 0;
    keyScript.clear();
    keyQueue.clear();
    keysDelivered = 0;
    forcedScanSet = false;
    forcedScanCode = 0;
    quit = false;
    cardConfig = card;
    if (cardConfig.modes.empty()) cardConfig.modes = standardModes();
    videoMemory.clear();
    modeValue = 0;
    writtenFrames = 0;
    modeSetCount = 0;
    kitConfig = kit;
    calls.clear();
    moduleNames.assign(1, "");
    playing = 0;
    positionShiftMs = 0;

    Platform& p = active();
    p.clock = virtualClock();
    p.text = &FakeText;
    p.keys = &FakeKeys;
    p.video = &FakeVideo;
    p.kit = &FakeKit;
    // shutdown and finish are cleared, so the fake platform has neither hook.
    p.shutdown = nullptr;
    p.finish = nullptr;
}

uint16_t cell(int index) { return fakeReadCell(index); }
std::string rowText(int row) {
    std::string text;
    // The low byte of each cell is its character; the high byte is the attribute that rowAttribute
    // returns.
    for (int c = 0; c < TextColumns; ++c) text += static_cast<char>(cells[static_cast<size_t>(row * TextColumns + c)] & 0xFF);
    return text;
}
uint8_t rowAttribute(int row, int column) {
    return static_cast<uint8_t>(cells[static_cast<size_t>(row * TextColumns + column)] >> 8);
}
const std::string& standardOutput() { return stdoutText; }
int scrollCount() { return scrolls; }

void typeKeyAt(uint64_t atMs, int character, uint8_t scanCode) {
    keyScript.push_back({atMs, character, scanCode});
    // Only the undelivered tail is sorted, so keysDelivered still points at the first pending key.
    // stable_sort keeps keys with the same time in the order they were typed.
    std::stable_sort(keyScript.begin() + static_cast<std::ptrdiff_t>(keysDelivered), keyScript.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.atMs < b.atMs; });
}
// Typed at the current time, so the next keyWaiting or readKey sees it.
void typeKey(int character, uint8_t scanCode) { typeKeyAt(nowMs(), character, scanCode); }
void setScanCode(uint8_t code) {
    forcedScanCode = code;
    // The forced code takes effect from now and lasts until a later scripted event.
    forcedScanAtMs = nowMs();
    forcedScanSet = true;
}
void requestQuit() { quit = true; }

const CardConfig& card() { return cardConfig; }
uint16_t currentMode() { return modeValue; }
const std::vector<uint8_t>& frameBuffer() { return videoMemory; }
int framesWritten() { return writtenFrames; }
int modeSets() { return modeSetCount; }
const std::vector<std::string>& kitCalls() { return calls; }
uint32_t playingModule() { return playing; }

}  // namespace platform::fake
