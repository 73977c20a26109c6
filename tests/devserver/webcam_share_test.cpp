// Room webcam shares: links tied to members by address and their room's permission, frames
// relayed whole to the other sharing members, and every way a share ends.
#include "tests/devserver/server_fixture.h"

#include <functional>

namespace devserver {
namespace {

// A webcam frame: "@@@", a spare byte, the little-endian length, then `body`.
std::string WebcamFrame(std::string_view body, char spare = 'x')
{
    std::string f = "@@@";
    f += spare;
    const auto n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) {
        f += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    f += body;
    return f;
}

std::string Header(uint32_t length)
{
    std::string f = WebcamFrame({});
    for (int i = 0; i < 4; ++i) {
        f[4 + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    }
    return f;
}

class WebcamShareTest : public DevserverTest {
protected:
    // The moderator of room 2 comes in and allows the webcam; alice and bob enter with their
    // cameras, each from a host of its own.
    void SetUpRoom()
    {
        mod_ = Login(u"mod", u"m1", "127.0.0.9");
        mod_->Send(MSG_CHATROOM_ENTER, u"2;1");
        Expect(*mod_, MSG_CHATROOM_ENTER_NOW);
        mod_->Send(MSG_CHATROOM_ALLOW_WEBCAM);
        ExpectOnly(*mod_, {});  // a round trip: the room allows it before anyone else comes
        alice_ = Enter(u"alice", u"a1", "127.0.0.2", u"2;1");
        bob_ = Enter(u"bob", u"b1", "127.0.0.3", u"2;1");
    }

    std::unique_ptr<TestClient> Enter(std::u16string_view user, std::u16string_view password, const char* from,
                                      std::u16string_view enter)
    {
        auto client = Login(user, password, from);
        client->Send(MSG_CHATROOM_ENTER, enter);
        Expect(*client, MSG_CHATROOM_ENTER_NOW);
        // A round trip past the room's state (52 and the like), so the entering is done.
        client->Send(MSG_GET_CHATROOMS_LIST);
        for (auto frame = client->Next(); frame && frame->kind != MSG_CHATROOMS_LIST; frame = client->Next()) {
        }
        return client;
    }

    std::unique_ptr<TestClient> Share(const char* from)
    {
        auto link = std::make_unique<TestClient>(server_->SharePort(), 0, from);
        EXPECT_TRUE(link->connected());
        return link;
    }

    std::unique_ptr<TestClient> mod_, alice_, bob_;
};

TEST_F(WebcamShareTest, FramesReachTheOtherSharingMembersWhole)
{
    SetUpRoom();
    auto carol = Enter(u"carol", u"c1", "127.0.0.4", u"2;1");
    auto aliceLink = Share("127.0.0.2");
    auto bobLink = Share("127.0.0.3");
    auto carolLink = Share("127.0.0.4");
    ASSERT_TRUE(server_->WaitShareCount(3, 3s));

    // Two frames in one write and a frame of length 0 come out as they went in, spare byte and all.
    const std::string first = WebcamFrame("\xff\xd8 first jpeg \xff\xd9", '\x7f');
    const std::string second = WebcamFrame(std::string(70000, 'j'));
    const std::string empty = WebcamFrame({});
    ASSERT_TRUE(aliceLink->SendBytes(first + second + empty));
    for (TestClient* to : {bobLink.get(), carolLink.get()}) {
        EXPECT_EQ(to->NextBytes(first.size()), first);
        EXPECT_EQ(to->NextBytes(second.size()), second);
        EXPECT_EQ(to->NextBytes(empty.size()), empty);
    }

    // Split at every byte: each piece is a write of its own.
    const std::string frame = WebcamFrame("0123456789@@@abcdef");
    for (size_t cut = 1; cut < frame.size(); ++cut) {
        ASSERT_TRUE(bobLink->SendBytes(frame.substr(0, cut)));
        ASSERT_TRUE(bobLink->SendBytes(frame.substr(cut)));
        ASSERT_EQ(aliceLink->NextBytes(frame.size()), frame) << "cut at " << cut;
        ASSERT_EQ(carolLink->NextBytes(frame.size()), frame) << "cut at " << cut;
    }

    // Nobody gets their own frames back: after carol's frame reached alice, alice's answer is the
    // next thing carol sees.
    const std::string last = WebcamFrame("from carol");
    ASSERT_TRUE(carolLink->SendBytes(last));
    EXPECT_EQ(aliceLink->NextBytes(last.size()), last);
    EXPECT_EQ(bobLink->NextBytes(last.size()), last);
    const std::string answer = WebcamFrame("from alice");
    ASSERT_TRUE(aliceLink->SendBytes(answer));
    EXPECT_EQ(carolLink->NextBytes(answer.size()), answer);
}

TEST_F(WebcamShareTest, OnlyAMemberTheRoomLetsShareIsTiedToALink)
{
    struct Case {
        const char* name;
        std::u16string user, password, enter;  // enter empty: signed in, in no room
        bool allow;                            // the moderator allows the webcam first
        bool tied;
    };
    const Case cases[] = {
        {"allowed member with a camera", u"alice", u"a1", u"2;1", true, true},
        {"the moderator, without the permission", u"mod", u"m1", u"2;1", false, true},
        {"camera flag off", u"alice", u"a1", u"2;0", true, false},
        {"webcam not allowed in the room", u"alice", u"a1", u"2;1", false, false},
        {"a room without a moderator", u"alice", u"a1", u"1;1", false, false},
        {"signed in, in no room", u"alice", u"a1", u"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestClient> mod;
        if (c.allow) {
            mod = Enter(u"mod", u"m1", "127.0.0.9", u"2;1");
            mod->Send(MSG_CHATROOM_ALLOW_WEBCAM);
            ExpectOnly(*mod, {});  // a round trip: the room allows it
        }
        auto member = c.enter.empty() ? Login(c.user, c.password, "127.0.0.5")
                                      : Enter(c.user, c.password, "127.0.0.5", c.enter);
        // A link from another address never belongs to the member.
        auto stranger = Share("127.0.0.6");
        EXPECT_TRUE(stranger->WaitClosed());
        auto link = Share("127.0.0.5");
        if (c.tied) {
            EXPECT_TRUE(server_->WaitShareCount(1, 3s));
        } else {
            EXPECT_TRUE(link->WaitClosed());
        }
        link.reset();
        member.reset();
        mod.reset();
        ASSERT_TRUE(server_->WaitShareCount(0, 3s));
        ASSERT_TRUE(server_->WaitOnline(c.user, false, 3s));
        ASSERT_TRUE(server_->WaitOnline(u"mod", false, 3s));
    }
}

TEST_F(WebcamShareTest, BadInputClosesThatLinkOnly)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string relayed;  // what goes through before the fault
    };
    const Case cases[] = {
        {"length one past 4 MiB", Header(4 * 1024 * 1024 + 1), ""},
        {"length of 4 GiB - 1", Header(0xffffffffu), ""},
        {"not a frame", "GET / HTTP/1.0\r\n\r\n", ""},
        {"a frame then garbage", WebcamFrame("ok") + "@@x", WebcamFrame("ok")},
    };
    SetUpRoom();
    auto bobLink = Share("127.0.0.3");
    ASSERT_TRUE(server_->WaitShareCount(1, 3s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto aliceLink = Share("127.0.0.2");
        ASSERT_TRUE(server_->WaitShareCount(2, 3s));
        ASSERT_TRUE(aliceLink->SendBytes(c.bytes));
        EXPECT_TRUE(aliceLink->WaitClosed());
        EXPECT_TRUE(server_->WaitShareCount(1, 3s));
        // The member is still signed in and the other link still carries frames.
        EXPECT_TRUE(server_->IsOnline(u"alice"));
        EXPECT_EQ(bobLink->NextBytes(c.relayed.size()), c.relayed);
        const std::string frame = WebcamFrame("still here");
        auto again = Share("127.0.0.2");
        ASSERT_TRUE(server_->WaitShareCount(2, 3s));
        ASSERT_TRUE(bobLink->SendBytes(frame));
        EXPECT_EQ(again->NextBytes(frame.size()), frame);
        again.reset();
        ASSERT_TRUE(server_->WaitShareCount(1, 3s));
    }
}

TEST_F(WebcamShareTest, AFrameOfTheBoundIsRelayedWhole)
{
    SetUpRoom();
    auto aliceLink = Share("127.0.0.2");
    auto bobLink = Share("127.0.0.3");
    ASSERT_TRUE(server_->WaitShareCount(2, 3s));
    std::string body(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 31 % 251);
    }
    const std::string frame = WebcamFrame(body);
    ASSERT_TRUE(aliceLink->SendBytes(frame));
    EXPECT_TRUE(bobLink->NextBytes(frame.size(), 10s) == frame);
}

TEST_F(WebcamShareTest, TheShareEndsWithTheMembersPlaceInTheRoom)
{
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"leaving the room", [this] { alice_->Send(MSG_CHATROOM_LEAVE); }},
        {"entering again", [this] { alice_->Send(MSG_CHATROOM_ENTER, u"2;1"); }},
        {"permission withdrawn", [this] { mod_->Send(MSG_CHATROOM_DISALLOW_WEBCAM); }},
        {"the session ends", [this] { alice_.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpRoom();
        auto aliceLink = Share("127.0.0.2");
        auto modLink = Share("127.0.0.9");
        ASSERT_TRUE(server_->WaitShareCount(2, 3s));
        c.act();
        EXPECT_TRUE(aliceLink->WaitClosed());
        // The moderator's share goes on.
        EXPECT_TRUE(server_->WaitShareCount(1, 3s));
        modLink.reset();
        alice_.reset();
        bob_.reset();
        mod_.reset();
        ASSERT_TRUE(server_->WaitShareCount(0, 3s));
        ASSERT_TRUE(server_->WaitOnline(u"alice", false, 3s));
        ASSERT_TRUE(server_->WaitOnline(u"bob", false, 3s));
        ASSERT_TRUE(server_->WaitOnline(u"mod", false, 3s));
    }
}

TEST_F(WebcamShareTest, AFrameNotFinishedInTimeClosesTheLink)
{
    ServerOptions options;
    options.shareFrameTimeout = 300ms;
    server_->Stop();
    StartServer(options);
    SetUpRoom();
    auto aliceLink = Share("127.0.0.2");
    ASSERT_TRUE(server_->WaitShareCount(1, 3s));
    ASSERT_TRUE(aliceLink->SendBytes(WebcamFrame("whole")));
    ASSERT_TRUE(aliceLink->SendBytes(WebcamFrame("cut short").substr(0, 10)));
    EXPECT_TRUE(aliceLink->WaitClosed(10s));
    EXPECT_TRUE(Logged("a frame not finished in time"));
}

// A member who does not read misses whole frames; what it reads later is never torn.
TEST_F(WebcamShareTest, ASlowReaderMissesWholeFramesOnly)
{
    ServerOptions options;
    options.shareSendBufferCap = 256 * 1024;
    server_->Stop();
    StartServer(options);
    SetUpRoom();
    auto aliceLink = Share("127.0.0.2");
    auto bobLink = std::make_unique<TestClient>(server_->SharePort(), 4096, "127.0.0.3");
    ASSERT_TRUE(server_->WaitShareCount(2, 3s));
    // Far more than the cap and the kernel's buffers hold.
    constexpr int kFrames = 400;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(aliceLink->SendBytes(WebcamFrame(std::string(30000, static_cast<char>('A' + i % 26)))));
    }
    int whole = 0;
    for (;;) {
        const std::string header = bobLink->NextBytes(8, 2s);
        if (header.empty()) {
            break;
        }
        ASSERT_EQ(header.size(), 8u);
        ASSERT_EQ(header.substr(0, 3), "@@@");
        const std::string body = bobLink->NextBytes(30000, 3s);
        ASSERT_EQ(body.size(), 30000u);
        EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos) << "frame " << whole << " is torn";
        ++whole;
    }
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, kFrames);
}

}  // namespace
}  // namespace devserver
