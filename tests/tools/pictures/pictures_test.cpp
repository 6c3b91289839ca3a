// The picture generator: member sizes and order, seamless textures, the colour-key rules, the
// dithering, the figure's loop, deterministic output and the archive it writes.
#include "assets/assets.h"
#include "pictures.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using pictures::ColourKey;
using pictures::Members;

// Releases the fonts and the libraries' caches after the last test, so leak checks see none.
struct FontRelease : ::testing::Environment {
    void TearDown() override { pictures::releaseFonts(); }
};
const ::testing::Environment* const Release = ::testing::AddGlobalTestEnvironment(new FontRelease);

// Every member drawn once per test program: canvases and their stored words.
struct Generated {
    std::vector<pictures::Canvas> canvases;
    std::vector<std::vector<uint16_t>> words;
};

const Generated& generated() {
    static const Generated all = [] {
        Generated g;
        std::string why;
        if (!pictures::loadFonts(why)) {
            ADD_FAILURE() << why;
            return g;
        }
        for (int i = 0; i < pictures::MemberCount; ++i) {
            pictures::Canvas canvas;
            if (!pictures::drawMember(i, canvas, why)) ADD_FAILURE() << why;
            std::vector<uint16_t> words;
            pictures::convertTo565(canvas, Members[i].keyed, words, Members[i].height);
            g.canvases.push_back(std::move(canvas));
            g.words.push_back(std::move(words));
        }
        return g;
    }();
    return all;
}

const std::vector<uint16_t>& wordsOf(const char* name) {
    const int index = pictures::memberIndex(name);
    EXPECT_GE(index, 0) << name;
    return generated().words.at(static_cast<size_t>(std::max(index, 0)));
}

// A temporary folder removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               ("vorex_pictures_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

std::vector<unsigned char> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- The member table -------------------------------------------------------------------------

struct ExpectedMember {
    const char* name;
    int width, height, frames, words;
    bool keyed;
};

// The members in the order the three scenes read them, with the word counts they read.
constexpr ExpectedMember SceneOrder[] = {
    {"p1_warn.raw", 320, 200, 1, 64000, false},   {"p1_pres.raw", 247, 35, 1, 8645, true},
    {"p1_txtr.raw", 256, 256, 1, 65536, false},   {"p1_vorex.raw", 204, 97, 1, 19788, true},
    {"p2_tco~1.raw", 148, 36, 1, 5328, true},     {"p2_aco~1.raw", 67, 23, 1, 1541, true},
    {"p2_tmu~1.raw", 123, 34, 1, 4182, true},     {"p2_amu~1.raw", 193, 27, 1, 5211, true},
    {"p2_agfx.raw", 207, 73, 1, 15111, true},     {"p2_tgfx.raw", 80, 38, 1, 3040, true},
    {"p2_bgpic.raw", 320, 200, 1, 64000, false},  {"fluteboy.dat", 86, 109, 19, 178106, true},
    {"p3_txtr.raw", 256, 256, 1, 65536, false},   {"p3_krtlg.raw", 220, 106, 1, 23320, true},
};

TEST(PictureMembers, TableListsEveryMemberInSceneOrderWithTheWordCountTheSceneReads) {
    ASSERT_EQ(std::size(SceneOrder), Members.size());
    for (size_t i = 0; i < Members.size(); ++i) {
        const ExpectedMember& want = SceneOrder[i];
        const pictures::MemberInfo& got = Members[i];
        EXPECT_STREQ(got.name, want.name) << "member " << i;
        EXPECT_EQ(got.width, want.width) << want.name;
        EXPECT_EQ(got.height, want.height) << want.name;
        EXPECT_EQ(got.frames, want.frames) << want.name;
        EXPECT_EQ(got.words(), want.words) << want.name;
        EXPECT_EQ(got.keyed, want.keyed) << want.name;
        EXPECT_LE(std::strlen(got.name), 12u) << want.name << " does not fit a member header";
    }
}

TEST(PictureMembers, EveryGeneratedMemberHasExactlyItsWordCount) {
    for (const ExpectedMember& want : SceneOrder) {
        EXPECT_EQ(wordsOf(want.name).size(), static_cast<size_t>(want.words))
            << want.name << ": got " << wordsOf(want.name).size() << " words, expected "
            << want.words;
    }
}

// ---- Seamless textures ------------------------------------------------------------------------

