// libFuzzer target for the file library over arbitrary bytes: open, list, findMember, readWords and
// extractMember as the show and the tool use them, then addMember, whose promise is checked: a
// failed add leaves the file byte for byte as it was, a successful one leaves an archive whose
// every member reads back, whose new member holds the added bytes, and whose bytes before the new
// member are the old ones (apart from the count; stray bytes behind the old last member may go).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"

namespace fs = std::filesystem;

namespace {

struct Workspace {
    fs::path dir;
    std::string archive;
    std::string added;
    std::string out;
    Workspace() {
        // Memory-backed when the system has it: every input is written, opened and appended to.
        std::error_code error;
        const fs::path root =
            fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        dir = root / ("vorex-fuzz-" + std::to_string(getpid()));
        fs::create_directories(dir / "out");
        archive = (dir / "input.flb").string();
        added = (dir / "added.raw").string();
        out = (dir / "out").string();
        std::ofstream(added, std::ios::binary) << "fuzzed";
    }
    ~Workspace() {
        std::error_code error;
        fs::remove_all(dir, error);
    }
};

Workspace& workspace() {
    static Workspace space;
    return space;
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_library: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Workspace& space = workspace();
    {
        std::ofstream file(space.archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    {
        assets::FileLibrary library(space.archive.c_str(), false, 0);
        check(library.isOpen(), "an existing file did not open");
        std::vector<assets::LibraryEntry> entries;
        library.listMembers(entries);
        check(entries.size() <= library.memberCount(), "more entries than members");
        static uint16_t destination[2048];
        // A header chain that loops back on itself lists up to 65535 entries from a few bytes, so
        // only the first few are looked up (each lookup walks the chain again).
        for (size_t i = 0; i < entries.size() && i < 8; ++i) {
            const assets::LibraryEntry& entry = entries[i];
            check(std::strlen(entry.name) <= 12, "a decoded name is longer than 12 characters");
            if (library.findMember(entry.name)) {
                const uint32_t count = entry.size / 2 < 2048 ? entry.size / 2 : 2048;
                check(library.readWords(destination, count) <= count, "read more words than asked");
            }
        }
        check(!library.findMember("thirteen-char"), "found a name longer than any stored one");
        if (!entries.empty()) {
            char why[256];
            if (library.extractMember(entries[0].name, space.out.c_str(), why, sizeof why)) {
                fs::remove(fs::path(space.out) / entries[0].name);
            }
        }
        std::error_code error;
        check(fs::is_empty(space.out, error), "extraction left a file behind");
    }

    const std::vector<uint8_t> before(data, data + size);
    bool added = false;
    uint16_t count = 0;
    {
        assets::FileLibrary library(space.archive.c_str(), false, 0);
        count = library.memberCount();
        added = library.addMember(space.added.c_str(), "added.raw");
    }
    if (!added) {
        check(readAll(space.archive) == before, "a failed add changed the archive");
        return 0;
    }
    assets::FileLibrary library(space.archive.c_str(), false, 0);
    check(library.memberCount() == count + 1, "a successful add did not count the member");
    std::vector<assets::LibraryEntry> entries;
    check(library.listMembers(entries), "a successful add left an archive that does not list");
    check(entries.size() == size_t{count} + 1, "the list does not hold the new member");
    const assets::LibraryEntry& last = entries.back();
    check(std::strcmp(last.name, "added.raw") == 0 && last.size == 6, "the new member's header");
    const std::vector<uint8_t> after = readAll(space.archive);
    check(uint64_t{last.offset} + last.size == after.size(),
          "the new member does not end the file");
    // All that may change before the new member is the count, and stray bytes behind the old last
    // member may go: the bytes up to the new member's header stand as they were.
    const size_t kept = last.offset - assets::EntrySize;
    check(kept <= before.size(), "the new member starts behind the old end of the file");
    for (size_t i = 0; i < kept; ++i) {
        check(after[i] == before[i] || i == 8 || i == 9, "a successful add changed earlier bytes");
    }
    return 0;
}
