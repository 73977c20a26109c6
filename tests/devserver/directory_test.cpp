/*
 * Checks the development server's account directory: loading the sample data file found through an
 * environment variable, parsing each entry kind from text, and rejecting bad lines with an error
 * that gives the line's number. Parse and LoadFile fill a Directory passed by reference and report
 * failure through a string. The tests then query accounts, groups, friendships and rooms, and add
 * and remove friendships in place.
 */
#include "devserver/directory.h"
#include "devserver/wire.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace devserver {
namespace {

TEST(DevserverDirectory, SampleDataLoads)
{
    // The test fails rather than skips when VELOR_SOURCE_DIR is unset, because the data file is
    // found relative to it.
    const char* root = std::getenv("VELOR_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    Directory dir;
    std::string error;
    ASSERT_TRUE(Directory::LoadFile(std::string(root) + "/devserver/sample-data.txt", dir, error)) << error;
    const Account* sara = dir.FindAccount(u"سارا");
    ASSERT_NE(sara, nullptr);
    EXPECT_EQ(sara->display, u"سارا رضایی");
    EXPECT_EQ(dir.Rooms().size(), 2u);
    // Account names are matched without regard to case, so "TEACHER" finds the entry whatever case
    // the file uses.
    ASSERT_NE(dir.FindAccount(u"TEACHER"), nullptr);
    EXPECT_EQ(dir.FindAccount(u"TEACHER")->groupId, 1);
}

TEST(DevserverDirectory, EntriesAndFriendships)
{
    Directory dir;
    std::string error;
    // The text mixes a comment, a trailing space, a CRLF ending and a blank line. The checks below
    // show the trailing space is trimmed from "Alice Smith". In "friend bob alice 0 3", the first
    // number is bob's group for alice and the second is alice's group for bob, which is why group
    // 3 must be declared for alice first.
    ASSERT_TRUE(Directory::Parse("# comment\n"
                                 "account Alice pw ordinary  Alice Smith \n"
                                 "account bob pw privileged\r\n"
                                 "\n"
                                 "group alice 3 Work mates\n"
                                 "friend bob alice 0 3\n"
                                 "room 7 localhost:4030 bob,ALICE Big room\n",
                                 dir, error))
        << error;
    const Account* alice = dir.FindAccount(u"alice");
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->name, u"Alice");
    EXPECT_EQ(alice->display, u"Alice Smith");
    EXPECT_EQ(alice->groupId, -1);
    // An account given with no display name shows its own name.
    EXPECT_EQ(dir.FindAccount(u"bob")->display, u"bob");
    ASSERT_EQ(dir.Groups(u"alice").size(), 1u);
    EXPECT_EQ(dir.Groups(u"alice")[0].title, u"Work mates");
    ASSERT_NE(dir.FindFriend(u"alice", u"BOB"), nullptr);
    EXPECT_EQ(dir.FindFriend(u"alice", u"bob")->group, 3);
    EXPECT_EQ(dir.FindFriend(u"bob", u"alice")->group, 0);
    const Room* room = dir.FindRoom(7);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->name, u"Big room");
    EXPECT_EQ(room->voiceHost, u"localhost");
    EXPECT_EQ(room->voicePort, 4030);
    // The moderator list "bob,ALICE" is comma-separated and matched without regard to case.
    EXPECT_TRUE(dir.IsModerator(*room, u"alice"));

    EXPECT_FALSE(dir.AddFriendship(u"alice", u"bob"));  // already friends
    EXPECT_TRUE(dir.RemoveFriendship(u"bob", u"alice"));
    EXPECT_EQ(dir.FindFriend(u"alice", u"bob"), nullptr);
    EXPECT_FALSE(dir.RemoveFriendship(u"bob", u"alice"));
    EXPECT_TRUE(dir.AddFriendship(u"alice", u"bob"));
    // A friendship made through AddFriendship puts each side in group 0.
    EXPECT_EQ(dir.FindFriend(u"alice", u"bob")->group, 0);
    EXPECT_FALSE(dir.AddFriendship(u"alice", u"nobody"));
    // Refused because "ALICE" names alice herself.
    EXPECT_FALSE(dir.AddFriendship(u"alice", u"ALICE"));
}

TEST(DevserverDirectory, BadLinesAreReportedWithTheirNumber)
{
    const std::string accounts = "account a pw ordinary\naccount b pw ordinary\n";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"accont a pw ordinary\n", "line 1: unknown entry"},
        {"account a;x pw ordinary\n", "line 1: bad account name"},
        {"account a pw\n", "line 1: account kind"},
        {"account a pw boss\n", "line 1: account kind"},
        {"account a pw ordinary A:B\n", "line 1: bad display name"},
        {accounts + "account A pw ordinary\n", "line 3: account 'A' given twice"},
        {accounts + "group c 1 X\n", "line 3: unknown account"},
        {accounts + "group a 0 X\n", "line 3: group index"},
        {accounts + "group a 1\n", "line 3: bad group title"},
        {accounts + "friend a c\n", "line 3: unknown account 'c'"},
        {accounts + "friend a a\n", "line 3: an account cannot be its own friend"},
        {accounts + "friend a b\nfriend B A\n", "line 4: friendship"},
        {accounts + "friend a b 2\n", "line 3: group not declared"},
        {accounts + "friend a b 1 1 1\n", "line 3: friend takes"},
        {accounts + "room 1 host - R\nroom 1 host:1 - R\n", "line 3: voice endpoint"},
        {accounts + "room 1 host:1 - R\nroom 1 host:2 - S\n", "line 4: room 1 given twice"},
        {accounts + "room 1 host:70000 - R\n", "line 3: voice endpoint"},
        {accounts + "room 1 host:1 c R\n", "line 3: unknown moderator"},
        {accounts + "room 1 host:1 - R=oom\n", "line 3: bad room name"},
        {accounts + "room x host:1 - R\n", "line 3: room id"},
        {"account a pw ordinary \xC3\n", "line 1: not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case parses into a new Directory, so no case sees entries from the one before.
        Directory dir;
        std::string error;
        EXPECT_FALSE(Directory::Parse(c.text, dir, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }

    Directory dir;
    std::string error;
    EXPECT_FALSE(Directory::LoadFile("/nonexistent/data.txt", dir, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace devserver
