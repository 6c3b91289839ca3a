// content — what the show's data files promise the scenes: the order positions of the two modules
// where the pictures change (the cues), and the name and size of every picture in the archive.
//
// The scenes wait for these positions and load these pictures; the composer (tools/music) writes
// each order of a module as what the picture does over it, and the picture generator
// (tools/pictures) draws each member at its size. Both modules play every order once, in turn,
// without jumps, so a position is a moment in time and the cues only ever grow.
#pragma once

namespace content {

// ---- Module 1, "vxpart1.xm": the lens scene ---------------------------------------------------
namespace first {
constexpr int CaptionIn = 0;    // the caption fades in over this order
constexpr int CaptionOut = 1;   // and out over this one
constexpr int TitleIn = 2;      // the title's hit: it fades in over this order, then shakes on
constexpr int PictureFade = 4;  // the whole picture fades to black over this order
constexpr int LensEnd = 5;      // the scene ends as this order begins; the show cuts module 1 there
}  // namespace first

// ---- Module 2, "vxpart2.xm": the water scene, then the tunnel scene ---------------------------
namespace second {
constexpr int Rise = 0;             // the water picture rises over this order
constexpr int FirstCredit = 1;      // one credit pair over each of CreditPairs orders from here
constexpr int CreditPairs = 3;
constexpr int WaterAlone = FirstCredit + CreditPairs;  // the water without credits
constexpr int WaterFade = 5;        // the water fades to black over this order
constexpr int TunnelIn = 6;         // the tunnel scene begins and fades in over this order
constexpr int ShadowRise = 8;       // the figure's shadow rises over this order, then stands
constexpr int FigureRise = 10;      // the figure rises over this order, then stands
constexpr int Finale = 12;          // figure and shadow stand while the tunnel flies on
constexpr int LogoFade = 13;        // everything fades while the logo appears
constexpr int TunnelEnd = 14;       // the scene ends as this order begins; the closing second follows
}  // namespace second

// ---- Pictures -------------------------------------------------------------------------------
// One archive member: little-endian RGB565 words, rows without gaps, frames one after another.
struct Picture {
    const char* member;  // member name, at most 12 characters
    int width;           // pixels
    int height;          // pixels of one frame
    int frames;          // 1 except the figure's animation
    constexpr int words() const { return width * height * frames; }
};

// In the order the scenes read them. Scene 1:
constexpr Picture Warning = {"p1_warn.raw", 320, 200, 1};
constexpr Picture Caption = {"p1_pres.raw", 247, 35, 1};
constexpr Picture LensTexture = {"p1_txtr.raw", 256, 256, 1};
constexpr Picture Title = {"p1_vorex.raw", 204, 97, 1};
// Scene 2 (the graphics name before its heading):
constexpr Picture CodeHeading = {"p2_tco~1.raw", 148, 36, 1};
constexpr Picture CodeName = {"p2_aco~1.raw", 67, 23, 1};
constexpr Picture MusicHeading = {"p2_tmu~1.raw", 123, 34, 1};
constexpr Picture MusicName = {"p2_amu~1.raw", 193, 27, 1};
constexpr Picture GraphicsName = {"p2_agfx.raw", 207, 73, 1};
constexpr Picture GraphicsHeading = {"p2_tgfx.raw", 80, 38, 1};
constexpr Picture WaterPicture = {"p2_bgpic.raw", 320, 200, 1};
// Scene 3:
constexpr Picture Figure = {"fluteboy.dat", 86, 109, 19};
constexpr Picture TunnelTexture = {"p3_txtr.raw", 256, 256, 1};
constexpr Picture Logo = {"p3_krtlg.raw", 220, 106, 1};

}  // namespace content
