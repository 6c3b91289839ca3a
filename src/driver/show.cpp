#include "driver/driver.h"

namespace driver {
int runShow(int, char**) { return 0; }
}  // namespace driver
