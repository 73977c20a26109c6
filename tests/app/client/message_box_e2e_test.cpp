// A message box in the running client is a window a person answers, and the program goes on
// after it: alice pastes 10,000 characters into her conversation with bob and presses Enter;
// the input refuses them with the framework's box ("Enter no more than 255 characters."), which
// shows on the screen; OK closes it, nothing was sent, and the next message goes out as usual.
// With VELOR_SCREENSHOT_DIR set, the box is kept there as long_paste_box.png.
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
    "friend alice bob\n";

TEST(MessageBoxEndToEnd, ALongPasteIsRefusedByABoxAndTheProgramGoesOn)
{
    XvfbServer x;
    if (!x.Running())
        GTEST_SKIP() << "no Xvfb";
    if (XvfbServer::Run({"xdotool", "version"}) != 0 || XvfbServer::Run({"xclip", "-version"}) != 0)
        GTEST_SKIP() << "no xdotool or xclip";
    char dir[] = "/tmp/velor-box-XXXXXX";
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

    // The program copied into its folder, where it looks for "QuillantroMulti": other tests'
    // clients of the same user may run meanwhile.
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

    // The conversation with bob, from the friends tree (the row below alice's own).
    ClickAt(mainWindow, 62, 205, 2);
    const std::string conversation = clientWindow("bob");
    ASSERT_FALSE(conversation.empty());

    // 10,000 characters on the clipboard (xclip serves them while it runs), pasted and sent.
    const std::string pasted = folder + "/pasted.txt";
    std::ofstream(pasted) << std::string(10000, 'x');
    const pid_t clip = SpawnIn({"xclip", "-quiet", "-selection", "clipboard", "-i", pasted}, folder, {},
                               folder + "/xclip.log");
    processes.pids.push_back(clip);
    ASSERT_TRUE(Eventually([&] {
        std::string out;
        XvfbServer::Run({"xclip", "-o", "-selection", "clipboard"}, &out);
        return out.size() == 10000;
    }));
    Xdotool({"windowfocus", "--sync", conversation});
    Xdotool({"key", "ctrl+v"});
    Xdotool({"key", "Return"});

    // The refusal is a window of the program's, titled as the framework titles a box without
    // a caption; the program is still running under it.
    const std::string box = clientWindow("Error");
    ASSERT_FALSE(box.empty()) << ReadWholeFile(folder + "/client.log");
    EXPECT_EQ(waitpid(client, nullptr, WNOHANG), 0) << "the client ended";
    Capture(folder, box, keep ? std::string(keep) + "/long_paste_box.png" : "");
    // Its only button, OK, is in the middle of its bottom row.
    const Geometry g = WindowGeometry(box);
    ClickAt(box, g.width / 2, g.height - 26);
    ASSERT_TRUE(Eventually([&] { return Lines(Xdotool({"search", "--onlyvisible", "--name", "^Error$"})).empty(); }))
        << "OK did not close the box";
    EXPECT_EQ(waitpid(client, nullptr, WNOHANG), 0) << "the client ended";
    for (const devserver::ReceivedFrame& f : server->ReceivedFrames())
        EXPECT_NE(f.frame.kind, 102) << "the refused text went out";

    // The text stays in the input for the person to shorten; replaced by a short one, it goes.
    Xdotool({"windowfocus", "--sync", conversation});
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "40", "after the box"});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(server->WaitForReceived([&](const devserver::ReceivedFrame& f) {
        return f.frame.kind == 102 && f.user == u"alice" &&
               devserver::DecodeText(f.frame.payload) == u"bob;EN C=4 <font face=\"Arial\" size=3>after the box</font>";
    }, 30s));
    kill(clip, SIGTERM);
    waitpid(clip, nullptr, 0);
    kill(client, SIGTERM);
    EXPECT_EQ(WaitExit(client, 15s), 0) << ReadWholeFile(folder + "/client.log");
}

}  // namespace
