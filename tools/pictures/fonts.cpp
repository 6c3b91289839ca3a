// The FreeType faces behind the pictures' type, and the text helpers on cairo contexts.
#include "draw.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstring>
#include <filesystem>

namespace pictures {
namespace {

// One row per Face: the Debian path is tried first, family and style must match fontconfig's
// answer exactly when that path is absent, and package is used only in the error message.
struct FontFile {
    const char* path;     // where the Debian package puts it
    const char* family;   // for the fontconfig look-up when the path is missing
    const char* style;
    const char* package;  // what to install when neither finds it
};

// Row i serves the Face whose value is i, because loadFonts stores each face at index i and
// useFont reads Faces by static_cast<size_t>(face); the rows must follow the enum's order.
constexpr std::array<FontFile, static_cast<size_t>(Face::Count)> FontFiles = {{
    {"/usr/share/fonts/opentype/bebas-neue/BebasNeue-Bold.otf", "Bebas Neue", "Bold",
     "fonts-bebas-neue"},
    {"/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Black.otf", "League Spartan",
     "Black", "fonts-league-spartan"},
    {"/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf", "Comfortaa", "Bold",
     "fonts-comfortaa"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", "Book",
     "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "DejaVu Sans", "Bold",
     "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", "DejaVu Sans",
     "Condensed Bold", "fonts-dejavu-extra"},
}};

// State shared by loadFonts, releaseFonts and useFont; it lives from the first loadFonts until
// releaseFonts resets it.
FT_Library Library = nullptr;
std::array<cairo_font_face_t*, static_cast<size_t>(Face::Count)> Faces = {};
bool Loaded = false;
bool Tried = false;
std::string LoadError;
// Set whenever findFile falls back to fontconfig, even if FcInit then fails, so that releaseFonts
// calls FcFini only in that case.
bool FontconfigUsed = false;
// Only the address of this key matters to cairo; it names the slot that holds each FreeType face.
const cairo_user_data_key_t FaceKey = {};

// Cairo runs this when a cairo face is finally destroyed, so the FreeType face stays open as long
// as cairo can use it.
void doneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// The file for one face: the Debian path, else what fontconfig knows under exactly that family
// and style. Fontconfig always answers with *some* font, so its answer is checked by name.
std::string findFile(const FontFile& font) {
    if (std::filesystem::exists(font.path)) return font.path;
    FontconfigUsed = true;
    // An empty string makes loadFonts report the font as missing.
    if (!FcInit()) return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.family));
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(font.style));
    // These are the usual fontconfig steps that fill in default properties before FcFontMatch.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    if (match) {
        FcChar8* family = nullptr;
        FcChar8* style = nullptr;
        FcChar8* path = nullptr;
        // The matched family and style must equal the request exactly. For example, asking for
        // "DejaVu Sans" "Condensed Bold" and getting "DejaVu Sans" "Bold" leaves file empty.
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            FcPatternGetString(match, FC_STYLE, 0, &style) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(family), font.family) == 0 &&
            std::strcmp(reinterpret_cast<const char*>(style), font.style) == 0)
            file = reinterpret_cast<const char*>(path);
        // The path is copied into file first, since the strings point into match.
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

}  // namespace

bool loadFonts(std::string& why) {
    // Later calls repeat the first outcome, failure included, until releaseFonts clears Tried.
    if (Tried) {
        why = LoadError;
        return Loaded;
    }
    // Tried is set before any work, so a failure below is also remembered.
    Tried = true;
    if (FT_Init_FreeType(&Library) != 0) {
        LoadError = why = "cannot start FreeType";
        return false;
    }
    for (size_t i = 0; i < FontFiles.size(); ++i) {
        const FontFile& font = FontFiles[i];
        const std::string file = findFile(font);
        FT_Face face = nullptr;
        // The first font that cannot be found or opened ends the loop. The message names the
        // Debian path even when fontconfig was tried.
        if (file.empty() || FT_New_Face(Library, file.c_str(), 0, &face) != 0) {
            LoadError = why = std::string("missing font ") + font.family + " " + font.style + " (" +
                              font.path + "): install the package " + font.package;
            return false;
        }
        // The cairo face does not close the FreeType face by itself; the user data below hands
        // that job to doneFace.
        Faces[i] = cairo_ft_font_face_create_for_ft_face(face, 0);
        // If attaching fails, doneFace will never run, so the face is closed here. Faces[i] stays
        // set until releaseFonts.
        if (cairo_font_face_set_user_data(Faces[i], &FaceKey, face, doneFace) !=
            CAIRO_STATUS_SUCCESS) {
            FT_Done_Face(face);
            LoadError = why = std::string("cannot use font ") + file;
            return false;
        }
    }
    Loaded = true;
    return true;
}

