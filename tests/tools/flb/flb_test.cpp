#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "assets/assets.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

using Row = std::tuple<std::string, uint32_t, uint32_t>;  // name, size, offset

// An archive written byte by byte, apart from the tool: header, then each member's header and data.
Bytes archiveOf(const std::vector<std::pair<std::string, Bytes>>& members) {
    Bytes file(assets::LibraryMagic, assets::LibraryMagic + 8);
    file.push_back(static_cast<uint8_t>(members.size()));
    file.push_back(static_cast<uint8_t>(members.size() >> 8));
    for (const auto& [name, data] : members) {
        Bytes header(assets::EntrySize, 0);
        std::memcpy(header.data(), name.data(), std::min<size_t>(name.size(), 12));
        const uint32_t offset = static_cast<uint32_t>(file.size() + assets::EntrySize);
        for (int i = 0; i < 4; ++i) {
            header[13 + i] = static_cast<uint8_t>(data.size() >> (8 * i));
            header[17 + i] = static_cast<uint8_t>(offset >> (8 * i));
        }
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
}

// The hidden temporary files a create or an extract leaves in `folder`.
int hiddenFiles(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' && name.find(".flb-") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Starts flb in `folder` with the arguments, its output thrown away; returns its process id.
pid_t startFlb(const fs::path& folder, std::vector<std::string> arguments) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // Nothing of the test's (a descriptor holding the archive's lock) goes along.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (chdir(folder.c_str()) != 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>("flb")};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(FLB_PROGRAM, argv.data());
        _exit(127);
    }
    return child;
}

// Sends SIGTERM to `child` as soon as `working` says it is at work (looked at every 0.2 ms for at
// most 4 s) and waits for it to end; true when it ended by that signal.
bool stopWhileWorking(pid_t child, const std::function<bool()>& working) {
    bool sent = false;
    for (int i = 0; i < 20000 && !sent; ++i) {
        if (working()) {
            kill(child, SIGTERM);
            sent = true;
        } else {
            usleep(200);
        }
    }
    if (!sent) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return sent && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

// Waits up to `ms` for `child` to end; its wait status, or -1 while it still runs.
int waitFor(pid_t child, int ms) {
    int raw = 0;
    for (int waited = 0; waited <= ms; waited += 5) {
        if (waitpid(child, &raw, WNOHANG) == child) return raw;
        usleep(5000);
    }
    return -1;
}

// Waits for `child` to end (killing it after 20 s); its wait status.
int waitOrKill(pid_t child) {
    int raw = waitFor(child, 20000);
    if (raw == -1) {
        kill(child, SIGKILL);
        waitpid(child, &raw, 0);
    }
    return raw;
}

// A command line flb must turn down, and a piece of the one-line message it must give.
struct Refusal {
    const char* arguments;
    const char* message;
};

// The rows of `flb list` after its title line.
std::vector<Row> listedRows(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    std::vector<Row> rows;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Row row;
        fields >> std::get<0>(row) >> std::get<1>(row) >> std::get<2>(row);
        rows.push_back(row);
    }
    return rows;
}

class Flb : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vorex-flb-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(dir, error);
    }

    // Runs flb with `arguments` (shell words) inside the test folder; one that hangs is killed.
    Outcome flb(const std::string& arguments) const {
        const std::string command = "cd '" + dir.string() + "' && timeout -s KILL 20 '" FLB_PROGRAM
                                    "' " + arguments +
                                    " >'" + (dir / ".stdout").string() + "' 2>'" +
                                    (dir / ".stderr").string() + "'";
        const int raw = std::system(command.c_str());
        Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir / ".stdout"),
                    readText(dir / ".stderr")};
        fs::remove(dir / ".stdout");
        fs::remove(dir / ".stderr");
        return run;
    }

    // The rows `flb list` gives for `archive`, which it must list whole.
    std::vector<Row> listed(const char* archive) const {
        const Outcome run = flb(std::string("list ") + archive);
        EXPECT_EQ(run.status, 0) << run.err;
        return listedRows(run.out);
    }

    // Runs flb with `arguments`, which it must refuse with `message` (status 1), leaving the
    // archive `name` as the bytes `before`.
    void expectRefused(const std::string& arguments, const char* message, const char* name,
                       const Bytes& before) const {
        const Outcome run = flb(arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_NE(run.err.find(message), std::string::npos)
            << arguments << ": got '" << run.err << "', expected '" << message << "'";
        EXPECT_TRUE(readFile(dir / name) == before) << arguments << ": " << name << " changed";
    }

    fs::path dir;
};

