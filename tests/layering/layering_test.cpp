// The layering of src/: every #include "..." of a source or header runs from its folder to one the
// table below allows, so calls only run downwards (show -> driver -> display -> platform, scenes ->
// fx, ...). One global include path lets any file include any header; this test is what keeps the
// arrows pointing one way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of src/ and the folders its files may include besides their own. The platform's parts
// are folders of their own: its root (the contract and the backend table), the machine, the kit,
// each backend and the common helpers. A folder missing here fails the check until it has a row.
struct Layer {
    const char* folder;
    std::vector<std::string> mayInclude;
};
const std::vector<Layer> Layers = {
    // The program's entry and sequence; on the page it also opens the page's start screen.
    {"show", {"driver", "scenes", "display", "console", "assets", "fx", "platform", "platform/common",
              "platform/backends/web"}},
    {"driver", {"display", "console", "assets", "fx", "platform", "platform/common"}},
    // The scenes get the driver's and the display's parts through their Stage, never by include.
    {"scenes", {"fx", "assets", "platform"}},
    // The display presents the frames fx draws into (fx::Frame).
    {"display", {"console", "fx", "platform", "platform/common"}},
    {"console", {"platform"}},
    {"assets", {"platform/common"}},
    // Effects draw into the frame they are handed and know no display.
    {"fx", {}},
    {"platform", {}},
    {"platform/machine", {"platform", "platform/common"}},
    {"platform/kit", {"platform", "platform/machine", "platform/common"}},
    // A backend fills the contract from the machine and the kit; the window and the capture are
    // built over the terminal's text screen and keys.
    {"platform/backends/sdl", {"platform", "platform/machine", "platform/kit", "platform/common",
                               "platform/backends/terminal"}},
    {"platform/backends/terminal", {"platform", "platform/machine", "platform/kit", "platform/common"}},
    {"platform/backends/capture", {"platform", "platform/machine", "platform/kit", "platform/common",
                                   "platform/backends/terminal"}},
    {"platform/backends/web", {"platform", "platform/machine", "platform/kit", "platform/common"}},
    {"platform/common", {}},
};

// The layer a path below src/ belongs to: its first folder, or for the platform its part.
std::string layerOf(const fs::path& relative) {
    std::vector<std::string> parts;
    for (const fs::path& part : relative.parent_path()) parts.push_back(part.string());
    if (parts.empty()) return "";
    if (parts[0] != "platform" || parts.size() == 1) return parts[0];
    if (parts[1] == "backends" && parts.size() > 2) return "platform/backends/" + parts[2];
    return "platform/" + parts[1];
}

const Layer* findLayer(const std::string& folder) {
    for (const Layer& layer : Layers)
        if (folder == layer.folder) return &layer;
    return nullptr;
}

// Every include of the tree at `source` (a src/ folder) that the table does not allow, as
// "FILE:LINE: FOLDER includes HEADER", sorted.
std::vector<std::string> layeringViolations(const fs::path& source) {
    static const std::regex Include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
        const fs::path extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        const fs::path relative = fs::relative(entry.path(), source);
        const std::string from = layerOf(relative);
        const Layer* layer = findLayer(from);
        if (!layer) {
            found.push_back(relative.string() + ": the folder '" + from + "' has no row in the layering table");
            continue;
        }
        std::ifstream file(entry.path());
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, Include)) continue;
            const std::string header = match[1];
            const std::string to = layerOf(header);
            const bool allowed = to == from || std::find(layer->mayInclude.begin(), layer->mayInclude.end(), to) !=
                                                   layer->mayInclude.end();
            if (!allowed)
                found.push_back(relative.string() + ":" + std::to_string(number) + ": " + from + " includes " +
                                header);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

TEST(Layering, EveryIncludeOfTheSourcesRunsDownwards) {
    const std::vector<std::string> violations = layeringViolations(VOREX_SOURCE_DIR);
    EXPECT_TRUE(violations.empty()) << "includes against the layering table:" << joined(violations);
}

