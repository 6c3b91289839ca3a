// The files around the show: where its data files are found, what is said when one cannot be used,
// the output files checked before the show begins, and the standard descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "driver/driver.h"

namespace driver {
namespace {

constexpr const char* DataFiles[] = {"vxpart1.xm", "vxpart2.xm", "vorex.flb"};

// Where the data files are looked for after the current folder, in that order: the `data` folder
// beside the executable (a build's), then the installed data folder, found from the executable's
// folder by the install layout's relative path, so that a prefix moved as a whole still works.
// Empty when the executable cannot be found.
struct ProgramFolders {
    std::string beside;
    std::string installed;
};

ProgramFolders programFolders() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path folder = executable.parent_path();
    return {(folder / "data").string(), (folder / VOREX_INSTALLED_DATA).lexically_normal().string()};
}

// An output file must be creatable or writable now, so that the show does not run for nothing.
// A new file made for the test is removed again; the kit creates it when the show starts.
bool checkWritable(const char* path, char* why, size_t whySize) {
    struct stat info{};
    if (::stat(path, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            std::snprintf(why, whySize, "cannot write %s: it is a folder", path);
            return false;
        }
        if (::access(path, W_OK) != 0) {
            std::snprintf(why, whySize, "cannot write %s: %s", path, std::strerror(errno));
            return false;
        }
        return true;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::snprintf(why, whySize, "cannot write %s: %s", path, std::strerror(errno));
        return false;
    }
    ::close(fd);
    ::unlink(path);
    return true;
}

}  // namespace

const char* dataFilePath(const char* name, char* buffer, size_t bufferSize) {
    std::error_code error;
    if (std::filesystem::exists(name, error)) {
        std::snprintf(buffer, bufferSize, "%s", name);
        return buffer;
    }
    const ProgramFolders folders = programFolders();
    for (const std::string& folder : {folders.beside, folders.installed}) {
        if (folder.empty()) continue;
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        if (std::filesystem::exists(path, error)) {
            std::snprintf(buffer, bufferSize, "%s", path.c_str());
            return buffer;
        }
    }
    std::snprintf(buffer, bufferSize, "%s", name);
    return buffer;
}

bool isRegularFile(const char* path) {
    struct stat info{};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// What to do next on the desktop: the data files come from the program's build, not with its
// source.
constexpr const char* DataFilesComeFrom = "the build makes the data files; make install installs them";

void describeDataFileProblem(const char* name, const char* path, char* text, size_t textSize) {
    struct stat info{};
    if (::stat(path, &info) != 0) {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        const ProgramFolders folders = programFolders();
        // No program folder (the page, whose files come from its web server): no build to point to.
        if (folders.beside.empty())
            std::snprintf(text, textSize, "%s is neither in %s nor in the program's data folders", name,
                          error ? "." : here.c_str());
        else
            std::snprintf(text, textSize, "%s is not in %s, %s or %s (%s)", name, error ? "." : here.c_str(),
                          folders.beside.c_str(), folders.installed.c_str(), DataFilesComeFrom);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        std::snprintf(text, textSize, "%s is not a regular file", path);
        return;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(text, textSize, "cannot read %s: %s", path, std::strerror(errno));
        return;
    }
    ::close(fd);
    const size_t length = std::strlen(name);
    const bool module = length > 3 && std::strcmp(name + length - 3, ".xm") == 0;
    std::snprintf(text, textSize, module ? "%s is not a complete Extended Module" : "%s could not be opened", path);
}

namespace {

// Where an output will be: the path made absolute with links and "." and ".." resolved as far as
// the path exists, so that two spellings of one file not made yet compare equal.
std::filesystem::path outputPlace(const char* path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    const std::filesystem::path place = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute : place;
}

// True when `name` is one that --dump-frames writes: five or more digits and ".png".
bool isDumpName(const std::string& name) {
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    return digits >= 5 && name.substr(digits) == ".png";
}

}  // namespace

bool checkOutputFiles(const Options& options, char* why, size_t whySize) {
    struct Output {
        const char* option;
        const char* path;
    };
    const bool captureFile = options.platform.captureFile && std::strcmp(options.platform.captureFile, "none") != 0;
    const Output outputs[] = {
        {"--audio-out", options.platform.audioOut},
        {"--frame-log", options.frameLog},
        {"--capture", captureFile ? options.platform.captureFile : nullptr},
    };
    // The same file under any name (a link, another path) is the same device and inode.
    for (const Output& output : outputs) {
        struct stat target{};
        if (!output.path || ::stat(output.path, &target) != 0) continue;
        for (const char* name : DataFiles) {
            char path[4096];
            struct stat data{};
            if (::stat(dataFilePath(name, path, sizeof path), &data) != 0) continue;
            if (data.st_dev == target.st_dev && data.st_ino == target.st_ino) {
                std::snprintf(why, whySize, "%s %s would overwrite the show's own data file %s: name another file",
                              output.option, output.path, name);
                return false;
            }
        }
    }
    // Nor may two outputs be one file: the one written last would be all that is left of both.
    // Files that exist compare by device and inode, names still to be made by where they will be.
    for (size_t i = 0; i < std::size(outputs); ++i) {
        for (size_t j = i + 1; j < std::size(outputs); ++j) {
            const Output& a = outputs[i];
            const Output& b = outputs[j];
            if (!a.path || !b.path) continue;
            struct stat first{}, second{};
            const bool bothExist = ::stat(a.path, &first) == 0 && ::stat(b.path, &second) == 0;
            const bool same = bothExist ? first.st_dev == second.st_dev && first.st_ino == second.st_ino
                                        : outputPlace(a.path) == outputPlace(b.path);
            if (same) {
                std::snprintf(why, whySize, "%s %s and %s %s are the same file: name a file for each", a.option,
                              a.path, b.option, b.path);
                return false;
            }
        }
    }
    if (options.dumpFrames) {
        const std::filesystem::path folder = outputPlace(options.dumpFrames);
        for (const Output& output : outputs) {
            if (!output.path) continue;
            const std::filesystem::path place = outputPlace(output.path);
            if (place.parent_path() == folder && isDumpName(place.filename().string())) {
                std::snprintf(why, whySize, "%s %s is a file --dump-frames %s writes: name another file",
                              output.option, output.path, options.dumpFrames);
                return false;
            }
        }
    }
    return !options.platform.audioOut || checkWritable(options.platform.audioOut, why, whySize);
}

void openStandardDescriptors() {
    // A descriptor left closed would be handed to the next file opened (the frame log), and the
    // report or the closing lines would be written into that file.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace driver
