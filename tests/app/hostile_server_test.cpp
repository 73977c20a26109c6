// The main window against a hostile server: malformed login answers, floods while a box is up,
// kinds outside the table, frames cut into single bytes or cut off, and the connection lost
// while a box of the dispatcher waits for the user. The client never crashes or hangs, keeps
// what it stored, and shows only the boxes its messages call for.
#include "tests/app/main_frame_fixture.h"
#include "tests/app/scripted_server.h"

#include "devserver/wire.h"

#include <string>

using namespace velor::platform;

namespace velor::test {
namespace {

// Declared ahead so that the std::function members of HostileCase can take a HostileServerTest&
// before the class itself is defined.
class HostileServerTest;

// What the server does once the client's hello arrived, and what the test then expects.
struct HostileCase {
    // Describes the case. PrintTo prints it, and the instantiation keeps only its letters and
    // digits to form the test's name.
    const char* what;
    // Sends the script; `self` gives the server and the fixture's state.
    std::function<void(HostileServerTest& self)> script;
    // Holds when the client is done with the script.
    std::function<bool(HostileServerTest& self)> settled;
    // Runs after `settled` has held. The test body then checks the stored settings and the window,
    // the same for every case.
    std::function<void(HostileServerTest& self)> check;
};

// GoogleTest finds this through argument-dependent lookup, so a failing case prints its
// description rather than the bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

// The public using-declarations make protected fixture members reachable from the lambdas in
// kCases. Those lambdas are free functions that only get a HostileServerTest&.
class HostileServerTest : public MainFrameTest, public ::testing::WithParamInterface<HostileCase> {
public:
    using MainFrameTest::boxes_;
    using MainFrameTest::frame_;
    using MainFrameTest::Friend;
    using MainFrameTest::PumpUntil;

    // The server's own record and one friend in a named group: a well-formed login answer.
    static std::u16string GoodAnswer()
    {
        // Four records, each ending in '|', with fields split by ';'. Several cases send this as
        // the first login answer before their hostile part.
        return u"alice;0;0;Alice;;0;|bob;-1;1;Bob;;-1;|Classmates;-1;0;;;0;|carol;1;1;Carol;;-1;|";
    }
    // A presence change: a user record with the state.
    static std::string Presence(const std::u16string& name, int state)
    {
        // For name "bob" and state 0, the payload is "bob;-1;1;bob;;0;|". The name fills two
        // fields, and the state is written in decimal.
        return ServerFrame(devserver::MSG_USER_CHANGE_STATE,
                           name + u";-1;1;" + name + u";;" + devserver::Decimal(state) + u";|");
    }
    static std::string AddMe(const std::u16string& name)
    {
        // For "dave", the payload is "dave;dave:0;".
        return ServerFrame(devserver::MSG_ADD_FRIEND_REQUEST, name + u";" + name + u":0;");
    }

    // Sends the frames, then a presence change of "zed", an unknown user, whom the client adds
    // once it has read everything before him.
    void SendThenMark(const std::string& bytes, bool byteByByte = false)
    {
        // The mark goes out in the same send, after the bytes. The client handles frames in order,
        // so Marked() becomes true only once everything before "zed" has been read. With
        // byteByByte, Send delivers the stream one byte at a time.
        ASSERT_TRUE(server->Send(bytes + Presence(u"zed", 0), byteByByte));
    }
    // True once the client has added "zed" to its friends.
    bool Marked() { return Friend("zed") != nullptr; }

    // Counts the frames of `kind` the server has received from the client. The flood case uses it
    // to wait for 20 MSG_ACCEPT_FRIEND answers.
    size_t Sent(uint16_t kind)
    {
        size_t n = 0;
        for (uint16_t k : server->ReceivedKinds())
            n += k == kind;
        return n;
    }

    // The first box of the program stays up, its modal loop running, until `release` holds;
    // `whileUp` runs once as it comes up. Later boxes are answered at once.
    void HoldFirstBox(std::function<void()> whileUp, std::function<bool()> release, int answer)
    {
        // Only the first CMyAppMessages box is held: the held_ test fails for every later one. Any
        // other dialog, and every later box, goes to the fixture's usual OnModalShown answer.
        CDialog::SetModalShownHandler([this, whileUp, release, answer](CDialog& d) {
            if (auto* box = dynamic_cast<CMyAppMessages*>(&d); box && !held_) {
                held_ = &d;
                // The held box is recorded like the others, so boxes_ counts it. In the flood
                // case, that gives 21 boxes: the held error box plus 20 questions.
                boxes_.push_back({box->m_strCaption.str(), box->m_strText.str(), box->m_nKind});
                whileUp();
                return;
            }
            OnModalShown(d);
        });
        // A 60-second deadline ends the box even if `release` never holds. The test then cannot
        // hang inside the modal loop; its later checks fail instead.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Runs while the modal loop idles. It ignores every dialog except the held one.
        CDialog::SetModalIdleHandler([this, release, answer, until](CDialog& d) {
            if (&d != held_)
                return;
            if (release() || std::chrono::steady_clock::now() > until) {
                // Set before EndDialog, so the `settled` checks waiting on released_ see it as
                // soon as the loop ends.
                released_ = true;
                d.EndDialog(answer);
            }
        });
    }

