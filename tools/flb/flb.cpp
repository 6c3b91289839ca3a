// flb — list, create, add to and extract from a file library archive (the show's "vorex.flb").
//
//   flb [--base N] list ARCHIVE
//   flb [--base N] create ARCHIVE [FILE...]
//   flb [--base N] add ARCHIVE FILE...
//   flb [--base N] extract ARCHIVE [NAME...] [-C DIR]
//
// Files are stored under their base names, cut to 12 characters; every input is checked before
// the archive is touched. Every failure prints one lower-case line on stderr and ends with exit
// status 1; notes (a name cut short, a repair made on the way) also go to stderr but leave the
// status alone.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assets/assets.h"

namespace {

const char* const Usage =
    "usage: flb [--base N] COMMAND ARCHIVE [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  list ARCHIVE                      show each member's name, size and offset\n"
    "  create ARCHIVE [FILE...]          make a new archive holding the files; with --base the\n"
    "                                    file must exist, its bytes before N stay and the rest go\n"
    "  add ARCHIVE FILE...               append the files to an existing archive\n"
    "  extract ARCHIVE [NAME...] [-C DIR]\n"
    "                                    write the named members (all when none are named) to\n"
    "                                    files of those names in DIR (default: here)\n"
    "\n"
    "options:\n"
    "  --base N      the archive begins N bytes into its file (default 0)\n"
    "  -C DIR        the folder to extract into; made if missing\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "\n"
    "Members are stored under the file's base name cut to 12 characters. Names are "
    "case-sensitive;\n"
    "where two members share a name, readers find the first, and extract writes only that one.\n"
    "Names extract refuses (a leading '.', \"..\", '/', '\\', ':', control characters) are "
    "refused\n"
    "when adding. Extract replaces a file only once the member is out whole, and never follows a\n"
    "link in DIR. Adds to one archive take turns; an add that was killed midway is cleaned up by\n"
    "the next one. Create builds the new archive beside the old one and replaces it only when\n"
    "complete (through a link, the file linked to), waiting for an add in progress.\n";

// The temporary archive of a create in progress and the hidden file of an extraction in
// progress, removed when a signal stops the program.
char PendingArchive[4096];
volatile sig_atomic_t PendingArmed = 0;
assets::ExtractionFile Extracting;

void onStopSignal(int signalNumber) {
    if (PendingArmed) unlink(PendingArchive);
    const int folder = Extracting.folder;
    if (folder >= 0) unlinkat(folder, Extracting.name, 0);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Holds the stop signals back while the temporary archive comes and goes, so that the handler
// never misses one that exists.
void holdStops(bool hold) {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signalNumber);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &stops, nullptr);
}

void armPending(const char* path) {
    PendingArmed = 0;
    if (path == nullptr || path[0] == '\0') return;
    std::snprintf(PendingArchive, sizeof PendingArchive, "%s", path);
    PendingArmed = 1;
}

