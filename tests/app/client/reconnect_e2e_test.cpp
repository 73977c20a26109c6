// The client wins its connection back by itself: signed in as a person does (the login dialog's
// "remember me" left off), the development server process is ended and started again at the
// same address; while it is away the main window's friends tree shows one line saying so and
// none of the friends of the lost session, and when it is back the client signs in again with
// the same name and password, without a box. Signing out afterwards empties the tree on the
// screen. With VELOR_SCREENSHOT_DIR set, the main window while the server is away is kept
// there as main_window_reconnecting.png.
#include "tests/app/client/client_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(ClientEndToEnd, ReconnectsAfterTheServerComesBackWithoutRememberMe)
{
    XvfbServer x;
    if (!x.Running())
        GTEST_SKIP() << "no Xvfb";
    if (XvfbServer::Run({"xdotool", "version"}) != 0)
        GTEST_SKIP() << "no xdotool";

    char dir[] = "/tmp/velor-reconnect-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string shots = keep ? keep : "";
    StartedProcesses processes;
    processes.folder = folder;

    std::mt19937 random(std::random_device{}());
    const std::string address = RandomLoopbackAddress(random);
    ASSERT_TRUE(PointClientAt(folder, address));
    // Each run of the server writes a log of its own.
    auto startServer = [&](const std::string& log) {
        const pid_t pid = SpawnIn({VELOR_DEVSERVER_PATH, "--port", "4010", "--bind", address, "--data",
                                   SourceDir() + "/devserver/sample-data.txt"},
                                  folder, {}, folder + "/" + log);
        processes.pids.push_back(pid);
        EXPECT_TRUE(Eventually([&] { return ReadWholeFile(folder + "/" + log).find("listening") != std::string::npos; }))
            << ReadWholeFile(folder + "/" + log);
        return pid;
    };
    const pid_t server = startServer("devserver.log");

    const std::vector<std::string> env = {"VELOR_REGISTRY_FILE=" + folder + "/registry",
                                          "XDG_RUNTIME_DIR=" + folder, "VELOR_RESOURCE_DIR=" + SourceDir() + "/resources"};
    const pid_t client = SpawnIn({VELOR_CLIENT_PATH}, folder, env, folder + "/client.log");
    processes.pids.push_back(client);
    std::string mainWindow;
    ASSERT_TRUE(Eventually([&] {
        auto found = Lines(Xdotool({"search", "--onlyvisible", "--name", "^Velor$"}));
        mainWindow = found.empty() ? "" : found[0];
        return !mainWindow.empty();
    }, 30s)) << ReadWholeFile(folder + "/client.log");
    // Nothing remembered yet: the dialog comes with "remember me" off, and it is left so.
    ASSERT_TRUE(SignInThroughWindows(mainWindow, "alice", "alice123", folder));
    ASSERT_TRUE(Eventually([&] { return ReadWholeFile(folder + "/devserver.log").find("(alice): signed in") != std::string::npos; }, 60s))
        << ReadWholeFile(folder + "/devserver.log");
    EXPECT_FALSE(CloseStartPage(folder).empty());

    // The friends tree: its first row (the server's title, or the line of a lost connection),
    // and the rows of the friends below it, above the sign-in panel's place.
    const Geometry at = WindowGeometry(mainWindow);
    auto firstRowInk = [&](const Screen& s) { return s.Dark(at.x + 20, at.y + 141, at.x + 305, at.y + 160); };
    auto friendRowsInk = [&](const Screen& s) { return s.Dark(at.x + 20, at.y + 162, at.x + 305, at.y + 270); };
    ASSERT_TRUE(Eventually([&] { return friendRowsInk(Capture(folder, mainWindow, "")) > 200; }, 60s));

    const std::vector<std::string> signedIn = VisibleWindows();
    kill(server, SIGTERM);
    ASSERT_EQ(WaitExit(server, 60s), 0);
    // Away: one line where the tree's first row is, and none of the friends.
    EXPECT_TRUE(Eventually([&] {
        const Screen s = Capture(folder, mainWindow, "");
        return firstRowInk(s) > 30 && friendRowsInk(s) == 0;
    }, 20s));
    Capture(folder, mainWindow, shots.empty() ? "" : shots + "/main_window_reconnecting.png");

    // Back: the reconnect timer (every 5 s) signs alice in with her own name and password.
    startServer("devserver-again.log");
    EXPECT_TRUE(Eventually([&] { return ReadWholeFile(folder + "/devserver-again.log").find("(alice): signed in") != std::string::npos; }, 60s))
        << ReadWholeFile(folder + "/devserver-again.log");
    const std::string again = ReadWholeFile(folder + "/devserver-again.log");
    EXPECT_EQ(Count(again, "login refused"), 0u) << again;
    EXPECT_TRUE(Eventually([&] { return friendRowsInk(Capture(folder, mainWindow, "")) > 200; }, 60s));
    EXPECT_TRUE(NewWindows(signedIn).empty()) << "a box came up";

    // Signed out with Ctrl+R: the tree is empty on the screen.
    Xdotool({"windowfocus", "--sync", mainWindow});
    Xdotool({"key", "ctrl+r"});
    EXPECT_TRUE(Eventually([&] { return ReadWholeFile(folder + "/devserver-again.log").find("(alice): signed out") != std::string::npos; }, 60s));
    EXPECT_TRUE(Eventually([&] {
        const Screen s = Capture(folder, mainWindow, "");
        return firstRowInk(s) == 0 && friendRowsInk(s) == 0;
    }, 20s));

    kill(client, SIGTERM);
    EXPECT_EQ(WaitExit(client, 60s), 0) << ReadWholeFile(folder + "/client.log");
}

}  // namespace
