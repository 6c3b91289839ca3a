// show — the program from its entry: the options, the start-up, the three scenes in order with the
// music hand-over, the closing. It sits above the driver and the scenes: it runs the driver's parts
// and hands each scene its stage, built from them; neither of those knows it.
#pragma once

#include "driver/driver.h"
#include "scenes/scenes.h"

namespace show {

// Runs the whole program with the given arguments on the platform already selected (tests) or
// selected here from the options (main), with a show state of its own for the run. Returns the
// exit status.
int runShow(int argc, char** argv);
// The same in `state`, made fresh for this run by the caller, who may watch it as it runs (tests:
// a frame observer set in state.display beforehand, which --frame-log and --dump-frames replace).
int runShow(int argc, char** argv, driver::ShowState& state);

// What the scenes use of the driver, over `state`: its music, pacer, stop-aware wait and archive,
// and the display's presentation. The stage keeps a reference to `state`.
scenes::Stage sceneStage(driver::ShowState& state);

}  // namespace show
