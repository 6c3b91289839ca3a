#include "assets/assets.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/common/bytes.h"

namespace assets {

static_assert(LibraryHeaderSize == 8 + 2, "library header: magic and member count");
static_assert(EntrySize == NameBytes + 4 + 4, "member header: name, size and offset");
static_assert(sizeof(LibraryMagic) - 1 == 8, "the magic fills the header's first 8 bytes");
static_assert(sizeof(off_t) == 8, "archive positions need 64-bit file offsets");

namespace {

constexpr size_t CopyChunk = 1024;  // adding and extracting move data through this much at a time
constexpr uint64_t MaxStored = UINT32_MAX;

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

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the bytes from `from` to `length` are one or more whole members, each header naming
// its own position: members a damaged count leaves out, not the remains of an interrupted add
// (a partial header, or a header whose data stop short), which are safe to cut off.
bool wholeMembersFollow(std::FILE* file, uint64_t base, uint64_t from, uint64_t length) {
    for (uint64_t at = from; at < length;) {
        uint8_t bytes[EntrySize];
        if (!seekFile(file, at) || std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
            return false;
        }
        const LibraryEntry entry = decodeEntry(bytes);
        if (entry.name[0] == '\0' || uint64_t{entry.offset} + base != at + EntrySize) return false;
        at += EntrySize + uint64_t{entry.size};
        if (at > length) return false;
        if (at == length) return true;
    }
    return false;
}

// A name for the temporary file an extraction or a create writes before renaming it over `name`:
// hidden (a member name never starts with '.'), so it can never be taken for a member or clobber
// one.
std::string temporaryName(const std::string& name) {
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto mix = static_cast<unsigned>(now.tv_nsec) ^ (static_cast<unsigned>(getpid()) << 12) ^
                     (++counter * 2654435761u);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".flb-%08x", mix);
    return "." + name + suffix;
}

// The file `name` finally stands for, following symbolic links (a relative one from the link's
// own folder); the name itself when it is no link or names nothing.
std::string followLinks(const std::string& name) {
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        char target[4096];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) break;
        target[length] = '\0';
        const size_t slash = path.rfind('/');
        path = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                              : path.substr(0, slash + 1) + target;
    }
    return path;
}

}  // namespace

const char* memberNameProblem(const char* name) {
    if (name == nullptr || name[0] == '\0') return "it is empty";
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

std::FILE* openMemberSource(const char* fileName, char* why, size_t whySize) {
    // O_NONBLOCK keeps open from waiting for a FIFO's writer; a regular file reads the same with or
    // without it, but it is cleared all the same before the stream takes over.
    const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        std::snprintf(why, whySize, "cannot read %s: %s", shown(fileName).text, errorText(errno));
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        std::snprintf(why, whySize, "%s is not a regular file", shown(fileName).text);
        return nullptr;
    }
    std::FILE* in = nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) in = fdopen(fd, "rb");
    if (in == nullptr) {
        const int error = errno;
        ::close(fd);
        std::snprintf(why, whySize, "cannot read %s: %s", shown(fileName).text, errorText(error));
    }
    return in;
}

LibraryEntry decodeEntry(const uint8_t* bytes) {
    LibraryEntry entry{};
    std::memcpy(entry.name, bytes, NameBytes);
    // A corrupt header may fill all 13 bytes; the name is still at most 12 characters.
    const size_t length = strnlen(entry.name, MaxNameLength);
    std::memset(entry.name + length, 0, NameBytes - length);
    entry.size = platform::get32(bytes + NameBytes);
    entry.offset = platform::get32(bytes + NameBytes + 4);
    return entry;
}

void encodeEntry(const LibraryEntry& entry, uint8_t* bytes) {
    const size_t length = strnlen(entry.name, MaxNameLength);
    std::memcpy(bytes, entry.name, length);
    std::memset(bytes + length, 0, NameBytes - length);
    platform::put32(bytes + NameBytes, entry.size);
    platform::put32(bytes + NameBytes + 4, entry.offset);
}

