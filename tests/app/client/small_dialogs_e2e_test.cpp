// The add-friend box and the proxy dialog in the running client, as a person meets them: alice
// presses Ctrl+N, types a friend's name with capitals into the box on the screen and presses
// its OK, and the server gets the request in lower case; the menu bar's Proxy item (Alt+A, two
// down, Enter) opens the "Prefrences" window, which Escape closes. With VELOR_SCREENSHOT_DIR
// set, both windows are kept there as add_friend_on_screen.png and proxy_on_screen.png.
#include "devserver/server.h"
#include "devserver/wire.h"
#include "tests/app/client/desktop_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;
namespace fs = std::filesystem;

const char kAccounts[] =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "account dave dave123 ordinary Dave\n"
    "friend alice bob\n";

TEST(SmallDialogsEndToEnd, AddFriendAndProxyWindows)
{
    XvfbServer x;
    if (!x.Running())
        GTEST_SKIP() << "no Xvfb";
    if (XvfbServer::Run({"xdotool", "version"}) != 0)
        GTEST_SKIP() << "no xdotool";
    char dir[] = "/tmp/velor-small-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    StartedProcesses processes;
    processes.folder = folder;

    devserver::Directory directory;
    std::string error;
    ASSERT_TRUE(devserver::Directory::Parse(kAccounts, directory, error)) << error;
    std::unique_ptr<devserver::Server> server;
    std::string address;
    std::mt19937 random(std::random_device{}());
    for (int tries = 0; tries < 20 && !server; ++tries) {
        address = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) + "." +
                  std::to_string(1 + random() % 254);
        devserver::ServerOptions options;
        options.bindAddress = address;
        options.port = 4010;
        options.recordReceived = true;
        auto candidate = std::make_unique<devserver::Server>(directory, std::move(options));
        if (candidate->Start(error))
            server = std::move(candidate);
    }
    ASSERT_TRUE(server) << error;
    struct StopServer {
        devserver::Server& s;
        ~StopServer() { s.Stop(); }
    } stopServer{*server};

    fs::copy_file(VELOR_CLIENT_PATH, folder + "/velor");
    std::ofstream(folder + "/QuillantroMulti");
    std::ofstream(folder + "/QuillantroServerIP") << address << "\n";
    fs::create_directory_symlink(SourceDir() + "/resources/Sound", folder + "/Sound");
    fs::create_directories(folder + "/home");
    const std::vector<std::string> env = {"VELOR_REGISTRY_FILE=" + folder + "/registry", "HOME=" + folder + "/home",
                                          "XDG_CONFIG_HOME=" + folder + "/home/.config",
                                          "XDG_RUNTIME_DIR=" + folder,
                                          "VELOR_RESOURCE_DIR=" + SourceDir() + "/resources"};
    const pid_t client = SpawnIn({folder + "/velor"}, folder, env, folder + "/client.log");
    processes.pids.push_back(client);
    const auto clientWindow = [&](const std::string& title) {
        std::string found;
        Eventually([&] {
            for (const std::string& w : Lines(Xdotool({"search", "--onlyvisible", "--pid", std::to_string(client), "--name", ""})))
                if (Xdotool({"getwindowname", w}) == title + "\n")
                    found = w;
            return !found.empty();
        }, 30s);
        return found;
    };
    const std::string mainWindow = clientWindow("Velor");
    ASSERT_FALSE(mainWindow.empty()) << ReadWholeFile(folder + "/client.log");
    ASSERT_TRUE(SignInThroughWindows(mainWindow, "alice", "alice123", folder));
    ASSERT_TRUE(server->WaitOnline(u"alice", true, 30s)) << ReadWholeFile(folder + "/client.log");
    // The first sign-in of the day opens the start page over the main window; it is closed first.
    EXPECT_FALSE(CloseStartPage(folder).empty());

    // Ctrl+N: the add-friend box comes up in front of the main window.
    std::vector<std::string> before = VisibleWindows();
    std::string box;
    ASSERT_TRUE(Eventually([&] {
        Xdotool({"windowfocus", "--sync", mainWindow});
        Xdotool({"key", "ctrl+n"});
        return Eventually([&] {
            const std::vector<std::string> added = NewWindows(before);
            if (!added.empty())
                box = added.back();
            return !box.empty();
        }, 2s);
    }, 30s)) << ReadWholeFile(folder + "/client.log");
    const Geometry g = WindowGeometry(box);
    EXPECT_EQ(g.width, 316);
    EXPECT_EQ(g.height, 252);
    ClickAt(box, 153, 106);  // the name field
    Xdotool({"type", "--delay", "30", "DaVe"});
    Capture(folder, box, keep ? std::string(keep) + "/add_friend_on_screen.png" : "");
    ClickAt(box, 286, 166);  // OK
    EXPECT_TRUE(server->WaitForReceived([&](const devserver::ReceivedFrame& f) {
        return f.frame.kind == 104 && f.user == u"alice" && devserver::DecodeText(f.frame.payload) == u"dave;";
    }, 30s)) << ReadWholeFile(folder + "/client.log");
    ASSERT_TRUE(Eventually([&] { return NewWindows(before).empty(); })) << "the box stayed";

    // The menu bar's first item (Alt+A), two down to Proxy, Enter: the plain "Prefrences"
    // window; Escape is its Cancel.
    // The main window has the keyboard back once the box has gone.
    Xdotool({"key", "alt+a"});
    Xdotool({"key", "Down"});
    Xdotool({"key", "Down"});
    Xdotool({"key", "Return"});
    const std::string prefs = clientWindow("Prefrences");
    ASSERT_FALSE(prefs.empty()) << ReadWholeFile(folder + "/client.log");
    Capture(folder, prefs, keep ? std::string(keep) + "/proxy_on_screen.png" : "");
    Xdotool({"windowfocus", "--sync", prefs});
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(Eventually([&] { return Lines(Xdotool({"search", "--onlyvisible", "--name", "^Prefrences$"})).empty(); }))
        << "Escape did not close the dialog";
    EXPECT_EQ(waitpid(client, nullptr, WNOHANG), 0) << "the client ended";
    kill(client, SIGTERM);
    EXPECT_EQ(WaitExit(client, 15s), 0) << ReadWholeFile(folder + "/client.log");
}

}  // namespace
