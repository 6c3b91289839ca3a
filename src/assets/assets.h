// assets — the file library archive ("MirkFLb" + 0x1A): a 10-byte header, then members one after
// another, each a 21-byte member header followed by its data. All integers little-endian; every
// stored position counts from the archive's base offset inside its file.
//
// The show opens "vorex.flb" once at start-up; each scene loads its members through its stage,
// which calls findMember then readWords. content.h names the members and their sizes, and the
// music's cue positions, for the scenes, the picture generator and the composer alike.
// The archive tool (tools/flb) and the content build use create, addMember and extractMember.
//
// Opening to read takes read access only, so an archive on a read-only disk still plays; addMember
// takes write access for itself. The reader trusts the archive as the show's loader always has
// (the magic is not compared), but every walk stops at the end of the file and adds positions in
// 64 bits, so a cut-short or corrupt archive ends a search instead of hanging or wrapping a seek.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace assets {

constexpr int LibraryHeaderSize = 10;
constexpr int EntrySize = 21;
constexpr int NameBytes = 13;  // 12 characters and a terminating zero
constexpr int MaxNameLength = NameBytes - 1;
constexpr uint32_t MaxMembers = 65535;  // the member count is a 16-bit field
// The header's first 8 bytes (the terminator is not stored).
constexpr char LibraryMagic[9] = "MirkFLb\x1A";

struct LibraryEntry {
    char name[NameBytes];  // zero-terminated, zero-filled
    uint32_t size;         // data bytes
    uint32_t offset;       // data position, counted from the base offset
};

// Decode and encode the 21-byte on-disk member header. Decoding always yields a terminated,
// zero-filled name, whatever the bytes held; encoding cuts the name to 12 characters.
LibraryEntry decodeEntry(const uint8_t* bytes);
void encodeEntry(const LibraryEntry& entry, uint8_t* bytes);

// Why `name` cannot be a member's file name inside an extraction folder, or null when it can: it
// must stay one plain, visible name in that folder on every system the archive may travel to
// (not empty, no leading '.', no "..", no '/', '\' or ':', no control characters). extractMember
// refuses such members; the archive tool refuses to store them, so that what it adds comes out.
const char* memberNameProblem(const char* name);
// The one verdict on an archive, which every command of the archive tool and every add asks for
// before anything else: filled by FileLibrary::check.
struct ArchiveCheck {
    // False, with a line in `problem`, when the file is shorter than a header or the header's
    // first 8 bytes are not LibraryMagic.
    bool isLibrary = false;
    // True when every counted member is there whole, each header naming its own data position,
    // and nothing but stray bytes (no whole member) follows the last one. Otherwise one lower-case
    // line in `problem`: not a file library, cut short, damaged (a header pointing elsewhere than
    // its own data, or whole members behind the count).
    bool whole = false;
    char problem[512] = {};
    // The members in order, up to the first damaged header; the last one's data may be cut short.
    std::vector<LibraryEntry> entries;
    uint64_t end = 0;         // the file position behind the last listed member's data
    uint64_t length = 0;      // the file's length
    uint64_t strayBytes = 0;  // bytes behind the last member that are none (an interrupted add)
};

// Opens `fileName` for reading as the data of a new member, without waiting on a FIFO or a device:
// null, with one lower-case line in `why`, when it cannot be read or is not a regular file.
std::FILE* openMemberSource(const char* fileName, char* why, size_t whySize);

// Where an extraction notes the hidden file it is writing, for a signal handler that removes it
// (the archive tool): `folder` is a descriptor of the file's folder from just before the file is
// made until it is renamed or removed, else -1; `name` is set before `folder`.
struct ExtractionFile {
    volatile sig_atomic_t folder = -1;
    char name[NameBytes + 24] = {};
};

class FileLibrary {
public:
    // create false: open an existing archive for reading (read access only). create true: make a
    // new, empty archive and open it for reading. Base offset 0 creates or empties the file;
    // another base offset needs an existing file, keeps its bytes before the base offset and drops
    // those from it on, so that the archive is the last thing in the file. Check isOpen afterwards.
    FileLibrary(const char* fileName, bool create, uint32_t baseOffset);
    ~FileLibrary();
    FileLibrary(const FileLibrary&) = delete;
    FileLibrary& operator=(const FileLibrary&) = delete;

    bool isOpen() const;
    void close();
    uint16_t memberCount() const;
    // True when the header's first 8 bytes are LibraryMagic. The reader does not ask; the tool
    // and addMember do, so that they never treat some other file as an archive.
    bool hasMagic() const;
    // The name messages give the archive (the file name unless set otherwise): a new archive
    // made under a temporary name is named as the one it will replace.
    void showAs(const char* name);
    // One lower-case line on why the last addMember, extractMember or create failed.
    const char* lastError() const;
    // One lower-case line on what the last successful addMember repaired before appending, or "".
    const char* lastNote() const;