// A small tree with one include added to one file: the arrows the house forbids are caught, the
// ones it allows are not.
class InjectedInclude : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vorex-layering-" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes `file` (below the tree's root) holding one include of `header`, and a well-behaved
    // neighbour, then checks the tree.
    std::vector<std::string> check(const std::string& file, const std::string& header) {
        fs::remove_all(root_);
        write("fx/fx.h", "#pragma once\n#include <cstdint>\n");
        write(file, "// a file\n#include <vector>\n  #  include \"" + header + "\"  // the arrow\n");
        return layeringViolations(root_);
    }

    void write(const std::string& file, const std::string& text) {
        fs::create_directories((root_ / file).parent_path());
        std::ofstream(root_ / file) << text;
    }

    fs::path root_;
};

TEST_F(InjectedInclude, AnArrowThatRunsBackUpOrSidewaysIsNamedWithItsFileAndLine) {
    const struct {
        const char* file;
        const char* header;
        const char* expected;
    } cases[] = {
        {"scenes/lens.cpp", "driver/driver.h", "scenes/lens.cpp:3: scenes includes driver/driver.h"},
        {"scenes/lens.cpp", "display/display.h", "scenes/lens.cpp:3: scenes includes display/display.h"},
        {"fx/water.cpp", "display/display.h", "fx/water.cpp:3: fx includes display/display.h"},
        {"display/present.cpp", "driver/driver.h", "display/present.cpp:3: display includes driver/driver.h"},
        {"driver/pacer.cpp", "scenes/scenes.h", "driver/pacer.cpp:3: driver includes scenes/scenes.h"},
        {"driver/music.cpp", "platform/kit/kit.h", "driver/music.cpp:3: driver includes platform/kit/kit.h"},
        {"platform/backends/sdl/sdl_backend.cpp", "driver/driver.h",
         "platform/backends/sdl/sdl_backend.cpp:3: platform/backends/sdl includes driver/driver.h"},
        {"platform/backends/web/web_backend.cpp", "platform/backends/terminal/terminal.h",
         "platform/backends/web/web_backend.cpp:3: platform/backends/web includes platform/backends/terminal/terminal.h"},
        {"platform/kit/kit.cpp", "platform/backends/sdl/window.h",
         "platform/kit/kit.cpp:3: platform/kit includes platform/backends/sdl/window.h"},
        {"platform/machine/bios.cpp", "platform/kit/kit.h",
         "platform/machine/bios.cpp:3: platform/machine includes platform/kit/kit.h"},
        {"platform/common/png.cpp", "platform/platform.h",
         "platform/common/png.cpp:3: platform/common includes platform/platform.h"},
        {"platform/platform.cpp", "display/display.h", "platform/platform.cpp:3: platform includes display/display.h"},
        {"tools/flb.cpp", "fx/fx.h", "tools/flb.cpp: the folder 'tools' has no row in the layering table"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> violations = check(c.file, c.header);
        EXPECT_EQ(violations, std::vector<std::string>{c.expected}) << c.file << " including " << c.header;
    }
}

TEST_F(InjectedInclude, ArrowsThatRunDownwardsPass) {
    const struct {
        const char* file;
        const char* header;
    } cases[] = {
        {"show/show.cpp", "scenes/scenes.h"},
        {"scenes/water.cpp", "fx/fx.h"},
        {"scenes/water.cpp", "scenes/level.h"},
        {"driver/framelog.cpp", "platform/common/png.h"},
        {"platform/backends/capture/capture_backend.cpp", "platform/backends/terminal/terminal.h"},
        {"platform/kit/outputs.cpp", "platform/machine/clock.h"},
        {"platform/platform.cpp", "platform/backends.h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c.file, c.header), std::vector<std::string>{}) << c.file << " including " << c.header;
}

}  // namespace