TEST_F(Flb, CreateAddListAndExtractGiveBackTheOriginalFiles) {
    const Bytes first = pattern(1500, 1);
    const Bytes second;
    const Bytes third = pattern(3000, 2);
    writeFile(dir / "first.raw", first);
    writeFile(dir / "second.raw", second);
    fs::create_directory(dir / "sub");
    writeFile(dir / "sub" / "third_texture.raw", third);  // 17 characters: stored as 12

    Outcome run = flb("create show.flb first.raw second.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    run = flb("add show.flb sub/third_texture.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("stored as 'third_textur'"), std::string::npos)
        << "got '" << run.err << "'";

    run = flb("list show.flb");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Row> expected = {{"first.raw", 1500, 31},
                                       {"second.raw", 0, 31 + 1500 + 21},
                                       {"third_textur", 3000, 1552 + 21}};
    EXPECT_EQ(listedRows(run.out), expected) << run.out;

    run = flb("extract show.flb -C out");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readFile(dir / "out" / "first.raw") == first);
    EXPECT_TRUE(fs::exists(dir / "out" / "second.raw"));
    EXPECT_TRUE(readFile(dir / "out" / "second.raw") == second);
    EXPECT_TRUE(readFile(dir / "out" / "third_textur") == third);

    run = flb("extract -C one show.flb first.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readFile(dir / "one" / "first.raw") == first);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "one"), fs::directory_iterator()), 1)
        << "only the named member comes out";
}

TEST_F(Flb, BaseOptionReachesAnArchiveBehindOtherData) {
    const Bytes stub = pattern(1000, 7);
    const Bytes member = pattern(64, 3);
    writeFile(dir / "stub.bin", stub);
    writeFile(dir / "m.raw", member);

    Outcome run = flb("--base 1000 create stub.bin m.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes file = readFile(dir / "stub.bin");
    ASSERT_EQ(file.size(), 1000u + 10 + 21 + 64);
    EXPECT_TRUE(Bytes(file.begin(), file.begin() + 1000) == stub)
        << "the data before the base stays";

    run = flb("list --base=1000 stub.bin");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listedRows(run.out), (std::vector<Row>{{"m.raw", 64, 31}})) << run.out;

    run = flb("extract stub.bin --base 0x3e8 -C out");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readFile(dir / "out" / "m.raw") == member);

    run = flb("list stub.bin");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not a file library"), std::string::npos) << "got '" << run.err << "'";
}

