// Offline messages: length-prefixed records, and what happens to records that do not fit.
#include "network/Messages.h"
#include "tests/network/message_test_support.h"

#include <gtest/gtest.h>

using msgtest::Frame;
using msgtest::Wide;

namespace {

// One well-formed record: n, blank, sender;v;<prefixed text>;time;
std::string Record(const std::string& sender, const std::string& prefixed, long time)
{
    // The body is "sender;v;text;time;", where v is the length of the prefixed text; the record
    // puts the body's length and a blank in front, so Record("ali", "FA x", 1) gives "13 ali;4;FA
    // x;1;".
    const std::string body = sender + ";" + std::to_string(prefixed.size()) + ";" + prefixed +
                             ";" + std::to_string(time) + ";";
    return std::to_string(body.size()) + " " + body;
}

// Language is 0 for FA and 1 for EN records, and colour is -1 when the record has no "C=" field.
struct Expected {
    const char* sender;
    int32_t language;
    int32_t colour;
    const char* text;
    int64_t time;
};

struct Case {
    const char* name;
    std::string payload;
    std::vector<Expected> messages;
    // reportsDrop means parseError is set because records were dropped, even though Parse still
    // succeeds.
    bool reportsDrop;
};

TEST(MsgOfflineMessagesParse, RecordsAndTheirLimits)
{
    const std::string persian = Record("ali", "FA salam", 1700000000);
    // v counts the ';' inside "hi; there", so the separator stays part of the text.
    const std::string english = Record("reza", "EN C=12 hi; there", -5);
    // In "text length past the record" the body is 17 characters and v = 500 is cut to the rest of
    // it, so the text takes the final ';' and the time, with nothing left to read, is 0.
    const Case cases[] = {
        {"empty", "", {}, false},
        {"one Persian record", persian, {{"ali", 0, -1, "salam", 1700000000}}, false},
        {"English record with a separator inside its text", english,
         {{"reza", 1, 12, "hi; there", -5}}, false},
        {"two records", persian + english,
         {{"ali", 0, -1, "salam", 1700000000}, {"reza", 1, 12, "hi; there", -5}}, false},
        {"typing notice kept as a record", Record("ali", "FA \x01", 1),
         {{"ali", 0, -1, "\x01", 1}}, false},
        // A record without "C=" ends the list; those before it stay.
        {"malformed English record", persian + Record("bad", "EN hello", 2) + english,
         {{"ali", 0, -1, "salam", 1700000000}}, true},
        {"garbage after a record", persian + "junk", {{"ali", 0, -1, "salam", 1700000000}},
         true},
        {"negative record length", "-4 ali;8;FA salam;1;", {}, true},
        // Counts past the text are cut to what it holds.
        {"record length past the end", "999 ali;8;FA salam;1;",
         {{"ali", 0, -1, "salam", 1}}, false},
        {"text length past the record", "18 ali;500;FA salam;",
         {{"ali", 0, -1, "salam;", 0}}, false},
        {"negative text length", "14 ali;-3;FA x;1;", {}, true},
        {"time saturates at 32 bits", Record("ali", "FA x", 99999999999L),
         {{"ali", 0, -1, "x", 2147483647}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgHolderStruct holder;
        ASSERT_TRUE(holder.CreateByKind(MSG_OFFLINE_MESSAGES));
        std::vector<BYTE> buffer = Frame(MSG_OFFLINE_MESSAGES, Wide(c.payload));
        int fill = int(buffer.size());
        // Parse succeeds and consumes the whole frame even when records are dropped; the drop is
        // seen only through parseError.
        ASSERT_TRUE(holder.message->Parse(buffer.data(), fill));
        EXPECT_EQ(fill, 0);
        auto& m = static_cast<CMsgOfflineMessages&>(*holder.message);
        EXPECT_EQ(m.parseError != nullptr, c.reportsDrop);
        // ASSERT rather than EXPECT, so the loop below never indexes past the records actually
        // parsed.
        ASSERT_EQ(m.messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) {
            SCOPED_TRACE(i);
            const COfflineMessage& got = m.messages[i];
            const Expected& want = c.messages[i];
            EXPECT_EQ(got.sender, want.sender);
            EXPECT_EQ(got.language, want.language);
            EXPECT_EQ(got.colour, want.colour);
            EXPECT_EQ(got.messageText, want.text);
            EXPECT_EQ(got.time, want.time);
        }
    }
}

}  // namespace