FileLibrary::FileLibrary(const char* fileName, bool create, uint32_t baseOffset)
    : baseOffset_(baseOffset),
      fileName_(fileName != nullptr ? fileName : ""),
      shownName_(fileName_) {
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
    memberCount_ = platform::get16(header + 8);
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

const char* FileLibrary::lastNote() const { return lastNote_; }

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
    platform::put16(header + 8, count);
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

bool FileLibrary::addMember(const char* fileName) { return addMember(fileName, fileName); }

bool FileLibrary::addMember(const char* fileName, const char* memberName) {
    lastNote_[0] = '\0';
    if (stream_ == nullptr) return fail("the archive is not open");
    if (fileName == nullptr || memberName == nullptr) return fail("no file to add");
    const std::string archive = shown(shownName_.c_str()).text;
    if (!hasMagic()) return fail("%s is not a file library", archive.c_str());

    // Everything about the file to add is checked before the archive is touched.
    char why[sizeof lastError_];
    std::FILE* in = openMemberSource(fileName, why, sizeof why);
    if (in == nullptr) return fail("%s", why);
    struct stat source {};
    struct stat self {};
    if (fstat(fileno(in), &source) != 0 || fstat(fileno(stream_), &self) != 0) {
        const int error = errno;
        std::fclose(in);
        return fail("cannot read %s: %s", shown(fileName).text, errorText(error));
    }
    if (sameFile(source, self)) {
        std::fclose(in);
        return fail("cannot add %s to itself", archive.c_str());
    }
    if (static_cast<uint64_t>(source.st_size) > MaxStored) {
        std::fclose(in);
        return fail("%s is larger than a member can be (4 GiB - 1)", shown(fileName).text);
    }

    std::FILE* out = std::fopen(fileName_.c_str(), "rb+");
    if (out == nullptr) {
        const int error = errno;
        std::fclose(in);
        return fail("cannot write to %s: %s", archive.c_str(), errorText(error));
    }
    // Unbuffered, so that after a failed write no bytes wait in the stream to land behind the
    // rollback; the copy still moves whole chunks per call.
    std::setvbuf(out, nullptr, _IONBF, 0);
    struct stat target {};
    bool ok = fstat(fileno(out), &target) == 0 && sameFile(target, self);
    if (!ok) {
        fail("%s was replaced after it was opened", archive.c_str());
    } else {
        // Held until `out` closes: another add waits here and then sees this one's member.
        int locked = -1;
        while ((locked = flock(fileno(out), LOCK_EX)) != 0 && errno == EINTR) {
        }
        ok = locked == 0 ? appendLocked(in, out, fileName, memberName)
                         : fail("cannot lock %s: %s", archive.c_str(), errorText(errno));
    }
    std::fclose(in);
    if (std::fclose(out) != 0 && ok) {
        // Everything was flushed under the lock; a close that fails all the same leaves the data
        // in doubt, so the member is taken back out.
        const int error = errno;
        std::FILE* fix = std::fopen(fileName_.c_str(), "rb+");
        const bool restored = fix != nullptr && writeHeader(fix, memberCount_);
        if (fix != nullptr) std::fclose(fix);
        return fail("cannot add %s to %s: %s%s", shown(fileName).text, archive.c_str(),
                    errorText(error), restored ? "" : " (and the archive could not be restored)");
    }
    if (!ok) return false;
    ++memberCount_;
    std::fflush(stream_);  // drop whatever the reading stream buffered before the add
    return true;
}

// The add proper, with the archive locked through `out`: the archive is checked again (another add
// may have come first), it must be whole apart from stray bytes, and the member header, the data
// and then the count are written. On a failure the archive is put
// back as it was before the append.
bool FileLibrary::appendLocked(std::FILE* in, std::FILE* out, const char* fileName,
                               const char* memberName) {
    const std::string archive = shown(shownName_.c_str()).text;
    // The file must still be the one the path names: a create that replaced it while this add
    // waited for the lock has left it to nobody.
    if (replacedUnder(out)) {
        return fail("%s was made anew while this add waited for it; add again", archive.c_str());
    }
    ArchiveCheck verdict;
    if (!stillAsLeft(out, verdict)) check(verdict);
    if (!verdict.whole) return fail("%s", verdict.problem);
    if (memberCount_ >= MaxMembers) {
        return fail("%s is full: it holds %u members", archive.c_str(), MaxMembers);
    }
    const uint64_t end = verdict.end;
    uint64_t length = verdict.length;
    const uint64_t offset = end + EntrySize - baseOffset_;
    if (offset > MaxStored) {
        return fail("%s would reach past 4 GiB from its base offset", archive.c_str());
    }
    if (verdict.strayBytes > 0) {
        // What an add cut off by a signal leaves behind; the header never counted it.
        if (ftruncate(fileno(out), static_cast<off_t>(end)) != 0) {
            return fail("cannot cut the stray bytes off %s: %s", archive.c_str(),
                        errorText(errno));
        }
        std::snprintf(lastNote_, sizeof lastNote_,
                      "cut %llu stray bytes (left by an interrupted add) off the end of %s",
                      static_cast<unsigned long long>(verdict.strayBytes), archive.c_str());
        length = end;
    }

    LibraryEntry entry{};
    std::memcpy(entry.name, memberName, strnlen(memberName, MaxNameLength));
    entry.offset = static_cast<uint32_t>(offset);
    uint8_t bytes[EntrySize];

    // Member header and data first, the member count last: until the count is rewritten, readers
    // see the archive as it was. The size goes into the header once the data are copied, since
    // some regular files (those of /proc) say they are empty and are not.
    int error = 0;
    bool tooLarge = false;
    encodeEntry(entry, bytes);
    bool ok = seekFile(out, length) && std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
    uint8_t chunk[CopyChunk];
    uint64_t copied = 0;
    while (ok) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, in);
        if (got == 0) {
            if (std::ferror(in)) {
                error = errno;
                ok = false;
            }
            break;
        }
        copied += got;
        if (copied > MaxStored) {
            tooLarge = true;
            ok = false;
            break;
        }
        ok = std::fwrite(chunk, 1, got, out) == got;
    }
    entry.size = static_cast<uint32_t>(copied);
    encodeEntry(entry, bytes);
    ok = ok && seekFile(out, length + NameBytes) &&
         std::fwrite(bytes + NameBytes, 1, 4, out) == 4 && std::fflush(out) == 0;
    const bool headerTouched = ok;
    ok = ok && writeHeader(out, static_cast<uint16_t>(memberCount_ + 1));
    if (ok) {
        struct stat left {};
        leftValid_ = fstat(fileno(out), &left) == 0;
        leftDevice_ = left.st_dev;
        leftInode_ = left.st_ino;
        leftLength_ = static_cast<uint64_t>(left.st_size);
        leftCount_ = static_cast<uint16_t>(memberCount_ + 1);
        return true;
    }
    if (error == 0) error = errno;

    // Put the archive back as it was: its old length and, if the count was touched, its header.
    std::clearerr(out);
    bool restored = ftruncate(fileno(out), static_cast<off_t>(length)) == 0;
    if (headerTouched) restored = writeHeader(out, memberCount_) && restored;
    const char* reason = tooLarge ? "it is larger than a member can be (4 GiB - 1)"
                                  : errorText(error);
    return fail("cannot add %s to %s: %s%s", shown(fileName).text, archive.c_str(), reason,
                restored ? "" : " (and the archive could not be restored)");
}