TEST_F(Flb, ErrorsAreOneLineOnStderrWithStatus1) {
    writeFile(dir / "a.raw", pattern(10, 1));
    writeFile(dir / "notes.txt",
              Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    {
        assets::FileLibrary good((dir / "good.flb").c_str(), true, 0);
        ASSERT_TRUE(good.addMember((dir / "a.raw").c_str(), "a.raw"));
        assets::FileLibrary unsafe((dir / "unsafe.flb").c_str(), true, 0);
        ASSERT_TRUE(unsafe.addMember((dir / "a.raw").c_str(), "../evil"));
    }
    const Bytes goodBefore = readFile(dir / "good.flb");
    const Bytes notesBefore = readFile(dir / "notes.txt");

    const Refusal cases[] = {
        {"", "no command given"},
        {"frobnicate good.flb", "unknown command frobnicate"},
        {"--frob list good.flb", "unknown option --frob"},
        {"list", "list needs an archive"},
        {"list missing.flb", "cannot open"},
        {"list notes.txt", "notes.txt is not a file library"},
        {"list good.flb extra", "list takes only the archive"},
        {"add good.flb", "add needs at least one file"},
        {"add good.flb missing.raw", "cannot read missing.raw"},
        {"add notes.txt a.raw", "notes.txt is not a file library"},
        {"create --base 10 missing.flb a.raw", "cannot create"},
        {"create good.flb a.raw missing.raw", "cannot read missing.raw"},
        {"extract good.flb absent.raw", "no member named 'absent.raw'"},
        {"extract unsafe.flb -C out", "refusing to extract member '../evil'"},
        {"--base abc list good.flb", "--base needs a number"},
        {"--base 4294967296 list good.flb", "--base needs a number"},
        {"--base", "--base needs a number"},
        {"list good.flb -C out", "-C works only with extract"},
    };
    for (const Refusal& c : cases) {
        const Outcome run = flb(c.arguments);
        EXPECT_EQ(run.status, 1) << "flb " << c.arguments;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
            << "flb " << c.arguments << ": stderr '" << run.err << "'";
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << "flb " << c.arguments << ": got '" << run.err << "', expected '" << c.message << "'";
        EXPECT_TRUE(run.err.rfind("flb: ", 0) == 0 && run.err.size() > 5 &&
                    !std::isupper(run.err[5]))
            << "flb " << c.arguments << ": got '" << run.err
            << "', expected 'flb: ' and a lower-case message";
    }
    EXPECT_FALSE(fs::exists(dir / "evil")) << "extract wrote outside its folder";
    EXPECT_TRUE(readFile(dir / "good.flb") == goodBefore)
        << "a failed add or create changed good.flb";
    EXPECT_TRUE(readFile(dir / "notes.txt") == notesBefore)
        << "add changed a file that is no archive";
}

TEST_F(Flb, ACutShortArchiveListsAndExtractsWhatItHoldsThenFails) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "b.raw", pattern(2000, 2));
    ASSERT_EQ(flb("create cut.flb a.raw b.raw").status, 0);
    fs::resize_file(dir / "cut.flb", 10 + 21 + 100 + 21 + 500);

    Outcome run = flb("list cut.flb");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(listedRows(run.out), (std::vector<Row>{{"a.raw", 100, 31}, {"b.raw", 2000, 152}}))
        << run.out;
    EXPECT_NE(run.err.find("cut short: it ends 500 bytes into member 'b.raw' of 2000 bytes"),
              std::string::npos)
        << "got '" << run.err << "'";

    run = flb("extract cut.flb -C out");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ends 500 bytes into member 'b.raw' of 2000 bytes"), std::string::npos)
        << "got '" << run.err << "'";
    EXPECT_TRUE(readFile(dir / "out" / "a.raw") == pattern(100, 1));
    EXPECT_FALSE(fs::exists(dir / "out" / "b.raw")) << "a partial member was left behind";
}

TEST_F(Flb, ExtractNeverWritesThroughALinkPlantedInTheFolder) {
    const Bytes member = pattern(300, 4);
    writeFile(dir / "p.raw", member);
    ASSERT_EQ(flb("create a.flb p.raw").status, 0);
    const Bytes victim = {'k', 'e', 'e', 'p'};
    struct Case {
        const char* what;
        const char* linkTarget;  // from inside the extraction folder
        bool victimExists;
    };
    const Case cases[] = {{"link to an existing file outside", "../victim", true},
                          {"dangling link", "../ghost", false}};
    for (const Case& c : cases) {
        fs::remove_all(dir / "out");
        fs::remove(dir / "victim");
        fs::create_directory(dir / "out");
        if (c.victimExists) writeFile(dir / "victim", victim);
        fs::create_symlink(c.linkTarget, dir / "out" / "p.raw");

        const Outcome run = flb("extract a.flb -C out");
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        if (c.victimExists) {
            EXPECT_TRUE(readFile(dir / "victim") == victim) << c.what << ": the victim changed";
        }
        EXPECT_FALSE(fs::exists(dir / "ghost")) << c.what << ": a file was made outside out";
        EXPECT_FALSE(fs::is_symlink(dir / "out" / "p.raw")) << c.what;
        EXPECT_TRUE(readFile(dir / "out" / "p.raw") == member) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1)
            << c.what << ": a temporary file was left";
    }
}

