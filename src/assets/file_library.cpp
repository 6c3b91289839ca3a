#include "assets/assets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace assets {

static_assert(LibraryHeaderSize == 8 + 2, "library header: magic and member count");
static_assert(EntrySize == NameBytes + 4 + 4, "member header: name, size and offset");
static_assert(sizeof(LibraryMagic) - 1 == 8, "the magic fills the header's first 8 bytes");
static_assert(sizeof(off_t) == 8, "archive positions need 64-bit file offsets");

namespace {

constexpr size_t CopyChunk = 1024;  // adding and extracting move data through this much at a time
constexpr uint64_t MaxStored = UINT32_MAX;

uint16_t readLe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t readLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void writeLe16(uint16_t value, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void writeLe32(uint32_t value, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool seekFile(std::FILE* file, uint64_t position) {
    if (position > static_cast<uint64_t>(INT64_MAX)) return false;
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

// The file's length as the system sees it; the stream's cursor is not moved.
bool fileLength(std::FILE* file, uint64_t& length) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return false;
    length = static_cast<uint64_t>(info.st_size);
    return true;
}

// strerror's text with a lower-case first letter, for the one-line messages.
const char* errorText(int error) {
    static char text[128];
    std::snprintf(text, sizeof text, "%s", std::strerror(error));
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// A name as it may be shown in a message: at most 160 characters, unprintable bytes as '?'.
struct ShownName {
    char text[161];
};

ShownName shown(const char* name) {
    ShownName result{};
    size_t i = 0;
    for (; name[i] != '\0' && i < sizeof result.text - 1; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        result.text[i] = (byte < 0x20 || byte >= 0x7F) ? '?' : static_cast<char>(byte);
    }
    result.text[i] = '\0';
    return result;
}

// Why a member name cannot be used as a file name inside the extraction folder, or null when it
// can: it must stay one plain name in that folder on every system the archive may travel to.
const char* unsafeNameReason(const char* name) {
    if (name[0] == '\0') return "it is empty";
    if (name[0] == '.') return "it starts with '.'";
    if (std::strstr(name, "..") != nullptr) return "it contains \"..\"";
    for (const char* c = name; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '/' || byte == '\\') return "it contains a path separator";
        if (byte == ':') return "it contains a drive or stream separator ':'";
        if (byte < 0x20 || byte == 0x7F) return "it contains a control character";
    }
    return nullptr;
}

}  // namespace

LibraryEntry decodeEntry(const uint8_t* bytes) {
    LibraryEntry entry{};
    std::memcpy(entry.name, bytes, NameBytes);
    // A corrupt header may fill all 13 bytes; the name is still at most 12 characters.
    const size_t length = strnlen(entry.name, MaxNameLength);
    std::memset(entry.name + length, 0, NameBytes - length);
    entry.size = readLe32(bytes + NameBytes);
    entry.offset = readLe32(bytes + NameBytes + 4);
    return entry;
}

void encodeEntry(const LibraryEntry& entry, uint8_t* bytes) {
    const size_t length = strnlen(entry.name, MaxNameLength);
    std::memcpy(bytes, entry.name, length);
    std::memset(bytes + length, 0, NameBytes - length);
    writeLe32(entry.size, bytes + NameBytes);
    writeLe32(entry.offset, bytes + NameBytes + 4);
}

FileLibrary::FileLibrary(const char* fileName, bool create, uint32_t baseOffset)
    : baseOffset_(baseOffset), fileName_(fileName != nullptr ? fileName : "") {
    if (fileName == nullptr) {
        fail("no archive name given");
        return;
    }
    if (create) {
        std::memcpy(magic_, LibraryMagic, sizeof magic_);
        memberCount_ = 0;
        // Base offset 0 makes or empties the file. Behind other data the file must exist; what lies
        // from the base offset on is dropped, since members are appended at the end of the file and
        // would otherwise land behind stale bytes the walk cannot step over.
        std::FILE* out = std::fopen(fileName, baseOffset == 0 ? "wb" : "rb+");
        if (out == nullptr) {
            fail("cannot create %s: %s", shown(fileName).text, errorText(errno));
            return;
        }
        uint64_t length = 0;
        bool written = fileLength(out, length);
        if (written && length > baseOffset) written = ftruncate(fileno(out), baseOffset) == 0;
        written = written && writeHeader(out, 0);
        const int error = errno;
        if (std::fclose(out) != 0) written = false;
        if (!written) {
            fail("cannot write %s: %s", shown(fileName).text, errorText(error));
            return;
        }
    }
    stream_ = std::fopen(fileName, "rb");
    if (stream_ == nullptr) {
        fail("cannot open %s: %s", shown(fileName).text, errorText(errno));
        return;
    }
    // The header as read, nothing compared; the bytes a short file lacks read as zero.
    uint8_t header[LibraryHeaderSize];
    const size_t got = seekTo(baseOffset_) ? std::fread(header, 1, sizeof header, stream_) : 0;
    std::memset(header + got, 0, sizeof header - got);
    std::memcpy(magic_, header, sizeof magic_);
    memberCount_ = readLe16(header + 8);
}

FileLibrary::~FileLibrary() { close(); }

bool FileLibrary::isOpen() const { return stream_ != nullptr; }

void FileLibrary::close() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
}

uint16_t FileLibrary::memberCount() const { return memberCount_; }

bool FileLibrary::hasMagic() const { return std::memcmp(magic_, LibraryMagic, sizeof magic_) == 0; }

const char* FileLibrary::lastError() const { return lastError_; }

bool FileLibrary::fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lastError_, sizeof lastError_, format, arguments);
    va_end(arguments);
    return false;
}

