// The installed program as a user gets it: `cmake --install` into a staging folder under a prefix
// of its own, the program run from another folder with only the installed data, the man pages,
// desktop entry and app metadata checked by their own validators, the man pages against --help,
// and the one version wherever one is named.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string AppId = VOREX_APP_ID;
const std::string Version = VOREX_VERSION;
const std::string ReleaseDate = VOREX_RELEASE_DATE;  // YYYY-MM-DD
const fs::path BuildDir = VOREX_BUILD_DIR;
const fs::path SourceDir = VOREX_SOURCE_DIR;
// A prefix no configuration uses, so that nothing can be found by its configured path.
const std::string Prefix = "/opt/vorex-test";
const std::vector<int> IconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs a shell command in `folder`, standard input empty, its outputs captured.
Outcome run(const std::string& command, const fs::path& folder, const fs::path& scratch) {
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    const std::string line = "cd " + quoted(folder) + " && " + command + " </dev/null >" + quoted(out) + " 2>" +
                             quoted(err);
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(err)};
}

// The build installed under Prefix inside a staging root of the test's own.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        top_ = fs::temp_directory_path() /
               ("vorex-install-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                std::to_string(::getpid()));
        fs::remove_all(top_);
        root_ = top_ / "root";
        elsewhere_ = top_ / "elsewhere";
        scratch_ = top_ / "scratch";
        for (const fs::path& folder : {root_, elsewhere_, scratch_}) fs::create_directories(folder);
        const Outcome install = run("DESTDIR=" + quoted(root_) + " cmake --install " + quoted(BuildDir) +
                                        " --prefix " + Prefix,
                                    top_, scratch_);
        ASSERT_EQ(install.status, 0) << install.out << install.err;
    }
    void TearDown() override { fs::remove_all(top_); }

    fs::path prefix() const { return root_ / Prefix.substr(1); }
    fs::path installed(const std::string& relative) const { return prefix() / relative; }
    Outcome runHere(const std::string& command) const { return run(command, elsewhere_, scratch_); }

    fs::path top_, root_, elsewhere_, scratch_;
};

// ---- The installed files ----------------------------------------------------------------------

TEST_F(Installed, PutsEachFileInItsPlaceAndNothingElse) {
    std::set<std::string> expected = {
        "bin/vorex",
        "bin/flb",
        "share/vorex/vxpart1.xm",
        "share/vorex/vxpart2.xm",
        "share/vorex/vorex.flb",
        "share/man/man6/vorex.6",
        "share/man/man1/flb.1",
        "share/applications/" + AppId + ".desktop",
        "share/metainfo/" + AppId + ".metainfo.xml",
        "share/doc/vorex/README.md",
    };
    for (const int size : IconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        expected.insert("share/icons/hicolor/" + folder + "/apps/" + AppId + ".png");
    }
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        if (entry.is_directory()) continue;
        const std::string relative = fs::relative(entry.path(), prefix()).string();
        found.insert(relative);
        struct stat info{};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        const bool program = relative.rfind("bin/", 0) == 0;
        EXPECT_EQ(info.st_mode & 0777, program ? 0755u : 0644u) << relative;
    }
    EXPECT_EQ(found, expected);
}

TEST_F(Installed, ProgramPlaysTheSameShowFromAnotherFolderWithOnlyTheInstalledData) {
    // The build's own program finds its data beside itself; the installed one only in the
    // installed folder, the staging root standing for a prefix moved as a whole.
    const Outcome built = runHere(quoted(BuildDir / "vorex") + " --capture none --frame-log " +
                                  quoted(scratch_ / "built.csv"));
    ASSERT_EQ(built.status, 0) << built.err;
    const Outcome installedRun = runHere(quoted(installed("bin/vorex")) + " --capture none --frame-log " +
                                         quoted(scratch_ / "installed.csv"));
    ASSERT_EQ(installedRun.status, 0) << installedRun.err;
    const std::string builtLog = readText(scratch_ / "built.csv");
    const std::string installedLog = readText(scratch_ / "installed.csv");
    EXPECT_GT(std::count(builtLog.begin(), builtLog.end(), '\n'), 1000) << "the whole show";
    EXPECT_TRUE(builtLog == installedLog) << "the frame logs differ";
    EXPECT_TRUE(fs::is_empty(elsewhere_)) << "nothing is written where it runs";
}