    // Positions the stream at the data of the first member named exactly `name`; true when found.
    // When none matches the stream is left behind the last member's data (or at the end of the
    // file, where the archive is cut short).
    bool findMember(const char* name);
    // Reads `count` 16-bit words from the current position into `destination`, bytes as in the
    // file, in one read; returns the words read. Where the file ends first, the rest of the
    // destination (a trailing odd byte's word included) is left as it was.
    uint32_t readWords(uint16_t* destination, uint32_t count);
    // Appends the named file as a new member named as passed (cut to 12 characters), holding the
    // file's bytes up to its end (not trusting its recorded length, which some files lack). The
    // check, the append and the count update happen under an exclusive flock on the archive, with
    // the header read again under it, so that adds from several processes follow one another.
    // Stray bytes behind the last member (what an add cut off by a signal leaves: a partial member
    // header or data) are cut off first and said in lastNote. False, with the archive byte for byte
    // as it was apart from such stray bytes, when the file cannot be read, is not a regular file,
    // is the archive itself, the archive fails `check` (not one, cut short, damaged), is full,
    // cannot be written, a write fails, or the path names another file once the lock is held (an
    // archive made anew meanwhile: the add would go into a file nobody reaches any more).
    bool addMember(const char* fileName);
    // The same, storing the member under `memberName` (tools pass a path and its base name).
    bool addMember(const char* fileName, const char* memberName);
    // Writes the named member's data to a file of that name inside `directory` (null or "" for the
    // current directory). The data go to a new hidden file in that folder (made with O_EXCL and
    // O_NOFOLLOW, so a planted link is never followed) that replaces the target by rename only when
    // complete. False with a message in `why` when the member is missing, its name fails
    // memberNameProblem, the target is the archive itself, the output cannot be written, or the
    // archive is cut short inside the member; what stood under the name is then untouched.
    bool extractMember(const char* name, const char* directory, char* why, int whySize);
    // Writes the data of `entry`, a member of this archive as check listed it, to a file of its
    // name inside `directory`, as extractMember does, without walking the archive again.
    bool extractEntry(const LibraryEntry& entry, const char* directory, char* why, int whySize);
    // Writes the named members (every distinct name when `names` is empty; of two members with one
    // name, the first) to files of their names inside `directory`, after one walk over the archive.
    // False with a message in `why` at the first that cannot be written, when a name is missing,
    // or, once every member that is whole is out, when the archive is not whole.
    bool extractMembers(const std::vector<std::string>& names, const char* directory, char* why,
                        int whySize);
    // From now on extractions note the hidden file they write in `note` (null: nowhere).
    void noteExtractionsIn(ExtractionFile* note);
    // The archive's verdict (see ArchiveCheck), from the header read again and one walk.
    void check(ArchiveCheck& result);
    // Reads the member header of member `index` (0-based) by walking the headers; false past the
    // end or where the archive is cut short.
    bool entryAt(int index, LibraryEntry& entry);
    // Reads every member header in order into `entries` (replacing its contents); true when all
    // memberCount headers could be read, false when the file ends first (entries then holds the
    // ones before the cut).
    bool listMembers(std::vector<LibraryEntry>& entries);

private:
    bool writeHeader(std::FILE* out, uint16_t count);
    bool seekTo(uint64_t position);
    bool readEntry(LibraryEntry& entry);
    bool findEntry(const char* name, LibraryEntry& entry);
    bool appendLocked(std::FILE* in, std::FILE* out, const char* fileName,
                      const char* memberName);
    bool writeMember(const LibraryEntry& entry, int folder, const char* name, const char* path);
    bool replacedUnder(std::FILE* out);
    bool stillAsLeft(std::FILE* out, ArchiveCheck& verdict);
    bool extractHere(const LibraryEntry& entry, const char* directory);
    bool passError(bool ok, char* why, int whySize) const;
    [[gnu::format(printf, 2, 3)]] bool fail(const char* format, ...);
    char magic_[8] = {};
    uint16_t memberCount_ = 0;
    uint32_t baseOffset_ = 0;
    std::FILE* stream_ = nullptr;
    std::string fileName_;
    std::string shownName_;
    char lastError_[512] = {};
    char lastNote_[512] = {};
    ExtractionFile* extractionNote_ = nullptr;
    // The archive as the last successful add left it (see stillAsLeft).
    bool leftValid_ = false;
    dev_t leftDevice_ = 0;
    ino_t leftInode_ = 0;
    uint64_t leftLength_ = 0;
    uint16_t leftCount_ = 0;
};

// An archive made anew in place of an existing file (the archive tool's create). The old file is
// locked as an add locks it, so that a create waits for an add in progress and an add waiting
// behind the create finds the file replaced and fails; the new archive is built as a hidden
// temporary file beside the old one and renamed over it only when complete, so that a create that
// fails or is stopped leaves the old file as it was. A name that is a symbolic link is followed:
// the file it points to is replaced and the link stays. The new file keeps the old one's
// permissions; with a base offset it starts with the old file's bytes before that offset (which
// must be there).
class NewArchive {
public:
    NewArchive() = default;
    ~NewArchive();  // abandons what was not committed
    NewArchive(const NewArchive&) = delete;
    NewArchive& operator=(const NewArchive&) = delete;

    // Locks the old file (if any), makes the temporary archive (empty, behind the kept bytes) and
    // opens it as `library()`. False with one lower-case line in `why`.
    bool begin(const char* fileName, uint32_t baseOffset, char* why, size_t whySize);
    // The new archive, open, its messages naming `fileName`. Valid after a successful begin.
    FileLibrary& library();
    // The temporary file's path ("" when none exists): a signal handler removes it.
    const char* temporaryPath() const;
    // Writes the new archive to disk and renames it over the old name; false with a line in `why`
    // (the temporary file is then removed).
    bool commit(char* why, size_t whySize);
    // Removes the temporary file and lets the old one go; harmless after commit.
    void abandon();

private:
    FileLibrary* library_ = nullptr;
    std::string target_;     // the file replaced (links followed)
    std::string shown_;      // the name as given, for messages
    char temporary_[4096] = {};
    int lock_ = -1;          // the old file, locked; -1 when there was none
};

}  // namespace assets
