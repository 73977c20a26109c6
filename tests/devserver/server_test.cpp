#include "tests/devserver/server_fixture.h"

#include <thread>

namespace devserver {
namespace {

TEST_F(DevserverTest, HelloIsAnsweredOrRefused)
{
    struct Case {
        const char* name;
        std::u16string hello;
        uint16_t answer;
    };
    const Case cases[] = {
        {"unknown user", u"nobody;x;4.980116;0;", MSG_LOGIN_DENIED_1},
        {"wrong password", u"alice;A1;4.980116;0;", MSG_LOGIN_DENIED_2},
        {"unreadable hello", u"alice", MSG_LOGIN_DENIED_0},
        {"empty hello", u"", MSG_LOGIN_DENIED_0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Connect();
        client->Send(MSG_HELO_SERVER, c.hello);
        auto frame = client->Next();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->kind, c.answer);
        EXPECT_TRUE(frame->payload.empty());
        EXPECT_TRUE(client->WaitClosed());  // a refused client is let go
    }
    EXPECT_TRUE(Logged("login refused with kind 2: wrong password for 'alice'"));

    // The name is found without regard to ASCII case; the answer confirms the stored name.
    auto alice = Connect();
    alice->Send(MSG_HELO_SERVER, u"ALICE;a1;4.980116;0;");
    Frame answer = Expect(*alice, MSG_OK_BE_ONLINE);
    // Own record, the group header, then the friends last to first (the client puts each at
    // the front of its group).
    EXPECT_EQ(Text(answer), u"alice;-1;0;Alice;;0;|"
                            u"Work;1;0;Work;;0;|"
                            u"سارا;-1;0;سارا رضایی;;-1;|"
                            u"carol;1;1;Carol;;-1;|"
                            u"bob;-1;0;Bob;;-1;|");
    EXPECT_TRUE(server_->IsOnline(u"alice"));

    auto again = Connect();
    again->Send(MSG_HELO_SERVER, u"alice;a1;4.980116;0;");
    EXPECT_EQ(Expect(*again, MSG_LOGIN_DENIED_56).payload, "");
    EXPECT_TRUE(again->WaitClosed());
    EXPECT_TRUE(server_->IsOnline(u"alice"));  // the first session is untouched
    ExpectOnly(*alice, {});
}

TEST_F(DevserverTest, PersianAccountSignsInAndFriendsSeeItsState)
{
    auto alice = Login(u"alice", u"a1");
    auto sara = Connect();
    sara->Send(MSG_HELO_SERVER, u"سارا;s1;4.980116;0;");
    EXPECT_EQ(Text(Expect(*sara, MSG_OK_BE_ONLINE)), u"سارا;-1;0;سارا رضایی;;0;|alice;-1;0;Alice;;0;|");
    EXPECT_EQ(Text(Expect(*alice, MSG_USER_CHANGE_STATE)), u"سارا;-1;0;سارا رضایی;;0;|");
}

TEST_F(DevserverTest, PresenceReachesFriendsOnLoginStateChangeAndLogout)
{
    auto alice = Login(u"alice", u"a1");

    auto bob = Login(u"bob", u"b1");
    EXPECT_EQ(Text(Expect(*alice, MSG_USER_CHANGE_STATE)), u"bob;-1;0;Bob;;0;|");

    // carol sits in alice's named group, so her record carries its index and a user flag.
    auto carol = Login(u"carol", u"c1");
    EXPECT_EQ(Text(Expect(*alice, MSG_USER_CHANGE_STATE)), u"carol;1;1;Carol;;0;|");
    ExpectOnly(*bob, {});  // carol is no friend of bob

    bob->SendBytes(EncodeFrame(MSG_CHANGE_STATE_REQUEST, Int32Payload(2)));
    EXPECT_EQ(Text(Expect(*alice, MSG_USER_CHANGE_STATE)), u"bob;-1;0;Bob;;2;|");

    // A friend who signs in later sees bob's current state.
    alice.reset();
    EXPECT_EQ(Text(Expect(*bob, MSG_USER_CHANGE_STATE)), u"alice;-1;0;Alice;;-1;|");
    EXPECT_EQ(Text(Expect(*bob, MSG_USER_OFFLINE_4)), u"alice");
    alice = Connect();
    alice->Send(MSG_HELO_SERVER, u"alice;a1;4.980116;0;");
    const std::u16string answer = Text(Expect(*alice, MSG_OK_BE_ONLINE));
    EXPECT_NE(answer.find(u"|bob;-1;0;Bob;;2;|"), std::u16string::npos) << ToUtf8(answer);
    EXPECT_NE(answer.find(u"|carol;1;1;Carol;;0;|"), std::u16string::npos) << ToUtf8(answer);
    EXPECT_EQ(Text(Expect(*bob, MSG_USER_CHANGE_STATE)), u"alice;-1;0;Alice;;0;|");

    // A negative state is refused; nobody is told.
    bob->SendBytes(EncodeFrame(MSG_CHANGE_STATE_REQUEST, Int32Payload(-1)));
    ExpectOnly(*bob, {});
    ExpectOnly(*alice, {});
}

TEST_F(DevserverTest, PrivateMessagesAreRelayedOnline)
{
    auto alice = Login(u"alice", u"a1");
    auto bob = Login(u"bob", u"b1");
    Expect(*alice, MSG_USER_CHANGE_STATE);

    const std::u16string texts[] = {u"EN C=255 hi", u"FA سلام", u"FA \x01", u"EN C=0 a;b;c"};
    for (const auto& text : texts) {
        alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;" + text);
        EXPECT_EQ(Text(Expect(*bob, MSG_PRIVATE_MESSAGE)), u"alice;" + text);
    }
    // Any known account can be written to, friend or not; the recipient's name folds case.
    auto carol = Login(u"carol", u"c1");
    Expect(*alice, MSG_USER_CHANGE_STATE);
    bob->Send(MSG_SEND_PRIVATE_MESSAGE, u"CAROL;EN C=1 hey");
    EXPECT_EQ(Text(Expect(*carol, MSG_PRIVATE_MESSAGE)), u"bob;EN C=1 hey");

    // Nobody to give it to, or no recipient at all: dropped with a log line.
    alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"nobody;EN C=1 x");
    alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"no recipient");
    ExpectOnly(*alice, {});
    EXPECT_TRUE(Logged("private message to unknown user 'nobody' dropped"));
    EXPECT_TRUE(Logged("private message without recipient dropped"));
}

