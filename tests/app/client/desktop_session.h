// What the end-to-end tests of the client do on their X server: run xdotool and read its
// answers, find windows and their places, click into them, capture the screen and count dark
// pixels in it, start the program in a folder of its own and sign in through its real windows,
// and make sure nothing a test started outlives it.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace velor::testing {

inline std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

inline std::string Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    XvfbServer::Run(argv, &out);
    return out;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

inline Geometry WindowGeometry(const std::string& id)
{
    Geometry g;
    for (const std::string& line : Lines(Xdotool({"getwindowgeometry", "--shell", id}))) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH")
            g.width = value;
        else if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

// A click at a point of a window's client area, the window given the keyboard first (the X
// server has no window manager to do it).
inline void ClickAt(const std::string& id, int x, int y, int clicks = 1)
{
    const Geometry g = WindowGeometry(id);
    Xdotool({"windowfocus", "--sync", id});
    Xdotool({"mousemove", "--sync", std::to_string(g.x + x), std::to_string(g.y + y)});
    for (int i = 0; i < clicks; ++i)
        Xdotool({"click", "1"});
}

// A control that does nothing a second time (a check box is checked once), clicked again when a
// loaded machine let the click go by; whether `done` (which waits, with a bound of its own) came.
inline bool ClickUntil(const std::string& window, int x, int y, const std::function<bool()>& done)
{
    for (int i = 0; i < 3; ++i) {
        ClickAt(window, x, y);
        if (done())
            return true;
    }
    return false;
}

// The screen, as a PPM image of ImageMagick's.
struct Screen {
    int width = 0, height = 0;
    std::string pixels;  // RGB
    int Dark(int left, int top, int right, int bottom) const
    {
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
            for (int x = std::max(left, 0); x < std::min(right, width); ++x) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(&pixels[size_t(y * width + x) * 3]);
                n += p[0] + p[1] + p[2] < 200;
            }
        return n;
    }
};

// The whole screen; with `keepAs`, `window` (or the whole screen for "root") is also saved there
// as an image.
inline Screen Capture(const std::string& folder, const std::string& window, const std::string& keepAs)
{
    const std::string ppm = folder + "/screen.ppm";
    XvfbServer::Run({"import", "-window", "root", "-depth", "8", ppm});
    if (!keepAs.empty())
        XvfbServer::Run({"import", "-window", window, keepAs});
    Screen screen;
    const std::string data = ReadWholeFile(ppm);
    std::stringstream header(data);
    std::string magic;
    int maxValue = 0;
    header >> magic >> screen.width >> screen.height >> maxValue;
    const size_t start = size_t(header.tellg()) + 1;
    if (magic == "P6" && data.size() >= start + size_t(screen.width * screen.height * 3))
        screen.pixels = data.substr(start);
    return screen;
}

inline std::vector<std::string> VisibleWindows()
{
    return Lines(Xdotool({"search", "--onlyvisible", "--name", ""}));
}

// The visible windows that were not among `before` (most recent last).
inline std::vector<std::string> NewWindows(const std::vector<std::string>& before)
{
    std::vector<std::string> added;
    for (const std::string& w : VisibleWindows())
        if (std::find(before.begin(), before.end(), w) == before.end())
            added.push_back(w);
    return added;
}

// The processes a test started and its folder: whatever happens, none of them outlives the
// test, and the folder goes with them.
struct StartedProcesses {
    std::vector<pid_t> pids;
    std::string folder;
    StartedProcesses() = default;
    StartedProcesses(const StartedProcesses&) = delete;
    StartedProcesses& operator=(const StartedProcesses&) = delete;
    ~StartedProcesses()
    {
        for (pid_t pid : pids)
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        if (!folder.empty())
            (void)!system(("rm -rf '" + folder + "'").c_str());
    }
};

// Signs in through the program's own windows, as a person does: the sign-in panel in the middle
// of the friends tree asks for the login dialog, and the name and password are typed into it. A
// click that comes while the program is still starting (a loaded machine) is given again. With
// `keepLoginAs`, the filled-in dialog is saved there. False when no login dialog came.
inline bool SignInThroughWindows(const std::string& mainWindow, const std::string& user,
                                 const std::string& password, const std::string& folder,
                                 const std::string& keepLoginAs = "")
{
    using namespace std::chrono_literals;
    const std::vector<std::string> before = VisibleWindows();
    std::string login;
    const bool shown = Eventually(
        [&] {
            ClickAt(mainWindow, 159, 325);
            return Eventually(
                [&] {
                    const std::vector<std::string> added = NewWindows(before);
                    if (added.empty())
                        return false;
                    login = added.back();
                    return true;
                },
                2s);
        },
        30s);
    if (!shown)
        return false;
    ClickAt(login, 153, 60);
    Xdotool({"type", "--delay", "20", user});
    ClickAt(login, 153, 92);
    Xdotool({"type", "--delay", "20", password});
    Capture(folder, login, keepLoginAs);
    ClickAt(login, 293, 164);
    return true;
}

// The first sign-in of a day opens the start page, a window titled "News" (of the process `pid`
// when given). Waits for it, keeps it as an image with `keepAs` once its page shows (dark text in
// its page frame), and closes it with its close box, as a person does. Empty when none came or
// it would not close.
inline std::string CloseStartPage(const std::string& folder, const std::string& keepAs = "", int pid = 0)
{
    using namespace std::chrono_literals;
    // --all: xdotool's default matches a window that meets any one of the conditions.
    std::vector<std::string> search = {"search", "--all", "--onlyvisible"};
    if (pid > 0) {
        search.push_back("--pid");
        search.push_back(std::to_string(pid));
    }
    search.push_back("--name");
    search.push_back("^News$");
    std::string page;
    Eventually([&] {
        const auto found = Lines(Xdotool(search));
        if (!found.empty())
            page = found[0];
        return !page.empty();
    }, 30s);
    if (page.empty())
        return page;
    if (!keepAs.empty()) {
        Eventually([&] {
            const Geometry g = WindowGeometry(page);
            return Capture(folder, "root", "").Dark(g.x + 12, g.y + 38, g.x + 593, g.y + 428) > 500;
        }, 30s);
        Capture(folder, page, keepAs);
    }
    // A click that comes while the window is still being drawn (a loaded machine) is given again.
    const bool closed = Eventually([&] {
        ClickAt(page, 585, 19);
        return Eventually([&] { return Lines(Xdotool(search)).empty(); }, 3s);
    }, 30s);
    return closed ? page : std::string();
}

}  // namespace velor::testing
