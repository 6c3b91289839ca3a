// Writing the archive: every member to a raw file, then one FileLibrary built from them.
#include "assets/assets.h"
#include "pictures.h"

#include <cstdio>
#include <filesystem>

namespace pictures {
namespace {

// Little-endian 16-bit words, whatever the machine's byte order.
bool writeRaw(const std::string& path, const std::vector<uint16_t>& words) {
    // Each word becomes low byte then high byte, so 0x07E0 is written as E0 07.
    std::vector<unsigned char> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<unsigned char>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // fclose runs even after a short write; the function fails if either the write or the close
    // failed.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

// Every raw member file is written before the archive is started, so a drawing failure leaves any
// old archive untouched.
bool writeLibrary(const std::string& archivePath, const std::string& workDirectory,
                  std::string& why) {
    std::error_code error;
    std::filesystem::create_directories(workDirectory, error);
    if (error) {
        why = "cannot make the folder " + workDirectory + ": " + error.message();
        return false;
    }
    std::vector<std::string> files;
    // The archive's size is predicted as the header plus, for each member, one entry and two bytes
    // per word. It is checked against the real file below.
    uint64_t expectedSize = assets::LibraryHeaderSize;
    for (int i = 0; i < MemberCount; ++i) {
        std::vector<uint16_t> words;
        // generateMember fills why itself.
        if (!generateMember(i, words, why)) return false;
        const std::string file = (std::filesystem::path(workDirectory) / Members[i].name).string();
        if (!writeRaw(file, words)) {
            why = "cannot write " + file;
            return false;
        }
        files.push_back(file);
        expectedSize += assets::EntrySize + words.size() * 2;
    }

    // The temporary file sits next to the archive, so the final rename stays within one directory.
    const std::string temporary = archivePath + ".part";
    // Whatever goes wrong from here on, the half-made archive goes and the old one stays.
    struct RemoveOnFailure {
        // This refers to temporary, which is declared earlier and so outlives cleanup; the
        // destructor runs on every return below.
        const std::string& path;
        bool keep = false;
        ~RemoveOnFailure() {
            std::error_code ignored;
            if (!keep) std::filesystem::remove(path, ignored);
        }
    } cleanup{temporary};
    {
        // The inner scope closes the library before its size is read and the file is renamed.
        assets::FileLibrary library(temporary.c_str(), true, 0);
        if (!library.isOpen()) {
            why = "cannot create " + temporary;
            return false;
        }
        for (int i = 0; i < MemberCount; ++i) {
            if (!library.addMember(files[i].c_str(), Members[i].name)) {
                why = "cannot add " + files[i] + " to " + temporary;
                return false;
            }
        }
        if (library.memberCount() != MemberCount) {
            why = "the archive holds " + std::to_string(library.memberCount()) + " members, not " +
                  std::to_string(MemberCount);
            return false;
        }
    }
    // If the size cannot be read, error is set and the run fails here too.
    const uint64_t size = std::filesystem::file_size(temporary, error);
    if (error || size != expectedSize) {
        why = temporary + " has " + std::to_string(size) + " bytes, expected " +
              std::to_string(expectedSize);
        return false;
    }
    // This replaces any existing archive at archivePath.
    std::filesystem::rename(temporary, archivePath, error);
    if (error) {
        why = "cannot rename " + temporary + " to " + archivePath + ": " + error.message();
        return false;
    }
    // Set only after the rename, so every earlier failure removes the temporary file.
    cleanup.keep = true;
    return true;
}

}  // namespace pictures
