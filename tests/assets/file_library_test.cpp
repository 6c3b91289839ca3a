/*
 * Tests `assets::FileLibrary`: creating archives, adding members, finding and reading them as
 * 16-bit words, listing and extracting them, and turning down bad or damaged input. An archive is
 * an 8-byte magic, a little-endian 16-bit member count, then each member as a 21-byte header (name
 * field, zero byte at 12, size at 13, offset at 17, counted from the base) followed by its data.
 * Fixtures that the library would never write are built byte by byte with `archiveHeader` and
 * `appendMember`, and then compared with what the library reads or writes. Each test runs in a
 * fresh temporary folder of its own and ends back in the folder it started from.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "platform/common/bytes.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Reads the whole file; a file that cannot be opened gives an empty vector.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so an existing file is replaced outright rather than partly overwritten.
void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Distinct, recognisable bytes: a member's data can be told from its neighbours'.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    // The arithmetic wraps modulo 256, and 7 is odd, so the pattern repeats every 256 bytes. Seed
    // 1 gives 1, 8, 15, 22 …, and two seeds give different bytes at every position.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

uint32_t le32(const Bytes& bytes, size_t at) { return platform::get32(bytes.data() + at); }

void putLe32(Bytes& bytes, size_t at, uint32_t value) { platform::put32(bytes.data() + at, value); }

// An archive written byte by byte, independent of the library, for fixtures the library would
// never write itself.
Bytes archiveHeader(uint16_t count) {
    // Magic first, then the count's low byte and high byte.
    Bytes bytes(assets::LibraryMagic, assets::LibraryMagic + 8);
    bytes.push_back(static_cast<uint8_t>(count));
    bytes.push_back(static_cast<uint8_t>(count >> 8));
    return bytes;
}

void appendMember(Bytes& file, uint32_t base, const char* name, const Bytes& data) {
    Bytes header(assets::EntrySize, 0);
    // At most 12 name bytes are copied; the rest of the header stays zero, including byte 12.
    std::memcpy(header.data(), name, std::min<size_t>(std::strlen(name), 12));
    putLe32(header, 13, static_cast<uint32_t>(data.size()));
    // The offset is where the data will begin, relative to `base`. For the first member of a
    // base-0 archive the file is 10 bytes long, so the offset is 10 + 21 − 0 = 31.
    putLe32(header, 17, static_cast<uint32_t>(file.size() + assets::EntrySize - base));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
}

std::string words(const uint16_t* destination, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char item[8];
        // "%04x " is five characters plus the terminator, so it fits in `item`.
        std::snprintf(item, sizeof item, "%04x ", destination[i]);
        text += item;
    }
    return text;
}

class FileLibrary : public ::testing::Test {
protected:
    // The folder name holds the process id and the suite and test names. The '/' in parameterised
    // test names is replaced so the name stays a single path component, and any leftover folder
    // from an earlier run is removed.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '-';
        }
        dir = fs::temp_directory_path() / ("vorex-assets-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        startDirectory = fs::current_path();
    }
    void TearDown() override {
        // Some tests change into `dir`, so the start folder is restored before the folder is
        // removed.
        fs::current_path(startDirectory);
        std::error_code error;
        // The read-only test leaves the archive without write permission; owner rights are given
        // back first. The error codes keep a failed cleanup from throwing.
        fs::permissions(dir / "vorex.flb", fs::perms::owner_all, error);
        fs::remove_all(dir, error);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    std::string makeFile(const char* name, const Bytes& bytes) const {
        writeFile(dir / name, bytes);
        return path(name);
    }
    // Reads `count` words of the member `name` through a fresh find, as a scene does.
    static Bytes memberBytes(assets::FileLibrary& library, const char* name, size_t size) {
        // An odd size gets one spare byte, but only size / 2 whole words are read. For size 5 the
        // buffer has 6 bytes, 2 words (4 bytes) are read, and 4 bytes are returned.
        Bytes bytes(size + (size & 1), 0);
        EXPECT_TRUE(library.findMember(name)) << "member " << name << " not found";
        library.readWords(reinterpret_cast<uint16_t*>(bytes.data()),
                          static_cast<uint32_t>(size / 2));
        bytes.resize(size & ~size_t{1});
        return bytes;
    }

    fs::path dir;
    fs::path startDirectory;
};

TEST_F(FileLibrary, AddingA100ByteFileToAnEmptyArchiveLaysOutHeaderAndData) {
    const Bytes data = pattern(100, 1);
    const std::string source = makeFile("hundred.raw", data);
    const std::string archive = path("vorex.flb");
    assets::FileLibrary library(archive.c_str(), true, 0);
    ASSERT_TRUE(library.isOpen()) << library.lastError();
    ASSERT_TRUE(library.addMember(source.c_str(), "hundred.raw")) << library.lastError();

    const Bytes file = readFile(archive);
    // 10 header bytes + 21 entry bytes + 100 data bytes = 131.
    ASSERT_EQ(file.size(), 131u) << "archive length";
    EXPECT_EQ(std::memcmp(file.data(), "MirkFLb\x1A", 8), 0) << "magic";
    EXPECT_EQ(file[8] | (file[9] << 8), 1) << "member count in the file";
    EXPECT_EQ(library.memberCount(), 1) << "member count in memory";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[10])), "hundred.raw") << "name at 10";
    // "hundred.raw" is 11 characters, so name bytes 11 and 12 (file bytes 21 and 22) must be zero.
    for (int i = 10 + 11; i < 10 + 13; ++i) EXPECT_EQ(file[i], 0) << "name padding byte " << i;
    EXPECT_EQ(le32(file, 23), 100u) << "size field";
    // 10 + 21 = 31: the data follow the entry directly.
    EXPECT_EQ(le32(file, 27), 31u) << "offset field";
    EXPECT_EQ(Bytes(file.begin() + 31, file.end()), data) << "data at bytes 31-130";

    // The object that made the add reads the new member at once.
    EXPECT_EQ(memberBytes(library, "hundred.raw", 100), data);
}

TEST_F(FileLibrary, MemberCountZeroFindsNothingAndLeavesTheStreamBehindTheHeader) {
    Bytes file = archiveHeader(0);
    const Bytes behind = {'A', 'B', 'C', 'D'};
    file.insert(file.end(), behind.begin(), behind.end());
    const std::string archive = makeFile("vorex.flb", file);

    assets::FileLibrary library(archive.c_str(), false, 0);
    ASSERT_TRUE(library.isOpen());
    EXPECT_EQ(library.memberCount(), 0);
    EXPECT_FALSE(library.findMember("ABCD"));
    uint16_t destination[2] = {};
    // With no members the find fails, yet reading still starts just behind the header at byte 10,
    // so it returns the four bytes that follow.
    EXPECT_EQ(library.readWords(destination, 2), 2u) << "the read starts at byte 10";
    EXPECT_EQ(std::memcmp(destination, behind.data(), 4), 0) << "got " << words(destination, 2);
}

TEST_F(FileLibrary, NamesAreMatchedExactlyOnAtMost12StoredCharacters) {
    const Bytes twelve = pattern(6, 10);
    const Bytes longer = pattern(6, 20);
    const std::string archive = path("vorex.flb");
    {
        assets::FileLibrary library(archive.c_str(), true, 0);
        ASSERT_TRUE(library.addMember(makeFile("a", twelve).c_str(), "p1_vorex.raw"));
        ASSERT_TRUE(library.addMember(makeFile("b", longer).c_str(), "longer_name_is_cut.raw"));
    }
    const Bytes file = readFile(archive);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[10]), 13),
              std::string("p1_vorex.raw\0", 13))
        << "12-character name stored whole";
    // The second header starts at 10 + 21 + 6 = 37, behind the first member's 6 data bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[10 + 21 + 6]), 13),
              std::string("longer_name_\0", 13))
        << "longer name cut to 12";

    struct Case {
        const char* query;
        const Bytes* expected;  // null: not found
    };
    // Matching is exact and case-sensitive. A prefix, the uncut long name and the empty name all
    // miss, while the 12-character cut form of the long name is found.
    const Case cases[] = {
        {"p1_vorex.raw", &twelve}, {"P1_VOREX.RAW", nullptr},           {"p1_vorex.ra", nullptr},
        {"longer_name_", &longer}, {"longer_name_is_cut.raw", nullptr}, {"", nullptr},
    };
    assets::FileLibrary library(archive.c_str(), false, 0);
    for (const Case& c : cases) {
        const bool found = library.findMember(c.query);
        EXPECT_EQ(found, c.expected != nullptr) << "query '" << c.query << "'";
        if (found && c.expected != nullptr) {
            uint16_t destination[3] = {};
            library.readWords(destination, 3);
            EXPECT_EQ(std::memcmp(destination, c.expected->data(), 6), 0)
                << "query '" << c.query << "' read " << words(destination, 3);
        }
    }
}

TEST_F(FileLibrary, AddMemberWithOneNameStoresTheNameAsPassed) {
    // The single-argument add runs from inside `dir`, so the relative name both finds the file and
    // becomes the stored name.
    fs::current_path(dir);
    writeFile(dir / "p1_vorex.raw", pattern(4, 3));
    assets::FileLibrary library("vorex.flb", true, 0);
    ASSERT_TRUE(library.addMember("p1_vorex.raw")) << library.lastError();
    EXPECT_TRUE(library.findMember("p1_vorex.raw"));
}

TEST_F(FileLibrary, TwoMembersOfOneNameTheFirstIsFound) {
    Bytes file = archiveHeader(2);
    // Duplicate names can only come from a hand-built fixture like this one.
    appendMember(file, 0, "same.raw", {1, 2});
    appendMember(file, 0, "same.raw", {3, 4});
    const std::string archive = makeFile("vorex.flb", file);
    assets::FileLibrary library(archive.c_str(), false, 0);
    EXPECT_EQ(memberBytes(library, "same.raw", 2), (Bytes{1, 2}));
}

TEST_F(FileLibrary, ArchiveAtBaseOffset1000CountsEveryPositionFromThere) {
    const Bytes prefix = pattern(1000, 99);
    Bytes before = prefix;
    const Bytes stale = pattern(50, 7);  // dropped by create: the archive must end the file
    before.insert(before.end(), stale.begin(), stale.end());
    const std::string archive = makeFile("vorex.flb", before);
    const Bytes first = pattern(40, 1);
    const Bytes second = pattern(12, 2);
    {
        assets::FileLibrary library(archive.c_str(), true, 1000);
        ASSERT_TRUE(library.isOpen()) << library.lastError();
        ASSERT_TRUE(library.addMember(makeFile("one", first).c_str(), "first.raw"))
            << library.lastError();
        ASSERT_TRUE(library.addMember(makeFile("two", second).c_str(), "second.raw"))
            << library.lastError();
    }
    const Bytes file = readFile(archive);
    // The create keeps the first 1000 bytes and drops the 50 stale bytes: 1000 + 10 + 21 + 40 + 21
    // + 12 = 1104.
    ASSERT_EQ(file.size(), 1000u + 10 + 21 + 40 + 21 + 12);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 1000), prefix) << "bytes before the base stay";
    EXPECT_EQ(std::memcmp(&file[1000], "MirkFLb\x1A", 8), 0) << "header at byte 1000";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[1010])), "first.raw")
        << "header at 1010";
    EXPECT_EQ(le32(file, 1010 + 17), 31u) << "first offset counts from the base";
    // The second data start at 31 + 40 + 21 = 92 from the base, which is byte 1092 of the file.
    EXPECT_EQ(le32(file, 1010 + 21 + 40 + 17), 31u + 40 + 21) << "second offset";

    assets::FileLibrary library(archive.c_str(), false, 1000);
    EXPECT_TRUE(library.hasMagic());
    EXPECT_EQ(library.memberCount(), 2);
    EXPECT_EQ(memberBytes(library, "second.raw", 12), second);
    EXPECT_EQ(memberBytes(library, "first.raw", 40), first);
    // At base 0 the first bytes are the pattern, not the magic.
    EXPECT_FALSE(assets::FileLibrary(archive.c_str(), false, 0).hasMagic()) << "nothing at base 0";
}

TEST_F(FileLibrary, CreatingBehindOtherDataNeedsTheFileToExist) {
    // With a nonzero base the create works on an existing file; here none exists, so nothing is
    // made and the error names the path.
    assets::FileLibrary library(path("absent.flb").c_str(), true, 1000);
    EXPECT_FALSE(library.isOpen());
    EXPECT_FALSE(fs::exists(dir / "absent.flb"));
    EXPECT_NE(std::string(library.lastError()).find("absent.flb"), std::string::npos)
        << "got '" << library.lastError() << "'";
}

TEST_F(FileLibrary, AMissingMemberLeavesTheDestinationUnchanged) {
    Bytes file = archiveHeader(2);
    appendMember(file, 0, "a.raw", pattern(8, 1));
    appendMember(file, 0, "b.raw", pattern(8, 2));
    const std::string archive = makeFile("vorex.flb", file);
    assets::FileLibrary library(archive.c_str(), false, 0);
    uint16_t destination[8];
    // 0xABCD marks every word, so any write into the buffer would show.
    std::fill(std::begin(destination), std::end(destination), 0xABCD);
    EXPECT_FALSE(library.findMember("c.raw"));
    EXPECT_EQ(library.readWords(destination, 8), 0u);
    for (uint16_t word : destination) EXPECT_EQ(word, 0xABCD) << "got " << words(destination, 8);
}

TEST_F(FileLibrary, ReadingPastTheEndKeepsTheRestAndATrailingOddByteWord) {
    Bytes file = archiveHeader(1);
    appendMember(file, 0, "odd.raw", {1, 2, 3, 4, 5});
    const std::string archive = makeFile("vorex.flb", file);
    assets::FileLibrary library(archive.c_str(), false, 0);
    uint16_t destination[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    ASSERT_TRUE(library.findMember("odd.raw"));
    // Only whole words are read. The fifth byte is never copied, so the third word keeps its
    // 0xAAAA, and the call returns 2.
    EXPECT_EQ(library.readWords(destination, 4), 2u);
    const uint8_t expected[8] = {1, 2, 3, 4, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(destination, expected, 8), 0) << "got " << words(destination, 4);
}

TEST_F(FileLibrary, ACountBeyondTheMemberReadsOnIntoTheNextHeader) {
    Bytes file = archiveHeader(2);
    appendMember(file, 0, "a", {1, 2});
    appendMember(file, 0, "bc", {3, 4});
    const std::string archive = makeFile("vorex.flb", file);
    assets::FileLibrary library(archive.c_str(), false, 0);
    uint16_t destination[2] = {};
    ASSERT_TRUE(library.findMember("a"));
    EXPECT_EQ(library.readWords(destination, 2), 2u) << "the caller's count rules, not the size";
    // a's two data bytes sit at 31–32, and b's header starts at 33 with its name "bc", so the
    // second word holds 'b' and 'c'.
    const uint8_t expected[4] = {1, 2, 'b', 'c'};
    EXPECT_EQ(std::memcmp(destination, expected, 4), 0) << "got " << words(destination, 2);
}

TEST_F(FileLibrary, AReadOnlyArchiveIsOpenedWithReadAccessAndPlays) {
    Bytes file = archiveHeader(1);
    appendMember(file, 0, "a.raw", {9, 8, 7, 6});
    const std::string archive = makeFile("vorex.flb", file);
    fs::permissions(archive,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    assets::FileLibrary library(archive.c_str(), false, 0);
    ASSERT_TRUE(library.isOpen()) << library.lastError();
    // Root ignores permission bits, so look at how the descriptor was opened as well.
    int accessModes = 0;
    const fs::path wanted = fs::canonical(archive);
    for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(link.path(), error) == wanted) {
            const int fd = std::stoi(link.path().filename().string());
            ++accessModes;
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY) << "descriptor " << fd;
        }
    }
    EXPECT_EQ(accessModes, 1) << "descriptors open on the archive";
    EXPECT_EQ(memberBytes(library, "a.raw", 4), (Bytes{9, 8, 7, 6}));
}

// Each case prepares an archive (and the file to add) that addMember must turn down without
// changing a byte.
enum class Source { File, Folder, Missing, Fifo, Archive };

// One rejected-add case: the archive's bytes, the kind of source, whether a file-size limit is
// set, and a text the error message must contain.
struct FailedAdd {
    const char* what;
    std::function<Bytes()> archive;
    Source source;
    bool limitFileSize;  // the disk "fills up" a few bytes into the new member
    const char* message;
};

// Lets gtest print a case by its `what` text instead of raw bytes.
void PrintTo(const FailedAdd& c, std::ostream* out) { *out << c.what; }

// Layout: header 0–9, a.raw's header at 10 with data at 31–60, b.raw's header at 61 with data at
// 82–111; 112 bytes in all.
Bytes goodArchive() {
    Bytes file = archiveHeader(2);
    appendMember(file, 0, "a.raw", pattern(30, 1));
    appendMember(file, 0, "b.raw", pattern(30, 2));
    return file;
}

class FailedAdds : public FileLibrary, public ::testing::WithParamInterface<FailedAdd> {
protected:
    // The writer thread and the test body share these two flags, hence the atomics.
    std::thread fifoWriter;
    std::atomic<bool> addReturned{false};
    std::atomic<bool> waitedForWriter{false};
};

TEST_P(FailedAdds, AFailedAddLeavesTheArchiveByteIdentical) {
    const FailedAdd& c = GetParam();
    const Bytes before = c.archive();
    const std::string archive = makeFile("vorex.flb", before);
    std::string source = makeFile("new.raw", pattern(3000, 5));
    if (c.source == Source::Folder) {
        source = path("folder");
        fs::create_directory(source);
    }
    if (c.source == Source::Missing) source = path("missing.raw");
    if (c.source == Source::Fifo) {
        source = path("fifo");
        ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
        // Should the add block in open, a writer comes and goes after 2 s, and the add ends.
        fifoWriter = std::thread([this, source] {
            // Polls 200 times for 10 ms each, about 2 s, and stops early once the add has
            // returned.
            for (int i = 0; i < 200 && !addReturned; ++i) usleep(10000);
            if (!addReturned) {
                waitedForWriter = true;
                // Opens and at once closes a write end, which releases an add blocked opening the
                // FIFO; `waitedForWriter` records that this was needed.
                close(open(source.c_str(), O_WRONLY | O_NONBLOCK));
            }
        });
    }
    if (c.source == Source::Archive) source = archive;

    assets::FileLibrary library(archive.c_str(), false, 0);
    ASSERT_TRUE(library.isOpen());
    // Kept so the count after the failed add can be compared with it.
    const uint16_t count = library.memberCount();
    rlimit saved{};
    if (c.limitFileSize) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // test process.
        std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // The limit lies 100 bytes past the archive's current end, so the 3000-byte member fails a
        // few bytes into its data.
        limited.rlim_cur = before.size() + 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    const bool added = library.addMember(source.c_str(), "new.raw");
    // The limit is lifted straight after the add, before the archive is read back.
    if (c.limitFileSize) setrlimit(RLIMIT_FSIZE, &saved);
    addReturned = true;
    // The writer is joined before any check, so it never outlives the test body.
    if (fifoWriter.joinable()) fifoWriter.join();
    EXPECT_FALSE(waitedForWriter) << c.what << ": the add waited for a writer to the FIFO";

    EXPECT_FALSE(added) << c.what;
    EXPECT_NE(std::string(library.lastError()).find(c.message), std::string::npos)
        << c.what << ": got '" << library.lastError() << "', expected it to contain '" << c.message
        << "'";
    EXPECT_EQ(library.memberCount(), count) << c.what;
    const Bytes after = readFile(archive);
    EXPECT_EQ(after.size(), before.size()) << c.what;
    // Sizes are checked first, then every byte.
    EXPECT_TRUE(after == before) << c.what << ": archive bytes changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedAdds,
    ::testing::Values(
        FailedAdd{"missing file", goodArchive, Source::Missing, false, "cannot read"},
        FailedAdd{"folder", goodArchive, Source::Folder, false, "not a regular file"},
        FailedAdd{"fifo", goodArchive, Source::Fifo, false, "not a regular file"},
        FailedAdd{"the archive itself", goodArchive, Source::Archive, false,
                  "cannot add " /* the archive's path */},
        FailedAdd{"not an archive", [] { return pattern(500, 3); }, Source::File, false,
                  "not a file library"},
        FailedAdd{"cut short",
                  [] {
                      Bytes file = goodArchive();
                      // Cutting 5 bytes leaves b.raw's data at 82–106, that is 25 of its 30 bytes,
                      // as the message expects.
                      file.resize(file.size() - 5);
                      return file;
                  },
                  Source::File, false, "cut short: it ends 25 bytes into member 'b.raw' of 30"},
        FailedAdd{"whole members behind the count",
                  [] {
                      Bytes file = goodArchive();
                      file[8] = 1;  // b.raw lies whole behind a.raw: the count is what is wrong
                      return file;
                  },
                  Source::File, false, "holds whole members behind the 1 its header counts"},
        FailedAdd{"stray bytes a backward chain reaches into",
                  [] {
                      // b's header at 61 says its data are at 21, so the walk ends at 51, with
                      // a's data and b's header behind that point: nothing is stray there.
                      Bytes file = goodArchive();
                      file[61 + 17] = 21;
                      return file;
                  },
                  Source::File, false,
                  "is damaged: the header of member 2 (byte 61) does not point at its own data"},
        FailedAdd{"full archive",
                  [] {
                      // 65535 is the largest count the 16-bit field can hold; with 21 bytes per
                      // empty member the file is 10 + 65535 × 21 = 1,376,245 bytes.
                      Bytes file = archiveHeader(65535);
                      for (int i = 0; i < 65535; ++i) {
                          appendMember(file, 0, "empty", {});
                      }
                      return file;
                  },
                  Source::File, false, "is full"},
        FailedAdd{"disk full", goodArchive, Source::File, true, "file too large"}),
    [](const ::testing::TestParamInfo<FailedAdd>& param) {
        // Spaces become underscores, so each case's text can serve as a test name.
        std::string name = param.param.what;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

TEST_F(FileLibrary, AddingTheArchiveToItselfSaysSo) {
    const std::string archive = makeFile("vorex.flb", goodArchive());
    assets::FileLibrary library(archive.c_str(), false, 0);
    EXPECT_FALSE(library.addMember(archive.c_str(), "self"));
    // The whole message is checked here, not only the part the parameterised case looks for.
    EXPECT_EQ(std::string(library.lastError()), "cannot add " + archive + " to itself");
}

// What an add cut off by a signal (or anything else) leaves behind the last counted member is cut
// off by the next add, which then appends as usual.
TEST_F(FileLibrary, StrayBytesBehindTheLastMemberAreCutOffByTheNextAdd) {
    // goodArchive's 112 bytes + a 21-byte header + 100 of its 3000 data bytes = 233 bytes.
    Bytes interrupted = goodArchive();  // a header naming 3000 bytes, of which 100 were written
    appendMember(interrupted, 0, "lost.raw", pattern(3000, 7));
    interrupted.resize(goodArchive().size() + 21 + 100);
    Bytes garbage = goodArchive();
    const Bytes noise = pattern(5000, 8);
    garbage.insert(garbage.end(), noise.begin(), noise.end());
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"one zero byte", [] { Bytes f = goodArchive(); f.push_back(0); return f; }()},
        {"part of a member header",
         Bytes(interrupted.begin(), interrupted.begin() + goodArchive().size() + 10)},
        {"a member header and part of its data", interrupted},
        {"bytes that are no member", garbage},
    };
    const Bytes good = goodArchive();
    const Bytes added = pattern(40, 9);
    const std::string source = makeFile("new.raw", added);
    for (const Case& c : cases) {
        const std::string archive = makeFile("vorex.flb", c.file);
        {
            // The library is scoped so it closes before the file is read back.
            assets::FileLibrary library(archive.c_str(), false, 0);
            EXPECT_TRUE(library.addMember(source.c_str(), "new.raw"))
                << c.what << ": " << library.lastError();
        }
        Bytes expected = good;
        // The expected file is the good archive with a count of 3 and the new member right behind
        // b.raw, so none of the stray bytes may remain.
        expected[8] = 3;
        appendMember(expected, 0, "new.raw", added);
        EXPECT_TRUE(readFile(archive) == expected) << c.what;
    }
}

