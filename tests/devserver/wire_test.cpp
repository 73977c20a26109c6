/*
 * Checks the devserver's wire helpers against literal bytes and edge cases. A frame is a 4-byte
 * little-endian length that counts the 2-byte kind plus the payload, then the kind, then the
 * payload. The tests cover encoding frames, cutting whole frames from a receive buffer (one at a
 * time with CutFrame, or all of them through a taker callback with CutFrames), UTF-8/UTF-16
 * conversion, name comparison, token and number reading, and the text records carried in payloads.
 * Each encoder's output is compared with literal bytes or fed back to its parser.
 */
#include "devserver/wire.h"

#include <gtest/gtest.h>

namespace devserver {
namespace {

// Each value keeps only its low 8 bits, so bytes such as 0xFF and 0xFE can be written as plain
// integers.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

TEST(DevserverWire, FramesOfTheProtocolHaveTheirExactBytes)
{
    // The length is 2 because it counts only the 2-byte kind 0x64; the empty payload adds nothing,
    // so the whole frame is 6 bytes.
    EXPECT_EQ(EncodeFrame(MSG_KEEP_ALIVE, {}), Bytes({0x02, 0, 0, 0, 0x64, 0}));
    // Length 6 is the 2-byte kind plus a 4-byte little-endian payload that holds 2.
    EXPECT_EQ(EncodeFrame(MSG_CHANGE_STATE_REQUEST, Int32Payload(2)),
              Bytes({0x06, 0, 0, 0, 0x96, 0, 0x02, 0, 0, 0}));
    // English private message "hi" to bob in colour 255: 15 characters, L = 32.
    const std::string frame = EncodeFrame(MSG_SEND_PRIVATE_MESSAGE, EncodeText(u"bob;EN C=255 hi"));
    // 4 length bytes plus the 32 bytes they count: 2 for the kind and 15 UTF-16 units of 2 bytes
    // each.
    EXPECT_EQ(frame.size(), 36u);
    EXPECT_EQ(frame.substr(0, 6), Bytes({32, 0, 0, 0, 102, 0}));
    // The text is UTF-16LE, so each ASCII character is followed by a zero byte.
    EXPECT_EQ(frame.substr(6, 4), Bytes({'b', 0, 'o', 0}));
    // Connect information: port, then token, then the text.
    EXPECT_EQ(EncodeFrame(MSG_VOICE_CONNECT_INFO, WordsPayload(4011, -2, u"a;")),
              Bytes({14, 0, 0, 0, 20, 0, 0xAB, 0x0F, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 0, ';', 0}));
}

// A bad length is reported from the 4 length bytes alone, and neither a bad frame nor an
// incomplete one removes anything from the buffer.
TEST(DevserverWire, CutFrameTakesWholeFramesAndRejectsBadLengths)
{
    struct Case {
        const char* name;
        std::string bytes;
        CutStatus status;
        // Only a taken frame is removed; need-more and bad cases leave the buffer as it was.
        size_t left;  // bytes left in the buffer afterwards
    };
    const std::string keepAlive = EncodeFrame(MSG_KEEP_ALIVE, {});
    // "Length past the cap" is 0x00050000 = 327680, above kMaxFrameLength. Length 0 or 1 cannot
    // hold the kind, and 0xFFFFFFFF is a negative length. An odd length leaves half a UTF-16 unit
    // in the payload: 5 - 2 = 3 bytes.
    const Case cases[] = {
        {"empty", "", CutStatus::kNeedMore, 0},
        {"three bytes of length", keepAlive.substr(0, 3), CutStatus::kNeedMore, 3},
        {"header without its kind", keepAlive.substr(0, 5), CutStatus::kNeedMore, 5},
        {"payload not yet complete", EncodeFrame(5, "abcd").substr(0, 9), CutStatus::kNeedMore, 9},
        {"smallest frame", keepAlive, CutStatus::kFrame, 0},
        {"two frames, the first taken", keepAlive + keepAlive, CutStatus::kFrame, 6},
        {"length 1", Bytes({1, 0, 0, 0, 0}), CutStatus::kBad, 5},
        {"length 0", Bytes({0, 0, 0, 0}), CutStatus::kBad, 4},
        {"negative length", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), CutStatus::kBad, 4},
        {"length past the cap", Bytes({0x00, 0x00, 0x05, 0x00}), CutStatus::kBad, 4},
        {"odd payload length", Bytes({5, 0, 0, 0, 5, 0, 'a', 0, 'b'}), CutStatus::kBad, 9},
        {"odd length known before its bytes", Bytes({5, 0, 0, 0}), CutStatus::kBad, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer = c.bytes;
        const CutResult cut = CutFrame(buffer);
        EXPECT_EQ(cut.status, c.status);
        EXPECT_EQ(buffer.size(), c.left);
        // A bad status always carries a message for the log; the other statuses are not checked
        // for one.
        if (c.status == CutStatus::kBad) {
            EXPECT_FALSE(cut.error.empty());
        }
    }

    // The largest frame the client can buffer passes; one byte pair more does not.
    std::string largest = EncodeFrame(MSG_PRIVATE_MESSAGE, std::string(kMaxFrameLength - 2, 'x'));
    // The length field is (kMaxFrameLength - 2) + 2 = kMaxFrameLength, so a frame exactly at the
    // cap passes.
    EXPECT_EQ(CutFrame(largest).status, CutStatus::kFrame);
    // A payload 2 bytes longer makes the length field kMaxFrameLength + 2, which is over the cap.
    std::string larger = EncodeFrame(MSG_PRIVATE_MESSAGE, std::string(kMaxFrameLength, 'x'));
    EXPECT_EQ(CutFrame(larger).status, CutStatus::kBad);
}

TEST(DevserverWire, CutFramesTakesEveryWholeFrameInOrderAndKeepsTheRest)
{
    // 6 + 22 + 10 = 38 bytes: the message is 8 UTF-16 units, giving 16 payload bytes plus the
    // 6-byte header.
    const std::string stream = EncodeFrame(MSG_KEEP_ALIVE, {}) +
                               EncodeFrame(MSG_SEND_PRIVATE_MESSAGE, EncodeText(u"bob;FA x")) +
                               EncodeFrame(MSG_CHANGE_STATE_REQUEST, Int32Payload(2));
    const std::vector<uint16_t> kinds = {MSG_KEEP_ALIVE, MSG_SEND_PRIVATE_MESSAGE, MSG_CHANGE_STATE_REQUEST};
    // Length 1 cannot cover the 2-byte kind, so this frame is bad whatever follows it.
    const std::string bad = Bytes({1, 0, 0, 0, 0x64, 0});
    struct Case {
        const char* name;
        std::string bytes;
        size_t stopAfter;  // `take` answers false after this many frames
        CutStatus status;
        size_t taken;  // frames handed over
        size_t left;   // bytes left in the buffer
    };
    // With stopAfter 2, the taker's false ends the loop after the second frame; the status is
    // kFrame and the third frame's 10 bytes stay. In the bad case, 28 good bytes are taken and the
    // 6 bad bytes are left in place.
    const Case cases[] = {
        {"nothing", "", 99, CutStatus::kNeedMore, 0, 0},
        {"three whole frames", stream, 99, CutStatus::kNeedMore, 3, 0},
        {"three and the start of a fourth", stream + stream.substr(0, 5), 99, CutStatus::kNeedMore, 3, 5},
        {"taker stops after the second", stream, 2, CutStatus::kFrame, 2, 10},
        {"a bad frame after two good ones", stream.substr(0, stream.size() - 10) + bad, 99, CutStatus::kBad, 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer = c.bytes;
        std::vector<uint16_t> got;
        std::string error;
        const CutStatus status = CutFrames(
            buffer,
            [&](const Frame& frame) {
                got.push_back(frame.kind);
                // Returning false asks CutFrames to stop once this frame is consumed; a stopAfter
                // of 99 is never reached.
                return got.size() < c.stopAfter;
            },
            error);
        EXPECT_EQ(status, c.status);
        // Frames are handed over in stream order, so the kinds received are the first `taken`
        // entries of kinds.
        EXPECT_EQ(got, std::vector<uint16_t>(kinds.begin(), kinds.begin() + static_cast<long>(c.taken)));
        // Whatever was not consumed is exactly the tail of the input, `left` bytes long.
        EXPECT_EQ(buffer, c.bytes.substr(c.bytes.size() - c.left));
        // The error string is filled exactly when the status is kBad.
        EXPECT_EQ(error.empty(), c.status != CutStatus::kBad) << error;
    }
}

TEST(DevserverWire, CutFrameGivesKindAndPayload)
{
    std::string buffer = EncodeFrame(MSG_PRIVATE_MESSAGE, EncodeText(u"alice;FA سلام"));
    const CutResult cut = CutFrame(buffer);
    ASSERT_EQ(cut.status, CutStatus::kFrame);
    EXPECT_EQ(cut.frame.kind, MSG_PRIVATE_MESSAGE);
    EXPECT_EQ(DecodeText(cut.frame.payload), u"alice;FA سلام");
}

TEST(DevserverWire, TextConversions)
{
    std::u16string text;
    // FromUtf8 reports success and writes its result into the given string.
    ASSERT_TRUE(FromUtf8("سارا a", text));
    EXPECT_EQ(text, u"سارا a");
    EXPECT_EQ(ToUtf8(text), "سارا a");
    // One code point above U+FFFF becomes two UTF-16 units.
    ASSERT_TRUE(FromUtf8("\xF0\x9F\x98\x80", text));  // outside the BMP: a surrogate pair
    EXPECT_EQ(text.size(), 2u);
    // Rejected in turn: the overlong C0 AF, the overlong and cut E0 80, an encoded surrogate, the
    // never-valid byte FF, and a sequence cut off at the end.
    for (const char* bad : {"\xC0\xAF", "\xE0\x80", "\xED\xA0\x80", "\xFF", "a\xC3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(FromUtf8(bad, text));
    }
    // A lone surrogate has no UTF-8 form and comes out as the replacement character U+FFFD.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(DecodeText(EncodeText(u"\u06A9x")), u"\u06A9x");

    // Only case is ignored; the lengths must match, so a prefix is not the same name.
    EXPECT_TRUE(SameName(u"Alice", u"aLICE"));
    EXPECT_FALSE(SameName(u"alice", u"alic"));
    // Only ASCII letters fold.
    EXPECT_FALSE(SameName(u"\u00C9", u"\u00E9"));
}

TEST(DevserverWire, TokensAndNumbersFollowTheClientsRules)
{
    std::u16string rest = u"a;b";
    // NextToken returns the text before the first delimiter and removes both the token and that
    // delimiter from rest.
    EXPECT_EQ(NextToken(rest, u";"), u"a");
    EXPECT_EQ(NextToken(rest, u";"), u"b");
    EXPECT_TRUE(rest.empty());
    // An empty rest gives an empty token.
    EXPECT_EQ(NextToken(rest, u";"), u"");
    rest = u"x=1;";
    // Any character in the set ends the token, and only that one delimiter is removed, which
    // leaves "1;".
    EXPECT_EQ(NextToken(rest, u";="), u"x");
    EXPECT_EQ(rest, u"1;");

    EXPECT_EQ(ReadNumber(u"42"), 42);
    // A leading blank is skipped, the sign is read, and reading stops at the first non-digit.
    EXPECT_EQ(ReadNumber(u" -7x"), -7);
    // With no digits at all the answer is 0.
    EXPECT_EQ(ReadNumber(u""), 0);
    EXPECT_EQ(ReadNumber(u"abc"), 0);
    // Values out of range saturate at the int32 limits instead of wrapping.
    EXPECT_EQ(ReadNumber(u"99999999999"), INT32_MAX);
    EXPECT_EQ(ReadNumber(u"-99999999999"), INT32_MIN);
}

TEST(DevserverWire, PayloadRecords)
{
    // Each record's seven fields are written in order, each followed by ';'.
    UserRecord own{u"alice", -1, 0, u"Alice", u"", 0, u""};
    UserRecord header{u"Work", 1, 0, u"Work", u"", 0, u""};
    UserRecord friendRecord{u"bob", 1, 1, u"Bob", u"", -1, u""};
    // The own record comes first and then the list; each record is closed by '|'.
    EXPECT_EQ(FormatLoginAnswer(own, {header, friendRecord}),
              u"alice;-1;0;Alice;;0;|Work;1;0;Work;;0;|bob;1;1;Bob;;-1;|");
    // The display name and the number are joined by ':' rather than ';'.
    EXPECT_EQ(FormatFriendNotice(u"bob", u"Bob", -1), u"bob;Bob:-1;");
    // Each room is written as name=number;
    EXPECT_EQ(FormatRoomList({{u"Lobby", 1}, {u"کلاس", 20}}), u"Lobby=1;کلاس=20;");

    RoomEnterAnswer enter{3, u"127.0.0.1", 3, 2, 4030, 0, u"Lobby", {}};
    enter.members.push_back({u"alice", u"Alice", 0, 2, 0});
    enter.members.push_back({u"bob", u"Bob", 0, 0, 1});
    // The fixed fields come first, then the room name, then each member as name;display;three
    // numbers joined by commas;.
    EXPECT_EQ(FormatRoomEnter(enter),
              u"3;127.0.0.1;3;2;4030;0;Lobby;alice;Alice;0,2,0;bob;Bob;0,0,1;");
    EXPECT_EQ(FormatRoomMemberChange({u"bob", u"Bob", 2, 0, 0}), u"bob;Bob;2;0;0;");

    // n counts the characters after the blank; v those of the prefixed text.
    EXPECT_EQ(FormatOfflineRecord({u"bob", u"EN C=255 hi", 1000}), u"24 bob;11;EN C=255 hi;1000;");
    // n = 17: "سارا;" 5 + "7;" 2 + "FA سلام" 7 + ";" 1 + "5;" 2, counted in UTF-16 units; v = 7 is
    // the length of the text alone.
    EXPECT_EQ(FormatOfflineRecord({u"سارا", u"FA سلام", 5}), u"17 سارا;7;FA سلام;5;");

    int32_t w0 = 0;
    int32_t w1 = 0;
    std::u16string text;
    // Two 4-byte words need at least 8 bytes, so 7 bytes fail.
    EXPECT_FALSE(SplitWords(std::string(7, '\0'), w0, w1, text));
    // The two little-endian words come first, and the remaining bytes are decoded as the text.
    ASSERT_TRUE(SplitWords(WordsPayload(4012, 77, u"bob;"), w0, w1, text));
    EXPECT_EQ(w0, 4012);
    EXPECT_EQ(w1, 77);
    EXPECT_EQ(text, u"bob;");
    int32_t state = 0;
    // Only a payload of exactly 4 bytes is read; 3 bytes and 5 bytes both fail.
    EXPECT_FALSE(ReadInt32Payload(std::string(3, '\0'), state));
    EXPECT_FALSE(ReadInt32Payload(std::string(5, '\0'), state));
}

TEST(DevserverWire, HelloAndTypingNotice)
{
    struct Case {
        std::u16string text;
        bool ok;
        std::u16string user, password;
    };
    // The user and the password must each end with ';', the fields after them are optional, and an
    // empty user is refused.
    const Case cases[] = {
        {u"alice;pw;4.980116;0;", true, u"alice", u"pw"},
        {u"alice;pw;", true, u"alice", u"pw"},
        {u"alice;pw", false, u"", u""},
        {u";pw;4.980116;0;", false, u"", u""},
        {u"", false, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        HelloRequest hello;
        // The user and password are checked only when parsing succeeds.
        EXPECT_EQ(ParseHello(c.text, hello), c.ok);
        if (c.ok) {
            EXPECT_EQ(hello.user, c.user);
            EXPECT_EQ(hello.password, c.password);
        }
    }
    // A typing notice is a language tag, an optional C=n, a blank, then exactly one \x01.
    EXPECT_TRUE(IsTypingNotice(u"FA \x01"));
    EXPECT_TRUE(IsTypingNotice(u"EN C=0 \x01"));
    EXPECT_FALSE(IsTypingNotice(u"FA \x01\x01"));
    EXPECT_FALSE(IsTypingNotice(u"EN C="));
    EXPECT_FALSE(IsTypingNotice(u"FA hi"));
}

}  // namespace
}  // namespace devserver