TEST_F(DevserverTest, RoomListEnterMessageAndLeave)
{
    auto alice = Login(u"alice", u"a1");
    auto bob = Login(u"bob", u"b1");
    Expect(*alice, MSG_USER_CHANGE_STATE);

    alice->Send(MSG_GET_CHATROOMS_LIST);
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOMS_LIST)), u"Lobby=1;Class=2;");

    alice->Send(MSG_CHATROOM_ENTER, u"1;0");
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_ENTER_NOW)), u"1;127.0.0.1;1;1;" + VoicePortText(1) + u";0;Lobby;alice;Alice;0,0,0;");

    bob->Send(MSG_CHATROOM_ENTER, u"1;1");
    EXPECT_EQ(Text(Expect(*bob, MSG_CHATROOM_ENTER_NOW)),
              u"1;127.0.0.1;1;2;" + VoicePortText(1) + u";0;Lobby;alice;Alice;0,0,0;bob;Bob;0,0,0;");
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_USER_CHANGE_STATE)), u"bob;Bob;0;0;0;");

    bob->Send(MSG_SEND_CHATROOM_MESSAGE, u"EN C=3 hello room");
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_MESSAGE)), u"bob;EN C=3 hello room");
    ExpectOnly(*bob, {});  // the sender shows its own line

    bob->Send(MSG_CHATROOM_LEAVE);
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_USER_CHANGE_STATE)), u"bob;Bob;2;0;0;");
    bob->Send(MSG_SEND_CHATROOM_MESSAGE, u"FA outside");
    ExpectOnly(*alice, {});

    // Entering another room leaves the first; a lost connection leaves too.
    bob->Send(MSG_CHATROOM_ENTER, u"1;0");
    Expect(*bob, MSG_CHATROOM_ENTER_NOW);
    Expect(*alice, MSG_CHATROOM_USER_CHANGE_STATE);
    alice->Send(MSG_CHATROOM_ENTER, u"2;0");
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_ENTER_NOW)), u"2;127.0.0.1;2;1;" + VoicePortText(2) + u";0;Class;alice;Alice;0,0,0;");
    EXPECT_EQ(Text(Expect(*bob, MSG_CHATROOM_USER_CHANGE_STATE)), u"alice;Alice;2;0;0;");
    alice->Send(MSG_CHATROOM_ENTER, u"1;0");
    Expect(*alice, MSG_CHATROOM_ENTER_NOW);
    Expect(*bob, MSG_CHATROOM_USER_CHANGE_STATE);
    alice.reset();
    EXPECT_EQ(Text(Expect(*bob, MSG_CHATROOM_USER_CHANGE_STATE)), u"alice;Alice;2;0;0;");
    Expect(*bob, MSG_USER_CHANGE_STATE);
    Expect(*bob, MSG_USER_OFFLINE_4);

    // A room that does not exist.
    bob->Send(MSG_CHATROOM_ENTER, u"99;0");
    EXPECT_EQ(Expect(*bob, MSG_SERVER_ERROR_25).payload, "");
}