TEST_F(FileLibrary, TwoLibrariesOpenedBeforeEitherAddsBothAdd) {
    const std::string archive = makeFile("vorex.flb", goodArchive());
    const std::string first = makeFile("first.raw", pattern(50, 1));
    const std::string second = makeFile("second.raw", pattern(70, 2));
    assets::FileLibrary one(archive.c_str(), false, 0);
    assets::FileLibrary other(archive.c_str(), false, 0);
    ASSERT_TRUE(one.addMember(first.c_str(), "first.raw")) << one.lastError();
    ASSERT_TRUE(other.addMember(second.c_str(), "second.raw")) << other.lastError();
    // The second library counts 4, including the member the first one added after both were
    // opened.
    EXPECT_EQ(other.memberCount(), 4);

    Bytes expected = goodArchive();
    expected[8] = 4;
    appendMember(expected, 0, "first.raw", pattern(50, 1));
    appendMember(expected, 0, "second.raw", pattern(70, 2));
    EXPECT_TRUE(readFile(archive) == expected);
}

TEST_F(FileLibrary, AFileWhoseRecordedLengthIsZeroIsStoredToItsEnd) {
    std::ifstream in("/proc/self/status");
    ASSERT_TRUE(in.good());
    // The test needs a file whose reported size is 0 although reading it gives content.
    ASSERT_EQ(fs::file_size("/proc/self/status"), 0u) << "the fixture needs a file that says 0";
    const std::string archive = path("vorex.flb");
    assets::FileLibrary library(archive.c_str(), true, 0);
    ASSERT_TRUE(library.addMember("/proc/self/status", "status")) << library.lastError();
    std::vector<assets::LibraryEntry> entries;
    ASSERT_TRUE(library.listMembers(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_GT(entries[0].size, 100u);
    // The sum is taken in 64 bits so it cannot wrap; the member must end exactly where the archive
    // ends.
    EXPECT_EQ(uint64_t{entries[0].offset} + entries[0].size, fs::file_size(archive));
    const Bytes data = memberBytes(library, "status", 6);
    EXPECT_EQ(std::string(data.begin(), data.end()), "Name:\t");
}

TEST_F(FileLibrary, ExtractedMembersEqualTheAddedFiles) {
    const Bytes empty;
    const Bytes one = {42};
    const Bytes chunks = pattern(2500, 9);  // more than two copy chunks
    const std::string archive = path("vorex.flb");
    {
        assets::FileLibrary library(archive.c_str(), true, 0);
        ASSERT_TRUE(library.addMember(makeFile("e", empty).c_str(), "empty.raw"));
        ASSERT_TRUE(library.addMember(makeFile("o", one).c_str(), "one.raw"));
        ASSERT_TRUE(library.addMember(makeFile("c", chunks).c_str(), "chunks.raw"));
    }
    fs::create_directory(dir / "out");
    assets::FileLibrary library(archive.c_str(), false, 0);
    const std::pair<const char*, const Bytes*> members[] = {
        {"chunks.raw", &chunks}, {"empty.raw", &empty}, {"one.raw", &one}};
    for (const auto& [name, data] : members) {
        char why[200] = {};
        EXPECT_TRUE(library.extractMember(name, path("out").c_str(), why, sizeof why))
            << name << ": " << why;
        EXPECT_TRUE(readFile(dir / "out" / name) == *data)
            << name << " differs from the added file";
    }
}

TEST_F(FileLibrary, ExtractRefusesNamesThatCouldLeaveTheFolder) {
    const char* const unsafe[] = {"../up",  "a/b", "a\\b",   "..",       ".hidden", "x..y",
                                  "C:evil", "a:b", "tab\tx", "del\x7fx", "nl\nx",   ""};
    const std::string archive = path("vorex.flb");
    const std::string source = makeFile("data.raw", {1, 2, 3, 4});
    {
        assets::FileLibrary library(archive.c_str(), true, 0);
        for (const char* name : unsafe) {
            ASSERT_TRUE(library.addMember(source.c_str(), name)) << name;
        }
    }
    // out/a exists, so a name like "a/b" would have somewhere to land if it got through.
    fs::create_directories(dir / "out" / "a");
    assets::FileLibrary library(archive.c_str(), false, 0);
    for (const char* name : unsafe) {
        char why[200] = {};
        EXPECT_FALSE(library.extractMember(name, path("out").c_str(), why, sizeof why))
            << "'" << name << "'";
        EXPECT_NE(std::string(why).find("refusing"), std::string::npos)
            << "'" << name << "': got '" << why << "'";
    }
    std::vector<std::string> files;
    // After the refusals the only regular files anywhere under `dir` are the source and the
    // archive.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"data.raw", "vorex.flb"})) << "files written";
}

TEST_F(FileLibrary, ExtractReportsAMissingMemberOrAnUnwritableFolder) {
    Bytes file = archiveHeader(1);
    appendMember(file, 0, "a.raw", {1, 2});
    const std::string archive = makeFile("vorex.flb", file);
    assets::FileLibrary library(archive.c_str(), false, 0);
    struct Case {
        const char* name;
        std::string folder;
        const char* message;
    };
    const Case cases[] = {{"b.raw", dir.string(), "no member named 'b.raw'"},
                          {"A.RAW", dir.string(), "no member named"},
                          {"a.raw", path("no-such-folder"), "cannot create"}};
    for (const Case& c : cases) {
        char why[200] = {};
        EXPECT_FALSE(library.extractMember(c.name, c.folder.c_str(), why, sizeof why)) << c.name;
        EXPECT_NE(std::string(why).find(c.message), std::string::npos)
            << c.name << ": got '" << why << "', expected '" << c.message << "'";
    }
}

TEST_F(FileLibrary, ACutShortArchiveListsAndExtractsWhatItHolds) {
    // Header 0-9; a: header 10, data 31-130; b: header 131, data 152-3151;
    // c: header 3152, data 3173-3222.
    Bytes whole = archiveHeader(3);
    const Bytes a = pattern(100, 1);
    const Bytes b = pattern(3000, 2);
    const Bytes c = pattern(50, 3);
    appendMember(whole, 0, "a", a);
    appendMember(whole, 0, "b", b);
    appendMember(whole, 0, "c", c);
    ASSERT_EQ(whole.size(), 3223u);

    struct Cut {
        size_t length;
        size_t listed;
        bool complete;
        const char* extractable;  // member names that come out whole
        const char* cutMember;    // the member the file ends in, or ""
    };
    // Traces: at 5 the count bytes are missing and read as 0, which lists completely. At 20, a's
    // header is cut, so nothing is listed. At 1152 both headers are whole but b's data end early.
    // At 3160 c's header is cut. At 3200 all three headers are read, so the listing counts as
    // complete, though c's data are cut.
    const Cut cuts[] = {
        {5, 0, true, "", ""},  // the header's count is read as 0
        {20, 0, false, "", ""},     {1152, 2, false, "a", "b"},
        {3160, 2, false, "ab", ""}, {3200, 3, true, "ab", "c"},
    };
    const Bytes* data[] = {&a, &b, &c};
    for (const Cut& cut : cuts) {
        const std::string archive =
            makeFile("vorex.flb", Bytes(whole.begin(), whole.begin() + cut.length));
        const fs::path out = dir / ("out" + std::to_string(cut.length));
        fs::create_directory(out);
        assets::FileLibrary library(archive.c_str(), false, 0);
        std::vector<assets::LibraryEntry> entries;
        EXPECT_EQ(library.listMembers(entries), cut.complete) << "cut at " << cut.length;
        EXPECT_EQ(entries.size(), cut.listed) << "cut at " << cut.length;
        for (int i = 0; i < 3; ++i) {
            const char name[2] = {static_cast<char>('a' + i), 0};
            char why[200] = {};
            const bool intact = std::strchr(cut.extractable, name[0]) != nullptr;
            EXPECT_EQ(library.extractMember(name, out.c_str(), why, sizeof why), intact)
                << "cut at " << cut.length << ", member " << name << ": " << why;
            if (intact) {
                EXPECT_TRUE(readFile(out / name) == *data[i])
                    << "cut at " << cut.length << ", member " << name;
            } else {
                // A member whose data are cut leaves no partial file behind.
                EXPECT_FALSE(fs::exists(out / name))
                    << "cut at " << cut.length << ": partial " << name << " left";
            }
            // Only the member the file ends in must name the end in its message.
            if (name == std::string(cut.cutMember)) {
                EXPECT_NE(std::string(why).find("ends"), std::string::npos)
                    << "got '" << why << "'";
            }
        }
    }
}

TEST_F(FileLibrary, ACorruptSizeCannotWrapTheWalkBackToAnEarlierHeader) {
    // At base 1000, member a's offset + size reaches 2^32 + 31: a 32-bit sum would land at byte 31
    // of the file, where a planted header named "b" waits.
    constexpr uint32_t base = 1000;
    Bytes file(base, 0);
    Bytes planted;
    appendMember(planted, 0, "b", {});
    std::copy(planted.begin(), planted.end(), file.begin() + 31);
    Bytes archive = archiveHeader(2);
    appendMember(archive, 0, "a", {1, 2, 3, 4});
    // Byte 23 is a's size field: 2^32 − 1000. a's data start at byte 1031, so the end is 2^32 + 31
    // when counted in 64 bits.
    putLe32(archive, 10 + 13, 0xFFFFFFFFu - base + 1);
    file.insert(file.end(), archive.begin(), archive.end());
    const std::string name = makeFile("vorex.flb", file);

    assets::FileLibrary library(name.c_str(), false, base);
    uint16_t destination[2] = {0x5555, 0x5555};
    EXPECT_FALSE(library.findMember("b"));
    EXPECT_EQ(library.readWords(destination, 2), 0u);
    EXPECT_EQ(destination[0], 0x5555) << "got " << words(destination, 2);
    std::vector<assets::LibraryEntry> entries;
    // The listing stops at the impossible size, with a as its one entry, and reports itself
    // incomplete.
    EXPECT_FALSE(library.listMembers(entries));
    EXPECT_EQ(entries.size(), 1u);
}

TEST(LibraryEntry, DecodingReadsLittleEndianFieldsAndAlwaysEndsTheName) {
    uint8_t bytes[assets::EntrySize];
    // The name field has no terminator, yet the decoded name must stop at 12 characters.
    std::memset(bytes, 'x', assets::NameBytes);  // no terminator anywhere in the name field
    const uint8_t fields[8] = {0x01, 0x02, 0x03, 0x04, 0xF0, 0xDE, 0xBC, 0x9A};
    std::memcpy(bytes + 13, fields, 8);
    const assets::LibraryEntry entry = assets::decodeEntry(bytes);
    EXPECT_EQ(std::string(entry.name), "xxxxxxxxxxxx");
    // Fields are little-endian: bytes 01 02 03 04 give 0x04030201.
    EXPECT_EQ(entry.size, 0x04030201u);
    EXPECT_EQ(entry.offset, 0x9ABCDEF0u);

    uint8_t encoded[assets::EntrySize];
    assets::encodeEntry(entry, encoded);
    // Encoding writes byte 12 as zero, even for a name that fills the whole field.
    EXPECT_EQ(encoded[12], 0) << "byte 12 is always zero";
    EXPECT_EQ(std::memcmp(encoded + 13, fields, 8), 0);
}

}  // namespace
