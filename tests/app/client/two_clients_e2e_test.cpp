// Two people write to each other: two client processes (alice and bob, each in a folder of its
// own with its own settings and daily logs) signed in to one development server under one X
// server, driven only through their windows with xdotool. alice opens the conversation from her
// friends tree and writes in English and in Persian; bob's window opens by itself and he answers;
// a typing notice shows on the other side; bob signs out and what alice writes meanwhile is kept
// by the server and handed to him at his next sign-in. Checked by the frames the server received,
// the daily logs each client wrote and the screen. With VELOR_SCREENSHOT_DIR set, both windows
// are kept there as two_clients.png, and the offline messages window as offline_messages.png.
#include "devserver/wire.h"
#include "tests/app/client/client_launch.h"
#include "tests/app/peer_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;
namespace fs = std::filesystem;

// Both accounts privileged: the program keeps daily logs only for an own group id of 0 or more.
const char kAccounts[] =
    "account alice alice123 privileged Alice\n"
    "account bob bob123 privileged Bob\n"
    "friend alice bob\n";

// One client process in its folder: the executable copied there (its folder is where it looks
// for "QuillantroMulti" and keeps "DividedMessages"), the server's address, its own home.
struct Client {
    std::string user, folder, mainWindow;
    pid_t pid = -1;

    std::string DailyLog(const std::string& partner) const { return ReadDailyLog(folder, user, partner); }
};

class TwoClientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x_.Running())
            GTEST_SKIP() << "no Xvfb";
        if (XvfbServer::Run({"xdotool", "version"}) != 0)
            GTEST_SKIP() << "no xdotool";
        char dir[] = "/tmp/velor-two-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        processes_.folder = root_;
        const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
        shots_ = keep ? keep : "";

        devserver::Directory directory;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse(kAccounts, directory, error)) << error;
        directory_ = directory;
        server_ = StartAtLoopbackAddress(address_, error,
                                         [&](const std::string&, std::string& e) { return StartServer(directory, e); });
        ASSERT_TRUE(server_) << error;
    }

    // A server at address_ with its database in the test's folder: a new one after a restart
    // finds what the last one kept.
    std::unique_ptr<devserver::Server> StartServer(const devserver::Directory& directory, std::string& error)
    {
        devserver::ServerOptions options = LoopbackOptions(address_);
        options.statePath = root_ + "/devserver.db";
        options.log = [this](const std::string& line) { log_.push_back(line); };  // under the server's lock
        return StartServerWith(directory, std::move(options), error);
    }

    void TearDown() override
    {
        // The clients end before the server (and the X server after both).
        for (Client* c : {&alice_, &bob_})
            if (c->pid > 0 && waitpid(c->pid, nullptr, WNOHANG) == 0) {
                kill(c->pid, SIGTERM);
                WaitExit(c->pid, 10s);
            }
        if (server_)
            server_->Stop();
    }

    std::string ServerLog()
    {
        server_->IsOnline(u"");  // takes the server's lock: the log is whole after it
        std::string all;
        for (const std::string& line : log_)
            all += line + "\n";
        return all;
    }

    // Starts the program in the client's folder and waits for its main window.
    void Start(Client& c, const std::string& user)
    {
        c.user = user;
        c.folder = root_ + "/" + user;
        PrepareClientFolder(c.folder, address_);
        chmod(root_.c_str(), 0700);
        // One user running the program twice: one runtime folder (where instances meet), each
        // run with its own settings and home.
        const std::vector<std::string> before = VisibleWindows();
        c.pid = SpawnClient(c.folder, ClientEnvironment(c.folder, root_));
        processes_.pids.push_back(c.pid);
        c.mainWindow = NewWindowTitled(before, "Velor");
        ASSERT_FALSE(c.mainWindow.empty()) << ReadWholeFile(c.folder + "/client.log");
    }

    // The first sign-in of the day opens the start page, which is closed.
    void SignIn(Client& c, const std::string& password, bool firstOfTheDay = true)
    {
        ASSERT_TRUE(SignInThroughWindows(c.mainWindow, c.user, password, root_));
        std::u16string name(c.user.begin(), c.user.end());
        ASSERT_TRUE(server_->WaitOnline(name, true, 60s)) << ServerLog();
        if (firstOfTheDay) {
            EXPECT_FALSE(CloseStartPage(root_, "", c.pid).empty());
        }
    }

    // The visible window of the program `c` whose title is `title`, waited for.
    std::string WindowTitled(const Client& c, const std::string& title) { return WindowOf(c.pid, title); }

    // The dark pixels of a conversation window's view: more once a new line is drawn there.
    int ViewInk(const std::string& window)
    {
        const Geometry g = WindowGeometry(window);
        return Capture(root_, "root", "").Dark(g.x + 45, g.y + 75, g.x + 445, g.y + 290);
    }

    // The ink of the view once the window has drawn it: a window not painted yet shows the X
    // server's black, which would count as ink (a slow client, e.g. under AddressSanitizer).
    int DrawnViewInk(const std::string& window)
    {
        const int area = 400 * 215;
        int ink = area;
        Eventually(
            [&] {
                ink = ViewInk(window);
                return ink < area / 4;
            },
            20s);
        return ink;
    }

    // Waits until the window's view shows a line more than `before` counted: the window has
    // drawn it, and the keys it throws away after a send (700 ms) are behind it.
    bool ShowsNewLine(const std::string& window, int before)
    {
        return Eventually([&] { return ViewInk(window) > before + 10; }, 60s);
    }

    // Gives the window the keyboard, types into it (an xdotool command) and sends with Enter.
    static void Type(const std::string& window, const std::vector<std::string>& typing)
    {
        Xdotool({"windowfocus", "--sync", window});
        Xdotool(typing);
        Xdotool({"key", "Return"});
    }

    // The texts of the private messages (kind 102) that `user` sent, as the server decoded them.
    std::vector<std::u16string> SentBy(const std::u16string& user)
    {
        std::vector<std::u16string> texts;
        for (const devserver::ReceivedFrame& f : server_->ReceivedFrames())
            if (f.frame.kind == 102 && f.user == user)
                texts.push_back(devserver::DecodeText(f.frame.payload));
        return texts;
    }

    // Whether `user` sent the private message `text` (waited for); else what the user did send.
    ::testing::AssertionResult Sent(const std::u16string& user, const std::u16string& text)
    {
        if (server_->WaitForReceived([&](const devserver::ReceivedFrame& f) {
                return f.frame.kind == 102 && f.user == user && devserver::DecodeText(f.frame.payload) == text;
            }, 60s))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "sent instead:";
        for (const std::u16string& t : SentBy(user))
            failure << " [" << devserver::ToUtf8(t) << "]";
        return failure;
    }

    // The window throws away the keys of the 700 ms after a Send was taken (its line may show
    // before that time is over); the send started before the server had the message, which
    // Sent waited for, so the keys are the window's again 700 ms after it.
    static void WaitOutTheKeyDrain() { std::this_thread::sleep_for(800ms); }

    XvfbServer x_;
    StartedProcesses processes_;
    std::string root_, shots_, address_;
    std::vector<std::string> log_;
    std::unique_ptr<devserver::Server> server_;
    devserver::Directory directory_;
    Client alice_, bob_;
};