TEST_F(DevserverTest, ModeratorPermissionsReachTheOtherMembers)
{
    auto alice = Login(u"alice", u"a1");
    auto bob = Login(u"bob", u"b1");
    Expect(*alice, MSG_USER_CHANGE_STATE);
    auto mod = Login(u"mod", u"m1");

    alice->Send(MSG_CHATROOM_ENTER, u"2;0");
    Expect(*alice, MSG_CHATROOM_ENTER_NOW);
    mod->Send(MSG_CHATROOM_ENTER, u"2;0");
    EXPECT_EQ(Text(Expect(*mod, MSG_CHATROOM_ENTER_NOW)),
              u"2;127.0.0.1;2;2;" + VoicePortText(2) + u";0;Class;alice;Alice;0,0,0;mod;Moderator;0,2,0;");
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_USER_CHANGE_STATE)), u"mod;Moderator;0;2;0;");
    Expect(*alice, MSG_CHATROOM_SPEAK_BLOCKED);  // the moderator holds the voice

    // Only a moderator's permission kinds count.
    alice->Send(MSG_CHATROOM_ALLOW_SPEAK);
    ExpectOnly(*mod, {});
    ExpectOnly(*alice, {});

    struct Case {
        uint16_t sent;
        uint16_t told;
    };
    const Case cases[] = {
        {MSG_CHATROOM_ALLOW_SPEAK, MSG_CHATROOM_SPEAK_ALLOWED},
        {MSG_CHATROOM_DISALLOW_SPEAK, MSG_CHATROOM_SPEAK_BLOCKED},
        {MSG_CHATROOM_ALLOW_WEBCAM, MSG_CHATROOM_WEBCAM_FLAG_ON},
        {MSG_CHATROOM_DISALLOW_WEBCAM, MSG_CHATROOM_WEBCAM_FLAG_OFF},
        {MSG_CHATROOM_ALLOW_WRITE, MSG_CHATROOM_WRITE_FLAG_ON},
        {MSG_CHATROOM_DISALLOW_WRITE, MSG_CHATROOM_WRITE_FLAG_OFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        mod->Send(c.sent);
        EXPECT_EQ(Expect(*alice, c.told).payload, "");
        ExpectOnly(*mod, {});
    }

    // Writing is off: alice's lines go nowhere, the moderator's still do; a member who comes in
    // now learns it at once, after its own answer.
    alice->Send(MSG_SEND_CHATROOM_MESSAGE, u"EN C=0 muted");
    ExpectOnly(*mod, {});
    mod->Send(MSG_SEND_CHATROOM_MESSAGE, u"EN C=0 listen");
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_MESSAGE)), u"mod;EN C=0 listen");
    bob->Send(MSG_CHATROOM_ENTER, u"2;0");
    Expect(*bob, MSG_CHATROOM_ENTER_NOW);
    ExpectOnly(*bob, {MSG_CHATROOM_WRITE_FLAG_OFF});
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_USER_CHANGE_STATE)), u"bob;Bob;0;0;0;");

    // With the last moderator gone nobody could give the voice back: it is given now.
    mod.reset();
    EXPECT_EQ(Text(Expect(*alice, MSG_CHATROOM_USER_CHANGE_STATE)), u"mod;Moderator;2;2;0;");
    Expect(*alice, MSG_CHATROOM_SPEAK_ALLOWED);
    ExpectOnly(*bob, {MSG_CHATROOM_USER_CHANGE_STATE, MSG_CHATROOM_SPEAK_ALLOWED});
}