TEST_F(Flb, ExtractRefusesToOverwriteTheArchiveItself) {
    // A member named like the archive, extracted in the archive's folder; a hard link to the
    // archive under a member's name in the extraction folder.
    fs::create_directory(dir / "src");
    writeFile(dir / "src" / "self.flb", pattern(5000, 6));
    ASSERT_EQ(flb("create self.flb src/self.flb").status, 0);
    const Bytes archive = readFile(dir / "self.flb");
    fs::create_directory(dir / "out");
    fs::create_hard_link(dir / "self.flb", dir / "out" / "self.flb");

    for (const char* arguments : {"extract self.flb", "extract self.flb -C out"}) {
        const Outcome run = flb(arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_NE(run.err.find("is the archive itself"), std::string::npos)
            << arguments << ": got '" << run.err << "'";
        EXPECT_TRUE(readFile(dir / "self.flb") == archive) << arguments << ": the archive changed";
    }
}

TEST_F(Flb, AnArchiveCutShortInsideAMemberLeavesAnExistingFileOfThatName) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "b.raw", pattern(2000, 2));
    ASSERT_EQ(flb("create cut.flb a.raw b.raw").status, 0);
    fs::resize_file(dir / "cut.flb", 10 + 21 + 100 + 21 + 500);
    fs::create_directory(dir / "out");
    const Bytes precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    writeFile(dir / "out" / "b.raw", precious);

    const Outcome run = flb("extract cut.flb b.raw -C out");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cut.flb is cut short"), std::string::npos) << "got '" << run.err << "'";
    EXPECT_NE(run.err.find("ends 500 bytes into member 'b.raw'"), std::string::npos)
        << "got '" << run.err << "'";
    EXPECT_TRUE(readFile(dir / "out" / "b.raw") == precious) << "the existing b.raw was lost";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1)
        << "a temporary file was left";
}

TEST_F(Flb, AddWaitsForALockHeldOnTheArchiveAndThenAppendsBehindTheHolder) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "new.raw", pattern(700, 2));
    ASSERT_EQ(flb("create a.flb a.raw").status, 0);
    const Bytes before = readFile(dir / "a.flb");

    // The test plays the other adder: it takes the lock, and while holding it appends a member
    // "mine.raw" where it found the archive's end before the second add started.
    const int held = open((dir / "a.flb").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(held);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) == 0) execl(FLB_PROGRAM, "flb", "add", "a.flb", "new.raw", nullptr);
        _exit(127);
    }
    int raw = 0;
    pid_t finished = 0;
    for (int i = 0; i < 50 && finished == 0; ++i) {
        usleep(10000);
        finished = waitpid(child, &raw, WNOHANG);
    }
    EXPECT_EQ(finished, 0) << "flb add finished while another held the lock";

    Bytes mine(21, 0);
    std::memcpy(mine.data(), "mine.raw", 8);
    const uint32_t offset = static_cast<uint32_t>(before.size() + 21);
    std::memcpy(mine.data() + 13, "\x40\0\0\0", 4);
    for (int i = 0; i < 4; ++i) mine[17 + i] = static_cast<uint8_t>(offset >> (8 * i));
    const Bytes data = pattern(64, 9);
    mine.insert(mine.end(), data.begin(), data.end());
    ASSERT_EQ(pwrite(held, mine.data(), mine.size(), static_cast<off_t>(before.size())),
              static_cast<ssize_t>(mine.size()));
    const uint8_t count[2] = {2, 0};
    ASSERT_EQ(pwrite(held, count, 2, 8), 2);
    close(held);  // releases the lock

    if (finished == 0) {
        ASSERT_EQ(waitpid(child, &raw, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "flb add status " << raw;
    EXPECT_EQ(listed("a.flb"),
              (std::vector<Row>{{"a.raw", 100, 31}, {"mine.raw", 64, 152}, {"new.raw", 700, 237}}));
}

TEST_F(Flb, AnAddPastTheFileSizeLimitRollsBackAndLaterAddsWork) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "big.raw", pattern(40000, 2));
    writeFile(dir / "c.raw", pattern(10, 3));
    ASSERT_EQ(flb("create a.flb a.raw").status, 0);
    const Bytes before = readFile(dir / "a.flb");

    // 16 blocks are at least 8 KiB, and far below the 40000 bytes to add.
    const std::string command = "cd '" + dir.string() + "' && ulimit -f 16 && exec '" FLB_PROGRAM
                                "' add a.flb big.raw 2>'" + (dir / ".stderr").string() + "'";
    const int raw = std::system(command.c_str());
    const std::string err = readText(dir / ".stderr");
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << "status " << raw << ": " << err;
    EXPECT_NE(err.find("file too large"), std::string::npos) << "got '" << err << "'";
    EXPECT_TRUE(readFile(dir / "a.flb") == before) << "the archive was not rolled back";

    const Outcome run = flb("add a.flb c.raw");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listed("a.flb"), (std::vector<Row>{{"a.raw", 100, 31}, {"c.raw", 10, 152}}));
}

