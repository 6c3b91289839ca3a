// The contact sheet and preview PNGs: RGB565 words back to 8-bit colour for looking at.
#include "assets/assets.h"
#include "draw.h"
#include "platform/common/rgb565.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace pictures {
namespace {

// Converts RGB565 picture words into ARGB32 cairo surfaces and saves them as PNGs, either as one
// scaled preview or as a contact sheet of every archive member. writeContactSheet reads each
// member's words whole from the archive. It lays the members out on shelves, then cuts the figure
// member into frames along a strip of its own. paint does all pixel copying and saveSurface does
// all PNG writing. In keyed images, words equal to ColourKey are painted as a checkerboard.
constexpr int Checker = 8;  // checkerboard square in output pixels

// The two greys alternate by square parity. For example, output pixel (9, 3) gives 9/8 + 3/8 = 1,
// which is odd, so it gets the lighter grey. Coordinates are relative to the image, so each
// image's pattern starts at its own corner.
uint32_t checker(int x, int y) {
    return ((x / Checker + y / Checker) & 1) ? 0xFF9A9AA2u : 0xFF62626Au;
}

// Paints `words` (width x height) scaled by `scale` into an ARGB32 surface at (left, top).
void paint(cairo_surface_t* surface, const std::vector<uint16_t>& words, int width, int height,
           int scale, bool keyed, int left, int top) {
    // A negative origin, or an image that would overrun the surface, draws nothing at all rather
    // than a clipped part.
    if (left < 0 || top < 0 || left + width * scale > cairo_image_surface_get_width(surface) ||
        top + height * scale > cairo_image_surface_get_height(surface))
        return;  // the layout keeps every image inside; never write past the surface
    // Flushing lets earlier cairo drawing land before the raw pixels are written, and mark_dirty
    // afterwards tells cairo they were changed directly.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height * scale; ++y) {
        // Rows are addressed through the byte stride, which may be wider than four bytes per
        // pixel.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(top + y) * stride);
        for (int x = 0; x < width * scale; ++x) {
            // Nearest-neighbour scaling: each source word fills a scale by scale block, so at
            // scale 2 output (5, 3) reads source (2, 1).
            const uint16_t p = words[static_cast<size_t>(y / scale) * width + x / scale];
            row[left + x] = (keyed && p == ColourKey) ? checker(x, y) : platform::rgb565ToArgb(p);
        }
    }
    cairo_surface_mark_dirty(surface);
}

bool saveSurface(cairo_surface_t* surface, const std::string& path, std::string& why) {
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        why = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

// One image position on the sheet, recorded during layout and used for both painting and
// labelling.
struct Placed {
    int member;
    int frame;  // -1: the whole member
    int x, y;   // top-left of the image in the sheet
};

}  // namespace

bool writePreviewPng(const std::string& path, const std::vector<uint16_t>& words, int width,
                     int height, int scale, bool keyed, std::string& why) {
    // The preview is the image's size times the scale, painted at the origin, so paint's bounds
    // check always passes.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    paint(surface, words, width, height, scale, keyed, 0, 0);
    const bool ok = saveSurface(surface, path, why);
    cairo_surface_destroy(surface);
    return ok;
}

