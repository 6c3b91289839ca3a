// scenes — the show's three timelines, each a frame loop keyed to the music's order position and
// row. Called by the driver, in order, once graphics mode is on.
#pragma once

#include <cstdint>

namespace scenes {

// Lens and title: warning picture, module 1 started, caption, shaking title, fade. Returns when
// module 1 reaches position 5.
void runLensScene();
// Water and credits: starts module 2, rising water, three credit pairs, fade. Returns at position 6.
void runWaterScene();
// Tunnel and figure: tunnel flight, rising shadow and figure, logo finale. Returns at position 14.
void runTunnelScene();

// Random source for the title's jitter (std::rand by default); tests fix it.
using RandomSource = int (*)();
void setTitleRandom(RandomSource source);

}  // namespace scenes
