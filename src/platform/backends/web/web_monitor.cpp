// The monitor's look for the page's screen. The page draws it with machine/crt.glsl, the window's
// shaders, and asks the program for the numbers those take for a picture size in a box
// (crt::lookFor and the formula's constants), so that the page, the window and the capture show
// one look from one description.
#include <emscripten.h>

#include <array>

#include "platform/machine/crt.h"

namespace {

// The last answer, read by the page from the program's memory before it asks again.
std::array<float, 7> Answer{};

}  // namespace

// Called by the page (vorex-page.js) when the picture's size or the box changes, also while the
// program waits or before its main has run: it reads nothing but its arguments. Returns the
// address of 7 floats: the beam lines, the edge sharpness, the fade of lines and grille, the
// beam's half-width for black and its growth to full intensity, the grille's strength and the
// glow's share.
extern "C" EMSCRIPTEN_KEEPALIVE const float* vorex_monitor_look(int sourceWidth, int sourceHeight, int outputWidth,
                                                                int outputHeight) {
    namespace crt = platform::crt;
    const crt::Look look = crt::lookFor(sourceWidth, sourceHeight, outputWidth, outputHeight);
    Answer = {static_cast<float>(look.lines), look.edgeSharpness, look.fade, crt::BeamWidthDark,
              crt::BeamWidthGrowth, crt::MaskStrength, crt::GlowShare};
    return Answer.data();
}
