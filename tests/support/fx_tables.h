// The tables the scenes own, as one record for the tests and benchmarks that draw with fx
// directly. Make it on the heap (std::make_unique): it holds about 1.5 MB, zeroed.
#pragma once

#include "fx/fx.h"

namespace testsupport {

struct FxTables {
    fx::DistortionField field;
    fx::TexelMap TexelMap;
    fx::Texture256 Texture256;
    fx::LightMap LightMap;
    fx::PictureBuffer PictureBuffer;
    fx::WaterGrids WaterHeights;
    fx::FigureFrames FigureFrames;
};

}  // namespace testsupport
