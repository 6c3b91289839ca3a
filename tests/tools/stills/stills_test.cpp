// The still-image tool: where each fit puts a source, the colour key and the padding of the icons,
// smoothing when made small, layers in order, the command line and its refusals, and the program.
#include "stills.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "pictures.h"
#include "platform/common/rgb565.h"
#include "platform/machine/text_mode.h"

namespace {

namespace fs = std::filesystem;
using stills::Filter;
using stills::Fit;

// A temporary folder removed at the end of the test.
struct TempDir {
    // Each test gets its own folder, named after the test and the process id, so parallel tests or
    // runs never share one; the remove_all first clears what an interrupted earlier run left
    // behind.
    fs::path path;
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() / ("vorex_stills_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Writes opaque ARGB pixels (width x height) as a PNG through cairo.
void writeArgbPng(const fs::path& path, const std::vector<uint32_t>& argb, int width, int height) {
    // Pixels are written as given into cairo's ARGB32 memory, which cairo treats as premultiplied;
    // the callers pass opaque pixels only, so the values mean the same either way.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // The surface must be flushed before its memory is touched and marked dirty afterwards, or
    // cairo may work from stale pixels when it writes the PNG.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Rows are addressed through the stride, which may be larger than width * 4.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = argb[static_cast<size_t>(y) * width + x];
    cairo_surface_mark_dirty(surface);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

// An archive holding one member `name` with `words` (little-endian as the show stores them).
void writeArchive(const fs::path& archive, const char* name, const std::vector<uint16_t>& words) {
    // The member is copied in from a file beside the archive that carries the member's own name,
    // so addMember can take that path; the file is removed afterwards, leaving only the archive in
    // the folder.
    const fs::path raw = archive.parent_path() / name;
    // The words are written in host byte order, two bytes each, straight from the vector.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 2));
    assets::FileLibrary library(archive.c_str(), true, 0);
    ASSERT_TRUE(library.isOpen());
    ASSERT_TRUE(library.addMember(raw.c_str(), name)) << library.lastError();
    fs::remove(raw);
}

// Box, shape and everything else keep the Layer defaults; the tests that need them set them
// afterwards.
stills::Layer pngLayer(const fs::path& path, Filter filter = Filter::Smooth, Fit fit = Fit::Contain) {
    stills::Layer layer;
    layer.png = path.string();
    layer.filter = filter;
    layer.fit = fit;
    return layer;
}

// Only the text path is set; filter and fit keep the Layer defaults.
stills::Layer textLayer(const fs::path& path) {
    stills::Layer layer;
    layer.text = path.string();
    return layer;
}

// The fit keeps the Layer default, which the icon test relies on to centre the logo in a square.
stills::Layer memberLayer(const std::string& name, Filter filter = Filter::Smooth) {
    stills::Layer layer;
    layer.member = name;
    layer.filter = filter;
    return layer;
}

// Colours are compared as 8-digit hex strings so a failing check prints readable values; 16 bytes
// hold the 8 digits and the terminator.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// ---- Where a source lands ---------------------------------------------------------------------

// A 4x2 source of eight different opaque colours.
constexpr int SourceWidth = 4, SourceHeight = 2;
// Multiples 1 to 8 of 0x102030 differ from one another and stay within 24 bits (8 * 0x102030 =
// 0x810180), so the alpha byte stays 0xFF and each source pixel can be told apart.
uint32_t sourcePixel(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(0x102030 * (1 + x + 4 * y)); }

// Each case is rendered with the pixel filter over an opaque background, and every canvas pixel is
// compared with the source pixel that falls on it or with the background.
TEST(Stills, EachFitPutsTheSourceWhereItsBoxSaysPixelForPixel) {
    struct Case {
        const char* name;
        int canvasWidth, canvasHeight;
        Fit fit;
        int shapeWidth, shapeHeight;
        bool boxGiven;
        stills::Box box;
        stills::Box placed;  // where the whole source lands, worked out by hand
    };
    const Case cases[] = {
        // 4x2 into 8x8: twice as large, centred between bars of two rows.
        {"contain", 8, 8, Fit::Contain, 0, 0, false, {}, {0, 2, 8, 4}},
        // 4x2 to fill 8x8: 16x8, half a source column cut off each side.
        {"cover", 8, 8, Fit::Cover, 0, 0, false, {}, {-4, 0, 16, 8}},
        {"stretch", 8, 8, Fit::Stretch, 0, 0, false, {}, {0, 0, 8, 8}},
        // Shown as 4:3, the 4x2 source is 4 wide and 3 high: into 8x6, pixels of 2x3.
        {"shape 4:3", 8, 6, Fit::Contain, 4, 3, false, {}, {0, 0, 8, 6}},
        // In a 4x4 box at (3,2) of a 10x10 canvas: 4x2, centred in the box; the rest is background.
        {"box", 10, 10, Fit::Contain, 0, 0, true, {3, 2, 4, 4}, {3, 3, 4, 2}},
        // Cover inside a box is cut at the box's edge, not the canvas's.
        {"cover in a box", 10, 10, Fit::Cover, 0, 0, true, {2, 2, 4, 4}, {0, 2, 8, 4}},
    };
    // The source PNG is written once and shared by all cases.
    TempDir dir;
    std::vector<uint32_t> argb;
    for (int y = 0; y < SourceHeight; ++y)
        for (int x = 0; x < SourceWidth; ++x) argb.push_back(sourcePixel(x, y));
    const fs::path png = dir.path / "source.png";
    writeArgbPng(png, argb, SourceWidth, SourceHeight);
    constexpr uint32_t Background = 0x0000FF;
    for (const Case& c : cases) {
        stills::Still still;
        still.width = c.canvasWidth;
        still.height = c.canvasHeight;
        // An opaque still shows uncovered pixels as the background with full alpha, which is what
        // the expected colour below assumes.
        still.opaque = true;
        still.background = Background;
        // The pixel filter makes every canvas pixel a copy of exactly one source pixel, so the
        // comparison can be exact.
        stills::Layer layer = pngLayer(png, Filter::Pixel, c.fit);
        layer.boxGiven = c.boxGiven;
        layer.box = c.box;
        layer.shapeWidth = c.shapeWidth;
        layer.shapeHeight = c.shapeHeight;
        still.layers.push_back(layer);
        stills::Image image;
        std::string why;
        ASSERT_TRUE(stills::render(still, image, why)) << c.name << ": " << why;
        ASSERT_EQ(image.width, c.canvasWidth);
        ASSERT_EQ(image.height, c.canvasHeight);
        // Without a box the whole canvas is the box; the inBox test then clips only what lies
        // outside the canvas, as with cover's cut columns.
        const stills::Box box = c.boxGiven ? c.box : stills::Box{0, 0, c.canvasWidth, c.canvasHeight};
        for (int y = 0; y < c.canvasHeight; ++y)
            for (int x = 0; x < c.canvasWidth; ++x) {
                // Offsets inside the placed source map back to source pixels: for cover, placed at
                // x = -4 and 16 wide, canvas x = 1 gives u = 5 and source column 5 * 4 / 16 = 1.
                const int u = x - c.placed.x, v = y - c.placed.y;
                const bool inBox = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
                const bool inSource = u >= 0 && u < c.placed.width && v >= 0 && v < c.placed.height;
                const uint32_t want = inBox && inSource
                                          ? sourcePixel(u * SourceWidth / c.placed.width, v * SourceHeight / c.placed.height)
                                          : 0xFF000000u | Background;
                ASSERT_EQ(hex(image.at(x, y)), hex(want)) << c.name << " at (" << x << "," << y << ")";
            }
    }
}

// ---- Icons from the logo ----------------------------------------------------------------------

TEST(Stills, LogoBecomesASquareIconWithTransparentBarsAndItsColourKeyTransparent) {
    TempDir dir;
    const int index = pictures::memberIndex("p3_krtlg.raw");
    ASSERT_GE(index, 0);
    const pictures::MemberInfo& logo = pictures::Members[static_cast<size_t>(index)];
    // Opaque orange everywhere except the key in the leftmost column.
    constexpr uint16_t Orange = 0xFC00;
    std::vector<uint16_t> words(static_cast<size_t>(logo.words()), Orange);
    // The first word of each row is the colour key, keying the leftmost column of the logo.
    for (int y = 0; y < logo.height; ++y) words[static_cast<size_t>(y) * logo.width] = pictures::ColourKey;
    const fs::path archive = dir.path / "vorex.flb";
    writeArchive(archive, logo.name, words);

    stills::Still still;
    // A square canvas as wide as the logo: for 220 x 106 the contain fit leaves (220 - 106) / 2 =
    // 57 rows of bar above and below.
    still.width = still.height = logo.width;
    still.archive = archive.string();
    still.layers.push_back(memberLayer(logo.name, Filter::Pixel));
    stills::Image image;
    std::string why;
    ASSERT_TRUE(stills::render(still, image, why)) << why;
    const int top = (logo.width - logo.height) / 2;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Column 0 is keyed and must come out transparent like the bars; transparent pixels
            // are expected as 0 in every channel.
            const bool inLogo = y >= top && y < top + logo.height && x > 0;
            const uint32_t want = inLogo ? platform::rgb565ToArgb(Orange) : 0u;
            ASSERT_EQ(hex(image.at(x, y)), hex(want)) << "at (" << x << "," << y << ")";
        }

    // Made small with smoothing, the bars stay clear and the middle stays opaque orange.
    still.width = still.height = 48;
    still.layers.back().filter = Filter::Smooth;
    ASSERT_TRUE(stills::render(still, image, why)) << why;
    EXPECT_EQ(image.at(24, 0) >> 24, 0u) << "top bar";
    EXPECT_EQ(image.at(24, 47) >> 24, 0u) << "bottom bar";
    EXPECT_EQ(hex(image.at(24, 24)), hex(platform::rgb565ToArgb(Orange))) << "middle";
}

TEST(Stills, SmoothShrinkingAveragesInsteadOfPickingPixels) {
    // A one-pixel black-and-white checkerboard made eight times smaller: smoothing gives grey,
    // picking pixels (an aliased icon) gives black or white.
    TempDir dir;
    // Each output pixel covers an 8 x 8 block holding 32 black and 32 white pixels, so an average
    // lands near 0x80, inside the 0x50 to 0xB0 window, and a picked pixel lands at 0x00 or 0xFF.
    constexpr int Side = 64;
    std::vector<uint32_t> argb;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) argb.push_back((x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    const fs::path png = dir.path / "checker.png";
    writeArgbPng(png, argb, Side, Side);
    for (const Filter filter : {Filter::Smooth, Filter::Pixel}) {
        stills::Still still;
        still.width = still.height = Side / 8;
        still.layers.push_back(pngLayer(png, filter));
        stills::Image image;
        std::string why;
        ASSERT_TRUE(stills::render(still, image, why)) << why;
        int grey = 0, opaque = 0;
        for (const uint32_t pixel : image.argb) {
            const uint32_t red = pixel >> 16 & 0xFF;
            grey += red > 0x50 && red < 0xB0;
            // A filter that reached beyond the source edge would blend in transparency and lower
            // the alpha of the border pixels.
            opaque += pixel >> 24 == 0xFF;
        }
        if (filter == Filter::Smooth) EXPECT_EQ(grey, Side / 8 * Side / 8) << "every pixel grey";
        else EXPECT_EQ(grey, 0) << "pixel filter: each a source pixel";
        // Smoothing must not mix the source's edge with the transparency around it.
        EXPECT_EQ(opaque, Side / 8 * Side / 8) << "every pixel opaque, the edges too";
    }
}

TEST(Stills, LaterLayersDrawOverEarlierOnesAndTheKeyShowsWhatIsBelow) {
    TempDir dir;
    const fs::path png = dir.path / "red.png";
    // The red PNG is stretched over the whole canvas so every pixel has red beneath the member.
    writeArgbPng(png, std::vector<uint32_t>(4, 0xFFFF0000u), 2, 2);
    const int index = pictures::memberIndex("p2_aco~1.raw");
    const pictures::MemberInfo& member = pictures::Members[static_cast<size_t>(index)];
    // 0x001F is full blue in RGB565 and comes out as 0xFF0000FF; word 0, pixel (0,0), is keyed.
    std::vector<uint16_t> words(static_cast<size_t>(member.words()), 0x001F);  // blue
    words[0] = pictures::ColourKey;
    const fs::path archive = dir.path / "vorex.flb";
    writeArchive(archive, member.name, words);

    stills::Still still;
    // The canvas is the member's own size, so the member is placed one to one and pixel (1,0) is
    // its second word.
    still.width = member.width;
    still.height = member.height;
    still.archive = archive.string();
    still.layers.push_back(pngLayer(png, Filter::Pixel, Fit::Stretch));
    still.layers.push_back(memberLayer(member.name, Filter::Pixel));
    stills::Image image;
    std::string why;
    ASSERT_TRUE(stills::render(still, image, why)) << why;
    EXPECT_EQ(hex(image.at(0, 0)), hex(0xFFFF0000u)) << "the key shows the red below";
    EXPECT_EQ(hex(image.at(1, 0)), hex(0xFF0000FFu)) << "the member covers it elsewhere";
}

// ---- Sources that cannot be read --------------------------------------------------------------

TEST(Stills, SourcesThatCannotBeReadFailWithALineNamingThem) {
    TempDir dir;
    const fs::path archive = dir.path / "vorex.flb";
    const int index = pictures::memberIndex("p3_krtlg.raw");
    const pictures::MemberInfo& logo = pictures::Members[static_cast<size_t>(index)];
    // One word short of the whole logo.
    writeArchive(archive, logo.name, std::vector<uint16_t>(static_cast<size_t>(logo.words() - 1), 0));
    const fs::path notPng = dir.path / "frame.png";
    std::ofstream(notPng) << "not a picture";
    const fs::path tooLong = dir.path / "screen.txt";
    // 26 line ends make 26 lines, one more than the 25 a text screen holds.
    std::ofstream(tooLong) << std::string(26, '\n');
    struct Case {
        const char* name;
        std::string archive;
        stills::Layer layer;
        std::string message;
    };
    // The PNG and text cases give no archive, so only the layer's own file can fail them.
    const Case cases[] = {
        {"no archive", (dir.path / "missing.flb").string(), memberLayer(logo.name),
         "cannot open " + (dir.path / "missing.flb").string()},
        {"member not in the archive", archive.string(), memberLayer("p1_vorex.raw"), "has no member p1_vorex.raw"},
        {"not a picture of the show", archive.string(), memberLayer("readme.txt"),
         "readme.txt is not one of the show's pictures"},
        {"member cut short", archive.string(), memberLayer(logo.name), "p3_krtlg.raw is cut short"},
        {"not a PNG", "", pngLayer(notPng), "cannot read " + notPng.string()},
        {"no such PNG", "", pngLayer(dir.path / "none.png"), "cannot read " + (dir.path / "none.png").string()},
        {"no such text", "", textLayer(dir.path / "none.txt"), "cannot read " + (dir.path / "none.txt").string()},
        {"more lines than the screen", "", textLayer(tooLong), "has 26 lines; a text screen holds 25"},
    };
    for (const Case& c : cases) {
        stills::Still still;
        still.width = still.height = 16;
        still.archive = c.archive;
        still.layers.push_back(c.layer);
        stills::Image image;
        std::string why;
        EXPECT_FALSE(stills::render(still, image, why)) << c.name;
        EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": " << why;
        // Every refusal must fit on a single line; the message match above alone would let a
        // multi-line reason through.
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.name << ": one line";
    }
}

TEST(Stills, TextScreenShowsTheTaggedLinesInTheTextModesColoursFromTheTop) {
    TempDir dir;
    const fs::path text = dir.path / "screen.txt";
    // Row 0: a full block in yellow, then the attribute carries on; row 2: a blank on blue.
    std::ofstream(text) << "<0E>\xDB\xDB\n\n<1F> \n";
    stills::Still still;
    still.width = platform::textmode::Width;
    still.height = platform::textmode::Height;
    still.layers.push_back(textLayer(text));
    stills::Image image;
    std::string why;
    ASSERT_TRUE(stills::render(still, image, why)) << why;
    const uint32_t yellow = 0xFF000000u | platform::textmode::Palette[0x0E];
    const uint32_t blue = 0xFF000000u | platform::textmode::Palette[0x01];
    const uint32_t black = 0xFF000000u | platform::textmode::Palette[0x00];
    struct Probe {
        int x, y;
        uint32_t colour;
        const char* what;
    };
    // The probes assume cells 9 pixels wide and 16 high: x = 4, 13 and 22 are inside columns 0 to
    // 2, and y = 8, 24 and 40 inside rows 0 to 2.
    const Probe probes[] = {
        {4, 8, yellow, "the first block"},
        {13, 8, yellow, "the second block, in the tag's colour still"},
        {22, 8, black, "the rest of row 0"},
        {4, 24, black, "the empty row 1"},
        {4, 40, blue, "the blank on blue in row 2"},
        {4, 399, black, "the last row"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(image.at(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
}

// ---- The command line -------------------------------------------------------------------------

std::vector<std::string> words(const std::string& line) {
    // Splits on single spaces: two spaces in a row give an empty word, a trailing space gives
    // none, and an empty line gives no words.
    std::vector<std::string> out;
    size_t start = 0;
    while (start < line.size()) {
        const size_t end = line.find(' ', start);
        out.push_back(line.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Placement options follow the layer option they modify: --shape, --fit and --filter belong to the
// PNG, --box and the second --fit to the member.
TEST(StillsCommandLine, PlacementOptionsApplyToTheLayerBeforeThem) {
    stills::Still still;
    std::string why;
    ASSERT_TRUE(stills::parseArguments(
        words("--archive a.flb --size 1200x630 --background 10ff80 --out p.png "
              "--png f.png --shape 4:3 --fit cover --filter pixel "
              "--member p1_vorex.raw --box 300,-10,600,430 --fit stretch"),
        still, why))
        << why;
    EXPECT_EQ(still.width, 1200);
    EXPECT_EQ(still.height, 630);
    // Giving --background makes the still opaque on that colour.
    EXPECT_TRUE(still.opaque);
    EXPECT_EQ(hex(still.background), hex(0x10FF80));
    EXPECT_EQ(still.archive, "a.flb");
    EXPECT_EQ(still.out, "p.png");
    ASSERT_EQ(still.layers.size(), 2u);
    const stills::Layer& frame = still.layers[0];
    EXPECT_EQ(frame.png, "f.png");
    EXPECT_EQ(frame.fit, Fit::Cover);
    EXPECT_EQ(frame.filter, Filter::Pixel);
    EXPECT_EQ(frame.shapeWidth, 4);
    EXPECT_EQ(frame.shapeHeight, 3);
    EXPECT_FALSE(frame.boxGiven);
    const stills::Layer& title = still.layers[1];
    EXPECT_EQ(title.member, "p1_vorex.raw");
    EXPECT_EQ(title.fit, Fit::Stretch);
    // Placement is not inherited: the member keeps the default filter and shape though the PNG
    // before it set them.
    EXPECT_EQ(title.filter, Filter::Smooth) << "the first layer's filter is its own";
    EXPECT_EQ(title.shapeWidth, 0);
    ASSERT_TRUE(title.boxGiven);
    EXPECT_EQ(title.box.x, 300);
    EXPECT_EQ(title.box.y, -10);
    EXPECT_EQ(title.box.width, 600);
    EXPECT_EQ(title.box.height, 430);
}

TEST(StillsCommandLine, RefusesWhatItCannotDrawWithALineSayingWhatToGive) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Zero sizes and zero box sides are refused like malformed values, and a positional word after
    // the options is reported by name.
    const Case cases[] = {
        {"--out a.png --png f.png", "--size is missing"},
        {"--size 8x8 --png f.png", "--out is missing"},
        {"--size 8x8 --out a.png", "nothing to draw"},
        {"--size 8x8 --out a.png --member p3_krtlg.raw", "--member needs --archive"},
        {"--size 8x8 --out a.png --fit cover --png f.png", "--fit places a layer: give --member, --png or --text before it"},
        {"--size 8x0 --out a.png --png f.png", "--size takes WIDTHxHEIGHT"},
        {"--size 8 --out a.png --png f.png", "--size takes WIDTHxHEIGHT"},
        {"--size 8x8x8 --out a.png --png f.png", "--size takes WIDTHxHEIGHT"},
        {"--size 8x8 --out a.png --background red --png f.png", "--background takes"},
        {"--size 8x8 --out a.png --png f.png --box 1,2,3", "--box takes"},
        {"--size 8x8 --out a.png --png f.png --box 1,2,0,4", "--box takes"},
        {"--size 8x8 --out a.png --png f.png --fit fill", "--fit takes contain, cover or stretch"},
        {"--size 8x8 --out a.png --png f.png --filter nearest", "--filter takes smooth or pixel"},
        {"--size 8x8 --out a.png --png f.png --shape 4/3", "--shape takes WIDTH:HEIGHT"},
        {"--size 8x8 --out a.png --png f.png --scale 2", "unknown option '--scale'"},
        {"--size 8x8 --out a.png --png", "--png needs a value"},
        {"--size 8x8 out.png --png f.png", "unexpected argument 'out.png'"},
    };
    for (const Case& c : cases) {
        stills::Still still;
        std::string why;
        EXPECT_FALSE(stills::parseArguments(words(c.line), still, why)) << c.line;
        EXPECT_NE(why.find(c.message), std::string::npos) << c.line << ": got '" << why << "'";
    }
}

// ---- The program ------------------------------------------------------------------------------

struct Outcome {
    int status;
    std::string err;
};

Outcome runProgram(const TempDir& dir, const std::string& arguments) {
    const fs::path err = dir.path / "stderr.txt";
    // Standard error goes to a file so the test can check its text; standard output is left alone.
    const std::string command = std::string(VOREX_STILLS_PROGRAM) + " " + arguments + " 2>" + err.string();
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    // std::system returns a wait status: WIFEXITED and WEXITSTATUS turn it into the exit code, and
    // -1 stands for a run ended by a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

TEST(StillsProgram, WritesAnRgbPngOnAColourAndAnRgbaPngWithoutOne) {
    TempDir dir;
    const fs::path source = dir.path / "source.png";
    writeArgbPng(source, std::vector<uint32_t>(8, 0xFF336699u), 4, 2);
    struct Case {
        const char* background;
        cairo_format_t format;  // how cairo reads the PNG back: RGB or RGBA
    };
    // With a background colour the PNG is written without alpha and cairo reads it back as RGB24;
    // with none it has alpha and reads back as ARGB32.
    for (const Case& c : {Case{"000000", CAIRO_FORMAT_RGB24}, Case{"none", CAIRO_FORMAT_ARGB32}}) {
        const fs::path out = dir.path / "out.png";
        const Outcome run = runProgram(dir, "--size 16x12 --background " + std::string(c.background) + " --out " +
                                            out.string() + " --png " + source.string());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        cairo_surface_t* back = cairo_image_surface_create_from_png(out.c_str());
        ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(back), 16);
        EXPECT_EQ(cairo_image_surface_get_height(back), 12);
        EXPECT_EQ(cairo_image_surface_get_format(back), c.format) << c.background;
        cairo_surface_destroy(back);
    }
}

TEST(StillsProgram, FailuresPrintOneLineAndLeaveNoFile) {
    TempDir dir;
    const fs::path out = dir.path / "out.png";
    const fs::path source = dir.path / "source.png";
    writeArgbPng(source, std::vector<uint32_t>(4, 0xFF000000u), 2, 2);
    struct Case {
        std::string arguments;
        int status;
    };
    // Status 1 is a source that cannot be read or an output that cannot be written; status 2 is a
    // command line that is refused before any drawing.
    const Case cases[] = {
        {"--size 16x16 --out " + out.string() + " --png " + (dir.path / "none.png").string(), 1},
        {"--size 16x16 --out " + (dir.path / "no-folder" / "out.png").string() + " --png " + source.string(), 1},
        {"--size 16x16 --out " + out.string() + " --fit cover", 2},
    };
    for (const Case& c : cases) {
        const Outcome run = runProgram(dir, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        // rfind with position 0 checks that the message starts with the program's prefix.
        EXPECT_EQ(run.err.rfind("vorex_stills: ", 0), 0u) << run.err;
        // Exactly one line end: a single line, ended.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    // The output's missing folder must not be created in the attempt to write there.
    EXPECT_FALSE(fs::exists(dir.path / "no-folder")) << "no folder is made for the output";
}

}  // namespace