TEST_F(Flb, AddRepairsWhatAnAddKilledMidwayLeftAndSaysSo) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "b.raw", pattern(3000, 2));
    writeFile(dir / "c.raw", pattern(10, 3));
    ASSERT_EQ(flb("create a.flb a.raw b.raw").status, 0);
    // As a SIGTERM during the add of b.raw leaves it: b's header and part of its data written,
    // the count not yet raised.
    fs::resize_file(dir / "a.flb", 10 + 21 + 100 + 21 + 1000);
    {
        std::fstream file(dir / "a.flb", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8);
        file.put(1);
    }

    Outcome run = flb("list a.flb");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("flb: note: 1021 bytes follow the last member of a.flb"),
              std::string::npos)
        << "got '" << run.err << "'";
    run = flb("add a.flb c.raw");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("flb: note: cut 1021 stray bytes"), std::string::npos)
        << "got '" << run.err << "'";
    EXPECT_EQ(listed("a.flb"), (std::vector<Row>{{"a.raw", 100, 31}, {"c.raw", 10, 152}}));
}

TEST_F(Flb, TheArchiveIsNeverItsOwnInput) {
    writeFile(dir / "a.raw", pattern(100, 1));
    ASSERT_EQ(flb("create x.flb a.raw").status, 0);
    const Bytes before = readFile(dir / "x.flb");
    fs::create_symlink("x.flb", dir / "alias.flb");
    const Refusal cases[] = {{"create x.flb x.flb", "cannot store x.flb in itself"},
                          {"create x.flb a.raw ./x.flb", "cannot store ./x.flb in itself"},
                          {"create alias.flb x.flb", "cannot store x.flb in itself"},
                          {"add x.flb x.flb", "cannot store x.flb in itself"},
                          {"add x.flb alias.flb", "cannot store alias.flb in itself"}};
    for (const Refusal& c : cases) expectRefused(c.arguments, c.message, "x.flb", before);
}

// What add and create turn down before touching the archive: names extract would refuse, and
// inputs that are not regular files (a FIFO must not leave flb waiting for a writer).
TEST_F(Flb, AddAndCreateRefuseNamesExtractRefusesAndInputsThatAreNotFiles) {
    writeFile(dir / "a.raw", pattern(100, 1));
    ASSERT_EQ(flb("create x.flb a.raw").status, 0);
    const Bytes before = readFile(dir / "x.flb");
    writeFile(dir / ".profile", pattern(10, 2));
    writeFile(dir / "new\nline", pattern(10, 3));
    writeFile(dir / "a:b", pattern(10, 4));
    writeFile(dir / "x..y", pattern(10, 5));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const Refusal cases[] = {
        {".profile", "refusing to store .profile as '.profile': it starts with '.'"},
        {"'new\nline'", "refusing to store new?line as 'new?line': it contains a control"},
        {"a:b", "it contains a drive or stream separator"},
        {"x..y", "refusing to store x..y as 'x..y': it contains \"..\""},
        {"pipe", "pipe is not a regular file"},
        {"/dev/null", "/dev/null is not a regular file"},
        {"a.raw pipe", "pipe is not a regular file"},
    };
    for (const char* command : {"add x.flb ", "create x.flb "}) {
        for (const Refusal& c : cases) {
            expectRefused(command + std::string(c.arguments), c.message, "x.flb", before);
        }
    }
}