TEST_F(DevserverTest, LinkNegotiationIsRelayedBetweenTwoClients)
{
    auto alice = Login(u"alice", u"a1");
    auto bob = Login(u"bob", u"b1");
    Expect(*alice, MSG_USER_CHANGE_STATE);

    const uint16_t nameKinds[] = {
        MSG_VOICE_REQUEST,      MSG_VOICE_ACCEPT,      MSG_VOICE_REFUSE,      MSG_VOICE_BUSY,
        MSG_VOICE_ABORT,        MSG_WEBCAM_REQUEST,    MSG_WEBCAM_ACCEPT,     MSG_WEBCAM_REFUSE,
        MSG_WEBCAM_BUSY,        MSG_FILE_ACCEPT,       MSG_FILE_REFUSE,       MSG_FILE_BUSY,
        MSG_TRANSFER_ABORT,     MSG_BLACKBOARD_REQUEST, MSG_BLACKBOARD_ACCEPT, MSG_BLACKBOARD_REFUSE,
        MSG_BLACKBOARD_BUSY,
    };
    for (uint16_t kind : nameKinds) {
        SCOPED_TRACE(kind);
        alice->Send(kind, u"bob;");
        EXPECT_EQ(Text(Expect(*bob, kind)), u"alice");  // the whole text is the sender's name
        bob->Send(kind, u"ALICE;");
        EXPECT_EQ(Text(Expect(*alice, kind)), u"bob");
    }

    const uint16_t wordKinds[] = {MSG_VOICE_CONNECT_INFO, MSG_FILE_CONNECT_INFO, MSG_BLACKBOARD_CONNECT_INFO,
                                  MSG_WEBCAM_CONNECT_INFO};
    for (uint16_t kind : wordKinds) {
        SCOPED_TRACE(kind);
        bob->SendWords(kind, 4011, 31999, u"alice;127.0.0.1;");
        const Frame frame = Expect(*alice, kind);
        EXPECT_EQ(frame.payload, WordsPayload(4011, 31999, u"bob;127.0.0.1;"));
    }
    alice->SendWords(MSG_SEND_FILE_REQUEST, 123456, 0, u"bob;notes.txt;;");
    EXPECT_EQ(Expect(*bob, MSG_SEND_FILE_REQUEST).payload, WordsPayload(123456, 0, u"alice;notes.txt;;"));

    // A peer who is not online gets nothing, and the asker hears nothing back.
    alice->Send(MSG_VOICE_REQUEST, u"carol;");
    alice->SendWords(MSG_VOICE_CONNECT_INFO, 4011, 5, u"carol;127.0.0.1;");
    ExpectOnly(*alice, {});
    EXPECT_TRUE(Logged("kind 14 for 'carol', who is not online, dropped"));
}

