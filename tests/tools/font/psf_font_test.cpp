// The console-font reader: glyphs found through the Unicode table, and fonts it must refuse.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/common/bytes.h"
#include "psf_font.h"

namespace {

using platform::append32;

void putUtf8(std::vector<uint8_t>& b, char32_t c) {
    if (c < 0x80) {
        b.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        b.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
        b.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else {
        b.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
        b.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        b.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
}

// A PSF2 font of 256 glyphs stored in reverse code-page order: glyph g shows code 255 - g and its
// rows all hold that code, so a wrong mapping shows in every row. A few glyphs carry a second
// character and a sequence, which must not disturb the mapping.
std::vector<uint8_t> psf2Font(int height = 16, int skipCode = -1) {
    std::vector<uint8_t> b;
    append32(b, 0x864AB572u);
    append32(b, 0);
    append32(b, 32);
    append32(b, 1);  // has a Unicode table
    append32(b, 256);
    append32(b, static_cast<uint32_t>(height));
    append32(b, static_cast<uint32_t>(height));
    append32(b, 8);
    for (int g = 0; g < 256; ++g)
        for (int row = 0; row < height; ++row) b.push_back(static_cast<uint8_t>(255 - g));
    for (int g = 0; g < 256; ++g) {
        const int code = 255 - g;
        if (code != skipCode) putUtf8(b, font::cp437ToUnicode(static_cast<uint8_t>(code)));
        if (code == 'A') {
            putUtf8(b, U'\u0391');  // Greek capital alpha looks the same
            b.push_back(0xFE);
            putUtf8(b, U'B');  // a sequence: never a mapping of its own
        }
        b.push_back(0xFF);
    }
    return b;
}

std::vector<uint8_t> psf1Font(uint8_t mode) {
    std::vector<uint8_t> b = {0x36, 0x04, mode, 16};
    for (int g = 0; g < 256; ++g)
        for (int row = 0; row < 16; ++row) b.push_back(static_cast<uint8_t>(g));
    if (mode & 0x02) {
        for (int g = 0; g < 256; ++g) {
            const char32_t c = font::cp437ToUnicode(static_cast<uint8_t>(g));
            b.push_back(static_cast<uint8_t>(c & 0xFF));
            b.push_back(static_cast<uint8_t>(c >> 8));
            b.push_back(0xFF);
            b.push_back(0xFF);
        }
    }
    return b;
}

std::vector<uint8_t> gzipped(const std::vector<uint8_t>& in) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(in.size())) + 64);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(PsfFont, GlyphsAreFoundThroughTheUnicodeTableInEveryContainer) {
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"psf2", psf2Font()},
        {"psf2 gzipped", gzipped(psf2Font())},
        {"psf1 with table", psf1Font(0x02)},
        {"psf1 512 glyphs", [] {
             // 512 glyphs: the second half is never named by the table.
             std::vector<uint8_t> b = psf1Font(0x02);
             b[2] = 0x03;
             const auto firstHalf = b.begin() + 4 + 256 * 16;
             // Made at its full size and copied into: g++ 12 -O3 warns falsely on growing inserts.
             std::vector<uint8_t> out(b.size() + 256 * 16 + 256 * 2, 0xEE);
             std::copy(b.begin(), firstHalf, out.begin());
             const auto table = std::copy(firstHalf, b.end(), out.begin() + 4 + 512 * 16);
             std::fill(table, out.end(), 0xFF);
             return out;
         }()},
    };
    for (const auto& c : cases) {
        font::Cp437Glyphs glyphs{};
        std::string why;
        ASSERT_TRUE(font::readCp437Font(c.file, glyphs, why)) << c.name << ": " << why;
        // 0x00 and the space are both U+0020: they share whichever glyph the font names first.
        EXPECT_EQ(glyphs[0], glyphs[' ']) << c.name;
        for (int code = 1; code < 256; ++code) {
            if (code == ' ') continue;
            for (int row = 0; row < 16; ++row) ASSERT_EQ(glyphs[code][row], code) << c.name << " code " << code;
        }
    }
}

TEST(PsfFont, UnusableFontsAreRefusedWithTheirReason) {
    std::vector<uint8_t> cut = psf2Font();
    cut.resize(32 + 100 * 16);
    std::vector<uint8_t> cutTable = psf2Font();
    cutTable.resize(cutTable.size() - 1);  // the last glyph's terminator
    std::vector<uint8_t> badGzip = gzipped(psf2Font());
    badGzip[badGzip.size() / 2] ^= 0xFF;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"not a font", {'h', 'e', 'l', 'l', 'o'}, "not a PSF font"},
        {"psf1 without a table", psf1Font(0x00), "no Unicode table"},
        {"8x14", psf2Font(14), "not 8x16"},
        {"glyphs cut short", cut, "cut short"},
        {"table cut short", cutTable, "cut short"},
        {"damaged gzip", badGzip, "damaged"},
        {"a character missing", psf2Font(16, 0xB2), "0xB2"},
    };
    for (const auto& c : cases) {
        font::Cp437Glyphs glyphs{};
        std::string why;
        EXPECT_FALSE(font::readCp437Font(c.file, glyphs, why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

TEST(PsfFont, CodePageTableMatchesThePc) {
    const struct {
        uint8_t code;
        char32_t unicode;
    } cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {0x41, U'A'},
                 {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'}, {0xC4, U'\u2500'},
                 {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'},
                 {0xFF, U'\u00A0'}};
    for (const auto& c : cases) EXPECT_EQ(font::cp437ToUnicode(c.code), c.unicode) << int{c.code};
}

}  // namespace
