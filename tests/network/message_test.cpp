// The frame: building, cutting frames out of the receive buffer, refusing malformed ones, the
// factory and the holder.
#include "network/MessageFields.h"
#include "network/Messages.h"
#include "tests/network/message_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <typeinfo>

using msgtest::Frame;
using msgtest::Wide;

namespace {

// Each int keeps only its low 8 bits, so -1 or 0x1FF would both become 0xFF; the tables below stay
// within 0..255.
std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> out;
    for (int v : values)
        out.push_back(BYTE(v));
    return out;
}

// Builds a message of the kind through the factory, as the sender does.
std::vector<BYTE> BuildFrame(uint16_t kind, const std::function<void(CMessage&)>& fill)
{
    // The holder owns the message the factory makes for the kind, and fill gets it as a base
    // reference and casts it to the class that kind maps to.
    MsgHolderStruct holder;
    EXPECT_TRUE(holder.CreateByKind(kind));
    fill(*holder.message);
    holder.message->Build();
    const CMessage& m = *holder.message;
    // The 4-byte length field does not count itself but does count the 2-byte kind, so a
    // keep-alive with L = 2 is 6 bytes long.
    EXPECT_EQ(m.frame.size(), size_t(m.length) + 4);
    return m.frame;
}

// One build case: the kind picks the class through the factory, fill sets its fields, and expected
// is the whole frame with the little-endian L, the kind and the payload.
struct BuildCase {
    const char* name;
    uint16_t kind;
    std::function<void(CMessage&)> fill;
    std::vector<BYTE> expected;
};