TEST_F(DevserverTest, AddFriendRequestsAndAnswers)
{
    auto bob = Login(u"bob", u"b1");
    auto carol = Login(u"carol", u"c1");

    bob->Send(MSG_ADD_ME, u"nobody;");
    EXPECT_EQ(Text(Expect(*bob, MSG_ADD_FRIEND_INVALID)), u"nobody");

    // An answer nobody asked for does nothing.
    carol->Send(MSG_ACCEPT_FRIEND, u"bob");
    ExpectOnly(*bob, {});

    bob->Send(MSG_ADD_ME, u"carol;");
    EXPECT_EQ(Text(Expect(*carol, MSG_ADD_FRIEND_REQUEST)), u"bob;Bob:0;");
    carol->Send(MSG_REFUSE_FRIEND, u"bob");
    EXPECT_EQ(Text(Expect(*bob, MSG_ADD_FRIEND_REFUSED)), u"carol");

    bob->Send(MSG_ADD_ME, u"carol;");
    Expect(*carol, MSG_ADD_FRIEND_REQUEST);
    carol->Send(MSG_ACCEPT_FRIEND, u"bob");
    EXPECT_EQ(Text(Expect(*bob, MSG_ACCEPT_YOU_9)), u"carol;Carol:0;");
    // Friends now: presence flows both ways.
    carol->SendBytes(EncodeFrame(MSG_CHANGE_STATE_REQUEST, Int32Payload(1)));
    EXPECT_EQ(Text(Expect(*bob, MSG_USER_CHANGE_STATE)), u"carol;-1;0;Carol;;1;|");

    bob->Send(MSG_DELETE_FRIEND, u"carol");
    EXPECT_EQ(Text(Expect(*carol, MSG_FRIEND_REMOVED)), u"bob");
    carol->SendBytes(EncodeFrame(MSG_CHANGE_STATE_REQUEST, Int32Payload(0)));
    ExpectOnly(*bob, {});

    // A request to someone offline waits for their next login, after the login answer.
    carol.reset();
    ASSERT_TRUE(server_->WaitOnline(u"carol", false, 3s));
    bob->Send(MSG_ADD_ME, u"carol;");
    ExpectOnly(*bob, {});
    carol = Login(u"carol", u"c1");
    EXPECT_EQ(Text(Expect(*carol, MSG_ADD_FRIEND_REQUEST)), u"bob;Bob:0;");
}

