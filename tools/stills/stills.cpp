// Stills: the command line read into a Still, its layers drawn with cairo, the PNG written.
#include "stills.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "assets/assets.h"
#include "console/console.h"
#include "pictures.h"
#include "platform/common/rgb565.h"
#include "platform/machine/text_mode.h"
#include "platform/machine/text_screen.h"

namespace stills {
namespace {

// Bounds each side in --size and --shape, and both signs of each --box number, so products such as
// width * height stay far inside int range (8192 * 8192 is about 67 million).
constexpr int MaxSide = 8192;  // pixels; far beyond any icon, screenshot or preview

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// An empty Surface still needs cairo_surface_destroy as its deleter; callers tell failure by
// testing the pointer, as render does.
Surface noSurface() { return Surface(nullptr, cairo_surface_destroy); }

// "12" as a number in [low, high], the whole text.
bool parseNumber(const std::string& text, int low, int high, int& out) {
    // Without this, strtol on "" leaves end at the terminator and the empty text would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol takes leading spaces and a sign, so " 12" and "+12" pass, while "12px" fails because
    // end stops at 'p'; values too large for long clamp and then fail the range check.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != 0 || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// Numbers separated by `separator`, exactly `count` of them, each in [low, high].
bool parseNumbers(const std::string& text, char separator, int count, int low, int high, int* out) {
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        // Only the last number runs to the end of the text, so surplus separators land inside it
        // and fail: "1x2x3" with count 2 leaves "2x3" as the second piece.
        const size_t end = i + 1 < count ? text.find(separator, start) : text.size();
        if (end == std::string::npos) return false;
        if (!parseNumber(text.substr(start, end - start), low, high, out[i])) return false;
        // Steps past the separator: "300,100,600,430" splits at offsets 0, 4, 8 and 12.
        start = end + 1;
    }
    return true;
}

bool parseColour(const std::string& text, uint32_t& out) {
    // Exactly six hex digits, with no "#" or "0x", so strtoul cannot stop early; "FF8000" gives
    // 0xFF8000.
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

// An archive member as a cairo surface: the colour key transparent, every other pixel opaque.
Surface loadMember(const std::string& archive, const std::string& name, std::string& why) {
    // The picture table supplies the width, height and frame count, and the archive only the
    // words, so an unknown name fails before the archive is opened.
    const int index = pictures::memberIndex(name.c_str());
    if (index < 0) {
        why = name + " is not one of the show's pictures";
        return noSurface();
    }
    const pictures::MemberInfo& info = pictures::Members[static_cast<size_t>(index)];
    assets::FileLibrary library(archive.c_str(), false, 0);
    if (!library.isOpen()) {
        why = "cannot open " + archive + " (build the archive first)";
        return noSurface();
    }
    if (!library.findMember(name.c_str())) {
        why = archive + " has no member " + name;
        return noSurface();
    }
    // Frames are stacked downwards in one surface: the words are read as rows of `width`, and the
    // surface is `frames` frame-heights tall.
    const int width = info.width, height = info.height * info.frames;
    std::vector<uint16_t> words(static_cast<size_t>(info.words()));
    // A short read fails the layer instead of leaving zeroed pixels in the picture.
    if (library.readWords(words.data(), static_cast<uint32_t>(words.size())) != words.size()) {
        why = name + " is cut short in " + archive;
        return noSurface();
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
    // cairo's rule for writing its pixels directly: flush before touching the data, mark it dirty
    // afterwards.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint16_t p = words[static_cast<size_t>(y) * width + x];
            // The key becomes 0, transparent black, which is also a valid premultiplied value;
            // every other word goes through rgb565ToArgb.
            row[x] = p == pictures::ColourKey ? 0u : platform::rgb565ToArgb(p);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

Surface loadPng(const std::string& path, std::string& why) {
    // cairo returns an error surface, not null, for a missing or malformed file, so only the
    // status tells failure.
    Surface surface(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        why = "cannot read " + path + ": " + cairo_status_to_string(status);
        return noSurface();
    }
    return surface;
}

// A text screen as a cairo surface: the file's lines printed by the console on the text screen's
// store, row by row from the top, then drawn by the text mode as the show's screen looks (no
// cursor, the blinking characters in their shown phase).
Surface loadTextScreen(const std::string& path, std::string& why) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = "cannot read " + path;
        return noSurface();
    }
    std::vector<std::string> lines;
    char line[1024];
    // A line longer than 1023 bytes comes back from fgets in pieces, and each piece counts as its
    // own line.
    while (std::fgets(line, sizeof line, file)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines.push_back(text);
    }
    std::fclose(file);
    // Checked after the whole file is read, so a 26-line file fails with its real count in the
    // message.
    if (lines.size() > static_cast<size_t>(platform::TextRows)) {
        why = path + " has " + std::to_string(lines.size()) + " lines; a text screen holds " +
              std::to_string(platform::TextRows);
        return noSurface();
    }
    // The store draws nothing and writes no rows out: this is a picture, not a terminal.
    static const platform::textscreen::Echo Quiet = {.drawsCells = true,
                                                     .cleared = nullptr,
                                                     .cellWritten = nullptr,
                                                     .cursorMoved = nullptr,
                                                     .scrolled = nullptr,
                                                     .textWritten = nullptr,
                                                     .writeRow = nullptr,
                                                     .rowsFinished = nullptr};
    // The echo and the active text screen are shared state, set here and cleared before the
    // surface is made; no return sits between the two.
    platform::textscreen::setEcho(&Quiet);
    const platform::TextScreen* screen = platform::textscreen::textScreen();
    platform::active().text = screen;
    screen->setTextMode();
    // The starting attribute, kept until a colour tag changes it.
    console::Console console{.textAttribute = 0x07};
    for (size_t row = 0; row < lines.size(); ++row) {
        // Past the last column a line would run on into the next row.
        const std::string shown = lines[row].substr(0, 4 * platform::TextColumns);
        // Each line starts at column 0 of its own row, so a short line leaves the rest of its row
        // untouched.
        console::printTagged(console, 0, static_cast<uint8_t>(row), shown.c_str());
    }
    std::vector<uint16_t> cells(platform::TextCells);
    platform::textmode::TextView view = platform::textmode::readScreen(*screen, cells.data());
    // A still has no cursor.
    view.cursorShown = false;
    std::vector<uint32_t> pixels(static_cast<size_t>(platform::textmode::Width) * platform::textmode::Height);
    platform::textmode::render(view, 0, pixels.data(), platform::textmode::Width);
    // Restores the shared state so nothing outside this call keeps pointing at the screen or the
    // quiet echo.
    platform::active().text = nullptr;
    platform::textscreen::setEcho(nullptr);

    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, platform::textmode::Width,
                                               platform::textmode::Height),
                    cairo_surface_destroy);
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < platform::textmode::Height; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < platform::textmode::Width; ++x)
            out[x] = 0xFF000000u | pixels[static_cast<size_t>(y) * platform::textmode::Width + x];
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Draws one source into its box of the canvas.
void place(cairo_t* cr, cairo_surface_t* source, const Layer& layer, const Box& canvas) {
    const int sourceWidth = cairo_image_surface_get_width(source);
    const int sourceHeight = cairo_image_surface_get_height(source);
    // A layer without --box fills the whole canvas.
    const Box box = layer.boxGiven ? layer.box : canvas;
    // The size the source is meant to be seen at, before it is scaled.
    const double shownWidth = sourceWidth;
    // Only the height follows the shape: a 320x200 frame with --shape 4:3 is shown as 320x240.
    const double shownHeight = layer.shapeWidth > 0
                                   ? static_cast<double>(sourceWidth) * layer.shapeHeight / layer.shapeWidth
                                   : sourceHeight;
    int width = box.width, height = box.height;
    if (layer.fit != Fit::Stretch) {
        // Example: 320x240 shown into a 1200x630 box gives across 3.75 and down 2.625; contain
        // takes 2.625 (840x630), cover takes 3.75 (1200x900).
        const double across = box.width / shownWidth, down = box.height / shownHeight;
        const double scale = layer.fit == Fit::Contain ? std::min(across, down) : std::max(across, down);
        // On whole pixels, so that a pixel-repeated source has no half-covered edge.
        width = std::max(1, static_cast<int>(std::lround(shownWidth * scale)));
        height = std::max(1, static_cast<int>(std::lround(shownHeight * scale)));
    }
    // Under cover the offsets go negative: 1200x900 in a 630-high box at y 0 gives top = (630 -
    // 900) / 2 = -135.
    const int left = box.x + (box.width - width) / 2;
    const int top = box.y + (box.height - height) / 2;

    cairo_save(cr);
    // Two clips, intersected: the box cuts off what cover pushes out, and the placed rectangle
    // stops the padded edges from painting the contain bars.
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    cairo_rectangle(cr, left, top, width, height);
    cairo_clip(cr);
    cairo_translate(cr, left, top);
    // The axes scale separately, which applies the shape: 320x200 into 1600x1200 scales x by 5 and
    // y by 6.
    cairo_scale(cr, static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, layer.filter == Filter::Pixel ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    // Edge pixels repeat outwards, so a smoothed edge does not fade into nothing inside the clip.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    // Each layer starts again from an unclipped, untransformed context.
    cairo_restore(cr);
}

}  // namespace

bool parseArguments(const std::vector<std::string>& arguments, Still& still, std::string& why) {
    // Starts from defaults so a reused Still keeps nothing from an earlier call.
    still = Still{};
    bool sized = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Every argument is an option followed by its value; bare words are refused.
        if (option.rfind("--", 0) != 0) {
            why = "unexpected argument '" + option + "' (see --help)";
            return false;
        }
        if (i + 1 >= arguments.size()) {
            why = option + " needs a value (see --help)";
            return false;
        }
        // The next argument is always taken as the value, even if it begins with "--": "--out
        // --size" sets out to "--size".
        const std::string& value = arguments[++i];
        const bool placement = option == "--box" || option == "--fit" || option == "--filter" || option == "--shape";
        // Placement options apply to the latest layer, so layer is non-null whenever one of them
        // is handled below.
        if (placement && still.layers.empty()) {
            why = option + " places a layer: give --member, --png or --text before it";
            return false;
        }
        // Repeating an option overwrites the earlier value: the last --size, or the last --fit for
        // a layer, wins.
        Layer* layer = still.layers.empty() ? nullptr : &still.layers.back();
        if (option == "--out") {
            still.out = value;
        } else if (option == "--size") {
            int size[2];
            if (!parseNumbers(value, 'x', 2, 1, MaxSide, size)) {
                why = "--size takes WIDTHxHEIGHT in pixels, such as 256x256";
                return false;
            }
            still.width = size[0];
            still.height = size[1];
            sized = true;
        } else if (option == "--background") {
            still.opaque = value != "none";
            if (still.opaque && !parseColour(value, still.background)) {
                why = "--background takes 'none' or a colour RRGGBB, such as 000000";
                return false;
            }
        } else if (option == "--archive") {
            still.archive = value;
        } else if (option == "--member" || option == "--png" || option == "--text") {
            Layer source;
            (option == "--member" ? source.member : option == "--png" ? source.png : source.text) = value;
            still.layers.push_back(source);
        } else if (option == "--box") {
            int box[4];
            // A box may start off the canvas (negative X or Y) but must be at least 1x1.
            if (!parseNumbers(value, ',', 4, -MaxSide, MaxSide, box) || box[2] < 1 || box[3] < 1) {
                why = "--box takes X,Y,WIDTH,HEIGHT in pixels of the canvas";
                return false;
            }
            layer->box = {box[0], box[1], box[2], box[3]};
            layer->boxGiven = true;
        } else if (option == "--fit") {
            if (value == "contain") layer->fit = Fit::Contain;
            else if (value == "cover") layer->fit = Fit::Cover;
            else if (value == "stretch") layer->fit = Fit::Stretch;
            else {
                why = "--fit takes contain, cover or stretch";
                return false;
            }
        } else if (option == "--filter") {
            if (value == "smooth") layer->filter = Filter::Smooth;
            else if (value == "pixel") layer->filter = Filter::Pixel;
            else {
                why = "--filter takes smooth or pixel";
                return false;
            }
        } else if (option == "--shape") {
            int shape[2];
            if (!parseNumbers(value, ':', 2, 1, MaxSide, shape)) {
                why = "--shape takes WIDTH:HEIGHT, such as 4:3";
                return false;
            }
            layer->shapeWidth = shape[0];
            layer->shapeHeight = shape[1];
        } else {
            why = "unknown option '" + option + "' (see --help)";
            return false;
        }
    }
    // Checked after every option is read, in this order, reporting only the first requirement
    // missing; --archive is required only when some layer is a member.
    if (!sized) why = "--size is missing (see --help)";
    else if (still.out.empty()) why = "--out is missing (see --help)";
    else if (still.layers.empty()) why = "nothing to draw: give --member, --png or --text";
    else if (still.archive.empty() &&
             std::any_of(still.layers.begin(), still.layers.end(), [](const Layer& l) { return !l.member.empty(); }))
        why = "--member needs --archive";
    return why.empty();
}

