// The add-friend box and the proxy dialog in the running client, as a person meets them: alice
// presses Ctrl+N, types a friend's name with capitals into the box on the screen and presses
// its OK, and the server gets the request in lower case; the menu bar's Proxy item (Alt+A, two
// down, Enter) opens the "Prefrences" window, which Escape closes. With VELOR_SCREENSHOT_DIR
// set, both windows are kept there as add_friend_on_screen.png and proxy_on_screen.png.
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
    "account dave dave123 ordinary Dave\n"
    "friend alice bob\n";

TEST(SmallDialogsEndToEnd, AddFriendAndProxyWindows)
{
    XvfbServer x;
    if (!x.Running())
        GTEST_SKIP() << "no Xvfb";
    if (XvfbServer::Run({"xdotool", "version"}) != 0)
        GTEST_SKIP() << "no xdotool";
    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    SignedInClient session;
    ASSERT_NO_FATAL_FAILURE(StartSignedInClient(session, "velor-small", kAccounts, "alice", "alice123"));
    const std::string& folder = session.folder;
    const pid_t client = session.client;
    const std::string& mainWindow = session.mainWindow;
    LoopbackDevserver& server = session.server;
    const auto clientWindow = [&](const std::string& title) { return WindowOf(client, title); };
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
    EXPECT_EQ(WaitExit(client, 60s), 0) << ReadWholeFile(folder + "/client.log");
}

}  // namespace
