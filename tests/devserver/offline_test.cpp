// Offline messages: kept in the store while the recipient is away, sent as kind 31 at the next
// sign-in in frames the client can hold, deleted only once the kernel has taken the whole frame,
// bounded per user with the sender told; and what the server learns survives a restart.
#include "tests/devserver/server_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace devserver {
namespace {

// The text of every kind 31 frame that came before the answer to a room list request, and how
// many frames carried it; any other kind fails the test.
std::pair<std::u16string, int> OfflineFrames(testing::TestClient& client)
{
    client.Send(MSG_GET_CHATROOMS_LIST);
    std::u16string text;
    int frames = 0;
    for (;;) {
        auto frame = client.Next();
        if (!frame.has_value() || frame->kind == MSG_CHATROOMS_LIST) {
            EXPECT_TRUE(frame.has_value()) << "no room list came back";
            return {text, frames};
        }
        EXPECT_EQ(frame->kind, MSG_OFFLINE_MESSAGES);
        EXPECT_LE(frame->payload.size() + 2, static_cast<size_t>(kMaxFrameLength));
        text += Text(*frame);
        ++frames;
    }
}

TEST_F(DevserverTest, OfflineMessagesAreKeptAndDeliveredAtTheNextLogin)
{
    auto alice = Login(u"alice", u"a1");
    alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;FA سلام");
    alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;FA \x01");  // a typing notice is not kept
    alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;EN C=255 hi there");
    ExpectOnly(*alice, {});
    EXPECT_EQ(server_->OfflineCount(u"bob"), 2u);

    auto bob = Login(u"bob", u"b1");
    EXPECT_EQ(Text(Expect(*bob, MSG_OFFLINE_MESSAGES)),
              u"27 alice;7;FA سلام;1700000000;"
              u"38 alice;17;EN C=255 hi there;1700000000;");
    EXPECT_TRUE(server_->WaitOfflineCount(u"bob", 0, 5s));
    ExpectOnly(*bob, {});

    // Delivered once only.
    bob.reset();
    ASSERT_TRUE(server_->WaitOnline(u"bob", false, 3s));
    bob = Login(u"bob", u"b1");
    ExpectOnly(*bob, {});
}

// What is kept for one user is bounded by a count and by the units of its records; at the bound
// the newest message is refused and its sender gets kind 25. What is kept goes out in order, in
// as many kind 31 frames as it takes to fit each under the frame limit.
TEST_F(DevserverTest, OfflineBoundsAndFramesTable)
{
    const std::u16string big(60000, u'x');
    struct Case {
        const char* name;
        size_t maxCount;    // 0: the default
        size_t send;        // messages alice sends
        std::u16string text;
        size_t kept;
        int frames;         // kind 31 frames at bob's sign-in
    };
    const Case cases[] = {
        {"200 short ones are kept, the 201st is refused", 0, 201, u"EN C=0 short", 200, 1},
        {"a smaller count bound", 3, 4, u"FA سلام", 3, 1},
        {"four long ones fill the units and take two frames", 0, 5, u"EN C=0 " + big, 4, 2},
        {"one too long for any frame is refused", 0, 1, u"EN C=0 " + std::u16string(163820, u'y'), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.reset();
        ServerOptions options;
        if (c.maxCount != 0) {
            options.maxOfflinePerUser = c.maxCount;
        }
        StartServer(options);
        auto alice = Login(u"alice", u"a1");
        std::u16string expected;
        for (size_t i = 0; i < c.send; ++i) {
            // Numbered, so that the order of delivery shows.
            const std::u16string text = c.text + u" " + Decimal(static_cast<int64_t>(i));
            ASSERT_TRUE(alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;" + text));
            if (i < c.kept) {
                expected += FormatOfflineRecord({u"alice", text, kNow});
            }
        }
        ExpectOnly(*alice, std::vector<uint16_t>(c.send - c.kept, MSG_SERVER_ERROR_25));
        EXPECT_EQ(server_->OfflineCount(u"bob"), c.kept);

        auto bob = Login(u"bob", u"b1");
        const auto [delivered, frames] = OfflineFrames(*bob);
        EXPECT_TRUE(delivered == expected);
        EXPECT_EQ(frames, c.frames);
        EXPECT_TRUE(server_->WaitOfflineCount(u"bob", 0, 5s));
    }
}

// A client that takes only the start of what is sent and drops the link loses nothing: what
// the kernel did not take whole is kept and comes at the next sign-in.
TEST_F(DevserverTest, AClientThatDropsDuringDeliveryGetsTheMessagesAgain)
{
    auto alice = Login(u"alice", u"a1");
    const std::u16string big(60000, u'x');
    std::u16string expected;
    for (int i = 0; i < 4; ++i) {
        const std::u16string text = u"EN C=0 " + big + Decimal(static_cast<int64_t>(i));
        alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;" + text);
        expected += FormatOfflineRecord({u"alice", text, kNow});
    }
    ExpectOnly(*alice, {});
    ASSERT_EQ(server_->OfflineCount(u"bob"), 4u);

    {
        auto slow = Connect(4096);
        slow->Send(MSG_HELO_SERVER, u"bob;b1;4.980116;0;");
        auto answer = slow->Next();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->kind, MSG_OK_BE_ONLINE);
    }  // closed with most of the messages unread
    ASSERT_TRUE(server_->WaitOnline(u"bob", false, 5s));
    const size_t left = server_->OfflineCount(u"bob");
    EXPECT_GT(left, 0u);

    auto bob = Login(u"bob", u"b1");
    const std::u16string delivered = OfflineFrames(*bob).first;
    // What was not taken whole the first time comes now, in order; nothing is lost.
    EXPECT_FALSE(delivered.empty());
    EXPECT_TRUE(expected.size() >= delivered.size() &&
                expected.compare(expected.size() - delivered.size(), delivered.size(), delivered) == 0);
    EXPECT_TRUE(server_->WaitOfflineCount(u"bob", 0, 5s));
}

// What the server learns while it runs is on disk at each change: offline messages, friendships
// made and ended, and requests still open are all there after a restart, and a delivered
// message stays delivered.
TEST_F(DevserverTest, WhatTheServerLearntSurvivesARestart)
{
    char folder[] = "/tmp/velor-devstate-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ServerOptions options;
    options.statePath = std::string(folder) + "/state.db";
    const auto restart = [&] {
        server_->Stop();
        server_.reset();
        StartServer(options);
    };
    restart();

    {
        auto bob = Login(u"bob", u"b1");
        bob->Send(MSG_ADD_ME, u"carol;");  // carol is away: the request waits
        ExpectOnly(*bob, {});
    }
    ASSERT_TRUE(server_->WaitOnline(u"bob", false, 3s));
    auto alice = Login(u"alice", u"a1");
    alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;FA سلام");
    alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;EN C=3 hello");
    {
        auto mod = Login(u"mod", u"m1");
        alice->Send(MSG_ADD_ME, u"mod;");
        Expect(*mod, MSG_ADD_FRIEND_REQUEST);
        mod->Send(MSG_ACCEPT_FRIEND, u"alice");
        EXPECT_EQ(Text(Expect(*alice, MSG_ACCEPT_YOU_9)), u"mod;Moderator:0;");
    }
    alice->Send(MSG_DELETE_FRIEND, u"سارا");
    ExpectOnly(*alice, {MSG_USER_CHANGE_STATE, MSG_USER_OFFLINE_4});  // mod, now a friend, left
    alice.reset();

    restart();
    alice = Connect();
    alice->Send(MSG_HELO_SERVER, u"alice;a1;4.980116;0;");
    const std::u16string answer = Text(Expect(*alice, MSG_OK_BE_ONLINE));
    EXPECT_NE(answer.find(u"mod;-1;0;Moderator;"), std::u16string::npos) << ToUtf8(answer);
    EXPECT_EQ(answer.find(u"سارا"), std::u16string::npos) << ToUtf8(answer);
    auto carol = Login(u"carol", u"c1");
    EXPECT_EQ(Text(Expect(*carol, MSG_ADD_FRIEND_REQUEST)), u"bob;Bob:-1;");
    auto bob = Login(u"bob", u"b1");
    EXPECT_TRUE(OfflineFrames(*bob).first == FormatOfflineRecord({u"alice", u"FA سلام", kNow}) +
                                                 FormatOfflineRecord({u"alice", u"EN C=3 hello", kNow}));
    ASSERT_TRUE(server_->WaitOfflineCount(u"bob", 0, 5s));
    bob.reset();
    carol.reset();
    alice.reset();

    restart();
    bob = Login(u"bob", u"b1");
    EXPECT_EQ(OfflineFrames(*bob).second, 0);
    server_->Stop();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace devserver
