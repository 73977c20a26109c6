// The client's messages against the development server's separately written wire code: what
// one side writes, the other reads.
#include "devserver/wire.h"
#include "network/Messages.h"

#include <gtest/gtest.h>

namespace {

namespace ds = devserver;

// Copies the built frame's bytes into a string, the form the server's cutter takes.
std::string FrameBytes(const CMessage& m)
{
    return std::string(reinterpret_cast<const char*>(m.frame.data()), m.frame.size());
}

// Cuts the client's built frame with the server's code.
ds::Frame ServerCut(const CMessage& m)
{
    std::string buffer = FrameBytes(m);
    // CutFrame takes one frame off the front of the buffer. The buffer must then be empty, which
    // shows the client wrote exactly one frame with no bytes left over.
    ds::CutResult cut = ds::CutFrame(buffer);
    EXPECT_EQ(cut.status, ds::CutStatus::kFrame) << cut.error;
    EXPECT_TRUE(buffer.empty());
    return cut.frame;
}

// Parses a frame that the server encoded with the class the factory makes for it.
template <class T>
std::unique_ptr<T> ClientParse(uint16_t kind, const std::string& payload)
{
    // The frame is encoded by the server's code, so the client's parser is checked against a
    // writer it does not share.
    std::string wire = ds::EncodeFrame(kind, payload);
    std::vector<BYTE> buffer(wire.begin(), wire.end());
    int fill = int(buffer.size());
    MsgHolderStruct holder;
    EXPECT_TRUE(holder.CreateByKind(kind));
    EXPECT_TRUE(holder.message->Parse(buffer.data(), fill));
    EXPECT_EQ(fill, 0);
    T* typed = dynamic_cast<T*>(holder.message.get());
    // Unlike Parsed, this does not report a wrong class itself; each caller's ASSERT_TRUE catches
    // the null result.
    if (!typed)
        return nullptr;
    holder.message.release();
    return std::unique_ptr<T>(typed);
}

TEST(MsgWire, ServerReadsWhatTheClientBuilds)
{
    CMsgHeloServer hello;
    hello.kind = MSG_HELO_SERVER;
    hello.userName = "ali";
    hello.password = "pw";
    hello.Build();
    ds::Frame f = ServerCut(hello);
    EXPECT_EQ(f.kind, ds::MSG_HELO_SERVER);
    ds::HelloRequest request;
    ASSERT_TRUE(ds::ParseHello(ds::DecodeText(f.payload), request));
    EXPECT_EQ(request.user, u"ali");
    EXPECT_EQ(request.password, u"pw");
    // Version and status were never set on the message, so these values come from Build itself.
    EXPECT_EQ(request.version, u"4.980116");
    EXPECT_EQ(request.status, 0);

    CMsgSendMessage line;
    line.kind = MSG_SEND_PRIVATE_MESSAGE;
    line.recipient = "bob";
    line.messageText = "hi";
    line.colour = 255;
    line.language = 1;
    line.Build();
    f = ServerCut(line);
    // An English line goes out as the recipient, ';', the EN prefix with its colour, and then the
    // text.
    EXPECT_EQ(ds::DecodeText(f.payload), u"bob;EN C=255 hi");

    CMsgConnectVoice connect;
    connect.kind = MSG_FILE_CONNECT_INFO;
    connect.port = 4009;
    connect.token = 77;
    connect.name = "bob";
    connect.address = "127.0.0.1";
    connect.Build();
    f = ServerCut(connect);
    int32_t port = 0, token = 0;
    std::u16string rest;
    // SplitWords takes the two leading 32-bit words off the payload and returns the text that
    // follows them.
    ASSERT_TRUE(ds::SplitWords(f.payload, port, token, rest));
    EXPECT_EQ(port, 4009);
    EXPECT_EQ(token, 77);
    EXPECT_EQ(rest, u"bob;127.0.0.1;");

    CMsgChangeStateRequest state;
    state.kind = MSG_CHANGE_STATE_REQUEST;
    state.state = 3;
    state.Build();
    f = ServerCut(state);
    int32_t value = 0;
    // The state request's payload is a single 32-bit value.
    ASSERT_TRUE(ds::ReadInt32Payload(f.payload, value));
    EXPECT_EQ(value, 3);
}

TEST(MsgWire, ClientReadsWhatTheServerWrites)
{
    // Record fields in order: name, group, flag, info1, info2, state, info3. The client-side
    // checks below read them as userFlag, info2 and state.
    ds::UserRecord own{u"me", -1, 0, u"Me", u"", 0, u""};
    ds::UserRecord group{u"g", 1, 0, u"Friends", u"", -1, u""};
    ds::UserRecord friendRecord{u"ali", 1, 1, u"Ali", u"work", 2, u"x"};
    // The group record comes back first, in the same users list as the friend, with its label in
    // info1.
    auto login = ClientParse<CMsgOkBeOnline>(
        ds::MSG_OK_BE_ONLINE,
        ds::EncodeText(ds::FormatLoginAnswer(own, {group, friendRecord})));
    ASSERT_TRUE(login);
    EXPECT_EQ(g_OwnUserInfo.name, "me");
    ASSERT_EQ(login->users.size(), 2u);
    EXPECT_EQ(login->users[0].info1, "Friends");
    EXPECT_EQ(login->users[1].name, "ali");
    EXPECT_EQ(login->users[1].userFlag, 1);
    EXPECT_EQ(login->users[1].info2, "work");
    EXPECT_EQ(login->users[1].state, 2);

    ds::RoomEnterAnswer answer;
    answer.roomId = 7;
    answer.voiceHost = u"127.0.0.1";
    answer.roomNumber1 = 1;
    answer.roomNumber2 = 2;
    answer.voicePort = 4020;
    answer.title = u"Lobby";
    // Each member is name and detail followed by three values, which the client reads back as
    // number1, number2 and flag.
    answer.members = {{u"ali", u"Ali", ds::kMemberCurrent, 2, 1}, {u"me", u"", 0, 0, 0}};
    auto enter = ClientParse<CMsgChatroomEnterNow>(
        ds::MSG_CHATROOM_ENTER_NOW, ds::EncodeText(ds::FormatRoomEnter(answer)));
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->leadNumber, 7);
    EXPECT_EQ(enter->voiceHost, "127.0.0.1");
    EXPECT_EQ(enter->voicePort, 4020);
    EXPECT_EQ(enter->title, "Lobby");
    ASSERT_EQ(enter->users.size(), 2u);
    EXPECT_EQ(enter->users[0].number1, ds::kMemberCurrent);
    EXPECT_EQ(enter->users[0].number2, 2);
    EXPECT_EQ(enter->users[0].flag, 1);
    EXPECT_EQ(enter->users[1].name, "me");

