// When each command of the main window may run: one table over a small picture of the window's
// state (signed in or out, what the friends tree has selected, the own account, the links and
// windows held). The menu bar greys its items by it, the skin buttons draw by it and the
// accelerators and menu commands do nothing while it says no.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/win/wintypes.h"

#include <cstdint>

// The main window's command ids.
enum : UINT {
    ID_CMD_OK = 1,                   // Enter: the conversation with the selected friend
    ID_CMD_CLOSE = 2,                // the close box: hide to the tray
    ID_CMD_SHOW_PROFILE = 32771,     // menu 184, the friends tree's context menu
    ID_CMD_LOGIN = 32772,
    ID_CMD_DISCONNECT = 32773,
    ID_CMD_PROXY = 32774,
    ID_CMD_ADD_FRIEND = 32776,
    ID_CMD_DELETE_FRIEND = 32777,
    ID_CMD_ROOMS = 32779,
    ID_CMD_OFFLINE_MESSAGES = 32780,
    ID_CMD_SAVED_MESSAGES = 32781,
    ID_CMD_SHOW_USERNAME = 32782,
    ID_CMD_OPTIONS = 32783,          // in no menu; does nothing
    ID_CMD_HELP = 32785,
    ID_CMD_SEND_MESSAGE = 32786,
    ID_CMD_PLAY_VOICE = 32787,
    ID_CMD_TEST_AUDIO = 32788,
    ID_CMD_TRAY_SHOW = 32810,
    ID_CMD_TRAY_SIGN_IN = 32811,
    ID_CMD_TRAY_EXIT = 32812,
    ID_CMD_KEYBOARD = 32813,
    ID_CMD_ENTER_ROOM = 33012,       // posted by the room list
    ID_CMD_RELOGIN = 33028,          // the sign-in panel's click
    ID_CMD_ABOUT = 57664,
    ID_CMD_EXIT = 57665,
};

// The main window's menus: the menu bar, the tray icon's and the friends tree's.
enum : UINT {
    IDR_MENU_BAR = 186,
    IDR_TRAY_MENU = 329,
    IDR_TREE_MENU = 184,
};

// What the friends tree has selected.
enum class TreeSelection {
    None,
    GroupHeader,      // a named group's header (groupId above 0, userFlag 0)
    OrdinaryFriend,   // a friend with groupId below 0
    UngroupedFriend,  // a friend with groupId 0 (among them the ones added during the session)
    GroupFriend,      // a friend of a named group (groupId above 0, userFlag not 0)
    OwnItem,          // the signed-in user's own item, or the root
};

struct MainCommandState {
    bool signedIn = false;
    TreeSelection selection = TreeSelection::None;
    int32_t ownGroupId = 0;   // below 0 for an ordinary account
    CString ownName;
    bool voiceLinkHeld = false;  // a conversation or the chat room holds the voice link
    bool roomWindowOpen = false; // the chat-room window is open
};

// The selection kind of a friend record (null: nothing selected).
class CUserInfo;
TreeSelection SelectionOf(const CUserInfo* record);
// A friend whose conversation can be opened: every friend record, never a group header.
bool IsOpenableSelection(TreeSelection selection);
// An account whose name begins with "user" (ASCII letters without regard to case): a guest
// account that cannot add friends.
bool IsGuestAccountName(const CString& name);

// Whether the command may run in that state. Unknown ids are enabled, as the framework does
// for commands it has no rule for.
BOOL IsMainCommandEnabled(const MainCommandState& state, UINT commandId);

// Commands whose windows this program does not have yet: reported disabled in every state.
bool IsCommandWindowMissing(UINT commandId);
