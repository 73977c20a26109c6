// Two people in one chat room: two client processes (alice and bob, each in a folder of its own)
// signed in to one development server under one X server, driven only through their windows with
// xdotool. Each opens the room list with the main window's Rooms button and enters the room with
// a double click; each sees the other come into the member tree; they write lines that each sees
// once, in the view and in the daily logs; the room's moderator (a raw client) switches writing
// off and on; bob leaves and alice's tree loses him. The room's voice endpoint is a silent
// listener: the link is made but never reaches the room. With VELOR_SCREENSHOT_DIR set, the
// screen is kept there as rooms_two_clients.png.
#include "devserver/wire.h"
#include "tests/app/client/client_launch.h"
#include "tests/app/peer_client.h"
#include "tests/app/silent_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;
namespace fs = std::filesystem;

// Places in the room window (template 105) and the room list (template 185).
constexpr int kRoomsButtonX = 81, kRoomsButtonY = 86;   // the main window's Rooms button
constexpr int kFirstRoomX = 40, kFirstRoomY = 45;       // the list's first room
constexpr int kCloseX = 559, kCloseY = 21;
constexpr int kInputX = 100, kInputY = 360;
struct Area {
    int left, top, right, bottom;
};
constexpr Area kMemberTree{450, 42, 569, 248};
constexpr Area kView{9, 42, 438, 268};

struct Client {
    std::string user, folder, mainWindow, room;
    pid_t pid = -1;

    std::string DailyLog(const std::string& partner) const { return ReadDailyLog(folder, user, partner); }
};

class RoomsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // Two sanitized clients under one X server are too slow for a person's double click;
        // the room's model and window run under the sanitizer in app_test.
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        if (!x_.Running())
            GTEST_SKIP() << "no Xvfb";
        if (XvfbServer::Run({"xdotool", "version"}) != 0)
            GTEST_SKIP() << "no xdotool";
        ASSERT_NE(voice_.Port(), 0);
        char dir[] = "/tmp/velor-rooms-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        processes_.folder = root_;
        const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
        shots_ = keep ? keep : "";

        // Both privileged: the program keeps daily logs only for an own group id of 0 or more.
        const std::string data = "account alice alice123 privileged Alice\n"
                                 "account bob bob123 privileged Bob\n"
                                 "account teacher teach123 privileged Teacher\n"
                                 "room 1 127.0.0.1:" + std::to_string(voice_.Port()) + " teacher Lobby\n";
        devserver::Directory directory;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse(data, directory, error)) << error;
        server_ = StartAtLoopbackAddress(address_, error, [&](const std::string& address, std::string& e) {
            devserver::ServerOptions options = LoopbackOptions(address);
            options.log = [this](const std::string& line) { log_.push_back(line); };
            return StartServerWith(directory, std::move(options), e);
        });
        ASSERT_TRUE(server_) << error;
    }

    void TearDown() override
    {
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
        server_->IsOnline(u"");
        std::string all;
        for (const std::string& line : log_)
            all += line + "\n";
        return all;
    }

    void Start(Client& c, const std::string& user)
    {
        c.user = user;
        c.folder = root_ + "/" + user;
        PrepareClientFolder(c.folder, address_);
        chmod(root_.c_str(), 0700);
        // No sound card: the room's voice link runs on silence.
        const std::vector<std::string> env = ClientEnvironment(c.folder, root_, {"VELOR_AUDIO_DRIVER=file"});
        const std::vector<std::string> before = VisibleWindows();
        c.pid = SpawnClient(c.folder, env);
        processes_.pids.push_back(c.pid);
        c.mainWindow = NewWindowTitled(before, "Velor");
        ASSERT_FALSE(c.mainWindow.empty()) << ReadWholeFile(c.folder + "/client.log");
        ASSERT_TRUE(SignInThroughWindows(c.mainWindow, c.user, c.user + "123", root_));
        std::u16string name(c.user.begin(), c.user.end());
        ASSERT_TRUE(server_->WaitOnline(name, true, 60s)) << ServerLog();
    }

    std::string WindowTitled(const Client& c, const std::string& title) { return WindowOf(c.pid, title); }

    // The Rooms button, then a double click on the room in the list that opens.
    void EnterRoom(Client& c, const std::string& x, const std::string& y)
    {
        ClickAt(c.mainWindow, kRoomsButtonX, kRoomsButtonY);
        const std::string list = WindowTitled(c, "Chat rooms");
        ASSERT_FALSE(list.empty()) << ServerLog();
        ClickAt(list, kFirstRoomX, kFirstRoomY, 2);
        c.room = WindowTitled(c, "Lobby");
        ASSERT_FALSE(c.room.empty()) << ServerLog() << ReadWholeFile(c.folder + "/client.log");
        Xdotool({"windowmove", "--sync", c.room, x, y});
        Xdotool({"mousemove", "--sync", "1270", "10"});
    }

    int Ink(const Client& c, const Area& a)
    {
        const Geometry g = WindowGeometry(c.room);
        return Capture(root_, "root", "").Dark(g.x + a.left, g.y + a.top, g.x + a.right, g.y + a.bottom);
    }

    std::vector<std::u16string> RoomLinesOf(const std::u16string& user)
    {
        std::vector<std::u16string> texts;
        for (const devserver::ReceivedFrame& f : server_->ReceivedFrames())
            if (f.frame.kind == 119 && f.user == user)
                texts.push_back(devserver::DecodeText(f.frame.payload));
        return texts;
    }

    bool SentToRoom(const std::u16string& user, const std::u16string& text)
    {
        return server_->WaitForReceived([&](const devserver::ReceivedFrame& f) {
            return f.frame.kind == 119 && f.user == user && devserver::DecodeText(f.frame.payload) == text;
        }, 30s);
    }

    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    XvfbServer x_;
    StartedProcesses processes_;
    velor::test::SilentListener voice_;
    std::string root_, shots_, address_;
    std::vector<std::string> log_;
    std::unique_ptr<devserver::Server> server_;
    Client alice_, bob_;
};