bool FileLibrary::writeHeader(std::FILE* out, uint16_t count) {
    uint8_t header[LibraryHeaderSize];
    std::memcpy(header, magic_, sizeof magic_);
    writeLe16(count, header + 8);
    return seekFile(out, baseOffset_) &&
           std::fwrite(header, 1, sizeof header, out) == sizeof header && std::fflush(out) == 0;
}

bool FileLibrary::seekTo(uint64_t position) { return seekFile(stream_, position); }

bool FileLibrary::readEntry(LibraryEntry& entry) {
    uint8_t bytes[EntrySize];
    if (std::fread(bytes, 1, sizeof bytes, stream_) != sizeof bytes) return false;
    entry = decodeEntry(bytes);
    return true;
}

bool FileLibrary::findEntry(const char* name, LibraryEntry& entry) {
    if (stream_ == nullptr || !seekTo(uint64_t{baseOffset_} + LibraryHeaderSize)) return false;
    for (uint32_t i = 0; i < memberCount_; ++i) {
        if (!readEntry(entry)) return false;  // the file ends first: nothing more to find
        if (std::strcmp(entry.name, name) == 0) return true;
        // 64-bit sum: a corrupt size cannot wrap the seek back into the archive.
        if (!seekTo(uint64_t{baseOffset_} + entry.offset + entry.size)) return false;
    }
    return false;
}

bool FileLibrary::findMember(const char* name) {
#if VOREX_RANGE_CHECKS
    if (name == nullptr) {
        std::fprintf(stderr, "findMember: null name (archive %s)\n", fileName_.c_str());
        std::abort();
    }
#endif
    if (name == nullptr) return false;
    LibraryEntry entry{};
    return findEntry(name, entry);
}

uint32_t FileLibrary::readWords(uint16_t* destination, uint32_t count) {
#if VOREX_RANGE_CHECKS
    if (destination == nullptr && count > 0) {
        std::fprintf(stderr, "readWords: null destination for %u words\n", count);
        std::abort();
    }
#endif
    if (stream_ == nullptr || destination == nullptr || count == 0) return 0;
    // Only whole words that the file still holds are read, so that a file ending on an odd byte
    // leaves that word of the destination untouched too.
    const off_t position = ftello(stream_);
    uint64_t length = 0;
    if (position < 0 || !fileLength(stream_, length)) return 0;
    const uint64_t available = length > static_cast<uint64_t>(position)
                                   ? (length - static_cast<uint64_t>(position)) / 2
                                   : 0;
    const size_t words = static_cast<size_t>(std::min<uint64_t>(count, available));
    return static_cast<uint32_t>(std::fread(destination, 2, words, stream_));
}

