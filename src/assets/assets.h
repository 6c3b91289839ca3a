// assets — the file library archive ("MirkFLb" + 0x1A): a 10-byte header, then members one after
// another, each a 21-byte member header followed by its data. All integers little-endian; every
// stored position counts from the archive's base offset inside its file.
//
// The show opens "vorex.flb" once at start-up and each scene calls findMember then readWords.
// The archive tool (tools/flb) and the content build use create, addMember and extractMember.
//
// Opening to read takes read access only, so an archive on a read-only disk still plays; addMember
// takes write access for itself. The reader trusts the archive as the show's loader always has
// (the magic is not compared), but every walk stops at the end of the file and adds positions in
// 64 bits, so a cut-short or corrupt archive ends a search instead of hanging or wrapping a seek.
#pragma once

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
    // One lower-case line on why the last addMember, extractMember or create failed.
    const char* lastError() const;

    // Positions the stream at the data of the first member named exactly `name`; true when found.
    // When none matches the stream is left behind the last member's data (or at the end of the
    // file, where the archive is cut short).
    bool findMember(const char* name);
    // Reads `count` 16-bit words from the current position into `destination`, bytes as in the
    // file, in one read; returns the words read. Where the file ends first, the rest of the
    // destination (a trailing odd byte's word included) is left as it was.
    uint32_t readWords(uint16_t* destination, uint32_t count);
    // Appends the named file as a new member named as passed (cut to 12 characters). False, with
    // the archive byte for byte as it was, when the file cannot be read, the archive is not one,
    // does not end with its last member's data, is full, cannot be written, or a write fails.
    bool addMember(const char* fileName);
    // The same, storing the member under `memberName` (tools pass a path and its base name).
    bool addMember(const char* fileName, const char* memberName);
    // Writes the named member's data to a file of that name inside `directory` (null or "" for the
    // current directory). False with a message in `why` when the member is missing, its name could
    // leave the directory (separators, "..", a leading '.', ':', control characters, empty), the
    // output cannot be written, or the archive ends inside the member; no output file is left then.
    bool extractMember(const char* name, const char* directory, char* why, int whySize);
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
    bool archiveEnd(uint64_t& end);
    [[gnu::format(printf, 2, 3)]] bool fail(const char* format, ...);
    char magic_[8] = {};
    uint16_t memberCount_ = 0;
    uint32_t baseOffset_ = 0;
    std::FILE* stream_ = nullptr;
    std::string fileName_;
    char lastError_[512] = {};
};

}  // namespace assets
