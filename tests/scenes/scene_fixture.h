// A stage for running scenes on the fake platform: a tiny archive of flat-coloured pictures made
// here, a scripted play status, a 320x200 screen without retrace waits, and a record of every
// presented frame with the status the scene had read before drawing it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assets/content.h"
#include "display/display.h"
#include "driver/driver.h"
#include "fx/fx.h"
#include "platform/machine/clock.h"
#include "scenes/scenes.h"
#include "show/show.h"
#include "support/fake/fake.h"

namespace scenetest {

namespace fs = std::filesystem;

struct Member {
    std::string name;
    std::vector<uint16_t> words;
};

// Writes an archive by hand: header, then each member header and its data.
inline void writeArchive(const std::string& path, const std::vector<Member>& members) {
    std::vector<uint8_t> bytes = {'M', 'i', 'r', 'k', 'F', 'L', 'b', 0x1A,
                                  static_cast<uint8_t>(members.size()), static_cast<uint8_t>(members.size() >> 8)};
    for (const Member& m : members) {
        const uint32_t size = static_cast<uint32_t>(m.words.size() * 2);
        const uint32_t offset = static_cast<uint32_t>(bytes.size() + 21);
        uint8_t header[21] = {};
        for (size_t i = 0; i < m.name.size() && i < 12; ++i) header[i] = static_cast<uint8_t>(m.name[i]);
        for (int i = 0; i < 4; ++i) {
            header[13 + i] = static_cast<uint8_t>(size >> (8 * i));
            header[17 + i] = static_cast<uint8_t>(offset >> (8 * i));
        }
        bytes.insert(bytes.end(), header, header + 21);
        for (uint16_t w : m.words) {
            bytes.push_back(static_cast<uint8_t>(w));
            bytes.push_back(static_cast<uint8_t>(w >> 8));
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The picture's member at its size, every word `value`.
inline Member flat(const content::Picture& picture, uint16_t value) {
    return {picture.member, std::vector<uint16_t>(static_cast<size_t>(picture.words()), value)};
}

// Every member the three scenes read, each one flat colour (the figure all key): enough for a
// whole show.
inline std::vector<Member> showMembers() {
    return {flat(content::Warning, 0x1111),      flat(content::Caption, 0xFFFF),
            flat(content::LensTexture, 0x4444),  flat(content::Title, 0xFFFF),
            flat(content::CodeHeading, 0xFFFF),  flat(content::CodeName, 0xFFFF),
            flat(content::MusicHeading, 0xFFFF), flat(content::MusicName, 0xFFFF),
            flat(content::GraphicsName, 0xFFFF), flat(content::GraphicsHeading, 0xFFFF),
            flat(content::WaterPicture, 0x8888), flat(content::Figure, 0x07E0),
            flat(content::TunnelTexture, 0xFFFF), flat(content::Logo, 0xFFFF)};
}

// A status that holds each (position, row) from its start time (ms since playback began).
struct Step {
    uint64_t fromMs;
    int32_t position;
    int32_t row;
};
inline platform::fake::StatusScript scripted(std::vector<Step> steps) {
    return [steps](uint64_t ms, uint32_t) {
        platform::PlayStatus s{};
        for (const Step& step : steps)
            if (step.fromMs <= ms) {
                s.position = step.position;
                s.pattern = step.position;
                s.row = step.row;
            }
        return s;
    };
}

struct Presented {
    uint64_t ms;                  // virtual time of the copy
    int scene;                    // the show state's CurrentScene then
    platform::PlayStatus status;  // what the scene had read before drawing this frame
    std::vector<uint16_t> screen;  // the 320x200 screen after the copy
};

inline std::vector<Presented>& presentedFrames() {
    static std::vector<Presented> frames;
    return frames;
}
// Milliseconds each presented frame costs (a slow machine), 0 for none.
inline uint32_t& drawCostMs() {
    static uint32_t ms = 0;
    return ms;
}

// The display's frame observer; `context` is the show's state.
inline void recordFrame(void* context, const uint8_t* screen, int, int) {
    const driver::ShowState& state = *static_cast<const driver::ShowState*>(context);
    Presented frame{platform::active().clock->microseconds() / 1000, state.CurrentScene, state.CurrentPlayStatus,
                    std::vector<uint16_t>(64000)};
    for (size_t i = 0; i < 64000; ++i)
        frame.screen[i] = static_cast<uint16_t>(screen[2 * i] | (screen[2 * i + 1] << 8));
    presentedFrames().push_back(std::move(frame));
    if (drawCostMs()) platform::advanceVirtualClock(drawCostMs());
}

class SceneStage : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("vorex-scenes-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        fs::current_path(folder_);
        presentedFrames().clear();
        drawCostMs() = 0;
    }
    void TearDown() override {
        display::releaseFrames(state.display);
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // Installs the platform with `script` as the music, opens `members` as the archive, sets a
    // 320x200 screen and loads one module as the driver would have, in a fresh show state.
    void stage(const std::vector<Member>& members, platform::fake::StatusScript script) {
        writeArchive("vorex.flb", members);
        platform::fake::KitConfig kit;
        kit.status = std::move(script);
        platform::fake::install(platform::fake::CardConfig{}, kit);
        display::releaseFrames(state.display);
        state = driver::ShowState{};
        display::DisplayState& display = state.display;
        display::applyOptions(display, 0, 0, false, false);
        display::detectVideoCard(display);
        display.DisplayMode.modeNumber = 0x10E;
        display::prepareFrames(display);
        display::enterGraphicsMode(display);
        state.Library = std::make_unique<assets::FileLibrary>("vorex.flb", false, 0);
        state.ModuleHandle = platform::active().kit->loadModule("vxpart1.xm");
        display::setFrameObserver(display, {.frameShown = recordFrame, .context = &state});
    }

    const std::vector<Presented>& frames() { return presentedFrames(); }

    // Frames presented while the scene's status was (position, row).
    std::vector<const Presented*> framesAt(int32_t position, int32_t row) {
        std::vector<const Presented*> found;
        for (const Presented& f : presentedFrames())
            if (f.status.position == position && f.status.row == row) found.push_back(&f);
        return found;
    }

    fs::path previous_, folder_;
    // The show's state the scenes run in (made anew by stage), and the stage over it.
    driver::ShowState state;
    scenes::Stage sceneStage() { return show::sceneStage(state); }
};

inline uint16_t pixel(const Presented& frame, int x, int y) {
    return frame.screen[static_cast<size_t>(y) * 320 + x];
}

// True when any pixel of the rectangle differs from `background`.
inline bool anyInRect(const Presented& frame, int x0, int y0, int width, int height, uint16_t background = 0) {
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            if (pixel(frame, x, y) != background) return true;
    return false;
}

inline bool allBlack(const Presented& frame) {
    for (uint16_t p : frame.screen)
        if (p != 0) return false;
    return true;
}

}  // namespace scenetest