bool FileLibrary::listMembers(std::vector<LibraryEntry>& entries) {
    entries.clear();
    if (stream_ == nullptr || !seekTo(uint64_t{baseOffset_} + LibraryHeaderSize)) return false;
    for (uint32_t i = 0; i < memberCount_; ++i) {
        LibraryEntry entry{};
        if (!readEntry(entry)) return false;
        entries.push_back(entry);
        if (!seekTo(uint64_t{baseOffset_} + entry.offset + entry.size)) return false;
    }
    return true;
}

bool FileLibrary::entryAt(int index, LibraryEntry& entry) {
    if (stream_ == nullptr || index < 0 || index >= memberCount_) return false;
    if (!seekTo(uint64_t{baseOffset_} + LibraryHeaderSize)) return false;
    for (int i = 0;; ++i) {
        if (!readEntry(entry)) return false;
        if (i == index) return true;
        if (!seekTo(uint64_t{baseOffset_} + entry.offset + entry.size)) return false;
    }
}

// Where the walk of all member headers ends: behind the last member's data. False where the file
// ends before the last header.
bool FileLibrary::archiveEnd(uint64_t& end) {
    end = uint64_t{baseOffset_} + LibraryHeaderSize;
    if (!seekTo(end)) return false;
    for (uint32_t i = 0; i < memberCount_; ++i) {
        LibraryEntry entry{};
        if (!readEntry(entry)) return false;
        end = uint64_t{baseOffset_} + entry.offset + entry.size;
        if (!seekTo(end)) return false;
    }
    return true;
}

bool FileLibrary::addMember(const char* fileName) { return addMember(fileName, fileName); }