TEST_F(Flb, AFileThatSaysItIsEmptyButIsNotIsStoredWhole) {
    ASSERT_EQ(flb("create x.flb").status, 0);
    Outcome run = flb("add x.flb /proc/self/status");
    ASSERT_EQ(run.status, 0) << run.err;
    run = flb("extract x.flb -C out");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = readText(dir / "out" / "status");
    EXPECT_EQ(text.rfind("Name:", 0), 0u) << "got '" << text << "'";
    EXPECT_NE(text.find("\nPid:"), std::string::npos) << "got '" << text << "'";
}

TEST_F(Flb, HelpPrintsTheUsageAndSucceeds) {
    const Outcome run = flb("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: flb", 0), 0u) << "got '" << run.out << "'";
    EXPECT_TRUE(run.err.empty()) << "got '" << run.err << "'";
}

// The read calls this process and the children it has reaped have made (syscr of /proc/self/io).
long long readCallsOfThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long reads = -1;
    while (io >> key) {
        if (key == "syscr:") io >> reads;
    }
    return reads;
}

// Extraction walks the archive once: the read calls grow with the members, not with their square
// (each member looked up from the start took 36 s for 20 000 members). The members are larger
// than a stream buffer, so that every header passed costs a read of its own.
TEST_F(Flb, ExtractReadsTheArchiveOnceAndWritesTheFirstOfTwoSameNamedMembers) {
    constexpr int Members = 400;
    std::vector<std::pair<std::string, Bytes>> members;
    std::vector<std::string> lastHalf;
    for (int i = 0; i < Members; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m%03d.raw", i);
        members.emplace_back(name, pattern(5000, static_cast<uint8_t>(i)));
        if (i >= Members / 2) lastHalf.push_back(name);
    }
    members.emplace_back("m000.raw", pattern(5000, 200));  // the same name again, other bytes
    writeFile(dir / "many.flb", archiveOf(members));

    struct Case {
        const char* what;
        std::vector<std::string> names;
        int written;
    };
    const Case cases[] = {{"every member", {}, Members}, {"the last half by name", lastHalf, Members / 2}};
    for (const Case& c : cases) {
        fs::remove_all(dir / "out");
        std::vector<std::string> arguments = {"extract", "many.flb", "-C", "out"};
        arguments.insert(arguments.end(), c.names.begin(), c.names.end());
        // The child's read calls: the kernel adds a reaped child's counts to its parent's, so they
        // are what this process's count grew by (plus the few reads of its own count). A finished
        // child's own count is readable only by root, which a package build is not.
        const long long before = readCallsOfThisProcess();
        const pid_t child = startFlb(dir, arguments);
        ASSERT_GT(child, 0);
        int raw = 0;
        ASSERT_EQ(waitpid(child, &raw, 0), child);
        const long long reads = readCallsOfThisProcess() - before;
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << c.what << ": status " << raw;
        EXPECT_GT(before, 0) << "/proc/self/io is not readable";
        EXPECT_GT(reads, 0) << c.what;
        EXPECT_LT(reads, 10 * Members)
            << c.what << ": " << reads << " read calls for " << Members
            << " members; a walk from the start per member makes about " << Members * Members / 4;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()),
                  c.written)
            << c.what;
        if (c.names.empty()) {
            EXPECT_TRUE(readFile(dir / "out" / "m000.raw") == pattern(5000, 0))
                << "the second member named m000.raw was written over the first";
        }
        EXPECT_TRUE(readFile(dir / "out" / "m399.raw") == pattern(5000, static_cast<uint8_t>(399)))
            << c.what;
    }
}