TEST(MessageBuild, FramesAreExact)
{
    // In the hand-written frames, bytes 0..3 are L and bytes 4..5 the kind (0x64 = 100); a state
    // change has L = 6, which is the kind plus one int32 word, and -1 goes out as FF FF FF FF.
    const BuildCase cases[] = {
        {"keep-alive", MSG_KEEP_ALIVE, [](CMessage&) {}, Bytes({0x02, 0, 0, 0, 0x64, 0})},
        {"leave room", MSG_CHATROOM_LEAVE, [](CMessage&) {}, Bytes({0x02, 0, 0, 0, 118, 0})},
        {"change state 2", MSG_CHANGE_STATE_REQUEST,
         [](CMessage& m) { static_cast<CMsgChangeStateRequest&>(m).state = 2; },
         Bytes({0x06, 0, 0, 0, 0x96, 0, 0x02, 0, 0, 0})},
        {"change state -1", MSG_CHANGE_STATE_REQUEST,
         [](CMessage& m) { static_cast<CMsgChangeStateRequest&>(m).state = -1; },
         Bytes({0x06, 0, 0, 0, 0x96, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
        // "   bob;EN C=255 hi": 18 units, 36 bytes, L = 32.
        {"English private message to bob", MSG_SEND_PRIVATE_MESSAGE,
         [](CMessage& m) {
             auto& s = static_cast<CMsgSendMessage&>(m);
             // The sender is set here but is absent from the expected frame, because the build
             // does not send it.
             s.sender = "alice";
             s.recipient = "bob";
             s.messageText = "hi";
             s.colour = 255;
             // Language 1 puts "EN C=<colour> " in front of the text, here "EN C=255 hi".
             s.language = 1;
         },
         Frame(MSG_SEND_PRIVATE_MESSAGE, u"bob;EN C=255 hi")},
        {"chat-room line has no recipient", MSG_SEND_CHATROOM_MESSAGE,
         [](CMessage& m) {
             auto& s = static_cast<CMsgSendMessage&>(m);
             // The chat-room kind leaves out the recipient even when one is set, unlike the
             // private kind above.
             s.recipient = "bob";
             s.messageText = "hello all";
             s.colour = 4;
             s.language = 1;
         },
         Frame(MSG_SEND_CHATROOM_MESSAGE, u"EN C=4 hello all")},
        {"unknown language sends the text bare", MSG_SEND_PRIVATE_MESSAGE,
         [](CMessage& m) {
             auto& s = static_cast<CMsgSendMessage&>(m);
             s.recipient = "bob";
             s.messageText = "raw";
             // With language 7 neither the "EN C=" prefix nor the colour is sent, only
             // "recipient;text".
             s.language = 7;
         },
         Frame(MSG_SEND_PRIVATE_MESSAGE, u"bob;raw")},
        {"enter room 7 with webcam", MSG_CHATROOM_ENTER,
         [](CMessage& m) {
             auto& e = static_cast<CMsgChatroomEnterNow&>(m);
             // The room id and the webcam flag are joined as "7;1"; when no flag is set, as in the
             // next case, it is sent as 0.
             e.roomId = 7;
             e.webcamFlag = true;
         },
         Frame(MSG_CHATROOM_ENTER, u"7;1")},
        {"enter room 12 without webcam", MSG_CHATROOM_ENTER,
         [](CMessage& m) { static_cast<CMsgChatroomEnterNow&>(m).roomId = 12; },
         Frame(MSG_CHATROOM_ENTER, u"12;0")},
        {"hello", MSG_HELO_SERVER,
         [](CMessage& m) {
             auto& h = static_cast<CMsgHeloServer&>(m);
             h.userName = "ali";
             // After the password the build appends fixed fields, which the expected frame pins as
             // "4.980116;0;".
             h.password = "secret";
         },
         Frame(MSG_HELO_SERVER, u"ali;secret;4.980116;0;")},
        {"add me", MSG_ADD_ME,
         [](CMessage& m) { static_cast<CMsgAddMe&>(m).user.name = "reza"; },
         Frame(MSG_ADD_ME, u"reza;")},
        {"accept friend", MSG_ACCEPT_FRIEND,
         [](CMessage& m) { static_cast<CMsgAcceptYou&>(m).user.name = "reza"; },
         Frame(MSG_ACCEPT_FRIEND, u"reza")},
        {"refuse friend", MSG_REFUSE_FRIEND,
         [](CMessage& m) { static_cast<CMsgNotValidUser&>(m).name = "reza"; },
         Frame(MSG_REFUSE_FRIEND, u"reza")},
        {"get friend address", MSG_GET_FRIEND_ADDRESS,
         [](CMessage& m) { static_cast<CMsgGetFriendIp&>(m).name = "reza"; },
         Frame(MSG_GET_FRIEND_ADDRESS, u"reza;")},
        {"voice request", MSG_VOICE_REQUEST,
         [](CMessage& m) { static_cast<CMsgRequestForVoice&>(m).name = "reza;"; },
         Frame(MSG_VOICE_REQUEST, u"reza;")},
        {"voice connect information", MSG_VOICE_CONNECT_INFO,
         [](CMessage& m) {
             // Port and token go out as two int32 words, port first, ahead of the text
             // "name;address;".
             auto& c = static_cast<CMsgConnectVoice&>(m);
             c.port = 4011;
             c.token = 0x1234;
             c.name = "reza";
             c.address = "10.0.0.5";
         },
         Frame(MSG_VOICE_CONNECT_INFO, u"reza;10.0.0.5;", {4011, 0x1234})},
        {"file offer", MSG_SEND_FILE_REQUEST,
         [](CMessage& m) {
             auto& f = static_cast<CMsgSendFileRequest&>(m);
             f.fileRequest.peer = "reza";
             f.fileRequest.fileName = "notes.txt";
             // sizeLow is the first word and the second word stays 0; the text ends with an empty
             // third field, ";;".
             f.sizeLow = 70000;
         },
         Frame(MSG_SEND_FILE_REQUEST, u"reza;notes.txt;;", {70000, 0})},
        // Classes without a payload of their own send the bare header.
        {"login answer class", MSG_OK_BE_ONLINE, [](CMessage&) {},
         Bytes({0x02, 0, 0, 0, 3, 0})},
    };
    // SCOPED_TRACE tags any failure with the case name, because every case runs in the same loop.
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildFrame(c.kind, c.fill), c.expected);
    }
}

// L = 32 is 2 bytes of kind plus 15 UTF-16 units of "bob;EN C=255 hi"; the frame adds the 4-byte
// length field to give 36 bytes.
TEST(MessageBuild, EnglishPrivateMessageHasThirtyTwoByteLength)
{
    MsgHolderStruct holder;
    ASSERT_TRUE(holder.CreateByKind(MSG_SEND_PRIVATE_MESSAGE));
    auto& m = static_cast<CMsgSendMessage&>(*holder.message);
    m.recipient = "bob";
    m.messageText = "hi";
    m.colour = 255;
    m.language = 1;
    m.Build();
    EXPECT_EQ(m.length, 32);
    EXPECT_EQ(m.frame.size(), 36u);
    // Built frames are flagged as BSTR, while a frame cut out by Parse is not.
    EXPECT_TRUE(m.frameIsBstr);
}

// The built message keeps the 8-bit text it widened, placeholders included.
TEST(MessageBuild, TextHoldsThePayloadBeforeWidening)
{
    // Spaces at the front of text hold the place of the binary header: 3 of them widen to 6 bytes,
    // matching L plus kind, and 7 widen to 14 bytes, matching the header plus two int32 words.
    const struct {
        const char* name;
        uint16_t kind;
        std::function<void(CMessage&)> fill;
        const char* text;
    } cases[] = {
        {"English private message", MSG_SEND_PRIVATE_MESSAGE,
         [](CMessage& m) {
             auto& s = static_cast<CMsgSendMessage&>(m);
             s.recipient = "bob";
             s.messageText = "hi";
             s.colour = 255;
             s.language = 1;
         },
         "   bob;EN C=255 hi"},
        {"enter room 7 with webcam", MSG_CHATROOM_ENTER,
         [](CMessage& m) {
             auto& e = static_cast<CMsgChatroomEnterNow&>(m);
             e.roomId = 7;
             e.webcamFlag = true;
         },
         "   7;1"},
        {"hello", MSG_HELO_SERVER,
         [](CMessage& m) {
             auto& h = static_cast<CMsgHeloServer&>(m);
             h.userName = "ali";
             h.password = "pw";
         },
         "   ali;pw;4.980116;0;"},
        {"connect information", MSG_FILE_CONNECT_INFO,
         [](CMessage& m) {
             // The file connect-information kind shares the voice class, so it carries the same
             // two words and "name;address;" text.
             auto& c = static_cast<CMsgConnectVoice&>(m);
             c.name = "reza";
             c.address = "10.0.0.5";
         },
         "       reza;10.0.0.5;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgHolderStruct holder;
        ASSERT_TRUE(holder.CreateByKind(c.kind));
        c.fill(*holder.message);
        holder.message->Build();
        EXPECT_EQ(holder.message->text, c.text);
    }
}

// This class writes nothing when built: the frame stays empty and the length stays 0.
TEST(MessageBuild, MemberChangeIsNeverBuilt)
{
    MsgHolderStruct holder;
    ASSERT_TRUE(holder.CreateByKind(MSG_CHATROOM_USER_CHANGE_STATE));
    holder.message->Build();
    EXPECT_TRUE(holder.message->frame.empty());
    EXPECT_EQ(holder.message->length, 0);
}

// The test widens each byte to the 16-bit unit of the same value, then sends all bytes through a
// forwarded frame and checks that they come back intact.
TEST(MessageBuild, EveryLatinByteReachesThePeerUnchanged)
{
    // Bytes 0x80-0x9F keep their value on the wire: the receiving side keeps the low byte of
    // such units, where Windows-1252's typographic signs would arrive as '?'.
    EXPECT_EQ(WidenAnsiText(CString("A\x80\x9F\xA0\xE9\xFF", 6)),
              (std::u16string{u'A', 0x80, 0x9F, 0xA0, 0xE9, 0xFF}));

    // Byte 0 is left out because the text ends at its first NUL, as TextEndsAtItsFirstNul shows.
    std::string all;
    for (int b = 1; b <= 0xFF; ++b)
        all.push_back(char(b));
    CMsgSendMessage out;
    out.kind = MSG_SEND_CHATROOM_MESSAGE;
    out.messageText = CString(all);
    out.colour = 3;
    out.language = 1;
    out.Build();

    std::vector<BYTE> buffer = out.frame;
    // Only the low byte of the kind is rewritten to make the frame look received; byte 5 keeps the
    // value it was built with.
    buffer[4] = MSG_CHATROOM_MESSAGE;
    // As the server forwards it: the sender's name in front.
    std::vector<BYTE> forwarded(buffer.begin(), buffer.begin() + 6);
    for (char c : std::string("ali;"))
        forwarded.insert(forwarded.end(), {BYTE(c), 0});
    forwarded.insert(forwarded.end(), buffer.begin() + 6, buffer.end());
    // L must grow by the 8 inserted bytes: the payload is "EN C=3 " plus 255 units, which gives L
    // = 2 + 524 = 526 and then 534 = 0x216, so only bytes 0 and 1 change and the upper two stay 0.
    const int32_t L = int32_t(forwarded.size() - 4);
    forwarded[0] = BYTE(L);
    forwarded[1] = BYTE(L >> 8);
    int fill = int(forwarded.size());

    CMsgSendMessage in;
    // Parse splits off the sender at ';', reads colour 3 from "EN C=3 ", and must return every
    // byte 1..255 unchanged.
    ASSERT_TRUE(in.Parse(forwarded.data(), fill));
    EXPECT_EQ(in.sender, "ali");
    EXPECT_EQ(in.colour, 3);
    EXPECT_EQ(in.messageText.str(), all);
}

TEST(MessageBuild, TextEndsAtItsFirstNul)
{
    MsgHolderStruct holder;
    ASSERT_TRUE(holder.CreateByKind(MSG_DELETE_FRIEND));
    // CString is built with an explicit length of 5, so the NUL lies inside the name and "cd"
    // would follow it.
    static_cast<CMsgNotValidUser&>(*holder.message).name = CString("ab\0cd", 5);
    holder.message->Build();
    EXPECT_EQ(holder.message->frame, Frame(MSG_DELETE_FRIEND, u"ab"));
}

// --- Cutting frames out of the receive buffer ---------------------------------------------

TEST(MessageParse, CutsTheFirstFrameAndMovesTheRestDown)
{
    // The buffer holds a whole frame, a whole 6-byte keep-alive and the first byte of a third
    // frame.
    std::vector<BYTE> buffer = Frame(MSG_FRIEND_REMOVED, u"reza");
    const std::vector<BYTE> second = Frame(MSG_KEEP_ALIVE, u"");
    buffer.insert(buffer.end(), second.begin(), second.end());
    buffer.push_back(0x77);  // the start of a third frame
    int fill = int(buffer.size());

    CMsgNotValidUser m;
    // Parse takes fill by reference; on success it removes the frame, moves what follows to the
    // front of the buffer and lowers fill.
    ASSERT_TRUE(m.Parse(buffer.data(), fill));
    EXPECT_EQ(m.kind, MSG_FRIEND_REMOVED);
    // 10 = 2 bytes of kind plus 4 units of "reza".
    EXPECT_EQ(m.length, 10);
    EXPECT_EQ(m.name, "reza");
    EXPECT_EQ(m.parseError, nullptr);
    // 7 = the 6-byte keep-alive plus the lone trailing byte.
    ASSERT_EQ(fill, 7);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 6), second);
    EXPECT_EQ(buffer[6], 0x77);

    // The base class parses any kind; a keep-alive has no payload, so its text is empty.
    CMessage keepAlive;
    ASSERT_TRUE(keepAlive.Parse(buffer.data(), fill));
    EXPECT_EQ(keepAlive.kind, MSG_KEEP_ALIVE);
    EXPECT_TRUE(keepAlive.text.IsEmpty());
    // The single leftover byte is not a whole header, so it stays for the next read.
    EXPECT_EQ(fill, 1);
}