bool FileLibrary::extractMember(const char* name, const char* directory, char* why, int whySize) {
    const bool extracted = [&] {
        if (stream_ == nullptr) return fail("the archive is not open");
        if (name == nullptr) return fail("no member name given");
        if (const char* reason = memberNameProblem(name)) {
            return fail("refusing to extract member '%s': %s", shown(name).text, reason);
        }
        LibraryEntry entry{};
        if (!findEntry(name, entry)) return fail("no member named '%s'", shown(name).text);
        return extractHere(entry, directory);
    }();
    return passError(extracted, why, whySize);
}

bool FileLibrary::extractEntry(const LibraryEntry& entry, const char* directory, char* why,
                               int whySize) {
    const bool extracted = [&] {
        if (stream_ == nullptr) return fail("the archive is not open");
        if (!seekTo(uint64_t{baseOffset_} + entry.offset)) {
            return fail("%s is cut short before member '%s'", shown(shownName_.c_str()).text,
                        shown(entry.name).text);
        }
        return extractHere(entry, directory);
    }();
    return passError(extracted, why, whySize);
}

void FileLibrary::noteExtractionsIn(ExtractionFile* note) { extractionNote_ = note; }

bool FileLibrary::extractMembers(const std::vector<std::string>& names, const char* directory,
                                 char* why, int whySize) {
    ArchiveCheck verdict;
    check(verdict);
    if (!verdict.isLibrary) return passError(fail("%s", verdict.problem), why, whySize);
    // The first member of each name, in the archive's order: one walk serves every name.
    std::map<std::string, size_t> first;
    std::vector<size_t> chosen;
    for (size_t i = 0; i < verdict.entries.size(); ++i) {
        if (first.emplace(verdict.entries[i].name, i).second && names.empty()) chosen.push_back(i);
    }
    for (const std::string& name : names) {
        const auto found = first.find(name);
        if (found == first.end()) {
            // A name the damage may hide is reported as the damage.
            if (!verdict.whole) return passError(fail("%s", verdict.problem), why, whySize);
            return passError(fail("no member named '%s'", shown(name.c_str()).text), why, whySize);
        }
        chosen.push_back(found->second);
    }
    for (const size_t index : chosen) {
        // A member the file ends inside is not written: the verdict below says why.
        const LibraryEntry& entry = verdict.entries[index];
        if (uint64_t{baseOffset_} + entry.offset + entry.size > verdict.length) continue;
        if (!extractEntry(entry, directory, why, whySize)) return false;
    }
    if (!verdict.whole) return passError(fail("%s", verdict.problem), why, whySize);
    return true;
}

