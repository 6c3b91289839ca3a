// PSF parsing and the code page 437 table. See psf_font.h.
#include "psf_font.h"

#include <zlib.h>

#include <cstdio>
#include <map>

#include "platform/common/bytes.h"

namespace font {
namespace {

// What the PC showed for 0x00-0x1F and 0x7F-0xFF.
constexpr char32_t LowSymbols[32] = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
// Holds 129 entries, one for each code from 0x7F through 0xFF: cp437ToUnicode indexes it with code
// - 0x7F, so 0x7F reads entry 0 and 0xFF reads entry 128.
constexpr char32_t HighSymbols[129] = {
    U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// Inflates a gzip file in memory; a file without the gzip magic is returned as it is.
bool inflateIfNeeded(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    // Only the two gzip magic bytes are tested; anything shorter or different is copied through
    // untouched and left for readCp437Font to judge.
    if (in.size() < 2 || in[0] != 0x1F || in[1] != 0x8B) {
        out = in;
        return true;
    }
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer rather than a raw zlib
    // stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    uint8_t chunk[16384];
    int status = Z_OK;
    // Each pass drains up to 16 KiB of output; Z_STREAM_END ends the loop with success, while
    // Z_BUF_ERROR (input ran out before the end) or any error breaks out and makes the result
    // false.
    while (status == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        // A font is a few KB; anything this large is not one.
        if (out.size() > (1u << 24)) status = Z_MEM_ERROR;
    }
    // Runs on every exit from the loop, so the inflate state is released even when the data is
    // damaged or too large.
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

// Reads four bytes with no bounds check; the only caller first makes sure the buffer holds at
// least 32 bytes, which covers offsets up to 28.
uint32_t little32(const std::vector<uint8_t>& b, size_t at) { return platform::get32(b.data() + at); }

// Decodes one UTF-8 character at `at` (advanced past it); 0xFFFFFFFF when malformed.
char32_t utf8At(const std::vector<uint8_t>& b, size_t& at) {
    // The caller must ensure at < b.size(); a lead byte from 0x80 to 0xBF cannot begin a character
    // and is rejected.
    const uint8_t lead = b[at++];
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFFFFFF;
    // Keeps the payload bits of the lead byte, e.g. C3 A9: extra 1, value 0xC3 & 0x1F = 0x03, then
    // (0x03 << 6) | 0x29 = 0xE9.
    char32_t value = lead & (0x3F >> extra);
    for (; extra > 0; --extra) {
        // A missing or non-continuation byte fails the whole character instead of returning a
        // partial value.
        if (at >= b.size() || (b[at] & 0xC0) != 0x80) return 0xFFFFFFFF;
        value = value << 6 | (b[at++] & 0x3F);
    }
    return value;
}

}  // namespace

char32_t cp437ToUnicode(uint8_t code) {
    // Codes 0x20 to 0x7E fall through to the next line and map to themselves.
    if (code < 0x20) return LowSymbols[code];
    if (code < 0x7F) return code;
    return HighSymbols[code - 0x7F];
}

bool readCp437Font(const std::vector<uint8_t>& file, Cp437Glyphs& glyphs, std::string& why) {
    std::vector<uint8_t> b;
    if (!inflateIfNeeded(file, b)) {
        why = "the gzip data is damaged";
        return false;
    }
    size_t glyphCount = 0, glyphBytes = 0, glyphStart = 0, tableStart = 0;
    unsigned width = 8, height = 0;
    bool psf2 = false;
    // In the PSF1 header, mode bit 0 selects 512 glyphs instead of 256, and one byte per row means
    // the glyph size equals the height.
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        const uint8_t mode = b[2];
        height = b[3];
        glyphCount = (mode & 1) ? 512 : 256;
        glyphBytes = height;
        glyphStart = 4;
        // Without a Unicode table there is no way to place glyphs at code page 437 positions, so
        // the font is refused.
        if (!(mode & 0x06)) {
            why = "the font has no Unicode table";
            return false;
        }
    } else if (b.size() >= 32 && little32(b, 0) == 0x864AB572u) {
        psf2 = true;
        glyphStart = little32(b, 8);
        const uint32_t flags = little32(b, 12);
        glyphCount = little32(b, 16);
        glyphBytes = little32(b, 20);
        height = little32(b, 24);
        width = little32(b, 28);
        if (!(flags & 1)) {
            why = "the font has no Unicode table";
            return false;
        }
    } else {
        why = "not a PSF font";
        return false;
    }
    // Both formats must yield 16 rows of one byte each, so the copy loop below can index glyphs in
    // steps of 16.
    if (width != 8 || height != 16 || glyphBytes != 16) {
        why = "the font is not 8x16 (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    // Capping the count at 4096 keeps glyphCount * glyphBytes at 65536 or less, so the range check
    // cannot overflow; e.g. 256 PSF1 glyphs occupy bytes 4 to 4099.
    if (glyphCount > 4096 || glyphStart + glyphCount * glyphBytes > b.size()) {
        why = "the font is cut short";
        return false;
    }
    tableStart = glyphStart + glyphCount * glyphBytes;

    // Unicode character -> first glyph that shows it. Sequences (after the separator) are skipped.
    std::map<char32_t, size_t> glyphOf;
    size_t at = tableStart;
    // Each glyph's entry must end with its terminator, and running out of data before the last one
    // is an error.
    for (size_t glyph = 0; glyph < glyphCount; ++glyph) {
        bool inSequence = false;
        for (;;) {
            if (psf2) {
                if (at >= b.size()) { why = "the Unicode table is cut short"; return false; }
                if (b[at] == 0xFF) { ++at; break; }
                if (b[at] == 0xFE) { ++at; inSequence = true; continue; }
                const char32_t c = utf8At(b, at);
                if (c == 0xFFFFFFFF) { why = "the Unicode table holds bad UTF-8"; return false; }
                // emplace leaves an existing key alone, so a character listed for several glyphs
                // keeps the first one.
                if (!inSequence) glyphOf.emplace(c, glyph);
            } else {
                if (at + 2 > b.size()) { why = "the Unicode table is cut short"; return false; }
                // PSF1 entries are 16-bit values with the low byte first; 0xFFFF ends a glyph and
                // 0xFFFE starts a sequence.
                const char32_t c = static_cast<char32_t>(b[at] | b[at + 1] << 8);
                at += 2;
                if (c == 0xFFFF) break;
                if (c == 0xFFFE) { inSequence = true; continue; }
                if (!inSequence) glyphOf.emplace(c, glyph);
            }
        }
    }
    // All 256 codes must resolve, and the first one missing stops the read with its code and code
    // point.
    for (int code = 0; code < 256; ++code) {
        const auto found = glyphOf.find(cp437ToUnicode(static_cast<uint8_t>(code)));
        if (found == glyphOf.end()) {
            char name[64];
            std::snprintf(name, sizeof name, "the font lacks code page 437 character 0x%02X (U+%04X)", code,
                          static_cast<unsigned>(cp437ToUnicode(static_cast<uint8_t>(code))));
            why = name;
            return false;
        }
        // Range is guaranteed by the check above, since found->second is below glyphCount.
        for (int row = 0; row < 16; ++row) glyphs[code][row] = b[glyphStart + found->second * glyphBytes + row];
    }
    return true;
}

}  // namespace font