TEST_F(DevserverTest, ScriptedFramesAndReceivedLog)
{
    auto alice = Login(u"alice", u"a1");
    const std::string raw = EncodeFrame(MSG_SERVER_ERROR_26, {}) + EncodeFrame(99, EncodeText(u"odd kind"));
    ASSERT_TRUE(server_->SendRaw(u"ALICE", raw));
    EXPECT_EQ(alice->NextBytes(raw.size()), raw);
    EXPECT_FALSE(server_->SendRaw(u"bob", raw));  // not online

    alice->Send(MSG_KEEP_ALIVE);
    EXPECT_TRUE(server_->WaitForReceived(
        [](const ReceivedFrame& r) { return r.user == u"alice" && r.frame.kind == MSG_KEEP_ALIVE; }, 3s));

    // The next hello of bob gets exactly the test's bytes: a login answer with a further
    // frame in the same write; bob is signed in for relays.
    const std::string answer = EncodeFrame(MSG_OK_BE_ONLINE, EncodeText(u"bob;-1;0;Bob;;0;|")) +
                               EncodeFrame(MSG_PRIVATE_MESSAGE, EncodeText(u"alice;EN C=0 early"));
    server_->ScriptNextHello({u"bob", answer, true, false});
    auto bob = Connect();
    bob->Send(MSG_HELO_SERVER, u"bob;b1;4.980116;0;");
    EXPECT_EQ(bob->NextBytes(answer.size()), answer);
    ASSERT_TRUE(server_->WaitOnline(u"bob", true, 3s));
    alice->Send(MSG_SEND_PRIVATE_MESSAGE, u"bob;EN C=0 hi");
    EXPECT_EQ(Text(Expect(*bob, MSG_PRIVATE_MESSAGE)), u"alice;EN C=0 hi");

    // A scripted refusal with any further bytes, then the close.
    const std::string refusal = EncodeFrame(MSG_OLD_VERSION, EncodeText(u"Please update")) +
                                EncodeFrame(MSG_KEEP_ALIVE, {});
    server_->ScriptNextHello({u"", refusal, false, true});
    auto carol = Connect();
    carol->Send(MSG_HELO_SERVER, u"carol;c1;4.980116;0;");
    EXPECT_EQ(carol->NextBytes(refusal.size()), refusal);
    EXPECT_TRUE(carol->WaitClosed());
    EXPECT_FALSE(server_->IsOnline(u"carol"));

    // A scripted login answer that signs the user in and then closes: once the connection is
    // gone, so is the user (friends see the sign-out; a new login is not refused as a double).
    server_->ScriptNextHello({u"carol", EncodeFrame(MSG_OK_BE_ONLINE, EncodeText(u"carol;-1;0;Carol;;0;|")), true, true});
    auto carol2 = Connect();
    carol2->Send(MSG_HELO_SERVER, u"carol;c1;4.980116;0;");
    EXPECT_TRUE(carol2->WaitClosed());
    EXPECT_TRUE(server_->WaitOnline(u"carol", false, 3s));

    const auto received = server_->ReceivedFrames();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().frame.kind, MSG_HELO_SERVER);
    EXPECT_TRUE(received.front().user.empty());  // before the hello is settled
}

