// An X server for the tests that need a window: Xvfb on a display number it picks itself, with
// DISPLAY pointing at it for this process and its children while it runs. Mesa draws OpenGL there
// in software, so the window's GL path runs the same everywhere.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Stops the server and puts DISPLAY back.
    ~XServer();

    // Starts Xvfb with one screen of width x height pixels. False with the reason (Xvfb missing,
    // or it did not come up within ten seconds).
    bool start(int width, int height, std::string& why);
    const std::string& display() const { return name; }

private:
    pid_t pid = -1;
    std::string name;
    std::string previous;
    bool hadPrevious = false;
};

// Keeps every shared library loaded now (the GL driver the window's context loaded) in memory until
// the program ends. The window system's libraries keep caches for the whole run that they free by
// unloading; unloaded, their allocations show in a leak report under no library's name, where the
// report's suppressions (the X and GL libraries' own, not the program's) cannot find them.
void keepLoadedLibraries();

}  // namespace testsupport