TEST_F(Installed, ProgramWithoutItsDataNamesEveryPlaceItSearched) {
    fs::remove(installed("share/vorex/vorex.flb"));
    const Outcome outcome = runHere(quoted(installed("bin/vorex")) + " --capture none");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "vorex: vorex.flb is not in " + elsewhere_.string() + ", " +
                               installed("bin/data").string() + " or " + installed("share/vorex").string() +
                               " (the build makes the data files; make install installs them)\n");
}

TEST_F(Installed, IconsAreSquarePngsOfTheirFoldersSizeWithTheLogoBetweenTransparentBars) {
    for (const int size : IconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path path = installed("share/icons/hicolor/" + folder + "/apps/" + AppId + ".png");
        cairo_surface_t* icon = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(icon), CAIRO_STATUS_SUCCESS) << path;
        EXPECT_EQ(cairo_image_surface_get_width(icon), size) << folder;
        EXPECT_EQ(cairo_image_surface_get_height(icon), size) << folder;
        EXPECT_EQ(cairo_image_surface_get_format(icon), CAIRO_FORMAT_ARGB32) << folder << ": with transparency";
        cairo_surface_flush(icon);
        const unsigned char* data = cairo_image_surface_get_data(icon);
        const int stride = cairo_image_surface_get_stride(icon);
        auto alpha = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(data + y * stride)[x] >> 24; };
        EXPECT_EQ(alpha(size / 2, 0), 0u) << folder << ": the bar above the logo";
        EXPECT_EQ(alpha(size / 2, size - 1), 0u) << folder << ": the bar below";
        int opaque = 0;
        for (int x = 0; x < size; ++x) opaque += alpha(x, size / 2) == 255;
        EXPECT_GT(opaque, size / 4) << folder << ": the logo across the middle";
        cairo_surface_destroy(icon);
    }
}

// ---- Man pages --------------------------------------------------------------------------------

struct Manual {
    const char* program;  // under bin/
    const char* page;     // under share/man/
};
constexpr Manual Manuals[] = {{"vorex", "man6/vorex.6"}, {"flb", "man1/flb.1"}};

TEST_F(Installed, ManPagesRenderWithoutAWarning) {
    for (const Manual& manual : Manuals) {
        // man reports groff's warnings on stderr but still succeeds: the stderr must be empty.
        const Outcome outcome = runHere("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 " +
                                        quoted(installed(std::string("share/man/") + manual.page)));
        EXPECT_EQ(outcome.status, 0) << manual.page;
        EXPECT_EQ(outcome.err, "") << manual.page;
        // Bold comes as overstrikes ("N\bN") when the output is not a terminal.
        const std::string text = std::regex_replace(outcome.out, std::regex(".\b"), "");
        EXPECT_NE(text.find("NAME"), std::string::npos) << manual.page << ": nothing rendered";
    }
}

// Options and keys in text: --long and -x, the show's /240, /400S, /VS (a slash and capitals or
// digits), or a function key (F10) where a word begins.
std::set<std::string> optionsIn(const std::string& text) {
    static const std::regex Option(R"((^|[\s,(\[|])(--?[A-Za-z][A-Za-z0-9-]*|/[0-9A-Z]+|F[0-9]{1,2})\b)");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), Option); it != std::sregex_iterator(); ++it)
        options.insert((*it)[2].str());
    return options;
}

// What --help lists: every option and function key it names, and the first word of each command
// under "commands:".
std::set<std::string> helpItems(const std::string& help) {
    std::set<std::string> items = optionsIn(help);
    std::istringstream lines(help);
    std::string line;
    bool commands = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == ':' && line[0] != ' ') commands = line == "commands:";
        else if (commands && line.size() > 2 && line[0] == ' ' && line[1] == ' ' && std::isalpha(line[2]))
            items.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return items;
}

