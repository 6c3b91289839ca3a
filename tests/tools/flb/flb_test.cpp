#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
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

class FlbTest : public ::testing::Test {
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

    // Runs flb with `arguments` (shell words) inside the test folder.
    Outcome flb(const std::string& arguments) const {
        const std::string command = "cd '" + dir.string() + "' && '" FLB_PROGRAM "' " + arguments +
                                    " >'" + (dir / ".stdout").string() + "' 2>'" +
                                    (dir / ".stderr").string() + "'";
        const int raw = std::system(command.c_str());
        Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir / ".stdout"),
                    readText(dir / ".stderr")};
        fs::remove(dir / ".stdout");
        fs::remove(dir / ".stderr");
        return run;
    }

    fs::path dir;
};

TEST_F(FlbTest, create_add_list_and_extract_give_back_the_original_files) {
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

TEST_F(FlbTest, base_option_reaches_an_archive_behind_other_data) {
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

TEST_F(FlbTest, errors_are_one_line_on_stderr_with_status_1) {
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

    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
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

TEST_F(FlbTest, a_cut_short_archive_lists_and_extracts_what_it_holds_then_fails) {
    writeFile(dir / "a.raw", pattern(100, 1));
    writeFile(dir / "b.raw", pattern(2000, 2));
    ASSERT_EQ(flb("create cut.flb a.raw b.raw").status, 0);
    fs::resize_file(dir / "cut.flb", 10 + 21 + 100 + 21 + 500);

    Outcome run = flb("list cut.flb");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(listedRows(run.out), (std::vector<Row>{{"a.raw", 100, 31}, {"b.raw", 2000, 152}}))
        << run.out;
    EXPECT_NE(run.err.find("cut short inside member 'b.raw'"), std::string::npos)
        << "got '" << run.err << "'";

    run = flb("extract cut.flb -C out");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ends 500 bytes into member 'b.raw' of 2000 bytes"), std::string::npos)
        << "got '" << run.err << "'";
    EXPECT_TRUE(readFile(dir / "out" / "a.raw") == pattern(100, 1));
    EXPECT_FALSE(fs::exists(dir / "out" / "b.raw")) << "a partial member was left behind";
}

TEST_F(FlbTest, help_prints_the_usage_and_succeeds) {
    const Outcome run = flb("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: flb", 0), 0u) << "got '" << run.out << "'";
    EXPECT_TRUE(run.err.empty()) << "got '" << run.err << "'";
}

}  // namespace