bool render(const Still& still, Image& image, std::string& why) {
    // The parser already bounds each side to 1..8192, so this status check is left to catch a
    // surface cairo cannot allocate.
    Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, still.width, still.height), cairo_surface_destroy);
    if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS) {
        why = "cannot make a canvas of that size";
        return false;
    }
    cairo_t* cr = cairo_create(canvas.get());
    if (still.opaque) {
        // 0xRRGGBB split into channels: 0xFF8000 gives 1.0, 128/255 and 0. Without a background
        // the canvas keeps cairo's initial transparent zeros.
        cairo_set_source_rgb(cr, (still.background >> 16 & 0xFF) / 255.0, (still.background >> 8 & 0xFF) / 255.0,
                             (still.background & 0xFF) / 255.0);
        cairo_paint(cr);
    }
    bool ok = true;
    for (const Layer& layer : still.layers) {
        // A member is chosen before a text screen and a text screen before a PNG; parseArguments
        // sets exactly one of them.
        Surface source = !layer.member.empty() ? loadMember(still.archive, layer.member, why)
                         : !layer.text.empty() ? loadTextScreen(layer.text, why)
                                               : loadPng(layer.png, why);
        // The first layer that fails stops the render; why already holds its message, and image is
        // left untouched.
        if (!source) {
            ok = false;
            break;
        }
        place(cr, source.get(), layer, Box{0, 0, still.width, still.height});
    }
    // Destroyed before the early return; the canvas itself is freed by its Surface.
    cairo_destroy(cr);
    if (!ok) return false;

    // Makes all drawing land in the data before it is read.
    cairo_surface_flush(canvas.get());
    const unsigned char* data = cairo_image_surface_get_data(canvas.get());
    const int stride = cairo_image_surface_get_stride(canvas.get());
    image.width = still.width;
    image.height = still.height;
    image.argb.resize(static_cast<size_t>(still.width) * still.height);
    for (int y = 0; y < still.height; ++y)
        std::memcpy(&image.argb[static_cast<size_t>(y) * still.width], data + static_cast<ptrdiff_t>(y) * stride,
                    static_cast<size_t>(still.width) * 4);
    return true;
}

