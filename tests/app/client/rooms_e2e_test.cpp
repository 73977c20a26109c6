// Two people in one chat room: two client processes (alice and bob, each in a folder of its own)
// signed in to one development server under one X server, driven only through their windows with
// xdotool. The room's voice endpoint is the server's own relay.
//
// TwoPeopleInOneRoomWithAModerator: each opens the room list with the main window's Rooms button
// and enters the room with a double click; each sees the other come into the member tree; they
// write English lines and, through the room window's Persian mode, Persian ones, that each sees
// once, in the view and in the daily logs; the room's moderator (a raw client) switches writing
// off and on; bob leaves and alice's tree loses him. With VELOR_SCREENSHOT_DIR set, the screen is
// kept there as rooms_two_clients.png.
//
// AliceHoldsTheTalkButtonAndBobHearsHerUntilSpeakingIsBlocked: alice's microphone is a file (a
// rising tone, then a phrase of espeak-ng's), bob's speaker is a file; while alice holds the talk
// button, bob's client plays what she says, correlated; once the moderator blocks speaking, both
// talk buttons are grayed and holding alice's carries nothing to bob; allowed again, she is heard.
#include "devserver/wire.h"
#include "tests/app/client/client_launch.h"
#include "tests/app/peer_client.h"
#include "tests/support/sound_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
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
constexpr int kPersianModeX = 409, kPersianModeY = 412;
constexpr int kTalkX = 390, kTalkY = 307;
struct Area {
    int left, top, right, bottom;
};
constexpr Area kMemberTree{450, 42, 569, 248};
constexpr Area kView{9, 42, 438, 268};
// The keyboard indicator and the two mode buttons: their looks change with the input mode.
constexpr Area kModeRow{280, 405, 434, 421};
// A pixel of the talk button's top edge, in the skin's colour of each look.
constexpr int kTalkEdgeX = 390, kTalkEdgeY = 296;
const std::string kNormalEdge = "\x5A\x73\x5D", kPressedEdge = "\x33\x48\x35", kGrayedEdge = "\xA0\xA0\x9C";

// 16-bit samples at 8000 Hz, as the file audio driver reads and writes them.
std::vector<short> ReadSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<short> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return samples;
}

void WriteSamples(const std::string& path, const std::vector<short>& samples)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(short)));
}

// A tone that rises from 300 to 1500 Hz over its length: it matches itself at one lag only.
std::vector<short> Sweep(int count)
{
    std::vector<short> samples(size_t(count), 0);
    double phase = 0;
    for (int i = 0; i < count; ++i) {
        phase += 2 * M_PI * (300 + 1200.0 * i / count) / 8000.0;
        samples[size_t(i)] = short(8000 * std::sin(phase));
    }
    return samples;
}

