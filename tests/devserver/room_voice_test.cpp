// The rooms' voice endpoints with scripted raw members: who is let in, what is relayed to whom,
// what the speaking permission holds back and what ends a member's link.
#include "tests/devserver/server_fixture.h"

#include "devserver/voice_wire.h"

#include <functional>

namespace devserver {
namespace {

// A talk packet as the client builds it: the name, ';', the payload.
std::string Talk(uint16_t type, std::string_view name, std::string_view payload = {})
{
    return EncodeVoicePacket(type, std::string(name) + ";" + std::string(payload));
}

std::string Hello(std::string_view name)
{
    return EncodeVoicePacket(kVoiceHello, name);
}

class RoomVoiceTest : public DevserverTest {
protected:
    void SetUp() override
    {
        ServerOptions options;
        options.voiceHelloTimeout = 500ms;
        StartServer(std::move(options));
    }

    std::unique_ptr<TestClient> InRoom(std::u16string_view user, std::u16string_view password, int32_t room,
                                       const char* from = nullptr)
    {
        auto client = Login(user, password, from);
        client->Send(MSG_CHATROOM_ENTER, Ascii(std::to_string(room)) + u";0");
        for (;;) {
            auto frame = client->Next();
            EXPECT_TRUE(frame.has_value()) << "no answer to entering";
            if (!frame || frame->kind == MSG_CHATROOM_ENTER_NOW) {
                break;
            }
        }
        return client;
    }

    std::unique_ptr<TestClient> OpenVoice(int32_t room, const char* from = nullptr)
    {
        auto link = std::make_unique<TestClient>(server_->VoicePort(room), 0, from);
        EXPECT_TRUE(link->connected());
        return link;
    }

    // Takes the session's frames up to one of `kind`; false when none came.
    static bool SkipTo(TestClient& session, uint16_t kind)
    {
        for (auto frame = session.Next(); frame; frame = session.Next()) {
            if (frame->kind == kind) {
                return true;
            }
        }
        return false;
    }