TEST_F(DevserverTest, BadInputClosesOnlyThatClient)
{
    auto alice = Login(u"alice", u"a1");
    auto bob = Login(u"bob", u"b1");
    Expect(*alice, MSG_USER_CHANGE_STATE);

    struct Case {
        const char* name;
        std::string bytes;
        const char* log;
        bool signedIn = false;  // kinds that only a signed-in sender gets checked for
    };
    auto header = [](int32_t length, uint16_t kind) {
        std::string h = Int32Payload(length);
        h.push_back(static_cast<char>(kind & 0xFF));
        h.push_back(static_cast<char>(kind >> 8));
        return h;
    };
    const Case cases[] = {
        {"negative length", header(-5, MSG_HELO_SERVER), "frame length -5 outside"},
        {"length 0", header(0, MSG_HELO_SERVER), "frame length 0 outside"},
        {"length 1", header(1, MSG_HELO_SERVER), "frame length 1 outside"},
        {"huge length", header(0x7FFFFFFF, MSG_HELO_SERVER), "frame length 2147483647 outside"},
        {"one past the cap", header(kMaxFrameLength + 2, MSG_HELO_SERVER), "outside"},
        {"odd text length", header(5, MSG_HELO_SERVER) + "abc", "odd payload length 3"},
        {"garbage", std::string("\x13\x37GET / HTTP/1.0\r\n\r\n"), "outside"},
        {"state payload of 2 bytes", header(4, MSG_CHANGE_STATE_REQUEST) + "xy", "kind 150 needs exactly 4", true},
        {"connect info without its words", header(6, MSG_VOICE_CONNECT_INFO) + "abcd", "shorter than its two words", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool signedIn = c.signedIn;
        std::unique_ptr<TestClient> client = signedIn ? Login(u"carol", u"c1") : Connect();
        if (signedIn) {
            Expect(*alice, MSG_USER_CHANGE_STATE);
        }
        client->SendBytes(c.bytes);
        EXPECT_TRUE(client->WaitClosed());
        EXPECT_TRUE(Logged(c.log)) << c.log;
        if (signedIn) {
            // Friends learn that the server cut carol off.
            EXPECT_EQ(Text(Expect(*alice, MSG_USER_CHANGE_STATE)), u"carol;1;1;Carol;;-1;|");
            EXPECT_EQ(Text(Expect(*alice, MSG_USER_OFFLINE_7)), u"carol");
            ASSERT_TRUE(server_->WaitOnline(u"carol", false, 3s));
        }
        // The others are still served.
        bob->Send(MSG_SEND_PRIVATE_MESSAGE, u"alice;EN C=0 still here");
        EXPECT_EQ(Text(Expect(*alice, MSG_PRIVATE_MESSAGE)), u"bob;EN C=0 still here");
    }
    EXPECT_TRUE(Logged("bad frame"));

    // A frame cut short by the client's close is no frame; a frame before a hello is ignored.
    {
        auto client = Connect();
        client->SendBytes(header(40, MSG_HELO_SERVER) + "ab");
        client->Close();
        auto early = Connect();
        early->Send(MSG_SEND_PRIVATE_MESSAGE, u"alice;EN C=0 sneaky");
        early->Send(MSG_HELO_SERVER, u"carol;c1;4.980116;0;");
        Expect(*early, MSG_OK_BE_ONLINE);
        Expect(*alice, MSG_USER_CHANGE_STATE);
    }
    EXPECT_TRUE(Logged("bytes of an unfinished frame at close"));
    EXPECT_TRUE(Logged("kind 102 before hello ignored"));
    Expect(*alice, MSG_USER_CHANGE_STATE);
    Expect(*alice, MSG_USER_OFFLINE_4);
    ExpectOnly(*alice, {});
}

TEST_F(DevserverTest, ASlowReaderIsCutOffWithoutHoldingBackTheOthers)
{
    server_.reset();
    ServerOptions options;
    options.sendBufferCap = 256 * 1024;
    StartServer(options);

    auto alice = Login(u"alice", u"a1");
    auto carol = Login(u"carol", u"c1");
    Expect(*alice, MSG_USER_CHANGE_STATE);
    // bob signs in and then never reads again.
    auto bob = std::make_unique<TestClient>(server_->Port(), 4096);
    bob->Send(MSG_HELO_SERVER, u"bob;b1;4.980116;0;");
    Expect(*bob, MSG_OK_BE_ONLINE);
    Expect(*alice, MSG_USER_CHANGE_STATE);

    const std::u16string big = u"bob;EN C=0 " + std::u16string(100000, u'z');
    bool cut = false;
    for (int i = 0; i < 400 && !cut; ++i) {
        carol->Send(MSG_SEND_PRIVATE_MESSAGE, big);
        if (i % 10 == 9) {
            cut = !server_->IsOnline(u"bob");
        }
    }
    ASSERT_TRUE(server_->WaitOnline(u"bob", false, 10s));
    EXPECT_TRUE(Logged("send buffer full"));
    EXPECT_EQ(Text(Expect(*alice, MSG_USER_CHANGE_STATE)), u"bob;-1;0;Bob;;-1;|");
    EXPECT_EQ(Text(Expect(*alice, MSG_USER_OFFLINE_7)), u"bob");
    carol->Send(MSG_SEND_PRIVATE_MESSAGE, u"alice;EN C=0 fine");
    EXPECT_EQ(Text(Expect(*alice, MSG_PRIVATE_MESSAGE)), u"carol;EN C=0 fine");
}

TEST_F(DevserverTest, SilentConnectionsAreClosed)
{
    server_.reset();
    ServerOptions options;
    options.helloTimeout = 200ms;
    options.idleTimeout = 600ms;
    StartServer(options);
    auto silent = Connect();
    auto alice = Login(u"alice", u"a1");
    auto bob = Login(u"bob", u"b1");
    Expect(*alice, MSG_USER_CHANGE_STATE);
    EXPECT_TRUE(silent->WaitClosed(5s));
    EXPECT_TRUE(Logged("no hello in time"));

    // alice keeps sending keep-alives; bob, signed in, falls silent and is taken as gone,
    // so he can sign in again.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (server_->IsOnline(u"bob") && std::chrono::steady_clock::now() < until) {
        alice->Send(MSG_KEEP_ALIVE);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(server_->IsOnline(u"bob"));
    EXPECT_TRUE(bob->WaitClosed());
    EXPECT_TRUE(Logged("(bob): silent for too long"));
    EXPECT_TRUE(server_->IsOnline(u"alice"));
    EXPECT_EQ(Text(Expect(*alice, MSG_USER_CHANGE_STATE)), u"bob;-1;0;Bob;;-1;|");
    EXPECT_EQ(Text(Expect(*alice, MSG_USER_OFFLINE_7)), u"bob");
    bob = Login(u"bob", u"b1");
}

TEST_F(DevserverTest, IdleConnectionsFromOneHostDoNotLockTheOthersOut)
{
    // 300 connections that never say hello: past the limit of one address they are closed as
    // they come, and a client from another host signs in at once, not after the hello time.
    std::vector<std::unique_ptr<TestClient>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(Connect());
    }
    auto alice = Login(u"alice", u"a1", "127.0.0.2");
    EXPECT_TRUE(Logged("64 connections from 127.0.0.1 already"));
    // Accepted in the order they came, so all 300 were settled before alice's.
    EXPECT_EQ(server_->ConnectionCount(), 65u) << "the first 64 of the address, and alice";
    EXPECT_TRUE(idle.back()->WaitClosed()) << "one past the limit is closed, not left hanging";
}

