// assets — the file library archive ("MirkFLb" + 0x1A): a 10-byte header, then members one after
// another, each a 21-byte member header followed by its data. All integers little-endian; every
// stored position counts from the archive's base offset inside its file.
//
// The show opens "vorex.flb" once at start-up and each scene calls findMember then readWords.
// The archive tool (tools/flb) and the content build use create, addMember and extractMember.
#pragma once

#include <cstdint>
#include <cstdio>

namespace assets {

constexpr int LibraryHeaderSize = 10;
constexpr int EntrySize = 21;
constexpr int NameBytes = 13;  // 12 characters and a terminating zero

struct LibraryEntry {
    char name[NameBytes];  // zero-terminated, zero-filled
    uint32_t size;         // data bytes
    uint32_t offset;       // data position, counted from the base offset
};

// Decode and encode the 21-byte on-disk member header.
LibraryEntry decodeEntry(const uint8_t* bytes);
void encodeEntry(const LibraryEntry& entry, uint8_t* bytes);

class FileLibrary {
public:
    // create false: open an existing archive for reading. create true: make a new, empty archive
    // (base offset 0 empties the file; another base offset keeps the bytes before it).
    FileLibrary(const char* fileName, bool create, uint32_t baseOffset);
    ~FileLibrary();
    FileLibrary(const FileLibrary&) = delete;
    FileLibrary& operator=(const FileLibrary&) = delete;

    bool isOpen() const;
    void close();
    uint16_t memberCount() const;

    // Positions the stream at the data of the first member named exactly `name`; true when found.
    // When none matches the stream is left behind the last member's data.
    bool findMember(const char* name);
    // Reads `count` 16-bit words from the current position into `destination`; returns the words
    // read. Where the file ends first, the rest of the destination is left as it was.
    uint32_t readWords(uint16_t* destination, uint32_t count);
    // Appends the named file as a new member named as passed (cut to 12 characters). False, with
    // the archive unchanged, when it cannot.
    bool addMember(const char* fileName);
    // The same, storing the member under `memberName` (tools pass a path and its base name).
    bool addMember(const char* fileName, const char* memberName);
    // Writes the named member's data to a file of that name inside `directory`. False with a
    // message in `why` when the member is missing, its name is unsafe, or writing fails.
    bool extractMember(const char* name, const char* directory, char* why, int whySize);
    // Reads the member header of member `index` (0-based) by walking the headers; false past the
    // end or where the archive is cut short.
    bool entryAt(int index, LibraryEntry& entry);

private:
    bool writeHeader();
    char magic_[8] = {};
    uint16_t memberCount_ = 0;
    uint32_t baseOffset_ = 0;
    std::FILE* stream_ = nullptr;
    const char* fileName_ = nullptr;
};

}  // namespace assets