// Mean absolute difference, summed over the three channels in 8-bit units, between two lines of
// a 256x256 RGB565 texture: columns a and b when `columns`, else rows a and b.
double lineStep(const std::vector<uint16_t>& texture, int a, int b, bool columns) {
    auto channels = [](uint16_t p) {
        return std::array<int, 3>{((p >> 11) & 31) * 255 / 31, ((p >> 5) & 63) * 255 / 63,
                                  (p & 31) * 255 / 31};
    };
    double sum = 0;
    for (int k = 0; k < 256; ++k) {
        const uint16_t pa = columns ? texture[k * 256 + a] : texture[a * 256 + k];
        const uint16_t pb = columns ? texture[k * 256 + b] : texture[b * 256 + k];
        const auto ca = channels(pa), cb = channels(pb);
        for (int c = 0; c < 3; ++c) sum += std::abs(ca[c] - cb[c]);
    }
    return sum / 256;
}

// A texture continues across its wrap when the step from the last line to the first is no
// larger than the largest step between neighbouring lines inside it.
::testing::AssertionResult wrapsSeamlessly(const std::vector<uint16_t>& texture, bool columns) {
    double inside = 0;
    for (int i = 0; i < 255; ++i) inside = std::max(inside, lineStep(texture, i, i + 1, columns));
    const double seam = lineStep(texture, 255, 0, columns);
    if (seam <= inside) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (columns ? "columns" : "rows") << " 255 -> 0 step by " << seam
           << " on average, the largest step inside is " << inside;
}

TEST(PictureTextures, SeamCheckRejectsATextureThatDoesNotWrap) {
    // A ramp left to right and top to bottom: smooth inside, a jump at both wraps.
    std::vector<uint16_t> ramp(65536);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ramp[y * 256 + x] = static_cast<uint16_t>((x / 8) << 11 | (y / 4) << 5);
    EXPECT_FALSE(wrapsSeamlessly(ramp, true));
    EXPECT_FALSE(wrapsSeamlessly(ramp, false));
}

TEST(PictureTextures, BothTexturesContinueAcrossTheirEdgeColumnsAndRows) {
    for (const char* name : {"p1_txtr.raw", "p3_txtr.raw"}) {
        const std::vector<uint16_t>& texture = wordsOf(name);
        ASSERT_EQ(texture.size(), 65536u) << name;
        EXPECT_TRUE(wrapsSeamlessly(texture, true)) << name;
        EXPECT_TRUE(wrapsSeamlessly(texture, false)) << name;
    }
}

// Mean brightness (sum of the three channels in 8-bit units) of each column of a 256x256
// texture.
std::vector<double> columnProfile(const std::vector<uint16_t>& texture) {
    std::vector<double> sums(256, 0.0);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const uint16_t p = texture[y * 256 + x];
            sums[x] += (((p >> 11) & 31) * 255.0 / 31 + ((p >> 5) & 63) * 255.0 / 63 +
                        (p & 31) * 255.0 / 31) / 256;
        }
    }
    return sums;
}

// How far a profile is from repeating every `period` lines, wrap included, as a share of how
// much it changes from line to line: 0 for an exact repeat.
double repeatError(const std::vector<double>& p, int period) {
    double off = 0, steps = 0;
    for (int i = 0; i < 256; ++i) {
        off += std::fabs(p[i] - p[(i + period) % 256]);
        steps += std::fabs(p[i] - p[(i + 1) % 256]);
    }
    return off / steps;
}

TEST(PictureTextures, TunnelWallRepeatsItsRingSectionEvenlyAcrossTheWrap) {
    // Rings every 64 columns, four to a turn of the depth byte, keep the flight's rhythm steady;
    // a section cut short at the wrap would pass the seam check (it ends on a ring's hard edge)
    // but jolts the flight once per turn. Plates vary at random, so the repeat is not exact:
    // the wall as drawn scores about 0.6, a wall of 60-column sections about 2.2.
    const std::vector<uint16_t>& wall = wordsOf("p3_txtr.raw");
    const double along = repeatError(columnProfile(wall), 64);
    EXPECT_LT(along, 1.0) << "columns repeat every 64 with an error of " << along;
}

// ---- Colour key and dithering -----------------------------------------------------------------

pictures::Canvas oneRow(std::initializer_list<uint32_t> argb) {
    pictures::Canvas canvas;
    canvas.width = static_cast<int>(argb.size());
    canvas.height = 1;
    canvas.argb = argb;
    return canvas;
}

