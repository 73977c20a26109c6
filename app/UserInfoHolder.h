// The friends list: the signed-in user's friends in their groups, each with a presence state, and
// the friend selected in the tree. A member of the main window, used on the GUI thread only.
//
// A record's group index is its `groupId`, negative values taken as 0: group 0 holds the
// friends without a group of their own, groups 1 and above are the named groups. A record with
// `groupId` above 0 and `userFlag` 0 is a group header; every other record is a friend.
//
// Each friend record keeps its address for as long as it is in the list, so the selection and
// the tree's items may point at it; whatever outlives a change of the list (alerts, posted
// messages) names the friend instead and looks it up again.
#pragma once

#include "network/UserInfo.h"
#include "platform/framework/afx.h"

#include <cstdint>
#include <memory>
#include <vector>

// Sent to the main window when the selection changed (it does not act on it).
#define WM_FRIEND_SELECTED 1145

// The friends tree's control id in the main window; a redraw of the main window repaints it too.
#define IDC_MAIN_TREE_FRIENDS 1000

// Group indexes above this are refused: a record from the server cannot make the client build
// millions of empty groups.
constexpr int32_t MAX_FRIEND_GROUP_INDEX = 1023;

// One group: its header, its counts and its friends, the newest first.
struct UserGroupStruct {
    CUserInfo header;
    int32_t onlineCount = 0;
    int32_t friendCount = 0;
    std::vector<std::unique_ptr<CUserInfo>> friends;
};

class CUserInfoHolder {
public:
    CUserInfoHolder() = default;
    CUserInfoHolder(const CUserInfoHolder&) = delete;
    CUserInfoHolder& operator=(const CUserInfoHolder&) = delete;

    // The window told of selections and redrawn on changes (null: none).
    void SetMainWindow(HWND hMainWnd) { m_hMainWnd = hMainWnd; }

    // Adds a copy of a friend at the front of its group, or copies a group header over its
    // group's; missing groups up to the record's are made. FALSE (nothing changed) for a group
    // index above MAX_FRIEND_GROUP_INDEX.
    BOOL AddUser(const CUserInfo& record, BOOL redraw);
    // The first friend of that name (ASCII letters compared without case), groups in order and
    // friends in order; group headers are not searched.
    CUserInfo* FindUser(LPCSTR name);

    void SetSelectedUser(CUserInfo* record);
    // Removes the selected friend from its group; 0 when nothing is selected, 1 otherwise (also
    // when its group or name is not found, which removes nothing).
    int RemoveSelectedUser();
    CUserInfo* GetSelectedUser() const { return m_pSelected; }
    CString GetSelectedUserName() const;
    BOOL IsOrdinaryFriendSelected() const;  // a friend of an ordinary group (groupId below 0)
    BOOL IsGroupFriendSelected() const;     // a friend of a named group

    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    UserGroupStruct* GetGroup(int index) const;
    int GetFriendCount(int group) const;
    CUserInfo* GetFriend(int group, int position) const;

    // Whether `record` is one of the friends now in the list, or `group` one of the groups;
    // what carries a pointer across a change checks it here before use.
    BOOL HoldsFriend(const CUserInfo* record) const;
    BOOL HoldsGroup(const UserGroupStruct* group) const;

    // Deletes every group and friend, clears the selection, sets changed.
    void Clear();

    BOOL IsChanged() const { return m_bChanged; }
    void SetChanged() { m_bChanged = TRUE; }
    void ClearChanged() { m_bChanged = FALSE; }

    // Repaints the main window and its friends tree.
    void RedrawMainWindow() const;

private:
    BOOL m_bChanged = FALSE;
    CUserInfo* m_pSelected = nullptr;
    std::vector<std::unique_ptr<UserGroupStruct>> m_groups;
    HWND m_hMainWnd = nullptr;
};

// The group index of a record: its groupId, negative values taken as 0.
inline int32_t FriendGroupIndex(const CUserInfo& record)
{
    return record.groupId < 0 ? 0 : record.groupId;
}
// A group header: groupId above 0 and userFlag 0.
inline bool IsGroupHeader(const CUserInfo& record)
{
    return record.groupId > 0 && record.userFlag == 0;
}