TEST_F(TwoClientsTest, ConversationBothWaysTypingNoticeAndAnOfflineMessage)
{
    ASSERT_NO_FATAL_FAILURE(Start(alice_, "alice"));
    ASSERT_NO_FATAL_FAILURE(SignIn(alice_, "alice123"));
    ASSERT_NO_FATAL_FAILURE(Start(bob_, "bob"));
    ASSERT_NO_FATAL_FAILURE(SignIn(bob_, "bob123"));
    // bob's main window beside alice's, so that both can be seen.
    Xdotool({"windowmove", "--sync", bob_.mainWindow, "700", "125"});

    // alice opens the conversation with a double click on bob in her friends tree (the row
    // below her own account).
    ClickAt(alice_.mainWindow, 62, 205, 2);
    const std::string aliceToBob = WindowTitled(alice_, "bob");
    ASSERT_FALSE(aliceToBob.empty()) << ServerLog();
    // The pointer away from the buttons, whose tips would cover them.
    Xdotool({"mousemove", "--sync", "1270", "10"});

    // English: the address goes out as a link in the font element.
    int ink = DrawnViewInk(aliceToBob);
    Type(aliceToBob, {"type", "--delay", "40", "Hello bob, see www.example.org"});
    EXPECT_TRUE(Sent(u"alice", u"bob;EN C=4 <font face=\"Arial\" size=3>Hello bob, see <a target=\"_blank\""
                               u"href=\"http://www.example.org\">www.example.org</a></font>"))
        << ServerLog();
    // bob's window opens by itself, in the same screen quarter as alice's (each process counts
    // its own quarters); it is moved to the lower right before alice's view is looked at, so
    // that both can be seen.
    const std::string bobToAlice = WindowTitled(bob_, "alice");
    ASSERT_FALSE(bobToAlice.empty()) << ServerLog();
    Xdotool({"windowmove", "--sync", bobToAlice, "660", "520"});
    EXPECT_TRUE(ShowsNewLine(aliceToBob, ink));

    // Persian: the window's Persian mode button, then the letters typed at their places on the
    // standard Persian keyboard (sin lam alef mim: s g h l).
    // The mode is taken once the keyboard indicator beside the Send button has changed.
    const auto indicator = [&] {
        const Geometry g = WindowGeometry(aliceToBob);
        const Screen screen = Capture(root_, "root", "");
        std::string pixels;
        for (int y = g.y + 410; y < g.y + 421 && !screen.pixels.empty(); ++y)
            pixels += screen.pixels.substr(size_t((y * screen.width + g.x + 280) * 3), 16 * 3);
        return pixels;
    };
    const std::string english = indicator();
    ClickAt(aliceToBob, 423, 316);
    Xdotool({"mousemove", "--sync", "1270", "10"});
    ASSERT_TRUE(Eventually([&] { return indicator() != english; }, 60s));
    ink = DrawnViewInk(aliceToBob);
    Type(aliceToBob, {"key", "--delay", "60", "s", "g", "h", "l"});
    EXPECT_TRUE(Sent(u"alice", u"bob;FA \u0633\u0644\u0627\u0645")) << ServerLog();
    EXPECT_TRUE(ShowsNewLine(aliceToBob, ink));

    // bob answers; the first key he types tells alice's client that he is typing.
    Xdotool({"windowfocus", "--sync", bobToAlice});
    Xdotool({"type", "--delay", "40", "Thanks alice"});
    EXPECT_TRUE(Sent(u"bob", u"alice;FA \x01"));
    ink = DrawnViewInk(aliceToBob);
    Xdotool({"key", "Return"});
    EXPECT_TRUE(Sent(u"bob", u"alice;EN C=4 <font face=\"Arial\" size=3>Thanks alice</font>")) << ServerLog();
    EXPECT_TRUE(ShowsNewLine(aliceToBob, ink)) << "alice does not see bob's answer";

    // What each wrote down of the conversation, in its own folder: the own lines as typed, the
    // received ones as they came (an English line in its font element).
    EXPECT_EQ(alice_.DailyLog("bob"), "alice;Hello bob, see www.example.org\r\n"
                                      "alice;\u0633\u0644\u0627\u0645\r\n"
                                      "bob;<font face=\"Arial\" size=3>Thanks alice</font>\r\n");
    EXPECT_EQ(bob_.DailyLog("alice"), "alice;<font face=\"Arial\" size=3>Hello bob, see <a target=\"_blank\""
                                      "href=\"http://www.example.org\">www.example.org</a></font>\r\n"
                                      "alice;\u0633\u0644\u0627\u0645\r\n"
                                      "bob;Thanks alice\r\n");
    Capture(root_, "root", shots_.empty() ? "" : shots_ + "/two_clients.png");

    // bob signs out (ends his program); what alice writes now is kept for him by the server and
    // handed to him when he signs in again.
    kill(bob_.pid, SIGTERM);
    EXPECT_EQ(WaitExit(bob_.pid, 60s), 0) << ReadWholeFile(bob_.folder + "/client.log");
    ASSERT_TRUE(server_->WaitOnline(u"bob", false, 60s));
    Type(aliceToBob, {"key", "--delay", "60", "n", "comma", "s", "j"});  // dal vav sin teh
    EXPECT_TRUE(Sent(u"alice", u"bob;FA \u062F\u0648\u0633\u062A")) << ServerLog();
    EXPECT_TRUE(Eventually([&] { return server_->OfflineCount(u"bob") == 1; }, 60s)) << ServerLog();
    ASSERT_NO_FATAL_FAILURE(Start(bob_, "bob"));
    ASSERT_NO_FATAL_FAILURE(SignIn(bob_, "bob123", false));
    EXPECT_TRUE(Eventually([&] { return server_->OfflineCount(u"bob") == 0; }, 60s));
    EXPECT_NE(ServerLog().find("(bob): 1 offline messages delivered"), std::string::npos) << ServerLog();
}