bool writeContactSheet(const std::string& archivePath, const std::string& pngPath,
                       std::string& why) {
    if (!loadFonts(why)) return false;
    assets::FileLibrary library(archivePath.c_str(), false, 0);
    if (!library.isOpen()) {
        why = "cannot open " + archivePath + " (build the pictures target first)";
        return false;
    }
    // Each image is prefilled with ColourKey before being overwritten by the read.
    std::array<std::vector<uint16_t>, MemberCount> images;
    for (int i = 0; i < MemberCount; ++i) {
        images[i].assign(static_cast<size_t>(Members[i].words()), ColourKey);
        // A member that is missing, or that returns fewer words than its size, fails the whole
        // sheet.
        if (!library.findMember(Members[i].name) ||
            library.readWords(images[i].data(), static_cast<uint32_t>(Members[i].words())) !=
                static_cast<uint32_t>(Members[i].words())) {
            why = std::string("the archive lacks a whole ") + Members[i].name;
            return false;
        }
    }

    // Shelf layout at 2x: members left to right in archive order, each as wide as its image or
    // its label, a new shelf when the width is used up; the figure's frames get a shelf of their
    // own at the end.
    constexpr int Scale = 2, Margin = 24, Label = 34, FrameGap = 4;
    const int figure = memberIndex("fluteboy.dat");
    const MemberInfo& fig = Members[figure];
    // As wide as the strip of all the figure's frames.
    const int SheetWidth = 2 * Margin + fig.frames * (fig.width * Scale + FrameGap) - FrameGap;
    auto labelOf = [](const MemberInfo& member) {
        char text[96];
        std::snprintf(text, sizeof text, "%s  %dx%d  %d words", member.name, member.width,
                      member.height, member.words());
        return std::string(text);
    };
    // The one-pixel surface exists only so label widths can be measured in the same font as the
    // drawn labels.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    useFont(measure, Face::DejaVuSans, 16, true);
    std::vector<Placed> placed;
    // The first shelf starts 40 pixels below the margin, leaving room for the heading drawn at
    // Margin + 22.
    int x = Margin, y = Margin + 40, shelf = 0;
    for (int i = 0; i < MemberCount; ++i) {
        // The figure is skipped here and placed frame by frame in the strip after the shelves.
        if (i == figure) continue;
        const int labelWidth =
            static_cast<int>(std::ceil(textWidth(measure, labelOf(Members[i]).c_str())));
        const int w = std::max(Members[i].width * Scale, labelWidth), h = Members[i].height * Scale;
        if (x + w + Margin > SheetWidth) {
            x = Margin;
            // The next shelf starts below the tallest image of this shelf plus the label band and
            // a margin.
            y += shelf + Label + Margin;
            shelf = 0;
        }
        placed.push_back({i, -1, x, y});
        x += w + Margin;
        shelf = std::max(shelf, h);
    }
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    y += shelf + Label + Margin + 30;  // room for the strip's caption above it
    const int stripTop = y;
    for (int f = 0; f < fig.frames; ++f)
        placed.push_back({figure, f, Margin + f * (fig.width * Scale + FrameGap), y});
    const int height = y + fig.height * Scale + Label + Margin;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SheetWidth, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.11, 0.11, 0.13);
    cairo_paint(cr);
    cairo_surface_flush(surface);
    for (const Placed& p : placed) {
        const MemberInfo& member = Members[p.member];
        if (p.frame < 0) {
            paint(surface, images[p.member], member.width, member.height, Scale, member.keyed, p.x, p.y);
        } else {
            // Frames are stored back to back in the member's words, so frame f starts f * width *
            // height words in.
            const auto first = images[p.member].begin() + static_cast<ptrdiff_t>(p.frame) *
                                                              member.width * member.height;
            const std::vector<uint16_t> frame(first, first + member.width * member.height);
            paint(surface, frame, member.width, member.height, Scale, member.keyed, p.x, p.y);
        }
    }
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.92);
    useFont(cr, Face::DejaVuSansBold, 22, true);
    cairo_move_to(cr, Margin, Margin + 22);
    cairo_show_text(cr, ("vorex.flb - " + std::to_string(MemberCount) +
                         " members at 2x, transparency as a checkerboard")
                            .c_str());
    for (const Placed& p : placed) {
        const MemberInfo& member = Members[p.member];
        const std::string text =
            p.frame < 0 ? labelOf(member) : "frame " + std::to_string(p.frame);
        useFont(cr, Face::DejaVuSans, 16, true);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.88);
        // Each label's baseline sits 22 pixels below the bottom of its image, inside the Label
        // band.
        cairo_move_to(cr, p.x, p.y + member.height * Scale + 22);
        cairo_show_text(cr, text.c_str());
    }
    char caption[96];
    std::snprintf(caption, sizeof caption, "%s  %d frames of %dx%d  %d words", fig.name,
                  fig.frames, fig.width, fig.height, fig.words());
    // The strip caption goes 10 pixels above the strip, in the 30 extra pixels reserved when
    // stripTop was set.
    cairo_move_to(cr, Margin, stripTop - 10);
    cairo_show_text(cr, caption);
    cairo_destroy(cr);
    const bool ok = saveSurface(surface, pngPath, why);
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace pictures
