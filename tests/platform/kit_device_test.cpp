// The kit with SDL audio: the "/S" dialog's choices and the hand-over to the null output when the
// device goes away. SDL's disk driver stands in for a sound card (it plays into a file at about
// real-time pace), so these run on any machine.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kit_support.h"
#include "platform/backends.h"
#include "platform/backends/sdl/audio.h"
#include "platform/machine/clock.h"
#include "support/fake/fake.h"
#include "platform/kit/internal.h"
#include "platform/kit/kit.h"
#include "xm_fixture.h"

namespace {

using platform::PlayStatus;
using platform::SoundKit;

constexpr const char* DiskDevice = "System audio output device";

void useDiskDriver() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", xmfixture::writeTemporary({}, "sdl_disk.raw").c_str(), 1);
}

std::string deviceName(const SoundKit* kit) {
    platform::SoundDevice device{};
    kit->deviceInfo(&device);
    return device.cardName;
}

// ---- the dialog ----------------------------------------------------------------------------------

constexpr int Enter = '\r';
constexpr int Escape = 0x1B;
constexpr uint8_t ScanEnter = 0x1C;
constexpr uint8_t ScanDown = 0x50;

struct DialogCase {
    const char* name;
    std::vector<int> keys;  // typed together at 5 ms
    const char* device;     // the device line afterwards
};

const DialogCase DialogCases[] = {
    {"digit 3 and Enter take no sound", {'3', Enter}, "no sound"},
    {"two arrows down and Enter take no sound", {Escape, '[', 'B', Escape, '[', 'B', Enter}, "no sound"},
    {"application-mode arrows work too", {Escape, 'O', 'B', Escape, 'O', 'B', Enter}, "no sound"},
    {"down, up and Enter keep the default", {Escape, '[', 'B', Escape, '[', 'A', Enter}, "default output (disk)"},
    {"up at the top stays at the top", {Escape, '[', 'A', Enter}, "default output (disk)"},
    {"digit 2 and Enter take the listed device", {'2', Enter}, DiskDevice},
    {"a digit past the list is ignored", {'7', Enter}, "default output (disk)"},
    {"Escape alone keeps the default", {Escape}, "default output (disk)"},
};

std::vector<std::string> OpenScreen;  // the rows while the dialog is up, caught at 3 ms
void catchScreen(uint64_t nowMs) {
    if (nowMs != 3) return;
    OpenScreen.clear();
    for (int row = 0; row < platform::TextRows; ++row) OpenScreen.push_back(platform::fake::rowText(row));
}

class Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        useDiskDriver();
        platform::fake::install();
        kittest::ManualMicroseconds = 0;
        kit = platform::moduleKit(platform::Settings{}, &kittest::ManualClock, platform::sdlAudioDevice());
        platform::active().kit = kit;
    }
    void TearDown() override { kit->close(); }
    const SoundKit* kit = nullptr;
};

TEST_F(Dialog, ChoicesDecideTheDeviceThatOpens) {
    for (const DialogCase& c : DialogCases) {
        SCOPED_TRACE(c.name);
        platform::fake::install();
        for (int key : c.keys)
            platform::fake::typeKeyAt(5, key, key == Enter ? ScanEnter : ScanDown);
        kit->startup();
        EXPECT_TRUE(kit->configDialog());
        kit->initialise();
        EXPECT_EQ(deviceName(kit), c.device);
        for (int cell = 0; cell < platform::TextCells; ++cell)
            ASSERT_EQ(platform::fake::cell(cell), 0x0720) << "cell " << cell << " after the dialog closed";
        EXPECT_EQ(platform::active().text->cursorRow(), 0);
        EXPECT_EQ(platform::active().text->cursorColumn(), 0);
        kit->close();
    }
}

