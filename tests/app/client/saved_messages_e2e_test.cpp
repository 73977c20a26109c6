// A saved conversation opened in the running client, as a person opens it: alice chooses
// Saved messages in the menu bar (a click on Messages, one down, Enter), names the file in
// the open box on the screen (the layer's own box: no chooser program is on the path) and the
// "OffLine Messages" window comes up with the conversation's lines in its view. With
// VELOR_SCREENSHOT_DIR set, the box and the window are kept there as saved_messages_box.png and
// saved_messages_on_screen.png.
#include "GUIClasses/ARACrypt.h"
#include "GUIClasses/PersianText.h"
#include "devserver/wire.h"
#include "tests/app/client/client_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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

// One record of a saved conversation: its length, then owner, speaker, language flag, colour
// index and text.
std::string Record(const std::string& speaker, int flag, const std::string& text)
{
    const std::string record = "alice;" + speaker + ";" + std::to_string(flag) + ";0;" + text;
    return std::to_string(record.size()) + ";" + record;
}

// What alice's conversation window writes: the records enciphered with her name. Persian text
// is kept as it was shown, in the font's code.
std::string SavedTalk()
{
    CString persian;
    ConvertWideText(persian, u"سلام آلیس، خوبی؟", FALSE);
    CString content((Record("alice", 1, "Hello Bob, here is the plan") + Record("bob", 0, ReorderForDisplay(persian).str()) +
                     Record("alice", 1, "See you tomorrow")).c_str());
    ARACrypt cipher;
    cipher.TransformString("alice", content);
    return content.str();
}

// The names of the windows that came up, for a failure's message.
std::string NewWindowNames(const std::vector<std::string>& before)
{
    std::string out;
    for (const std::string& w : NewWindows(before))
        out += "[" + Xdotool({"getwindowname", w}) + "]";
    return out;
}

TEST(SavedMessagesEndToEnd, AChosenFileOpensInTheWindow)
{
    XvfbServer x;
    if (!x.Running())
        GTEST_SKIP() << "no Xvfb";
    if (XvfbServer::Run({"xdotool", "version"}) != 0)
        GTEST_SKIP() << "no xdotool";
    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    SignedInClient session;
    ASSERT_NO_FATAL_FAILURE(StartSignedInClient(session, "velor-saved", kAccounts, "alice", "alice123", [](const std::string& folder) {
        // A conversation alice saved earlier, in its place beside the program.
        fs::create_directories(folder + "/Saved messages");
        std::ofstream(folder + "/Saved messages/talk.Msg", std::ios::binary) << SavedTalk();
        // No chooser program: the layer's own box asks.
        return std::vector<std::string>{"PATH=" + folder + "/no-programs"};
    }));
    const std::string& folder = session.folder;
    const pid_t client = session.client;
    const std::string& mainWindow = session.mainWindow;
    const auto clientWindow = [&](const std::string& title) { return WindowOf(client, title); };

    // Messages is the fourth item of the menu bar; Saved messages the second in it.
    std::vector<std::string> before = VisibleWindows();
    std::string box;
    ASSERT_TRUE(Eventually([&] {
        // The Messages button of the menu bar, then the keyboard in its popup.
        ClickAt(mainWindow, 180, 44);
        Xdotool({"key", "Down"});
        Xdotool({"key", "Return"});
        return Eventually([&] {
            for (const std::string& w : NewWindows(before))
                if (Xdotool({"getwindowname", w}) == "Open\n")
                    box = w;
            return !box.empty();
        }, 3s);
    }, 30s)) << ReadWholeFile(folder + "/client.log") << NewWindowNames(before);
    ClickAt(box, 245, 56);  // the file name, below the folder it starts in
    Xdotool({"type", "--delay", "30", "talk.Msg"});
    Capture(folder, box, keep ? std::string(keep) + "/saved_messages_box.png" : "");
    Xdotool({"key", "Return"});

    const std::string window = clientWindow("OffLine Messages");
    ASSERT_FALSE(window.empty()) << ReadWholeFile(folder + "/client.log");
    const Geometry g = WindowGeometry(window);
    EXPECT_EQ(g.width, 381);
    // The view's lines are dark text on its light page; an empty view has none.
    int dark = 0;
    Eventually([&] {
        const Screen screen = Capture(folder, window, "");
        dark = screen.Dark(g.x + 12, g.y + 34, g.x + 368, g.y + 262);
        return dark > 300;
    }, 10s);
    EXPECT_GT(dark, 300) << ReadWholeFile(folder + "/client.log");
    Capture(folder, window, keep ? std::string(keep) + "/saved_messages_on_screen.png" : "");

    EXPECT_EQ(waitpid(client, nullptr, WNOHANG), 0) << "the client ended";
    kill(client, SIGTERM);
    EXPECT_EQ(WaitExit(client, 60s), 0) << ReadWholeFile(folder + "/client.log");
}

}  // namespace
