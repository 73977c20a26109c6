// What each message class takes out of a received payload.
#include "GUIClasses/PersianText.h"
#include "network/Messages.h"
#include "tests/network/message_test_support.h"

#include <gtest/gtest.h>

using msgtest::Frame;

namespace {

// Parses one frame with the class that the factory makes for its kind.
template <class T>
std::unique_ptr<T> Parsed(const std::vector<BYTE>& frame)
{
    MsgHolderStruct holder;
    // The kind is the little-endian 16-bit value in bytes 4 and 5 of the frame: bytes 0x2A and
    // 0x01 give 0x012A.
    const uint16_t kind = uint16_t(frame[4] | frame[5] << 8);
    EXPECT_TRUE(holder.CreateByKind(kind));
    std::vector<BYTE> buffer = frame;
    // Parse takes the fill count by reference, and the test expects 0 afterwards: that shows
    // exactly this one frame was taken out of the buffer.
    int fill = int(buffer.size());
    EXPECT_TRUE(holder.message->Parse(buffer.data(), fill));
    EXPECT_EQ(fill, 0);
    // The cast checks that the factory made class T for this kind. A null result fails the test
    // and returns null.
    T* typed = dynamic_cast<T*>(holder.message.get());
    EXPECT_NE(typed, nullptr);
    if (!typed)
        return nullptr;
    // Ownership moves to the returned pointer. Without release, the holder would also delete the
    // message when it goes out of scope.
    holder.message.release();
    return std::unique_ptr<T>(typed);
}

// Expected result of parsing one chat line. In the cases below, language is 1 for English and 0
// for Persian, and colour is -1 where a Persian line has none.
struct TextCase {
    const char* name;
    std::u16string payload;
    const char* sender;
    int32_t language;
    int32_t colour;
    const char* message;
};

TEST(MsgSendMessageParse, SplitsSenderPrefixAndText)
{
    // Traced: "alice;EN C=255 hi there" gives sender alice, colour 255 and text "hi there".
    // Nothing after C= gives colour 0. A short text such as "hey" after the separator leaves the
    // message empty. A colour beyond the int32 range is clamped to 2147483647.
    const TextCase cases[] = {
        {"English with colour", u"alice;EN C=255 hi there", "alice", 1, 255, "hi there"},
        {"English without digits", u"alice;EN C=;hello", "alice", 1, 0, "hello"},
        {"Persian prefix", u"alice;FA salam", "alice", 0, -1, "salam"},
        {"typing notice", u"alice;FA \x01", "alice", 0, -1, "\x01"},
        // Neither prefix: still English, digits looked for from index 5.
        {"no prefix", u"alice;abcde42 x", "alice", 1, 42, "x"},
        {"short text", u"alice;hey", "alice", 1, 0, ""},
        {"no separator", u"alice", "alice", 1, 0, ""},
        {"colour too large saturates", u"bob;EN C=99999999999 big", "bob", 1, 2147483647, "big"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Private and chat-room lines go through the same class and must parse the same way.
        for (uint16_t kind : {MSG_PRIVATE_MESSAGE, MSG_CHATROOM_MESSAGE}) {
            auto m = Parsed<CMsgSendMessage>(Frame(kind, c.payload));
            ASSERT_TRUE(m);
            EXPECT_EQ(m->sender, c.sender);
            EXPECT_EQ(m->language, c.language);
            EXPECT_EQ(m->colour, c.colour);
            EXPECT_EQ(m->messageText, c.message);
        }
    }
}

// U+06A9 (keheh) narrows to 0x8C when the payload holds "FA" somewhere, else to 0x98.
TEST(MsgSendMessageParse, PersianMarkerChoosesTheKehehByte)
{
    // A server error frame parses as a plain CMessage whose text is the narrowed payload.
    auto english = Parsed<CMessage>(Frame(MSG_SERVER_ERROR_25, u"x\u06A9"));
    ASSERT_TRUE(english);
    EXPECT_EQ(english->text, "x\x98");
    auto persian = Parsed<CMessage>(Frame(MSG_SERVER_ERROR_25, u"x\u06A9 FA"));
    ASSERT_TRUE(persian);
    EXPECT_EQ(persian->text, "x\x8C FA");
}

TEST(MsgSendMessageBuild, PersianLineIsWidenedWholeWithTheFontConversion)
{
    // Builds a Persian private line from scratch and compares the whole frame with one made from
    // the expected payload.
    MsgHolderStruct holder;
    ASSERT_TRUE(holder.CreateByKind(MSG_SEND_PRIVATE_MESSAGE));
    auto& out = static_cast<CMsgSendMessage&>(*holder.message);
    out.recipient = "bob";
    out.messageText = ReorderForDisplay("\xC8\x81 12");  // letters and digits as a Persian input shows them
    out.colour = 9;                    // not sent with Persian text
    out.language = 0;
    // Build fills out.frame, the bytes compared below.
    out.Build();

    // Prefix and text are widened together in one call. Its first three units, the leading spaces,
    // are then cut off so the payload starts at the recipient.
    const CBstr wide = ConvertToBstr("   bob;FA " + out.messageText);
    const std::u16string expected(wide.View().substr(3));
    EXPECT_EQ(out.frame, Frame(MSG_SEND_PRIVATE_MESSAGE, expected));
    // Checks that the cut left the seven units of "bob;FA " intact.
    EXPECT_EQ(expected.substr(0, 7), u"bob;FA ");
}

TEST(MsgSendMessageParse, PersianTextIsPutInDisplayOrder)
{
    // Seen, lam, alef, meem in reading order.
    auto m = Parsed<CMsgSendMessage>(
        Frame(MSG_PRIVATE_MESSAGE, u"ali;FA \u0633\u0644\u0627\u0645"));
    ASSERT_TRUE(m);
    // Single-byte form of the payload's letters, in reading order.
    const CString logical("\xD3\xE1\xC7\xE3");
    // The parsed text must equal the display reordering of that form and differ from it, which
    // shows the reordering really happened.
    EXPECT_EQ(m->messageText, ReorderForDisplay(logical));
    EXPECT_NE(m->messageText, logical);
}

TEST(MsgOkBeOnlineParse, OwnRecordGoesToTheGlobalAndFriendsToTheList)
{
    struct Case {
        const char* name;
        std::u16string payload;
        std::vector<const char*> friends;
    };
    // The first record is the user's own, and later bar-terminated records are friends. An empty
    // record between two bars ends the list, so ghost is dropped. A friend record cut short after
    // its group still yields that friend by name.
    const Case cases[] = {
        {"own record only", u"me;-1;0;Me;two;0;three|", {}},
        {"own record without its bar", u"me;-1;0;Me;two;0;three", {}},
        {"two friends", u"me;-1;0;Me;;0;|ali;-1;0;Ali;;2;|reza;3;1;Reza;;-1;|",
         {"ali", "reza"}},
        {"list ends at a bar", u"me;-1;0;Me;;0;|ali;-1;0;;;0;||ghost;-1;0;;;0;|", {"ali"}},
        {"truncated friend", u"me;-1;0;Me;;0;|ali;-1", {"ali"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the global so that a value left by an earlier case cannot pass the checks below.
        g_OwnUserInfo = CUserInfo();
        auto m = Parsed<CMsgOkBeOnline>(Frame(MSG_OK_BE_ONLINE, c.payload));
        ASSERT_TRUE(m);
        EXPECT_EQ(g_OwnUserInfo.name, "me");
        EXPECT_EQ(g_OwnUserInfo.groupId, -1);
        EXPECT_EQ(g_OwnUserInfo.groupIdNotNegative, 0);
        EXPECT_EQ(g_OwnUserInfo.info1, "Me");
        EXPECT_EQ(g_OwnUserInfo.state, 0);
        ASSERT_EQ(m->users.size(), c.friends.size());
        for (size_t i = 0; i < c.friends.size(); ++i)
            EXPECT_EQ(m->users[i].name, c.friends[i]);
    }
}

TEST(MsgOkBeOnlineParse, ReadsEveryFieldOfAUserRecord)
{
    auto m = Parsed<CMsgOkBeOnline>(
        Frame(MSG_OK_BE_ONLINE, u"boss;2;0;Boss;b2;1;b3|ali;3;1;Ali;Office;4;note|"));
    ASSERT_TRUE(m);
    EXPECT_EQ(g_OwnUserInfo.groupId, 2);
    // groupIdNotNegative comes out 1 although the record's third field is 0. With groupId 2 it is
    // 1; with groupId -1, as in the test above, it is 0.
    EXPECT_EQ(g_OwnUserInfo.groupIdNotNegative, 1);
    EXPECT_EQ(g_OwnUserInfo.info2, "b2");
    EXPECT_EQ(g_OwnUserInfo.info3, "b3");
    ASSERT_EQ(m->users.size(), 1u);
    const CUserInfo& u = m->users[0];
    EXPECT_EQ(u.name, "ali");
    EXPECT_EQ(u.groupId, 3);
    // In a friend record the third field is read as userFlag.
    EXPECT_EQ(u.userFlag, 1);
    EXPECT_EQ(u.info1, "Ali");
    EXPECT_EQ(u.info2, "Office");
    EXPECT_EQ(u.state, 4);
    EXPECT_EQ(u.info3, "note");
}

TEST(MsgUserChangeStateParse, NameKindsGoOfflineAndKind23ReadsARecord)
{
    // Offline notices take the whole text, separator included, as the name and set the state to
    // -1.
    for (uint16_t kind : {MSG_USER_OFFLINE_4, MSG_USER_OFFLINE_7}) {
        auto m = Parsed<CMsgUserChangeState>(Frame(kind, u"ali;x"));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->user.name, "ali;x");
        EXPECT_EQ(m->user.state, -1);
    }
    // A state change parses a full bar-terminated user record.
    auto m = Parsed<CMsgUserChangeState>(Frame(MSG_USER_CHANGE_STATE, u"ali;-1;0;Ali;;2;|"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->user.name, "ali");
    EXPECT_EQ(m->user.info1, "Ali");
    EXPECT_EQ(m->user.state, 2);
}

TEST(MsgFriendshipParse, AcceptAndRequestRecords)
{
    // "ali;Ali Rezaei:3;" splits into the name before ';', info1 up to ':' and the state after it.
    // An accepted friend also gets expanded set to 1.
    auto accept = Parsed<CMsgAcceptYou>(Frame(MSG_ACCEPT_YOU_9, u"ali;Ali Rezaei:3;"));
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->user.name, "ali");
    EXPECT_EQ(accept->user.info1, "Ali Rezaei");
    EXPECT_EQ(accept->user.state, 3);
    EXPECT_EQ(accept->user.groupIdNotNegative, 0);
    EXPECT_EQ(accept->user.expanded, 1);

    auto request = Parsed<CMsgAddMe>(Frame(MSG_ADD_FRIEND_REQUEST, u"ali;Ali:3;"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->user.name, "ali");
    EXPECT_EQ(request->user.info1, "Ali");
    EXPECT_EQ(request->user.state, -1);  // a request does not take the state
    EXPECT_EQ(request->user.expanded, 0);

    // Both clear info2 and groupIdNotNegative, also in a message that parses a second frame.
    for (uint16_t kind : {MSG_ACCEPT_YOU_11, MSG_ADD_FRIEND_REQUEST}) {
        MsgHolderStruct holder;
        ASSERT_TRUE(holder.CreateByKind(kind));
        // A reference into the message itself, so the fields can be primed before Parse and
        // checked after it.
        CUserInfo& user = kind == MSG_ACCEPT_YOU_11
                              ? static_cast<CMsgAcceptYou&>(*holder.message).user
                              : static_cast<CMsgAddMe&>(*holder.message).user;
        // Stale values that Parse must overwrite rather than keep.
        user.info2 = "old";
        user.groupIdNotNegative = 1;
        std::vector<BYTE> buffer = Frame(kind, u"ali;Ali:3;");
        int fill = int(buffer.size());
        ASSERT_TRUE(holder.message->Parse(buffer.data(), fill));
        EXPECT_EQ(user.info2, "") << kind;
        EXPECT_EQ(user.groupIdNotNegative, 0) << kind;
    }
}

TEST(MsgNameParse, WholeTextIsTheName)
{
    // These kinds keep the whole text as the name, trailing ';' included.
    for (uint16_t kind : {MSG_ADD_FRIEND_INVALID, MSG_ADD_FRIEND_REFUSED, MSG_FRIEND_REMOVED}) {
        auto m = Parsed<CMsgNotValidUser>(Frame(kind, u"ali;"));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->name, "ali;");
    }
    for (uint16_t kind : {MSG_VOICE_REQUEST, MSG_FILE_ACCEPT, MSG_BLACKBOARD_REQUEST,
                          MSG_WEBCAM_BUSY}) {
        auto m = Parsed<CMsgRequestForVoice>(Frame(kind, u"ali;"));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->name, "ali;");
    }
    // An address reply splits at '=' into name and address and drops the trailing ';'.
    auto address = Parsed<CMsgGetFriendIp>(Frame(MSG_FRIEND_ADDRESS, u"ali=10.1.2.3;"));
    ASSERT_TRUE(address);
    EXPECT_EQ(address->name, "ali");
    EXPECT_EQ(address->address, "10.1.2.3");
}

TEST(MsgOldVersionParse, KeepsTheText)
{
    auto m = Parsed<CMsgOldVersion>(Frame(MSG_OLD_VERSION, u"Please update"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->versionText, "Please update");
}

TEST(MsgLinkParse, WordsThenText)
{
    for (uint16_t kind : {MSG_VOICE_CONNECT_INFO, MSG_FILE_CONNECT_INFO,
                          MSG_BLACKBOARD_CONNECT_INFO, MSG_WEBCAM_CONNECT_INFO}) {
        // The words hold the units 'F' 'A': they must not count as a Persian marker.
        auto m = Parsed<CMsgConnectVoice>(
            Frame(kind, u"ali;192.168.1.4;", {0x00410046, -7}));
        ASSERT_TRUE(m);
        // The two words become port and token, and a negative token comes through unchanged. The
        // text is split into name and address and also kept whole.
        EXPECT_EQ(m->port, 0x00410046);
        EXPECT_EQ(m->token, -7);
        EXPECT_EQ(m->name, "ali");
        EXPECT_EQ(m->address, "192.168.1.4");
        EXPECT_EQ(m->text, "ali;192.168.1.4;");
    }
    auto offer = Parsed<CMsgSendFileRequest>(
        Frame(MSG_FILE_OFFER, u"ali;report.pdf;extra;", {123456, 1}));
    ASSERT_TRUE(offer);
    // A file offer reads its two words into sizeLow and sizeHigh. It splits the text into peer,
    // file name and spare.
    EXPECT_EQ(offer->sizeLow, 123456);
    EXPECT_EQ(offer->sizeHigh, 1);
    EXPECT_EQ(offer->fileRequest.peer, "ali");
    EXPECT_EQ(offer->fileRequest.fileName, "report.pdf");
    EXPECT_EQ(offer->fileRequest.spare, "extra");

    // Words alone: an empty text.
    auto bare = Parsed<CMsgConnectVoice>(Frame(MSG_VOICE_CONNECT_INFO, u"", {1, 2}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port, 1);
    EXPECT_TRUE(bare->name.IsEmpty());
}

TEST(MsgLinkRoundTrip, BuiltConnectInformationParsesBack)
{
    // Builds a frame and parses it back through the factory, so every field must survive both
    // directions.
    CMsgConnectVoice out;
    out.kind = MSG_WEBCAM_CONNECT_INFO;
    out.port = 4013;
    out.token = 32767;
    out.name = "ali";
    out.address = "127.0.0.1";
    out.Build();
    auto in = Parsed<CMsgConnectVoice>(out.frame);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->port, 4013);
    EXPECT_EQ(in->token, 32767);
    EXPECT_EQ(in->name, "ali");
    EXPECT_EQ(in->address, "127.0.0.1");
}

TEST(MsgChangeStateParse, ReadsTheWord)
{
    // A state change request carries its value as a single word with an empty text.
    auto m = Parsed<CMsgChangeStateRequest>(Frame(MSG_CHANGE_STATE_REQUEST, u"", {3}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->state, 3);
}

TEST(MsgChatRoomParse, RoomList)
{
    // Entries are name=number separated by ';'. An entry without '=', such as "Odd", gets number
    // 0, and an empty payload gives no rooms.
    auto m = Parsed<CMsgGetChatroomsList>(Frame(MSG_CHATROOMS_LIST, u"Lobby=1;Music=12;Odd"));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->rooms.size(), 3u);
    EXPECT_EQ(m->rooms[0].name, "Lobby");
    EXPECT_EQ(m->rooms[0].roomNumber, 1);
    EXPECT_EQ(m->rooms[1].name, "Music");
    EXPECT_EQ(m->rooms[1].roomNumber, 12);
    EXPECT_EQ(m->rooms[2].name, "Odd");
    EXPECT_EQ(m->rooms[2].roomNumber, 0);

    auto empty = Parsed<CMsgGetChatroomsList>(Frame(MSG_CHATROOMS_LIST, u""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rooms.empty());
}

TEST(MsgChatRoomParse, EnterAnswerFieldsAndMembers)
{
    // Six leading fields come first, then the title, then the members. The three members use
    // different separators, and each still yields name, detail, number1, number2 and flag.
    auto m = Parsed<CMsgChatroomEnterNow>(Frame(
        MSG_CHATROOM_ENTER_NOW,
        u"9;voice.example;31;32;5000;8;Lobby;ali=Ali;1,2,1;reza;Reza=0,0,0;sara;S;4,1,300;"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->leadNumber, 9);
    EXPECT_EQ(m->voiceHost, "voice.example");
    EXPECT_EQ(m->roomNumber1, 31);
    EXPECT_EQ(m->roomNumber2, 32);
    EXPECT_EQ(m->voicePort, 5000);
    EXPECT_EQ(m->spareNumber, 8);
    EXPECT_EQ(m->title, "Lobby");
    ASSERT_EQ(m->users.size(), 3u);
    EXPECT_EQ(m->users[0].name, "ali");
    EXPECT_EQ(m->users[0].detail, "Ali");
    EXPECT_EQ(m->users[0].number1, 1);
    EXPECT_EQ(m->users[0].number2, 2);
    EXPECT_EQ(m->users[0].flag, 1);
    EXPECT_EQ(m->users[1].name, "reza");
    EXPECT_EQ(m->users[1].detail, "Reza");
    EXPECT_EQ(m->users[1].flag, 0);
    EXPECT_EQ(m->users[2].number1, 4);
    // BYTE(300) is 44: the flag keeps only the low eight bits, 300 - 256.
    EXPECT_EQ(m->users[2].flag, BYTE(300));  // kept as a byte

    auto noMembers = Parsed<CMsgChatroomEnterNow>(
        Frame(MSG_CHATROOM_ENTER_NOW, u"0;h;1;2;3;4;Room;"));
    ASSERT_TRUE(noMembers);
    EXPECT_EQ(noMembers->title, "Room");
    EXPECT_TRUE(noMembers->users.empty());
}

TEST(MsgChatRoomParse, MemberChange)
{
    struct Case {
        std::u16string payload;
        BYTE flag;
    };
    // The fifth field is the flag. "1" gives 1, "0" gives 0, "7" also gives 1, and a missing fifth
    // field gives 0.
    const Case cases[] = {{u"ali;Ali;2;1;1;", 1}, {u"ali;Ali;2;1;0;", 0}, {u"ali;Ali;2;1;7;", 1},
                          {u"ali;Ali;2;1", 0}};
    for (const Case& c : cases) {
        auto m = Parsed<CMsgChatroomUserChangeState>(Frame(MSG_CHATROOM_USER_CHANGE_STATE,
                                                           c.payload));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->user.name, "ali");
        EXPECT_EQ(m->user.detail, "Ali");
        EXPECT_EQ(m->user.number1, 2);
        EXPECT_EQ(m->user.number2, 1);
        EXPECT_EQ(m->user.flag, c.flag);
    }
}

}  // namespace