TEST_F(DevserverTest, ABusyServerClosesConnectionsThatSayNoHelloWithinSeconds)
{
    server_.reset();
    ServerOptions options;
    options.maxClients = 20;
    options.maxClientsPerAddress = 4;
    options.busyHelloTimeout = 300ms;
    StartServer(options);

    // Below half the limit nobody is rushed: a connection may take its whole hello time.
    auto patient = Connect(0, "127.0.0.9");
    auto bob = Login(u"bob", u"b1", "127.0.0.9");
    EXPECT_FALSE(patient->WaitClosed(800ms));

    // Hosts that fill every place with connections that say nothing: the server stops
    // accepting, then closes them a few seconds in (not after the 30 s hello time), and the
    // client waiting in the backlog is served.
    std::vector<std::unique_ptr<TestClient>> idle;
    const char* hosts[] = {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"};
    for (const char* host : hosts) {
        for (int i = 0; i < 4; ++i) {
            idle.push_back(Connect(0, host));
        }
    }
    auto alice = Connect(0, "127.0.0.2");
    alice->Send(MSG_HELO_SERVER, u"alice;a1;4.980116;0;");
    auto answer = alice->Next(5s);
    ASSERT_TRUE(answer.has_value()) << "the waiting client was never served";
    EXPECT_EQ(answer->kind, MSG_OK_BE_ONLINE);
    EXPECT_TRUE(Logged("no hello in time (the server is busy)"));
    EXPECT_TRUE(patient->WaitClosed(3s)) << "once busy, the patient connection goes too";
    EXPECT_TRUE(server_->IsOnline(u"bob")) << "signed-in clients stay";
}

TEST_F(DevserverTest, StopClosesClientsAndFreesThePort)
{
    auto alice = Login(u"alice", u"a1");
    const uint16_t port = server_->Port();

    Directory dir;
    std::string error;
    ASSERT_TRUE(Directory::Parse(kData, dir, error));
    ServerOptions busy;
    busy.port = port;
    busy.log = [](const std::string&) {};
    Server second(std::move(dir), busy);
    EXPECT_FALSE(second.Start(error));
    EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;

    server_->Stop();
    EXPECT_TRUE(alice->WaitClosed());
    server_->Stop();  // twice is fine
    EXPECT_EQ(server_->ConnectionCount(), 0u);
}

}  // namespace
}  // namespace devserver