    std::unique_ptr<ScriptedServer> server;
    CDialog* held_ = nullptr;
    bool released_ = false;

protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // Tries up to 100 loopback addresses at the fixed port. Each address is 127.a.b.c with a
        // and c in 1..254 and b in 0..255, so a failed start can be retried on another address.
        std::mt19937 random(std::random_device{}());
        for (int tries = 0; tries < 100 && !server; ++tries) {
            address_ = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) + "." +
                       std::to_string(1 + random() % 254);
            server = ScriptedServer::Start(address_, uint16_t(SERVER_BASE_PORT));
        }
        ASSERT_TRUE(server);
        // Written during SetUp, before any case creates the frame.
        WriteFile("QuillantroServerIP", address_ + "\n");
    }
    void TearDown() override
    {
        // The idle handler is cleared before the fixture's teardown. The server is reset only
        // afterwards, so it outlives the frame's connection.
        CDialog::SetModalIdleHandler(nullptr);
        MainFrameTest::TearDown();
        server.reset();
    }
};

// A friend's record with a name of n characters.
std::u16string LongName(size_t n) { return std::u16string(n, u'x'); }

// Each script runs after the server has received the client's hello and the login is under way.
const HostileCase kCases[] = {
    {"a login answer whose last record runs past the payload",
     [](HostileServerTest& t) { t.SendThenMark(ServerFrame(devserver::MSG_OK_BE_ONLINE, u"alice;0;0;Alice;;0;|bob;-1;1;B")); },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         EXPECT_NE(t.Friend("bob"), nullptr);
     }},
    {"a login answer of the own record alone, cut short",
     [](HostileServerTest& t) { t.SendThenMark(ServerFrame(devserver::MSG_OK_BE_ONLINE, u"alice;")); },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) { EXPECT_TRUE(t.frame_->IsSignedIn()); }},
    {"an empty login answer: the name differs from the one typed",
     [](HostileServerTest& t) { t.SendThenMark(ServerFrame(devserver::MSG_OK_BE_ONLINE, u"")); },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         ASSERT_EQ(t.boxes_.size(), 1u);
         // An empty answer still signs in, but raises exactly one box, a warning.
         EXPECT_EQ(t.boxes_[0].caption, "Warning");
     }},
    {"records with empty names",
     [](HostileServerTest& t) {
         // Several records here have an empty first field.
         t.SendThenMark(ServerFrame(devserver::MSG_OK_BE_ONLINE, u"alice;0;0;;;0;|;-1;1;;;0;|;3;0;;;0;|;-1;1;;;-1;|"));
     },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         UpdateWindow(t.frame_->GetFriendsTree().m_hWnd);
     }},
    {"a huge friend's name",
     [](HostileServerTest& t) {
         t.SendThenMark(ServerFrame(devserver::MSG_OK_BE_ONLINE,
                                    u"alice;0;0;;;0;|" + LongName(100000) + u";-1;1;" + LongName(20000) + u";;0;|"));
     },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         UpdateWindow(t.frame_->GetFriendsTree().m_hWnd);
         // The 100000-character name must be found whole.
         EXPECT_NE(t.Friend(CString(std::string(100000, 'x').c_str())), nullptr);
     }},
    {"group indexes out of range",
     [](HostileServerTest& t) {
         t.SendThenMark(ServerFrame(devserver::MSG_OK_BE_ONLINE,
                                    u"alice;0;0;;;0;|big;2147483647;1;;;0;|huge;99999999999;1;;;0;|"
                                    u"low;-2147483648;1;;;0;|hdr;1024;0;;;0;|edge;1023;1;;;0;|"));
     },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         // "big" is refused, as an out-of-range group index is in the holder. "low" is kept and
         // "edge" at 1023 is kept.
         EXPECT_EQ(t.Friend("big"), nullptr);
         EXPECT_NE(t.Friend("low"), nullptr);
         EXPECT_NE(t.Friend("edge"), nullptr);
         UpdateWindow(t.frame_->GetFriendsTree().m_hWnd);
     }},
    {"a second login answer on the connection",
     [](HostileServerTest& t) {
         t.SendThenMark(ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer()) +
                        ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer()));
     },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         // A repeated login answer raises no box.
         EXPECT_TRUE(t.boxes_.empty());
     }},
    {"kinds outside the table and payloads of the wrong shape",
     [](HostileServerTest& t) {
         std::string bytes = ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer());
         // Kind numbers outside the table, each carrying a junk payload. Then come known kinds
         // with empty or too-short payloads.
         for (uint16_t kind : {uint16_t(57), uint16_t(99), uint16_t(151), uint16_t(0xFFFF), uint16_t(0x8000)})
             bytes += ServerFrame(kind, u"junk;1;2;3|");
         bytes += RawServerFrame(devserver::MSG_CHANGE_STATE_REQUEST, "");
         bytes += RawServerFrame(devserver::MSG_FILE_OFFER, "ab");
         bytes += RawServerFrame(devserver::MSG_VOICE_CONNECT_INFO, "");
         bytes += ServerFrame(devserver::MSG_USER_CHANGE_STATE, u"");
         bytes += ServerFrame(devserver::MSG_ADD_FRIEND_REQUEST, u"");
         bytes += ServerFrame(devserver::MSG_ACCEPT_YOU_9, u";");
         bytes += ServerFrame(devserver::MSG_FRIEND_REMOVED, u"nobody");
         t.SendThenMark(bytes);
     },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         EXPECT_TRUE(t.boxes_.empty());
         EXPECT_NE(t.Friend("bob"), nullptr);
     }},
    {"every frame cut into single bytes",
     [](HostileServerTest& t) {
         // The `true` makes every byte, including the mark's, arrive on its own.
         t.SendThenMark(ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer()) +
                            HostileServerTest::Presence(u"bob", 0),
                        true);
     },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         ASSERT_NE(t.Friend("bob"), nullptr);
         // The presence change, once reassembled from single bytes, sets bob's state to 0.
         EXPECT_EQ(t.Friend("bob")->state, 0);
     }},
    {"a flood of presence changes",
     [](HostileServerTest& t) {
         std::string bytes = ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer());
         for (int i = 0; i < 3000; ++i)
             bytes += HostileServerTest::Presence(i % 2 ? u"bob" : u"u" + devserver::Decimal(i % 200), i % 3 - 1);
         t.SendThenMark(bytes);
     },
     [](HostileServerTest& t) { return t.Marked(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         EXPECT_NE(t.Friend("u198"), nullptr);
         UpdateWindow(t.frame_->GetFriendsTree().m_hWnd);
     }},
    {"a lying frame length ends the connection",
     [](HostileServerTest& t) {
         ASSERT_TRUE(t.server->Send(ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer())));
         ASSERT_TRUE(t.PumpUntil([&] { return t.frame_->IsSignedIn(); }));
         // This follows sign-in. The case settles on sign-out, and the client is expected to be
         // trying to reconnect.
         ASSERT_TRUE(t.server->Send(std::string("\xff\xff\xff\x7f\x17\x00", 6)));
     },
     [](HostileServerTest& t) { return !t.frame_->IsSignedIn(); },
     [](HostileServerTest& t) { EXPECT_TRUE(t.frame_->IsReconnecting()); }},
    {"a disconnect in the middle of a frame",
     [](HostileServerTest& t) {
         ASSERT_TRUE(t.server->Send(ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer())));
         const std::string presence = HostileServerTest::Presence(u"bob", 0);
         // Half a presence frame, then the connection drops. The client must not wait for the
         // rest.
         ASSERT_TRUE(t.server->Send(presence.substr(0, presence.size() / 2)));
         ASSERT_TRUE(t.PumpUntil([&] { return t.frame_->IsSignedIn(); }));
         t.server->Drop();
     },
     [](HostileServerTest& t) { return !t.frame_->IsSignedIn(); },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsReconnecting());
         // Losing the connection empties the friends list.
         EXPECT_EQ(t.frame_->GetFriends().GetGroupCount(), 0);
         EXPECT_TRUE(t.boxes_.empty());
     }},
    // A box holds the dispatcher: what comes meanwhile waits in the socket, and is handled in
    // order once the box is closed.
    {"presence changes and add-friend questions flood in while a box is up",
     [](HostileServerTest& t) {
         // The hold is set before the answer is sent, so the first box, raised by
         // MSG_SERVER_ERROR_26, is the held one. The flood is sent while that box's modal loop
         // runs, and `release` is always true, so the first idle call ends it.
         t.HoldFirstBox(
             [&t] {
                 std::string bytes;
                 for (int i = 0; i < 500; ++i)
                     bytes += HostileServerTest::Presence(u"bob", i % 2 - 1);
                 for (int i = 0; i < 20; ++i)
                     bytes += HostileServerTest::AddMe(u"asker" + devserver::Decimal(i));
                 ASSERT_TRUE(t.server->Send(bytes + HostileServerTest::Presence(u"zed", 0)));
             },
             [] { return true; }, IDOK);
         ASSERT_TRUE(t.server->Send(ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer()) +
                                    ServerFrame(devserver::MSG_SERVER_ERROR_26, u"")));
     },
     [](HostileServerTest& t) { return t.released_ && t.Sent(devserver::MSG_ACCEPT_FRIEND) == 20; },
     [](HostileServerTest& t) {
         EXPECT_TRUE(t.frame_->IsSignedIn());
         // 21 = the held error box plus 20 add-friend questions, each answered at once after the
         // box closes.
         ASSERT_EQ(t.boxes_.size(), 21u);
         EXPECT_EQ(t.boxes_[0].caption, "Error");
         EXPECT_EQ(t.boxes_[20].caption, "Add friend...");
         EXPECT_NE(t.Friend("asker19"), nullptr);
     }},
    {"the connection lost while the add-friend question is up",
     [](HostileServerTest& t) {
         // The server drops while the question is up. The box is released only once the client has
         // noticed the sign-out, and is then answered IDYES.
         t.HoldFirstBox([&t] { t.server->Drop(); }, [&t] { return !t.frame_->IsSignedIn(); }, IDYES);
         ASSERT_TRUE(t.server->Send(ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer()) +
                                    HostileServerTest::AddMe(u"dave")));
     },
     [](HostileServerTest& t) { return t.released_; },
     [](HostileServerTest& t) {
         EXPECT_FALSE(t.frame_->IsSignedIn());
         // The IDYES answer comes after the connection is gone, so dave is not added.
         EXPECT_EQ(t.Friend("dave"), nullptr);
         EXPECT_EQ(t.frame_->GetFriends().GetGroupCount(), 0);
     }},
    {"the user signs out while a friend's removal is told",
     [](HostileServerTest& t) {
         // Here the user signs out from inside the held box.
         t.HoldFirstBox([] { DisconnectFromServer(); }, [&t] { return !t.frame_->IsSignedIn(); }, IDOK);
         ASSERT_TRUE(t.server->Send(ServerFrame(devserver::MSG_OK_BE_ONLINE, HostileServerTest::GoodAnswer()) +
                                    ServerFrame(devserver::MSG_FRIEND_REMOVED, u"bob")));
     },
     [](HostileServerTest& t) { return t.released_; },
     [](HostileServerTest& t) {
         EXPECT_FALSE(t.frame_->IsSignedIn());
         // Unlike a dropped connection, a sign-out by the user starts no reconnection.
         EXPECT_FALSE(t.frame_->IsReconnecting());
         EXPECT_EQ(t.frame_->GetFriends().GetGroupCount(), 0);
     }},
};