TEST(PictureConversion, KeyedPixelsFollowTheirCoverage) {
    struct Case {
        const char* what;
        uint32_t argb;  // premultiplied
        bool keyed;
        bool wantKey;
    };
    const Case cases[] = {
        {"uncovered", 0x00000000u, true, true},
        {"a sliver of coverage", 0x10101010u, true, true},
        {"opaque pure green", 0xFF00FF00u, true, false},
        {"opaque pure green, not keyed", 0xFF00FF00u, false, false},
        {"half-covered green", 0x80008000u, true, false},
        {"opaque black", 0xFF000000u, true, false},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> words;
        pictures::convertTo565(oneRow({c.argb}), c.keyed, words);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0] == ColourKey, c.wantKey)
            << c.what << ": got 0x" << std::hex << words[0] << ", key is 0x" << ColourKey;
    }
}

TEST(PictureConversion, PartlyCoveredEdgesDarkenTowardTheMatteWithoutAGreenCast) {
    // Half-covered pure red, premultiplied: red 128 of 255.
    std::vector<uint16_t> words;
    pictures::convertTo565(oneRow({0x80800000u}), true, words);
    const int red = words[0] >> 11, green = (words[0] >> 5) & 63;
    EXPECT_GE(red, 15) << "red: got " << red << " of 31, expected about half";
    EXPECT_LE(red, 17) << "red: got " << red << " of 31, expected about half";
    EXPECT_LE(green, 2) << "green: got " << green << " of 63, expected next to none";
}

TEST(PictureConversion, DitheringKeepsEveryGreyLevelOnAverageSoGradientsShowNoSteps) {
    // Each grey 0..255 as a flat 8x8 patch: over one whole tile of the pattern its mean must
    // land on the input, where plain truncation to five bits would fall up to 8 levels short
    // and a gradient would break into bands.
    for (uint32_t v = 0; v < 256; ++v) {
        pictures::Canvas patch;
        patch.width = 8;
        patch.height = 8;
        patch.argb.assign(64, 0xFF000000u | v << 16 | v << 8 | v);
        std::vector<uint16_t> words;
        pictures::convertTo565(patch, false, words);
        double red = 0, green = 0, blue = 0;
        for (uint16_t p : words) {
            red += (p >> 11) * 255.0 / 31;
            green += ((p >> 5) & 63) * 255.0 / 63;
            blue += (p & 31) * 255.0 / 31;
        }
        EXPECT_NEAR(red / 64, v, 0.25) << "red mean of grey " << v;
        EXPECT_NEAR(green / 64, v, 0.25) << "green mean of grey " << v;
        EXPECT_NEAR(blue / 64, v, 0.25) << "blue mean of grey " << v;
        if (v == 0 || v == 255) {
            const uint16_t pure = v == 0 ? 0x0000 : 0xFFFF;
            EXPECT_TRUE(std::all_of(words.begin(), words.end(), [&](uint16_t p) { return p == pure; }))
                << "grey " << v << " must come out as 0x" << std::hex << pure << " everywhere";
        }
    }
}

TEST(PictureMembers, KeyedMembersAreTransparentExactlyWhereTheDrawingIsUncovered) {
    const Generated& g = generated();
    for (int i = 0; i < pictures::MemberCount; ++i) {
        const pictures::MemberInfo& member = Members[i];
        const std::vector<uint16_t>& words = g.words[i];
        const pictures::Canvas& canvas = g.canvases[i];
        ASSERT_EQ(words.size(), canvas.argb.size()) << member.name;
        size_t keys = 0, wrong = 0;
        for (size_t p = 0; p < words.size(); ++p) {
            const bool uncovered =
                member.keyed && (canvas.argb[p] >> 24) < static_cast<uint32_t>(pictures::KeyAlphaThreshold);
            keys += words[p] == ColourKey;
            wrong += (words[p] == ColourKey) != uncovered;
        }
        EXPECT_EQ(wrong, 0u) << member.name << ": " << wrong
                             << " pixels are keyed where drawn or drawn where uncovered";
        if (member.keyed) {
            // A sprite is neither empty nor a solid block.
            const double share = static_cast<double>(keys) / static_cast<double>(words.size());
            EXPECT_GT(share, 0.05) << member.name << ": got " << share << " of it transparent";
            EXPECT_LT(share, 0.95) << member.name << ": got " << share << " of it transparent";
        }
    }
}

// ---- The water picture --------------------------------------------------------------------------

