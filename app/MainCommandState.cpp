/*
 * Decides whether each main-window command may run: a table maps every known command id to a rule
 * over MainCommandState and a flag for a window it opens that is absent. IsMainCommandEnabled and
 * IsCommandWindowMissing both look the id up through FindRule, and RuleHolds evaluates the rule
 * against the state. An id that is not in the table is enabled and is not reported missing.
 */
#include "app/MainCommandState.h"

#include "app/UserInfoHolder.h"

#include <iterator>

namespace {

// No rule reads voiceLinkHeld or roomWindowOpen; each reads only signedIn, selection, ownGroupId
// or ownName.
enum class Rule {
    Always,
    SignedIn,
    AddFriend,     // signed in with an ordinary account that is not a guest
    DeleteFriend,  // signed in with an ordinary account, a friend of the ordinary list selected
    OpenChat,      // signed in, a friend selected
};

struct CommandRule {
    UINT id;
    Rule rule;
    bool windowMissing;  // the window it opens is not part of this program yet
};

// FindRule returns the first matching row, so an id listed twice would only ever use its first
// entry.
constexpr CommandRule kRules[] = {
    {ID_CMD_OK, Rule::Always, false},
    {ID_CMD_CLOSE, Rule::Always, false},
    {ID_CMD_SHOW_PROFILE, Rule::Always, false},
    {ID_CMD_LOGIN, Rule::Always, false},
    {ID_CMD_RELOGIN, Rule::Always, false},
    {ID_CMD_DISCONNECT, Rule::SignedIn, false},
    {ID_CMD_PROXY, Rule::Always, true},
    {ID_CMD_EXIT, Rule::Always, false},
    {ID_CMD_ADD_FRIEND, Rule::AddFriend, true},
    {ID_CMD_DELETE_FRIEND, Rule::DeleteFriend, false},
    {ID_CMD_SEND_MESSAGE, Rule::OpenChat, false},
    {ID_CMD_ROOMS, Rule::SignedIn, false},
    {ID_CMD_OFFLINE_MESSAGES, Rule::SignedIn, false},
    {ID_CMD_OPTIONS, Rule::Always, false},
    {ID_CMD_SAVED_MESSAGES, Rule::SignedIn, true},
    {ID_CMD_SHOW_USERNAME, Rule::SignedIn, false},
    {ID_CMD_KEYBOARD, Rule::Always, false},
    {ID_CMD_HELP, Rule::Always, true},
    {ID_CMD_ABOUT, Rule::Always, true},
    {ID_CMD_PLAY_VOICE, Rule::Always, false},
    {ID_CMD_TEST_AUDIO, Rule::Always, false},
    {ID_CMD_ENTER_ROOM, Rule::Always, false},
    {ID_CMD_TRAY_SHOW, Rule::Always, false},
    {ID_CMD_TRAY_SIGN_IN, Rule::Always, false},
    {ID_CMD_TRAY_EXIT, Rule::Always, false},
};

// Linear scan over the table; null for an id it does not list.
const CommandRule* FindRule(UINT id)
{
    for (const CommandRule& r : kRules)
        if (r.id == id)
            return &r;
    return nullptr;
}

bool IsFriend(TreeSelection s)
{
    return s == TreeSelection::OrdinaryFriend || s == TreeSelection::UngroupedFriend ||
           s == TreeSelection::GroupFriend;
}

bool RuleHolds(Rule rule, const MainCommandState& st)
{
    switch (rule) {
    case Rule::Always:
        return true;
    case Rule::SignedIn:
        return st.signedIn;
    case Rule::AddFriend:
        // For example, the name "User42" with ownGroupId -1 is a guest account, so AddFriend fails
        // even when signed in.
        return st.signedIn && st.ownGroupId < 0 && !IsGuestAccountName(st.ownName);
    case Rule::DeleteFriend:
        // Unlike AddFriend, there is no guest-name test here; only the account kind and the
        // selection kind count.
        return st.signedIn && st.ownGroupId < 0 && st.selection == TreeSelection::OrdinaryFriend;
    case Rule::OpenChat:
        return st.signedIn && IsOpenableSelection(st.selection);
    }
    // Reached only for a value outside the enum.
    return false;
}

}  // namespace

TreeSelection SelectionOf(const CUserInfo* record)
{
    if (!record)
        return TreeSelection::None;
    // The header test must come first: a header also has groupId above 0 and would otherwise be
    // classified as GroupFriend.
    if (IsGroupHeader(*record))
        return TreeSelection::GroupHeader;
    if (record->groupId < 0)
        return TreeSelection::OrdinaryFriend;
    if (record->groupId == 0)
        return TreeSelection::UngroupedFriend;
    return TreeSelection::GroupFriend;
}

bool IsOpenableSelection(TreeSelection selection)
{
    return IsFriend(selection);
}

bool IsGuestAccountName(const CString& name)
{
    static const char kGuest[] = "user";
    // Names shorter than four characters never match, so "usr" returns false, while "USERx"
    // matches.
    if (name.GetLength() < 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        char c = name[i];
        // Only ASCII A-Z are lowered; every other byte is compared unchanged.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kGuest[i])
            return false;
    }
    return true;
}

bool IsCommandWindowMissing(UINT commandId)
{
    const CommandRule* r = FindRule(commandId);
    return r && r->windowMissing;
}

BOOL IsMainCommandEnabled(const MainCommandState& state, UINT commandId)
{
    const CommandRule* r = FindRule(commandId);
    if (!r)
        return TRUE;
    // The missing-window flag wins over the rule: ID_CMD_PROXY is Always, yet it is disabled.
    return !r->windowMissing && RuleHolds(r->rule, state);
}
