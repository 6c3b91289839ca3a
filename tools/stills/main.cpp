// vorex_stills — one still image from the show's pictures and frames, as a PNG.
//
//   vorex_stills --size WxH --out FILE.png [--background none|RRGGBB] [--archive FILE.flb] LAYER...
//
// The canvas is WxH pixels, transparent (an RGBA PNG; the default) or filled with the colour
// (an RGB PNG). Layers are drawn in the order given; each starts with its source and takes the
// placement options that follow it:
//
//   --member NAME        a picture of the archive named by --archive (its colour key transparent)
//   --png FILE           a PNG file, such as a frame dumped by the program:
//                        vorex --capture none /200 --dump-frames DIR --dump-range N-N
//   --text FILE          a text screen (720x400, 4:3 on the monitor): the file's lines, at most
//                        25, printed from the top by the show's console with its colour tags
//                        ("<1F>" bright white on blue) and drawn by its text mode
//     --box X,Y,W,H      the part of the canvas it goes into (default: the whole canvas)
//     --fit MODE         contain (default): all of it, centred, the rest of the box left as it is;
//                        cover: the box filled, centred, what sticks out cut off; stretch: the box
//     --shape W:H        show the source in this shape (the show's 320x200 frames are 4:3)
//     --filter MODE      smooth (default) or pixel (each source pixel repeated, sharp when enlarged)
//
// Examples (the build makes these):
//   an icon, the logo padded to a square:
//     vorex_stills --archive vorex.flb --size 48x48 --out vorex.png --member p3_krtlg.raw
//   a screenshot, a frame at 4:3 and five times its width:
//     vorex_stills --size 1600x1200 --background 000000 --out title.png
//                  --png frames/00800.png --shape 4:3 --filter pixel
//   a picture over a frame, the frame cut to fill a wide canvas:
//     vorex_stills --archive vorex.flb --size 1200x630 --background 000000 --out preview.png
//                  --png frames/01720.png --shape 4:3 --fit cover --filter pixel
//                  --member p1_vorex.raw --box 300,100,600,430 --filter pixel
//
// Exit status: 0 when the PNG is written, 1 when a source cannot be read or the PNG written,
// 2 on a command line it does not understand. Every failure prints one line on stderr.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stills.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(
            "usage: vorex_stills --size WxH --out FILE.png [--background none|RRGGBB] [--archive FILE.flb]\n"
            "                    (--member NAME | --png FILE | --text FILE) [--box X,Y,W,H]\n"
            "                    [--fit contain|cover|stretch] [--shape W:H] [--filter smooth|pixel] ...\n"
            "each --member, --png or --text starts a layer, drawn in order; the options after it place it.\n",
            stdout);
        return 0;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    stills::Still still;
    std::string why;
    if (!stills::parseArguments(arguments, still, why)) {
        std::fprintf(stderr, "vorex_stills: %s\n", why.c_str());
        return 2;
    }
    stills::Image image;
    if (!stills::render(still, image, why) || !stills::writePng(image, still.opaque, still.out, why)) {
        std::fprintf(stderr, "vorex_stills: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
