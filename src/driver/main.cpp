// Vorex: the whole program is the show.
#include "driver/driver.h"

int main(int argc, char** argv) { return driver::runShow(argc, argv); }
