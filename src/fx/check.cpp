/*
 * Out-of-line halves of the range checks: a printf-style failure that names the function and
 * aborts, and the frame test behind FX_CHECK_FRAME.
 */
#include "fx/check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fx::detail {

void rangeFailure(const char* function, const char* format, ...) {
    std::fprintf(stderr, "range check failed in fx::%s: ", function);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    // abort need not flush stdio streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

void checkFrame(const char* function, Frame frame, bool screenSized) {
    if (frame.pixels == nullptr) rangeFailure(function, "frame has no pixels");
    // A width above the stride would make each row run into the next one.
    if (frame.width < 0 || frame.height < 0 || frame.width > frame.stride)
        rangeFailure(function, "frame %dx%d with stride %d", frame.width, frame.height, frame.stride);
    // Operations whose tables cover exactly 320x200 pixels pass screenSized.
    if (screenSized && (frame.width != ScreenWidth || frame.height != ScreenHeight))
        rangeFailure(function, "frame %dx%d is not %dx%d", frame.width, frame.height, ScreenWidth, ScreenHeight);
}

}  // namespace fx::detail
