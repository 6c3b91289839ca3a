// show — the program from its entry: the options, the start-up, the three scenes in order with the
// music hand-over, the closing. It sits above the driver and the scenes: it runs the driver's parts
// and hands each scene its stage, built from them; neither of those knows it.
#pragma once

#include "scenes/scenes.h"

namespace show {

// Runs the whole program with the given arguments on the platform already selected (tests) or
// selected here from the options (main). Returns the exit status.
int runShow(int argc, char** argv);

// What the scenes use of the driver: its music, pacer, stop-aware wait and archive, and the
// display's presentation.
const scenes::Stage& sceneStage();

}  // namespace show
