/*
 * Holds friend records by group index, each group and record in its own heap object, so raw
 * pointers stay valid until the record is removed or Clear runs. AddUser grows the group list as
 * needed. The selection is a raw pointer into these records, and RemoveSelectedUser erases by name
 * and keeps the counts in step. Changes set the changed flag, and a redraw repaints the main
 * window and its tree.
 */
#include "app/UserInfoHolder.h"

#include "platform/display/paint.h"

#include <algorithm>

BOOL CUserInfoHolder::AddUser(const CUserInfo& record, BOOL redraw)
{
    const int32_t index = FriendGroupIndex(record);
    if (index > MAX_FRIEND_GROUP_INDEX)
        return FALSE;
    // Example: on an empty list, a first record with groupId 3 creates groups 0 to 3, four in all.
    while (static_cast<int32_t>(m_groups.size()) <= index)
        m_groups.push_back(std::make_unique<UserGroupStruct>());
    UserGroupStruct& group = *m_groups[static_cast<size_t>(index)];
    if (IsGroupHeader(record)) {
        // Copying a header over the group's leaves its counts and friends untouched.
        group.header = record;
    } else {
        // Inserting at the front puts the newest first. Because the elements are unique_ptr,
        // records already held keep their addresses when the vector shifts.
        group.friends.insert(group.friends.begin(), std::make_unique<CUserInfo>(record));
        ++group.friendCount;
        // A state of 0 or above counts as online; RemoveSelectedUser uses the same test, which
        // keeps onlineCount consistent.
        if (record.state >= 0)
            ++group.onlineCount;
    }
    m_bChanged = TRUE;
    if (redraw)
        RedrawMainWindow();
    return TRUE;
}

CUserInfo* CUserInfoHolder::FindUser(LPCSTR name)
{
    if (!name)
        return nullptr;
    for (const auto& group : m_groups)
        for (const auto& record : group->friends)
            if (record->name.CompareNoCase(name) == 0)
                return record.get();
    return nullptr;
}

void CUserInfoHolder::SetSelectedUser(CUserInfo* record)
{
    m_pSelected = record;
    if (m_hMainWnd && IsWindow(m_hMainWnd))
        SendMessageA(m_hMainWnd, WM_FRIEND_SELECTED, 0, reinterpret_cast<LPARAM>(record));
    RedrawMainWindow();
}

int CUserInfoHolder::RemoveSelectedUser()
{
    if (!m_pSelected)
        return 0;
    // This maps the group the same way FriendGroupIndex does.
    const int32_t index = m_pSelected->groupId < 1 ? 0 : m_pSelected->groupId;
    if (index >= static_cast<int32_t>(m_groups.size()))
        return 1;
    UserGroupStruct& group = *m_groups[static_cast<size_t>(index)];
    // The selection may be the record that goes: keep its name first.
    const CString name = m_pSelected->name;
    // The name test is exact and case-sensitive, and only the first match in the group goes. With
    // duplicate names, that match may not be the selected record itself.
    auto found = std::find_if(group.friends.begin(), group.friends.end(),
                              [&](const auto& record) { return record->name == name; });
    if (found == group.friends.end())
        return 1;
    if ((*found)->state >= 0)
        --group.onlineCount;
    group.friends.erase(found);
    --group.friendCount;
    // The selection is cleared even when the erased record was another one of the same name.
    m_pSelected = nullptr;
    m_bChanged = TRUE;
    RedrawMainWindow();
    return 1;
}

CString CUserInfoHolder::GetSelectedUserName() const
{
    return m_pSelected ? m_pSelected->name : CString();
}

BOOL CUserInfoHolder::IsOrdinaryFriendSelected() const
{
    return m_pSelected && m_pSelected->groupId < 0;
}

BOOL CUserInfoHolder::IsGroupFriendSelected() const
{
    // A nonzero userFlag excludes the group headers, which have groupId above 0 and userFlag 0.
    return m_pSelected && m_pSelected->groupId > 0 && m_pSelected->userFlag != 0;
}

UserGroupStruct* CUserInfoHolder::GetGroup(int index) const
{
    if (index < 0 || index >= GetGroupCount())
        return nullptr;
    return m_groups[static_cast<size_t>(index)].get();
}

int CUserInfoHolder::GetFriendCount(int group) const
{
    const UserGroupStruct* found = GetGroup(group);
    // This returns the friendCount field rather than friends.size(); the two agree while only
    // AddUser and RemoveSelectedUser change the lists.
    return found ? found->friendCount : 0;
}

CUserInfo* CUserInfoHolder::GetFriend(int group, int position) const
{
    const UserGroupStruct* found = GetGroup(group);
    if (!found || position < 0 || position >= static_cast<int>(found->friends.size()))
        return nullptr;
    return found->friends[static_cast<size_t>(position)].get();
}

BOOL CUserInfoHolder::HoldsFriend(const CUserInfo* record) const
{
    if (!record)
        return FALSE;
    for (const auto& group : m_groups)
        for (const auto& held : group->friends)
            if (held.get() == record)
                return TRUE;
    return FALSE;
}

BOOL CUserInfoHolder::HoldsGroup(const UserGroupStruct* group) const
{
    return group && std::any_of(m_groups.begin(), m_groups.end(),
                                [&](const auto& held) { return held.get() == group; });
}

void CUserInfoHolder::Clear()
{
    // Every record is destroyed, so any pointer held elsewhere no longer names a friend. No redraw
    // happens here.
    m_groups.clear();
    m_pSelected = nullptr;
    m_bChanged = TRUE;
}

void CUserInfoHolder::RedrawMainWindow() const
{
    // A main window that is missing or already destroyed is skipped.
    if (!m_hMainWnd || !IsWindow(m_hMainWnd))
        return;
    InvalidateRect(m_hMainWnd, nullptr, TRUE);
    if (HWND tree = GetDlgItem(m_hMainWnd, IDC_MAIN_TREE_FRIENDS))
        InvalidateRect(tree, nullptr, TRUE);
}