// espeak-ng's phrase at 8000 Hz (sox resamples it); empty when either tool failed.
std::vector<short> SpokenPhrase(const std::string& folder)
{
    const std::string wav = folder + "/phrase.wav", raw = folder + "/phrase.raw";
    if (XvfbServer::Run({"espeak-ng", "-w", wav, "salam, in yek azmayesh ast, yek do se chahar"}) != 0 ||
        XvfbServer::Run({"sox", wav, "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw}) != 0)
        return {};
    return ReadSamples(raw);
}

struct Client {
    std::string user, folder, mainWindow, room;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point lastSent;  // when the server had this client's last line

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
        char dir[] = "/tmp/velor-rooms-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        processes_.folder = root_;
        const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
        shots_ = keep ? keep : "";

        // Both privileged: the program keeps daily logs only for an own group id of 0 or more.
        // The room's voice endpoint is the server's relay on a free port.
        const std::string data = "account alice alice123 privileged Alice\n"
                                 "account bob bob123 privileged Bob\n"
                                 "account teacher teach123 privileged Teacher\n"
                                 "room 1 127.0.0.1:0 teacher Lobby\n";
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

    // `audio` names the file driver's microphone (VELOR_AUDIO_IN) or speaker (VELOR_AUDIO_OUT)
    // file; without one the room's voice link runs on silence.
    void Start(Client& c, const std::string& user, const std::string& audio = "")
    {
        c.user = user;
        c.folder = root_ + "/" + user;
        PrepareClientFolder(c.folder, address_);
        chmod(root_.c_str(), 0700);
        std::vector<std::string> extra{"VELOR_AUDIO_DRIVER=file"};
        if (!audio.empty())
            extra.push_back(audio);
        const std::vector<std::string> env = ClientEnvironment(c.folder, root_, extra);
        const std::vector<std::string> before = VisibleWindows();
        c.pid = SpawnClient(c.folder, env);
        processes_.pids.push_back(c.pid);
        c.mainWindow = NewWindowTitled(before, "Velor");
        ASSERT_FALSE(c.mainWindow.empty()) << ReadWholeFile(c.folder + "/client.log");
        ASSERT_TRUE(SignInThroughWindows(c.mainWindow, c.user, c.user + "123", root_));
        std::u16string name(c.user.begin(), c.user.end());
        ASSERT_TRUE(server_->WaitOnline(name, true, 60s)) << ServerLog();
    }

    // The visible window of the client titled `title`, when one came within `limit`.
    static std::string WindowWithin(const Client& c, const std::string& title, std::chrono::milliseconds limit)
    {
        std::string found;
        Eventually([&] {
            for (const std::string& w :
                 Lines(Xdotool({"search", "--onlyvisible", "--all", "--pid", std::to_string(c.pid), "--name", ""})))
                if (Xdotool({"getwindowname", w}) == title + "\n")
                    found = w;
            return !found.empty();
        }, limit);
        return found;
    }

    // The Rooms button, then a double click on the room in the list that opens; each clicked
    // again when a loaded machine let the click go by (a second Rooms click while the list is
    // open, or a second double click while the room opens, does no harm).
    void EnterRoom(Client& c, const std::string& x, const std::string& y)
    {
        std::string list;
        Eventually([&] {
            ClickAt(c.mainWindow, kRoomsButtonX, kRoomsButtonY);
            list = WindowWithin(c, "Chat rooms", 10s);
            return !list.empty();
        }, 60s);
        ASSERT_FALSE(list.empty()) << ServerLog();
        Eventually([&] {
            ClickAt(list, kFirstRoomX, kFirstRoomY, 2);
            c.room = WindowWithin(c, "Lobby", 10s);
            return !c.room.empty();
        }, 60s);
        ASSERT_FALSE(c.room.empty()) << ServerLog() << ReadWholeFile(c.folder + "/client.log");
        Xdotool({"windowmove", "--sync", c.room, x, y});
        Xdotool({"mousemove", "--sync", "1270", "10"});
    }

    int Ink(const Client& c, const Area& a)
    {
        const Geometry g = WindowGeometry(c.room);
        return Capture(root_, "root", "").Dark(g.x + a.left, g.y + a.top, g.x + a.right, g.y + a.bottom);
    }

    // The RGB bytes of an area of the room window as the screen shows it.
    std::string Pixels(const Client& c, const Area& a)
    {
        const Geometry g = WindowGeometry(c.room);
        const Screen screen = Capture(root_, "root", "");
        std::string pixels;
        for (int y = g.y + a.top; y < g.y + a.bottom && !screen.pixels.empty(); ++y)
            pixels += screen.pixels.substr(size_t((y * screen.width + g.x + a.left) * 3), size_t(a.right - a.left) * 3);
        return pixels;
    }

    // Whether the talk button shows the look whose edge is `edge`, waited for.
    bool TalkButtonShows(const Client& c, const std::string& edge)
    {
        return Eventually([&] { return Pixels(c, {kTalkEdgeX, kTalkEdgeY, kTalkEdgeX + 1, kTalkEdgeY + 1}) == edge; }, 60s);
    }

    // The left mouse button held down on the client's talk button, and let go.
    void HoldTalk(const Client& c)
    {
        const Geometry g = WindowGeometry(c.room);
        Xdotool({"windowfocus", "--sync", c.room});
        Xdotool({"mousemove", "--sync", std::to_string(g.x + kTalkX), std::to_string(g.y + kTalkY)});
        Xdotool({"mousedown", "1"});
    }
    static void LetGo()
    {
        Xdotool({"mouseup", "1"});
        Xdotool({"mousemove", "--sync", "1270", "10"});
    }

    // The talk button held until the press shows (the pressed look, or `heard`); pressed again
    // when a loaded machine let the press go by (nothing was captured then, so the microphone's
    // file is where it was).
    bool StartTalk(const Client& c, const std::function<bool()>& heard)
    {
        return Eventually([&] {
            HoldTalk(c);
            if (Eventually([&] { return heard() || Pixels(c, {kTalkEdgeX, kTalkEdgeY, kTalkEdgeX + 1, kTalkEdgeY + 1}) == kPressedEdge; }, 15s))
                return true;
            LetGo();
            return false;
        }, 60s);
    }

    // The room window's Persian mode button, taken once the mode row has changed its look;
    // clicked again when a loaded machine let the click go by (a second click in Persian mode
    // keeps it).
    void PersianMode(const Client& c)
    {
        const std::string english = Pixels(c, kModeRow);
        ASSERT_TRUE(Eventually([&] {
            ClickAt(c.room, kPersianModeX, kPersianModeY);
            Xdotool({"mousemove", "--sync", "1270", "10"});
            return Eventually([&] { return Pixels(c, kModeRow) != english; }, 10s);
        }, 60s)) << c.user;
    }

    // Gives the room window the keyboard and sends what `typing` (an xdotool command) types
    // with Enter. The window throws away the keys of the 700 ms after it took a send; the last
    // one began before the server had it, so the keys are the window's 800 ms after that.
    void Write(Client& c, const std::vector<std::string>& typing)
    {
        std::this_thread::sleep_until(c.lastSent + 800ms);
        Xdotool({"windowfocus", "--sync", c.room});
        Xdotool(typing);
        Xdotool({"key", "Return"});
    }

    std::vector<std::u16string> RoomLinesOf(const std::u16string& user)
    {
        std::vector<std::u16string> texts;
        for (const devserver::ReceivedFrame& f : server_->ReceivedFrames())
            if (f.frame.kind == 119 && f.user == user)
                texts.push_back(devserver::DecodeText(f.frame.payload));
        return texts;
    }

    // Whether the server received the line from the client (waited for).
    bool SentToRoom(Client& c, const std::u16string& text)
    {
        const std::u16string user(c.user.begin(), c.user.end());
        const bool sent = server_->WaitForReceived([&](const devserver::ReceivedFrame& f) {
            return f.frame.kind == 119 && f.user == user && devserver::DecodeText(f.frame.payload) == text;
        }, 60s);
        c.lastSent = std::chrono::steady_clock::now();
        return sent;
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
    int bobView = Ink(bob_, kView);
    Write(alice_, {"type", "--delay", "40", "hello room"});
    EXPECT_TRUE(SentToRoom(alice_, u"EN C=4 <font face=\"Arial\" size=3>hello room</font>")) << ServerLog();
    EXPECT_TRUE(Eventually([&] { return Ink(bob_, kView) > bobView + 10; }, 60s)) << "bob does not see it";

    // bob answers.
    int aliceView = Ink(alice_, kView);
    Write(bob_, {"type", "--delay", "40", "hi alice"});
    EXPECT_TRUE(SentToRoom(bob_, u"EN C=4 <font face=\"Arial\" size=3>hi alice</font>")) << ServerLog();
    EXPECT_TRUE(Eventually([&] { return Ink(alice_, kView) > aliceView + 10; }, 60s)) << "alice does not see it";

    // Persian: the window's Persian mode button, then the letters at their places on the
    // standard Persian keyboard. alice: sin lam alef mim (s g h l); bob: dal vav sin teh
    // (n comma s j).
    ASSERT_NO_FATAL_FAILURE(PersianMode(alice_));
    bobView = Ink(bob_, kView);
    Write(alice_, {"key", "--delay", "60", "s", "g", "h", "l"});
    EXPECT_TRUE(SentToRoom(alice_, u"FA \u0633\u0644\u0627\u0645")) << ServerLog();
    EXPECT_TRUE(Eventually([&] { return Ink(bob_, kView) > bobView + 10; }, 60s)) << "bob does not see alice's Persian";
    ASSERT_NO_FATAL_FAILURE(PersianMode(bob_));
    aliceView = Ink(alice_, kView);
    Write(bob_, {"key", "--delay", "60", "n", "comma", "s", "j"});
    EXPECT_TRUE(SentToRoom(bob_, u"FA \u062F\u0648\u0633\u062A")) << ServerLog();
    EXPECT_TRUE(Eventually([&] { return Ink(alice_, kView) > aliceView + 10; }, 60s)) << "alice does not see bob's Persian";

    // Each line once in each log: the own line under the room's name, the other's under theirs;
    // an English line that came in keeps its font element.
    EXPECT_TRUE(Eventually([&] { return Count(alice_.DailyLog("bob"), "\r\n") >= 2 && Count(bob_.DailyLog("alice"), "\r\n") >= 2; },
                           60s));
    EXPECT_EQ(alice_.DailyLog("lobby"), "alice;hello room\r\nalice;\u0633\u0644\u0627\u0645\r\n");
    EXPECT_EQ(alice_.DailyLog("bob"), "bob;<font face=\"Arial\" size=3>hi alice</font>\r\nbob;\u062F\u0648\u0633\u062A\r\n");
    EXPECT_EQ(bob_.DailyLog("lobby"), "bob;hi alice\r\nbob;\u062F\u0648\u0633\u062A\r\n");
    EXPECT_EQ(bob_.DailyLog("alice"), "alice;<font face=\"Arial\" size=3>hello room</font>\r\nalice;\u0633\u0644\u0627\u0645\r\n");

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
    Xdotool({"key", "--delay", "60", "s", "g", "h", "l"});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(teacher->Send(134, u""));
    ASSERT_TRUE(teacher->Send(119, u"EN C=0 go on"));
    EXPECT_TRUE(Eventually([&] { return bob_.DailyLog("teacher").find("go on") != std::string::npos; }, 60s));
    ClickAt(bob_.room, kInputX, kInputY);
    Xdotool({"key", "--delay", "60", "s", "g", "h", "l"});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(SentToRoom(bob_, u"FA \u0633\u0644\u0627\u0645")) << ServerLog();
    EXPECT_EQ(RoomLinesOf(u"bob").size(), 3u) << "nothing went out under the ban";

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

TEST_F(RoomsEndToEnd, AliceHoldsTheTalkButtonAndBobHearsHerUntilSpeakingIsBlocked)
{
    // alice's microphone: three seconds of the tone, the phrase, then the tone again for the
    // talks after the first (the file driver reads on across talks).
    const std::vector<short> tone = Sweep(8000 * 3);
    const std::vector<short> phrase = SpokenPhrase(root_);
    ASSERT_GT(phrase.size(), 8000u) << "needs espeak-ng and sox";
    std::vector<short> said = tone;
    said.insert(said.end(), phrase.begin(), phrase.end());
    const std::vector<short> more = Sweep(8000 * 20);
    said.insert(said.end(), more.begin(), more.end());
    const std::string microphone = root_ + "/alice.in.raw", speaker = root_ + "/bob.out.raw";
    WriteSamples(microphone, said);

    ASSERT_NO_FATAL_FAILURE(Start(alice_, "alice", "VELOR_AUDIO_IN=" + microphone));
    ASSERT_NO_FATAL_FAILURE(Start(bob_, "bob", "VELOR_AUDIO_OUT=" + speaker));
    Xdotool({"windowmove", "--sync", bob_.mainWindow, "700", "125"});
    ASSERT_NO_FATAL_FAILURE(EnterRoom(alice_, "0", "440"));
    ASSERT_NO_FATAL_FAILURE(EnterRoom(bob_, "640", "440"));
    ASSERT_TRUE(Eventually([&] { return server_->VoiceMemberCount() == 2; }, 60s)) << ServerLog();
    // The talk button comes alive once the relay has let alice's link in.
    ASSERT_TRUE(TalkButtonShows(alice_, kNormalEdge));
    const auto played = [&] { return ReadSamples(speaker).size(); };

    // alice holds the talk button (it shows itself pressed) until bob's client has played the
    // tone and the phrase.
    ASSERT_TRUE(StartTalk(alice_, [&] { return played() > 0; })) << "the press was not taken";
    const size_t spoken = tone.size() + phrase.size();
    EXPECT_TRUE(Eventually([&] { return played() >= spoken; }, 60s)) << "bob played " << played() << " samples\n"
                                                                      << ServerLog();
    LetGo();
    const size_t atRelease = played();
    const std::vector<short> heard = ReadSamples(speaker);
    EXPECT_GT(BestMatch(said, heard, 0, tone.size() - 40, 0, 40), 0.95) << "the tone";
    EXPECT_GT(BestMatch(said, heard, tone.size(), phrase.size() - 40, long(tone.size()), 40), 0.85) << "the phrase";

    // The moderator comes in (which holds the members' voice), blocks speaking and writes a
    // line: once both clients logged it, they have taken the block before it, and both show
    // it with a grayed talk button.
    auto teacher = velor::test::PeerClient::SignIn(address_, 4010, u"teacher", u"teach123");
    ASSERT_TRUE(teacher);
    ASSERT_TRUE(teacher->Send(117, u"1;0"));
    ASSERT_TRUE(teacher->WaitFor(30));
    ASSERT_TRUE(teacher->Send(129, u""));
    ASSERT_TRUE(teacher->Send(119, u"EN C=0 listen now"));
    for (Client* c : {&alice_, &bob_}) {
        EXPECT_TRUE(Eventually([&] { return c->DailyLog("teacher").find("listen now") != std::string::npos; }, 60s))
            << c->user;
        EXPECT_TRUE(TalkButtonShows(*c, kGrayedEdge)) << c->user;
    }

    // Held for five seconds now, alice's talk button stays grayed and carries nothing to bob.
    // Bob's client may still be playing the end of the first talk: the two packets it holds
    // back at a talk's start and the buffer the microphone was filling at the release, under a
    // second (four capture buffers); five seconds of talk would be far more.
    HoldTalk(alice_);
    EXPECT_FALSE(Eventually([&] { return played() > atRelease + 4 * 2000; }, 5s))
        << "bob hears alice while speaking is blocked: " << played() - atRelease << " samples after the first talk";
    EXPECT_TRUE(TalkButtonShows(alice_, kGrayedEdge));
    LetGo();

    // Speaking allowed again: she is heard, going on where her microphone stopped at the first
    // talk (the blocked press took nothing from it).
    ASSERT_TRUE(teacher->Send(128, u""));
    ASSERT_TRUE(TalkButtonShows(alice_, kNormalEdge));
    const size_t before = played();
    ASSERT_TRUE(StartTalk(alice_, [&] { return played() > before; })) << "the press was not taken";
    EXPECT_TRUE(Eventually([&] { return played() >= before + 12000; }, 60s)) << "bob does not hear alice again";
    LetGo();
    EXPECT_GT(BestMatch(said, ReadSamples(speaker), before, 8000, long(before), 4000), 0.95);
}

}  // namespace