// A writer with the desktop's Persian layout (setxkbmap ir) who never presses the window's mode
// button: the Persian typed into the English input goes out as Persian (the window takes itself
// to Persian mode), and an amount with the thousands separator (Shift+2 on that layout) and a
// division arrive as written, in the wire text and in both daily logs.
TEST_F(TwoClientsTest, PersianTypedThroughThePersianLayoutInEnglishModeArrivesAsWritten)
{
    ASSERT_NO_FATAL_FAILURE(Start(alice_, "alice"));
    ASSERT_NO_FATAL_FAILURE(SignIn(alice_, "alice123"));
    ASSERT_NO_FATAL_FAILURE(Start(bob_, "bob"));
    ASSERT_NO_FATAL_FAILURE(SignIn(bob_, "bob123"));
    Xdotool({"windowmove", "--sync", bob_.mainWindow, "700", "125"});
    ClickAt(alice_.mainWindow, 62, 205, 2);
    const std::string aliceToBob = WindowTitled(alice_, "bob");
    ASSERT_FALSE(aliceToBob.empty()) << ServerLog();
    Xdotool({"mousemove", "--sync", "1270", "10"});

    ASSERT_EQ(XvfbServer::Run({"setxkbmap", "ir"}), 0);
    std::string query;
    XvfbServer::Run({"setxkbmap", "-query"}, &query);
    if (query.find("layout:     ir") == std::string::npos)
        GTEST_SKIP() << "this X server keeps its US keymap: " << query;

    // The window opened in English mode; the first Persian letter takes it to Persian.
    int ink = DrawnViewInk(aliceToBob);
    Type(aliceToBob, {"type", "--delay", "60", "\u0633\u0644\u0627\u0645"});
    EXPECT_TRUE(Sent(u"alice", u"bob;FA \u0633\u0644\u0627\u0645")) << ServerLog();
    EXPECT_TRUE(ShowsNewLine(aliceToBob, ink));
    WaitOutTheKeyDrain();

    // "48٬500" and "6÷3" typed on the layout: the separator goes as the comma the code page has
    // for it, never as the digit of its key; the division sign stays one.
    ink = DrawnViewInk(aliceToBob);
    Type(aliceToBob, {"type", "--delay", "60", "\u06F4\u06F8\u066C\u06F5\u06F0\u06F0"});
    EXPECT_TRUE(Sent(u"alice", u"bob;FA 48,500")) << ServerLog();
    EXPECT_TRUE(ShowsNewLine(aliceToBob, ink));
    WaitOutTheKeyDrain();
    Type(aliceToBob, {"type", "--delay", "60", "\u06F6\u00F7\u06F3"});
    EXPECT_TRUE(Sent(u"alice", u"bob;FA 6\u00F7" u"3")) << ServerLog();

    const std::string written = "alice;\u0633\u0644\u0627\u0645\r\nalice;48,500\r\nalice;6\u00F73\r\n";
    EXPECT_TRUE(Eventually([&] { return bob_.DailyLog("alice") == written; }, 60s)) << bob_.DailyLog("alice");
    EXPECT_EQ(alice_.DailyLog("bob"), written);
}