[[gnu::format(printf, 1, 2)]] int failure(const char* format, ...) {
    std::fputs("flb: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    return 1;
}

// A member name as printed: unprintable bytes as '?', so a damaged archive cannot drive the
// terminal.
std::string printable(const char* name) {
    std::string text;
    for (const char* c = name; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        text += (byte < 0x20 || byte >= 0x7F) ? '?' : static_cast<char>(byte);
    }
    return text;
}

bool parseBase(const char* text, uint32_t& base) {
    if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(hex ? text + 2 : text, &end, hex ? 16 : 10);
    if (errno != 0 || end == (hex ? text + 2 : text) || *end != '\0' || value > UINT32_MAX) {
        return false;
    }
    base = static_cast<uint32_t>(value);
    return true;
}

// Opens an existing archive and takes its verdict; false (after the message) unless it is a file
// library at all. Every command asks this one check.
bool openArchive(assets::FileLibrary& library, assets::ArchiveCheck& verdict, int& status) {
    if (!library.isOpen()) {
        status = failure("%s", library.lastError());
        return false;
    }
    library.check(verdict);
    if (!verdict.isLibrary) {
        status = failure("%s", verdict.problem);
        return false;
    }
    return true;
}

int listArchive(const std::string& archive, uint32_t base) {
    assets::FileLibrary library(archive.c_str(), false, base);
    assets::ArchiveCheck verdict;
    int status = 0;
    if (!openArchive(library, verdict, status)) return status;
    std::printf("%-12s %12s %12s\n", "name", "size", "offset");
    for (const auto& entry : verdict.entries) {
        std::printf("%-12s %12u %12u\n", printable(entry.name).c_str(), entry.size, entry.offset);
    }
    if (!verdict.whole) return failure("%s", verdict.problem);
    if (verdict.strayBytes > 0) {
        std::fprintf(stderr,
                     "flb: note: %llu bytes follow the last member of %s (an interrupted add?); "
                     "the next add cuts off what is no member\n",
                     static_cast<unsigned long long>(verdict.strayBytes), archive.c_str());
    }
    return 0;
}

// The name a file is stored under: its base name cut to 12 characters.
std::string storedName(const std::string& file) {
    return std::filesystem::path(file).filename().string().substr(0, assets::MaxNameLength);
}

// Checks every input before the archive is touched, so that a mistyped name cannot cost an
// archive that create would empty or leave an add half done: each must be a readable regular file
// (a FIFO is refused without waiting for a writer), not the archive itself, and stored under a
// name that extract accepts, so that everything added can come out again.
bool inputsUsable(const std::string& archive, const std::vector<std::string>& files, int& status) {
    struct stat archiveInfo {};
    const bool archiveExists = stat(archive.c_str(), &archiveInfo) == 0;
    for (const auto& file : files) {
        const std::string stored = storedName(file);
        if (const char* reason = assets::memberNameProblem(stored.c_str())) {
            status = failure("refusing to store %s as '%s': %s", printable(file.c_str()).c_str(),
                             printable(stored.c_str()).c_str(), reason);
            return false;
        }
        char why[512];
        std::FILE* in = assets::openMemberSource(file.c_str(), why, sizeof why);
        if (in == nullptr) {
            status = failure("%s", why);
            return false;
        }
        struct stat info {};
        const bool itself = fstat(fileno(in), &info) == 0 && archiveExists &&
                            info.st_dev == archiveInfo.st_dev && info.st_ino == archiveInfo.st_ino;
        std::fclose(in);
        if (itself) {
            status = failure("cannot store %s in itself", printable(file.c_str()).c_str());
            return false;
        }
    }
    return true;
}

// Adds the files in turn; `held` names the members the archive holds already (for the note on a
// name stored twice, without walking the archive once per file).
int addFiles(assets::FileLibrary& library, const std::string& archive,
             const std::vector<std::string>& files, std::set<std::string> held) {
    for (const auto& file : files) {
        const std::string name = std::filesystem::path(file).filename().string();
        const std::string stored = storedName(file);
        if (stored != name) {
            std::fprintf(stderr, "flb: note: %s is stored as '%s'\n", file.c_str(),
                         printable(stored.c_str()).c_str());
        }
        if (!held.insert(stored).second) {
            std::fprintf(stderr,
                         "flb: note: %s already holds a member '%s'; readers find the first\n",
                         archive.c_str(), printable(stored.c_str()).c_str());
        }
        if (!library.addMember(file.c_str(), stored.c_str())) {
            return failure("%s", library.lastError());
        }
        if (library.lastNote()[0] != '\0') {
            std::fprintf(stderr, "flb: note: %s\n", library.lastNote());
        }
    }
    return 0;
}

int createArchive(const std::string& archive, uint32_t base,
                  const std::vector<std::string>& files) {
    int status = 0;
    if (!inputsUsable(archive, files, status)) return status;
    assets::NewArchive made;
    char why[600];
    holdStops(true);
    const bool begun = made.begin(archive.c_str(), base, why, sizeof why);
    armPending(made.temporaryPath());
    holdStops(false);
    if (!begun) return failure("%s", why);
    status = addFiles(made.library(), archive, files, {});
    holdStops(true);
    const bool committed = status == 0 && made.commit(why, sizeof why);
    if (!committed) made.abandon();
    armPending(nullptr);
    holdStops(false);
    if (status != 0) return status;
    return committed ? 0 : failure("%s", why);
}

int addToArchive(const std::string& archive, uint32_t base, const std::vector<std::string>& files) {
    if (files.empty()) return failure("add needs at least one file; try 'flb --help'");
    int status = 0;
    if (!inputsUsable(archive, files, status)) return status;
    assets::FileLibrary library(archive.c_str(), false, base);
    assets::ArchiveCheck verdict;
    if (!openArchive(library, verdict, status)) return status;
    std::set<std::string> held;
    for (const auto& entry : verdict.entries) held.insert(entry.name);
    return addFiles(library, archive, files, std::move(held));
}

int extractArchive(const std::string& archive, uint32_t base, const std::vector<std::string>& names,
                   const std::string& directory) {
    assets::FileLibrary library(archive.c_str(), false, base);
    assets::ArchiveCheck verdict;
    int status = 0;
    if (!openArchive(library, verdict, status)) return status;
    if (!directory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (error) {
            return failure("cannot make folder %s: %s", directory.c_str(), error.message().c_str());
        }
    }
    char why[512];
    library.noteExtractionsIn(&Extracting);
    if (!library.extractMembers(names, directory.c_str(), why, sizeof why)) {
        return failure("%s", why);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file size limit, writes fail with EFBIG instead of killing the program, so that a
    // failed add rolls the archive back.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal the caller ignores (a background job's Ctrl+C) stays ignored.
        if (std::signal(signalNumber, onStopSignal) == SIG_IGN) std::signal(signalNumber, SIG_IGN);
    }
    uint32_t base = 0;
    std::string directory;
    bool directoryGiven = false;
    std::vector<std::string> positional;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            positional.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (argument == "--version") {
            std::printf("flb %s\n", VOREX_VERSION);
            return 0;
        } else if (argument == "--base" || argument.rfind("--base=", 0) == 0) {
            const char* value = argument == "--base" ? (i + 1 < argc ? argv[++i] : nullptr)
                                                     : argv[i] + std::strlen("--base=");
            if (!parseBase(value, base)) {
                return failure("--base needs a number from 0 to 4294967295");
            }
        } else if (argument == "-C") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return failure("-C needs a folder");
            directory = argv[++i];
            directoryGiven = true;
        } else {
            return failure("unknown option %s; try 'flb --help'", argument.c_str());
        }
    }
    if (positional.empty()) return failure("no command given; try 'flb --help'");
    const std::string command = positional[0];
    if (positional.size() < 2) {
        return failure("%s needs an archive; try 'flb --help'", command.c_str());
    }
    const std::string archive = positional[1];
    const std::vector<std::string> rest(positional.begin() + 2, positional.end());
    if (directoryGiven && command != "extract") return failure("-C works only with extract");

    if (command == "list") {
        if (!rest.empty()) return failure("list takes only the archive; try 'flb --help'");
        return listArchive(archive, base);
    }
    if (command == "create") return createArchive(archive, base, rest);
    if (command == "add") return addToArchive(archive, base, rest);
    if (command == "extract") return extractArchive(archive, base, rest, directory);
    return failure("unknown command %s; try 'flb --help'", command.c_str());
}