// One file, one verdict: list, add and extract refuse a damaged archive with the same line, and
// leave it as it was.
TEST_F(Flb, EveryCommandGivesADamagedArchiveTheSameVerdict) {
    const Bytes good = archiveOf({{"a.raw", pattern(100, 1)}, {"b.raw", pattern(40, 2)}});
    Bytes backwards = good;
    backwards[131 + 17] = 12;  // b's header says its data start at byte 12, inside the header
    Bytes cut = good;
    cut.resize(cut.size() - 10);
    Bytes countShort = good;
    countShort[8] = 1;  // b lies whole behind the one member counted
    struct Case {
        const char* what;
        Bytes file;
        const char* verdict;
    };
    const Case cases[] = {
        {"magic, count cut off", Bytes(good.begin(), good.begin() + 8),
         "flb: d.flb is not a file library\n"},
        {"a chain pointing back into the header", backwards,
         "flb: d.flb is damaged: the header of member 2 (byte 131) does not point at its own "
         "data\n"},
        {"cut short inside a member", cut,
         "flb: d.flb is cut short: it ends 30 bytes into member 'b.raw' of 40 bytes\n"},
        {"whole members behind the count", countShort,
         "flb: d.flb holds whole members behind the 1 its header counts (damaged count)\n"},
    };
    writeFile(dir / "new.raw", pattern(10, 3));
    for (const Case& c : cases) {
        for (const char* command : {"list d.flb", "add d.flb new.raw", "extract d.flb -C out"}) {
            writeFile(dir / "d.flb", c.file);
            const Outcome run = flb(command);
            EXPECT_EQ(run.status, 1) << c.what << ": flb " << command;
            EXPECT_EQ(run.err, c.verdict) << c.what << ": flb " << command;
            EXPECT_TRUE(readFile(dir / "d.flb") == c.file) << c.what << ": flb " << command;
        }
    }
}

// A create while an add holds the archive waits for it, then replaces the archive whole.
TEST_F(Flb, CreateWaitsForAnAddInProgressThenReplacesTheArchiveWhole) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "new.raw", pattern(700, 2));
    ASSERT_EQ(flb("create a.flb a.raw").status, 0);

    // The test plays the add: it holds the lock and appends a member while create runs.
    const int held = open((dir / "a.flb").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const pid_t child = startFlb(dir, {"create", "a.flb", "new.raw"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(waitFor(child, 300), -1) << "flb create finished while an add held the archive";
    const Bytes added = archiveOf({{"a.raw", pattern(100, 1)}, {"mine.raw", pattern(64, 9)}});
    const Bytes tail(added.begin() + 131, added.end());
    ASSERT_EQ(pwrite(held, tail.data(), tail.size(), 131), static_cast<ssize_t>(tail.size()));
    ASSERT_EQ(pwrite(held, added.data() + 8, 2, 8), 2);
    EXPECT_TRUE(readFile(dir / "a.flb") == added) << "create touched the archive under the add";
    close(held);

    const int raw = waitOrKill(child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "flb create status " << raw;
    EXPECT_EQ(listed("a.flb"), (std::vector<Row>{{"new.raw", 700, 31}}));
    EXPECT_EQ(hiddenFiles(dir), 0) << "a temporary archive was left";
}

// An add that waited for the lock while a create made the archive anew must not write into the
// old file, which nobody reaches any more, and say it succeeded.
TEST_F(Flb, AnAddThatWaitedWhileCreateReplacedTheArchiveFails) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "new.raw", pattern(700, 2));
    ASSERT_EQ(flb("create a.flb a.raw").status, 0);
    ASSERT_EQ(flb("create fresh.flb new.raw").status, 0);
    const Bytes fresh = readFile(dir / "fresh.flb");

    const int held = open((dir / "a.flb").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    struct stat info {};
    ASSERT_EQ(fstat(held, &info), 0);
    const pid_t child = startFlb(dir, {"add", "a.flb", "a.raw"});
    ASSERT_GT(child, 0);
    // Until the add waits for the lock: a blocked request on the archive's inode in /proc/locks.
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; ++i) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
                waiting = true;
            }
        }
        if (!waiting) usleep(5000);
    }
    EXPECT_TRUE(waiting) << "flb add never waited for the lock";
    fs::rename(dir / "fresh.flb", dir / "a.flb");  // what create does
    close(held);

    const int raw = waitOrKill(child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << "flb add status " << raw;
    EXPECT_TRUE(readFile(dir / "a.flb") == fresh) << "the add went into the new archive";
}