bool writePng(const Image& image, bool opaque, const std::string& path, std::string& why) {
    // RGB24 keeps the same words with the alpha byte unused; cairo then writes a PNG without alpha.
    const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    Surface surface(cairo_image_surface_create(format, image.width, image.height), cairo_surface_destroy);
    // Same flush and mark-dirty pairing as any direct write into a cairo surface.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < image.height; ++y)
        std::memcpy(data + static_cast<ptrdiff_t>(y) * stride, &image.argb[static_cast<size_t>(y) * image.width],
                    static_cast<size_t>(image.width) * 4);
    cairo_surface_mark_dirty(surface.get());
    // Written beside the target and renamed into place: a build stopped midway leaves no half PNG
    // that looks finished.
    const std::string partial = path + ".part";
    // Goes to "<path>.part"; the real path is touched only by the rename below.
    const cairo_status_t status = cairo_surface_write_to_png(surface.get(), partial.c_str());
    std::error_code error;
    if (status != CAIRO_STATUS_SUCCESS) {
        // Cleanup errors are ignored; the message reports cairo's status.
        std::filesystem::remove(partial, error);
        why = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    // std::filesystem::rename replaces an existing file at path, so a rebuild overwrites the old
    // still in one step.
    std::filesystem::rename(partial, path, error);
    if (error) {
        why = "cannot write " + path + ": " + error.message();
        // The message is taken from error before remove reuses it.
        std::filesystem::remove(partial, error);
        return false;
    }
    return true;
}

}  // namespace stills