TEST(MessageParse, ParsedFrameHoldsThePayloadAndAZeroUnit)
{
    std::vector<BYTE> buffer = Frame(MSG_FRIEND_REMOVED, u"ab");
    int fill = int(buffer.size());
    CMessage m;
    ASSERT_TRUE(m.Parse(buffer.data(), fill));
    // The parsed frame keeps only the payload bytes, without the 6-byte header, and ends with a
    // zero unit.
    EXPECT_EQ(m.frame, Bytes({'a', 0, 'b', 0, 0, 0}));
    EXPECT_FALSE(m.frameIsBstr);
}

struct RefusedFrame {
    const char* name;
    std::vector<BYTE> bytes;
    uint16_t kind;   // class to parse with
    // When consumed is false the header could not be trusted and fill must stay as it was; when
    // true the frame is dropped and fill falls to 0.
    bool consumed;   // whether the frame leaves the buffer
};

// Headers that cannot be trusted leave the buffer as it is (the link must close); frames with a
// sound length but a bad payload leave it, so that the stream stays in step.
TEST(MessageParse, RefusesMalformedFramesWithoutReadingPastThem)
{
    // withL writes any L in front of the given bytes, so headers can contradict the bytes that
    // follow.
    auto withL = [](int32_t L, std::vector<BYTE> rest) {
        std::vector<BYTE> out;
        msgtest::PutInt32(out, L);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    // L below 2 cannot hold the kind; L = 8 needs 12 bytes where only 8 are present; the int32-max
    // case checks that L + 4 does not wrap; odd payloads are not whole units; the word cases lack
    // the 8 or 4 bytes their class reads ahead of the text.
    const RefusedFrame cases[] = {
        {"header incomplete", Bytes({2, 0, 0, 0, 100}), MSG_KEEP_ALIVE, false},
        {"L zero", withL(0, {100, 0}), MSG_KEEP_ALIVE, false},
        {"L one", withL(1, {100, 0, 0}), MSG_KEEP_ALIVE, false},
        {"L negative", withL(-6, {100, 0, 1, 2, 3, 4}), MSG_KEEP_ALIVE, false},
        {"L beyond the buffer", withL(8, {12, 0, 'a', 0}), MSG_FRIEND_REMOVED, false},
        {"L at int32 max", withL(0x7FFFFFFF, {12, 0, 'a', 0}), MSG_FRIEND_REMOVED, false},
        {"odd payload", withL(5, {12, 0, 'a', 0, 'b'}), MSG_FRIEND_REMOVED, true},
        {"odd payload of a login answer", withL(3, {3, 0, 'x'}), MSG_OK_BE_ONLINE, true},
        {"connect information without words", Frame(MSG_VOICE_CONNECT_INFO, u"ab"),
         MSG_VOICE_CONNECT_INFO, true},
        {"connect information with one word",
         withL(6, {20, 0, 1, 0, 0, 0}), MSG_VOICE_CONNECT_INFO, true},
        {"file offer with six word bytes", withL(8, {17, 0, 1, 2, 3, 4, 5, 6}),
         MSG_FILE_OFFER, true},
        {"state change without its word", withL(4, {150, 0, 2, 0}),
         MSG_CHANGE_STATE_REQUEST, true},
    };
    for (const RefusedFrame& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly sized heap copy, so that the sanitizer sees any read past it.
        std::vector<BYTE> buffer = c.bytes;
        const int before = int(buffer.size());
        int fill = before;
        MsgHolderStruct holder;
        ASSERT_TRUE(holder.CreateByKind(c.kind));
        // A refused frame must set parseError and leave text empty, whether the frame is consumed
        // or not.
        EXPECT_FALSE(holder.message->Parse(buffer.data(), fill));
        EXPECT_NE(holder.message->parseError, nullptr);
        EXPECT_TRUE(holder.message->text.IsEmpty());
        if (c.consumed)
            EXPECT_EQ(fill, 0);
        else
            EXPECT_EQ(fill, before);
    }
}

TEST(MessageParse, APartialFrameIsLeftUntilItIsWhole)
{
    // The whole frame is 6 header bytes, 8 word bytes and 12 units of text; every shorter prefix
    // is tried below.
    const std::vector<BYTE> whole = Frame(MSG_VOICE_CONNECT_INFO, u"ali;1.2.3.4;", {4011, 9});
    for (size_t have = 0; have < whole.size(); ++have) {
        std::vector<BYTE> buffer(whole.begin(), whole.begin() + have);
        int fill = int(have);
        CMsgConnectVoice m;
        // Each prefix, from 0 bytes to one short of whole, must be refused without touching fill.
        EXPECT_FALSE(m.Parse(buffer.data(), fill)) << have;
        EXPECT_EQ(fill, int(have));
    }
    std::vector<BYTE> buffer = whole;
    int fill = int(buffer.size());
    CMsgConnectVoice m;
    EXPECT_TRUE(m.Parse(buffer.data(), fill));
    EXPECT_EQ(m.address, "1.2.3.4");
}

TEST(MessageParse, FrameFollowingARefusedPayloadIsStillFound)
{
    std::vector<BYTE> buffer;
    // L = 3 with kind 12 and a lone 'x' leaves an odd payload, so these 7 bytes are consumed and
    // the next frame starts right after them.
    msgtest::PutInt32(buffer, 3);
    buffer.insert(buffer.end(), {12, 0, 'x'});
    const std::vector<BYTE> next = Frame(MSG_FRIEND_REMOVED, u"reza");
    buffer.insert(buffer.end(), next.begin(), next.end());
    int fill = int(buffer.size());

    CMsgNotValidUser bad;
    EXPECT_FALSE(bad.Parse(buffer.data(), fill));
    CMsgNotValidUser good;
    ASSERT_TRUE(good.Parse(buffer.data(), fill));
    EXPECT_EQ(good.name, "reza");
    // Both frames have now left the buffer.
    EXPECT_EQ(fill, 0);
}

TEST(MessageParse, TextStopsAtAZeroUnit)
{
    // The explicit length keeps the zero unit and "cd" inside the frame.
    std::vector<BYTE> buffer = Frame(MSG_FRIEND_REMOVED, std::u16string(u"ab\0cd", 5));
    int fill = int(buffer.size());
    CMsgNotValidUser m;
    ASSERT_TRUE(m.Parse(buffer.data(), fill));
    // The name stops at the zero unit, but the whole frame, "cd" included, is still consumed.
    EXPECT_EQ(m.name, "ab");
    EXPECT_EQ(fill, 0);
}

// Leading blanks and a sign are accepted, reading stops at the first non-digit ("12 34" gives 12),
// nothing readable gives 0, and values past either int32 bound clamp to that bound.
TEST(MessageFields, NumbersReadLikeAtoiButSaturate)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},           {"abc", 0},          {"42", 42},
        {"  -17x", -17},   {"+8", 8},           {"12 34", 12},
        {"2147483647", 2147483647},             {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},       {"-99999999999999999999", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

// --- Factory and holder -----------------------------------------------------------------

TEST(MsgHolder, CreatesTheClassOfEveryKind)
{
    // One factory row: the class id the holder reports, the type it must create, and the kinds
    // that map to it.
    struct Row {
        int32_t classId;
        const std::type_info& type;
        std::set<int> kinds;
    };
    const Row table[] = {
        {MESSAGE_CLASS_MESSAGE, typeid(CMessage),
         {0, 1, 2, 25, 26, 32, 33, 52, 53, 54, 55, 56, 100, 116, 118, 121, 122, 125, 128, 129,
          133, 134, 135, 136}},
        {MESSAGE_CLASS_OK_BE_ONLINE, typeid(CMsgOkBeOnline), {3}},
        {MESSAGE_CLASS_OLD_VERSION, typeid(CMsgOldVersion), {34}},
        {MESSAGE_CLASS_USER_CHANGE_STATE, typeid(CMsgUserChangeState), {4, 7, 23}},
        {MESSAGE_CLASS_SEND_MESSAGE, typeid(CMsgSendMessage), {5, 28, 102, 103, 119}},
        {MESSAGE_CLASS_ACCEPT_YOU, typeid(CMsgAcceptYou), {9, 11, 105}},
        {MESSAGE_CLASS_ADD_ME, typeid(CMsgAddMe), {8, 104}},
        {MESSAGE_CLASS_NOT_VALID_USER, typeid(CMsgNotValidUser), {6, 10, 12, 106, 107}},
        {MESSAGE_CLASS_GET_FRIEND_IP, typeid(CMsgGetFriendIp), {13, 108}},
        {MESSAGE_CLASS_REQUEST_FOR_VOICE, typeid(CMsgRequestForVoice),
         {14, 18, 37, 38, 40, 41, 42, 43, 49, 50, 51, 109, 110, 111, 114, 115, 130, 131, 132}},
        {MESSAGE_CLASS_SEND_FILE_REQUEST, typeid(CMsgSendFileRequest), {17, 112, 113}},
        {MESSAGE_CLASS_GET_CHATROOMS_LIST, typeid(CMsgGetChatroomsList), {24}},
        {MESSAGE_CLASS_CHATROOM_ENTER_NOW, typeid(CMsgChatroomEnterNow), {30, 117}},
        {MESSAGE_CLASS_CHATROOM_USER_CHANGE_STATE, typeid(CMsgChatroomUserChangeState), {27}},
        {MESSAGE_CLASS_OFFLINE_MESSAGES, typeid(CMsgOfflineMessages), {31}},
        {MESSAGE_CLASS_HELO_SERVER, typeid(CMsgHeloServer), {101}},
        {MESSAGE_CLASS_CONNECT_VOICE, typeid(CMsgConnectVoice), {20, 39, 44, 45}},
        {MESSAGE_CLASS_CHANGE_STATE_REQUEST, typeid(CMsgChangeStateRequest), {150}},
    };
    // All 65536 kinds are tried; any kind not in the table must fail and leave the holder empty.
    for (int kind = 0; kind <= 0xFFFF; ++kind) {
        const Row* expected = nullptr;
        for (const Row& row : table)
            if (row.kinds.count(kind))
                expected = &row;
        MsgHolderStruct holder;
        const bool made = holder.CreateByKind(uint16_t(kind));
        if (!expected) {
            ASSERT_FALSE(made) << "kind " << kind;
            ASSERT_EQ(holder.classId, MESSAGE_CLASS_NONE) << "kind " << kind;
            ASSERT_EQ(holder.message, nullptr) << "kind " << kind;
            continue;
        }
        ASSERT_TRUE(made) << "kind " << kind;
        ASSERT_EQ(holder.classId, expected->classId) << "kind " << kind;
        CMessage& m = *holder.message;
        // typeid of the reference checks the class the factory actually created, not just the
        // CMessage base.
        ASSERT_EQ(typeid(m), expected->type) << "kind " << kind;
        // A fresh message carries its kind and nothing else: no text, no length and no frame.
        ASSERT_EQ(m.kind, kind);
        ASSERT_TRUE(m.text.IsEmpty());
        ASSERT_EQ(m.length, 0);
        ASSERT_TRUE(m.frame.empty());
    }
}

TEST(MsgHolder, RefillingAndClearingDropTheHeldMessage)
{
    MsgHolderStruct holder;
    ASSERT_TRUE(holder.CreateByKind(MSG_OK_BE_ONLINE));
    // A second create replaces the held message, and classId follows the new kind.
    ASSERT_TRUE(holder.CreateByKind(MSG_PRIVATE_MESSAGE));
    EXPECT_EQ(holder.classId, MESSAGE_CLASS_SEND_MESSAGE);
    // Kind 15 maps to no class, so the failed create also drops the message held before it.
    EXPECT_FALSE(holder.CreateByKind(15));
    EXPECT_EQ(holder.classId, MESSAGE_CLASS_NONE);
    EXPECT_EQ(holder.message, nullptr);
    ASSERT_TRUE(holder.CreateByKind(MSG_KEEP_ALIVE));
    holder.Clear();
    EXPECT_EQ(holder.classId, MESSAGE_CLASS_NONE);
    EXPECT_EQ(holder.message, nullptr);
}

}  // namespace