// The tags of a man page's .TP items as they read: font changes dropped, \- as -.
std::string manTags(const std::string& page) {
    std::istringstream lines(page);
    std::string line, tags;
    bool tagNext = false;
    while (std::getline(lines, line)) {
        if (tagNext) {
            line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
            line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            line = std::regex_replace(line, std::regex(R"(^\.(B|I|BR|BI|IR|RB|RI|IB)\s+)"), "");
            line = std::regex_replace(line, std::regex("\""), "");
            tags += line + "\n";
        }
        tagNext = line == ".TP";
    }
    return tags;
}

TEST_F(Installed, ManPagesDescribeEveryItemOfHelpAndNoOther) {
    for (const Manual& manual : Manuals) {
        const Outcome help = runHere(quoted(installed(std::string("bin/") + manual.program)) + " --help");
        ASSERT_EQ(help.status, 0) << manual.program;
        const std::set<std::string> items = helpItems(help.out);
        ASSERT_GT(items.size(), 3u) << manual.program << ": the help lists its options";
        const std::string tags = manTags(readText(installed(std::string("share/man/") + manual.page)));
        std::set<std::string> tagWords;
        std::istringstream words(std::regex_replace(tags, std::regex(R"([,|\[\]])"), " "));
        for (std::string word; words >> word;) tagWords.insert(word);
        for (const std::string& item : items)
            EXPECT_TRUE(tagWords.count(item)) << manual.page << " has no item for " << item << " of --help";
        for (const std::string& option : optionsIn(tags))
            EXPECT_TRUE(items.count(option)) << manual.page << " describes " << option << ", which --help does not list";
    }
}

// ---- Desktop entry and metadata ---------------------------------------------------------------

// The value of `key=` in a desktop entry, or "".
std::string desktopValue(const std::string& entry, const std::string& key) {
    std::smatch match;
    return std::regex_search(entry, match, std::regex("(^|\n)" + key + "=([^\n]*)")) ? match[2].str() : "";
}

TEST_F(Installed, DesktopEntryValidatesAndStartsTheInstalledProgramWithItsIcon) {
    const fs::path entry = installed("share/applications/" + AppId + ".desktop");
    const Outcome outcome = runHere("desktop-file-validate " + quoted(entry));
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err << "(tools/install-deps.sh installs desktop-file-utils)";
    EXPECT_EQ(outcome.out + outcome.err, "");
    const std::string text = readText(entry);
    EXPECT_TRUE(fs::exists(installed("bin/" + desktopValue(text, "Exec")))) << "Exec=" << desktopValue(text, "Exec");
    EXPECT_EQ(desktopValue(text, "Icon"), AppId);
    EXPECT_EQ(desktopValue(text, "Terminal"), "false");
}

TEST_F(Installed, MetadataValidatesWithAndWithoutItsScreenshots) {
    const fs::path plain = installed("share/metainfo/" + AppId + ".metainfo.xml");
    const fs::path example = BuildDir / "install" / "example" / (AppId + ".metainfo.xml");
    for (const fs::path& metadata : {plain, example}) {
        const Outcome outcome = runHere("appstreamcli validate --no-net --pedantic " + quoted(metadata));
        EXPECT_EQ(outcome.status, 0) << metadata << "\n" << outcome.out << outcome.err;
        const std::string text = readText(metadata);
        EXPECT_NE(text.find("<id>" + AppId + "</id>"), std::string::npos) << metadata;
        EXPECT_NE(text.find("<launchable type=\"desktop-id\">" + AppId + ".desktop</launchable>"), std::string::npos)
            << metadata;
    }
    // The example address gives one screenshot for each made from the show's frames, and only those.
    const std::string text = readText(example);
    const std::regex Image(
        R"re(<image type="source" width="(\d+)" height="(\d+)">https://example\.org/vorex/screenshots/([a-z]+\.png)</image>)re");
    std::set<std::string> listed;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), Image); it != std::sregex_iterator(); ++it) {
        const fs::path shot = BuildDir / "install" / "screenshots" / (*it)[3].str();
        listed.insert((*it)[3].str());
        cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << shot;
        EXPECT_EQ(std::to_string(cairo_image_surface_get_width(image)), (*it)[1].str()) << shot;
        EXPECT_EQ(std::to_string(cairo_image_surface_get_height(image)), (*it)[2].str()) << shot;
        cairo_surface_destroy(image);
    }
    std::set<std::string> made;
    for (const auto& shot : fs::directory_iterator(BuildDir / "install" / "screenshots"))
        made.insert(shot.path().filename().string());
    EXPECT_EQ(listed, made);
    EXPECT_EQ(readText(plain).find("<screenshot"), std::string::npos) << "no addresses without PUBLIC_URL";
}