    auto change = ClientParse<CMsgChatroomUserChangeState>(
        ds::MSG_CHATROOM_USER_CHANGE_STATE,
        ds::EncodeText(ds::FormatRoomMemberChange({u"ali", u"Ali", ds::kMemberLeft, 1, 1})));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->user.name, "ali");
    EXPECT_EQ(change->user.number1, ds::kMemberLeft);
    EXPECT_EQ(change->user.flag, 1);

    // The first record's text holds a ';' that must stay inside messageText. Each record's time
    // must come through unchanged.
    const std::u16string records =
        ds::FormatOfflineRecord({u"ali", u"EN C=3 see you; bye", 1700000000}) +
        ds::FormatOfflineRecord({u"reza", u"FA salam", 1700000060});
    auto offline =
        ClientParse<CMsgOfflineMessages>(ds::MSG_OFFLINE_MESSAGES, ds::EncodeText(records));
    ASSERT_TRUE(offline);
    ASSERT_EQ(offline->messages.size(), 2u);
    EXPECT_EQ(offline->messages[0].colour, 3);
    EXPECT_EQ(offline->messages[0].messageText, "see you; bye");
    EXPECT_EQ(offline->messages[0].time, 1700000000);
    EXPECT_EQ(offline->messages[1].sender, "reza");
    EXPECT_EQ(offline->messages[1].language, 0);
    EXPECT_EQ(offline->messages[1].messageText, "salam");

    // WordsPayload puts the size words before the text, and the client reads the first word as
    // sizeLow.
    auto offer = ClientParse<CMsgSendFileRequest>(
        ds::MSG_FILE_OFFER, ds::WordsPayload(1234, 0, u"ali;a.txt;;"));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->sizeLow, 1234);
    EXPECT_EQ(offer->fileRequest.fileName, "a.txt");
}

}  // namespace