void FileLibrary::check(ArchiveCheck& result) {
    result = ArchiveCheck{};
    const std::string archive = shown(shownName_.c_str()).text;
    if (stream_ == nullptr) {
        std::snprintf(result.problem, sizeof result.problem, "the archive is not open");
        return;
    }
    // What the stream buffered may be older than the file (an add in between).
    std::fflush(stream_);
    uint8_t header[LibraryHeaderSize];
    if (!fileLength(stream_, result.length) || !seekTo(baseOffset_) ||
        std::fread(header, 1, sizeof header, stream_) != sizeof header ||
        std::memcmp(header, LibraryMagic, sizeof magic_) != 0) {
        std::snprintf(result.problem, sizeof result.problem, "%s is not a file library",
                      archive.c_str());
        return;
    }
    std::memcpy(magic_, header, sizeof magic_);
    memberCount_ = platform::get16(header + 8);
    result.isLibrary = true;

    // Each header must lie inside the file and name its own data position (the format's offset
    // is always the header's position + 21): a header that points elsewhere is damage, never a
    // way to walk back into earlier bytes.
    uint64_t at = uint64_t{baseOffset_} + LibraryHeaderSize;
    result.end = at;
    for (uint32_t i = 0; i < memberCount_; ++i) {
        LibraryEntry entry{};
        if (at + EntrySize > result.length || !seekTo(at) || !readEntry(entry)) {
            std::snprintf(result.problem, sizeof result.problem,
                          "%s is cut short: %u of %u member headers could be read", archive.c_str(),
                          i, unsigned{memberCount_});
            return;
        }
        if (uint64_t{entry.offset} + baseOffset_ != at + EntrySize) {
            std::snprintf(result.problem, sizeof result.problem,
                          "%s is damaged: the header of member %u (byte %llu) does not point at "
                          "its own data",
                          archive.c_str(), i + 1, static_cast<unsigned long long>(at));
            return;
        }
        result.entries.push_back(entry);
        at += EntrySize + uint64_t{entry.size};
        result.end = at;
        if (at > result.length) {
            std::snprintf(result.problem, sizeof result.problem,
                          "%s is cut short: it ends %llu bytes into member '%s' of %u bytes",
                          archive.c_str(),
                          static_cast<unsigned long long>(result.length - (at - entry.size)),
                          shown(entry.name).text, entry.size);
            return;
        }
    }
    if (at < result.length) {
        if (wholeMembersFollow(stream_, baseOffset_, at, result.length)) {
            std::snprintf(result.problem, sizeof result.problem,
                          "%s holds whole members behind the %u its header counts (damaged count)",
                          archive.c_str(), unsigned{memberCount_});
            return;
        }
        result.strayBytes = result.length - at;
    }
    result.whole = true;
}