// Mean absolute step between neighbouring pixels of a drawing, across and down, per channel in
// 8-bit units: how much fine detail the water's displacement has to scatter. Measured before the
// conversion to RGB565, whose dither steps of one level are not detail.
double neighbourStep(const pictures::Canvas& picture) {
    auto channels = [&](int x, int y) {
        const uint32_t p = picture.argb[static_cast<size_t>(y) * picture.width + x];
        return std::array<int, 3>{static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255),
                                  static_cast<int>(p & 255)};
    };
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y + 1 < picture.height; ++y) {
        for (int x = 0; x + 1 < picture.width; ++x) {
            const auto here = channels(x, y), right = channels(x + 1, y), below = channels(x, y + 1);
            for (int c = 0; c < 3; ++c)
                sum += std::abs(here[c] - right[c]) + std::abs(here[c] - below[c]);
            count += 6;
        }
    }
    return sum / static_cast<double>(count);
}

TEST(PictureWater, ThePictureUnderTheWaterHasNoPixelFineGridForTheRippleToScatter) {
    // The ripple moves each pixel by a few pixels; over detail at the scale of one pixel (a
    // grout grid, fine tiles, noise) that reads as static, over larger forms as bent rings.
    // A mosaic of 5-pixel tiles in 1-pixel grout scored about 20, the stone floor about 10.
    const pictures::Canvas& pool =
        generated().canvases.at(static_cast<size_t>(pictures::memberIndex("p2_bgpic.raw")));
    ASSERT_EQ(pool.argb.size(), 64000u);
    const double step = neighbourStep(pool);
    EXPECT_LT(step, 13.0) << "neighbouring pixels differ by " << step << " on average";

    // The check itself: a one-pixel grid of grout every 5 pixels over a flat aqua fails it.
    pictures::Canvas grid;
    grid.width = 320;
    grid.height = 200;
    grid.argb.assign(64000, 0xFF50C4DCu);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (x % 5 == 4 || y % 5 == 4) grid.argb[static_cast<size_t>(y) * 320 + x] = 0xFFD2DEDAu;
    EXPECT_GE(neighbourStep(grid), 13.0);
}

// ---- The credits ------------------------------------------------------------------------------

// Reads the text of a credit image with tesseract, as a viewer reads it at 1x: the image scaled
// up 4x by repeating pixels (no smoothing adds detail), keyed pixels as the black of the screen
// behind, brightness inverted so the letters come out dark on light as OCR expects. Returns the
// text read with spaces and line ends removed.
std::string readCreditImage(const std::vector<uint16_t>& words, int width, int height,
                            const fs::path& folder) {
    constexpr int Scale = 4;
    const fs::path image = folder / "credit.pgm";
    {
        std::ofstream out(image, std::ios::binary);
        out << "P5\n" << width * Scale << ' ' << height * Scale << "\n255\n";
        for (int y = 0; y < height * Scale; ++y) {
            for (int x = 0; x < width * Scale; ++x) {
                const uint16_t p = words[static_cast<size_t>(y / Scale) * width + x / Scale];
                const int luma = p == ColourKey ? 0
                                                : (((p >> 11) & 31) * 255 / 31 * 299 +
                                                   ((p >> 5) & 63) * 255 / 63 * 587 +
                                                   (p & 31) * 255 / 31 * 114) / 1000;
                out.put(static_cast<char>(255 - luma));
            }
        }
    }
    const fs::path text = folder / "credit";
    // One line of text; tesseract writes it to credit.txt.
    const std::string command = "tesseract " + image.string() + " " + text.string() +
                                " --psm 7 -l eng >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "(tesseract failed)";
    std::string read;
    for (const unsigned char c : readFile(text.string() + ".txt"))
        if (!std::isspace(c)) read += static_cast<char>(std::tolower(c));
    return read;
}

