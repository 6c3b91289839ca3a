// pictures — the generator of every picture in "vorex.flb".
//
// Each member of the archive is drawn here from code: cairo for anti-aliased paths, gradients and
// text (FreeType faces from the Debian font packages), plain per-pixel functions for the tiling
// textures. A drawing lands in a premultiplied ARGB canvas and is converted to little-endian
// RGB565 words with ordered dithering, so that gradients show no bands on the 16-bit screen.
//
// Sprite members are colour keyed: a pixel the drawing leaves (almost) uncovered becomes exactly
// 0x07E0, a partly covered edge pixel is composited over a dark matte (no green fringe), and an
// opaque pixel that would land on 0x07E0 by accident is moved to the neighbouring green 0x07C0.
//
// Everything is deterministic: fixed seeds, a generator of our own instead of the library's
// distributions, no clock and no machine-dependent input. The same cairo, FreeType and font
// packages give the same bytes on every build.
//
// Callers: the vorex_pictures program (writes the archive, the contact sheet and preview PNGs)
// and the tests in tests/tools/pictures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

constexpr uint16_t ColourKey = 0x07E0;
// The opaque colour that stands in for an accidental 0x07E0: the lowest green bit cleared, a step
// no eye can see and one the show's shade tables never look at, so blends treat the two alike.
constexpr uint16_t KeyStandIn = 0x07C0;
// Coverage (0-255) below which a sprite pixel counts as uncovered and becomes the key. A sliver
// of coverage composited over the matte would otherwise leave a spotted dark halo.
constexpr int KeyAlphaThreshold = 40;
// The dark matte that partly covered sprite edges are composited over: 8-bit red, green, blue.
constexpr std::array<int, 3> EdgeMatte = {10, 8, 20};

// The handles of the group's members as the credits name them, one per role; the images spell
// them in capitals.
constexpr const char* CodeHandle = "Quillfen";
constexpr const char* MusicHandle = "Tidewell";
constexpr const char* GraphicsHandle = "Vermeil";

// One member of the archive, in the order the scenes read them.
struct MemberInfo {
    const char* name;  // member name, at most 12 characters
    int width;         // pixels
    int height;        // pixels of one frame
    int frames;        // frames stacked one after another (1 except the figure)
    bool keyed;        // a sprite with 0x07E0 transparency
    int words() const { return width * height * frames; }
};
constexpr int MemberCount = 14;
extern const std::array<MemberInfo, MemberCount> Members;
// Index of the named member in Members, or -1.
int memberIndex(const char* name);

// A drawing surface: premultiplied ARGB in native 32-bit words (cairo's ARGB32 layout), rows of
// `width` pixels without gaps. Frames of an animation are stacked downwards.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// Loads the FreeType faces the pictures use. Looks each file up at its Debian path, then through
// fontconfig. Returns false with the missing font and the package to install in `why`. Later
// calls return the first result until releaseFonts.
bool loadFonts(std::string& why);
// Releases the faces and the libraries' caches (keeps leak checkers quiet at exit).
void releaseFonts();

// Draws member `index` of Members into `canvas` (width x height*frames), loading the fonts
// first if that has not been done. False with a reason in `why` when the fonts are missing or
// the drawing cannot be made.
bool drawMember(int index, Canvas& canvas, std::string& why);

// Converts a canvas to RGB565 with 8x8 ordered dithering anchored at the top-left pixel of each
// frame of `frameHeight` rows (0: the whole canvas is one frame), so still parts of an animation
// keep their pattern from frame to frame.
// keyed: coverage below KeyAlphaThreshold gives ColourKey, partial coverage is composited over
// EdgeMatte, and no covered pixel comes out as ColourKey. Not keyed: the canvas is taken as
// opaque (composited over black) and ColourKey is avoided just the same.
void convertTo565(const Canvas& canvas, bool keyed, std::vector<uint16_t>& words,
                  int frameHeight = 0);

// drawMember then convertTo565: the member's words exactly as stored in the archive.
bool generateMember(int index, std::vector<uint16_t>& words, std::string& why);

// 64-bit FNV-1a of the words' little-endian bytes: the fingerprint the determinism test records.
uint64_t hashWords(const std::vector<uint16_t>& words);

// Generates every member, writes each as a raw little-endian file into `workDirectory` and
// builds the archive at `archivePath` through assets::FileLibrary (created empty, members added
// in scene order under their bare names). The archive is written to a temporary name and renamed
// into place, so a failed run never leaves a half archive behind.
bool writeLibrary(const std::string& archivePath, const std::string& workDirectory,
                  std::string& why);

// Reads every member back from the archive at `archivePath` and writes a PNG overview: each
// member at 2x with transparency as a checkerboard and its name, size and word count beside it,
// the figure's frames in one strip.
bool writeContactSheet(const std::string& archivePath, const std::string& pngPath,
                       std::string& why);

// Writes RGB565 words as a PNG, scaled by `scale`, keyed pixels as a checkerboard when `keyed`.
bool writePreviewPng(const std::string& path, const std::vector<uint16_t>& words, int width,
                     int height, int scale, bool keyed, std::string& why);

}  // namespace pictures
