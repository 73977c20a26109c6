// When each command of the main window may run, as one table: a state of the window in each row,
// every command's answer in its columns.
#include "app/MainCommandState.h"

#include "network/UserInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The columns, in this order.
constexpr UINT kCommands[] = {
    ID_CMD_LOGIN,         ID_CMD_RELOGIN,       ID_CMD_DISCONNECT,       ID_CMD_PROXY,
    ID_CMD_EXIT,          ID_CMD_ADD_FRIEND,    ID_CMD_DELETE_FRIEND,    ID_CMD_SEND_MESSAGE,
    ID_CMD_ROOMS,         ID_CMD_OFFLINE_MESSAGES, ID_CMD_SAVED_MESSAGES, ID_CMD_SHOW_USERNAME,
    ID_CMD_KEYBOARD,      ID_CMD_HELP,          ID_CMD_ABOUT,            ID_CMD_PLAY_VOICE,
    ID_CMD_TEST_AUDIO,    ID_CMD_ENTER_ROOM,    ID_CMD_SHOW_PROFILE,     ID_CMD_OK,
};

// Builds a state for one row; the defaults describe an ordinary account named "ali" with no own
// group, no voice link and no room window.
MainCommandState State(bool signedIn, TreeSelection selection, int32_t ownGroupId = -1, const char* ownName = "ali",
                       bool voiceLink = false, bool roomOpen = false)
{
    MainCommandState s;
    s.signedIn = signedIn;
    s.selection = selection;
    s.ownGroupId = ownGroupId;
    s.ownName = ownName;
    s.voiceLinkHeld = voiceLink;
    s.roomWindowOpen = roomOpen;
    return s;
}

// One row of the table: a named window state and the expected enabled mask for it.
struct StateRow {
    const char* what;
    MainCommandState state;
    // One character per command of kCommands: 'x' enabled, '.' greyed.
    const char* enabled;
};

//                                                            Login Relogin Disc Proxy Exit Add Del Send Rooms Offl Saved User Kbd Help About Play Test Enter Profile OK
const StateRow kRows[] = {
    {"signed out, nothing selected", State(false, TreeSelection::None), "xx.xx.......xxxxxxxx"},
    {"signed out, a friend still selected", State(false, TreeSelection::OrdinaryFriend), "xx.xx.......xxxxxxxx"},
    {"signed in, nothing selected", State(true, TreeSelection::None), "xxxxxx..xxxxxxxxxxxx"},
    {"signed in, a group header", State(true, TreeSelection::GroupHeader), "xxxxxx..xxxxxxxxxxxx"},
    {"signed in, the own item", State(true, TreeSelection::OwnItem), "xxxxxx..xxxxxxxxxxxx"},
    {"signed in, an ordinary friend", State(true, TreeSelection::OrdinaryFriend), "xxxxxxxxxxxxxxxxxxxx"},
    {"signed in, a friend without a group", State(true, TreeSelection::UngroupedFriend), "xxxxxx.xxxxxxxxxxxxx"},
    {"signed in, a friend of a named group", State(true, TreeSelection::GroupFriend), "xxxxxx.xxxxxxxxxxxxx"},
    {"privileged account, an ordinary friend", State(true, TreeSelection::OrdinaryFriend, 1), "xxxxx..xxxxxxxxxxxxx"},
    {"guest account, an ordinary friend", State(true, TreeSelection::OrdinaryFriend, -1, "User7"), "xxxxx.xxxxxxxxxxxxxx"},
    {"voice link held", State(true, TreeSelection::OrdinaryFriend, -1, "ali", true), "xxxxxxxxxxxxxxxxxxxx"},
    {"chat room open", State(true, TreeSelection::GroupFriend, -1, "ali", true, true), "xxxxxx.xxxxxxxxxxxxx"},
};

// Builds a mask with one character per entry of kCommands, 'x' where IsMainCommandEnabled answers
// true, and compares it with the row.
TEST(MainCommandState, EveryCommandInEveryState)
{
    constexpr size_t kCount = sizeof(kCommands) / sizeof(kCommands[0]);
    for (const StateRow& row : kRows) {
        // A mask of the wrong length would shift every later column, so its size is checked
        // against the 20 commands before any comparison.
        ASSERT_EQ(std::string(row.enabled).size(), kCount) << row.what;
        std::string got;
        for (const UINT id : kCommands)
            got += IsMainCommandEnabled(row.state, id) ? 'x' : '.';
        EXPECT_EQ(got, row.enabled) << row.what;
    }
}

// Checked in the most restrictive state, signed out with nothing selected, so an id with no rule
// is shown to fall through to enabled.
TEST(MainCommandState, CommandsWithoutRulesStayEnabled)
{
    // The skin's minimise button and the close box must never grey.
    for (const UINT id : {33010u, UINT(ID_CMD_CLOSE), 12345u})
        EXPECT_TRUE(IsMainCommandEnabled(State(false, TreeSelection::None), id)) << id;
}

// A null record selects nothing; a negative group id is an ordinary friend whatever the flag, 0 is
// a friend without a group, and a positive id is a group friend with flag 1 but a group header
// with flag 0.
TEST(MainCommandState, SelectionOfARecord)
{
    struct Case {
        int32_t groupId, userFlag;
        TreeSelection kind;
    } cases[] = {
        {-1, 0, TreeSelection::OrdinaryFriend}, {-5, 1, TreeSelection::OrdinaryFriend},
        {0, 0, TreeSelection::UngroupedFriend}, {0, 1, TreeSelection::UngroupedFriend},
        {3, 1, TreeSelection::GroupFriend},     {3, 0, TreeSelection::GroupHeader},
    };
    EXPECT_EQ(SelectionOf(nullptr), TreeSelection::None);
    for (const Case& c : cases) {
        CUserInfo record;
        record.name = "someone";
        record.groupId = c.groupId;
        record.userFlag = c.userFlag;
        EXPECT_EQ(SelectionOf(&record), c.kind) << c.groupId << "/" << c.userFlag;
    }
}

// A name is a guest's when it begins with "user" in any letter case, whatever follows; "use" is
// too short, and "auser" has the letters but not at the start.
TEST(MainCommandState, GuestAccountNames)
{
    struct Case {
        const char* name;
        bool guest;
    } cases[] = {
        {"user", true}, {"User12", true}, {"USERx", true}, {"uSeR", true},
        {"use", false}, {"", false},      {"auser", false}, {"usr1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsGuestAccountName(c.name), c.guest) << c.name;
}

}  // namespace
