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
    std::fflush(stderr);
    std::abort();
}

}  // namespace fx::detail
