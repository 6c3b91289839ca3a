// vorex_pictures — draws every picture of the show and writes "vorex.flb".
//
//   vorex_pictures --archive FILE --work DIR        write the archive (raw members kept in DIR)
//   vorex_pictures --archive FILE --contact-sheet PNG   overview of an archive's members
//   vorex_pictures --previews DIR [--member NAME]   one 2x PNG per member, for looking at
//   vorex_pictures --credits                        the credits' roles and names, one pair a line
//                                                   ("code Quillfen"), for what else shows them
#include "pictures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

void usage() {
    std::fputs(
        "usage: vorex_pictures --archive FILE --work DIR\n"
        "       vorex_pictures --archive FILE --contact-sheet PNG\n"
        "       vorex_pictures --previews DIR [--member NAME]\n"
        "       vorex_pictures --credits\n",
        stderr);
}

// The names the credits picture spells, as text: the page's start screen and description use them.
void printCredits() {
    std::printf("code %s\nmusic %s\ngraphics %s\n", pictures::CodeHandle, pictures::MusicHandle,
                pictures::GraphicsHandle);
}

bool writePreviews(const std::string& directory, const std::string& only, std::string& why) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    for (int i = 0; i < pictures::MemberCount; ++i) {
        const pictures::MemberInfo& member = pictures::Members[i];
        if (!only.empty() && only != member.name) continue;
        std::vector<uint16_t> words;
        if (!pictures::generateMember(i, words, why)) return false;
        const std::string path = directory + "/" + member.name + ".png";
        if (!pictures::writePreviewPng(path, words, member.width, member.height * member.frames, 2,
                                       member.keyed, why))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--credits") == 0) {
        printCredits();
        return 0;
    }
    std::string archive, work, sheet, previews, only;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--archive") == 0 && hasValue) archive = argv[++i];
        else if (std::strcmp(argv[i], "--work") == 0 && hasValue) work = argv[++i];
        else if (std::strcmp(argv[i], "--contact-sheet") == 0 && hasValue) sheet = argv[++i];
        else if (std::strcmp(argv[i], "--previews") == 0 && hasValue) previews = argv[++i];
        else if (std::strcmp(argv[i], "--member") == 0 && hasValue) only = argv[++i];
        else {
            usage();
            return 2;
        }
    }
    std::string why;
    bool ok = pictures::loadFonts(why);
    if (ok && !previews.empty()) ok = writePreviews(previews, only, why);
    else if (ok && !archive.empty() && !sheet.empty())
        ok = pictures::writeContactSheet(archive, sheet, why);
    else if (ok && !archive.empty() && !work.empty())
        ok = pictures::writeLibrary(archive, work, why);
    else if (ok) {
        usage();
        pictures::releaseFonts();
        return 2;
    }
    pictures::releaseFonts();
    if (!ok) {
        std::fprintf(stderr, "vorex_pictures: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