TEST_F(RoomsEndToEnd, TwoPeopleInOneRoomWithAModerator)
{
    ASSERT_NO_FATAL_FAILURE(Start(alice_, "alice"));
    ASSERT_NO_FATAL_FAILURE(Start(bob_, "bob"));
    Xdotool({"windowmove", "--sync", bob_.mainWindow, "700", "125"});

    ASSERT_NO_FATAL_FAILURE(EnterRoom(alice_, "0", "440"));
    ASSERT_TRUE(Eventually([&] { return Ink(alice_, kMemberTree) > 20; }, 60s)) << "alice sees herself";
    const int aliceAlone = Ink(alice_, kMemberTree);
    ASSERT_NO_FATAL_FAILURE(EnterRoom(bob_, "640", "440"));
    EXPECT_TRUE(Eventually([&] { return Ink(alice_, kMemberTree) > aliceAlone + 20; }, 60s))
        << "bob does not come into alice's tree";
    EXPECT_TRUE(Eventually([&] { return Ink(bob_, kMemberTree) > aliceAlone + 20; }, 60s)) << "bob sees two";

    // alice writes in English (the room opens in English mode).
    const int bobView = Ink(bob_, kView);
    Xdotool({"windowfocus", "--sync", alice_.room});
    Xdotool({"type", "--delay", "40", "hello room"});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(SentToRoom(u"alice", u"EN C=4 <font face=\"Arial\" size=3>hello room</font>")) << ServerLog();
    EXPECT_TRUE(Eventually([&] { return Ink(bob_, kView) > bobView + 10; }, 60s)) << "bob does not see it";

    // bob answers.
    const int aliceView = Ink(alice_, kView);
    Xdotool({"windowfocus", "--sync", bob_.room});
    Xdotool({"type", "--delay", "40", "hi alice"});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(SentToRoom(u"bob", u"EN C=4 <font face=\"Arial\" size=3>hi alice</font>")) << ServerLog();
    EXPECT_TRUE(Eventually([&] { return Ink(alice_, kView) > aliceView + 10; }, 60s)) << "alice does not see it";

    // Each line once in each log: the own line under the room's name, the other's under theirs.
    EXPECT_TRUE(Eventually([&] { return !alice_.DailyLog("bob").empty() && !bob_.DailyLog("alice").empty(); }, 60s));
    EXPECT_EQ(alice_.DailyLog("lobby"), "alice;hello room\r\n");
    EXPECT_EQ(alice_.DailyLog("bob"), "bob;<font face=\"Arial\" size=3>hi alice</font>\r\n");
    EXPECT_EQ(bob_.DailyLog("lobby"), "bob;hi alice\r\n");
    EXPECT_EQ(bob_.DailyLog("alice"), "alice;<font face=\"Arial\" size=3>hello room</font>\r\n");

    // The moderator comes in and switches writing off, then writes a line: once both clients
    // show it, they have taken the ban before it. bob's input takes nothing and Enter sends
    // nothing; switched on again, what he types goes.
    auto teacher = velor::test::PeerClient::SignIn(address_, 4010, u"teacher", u"teach123");
    ASSERT_TRUE(teacher);
    ASSERT_TRUE(teacher->Send(117, u"1;0"));
    ASSERT_TRUE(teacher->WaitFor(30));
    ASSERT_TRUE(teacher->Send(133, u""));
    ASSERT_TRUE(teacher->Send(119, u"EN C=0 quiet please"));
    for (Client* c : {&alice_, &bob_})
        EXPECT_TRUE(Eventually([&] { return c->DailyLog("teacher").find("quiet please") != std::string::npos; }, 60s))
            << c->user;
    if (!shots_.empty())
        Capture(root_, "root", shots_ + "/rooms_two_clients.png");
    ClickAt(bob_.room, kInputX, kInputY);
    Xdotool({"type", "--delay", "40", "xyz"});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(teacher->Send(134, u""));
    ASSERT_TRUE(teacher->Send(119, u"EN C=0 go on"));
    EXPECT_TRUE(Eventually([&] { return bob_.DailyLog("teacher").find("go on") != std::string::npos; }, 60s));
    ClickAt(bob_.room, kInputX, kInputY);
    Xdotool({"type", "--delay", "40", "abc"});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(SentToRoom(u"bob", u"EN C=4 <font face=\"Arial\" size=3>abc</font>")) << ServerLog();
    EXPECT_EQ(RoomLinesOf(u"bob").size(), 2u) << "nothing went out under the ban";

    // bob leaves by the close button: alice's tree loses him, and the server hears 118 once.
    const int aliceWithBob = Ink(alice_, kMemberTree);
    ClickAt(bob_.room, kCloseX, kCloseY);
    ASSERT_TRUE(server_->WaitForReceived([](const devserver::ReceivedFrame& f) {
        return f.frame.kind == 118 && f.user == u"bob";
    }, 30s)) << ServerLog();
    EXPECT_TRUE(Eventually([&] { return Ink(alice_, kMemberTree) < aliceWithBob - 20; }, 60s))
        << "bob stays in alice's tree";
    EXPECT_EQ(Count(alice_.DailyLog("bob"), "hi alice"), 1u);
}

}  // namespace
