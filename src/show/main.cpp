// Vorex: the whole program is the show.
#include "show/show.h"

int main(int argc, char** argv) { return show::runShow(argc, argv); }