TEST_P(HostileServerTest, TheClientSurvivesAndKeepsItsSettings)
{
    const HostileCase& c = GetParam();
    CreateFrame();
    // Stored before the login; the last lines of the test read it back.
    frame_->SetSetting("kept", "Mine");
    WriteFile("nowait", "");
    // The fixture's login dialog will be answered with this user and password.
    loginAnswers_.push_back({"alice", "alice123", true, IDOK});
    frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
    // Scripts assume the hello has arrived, so they do not send before the client is connected.
    ASSERT_TRUE(PumpUntil([&] { return server->HelloReceived(); }));
    c.script(*this);
    // The case's description is printed if `settled` never holds.
    ASSERT_TRUE(PumpUntil([&] { return c.settled(*this); })) << c.what;
    c.check(*this);
    // Nothing stored was lost, and the window still answers.
    EXPECT_EQ(frame_->GetSetting("Mine"), "kept");
    EXPECT_EQ(frame_->GetSetting("LastUser"), "alice");
    EXPECT_TRUE(::IsWindow(frame_->m_hWnd));
}

// GoogleTest needs unique names made of letters, digits or underscores. For example, "a huge
// friend's name" becomes "ahugefriendsname".
INSTANTIATE_TEST_SUITE_P(Cases, HostileServerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

}  // namespace
}  // namespace velor::test