TEST(PictureCredits, EachHeadingAndNameImageReadsAsItsWordAt1x) {
    if (std::system("command -v tesseract >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tesseract is not installed (tools/install-deps.sh installs tesseract-ocr)";
    TempDir dir;
    const std::pair<const char*, const char*> names[] = {
        {"p2_aco~1.raw", pictures::CodeHandle},   {"p2_amu~1.raw", pictures::MusicHandle},
        {"p2_agfx.raw", pictures::GraphicsHandle}, {"p2_tco~1.raw", "CODE"},
        {"p2_tmu~1.raw", "MUSIC"},                 {"p2_tgfx.raw", "GFX"},
    };
    for (const auto& [member, handle] : names) {
        const pictures::MemberInfo& info = Members[pictures::memberIndex(member)];
        std::string want;
        for (const char* c = handle; *c; ++c)
            want += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        EXPECT_EQ(readCreditImage(wordsOf(member), info.width, info.height, dir.path), want)
            << member << " does not read as " << handle;
    }
}

// ---- The figure ---------------------------------------------------------------------------------

size_t changedPixels(const std::vector<uint16_t>& frames, int a, int b) {
    const size_t n = static_cast<size_t>(86) * 109;
    size_t changed = 0;
    for (size_t p = 0; p < n; ++p) changed += frames[a * n + p] != frames[b * n + p];
    return changed;
}

TEST(PictureFigure, EveryFrameMovesAndTheLastLeadsBackIntoTheFirstAsSmoothly) {
    const std::vector<uint16_t>& frames = wordsOf("fluteboy.dat");
    ASSERT_EQ(frames.size(), 19u * 9374u);
    size_t largest = 0;
    for (int f = 0; f < 18; ++f) {
        const size_t changed = changedPixels(frames, f, f + 1);
        EXPECT_GT(changed, 0u) << "frames " << f << " and " << f + 1 << " are the same";
        largest = std::max(largest, changed);
    }
    const size_t wrap = changedPixels(frames, 18, 0);
    EXPECT_GT(wrap, 0u) << "frames 18 and 0 are the same";
    EXPECT_LE(wrap, largest * 3 / 2)
        << "the loop jumps: frame 18 -> 0 changes " << wrap << " pixels, the largest step "
        << "inside the loop changes " << largest;
}

TEST(PictureFigure, EveryFrameStandsOnItsBottomRowWithItsHeadInside) {
    const std::vector<uint16_t>& frames = wordsOf("fluteboy.dat");
    for (int f = 0; f < 19; ++f) {
        const uint16_t* frame = frames.data() + f * 9374;
        int feet = 0, top = 0;
        for (int x = 0; x < 86; ++x) {
            feet += frame[108 * 86 + x] != ColourKey;
            top += frame[x] != ColourKey;
        }
        EXPECT_GT(feet, 4) << "frame " << f << ": got " << feet << " opaque pixels on the bottom row";
        EXPECT_EQ(top, 0) << "frame " << f << ": the top row is cut through";
    }
}

// ---- Determinism ------------------------------------------------------------------------------

// Recorded fingerprints: one "name hash" line per member. VOREX_RECORD=1 rewrites the file.
constexpr const char* Rerecord =
    "VOREX_RECORD=1 build/tests/tools/pictures/tools_pictures_tests "
    "--gtest_filter='PictureDeterminism.EveryMemberMatchesItsRecordedHash'";

TEST(PictureDeterminism, EveryMemberMatchesItsRecordedHash) {
    const fs::path file = fs::path(VOREX_TEST_DATA) / "pictures" / "member_hashes.txt";
    std::map<std::string, std::string> got;
    for (int i = 0; i < pictures::MemberCount; ++i) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(pictures::hashWords(generated().words[i])));
        got[Members[i].name] = hex;
    }
    const char* record = std::getenv("VOREX_RECORD");
    if (record && std::string(record) == "1") {
        fs::create_directories(file.parent_path());
        std::ofstream out(file);
        for (int i = 0; i < pictures::MemberCount; ++i)
            out << Members[i].name << ' ' << got[Members[i].name] << '\n';
        std::printf("recorded %s\n", file.c_str());
        return;
    }
    std::ifstream in(file);
    ASSERT_TRUE(in) << "no recorded hashes in " << file << "; record them with: " << Rerecord;
    std::map<std::string, std::string> want;
    std::string name, hash;
    while (in >> name >> hash) want[name] = hash;
    for (int i = 0; i < pictures::MemberCount; ++i) {
        const std::string n = Members[i].name;
        EXPECT_EQ(got[n], want[n])
            << n << " changed: got " << got[n] << ", recorded " << want[n]
            << ". If the change is meant (or cairo, FreeType or the fonts were upgraded), look at "
               "make contact-sheet and re-record with: "
            << Rerecord;
    }
}

