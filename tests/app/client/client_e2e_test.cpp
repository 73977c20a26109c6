// The client as a person runs it: the development server and the client started as processes
// under an X server of the test's own, the login typed with xdotool into the real window, the
// friends tree seen on the screen, another account signing in seen as a presence change, and
// the program ended by SIGTERM through its own exit. On the way, the day's start page (from the
// server's start pages) and the help window of F1 are seen and closed. With VELOR_SCREENSHOT_DIR
// set, the login dialog, the start page, the help window and the main window are kept there as
// login.png, start_page.png, help_window.png and main_window.png.
#include "tests/app/client/client_launch.h"
#include "tests/app/peer_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;

std::string ReadFile(const std::string& path) { return ReadWholeFile(path); }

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
    const std::string address = RandomLoopbackAddress(random);
    ASSERT_TRUE(PointClientAt(folder, address));
    // Whatever happens, nothing of the test outlives it.
    StartedProcesses processes;
    processes.folder = folder;
    // Its start pages beside it, as scripts/run serves them and names them for the client.
    const pid_t server = SpawnIn({VELOR_DEVSERVER_PATH, "--port", "4010", "--bind", address, "--http-port", "4080",
                                "--data", SourceDir() + "/devserver/sample-data.txt"},
                               folder, {}, folder + "/devserver.log");
    std::ofstream(folder + "/QuillantroStartPage") << "http://" << address << ":4080/\n";
    processes.pids.push_back(server);
    ASSERT_TRUE(Eventually([&] { return ReadFile(folder + "/devserver.log").find("listening") != std::string::npos; }))
        << ReadFile(folder + "/devserver.log");

    const std::vector<std::string> env = {"VELOR_REGISTRY_FILE=" + folder + "/registry",
                                          "XDG_RUNTIME_DIR=" + folder, "VELOR_RESOURCE_DIR=" + SourceDir() + "/resources"};
    const pid_t client = SpawnIn({VELOR_CLIENT_PATH}, folder, env, folder + "/client.log");
    processes.pids.push_back(client);

    std::string mainWindow;
    ASSERT_TRUE(Eventually([&] {
        auto found = Lines(Xdotool({"search", "--onlyvisible", "--name", "^Velor$"}));
        mainWindow = found.empty() ? "" : found[0];
        return !mainWindow.empty();
    }, 30s)) << ReadFile(folder + "/client.log");
    ASSERT_TRUE(SignInThroughWindows(mainWindow, "alice", "alice123", folder,
                                     shots.empty() ? "" : shots + "/login.png"));

    ASSERT_TRUE(Eventually([&] { return ReadFile(folder + "/devserver.log").find("(alice): signed in") != std::string::npos; }, 60s))
        << ReadFile(folder + "/devserver.log");
    // The first sign-in of the day: the start page comes with the server's page, fetched from the
    // development server; the person reads it and closes it.
    EXPECT_FALSE(CloseStartPage(folder, shots.empty() ? "" : shots + "/start_page.png").empty());
    EXPECT_TRUE(Eventually([&] { return ReadFile(folder + "/devserver.log").find("start pages on") != std::string::npos; }));

    // F1 opens the help window with the help page beside the program; its close box ends it.
    Xdotool({"windowfocus", "--sync", mainWindow});
    Xdotool({"key", "F1"});
    std::string help;
    ASSERT_TRUE(Eventually([&] {
        const auto found = Lines(Xdotool({"search", "--onlyvisible", "--name", "^Help$"}));
        help = found.empty() ? "" : found[0];
        return !help.empty();
    }, 30s)) << ReadFile(folder + "/client.log");
    const Geometry helpAt = WindowGeometry(help);
    EXPECT_TRUE(Eventually([&] {
        return Capture(folder, "root", "").Dark(helpAt.x + 12, helpAt.y + 38, helpAt.x + 593, helpAt.y + 428) > 1000;
    }, 30s));
    Capture(folder, help, shots.empty() ? "" : shots + "/help_window.png");
    ClickAt(help, 585, 19);
    EXPECT_TRUE(Eventually([&] { return Lines(Xdotool({"search", "--onlyvisible", "--name", "^Help$"})).empty(); }));

    // The friends tree shows the server, the own account and three friends: rows of text where
    // the sign-in panel stood.
    const Geometry at = WindowGeometry(mainWindow);
    ASSERT_TRUE(Eventually([&] {
        Screen s = Capture(folder, mainWindow, "");
        return !s.pixels.empty() && s.Dark(at.x + 20, at.y + 150, at.x + 300, at.y + 300) > 200;
    }, 30s));

    // Bob signs in elsewhere: alice's client announces him above the notification area.
    const std::vector<std::string> signedIn = VisibleWindows();
    auto bob = velor::test::PeerClient::SignIn(address, 4010, u"bob", u"bob123");
    ASSERT_TRUE(bob);
    ASSERT_TRUE(Eventually([&] { return !NewWindows(signedIn).empty(); }, 60s));
    Capture(folder, mainWindow, shots.empty() ? "" : shots + "/main_window.png");

    // Ended as a desktop ends it: the program goes through its own exit and signs out.
    kill(client, SIGTERM);
    EXPECT_EQ(WaitExit(client, 60s), 0) << ReadFile(folder + "/client.log");
    EXPECT_TRUE(Eventually([&] { return ReadFile(folder + "/devserver.log").find("(alice): signed out") != std::string::npos; }));
    bob.reset();
    kill(server, SIGTERM);
    EXPECT_EQ(WaitExit(server, 60s), 0);
}

}  // namespace
