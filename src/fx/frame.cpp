// Windows into frames: a rectangle of a frame is a frame over the same pixels with the parent's
// stride, so every operation draws into it as into a whole buffer.
#include "fx/check.h"
#include "fx/fx.h"

#include <cstddef>

namespace fx {

Frame window(Frame frame, int x, int y, int width, int height) {
    FX_CHECK_FRAME(frame, "window", false);
    FX_RANGE_CHECK(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= frame.width &&
                       y + height <= frame.height,
                   "window", "rectangle x %d y %d width %d height %d leaves the %dx%d frame", x, y, width, height,
                   frame.width, frame.height);
    return {frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride + x, width, height, frame.stride};
}


}  // namespace fx