// Null slots are skipped, so this also works after a failed or partial load.
void releaseFonts() {
    for (auto& face : Faces) {
        if (face) cairo_font_face_destroy(face);
        face = nullptr;
    }
    // Drops cairo's font caches, which hold the last references to the faces; their FreeType
    // faces close through the user-data callback before the library goes.
    cairo_debug_reset_static_data();
    // This runs after the cairo reset, because the FreeType faces closed by that reset belong to
    // Library.
    if (Library) FT_Done_FreeType(Library);
    Library = nullptr;
    if (FontconfigUsed) FcFini();
    FontconfigUsed = false;
    Loaded = Tried = false;
    LoadError.clear();
}

// Needs a successful loadFonts; otherwise the Faces slot is null. The hinted setting turns on
// slight hinting and pixel-rounded metrics, while unhinted keeps outlines and advances unrounded.
void useFont(cairo_t* cr, Face face, double size, bool hinted) {
    cairo_set_font_face(cr, Faces[static_cast<size_t>(face)]);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options,
                                      hinted ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options,
                                        hinted ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

namespace {

// The glyphs of `text` laid out from (x, y), each moved right by `tracking` times its index.
std::vector<cairo_glyph_t> layout(cairo_t* cr, const char* text, double x, double y,
                                  double tracking) {
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    std::vector<cairo_glyph_t> out;
    // A length of -1 makes cairo read text up to its terminating NUL. On failure the result is
    // empty.
    if (cairo_scaled_font_text_to_glyphs(font, x, y, text, -1, &glyphs, &count, nullptr, nullptr,
                                         nullptr) != CAIRO_STATUS_SUCCESS)
        return out;
    out.assign(glyphs, glyphs + count);
    cairo_glyph_free(glyphs);
    // For "ABC" with tracking 2, B moves right by 2 and C by 4; nothing is added after the last
    // glyph.
    for (int i = 0; i < count; ++i) out[i].x += tracking * i;
    return out;
}

}  // namespace

double textWidth(cairo_t* cr, const char* text, double tracking) {
    const std::vector<cairo_glyph_t> glyphs = layout(cr, text, 0, 0, tracking);
    // Empty text or a failed conversion measures 0.
    if (glyphs.empty()) return 0;
    cairo_text_extents_t extents;
    cairo_glyph_extents(cr, glyphs.data(), static_cast<int>(glyphs.size()), &extents);
    // The advance runs from the origin to past the last glyph, so tracking is counted once per
    // gap: "ABC" with tracking 2 comes out 4 wider.
    return extents.x_advance;
}

void textPath(cairo_t* cr, const char* text, double x, double y, double tracking) {
    const std::vector<cairo_glyph_t> glyphs = layout(cr, text, x, y, tracking);
    // Appends to the current path and leaves filling or stroking to the caller.
    if (!glyphs.empty()) cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
}

void centredTextPath(cairo_t* cr, const char* text, double cx, double y, double tracking) {
    // Centre the ink, not the advance, so trailing side bearings do not push the text aside.
    const std::vector<cairo_glyph_t> glyphs = layout(cr, text, 0, 0, tracking);
    if (glyphs.empty()) return;
    cairo_text_extents_t extents;
    cairo_glyph_extents(cr, glyphs.data(), static_cast<int>(glyphs.size()), &extents);
    // Example: ink from x 3 to 103 gives x_bearing 3 and width 100; with cx 200 the text starts at
    // 147, so the ink spans 150 to 250.
    textPath(cr, text, cx - extents.x_bearing - extents.width / 2, y, tracking);
}

}  // namespace pictures
