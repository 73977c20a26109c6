// A message box in the running client is a window a person answers, and the program goes on
// after it: alice pastes 10,000 characters into her conversation with bob and presses Enter;
// the input refuses them with the framework's box ("Enter no more than 255 characters."), which
// shows on the screen; OK closes it, nothing was sent, and the next message goes out as usual.
// With VELOR_SCREENSHOT_DIR set, the box is kept there as long_paste_box.png.
#include "devserver/wire.h"
#include "tests/app/client/client_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;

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
    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    SignedInClient session;
    ASSERT_NO_FATAL_FAILURE(StartSignedInClient(session, "velor-box", kAccounts, "alice", "alice123"));
    const std::string& folder = session.folder;
    const pid_t client = session.client;
    const std::string& mainWindow = session.mainWindow;
    LoopbackDevserver& server = session.server;
    const auto clientWindow = [&](const std::string& title) { return WindowOf(client, title); };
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
    session.processes.pids.push_back(clip);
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
    EXPECT_EQ(WaitExit(client, 60s), 0) << ReadWholeFile(folder + "/client.log");
}

}  // namespace
