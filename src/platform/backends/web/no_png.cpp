// The page has no PNG writer (libpng is not built for it): --dump-frames on the page reports the
// failure of its first picture as it does on the desktop when a write fails.
#include "platform/common/png.h"

namespace platform {

bool writeRgbPng(std::FILE*, const uint8_t*, int, int, PngCompression) { return false; }

}  // namespace platform