bool FileLibrary::addMember(const char* fileName, const char* memberName) {
    if (stream_ == nullptr) return fail("the archive is not open");
    if (fileName == nullptr || memberName == nullptr) return fail("no file to add");
    const std::string archive = shown(fileName_.c_str()).text;
    if (!hasMagic()) return fail("%s is not a file library", archive.c_str());
    if (memberCount_ >= MaxMembers) {
        return fail("%s is full: it holds %u members", archive.c_str(), MaxMembers);
    }

    // Everything is checked before the archive is touched.
    std::FILE* in = std::fopen(fileName, "rb");
    if (in == nullptr) return fail("cannot read %s: %s", shown(fileName).text, errorText(errno));
    struct stat info {};
    if (fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(in);
        return fail("%s is not a regular file", shown(fileName).text);
    }
    if (static_cast<uint64_t>(info.st_size) > MaxStored) {
        std::fclose(in);
        return fail("%s is larger than a member can be (4 GiB - 1)", shown(fileName).text);
    }
    const auto size = static_cast<uint32_t>(info.st_size);

    // A new member is reachable only if the walk ends exactly where it will be appended.
    uint64_t end = 0;
    uint64_t length = 0;
    if (!archiveEnd(end) || !fileLength(stream_, length) || end != length) {
        std::fclose(in);
        return fail("%s does not end with its last member's data (cut short or damaged)",
                    archive.c_str());
    }
    const uint64_t offset = length + EntrySize - baseOffset_;
    if (offset > MaxStored) {
        std::fclose(in);
        return fail("%s would reach past 4 GiB from its base offset", archive.c_str());
    }

    std::FILE* out = std::fopen(fileName_.c_str(), "rb+");
    if (out == nullptr) {
        const int error = errno;
        std::fclose(in);
        return fail("cannot write to %s: %s", archive.c_str(), errorText(error));
    }

    LibraryEntry entry{};
    std::memcpy(entry.name, memberName, strnlen(memberName, MaxNameLength));
    entry.size = size;
    entry.offset = static_cast<uint32_t>(offset);
    uint8_t header[EntrySize];
    encodeEntry(entry, header);

    // Member header and data first, the member count last: until the count is rewritten, readers
    // see the archive as it was.
    int error = 0;
    bool shrank = false;
    bool ok = seekFile(out, length) && std::fwrite(header, 1, sizeof header, out) == sizeof header;
    uint8_t chunk[CopyChunk];
    for (uint32_t remaining = size; ok && remaining > 0;) {
        const size_t want = std::min<size_t>(remaining, sizeof chunk);
        const size_t got = std::fread(chunk, 1, want, in);
        if (got == 0) {
            shrank = true;
            ok = false;
            break;
        }
        ok = std::fwrite(chunk, 1, got, out) == got;
        remaining -= static_cast<uint32_t>(got);
    }
    ok = ok && std::fflush(out) == 0;
    const bool headerTouched = ok;
    ok = ok && writeHeader(out, static_cast<uint16_t>(memberCount_ + 1));
    if (!ok) error = errno;
    if (std::fclose(out) != 0 && ok) {
        error = errno;
        ok = false;
    }
    std::fclose(in);

    if (!ok) {
        // Put the archive back as it was: its old length and, if the count was touched, its header.
        bool restored = truncate(fileName_.c_str(), static_cast<off_t>(length)) == 0;
        if (headerTouched) {
            std::FILE* fix = std::fopen(fileName_.c_str(), "rb+");
            restored = restored && fix != nullptr && writeHeader(fix, memberCount_);
            if (fix != nullptr && std::fclose(fix) != 0) restored = false;
        }
        const char* reason = shrank ? "it became shorter while being copied" : errorText(error);
        return fail("cannot add %s to %s: %s%s", shown(fileName).text, archive.c_str(), reason,
                    restored ? "" : " (and the archive could not be restored)");
    }
    ++memberCount_;
    std::fflush(stream_);  // drop whatever the reading stream buffered before the add
    return true;
}

bool FileLibrary::extractMember(const char* name, const char* directory, char* why, int whySize) {
    const bool extracted = [&] {
        if (stream_ == nullptr) return fail("the archive is not open");
        if (name == nullptr) return fail("no member name given");
        if (const char* reason = unsafeNameReason(name)) {
            return fail("refusing to extract member '%s': %s", shown(name).text, reason);
        }
        LibraryEntry entry{};
        if (!findEntry(name, entry)) return fail("no member named '%s'", shown(name).text);

        std::string path = name;
        if (directory != nullptr && directory[0] != '\0') {
            path = std::string(directory) + "/" + name;
        }
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            return fail("cannot create %s: %s", shown(path.c_str()).text, errorText(errno));
        }
        uint8_t chunk[CopyChunk];
        uint32_t remaining = entry.size;
        bool written = true;
        while (written && remaining > 0) {
            const size_t got =
                std::fread(chunk, 1, std::min<size_t>(remaining, sizeof chunk), stream_);
            if (got == 0) break;  // the archive ends inside the member
            written = std::fwrite(chunk, 1, got, out) == got;
            remaining -= static_cast<uint32_t>(got);
        }
        const int error = errno;
        if (std::fclose(out) != 0) written = false;
        if (written && remaining == 0) return true;
        std::remove(path.c_str());
        if (!written) {
            return fail("cannot write %s: %s", shown(path.c_str()).text, errorText(error));
        }
        return fail("the archive ends %u bytes into member '%s' of %u bytes",
                    entry.size - remaining, shown(name).text, entry.size);
    }();
    if (!extracted && why != nullptr && whySize > 0) {
        std::snprintf(why, static_cast<size_t>(whySize), "%s", lastError_);
    }
    return extracted;
}

}  // namespace assets
