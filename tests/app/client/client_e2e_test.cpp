// The client as a person runs it: the development server and the client started as processes
// under an X server of the test's own, the login typed with xdotool into the real window, the
// friends tree seen on the screen, another account signing in seen as a presence change, and
// the program ended by SIGTERM through its own exit. With VELOR_SCREENSHOT_DIR set, the login
// dialog and the main window are kept there as login.png and main_window.png.
#include "tests/app/peer_client.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velor::testing::Eventually;
using velor::testing::WaitExit;
using velor::testing::XvfbServer;

std::string ReadFile(const std::string& path) { return velor::testing::ReadWholeFile(path); }

std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

std::string Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    XvfbServer::Run(argv, &out);
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

struct Geometry {
    int x = 0, y = 0;
};

Geometry WindowPosition(const std::string& id)
{
    Geometry g;
    for (const std::string& line : Lines(Xdotool({"getwindowgeometry", "--shell", id}))) {
        if (line.rfind("X=", 0) == 0)
            g.x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0)
            g.y = std::stoi(line.substr(2));
    }
    return g;
}

// A click at a point of a window's client area, the window given the keyboard first (the X
// server has no window manager to do it).
void ClickAt(const std::string& id, int x, int y)
{
    const Geometry g = WindowPosition(id);
    Xdotool({"windowfocus", "--sync", id});
    Xdotool({"mousemove", "--sync", std::to_string(g.x + x), std::to_string(g.y + y)});
    Xdotool({"click", "1"});
}

// The screen, as a PPM image of ImageMagick's.
struct Screen {
    int width = 0, height = 0;
    std::string pixels;  // RGB
    int Dark(int left, int top, int right, int bottom) const
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(&pixels[size_t(y * width + x) * 3]);
                n += p[0] + p[1] + p[2] < 200;
            }
        return n;
    }
};

Screen Capture(const std::string& folder, const std::string& window, const std::string& keepAs)
{
    const std::string ppm = folder + "/screen.ppm";
    XvfbServer::Run({"import", "-window", "root", "-depth", "8", ppm});
    if (!keepAs.empty())
        XvfbServer::Run({"import", "-window", window, keepAs});
    Screen screen;
    const std::string data = ReadFile(ppm);
    std::stringstream header(data);
    std::string magic;
    int maxValue = 0;
    header >> magic >> screen.width >> screen.height >> maxValue;
    const size_t start = size_t(header.tellg()) + 1;
    if (magic == "P6" && data.size() >= start + size_t(screen.width * screen.height * 3))
        screen.pixels = data.substr(start);
    return screen;
}

std::string VisibleWindows()
{
    return Xdotool({"search", "--onlyvisible", "--name", ""});
}

TEST(ClientEndToEnd, SignInPresenceAndExitInARealWindow)
{
    XvfbServer x;
    if (!x.Running())
        GTEST_SKIP() << "no Xvfb";
    if (XvfbServer::Run({"xdotool", "version"}) != 0)
        GTEST_SKIP() << "no xdotool";

    char dir[] = "/tmp/velor-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string shots = keep ? keep : "";

    // The server on the first server's port at a loopback address of its own, as the client's
    // "QuillantroServerIP" names it.
    std::mt19937 random(std::random_device{}());
    const std::string address = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) +
                                "." + std::to_string(1 + random() % 254);
    std::ofstream(folder + "/QuillantroServerIP") << address << "\n";
    ASSERT_EQ(symlink((SourceDir() + "/resources/Sound").c_str(), (folder + "/Sound").c_str()), 0);
    // Whatever happens, nothing of the test outlives it.
    struct Processes {
        std::vector<pid_t> pids;
        std::string folder;
        ~Processes()
        {
            for (pid_t pid : pids)
                if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            (void)!system(("rm -rf '" + folder + "'").c_str());
        }
    } processes{{}, folder};
    const pid_t server = velor::testing::SpawnIn({VELOR_DEVSERVER_PATH, "--port", "4010", "--bind", address, "--data",
                                SourceDir() + "/devserver/sample-data.txt"},
                               folder, {}, folder + "/devserver.log");
    processes.pids.push_back(server);
    ASSERT_TRUE(Eventually([&] { return ReadFile(folder + "/devserver.log").find("listening") != std::string::npos; }))
        << ReadFile(folder + "/devserver.log");

    const std::vector<std::string> env = {"VELOR_REGISTRY_FILE=" + folder + "/registry",
                                          "XDG_RUNTIME_DIR=" + folder, "VELOR_RESOURCE_DIR=" + SourceDir() + "/resources"};
    const pid_t client = velor::testing::SpawnIn({VELOR_CLIENT_PATH}, folder, env, folder + "/client.log");
    processes.pids.push_back(client);

    std::string mainWindow;
    ASSERT_TRUE(Eventually([&] {
        auto found = Lines(Xdotool({"search", "--onlyvisible", "--name", "^Velor$"}));
        mainWindow = found.empty() ? "" : found[0];
        return !mainWindow.empty();
    }, 30s)) << ReadFile(folder + "/client.log");
    const std::string before = VisibleWindows();

    // The sign-in panel in the middle of the friends tree asks for the login dialog. A click
    // that comes while the program is still starting (a loaded machine) is given again, as a
    // person would.
    std::string login;
    ASSERT_TRUE(Eventually(
        [&] {
            ClickAt(mainWindow, 159, 325);
            return Eventually(
                [&] {
                    for (const std::string& w : Lines(VisibleWindows()))
                        if (before.find(w) == std::string::npos)
                            login = w;
                    return !login.empty();
                },
                2s);
        },
        30s));
    ClickAt(login, 153, 60);
    Xdotool({"type", "--delay", "20", "alice"});
    ClickAt(login, 153, 92);
    Xdotool({"type", "--delay", "20", "alice123"});
    Capture(folder, login, shots.empty() ? "" : shots + "/login.png");
    ClickAt(login, 293, 164);

    ASSERT_TRUE(Eventually([&] { return ReadFile(folder + "/devserver.log").find("(alice): signed in") != std::string::npos; }, 30s))
        << ReadFile(folder + "/devserver.log");
    // The friends tree shows the server, the own account and three friends: rows of text where
    // the sign-in panel stood.
    const Geometry at = WindowPosition(mainWindow);
    ASSERT_TRUE(Eventually([&] {
        Screen s = Capture(folder, mainWindow, "");
        return !s.pixels.empty() && s.Dark(at.x + 20, at.y + 150, at.x + 300, at.y + 300) > 200;
    }, 30s));

    // Bob signs in elsewhere: alice's client announces him above the notification area.
    const std::string signedIn = VisibleWindows();
    auto bob = velor::test::PeerClient::SignIn(address, 4010, u"bob", u"bob123");
    ASSERT_TRUE(bob);
    std::string alert;
    ASSERT_TRUE(Eventually([&] {
        for (const std::string& w : Lines(VisibleWindows()))
            if (signedIn.find(w) == std::string::npos)
                alert = w;
        return !alert.empty();
    }, 30s));
    Capture(folder, mainWindow, shots.empty() ? "" : shots + "/main_window.png");

    // Ended as a desktop ends it: the program goes through its own exit and signs out.
    kill(client, SIGTERM);
    EXPECT_EQ(WaitExit(client, 10s), 0) << ReadFile(folder + "/client.log");
    EXPECT_TRUE(Eventually([&] { return ReadFile(folder + "/devserver.log").find("(alice): signed out") != std::string::npos; }));
    bob.reset();
    kill(server, SIGTERM);
    EXPECT_EQ(WaitExit(server, 10s), 0);
}

}  // namespace
