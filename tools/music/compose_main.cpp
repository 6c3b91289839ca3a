// vorex-compose: writes the show's two modules, vxpart1.xm and vxpart2.xm, into a folder.
//   vorex-compose DIR
#include <cstdio>
#include <string>

#include "composer.h"

// Exits 2 on a wrong argument count and 1 on the first failed write. A failure on the first file
// means the second is never written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorex-compose DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* file;
        music::Module (*compose)();
    } songs[] = {{"vxpart1.xm", music::composeFirstModule}, {"vxpart2.xm", music::composeSecondModule}};
    for (const auto& song : songs) {
        const std::string path = dir + "/" + song.file;
        const music::WriteStatus status = music::saveModule(song.compose(), path.c_str());
        if (status != music::WriteStatus::ok) {
            std::fprintf(stderr, "vorex-compose: %s: %s\n", path.c_str(), music::describeStatus(status));
            return 1;
        }
    }
    return 0;
}