TEST_F(Dialog, TheBoxListsTheDefaultTheDevicesAndNoSoundWithTheBarOnTheFirst) {
    platform::fake::install();
    platform::setVirtualMillisecondHook(catchScreen);
    platform::fake::typeKeyAt(5, Enter, ScanEnter);
    kit->startup();
    kit->configDialog();
    platform::setVirtualMillisecondHook(nullptr);
    ASSERT_EQ(OpenScreen.size(), static_cast<size_t>(platform::TextRows));
    const std::string expected[] = {"1  default output", std::string("2  ") + DiskDevice, "3  no sound"};
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(OpenScreen[static_cast<size_t>(6 + i)].find(expected[i]), std::string::npos)
            << "row " << 6 + i << ": '" << OpenScreen[static_cast<size_t>(6 + i)] << "', expected '" << expected[i]
            << "'";
    EXPECT_NE(OpenScreen[4].find("sound device"), std::string::npos) << OpenScreen[4];
}

TEST_F(Dialog, NoSoundSettingSkipsTheDialogAndOpensNothing) {
    kit->close();
    platform::Settings settings;
    settings.noSound = true;
    kit = platform::moduleKit(settings, &kittest::ManualClock, platform::sdlAudioDevice());
    platform::fake::typeKeyAt(5, '2', ScanDown);
    kit->startup();
    EXPECT_FALSE(kit->configDialog());
    EXPECT_EQ(platform::fake::rowText(6).find("default"), std::string::npos) << "nothing drawn";
    kit->initialise();
    EXPECT_EQ(deviceName(kit), "no sound");
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(Dialog, WhereNobodyCanAnswerTheDialogIsSkippedAndTheDefaultOpens) {
    kit->close();
    platform::Settings settings;
    settings.interactive = false;
    kit = platform::moduleKit(settings, &kittest::ManualClock, platform::sdlAudioDevice());
    platform::fake::typeKeyAt(5, '3', ScanDown);  // would choose "no sound", were the box up
    platform::fake::typeKeyAt(5, Enter, ScanEnter);
    kit->startup();
    EXPECT_FALSE(kit->configDialog());
    EXPECT_EQ(platform::fake::rowText(6).find("default"), std::string::npos) << "nothing drawn";
    kit->initialise();
    EXPECT_EQ(deviceName(kit), "default output (disk)");
}

// ---- the kit's side of any device: a scripted one on the manual clock ------------------------------

// A device whose figures the test sets: what it still holds, its underruns, whether it has gone.
struct Script {
    bool opens = true;
    uint64_t queuedUs = 0;      // held behind the play head after each delivery
    uint64_t lastDeliveryUs = 0;
    bool delivered = false;
    uint32_t underruns = 0;
    bool gone = false;
    int closes = 0;
    void (*pump)() = nullptr;
};
Script Scripted;

const platform::kit::AudioDevice ScriptedDevice = {
    .name = "scripted",
    .listOutputs = nullptr,
    .open = [](const char*, char* opened, size_t size) {
        std::snprintf(opened, size, "scripted output");
        return Scripted.opens;
    },
    .close = [] { ++Scripted.closes; },
    .playsUntilUsLocked = [](uint64_t nowUs) {
        return Scripted.delivered ? Scripted.lastDeliveryUs + Scripted.queuedUs : nowUs;
    },
    .underrunsLocked = [] { return Scripted.underruns; },
    .lost = [] { return Scripted.gone; },
    .setPump = [](void (*pump)()) { Scripted.pump = pump; },
    .release = nullptr,
};

// The device's thread asking for `frames` at the manual clock's time.
bool deliver(uint32_t frames) {
    std::vector<float> buffer(2 * frames);
    return platform::kit::renderForDevice(buffer.data(), frames, [](uint64_t nowUs) {
        Scripted.delivered = true;
        Scripted.lastDeliveryUs = nowUs;
    });
}

class ScriptedKit : public ::testing::Test {
protected:
    void SetUp() override {
        platform::fake::install();
        Scripted = Script{};
        kittest::ManualMicroseconds = 1000000;
        kit = platform::moduleKit(platform::Settings{}, &kittest::ManualClock, &ScriptedDevice);
        platform::active().kit = kit;
        kit->startup();
    }
    void TearDown() override {
        kit->close();
        kittest::ManualMicroseconds = 0;
    }
    // A module of 64-row patterns at 50 ms a row, and libopenmpt's own timing of it.
    uint32_t loadSong() {
        xmfixture::Song song;
        song.patternRows = {64, 64};
        song.orders = {0, 1};
        const std::vector<uint8_t> bytes = xmfixture::build(song);
        reference = kittest::referenceTimeline(bytes);
        return kit->loadModule(xmfixture::writeTemporary(bytes, "scripted.xm").c_str());
    }
    // The row libopenmpt plays at `frame` of the playback.
    const kittest::RowStart& rowAt(uint64_t frame) const {
        return *std::find_if(reference.rows.rbegin(), reference.rows.rend(),
                             [&](const kittest::RowStart& r) { return r.frame <= frame; });
    }
    PlayStatus status(uint32_t play) {
        PlayStatus s{};
        kit->readStatus(play, &s);
        return s;
    }

    const SoundKit* kit = nullptr;
    kittest::Timeline reference;
};

// The status answers for what is heard: the music rendered for the device less what the device
// still holds, and --stats reports that hold as the output queue.
TEST_F(ScriptedKit, TheStatusIsBehindWhatWasRenderedByWhatTheDeviceStillHolds) {
    kit->initialise();
    ASSERT_EQ(deviceName(kit), "scripted output");
    const uint32_t play = kit->playModule(loadSong(), 0);
    Scripted.queuedUs = 275000;  // 275 ms: five and a half rows
    for (int i = 0; i < 100; ++i) {
        kittest::ManualMicroseconds += 10000;
        ASSERT_TRUE(deliver(480)) << "the open device gets music";
    }
    // 48000 frames rendered; the last 275 ms of them (13200 frames) are still in the device.
    const PlayStatus s = status(play);
    const kittest::RowStart& heard = rowAt(48000 - 13200);
    EXPECT_TRUE(s.position == heard.order && s.row == heard.row)
        << "got order " << s.position << " row " << s.row << ", heard order " << heard.order << " row " << heard.row;
    platform::SoundStats stats{};
    kit->readStats(&stats);
    EXPECT_EQ(stats.latencyUs, 275000);
}

// When the device goes, the kit closes it and the null output renders on from the moment the device
// ran dry, at the clock's pace: the timeline neither stops nor jumps back, and the device's
// underruns still count.
TEST_F(ScriptedKit, ALostDeviceHandsOverToTheNullOutputFromWhereItsMusicRanOut) {
    kit->initialise();
    const uint32_t play = kit->playModule(loadSong(), 0);
    Scripted.queuedUs = 40000;
    for (int i = 0; i < 50; ++i) {
        kittest::ManualMicroseconds += 10000;
        deliver(480);
    }
    const uint64_t ranDryUs = kittest::ManualMicroseconds + 40000;  // 24000 frames handed over by then
    Scripted.underruns = 3;
    Scripted.gone = true;
    kittest::ManualMicroseconds += 250000;  // the loss is noticed a quarter second later
    status(play);
    EXPECT_EQ(platform::kit::outputKind(), platform::kit::OutputKind::Null);
    EXPECT_EQ(Scripted.closes, 1) << "the lost device is closed once";
    EXPECT_NE(Scripted.pump, nullptr) << "the null output's pump runs";
    EXPECT_FALSE(deliver(480)) << "a device being handed over plays nothing more";
    EXPECT_EQ(deviceName(kit), "no sound");

    kittest::ManualMicroseconds += 1000000;
    const PlayStatus s = status(play);
    const uint64_t due = 24000 + (kittest::ManualMicroseconds - ranDryUs) * 48 / 1000;
    const kittest::RowStart& expected = rowAt(due);
    EXPECT_TRUE(s.position == expected.order && s.row == expected.row)
        << "got order " << s.position << " row " << s.row << ", expected order " << expected.order << " row "
        << expected.row;
    platform::SoundStats stats{};
    kit->readStats(&stats);
    EXPECT_EQ(stats.underruns, 3u);
}

// A host whose device offers no list ("/S" on the page) keeps the default without drawing a box, and
// a kit without any device plays on the null output.
TEST_F(ScriptedKit, WithoutAListTheDialogKeepsTheDefaultAndWithoutADeviceTheNullOutputPlays) {
    platform::fake::typeKeyAt(5, '2', ScanDown);
    platform::fake::typeKeyAt(5, Enter, ScanEnter);
    EXPECT_TRUE(kit->configDialog());
    for (int cell = 0; cell < platform::TextCells; ++cell)
        ASSERT_EQ(platform::fake::cell(cell), 0x0720) << "cell " << cell << ": nothing is drawn";
    kit->initialise();
    EXPECT_EQ(deviceName(kit), "scripted output");

    kit->close();
    kit = platform::moduleKit(platform::Settings{}, &kittest::ManualClock, nullptr);
    kit->startup();
    kit->initialise();
    EXPECT_EQ(platform::kit::outputKind(), platform::kit::OutputKind::Null);
    EXPECT_EQ(deviceName(kit), "no sound");

    kit->close();
    Scripted.opens = false;
    kit = platform::moduleKit(platform::Settings{}, &kittest::ManualClock, &ScriptedDevice);
    kit->startup();
    EXPECT_FALSE(kit->initialise()) << "a device that does not open is a failure of initialise";
    EXPECT_EQ(platform::kit::outputKind(), platform::kit::OutputKind::Null);
}

// ---- SDL output and its loss ---------------------------------------------------------------------

// Without "/S" the default device opens; when it goes away (SDL's device-removed event) the status
// keeps pace with the clock on the null output: the rows reported before and after the switch
// advance with the real time that passed, within two rows.
TEST(KitDevice, ALostDeviceHandsOverToTheNullOutputWithoutLosingTime) {
    useDiskDriver();
    platform::fake::install();
    const SoundKit* kit = platform::moduleKit(platform::Settings{}, platform::realClock(), platform::sdlAudioDevice());
    platform::active().kit = kit;
    kit->startup();
    kit->initialise();
    ASSERT_EQ(deviceName(kit), "default output (disk)");
    ASSERT_EQ(platform::kit::outputKind(), platform::kit::OutputKind::Device);

    xmfixture::Song song;
    song.patternRows = {64, 64};
    song.orders = {0, 1};
    const uint32_t module = kit->loadModule(xmfixture::writeTemporary(xmfixture::build(song), "lost.xm").c_str());
    ASSERT_NE(module, 0u);
    const uint32_t play = kit->playModule(module, 0);
    auto rowsOf = [](const PlayStatus& s) { return s.position * 64 + s.row; };

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PlayStatus before{};
    kit->readStatus(play, &before);
    const auto beforeTime = std::chrono::steady_clock::now();
    EXPECT_GT(rowsOf(before), 0) << "the device plays";

    SDL_Event removed{};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = platform::sdl::openAudioDeviceId();
    removed.adevice.iscapture = 0;
    SDL_PushEvent(&removed);
    PlayStatus atSwitch{};
    kit->readStatus(play, &atSwitch);
    EXPECT_EQ(platform::kit::outputKind(), platform::kit::OutputKind::Null);
    EXPECT_EQ(deviceName(kit), "no sound");
    EXPECT_GE(rowsOf(atSwitch), rowsOf(before)) << "never back";

    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    PlayStatus after{};
    kit->readStatus(play, &after);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - beforeTime).count();
    const double expectedRows = elapsedMs / 50.0;
    const int advanced = rowsOf(after) - rowsOf(before);
    EXPECT_NEAR(advanced, expectedRows, 2.0) << "rows advanced over " << elapsedMs << " ms";
    kit->stopPlayback(play);
    kit->close();
}

}  // namespace