    // A voice link let in: the hello is answered with "token accepted".
    std::unique_ptr<TestClient> Voice(int32_t room, std::string_view name)
    {
        auto link = OpenVoice(room);
        link->SendBytes(Hello(name));
        EXPECT_EQ(link->NextBytes(4 + name.size() + 1), Talk(kVoiceTokenAccepted, name)) << name;
        return link;
    }
};

// Port 0 in the data file takes a free port, one for each room.
TEST_F(RoomVoiceTest, EachRoomListensOnItsOwnPortNamedWhenEntering)
{
    ASSERT_NE(server_->VoicePort(1), 0);
    ASSERT_NE(server_->VoicePort(2), 0);
    EXPECT_NE(server_->VoicePort(1), server_->VoicePort(2));
}

TEST_F(RoomVoiceTest, TalkIsRelayedToEveryOtherMemberOfTheRoomOnly)
{
    auto alice = InRoom(u"alice", u"a1", 1);
    auto bob = InRoom(u"bob", u"b1", 1);
    auto sara = InRoom(u"سارا", u"s1", 1);
    auto carol = InRoom(u"carol", u"c1", 2);  // another room
    const std::string saraName = "\xD3\xC7\xD1\xC7";  // سارا in Windows-1256
    auto aliceVoice = Voice(1, "alice");
    auto bobVoice = Voice(1, "BOB");  // names are matched without regard to case
    auto saraVoice = Voice(1, saraName);
    auto carolVoice = Voice(2, "carol");

    const std::string talk = Talk(kVoiceTalkStart, "alice") + Talk(kVoiceAudio, "alice", std::string(330, 'g')) +
                             Talk(kVoiceTalkEnd, "alice");
    // Split at an odd place: the relay cuts packets, not reads.
    aliceVoice->SendBytes(talk.substr(0, 7));
    aliceVoice->SendBytes(talk.substr(7));
    EXPECT_EQ(bobVoice->NextBytes(talk.size()), talk);
    EXPECT_EQ(saraVoice->NextBytes(talk.size()), talk);

    // The speaker does not hear itself and another room hears nothing: the next thing each
    // takes is what someone else of its own room said after.
    const std::string fromBob = Talk(kVoiceAudio, "BOB", "x");
    bobVoice->SendBytes(fromBob);
    EXPECT_EQ(aliceVoice->NextBytes(fromBob.size()), fromBob);
    EXPECT_EQ(saraVoice->NextBytes(fromBob.size()), fromBob);
    EXPECT_EQ(bobVoice->NextBytes(1, 200ms), "");
    EXPECT_EQ(carolVoice->NextBytes(1, 200ms), "");
}

TEST_F(RoomVoiceTest, OnlyAMemberOfTheRoomAtItsOwnAddressIsLetIn)
{
    auto alice = InRoom(u"alice", u"a1", 1);
    auto away = InRoom(u"bob", u"b1", 1, "127.0.0.2");  // signed in from another host
    auto carol = Login(u"carol", u"c1");                // signed in, in no room
    auto elsewhere = InRoom(u"mod", u"m1", 2);
    struct Case {
        const char* what;
        int32_t room;
        std::string first;
    };
    const Case cases[] = {
        {"a name nobody signed in with", 1, Hello("nobody")},
        {"a member signed in elsewhere", 1, Hello("bob")},
        {"signed in but in no room", 1, Hello("carol")},
        {"a member of another room", 1, Hello("mod")},
        {"audio before the hello", 1, Talk(kVoiceAudio, "alice", "x")},
        {"a token instead of the hello", 1, Talk(kVoiceToken, "alice", "\x01\x00\x00\x00")},
        {"a hello with a ';'", 1, Hello("alice;")},
        {"an empty hello", 1, Hello("")},
        {"a header longer than any packet", 1, std::string("\x06\x00\xFF\xFF", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto link = OpenVoice(c.room);
        link->SendBytes(c.first);
        EXPECT_TRUE(link->WaitClosed());
    }
    // A link that says nothing does not keep its place.
    auto silent = OpenVoice(1);
    EXPECT_TRUE(silent->WaitClosed(5s));
    EXPECT_TRUE(Logged("no voice hello in time"));
    EXPECT_EQ(server_->VoiceMemberCount(), 0u);
}

TEST_F(RoomVoiceTest, BlockedSpeakingIsHeardByNobodyWhateverTheClientSends)
{
    auto alice = InRoom(u"alice", u"a1", 2);
    auto bob = InRoom(u"bob", u"b1", 2);
    auto aliceVoice = Voice(2, "alice");
    auto bobVoice = Voice(2, "bob");
    const std::string fromAlice = Talk(kVoiceTalkStart, "alice") + Talk(kVoiceAudio, "alice", "aaaa") +
                                  Talk(kVoiceTalkEnd, "alice");
    aliceVoice->SendBytes(fromAlice);
    EXPECT_EQ(bobVoice->NextBytes(fromAlice.size()), fromAlice) << "no moderator yet: speaking is free";

    auto mod = InRoom(u"mod", u"m1", 2);
    ASSERT_TRUE(SkipTo(*alice, MSG_CHATROOM_SPEAK_BLOCKED));
    auto modVoice = Voice(2, "mod");
    aliceVoice->SendBytes(fromAlice);  // sent anyway
    const std::string fromMod = Talk(kVoiceAudio, "mod", "mmmm");
    modVoice->SendBytes(fromMod);
    EXPECT_EQ(bobVoice->NextBytes(fromMod.size()), fromMod) << "the moderator is heard, alice is not";
    EXPECT_EQ(aliceVoice->NextBytes(fromMod.size()), fromMod);

    mod->Send(MSG_CHATROOM_ALLOW_SPEAK);
    ASSERT_TRUE(SkipTo(*alice, MSG_CHATROOM_SPEAK_ALLOWED));
    aliceVoice->SendBytes(fromAlice);
    EXPECT_EQ(bobVoice->NextBytes(fromAlice.size()), fromAlice);
    EXPECT_EQ(modVoice->NextBytes(fromAlice.size()), fromAlice);
}

TEST_F(RoomVoiceTest, ALinkEndsWithItsMembersPlaceInTheRoomOrOnBadPackets)
{
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<TestClient>& session, TestClient& voice)> act;
    };
    const Case cases[] = {
        {"leaving the room", [](auto& session, auto&) { session->Send(MSG_CHATROOM_LEAVE); }},
        {"entering the room again", [](auto& session, auto&) { session->Send(MSG_CHATROOM_ENTER, u"1;0"); }},
        {"entering another room", [](auto& session, auto&) { session->Send(MSG_CHATROOM_ENTER, u"2;0"); }},
        {"the session ending", [](auto& session, auto&) { session.reset(); }},
        {"talk in another's name", [](auto&, auto& voice) { voice.SendBytes(Talk(kVoiceAudio, "bob", "x")); }},
        {"a token after the hello", [](auto&, auto& voice) { voice.SendBytes(Talk(kVoiceToken, "alice", "abcd")); }},
        {"a header longer than any packet",
         [](auto&, auto& voice) { voice.SendBytes(std::string("\x01\x00\x00\x50", 4)); }},
    };
    auto bob = InRoom(u"bob", u"b1", 1);
    auto bobVoice = Voice(1, "bob");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto alice = InRoom(u"alice", u"a1", 1);
        auto voice = Voice(1, "alice");
        c.act(alice, *voice);
        EXPECT_TRUE(voice->WaitClosed());
        // Bob's link is untouched.
        EXPECT_TRUE(bobVoice->SendBytes(Talk(kVoiceAudio, "bob", "x")));
        alice.reset();
        ASSERT_TRUE(server_->WaitOnline(u"alice", false, 3s));
    }
    // A second link of one member replaces the first.
    auto first = Voice(1, "bob");
    EXPECT_TRUE(bobVoice->WaitClosed());
    EXPECT_EQ(server_->VoiceMemberCount(), 1u);
}

}  // namespace
}  // namespace devserver