// Create builds the new archive beside the old one: one that fails part-way (the file size limit
// of a full disk) or is stopped leaves the old archive whole and no temporary file.
TEST_F(Flb, ACreateThatFailsOrIsStoppedLeavesTheOldArchiveAndNoTemporaryFile) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "c.raw", pattern(100, 3));
    ASSERT_EQ(flb("create keep.flb a.raw").status, 0);
    const Bytes before = readFile(dir / "keep.flb");
    // Large enough that the copy takes a while; sparse, so it costs no disk.
    {
        std::ofstream big(dir / "big.raw", std::ios::binary);
    }
    fs::resize_file(dir / "big.raw", 96u << 20);

    const std::string limited = "cd '" + dir.string() + "' && ulimit -f 64 && exec '" FLB_PROGRAM
                                "' create keep.flb c.raw big.raw 2>'" + (dir / ".stderr").string() +
                                "'";
    const int raw = std::system(limited.c_str());
    const std::string err = readText(dir / ".stderr");
    fs::remove(dir / ".stderr");
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << "status " << raw << ": " << err;
    EXPECT_NE(err.find("file too large"), std::string::npos) << "got '" << err << "'";
    EXPECT_TRUE(readFile(dir / "keep.flb") == before) << "a failed create changed keep.flb";
    EXPECT_EQ(hiddenFiles(dir), 0) << "a failed create left its temporary archive";

    // Stopped by SIGTERM once its temporary archive exists (the old code emptied keep.flb first).
    const pid_t child = startFlb(dir, {"create", "keep.flb", "c.raw", "big.raw"});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(stopWhileWorking(child, [&] { return hiddenFiles(dir) > 0 || readFile(dir / "keep.flb") != before; }))
        << "flb create was not stopped while it worked";
    EXPECT_TRUE(readFile(dir / "keep.flb") == before) << "a stopped create changed keep.flb";
    EXPECT_EQ(hiddenFiles(dir), 0) << "a stopped create left its temporary archive";
}

// An extraction stopped by a signal while it writes a member leaves no hidden file behind, and
// what stood under the member's name stays as it was.
TEST_F(Flb, AnExtractStoppedWhileItWritesLeavesNoTemporaryFile) {
    {
        std::ofstream big(dir / "big.raw", std::ios::binary);
    }
    fs::resize_file(dir / "big.raw", 96u << 20);  // sparse: the copy takes a while, no disk
    ASSERT_EQ(flb("create big.flb big.raw").status, 0);
    fs::remove(dir / "big.raw");
    fs::create_directory(dir / "out");
    writeFile(dir / "out" / "big.raw", pattern(10, 7));
    const Bytes before = readFile(dir / "out" / "big.raw");

    const pid_t child = startFlb(dir, {"extract", "big.flb", "-C", "out"});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(stopWhileWorking(child, [&] { return hiddenFiles(dir / "out") > 0; }))
        << "flb extract was not stopped while it worked";
    EXPECT_EQ(hiddenFiles(dir / "out"), 0) << "a stopped extract left its temporary file";
    EXPECT_TRUE(readFile(dir / "out" / "big.raw") == before) << "a stopped extract changed the old file";
}

// Replacing an archive named through a link replaces the file linked to, keeping the link and the
// file's permissions.
TEST_F(Flb, CreateThroughALinkReplacesTheLinkedFileAndKeepsItsPermissions) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "b.raw", pattern(50, 2));
    fs::create_directory(dir / "real");
    ASSERT_EQ(flb("create real/x.flb a.raw").status, 0);
    ASSERT_EQ(chmod((dir / "real" / "x.flb").c_str(), 0640), 0);
    fs::create_symlink("real/x.flb", dir / "link.flb");

    const Outcome run = flb("create link.flb b.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.flb")) << "the link was replaced by a file";
    EXPECT_EQ(listed("real/x.flb"), (std::vector<Row>{{"b.raw", 50, 31}}));
    struct stat info {};
    ASSERT_EQ(stat((dir / "real" / "x.flb").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(hiddenFiles(dir / "real"), 0);
}

}  // namespace