// bob writes alice three lines, in Persian and in English, while she has not signed in; the
// server is restarted meanwhile. When alice signs in, her offline messages window shows them (its
// view gets ink) and her daily log holds them, in order; the server keeps them no longer.
TEST_F(TwoClientsTest, LinesWrittenWhileAwayShowInTheOfflineWindowAfterAServerRestart)
{
    {
        auto bob = velor::test::PeerClient::SignIn(address_, 4010, u"bob", u"bob123");
        ASSERT_TRUE(bob) << ServerLog();
        ASSERT_TRUE(bob->Send(102, u"alice;FA سلام آلیس، کجایی؟"));
        ASSERT_TRUE(bob->Send(102, u"alice;EN C=4 <font face=\"Arial\" size=3>Call me when you are back</font>"));
        ASSERT_TRUE(bob->Send(102, u"alice;FA فردا ساعت ۱۰ کلاس داریم"));
        ASSERT_TRUE(server_->WaitOfflineCount(u"alice", 3, 60s)) << ServerLog();
    }
    ASSERT_TRUE(server_->WaitOnline(u"bob", false, 60s));
    server_->Stop();
    server_.reset();
    std::string error;
    server_ = StartServer(directory_, error);
    ASSERT_TRUE(server_) << error;
    ASSERT_EQ(server_->OfflineCount(u"alice"), 3u);

    ASSERT_NO_FATAL_FAILURE(Start(alice_, "alice"));
    ASSERT_NO_FATAL_FAILURE(SignIn(alice_, "alice123"));
    const std::string offline = WindowTitled(alice_, "OffLine Messages");
    ASSERT_FALSE(offline.empty()) << ReadWholeFile(alice_.folder + "/client.log");
    Xdotool({"windowmove", "--sync", offline, "700", "125"});
    Xdotool({"mousemove", "--sync", "1270", "10"});
    // Three lines drawn in the view: its ink grows well past an empty page's.
    const auto viewInk = [&] {
        const Geometry g = WindowGeometry(offline);
        return Capture(root_, "root", "").Dark(g.x + 12, g.y + 34, g.x + 368, g.y + 262);
    };
    EXPECT_TRUE(Eventually([&] { return viewInk() > 300; }, 60s)) << "ink " << viewInk();
    if (!shots_.empty())
        Capture(root_, offline, shots_ + "/offline_messages.png");

    EXPECT_TRUE(Eventually([&] { return !alice_.DailyLog("bob").empty(); }, 60s));
    EXPECT_EQ(alice_.DailyLog("bob"), "bob;سلام آلیس، کجایی؟\r\n"
                                      "bob;<font face=\"Arial\" size=3>Call me when you are back</font>\r\n"
                                      "bob;فردا ساعت 10 کلاس داریم\r\n");
    EXPECT_TRUE(server_->WaitOfflineCount(u"alice", 0, 60s)) << ServerLog();
}

}  // namespace