// True, with `verdict` filled as check would fill it, when the archive is as this library's last
// add left it: the same file, length and count. Under the lock nothing else appends unnoticed (an
// add changes the count), so several adds in a row walk the archive once, not once each.
bool FileLibrary::stillAsLeft(std::FILE* out, ArchiveCheck& verdict) {
    if (!leftValid_) return false;
    leftValid_ = false;
    struct stat now {};
    uint8_t header[LibraryHeaderSize];
    if (fstat(fileno(out), &now) != 0 || now.st_dev != leftDevice_ || now.st_ino != leftInode_ ||
        static_cast<uint64_t>(now.st_size) != leftLength_ ||
        pread(fileno(out), header, sizeof header, static_cast<off_t>(baseOffset_)) !=
            static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, LibraryMagic, sizeof magic_) != 0 ||
        platform::get16(header + 8) != leftCount_) {
        return false;
    }
    memberCount_ = leftCount_;
    verdict = ArchiveCheck{};
    verdict.isLibrary = verdict.whole = true;
    verdict.end = verdict.length = leftLength_;
    return true;
}

void FileLibrary::showAs(const char* name) { shownName_ = name != nullptr ? name : fileName_; }

bool FileLibrary::replacedUnder(std::FILE* out) {
    struct stat named {};
    struct stat held {};
    return ::stat(fileName_.c_str(), &named) != 0 || fstat(fileno(out), &held) != 0 ||
           !sameFile(named, held);
}

bool FileLibrary::passError(bool ok, char* why, int whySize) const {
    if (!ok && why != nullptr && whySize > 0) {
        std::snprintf(why, static_cast<size_t>(whySize), "%s", lastError_);
    }
    return ok;
}

// Writes the member whose data the stream stands at to a file of its name inside `directory`.
bool FileLibrary::extractHere(const LibraryEntry& entry, const char* directory) {
    const char* name = entry.name;
    if (const char* reason = memberNameProblem(name)) {
        return fail("refusing to extract member '%s': %s", shown(name).text, reason);
    }
    const bool here = directory == nullptr || directory[0] == '\0';
    const std::string path = here ? std::string(name) : std::string(directory) + "/" + name;
    const int folder = open(here ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return fail("cannot create %s: %s", shown(path.c_str()).text, errorText(errno));
    }
    const bool done = writeMember(entry, folder, name, path.c_str());
    ::close(folder);
    return done;
}

// Copies the member whose data the stream stands at into a new file in `folder`, renamed over
// `name` when complete.
bool FileLibrary::writeMember(const LibraryEntry& entry, int folder, const char* name,
                              const char* path) {
    struct stat archive {};
    struct stat existing {};
    if (fstat(fileno(stream_), &archive) == 0 &&
        fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(archive, existing)) {
        return fail("refusing to extract member '%s': %s is the archive itself", shown(name).text,
                    shown(path).text);
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(name);
        // Noted before it is made: a stop the moment after finds it.
        if (extractionNote_ != nullptr && temporary.size() < sizeof extractionNote_->name) {
            std::memcpy(extractionNote_->name, temporary.c_str(), temporary.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before it counts
            extractionNote_->folder = folder;
        }
        fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && extractionNote_ != nullptr) extractionNote_->folder = -1;
        if (fd < 0 && errno != EEXIST) break;
    }
    std::FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (out == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            unlinkat(folder, temporary.c_str(), 0);
            if (extractionNote_ != nullptr) extractionNote_->folder = -1;
        }
        return fail("cannot create %s: %s", shown(path).text, errorText(error));
    }
    uint8_t chunk[CopyChunk];
    uint32_t remaining = entry.size;
    bool written = true;
    while (written && remaining > 0) {
        const size_t got = std::fread(chunk, 1, std::min<size_t>(remaining, sizeof chunk), stream_);
        if (got == 0) break;  // the archive ends inside the member
        written = std::fwrite(chunk, 1, got, out) == got;
        remaining -= static_cast<uint32_t>(got);
    }
    int error = errno;
    if (std::fclose(out) != 0) written = false;
    if (written && remaining == 0) {
        const bool renamed = renameat(folder, temporary.c_str(), folder, name) == 0;
        if (extractionNote_ != nullptr) extractionNote_->folder = -1;
        if (renamed) return true;
        error = errno;
        written = false;
    }
    unlinkat(folder, temporary.c_str(), 0);
    if (extractionNote_ != nullptr) extractionNote_->folder = -1;
    if (!written) return fail("cannot write %s: %s", shown(path).text, errorText(error));
    return fail("%s is cut short: it ends %u bytes into member '%s' of %u bytes; %s is left as it "
                "was",
                shown(shownName_.c_str()).text, entry.size - remaining, shown(name).text,
                entry.size, shown(path).text);
}