// ---- The version ------------------------------------------------------------------------------

TEST_F(Installed, EveryPlaceThatNamesAVersionNamesTheProjectsOne) {
    EXPECT_EQ(runHere(quoted(installed("bin/vorex")) + " --version").out, "vorex " + Version + "\n");
    EXPECT_EQ(runHere(quoted(installed("bin/flb")) + " --version").out, "flb " + Version + "\n");
    for (const Manual& manual : Manuals) {
        const std::string page = readText(installed(std::string("share/man/") + manual.page));
        EXPECT_NE(page.find("\"" + ReleaseDate + "\" \"vorex " + Version + "\""), std::string::npos)
            << manual.page << ": " << page.substr(0, page.find('\n'));
    }
    const std::string metadata = readText(installed("share/metainfo/" + AppId + ".metainfo.xml"));
    EXPECT_NE(metadata.find("<release version=\"" + Version + "\" date=\"" + ReleaseDate + "\">"), std::string::npos);
    // debian/changelog is written by hand: its newest entry must be this version, of this day.
    std::istringstream changelog(readText(SourceDir / "debian" / "changelog"));
    std::string first, line, trailer;
    std::getline(changelog, first);
    while (std::getline(changelog, line))
        if (line.rfind(" -- ", 0) == 0) {
            trailer = line;
            break;
        }
    EXPECT_EQ(first.rfind("vorex (" + Version + ") ", 0), 0u) << "debian/changelog: " << first;
    // "Sun, 13 Dec 2026 ..." for 2026-12-13 (the day in two digits, as `date -R` writes it).
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = std::stoi(ReleaseDate.substr(5, 2));
    const std::string date = ReleaseDate.substr(8, 2) + " " + Months[month - 1] + " " + ReleaseDate.substr(0, 4);
    EXPECT_NE(trailer.find(", " + date + " "), std::string::npos) << "debian/changelog: " << trailer;
}

}  // namespace

// ---- The copyright file -----------------------------------------------------------------------

// The music's drum samples come from recordings listed in tools/music/kit-samples.tsv (kit, file,
// licence, author, use); the package's copyright file must name each kit with its licence and
// author, so that a kit added to the list cannot ship unnamed.
TEST(Copyright, NamesEveryDrumKitTheMusicIsMadeFromWithItsLicenceAndAuthor) {
    const fs::path list = SourceDir / "tools" / "music" / "kit-samples.tsv";
    if (!fs::exists(list)) GTEST_SKIP() << "the music uses no drum recordings (" << list << " is absent)";
    // Compared with every run of spaces and line breaks as one space: the file wraps its lines.
    auto flat = [](const std::string& text) { return std::regex_replace(text, std::regex(R"(\s+)"), " "); };
    const std::string copyright = flat(readText(SourceDir / "debian" / "copyright"));
    std::istringstream lines(readText(list));
    std::vector<std::string> header;
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if (header.empty()) {
            header = fields;
            continue;
        }
        auto field = [&](const char* name) {
            const auto at = std::find(header.begin(), header.end(), name);
            return at != header.end() && static_cast<size_t>(at - header.begin()) < fields.size()
                       ? fields[static_cast<size_t>(at - header.begin())]
                       : std::string();
        };
        ++rows;
        for (const char* name : {"kit", "licence", "author"}) {
            const std::string value = flat(field(name));
            ASSERT_FALSE(value.empty()) << list << ": no " << name << " in '" << line << "'";
            EXPECT_NE(copyright.find(value), std::string::npos)
                << "debian/copyright does not name the " << name << " '" << value << "'";
        }
    }
    EXPECT_GT(rows, 0) << list << " lists no recordings";
}
