// The kit with SDL audio: the "/S" dialog's choices and the hand-over to the null output when the
// device goes away. SDL's disk driver stands in for a sound card (it plays into a file at about
// real-time pace), so these run on any machine.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kit_support.h"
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
        kit = platform::moduleKit(platform::Settings{}, &kittest::ManualClock);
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
    kit = platform::moduleKit(settings, &kittest::ManualClock);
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
    kit = platform::moduleKit(settings, &kittest::ManualClock);
    platform::fake::typeKeyAt(5, '3', ScanDown);  // would choose "no sound", were the box up
    platform::fake::typeKeyAt(5, Enter, ScanEnter);
    kit->startup();
    EXPECT_FALSE(kit->configDialog());
    EXPECT_EQ(platform::fake::rowText(6).find("default"), std::string::npos) << "nothing drawn";
    kit->initialise();
    EXPECT_EQ(deviceName(kit), "default output (disk)");
}

// ---- SDL output and its loss ---------------------------------------------------------------------

// Without "/S" the default device opens; when it goes away (SDL's device-removed event) the status
// keeps pace with the clock on the null output: the rows reported before and after the switch
// advance with the real time that passed, within two rows.
TEST(KitDevice, ALostDeviceHandsOverToTheNullOutputWithoutLosingTime) {
    useDiskDriver();
    platform::fake::install();
    const SoundKit* kit = platform::moduleKit(platform::Settings{}, platform::realClock());
    platform::active().kit = kit;
    kit->startup();
    kit->initialise();
    ASSERT_EQ(deviceName(kit), "default output (disk)");
    ASSERT_EQ(platform::kit::outputKind(), platform::kit::OutputKind::Sdl);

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
    removed.adevice.which = platform::kit::openDeviceId();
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
