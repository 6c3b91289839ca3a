// stills — still images made at build time from the show's own pictures and frames: the desktop
// icons, the screenshots of the app metadata, and whatever else wants a picture of the show (a
// web page's previews and icons). One still is a canvas of a given size, a background, and layers
// drawn over it in order; each layer is one source placed into a box of the canvas.
//
// A source is a picture of the archive ("vorex.flb", sizes from the picture generator's member
// table, the colour key 0x07E0 transparent), a PNG file, such as a frame the program dumped
// with `vorex --capture none /200 --dump-frames DIR --dump-range N-N`, or a text screen: up to 25
// lines of a text file written by the show's console onto the 80x25 text screen, with its colour
// tags ("<1F>" sets the attribute of what follows, as in the start-up report), and drawn by the
// show's text mode (720x400, shown at 4:3 as a monitor showed it; `--shape 4:3`). A placement scales the
// source into its box keeping its shape (contain: all of it visible, bars left as they are;
// cover: the box filled, the rest cut off) or filling the box (stretch), centred, on whole
// pixels. A source's shape is its pixel size unless the layer names another: the show's 320x200
// frames are 4:3 on the monitors they were made for, so screenshots pass `--shape 4:3`.
//
// The drawing is cairo's: `smooth` filters (icons made small), `pixel` repeats pixels (frames made
// large stay sharp). Everything is deterministic: the same inputs give the same PNG bytes.
//
// Callers: the vorex_stills program (tools/stills/main.cpp, its command line documented there)
// and the tests in tests/tools/stills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stills {

enum class Fit { Contain, Cover, Stretch };
enum class Filter { Smooth, Pixel };

// A rectangle of the canvas in pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Layer {
    std::string member;  // an archive member's name, or
    std::string png;     // a PNG file's path, or
    std::string text;    // a text file's path: a text screen (exactly one of the three is set)
    bool boxGiven = false;
    Box box;             // where it goes; without boxGiven the whole canvas
    Fit fit = Fit::Contain;
    Filter filter = Filter::Smooth;
    int shapeWidth = 0;  // the shape to show the source in (4:3); 0 = its own pixel shape
    int shapeHeight = 0;
};

struct Still {
    int width = 0;
    int height = 0;
    bool opaque = false;      // false: a transparent background (an RGBA PNG)
    uint32_t background = 0;  // 0xRRGGBB when opaque (an RGB PNG)
    std::string archive;      // needed by member layers
    std::vector<Layer> layers;
    std::string out;          // the PNG written by the program
};

// A picture in memory: premultiplied ARGB32 words as cairo keeps them (0xAARRGGBB), rows of
// `width` pixels without gaps.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// Reads the program's arguments (without the program name) into `still`. False with one
// lower-case line in `why` on an unknown or misplaced option or a value that does not parse.
bool parseArguments(const std::vector<std::string>& arguments, Still& still, std::string& why);

// Draws `still` into `image` (still.width x still.height). False with a line in `why` when a
// source cannot be read: a missing archive or member, a member cut short, a PNG that does not load,
// a text file that is missing or has more than 25 lines.
bool render(const Still& still, Image& image, std::string& why);

// Writes `image` as a PNG at `path`: RGB when `opaque`, else RGBA. A failed write leaves no file.
bool writePng(const Image& image, bool opaque, const std::string& path, std::string& why);

}  // namespace stills
