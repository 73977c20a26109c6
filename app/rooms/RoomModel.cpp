// The chat room's members and permissions.
#include "app/rooms/RoomModel.h"

#include "network/MessageKinds.h"
#include "network/MsgChatRoom.h"

// Copies a list entry into a member record. The entry's number2 becomes groupId, which
// AddOrUpdateUser passes to GroupOfRole to pick the group; state always starts at 0.
CUserInfo CRoomModel::MemberRecord(const CChatRoomUser& entry)
{
    CUserInfo record;
    record.name = entry.name;
    record.info1 = entry.detail;
    record.groupId = entry.number2;
    record.userFlag = entry.flag;
    record.state = 0;
    return record;
}

// Maps a role to one of the three groups: role 0 goes to group 2, role 1 to group 1, and any other
// value, such as 7 or -1, to group 0.
int CRoomModel::GroupOfRole(int role)
{
    if (role == 0)
        return 2;
    if (role == 1)
        return 1;
    return 0;
}

// Searches group 0, then 1, then 2, each in insertion order, and returns the first record with the
// name. Group and index are filled only on a hit, and only when they are not null. The pointer
// points into the group's vector, so a later push_back or erase on that group can leave it
// dangling.
const CUserInfo* CRoomModel::FindRoomUser(const CString& name, int* group, int* index) const
{
    for (int g = 0; g < ROOM_GROUP_COUNT; ++g) {
        for (size_t i = 0; i < m_groups[g].size(); ++i) {
            if (m_groups[g][i].name == name) {
                if (group)
                    *group = g;
                if (index)
                    *index = int(i);
                return &m_groups[g][i];
            }
        }
    }
    return nullptr;
}

void CRoomModel::AddOrUpdateUser(const CUserInfo& record)
{
    int group = 0, index = 0;
    if (FindRoomUser(record.name, &group, &index)) {
        // In place, in its old group: a new role moves nobody (only leaving and coming back
        // does), and the tree is not rebuilt for it.
        m_groups[group][size_t(index)] = record;
        return;
    }
    // A new member goes to the end of its role's group; for example, groupId 1 lands last in group
    // 1. The tree must then be rebuilt.
    m_groups[GroupOfRole(record.groupId)].push_back(record);
    m_bTreeDirty = true;
}

BOOL CRoomModel::RemoveRoomUser(const CString& name)
{
    int group = 0, index = 0;
    // A name not in the room changes nothing, not even the dirty flag.
    if (!FindRoomUser(name, &group, &index))
        return FALSE;
    m_bTreeDirty = true;
    if (m_strCurrentMember == name)
        m_strCurrentMember.Empty();
    // Whoever leaves from group 0 takes the room's webcam permission with them.
    if (group == 0)
        m_bWebcamAllowed = false;
    m_groups[group].erase(m_groups[group].begin() + index);
    return TRUE;
}

void CRoomModel::SetRoomUsers(const std::vector<CChatRoomUser>& users, const CString& ownName)
{
    // Starts from empty groups, so the list replaces the room rather than merging into it. The
    // speak block is not cleared here and keeps its earlier value.
    for (auto& group : m_groups)
        group.clear();
    m_bTreeDirty = true;
    // A refilled room keeps no current member that is not in it.
    m_strCurrentMember.Empty();
    for (const CChatRoomUser& entry : users) {
        if (entry.name == ownName) {
            m_nOwnRole = entry.number2;
            m_bModerator = entry.number2 == ROOM_ROLE_MODERATOR;
            m_bWebcamAllowed = m_bModerator;
        } else if (entry.number2 == ROOM_ROLE_MODERATOR) {
            // Another moderator in the room: the user starts with speaking blocked.
            m_bSpeakBlocked = true;
        }
        // number1 0 or 1 adds the member, and a repeated name updates the first copy in place. 2
        // removes a member listed earlier, and other values are skipped. The user's own entry goes
        // through the same switch.
        switch (entry.number1) {
        case 0:
        case 1:
            AddOrUpdateUser(MemberRecord(entry));
            break;
        case 2:
            RemoveRoomUser(entry.name);
            break;
        default:
            break;
        }
    }
}

void CRoomModel::ApplyMessage(const CMessage& message)
{
    m_bWriteAllowed = true;
    switch (message.kind) {
    case MSG_CHATROOM_USER_CHANGE_STATE: {
        const auto* change = dynamic_cast<const CMsgChatroomUserChangeState*>(&message);
        if (!change)
            break;
        const CChatRoomUser& entry = change->user;
        switch (entry.number1) {
        case ROOM_CHANGE_TOGGLE:
            // A member who is here leaves; one who is not comes in.
            if (FindRoomUser(entry.name))
                RemoveRoomUser(entry.name);
            else
                AddOrUpdateUser(MemberRecord(entry));
            break;
        case ROOM_CHANGE_CURRENT:
            // The current member must already be in the room; an unknown name leaves the previous
            // mark in place.
            if (FindRoomUser(entry.name))
                m_strCurrentMember = entry.name;
            break;
        case ROOM_CHANGE_LEFT:
            RemoveRoomUser(entry.name);
            break;
        default:
            break;
        }
        break;
    }
    case MSG_CHATROOM_SPEAK_ALLOWED:
        m_bSpeakBlocked = false;
        break;
    case MSG_CHATROOM_SPEAK_BLOCKED:
        m_bSpeakBlocked = true;
        break;
    case MSG_CHATROOM_WEBCAM_FLAG_ON:
        m_bWebcamAllowed = true;
        break;
    case MSG_CHATROOM_WEBCAM_FLAG_OFF:
        m_bWebcamAllowed = false;
        break;
    case MSG_CHATROOM_WRITE_FLAG_ON:
        m_bWriteAllowed = true;
        m_bInputsEnabled = true;
        break;
    case MSG_CHATROOM_WRITE_FLAG_OFF:
        m_bWriteAllowed = false;
        m_bInputsEnabled = false;
        break;
    default:
        break;
    }
}

// Assigning a default-built model restores every field, members and permissions alike.
void CRoomModel::Reset()
{
    *this = CRoomModel();
}

std::vector<RoomTreeRow> CRoomModel::TreeRows(bool showDetail) const
{
    static constexpr int kGroupImage[ROOM_GROUP_COUNT] = {ROOM_IMAGE_MODERATOR, ROOM_IMAGE_ROLE1, ROOM_IMAGE_ORDINARY};
    std::vector<RoomTreeRow> rows;
    for (int g = 0; g < ROOM_GROUP_COUNT; ++g) {
        for (const CUserInfo& member : m_groups[g]) {
            RoomTreeRow row;
            row.name = member.name;
            row.text = showDetail ? member.info1 : member.name;
            // The current member's image wins over the flagged image, which wins over the group's
            // image. The emptiness check keeps an empty current name from matching a member whose
            // name is empty.
            row.image = member.userFlag != 0 ? ROOM_IMAGE_FLAGGED : kGroupImage[g];
            if (!m_strCurrentMember.IsEmpty() && member.name == m_strCurrentMember)
                row.image = ROOM_IMAGE_CURRENT;
            rows.push_back(row);
        }
    }
    return rows;
}

int CRoomModel::MemberCount() const
{
    int count = 0;
    for (const auto& group : m_groups)
        count += int(group.size());
    return count;
}