NewArchive::~NewArchive() { abandon(); }

FileLibrary& NewArchive::library() { return *library_; }

const char* NewArchive::temporaryPath() const { return temporary_; }

bool NewArchive::begin(const char* fileName, uint32_t baseOffset, char* why, size_t whySize) {
    abandon();
    if (fileName == nullptr) {
        std::snprintf(why, whySize, "no archive name given");
        return false;
    }
    shown_ = fileName;
    target_ = followLinks(fileName);
    const std::string archive = shown(fileName).text;
    auto refuse = [&](const char* what, int error) {
        std::snprintf(why, whySize, "cannot create %s: %s", archive.c_str(),
                      what != nullptr ? what : errorText(error));
        abandon();
        return false;
    };

    // The file the name stands for, locked; one replaced while we waited is locked anew.
    struct stat old {};
    for (int attempt = 0; attempt < 100 && lock_ < 0; ++attempt) {
        int fd = open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) {
            fd = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ENOENT && baseOffset == 0) break;  // nothing to replace
            return refuse(nullptr, errno);
        }
        if (fstat(fd, &old) != 0 || !S_ISREG(old.st_mode)) {
            ::close(fd);
            return refuse("it is not a regular file", 0);
        }
        int locked = -1;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat now {};
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            std::snprintf(why, whySize, "cannot lock %s: %s", archive.c_str(), errorText(error));
            abandon();
            return false;
        }
        if (::stat(target_.c_str(), &now) == 0 && sameFile(now, old)) {
            lock_ = fd;
        } else {
            ::close(fd);
        }
    }
    if (lock_ < 0 && baseOffset != 0) return refuse("it was replaced again and again", 0);

    const size_t slash = target_.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + temporaryName(base);
        fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0 || temporary.size() >= sizeof temporary_) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            unlink(temporary.c_str());
        }
        return refuse(fd >= 0 ? "its path is too long" : nullptr, error);
    }
    std::memcpy(temporary_, temporary.c_str(), temporary.size() + 1);

    bool ok = true;
    int error = 0;
    if (lock_ >= 0) {
        // The old file's owner (where we may set it) and permissions.
        (void)!fchown(fd, old.st_uid, old.st_gid);
        ok = fchmod(fd, old.st_mode & 07777) == 0;
        if (!ok) error = errno;
    }
    // The bytes before the base offset, copied from the old file.
    uint8_t chunk[64 * CopyChunk];
    for (uint64_t at = 0; ok && at < baseOffset;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, baseOffset - at));
        const ssize_t got = pread(lock_, chunk, want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) {
                ok = false;
                error = errno;
            }
            break;  // a file shorter than the base offset: the archive begins behind a gap
        }
        ok = write(fd, chunk, static_cast<size_t>(got)) == got;
        if (!ok) error = errno != 0 ? errno : ENOSPC;
        at += static_cast<uint64_t>(got);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) return refuse(nullptr, error);

    library_ = new FileLibrary(temporary_, true, baseOffset);
    library_->showAs(fileName);
    if (!library_->isOpen()) {
        std::snprintf(why, whySize, "cannot create %s: %s", archive.c_str(),
                      std::strrchr(library_->lastError(), ':') != nullptr
                          ? std::strrchr(library_->lastError(), ':') + 2
                          : library_->lastError());
        abandon();
        return false;
    }
    return true;
}

bool NewArchive::commit(char* why, size_t whySize) {
    if (library_ == nullptr || temporary_[0] == '\0') {
        std::snprintf(why, whySize, "no archive is being made");
        return false;
    }
    library_->close();
    const std::string archive = shown(shown_.c_str()).text;
    // On disk before it takes the old file's place, so that a crash leaves one or the other.
    const int fd = open(temporary_, O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    int error = errno;
    if (fd >= 0) ::close(fd);
    if (ok && rename(temporary_, target_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::snprintf(why, whySize, "cannot create %s: %s", archive.c_str(), errorText(error));
        abandon();
        return false;
    }
    temporary_[0] = '\0';
    abandon();
    return true;
}

void NewArchive::abandon() {
    delete library_;
    library_ = nullptr;
    if (temporary_[0] != '\0') unlink(temporary_);
    temporary_[0] = '\0';
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
}

}  // namespace assets
