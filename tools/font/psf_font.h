// Reading a PC screen font (PSF version 1 or 2, optionally gzip-compressed, with its Unicode table)
// and picking the 256 glyphs of code page 437 from it, for the text-mode renderer's built-in font.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace font {

// 256 glyphs of 8x16 pixels: one byte per row, bit 7 the leftmost pixel.
using Cp437Glyphs = std::array<std::array<uint8_t, 16>, 256>;

// The Unicode character that code page 437 shows for byte `code` (the graphic symbols of 0x01-0x1F
// and 0x7F included; 0x00 shows as a space).
char32_t cp437ToUnicode(uint8_t code);

// Reads the font from `bytes` (a whole .psf or .psf.gz file). Fills `glyphs` with the glyph of
// every code page 437 character found through the font's Unicode table and returns true, or returns
// false with a one-line reason in `why`: not a PSF font, not 8x16, no Unicode table, cut short, or
// a character of the code page missing (named in `why`).
bool readCp437Font(const std::vector<uint8_t>& bytes, Cp437Glyphs& glyphs, std::string& why);

}  // namespace font