// Runs the generator program; true when it exits 0.
bool runGenerator(const std::string& arguments) {
    const std::string command = std::string(VOREX_PICTURES_PROGRAM) + " " + arguments + " 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(PictureDeterminism, TwoRunsOfTheGeneratorWriteByteIdenticalArchives) {
    TempDir dir;
    const fs::path first = dir.path / "first.flb", second = dir.path / "second.flb";
    ASSERT_TRUE(runGenerator("--archive " + first.string() + " --work " + (dir.path / "a").string()));
    ASSERT_TRUE(runGenerator("--archive " + second.string() + " --work " + (dir.path / "b").string()));
    const std::vector<unsigned char> a = readFile(first), b = readFile(second);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(mismatch.first == a.end())
        << "the archives first differ at byte " << (mismatch.first - a.begin());
}

// ---- The archive ------------------------------------------------------------------------------

TEST(PictureArchive, HoldsEveryMemberUnderItsBareNameInSceneOrderWithItsWords) {
    TempDir dir;
    const fs::path archive = dir.path / "vorex.flb";
    std::string why;
    ASSERT_TRUE(pictures::writeLibrary(archive.string(), (dir.path / "members").string(), why))
        << why;
    EXPECT_FALSE(fs::exists(archive.string() + ".part")) << "the temporary archive was left";
    assets::FileLibrary library(archive.c_str(), false, 0);
    ASSERT_TRUE(library.isOpen());
    ASSERT_EQ(library.memberCount(), pictures::MemberCount);
    for (int i = 0; i < pictures::MemberCount; ++i) {
        assets::LibraryEntry entry{};
        ASSERT_TRUE(library.entryAt(i, entry)) << "member " << i;
        EXPECT_STREQ(entry.name, Members[i].name) << "member " << i;
        EXPECT_EQ(entry.size, static_cast<uint32_t>(Members[i].words()) * 2) << Members[i].name;
    }
    // What a scene reads is what was drawn.
    for (const char* name : {"p1_vorex.raw", "fluteboy.dat", "p3_krtlg.raw"}) {
        const std::vector<uint16_t>& want = wordsOf(name);
        std::vector<uint16_t> got(want.size(), 0);
        ASSERT_TRUE(library.findMember(name)) << name;
        ASSERT_EQ(library.readWords(got.data(), static_cast<uint32_t>(got.size())), got.size())
            << name;
        EXPECT_TRUE(got == want) << name << " reads back different from what was drawn";
    }
}

TEST(PictureArchive, AnArchiveThatCannotBeWrittenFailsWithTheReasonAndLeavesNothing) {
    TempDir dir;
    const fs::path archive = dir.path / "missing-folder" / "vorex.flb";
    std::string why;
    EXPECT_FALSE(pictures::writeLibrary(archive.string(), (dir.path / "members").string(), why));
    EXPECT_NE(why.find("missing-folder"), std::string::npos) << "got: " << why;
    EXPECT_FALSE(fs::exists(archive));
}

TEST(PictureArchive, AnArchiveThatCannotBeRenamedIntoPlaceLeavesWhatWasThereAndNoHalfArchive) {
    // The place is taken by a folder with a file in it: every member is made and written to the
    // temporary archive, the final rename fails.
    TempDir dir;
    const fs::path archive = dir.path / "vorex.flb";
    fs::create_directories(archive);
    std::ofstream(archive / "keep.txt") << "kept";
    std::string why;
    EXPECT_FALSE(pictures::writeLibrary(archive.string(), (dir.path / "members").string(), why));
    EXPECT_NE(why.find("rename"), std::string::npos) << "got: " << why;
    EXPECT_FALSE(fs::exists(archive.string() + ".part")) << "the temporary archive was left";
    EXPECT_TRUE(fs::exists(archive / "keep.txt"));
}

TEST(PictureContactSheet, ShowsAnArchiveAndRefusesAMissingOne) {
    TempDir dir;
    const fs::path archive = dir.path / "vorex.flb", sheet = dir.path / "sheet.png";
    std::string why;
    EXPECT_FALSE(pictures::writeContactSheet(archive.string(), sheet.string(), why));
    EXPECT_NE(why.find(archive.string()), std::string::npos) << "got: " << why;

    ASSERT_TRUE(pictures::writeLibrary(archive.string(), (dir.path / "members").string(), why))
        << why;
    ASSERT_TRUE(pictures::writeContactSheet(archive.string(), sheet.string(), why)) << why;
    cairo_surface_t* png = cairo_image_surface_create_from_png(sheet.c_str());
    EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // Wide enough for the figure's 19 frames at 2x side by side.
    EXPECT_GE(cairo_image_surface_get_width(png), 19 * (86 * 2 + 4))
        << "got " << cairo_image_surface_get_width(png);
    cairo_surface_destroy(png);
}

}  // namespace

