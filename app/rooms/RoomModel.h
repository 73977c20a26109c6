// CRoomModel: what the chat room window knows of its room, apart from any window: the members
// in their three groups, the current member, the permissions the server grants or takes, and
// whether the user is the room's moderator. The window applies every room message here first
// and then shows the result (RoomWindow.cpp); the fuzz target drives it alone.
//
// Members live in three arrays of values keyed by user name. Nothing outside keeps a pointer
// into them: the current member and the tree rows name a member, and whoever needs the record
// looks it up again, so a refill, a growth or a removal never leaves a dangling reference.
#pragma once

#include "network/ChatRoomInfo.h"
#include "network/Message.h"
#include "network/UserInfo.h"

#include <vector>

// The groups, in the order the tree shows them: group 0 holds every role other than 0 and 1
// (the moderator has role 2), group 1 role 1, group 2 role 0.
enum { ROOM_GROUP_COUNT = 3 };
constexpr int ROOM_ROLE_MODERATOR = 2;

// Images of the member tree, indexes into strip 183 (mask 240).
enum RoomTreeImage {
    ROOM_IMAGE_ORDINARY = 1,   // group 2
    ROOM_IMAGE_ROLE1 = 2,      // group 1
    ROOM_IMAGE_MODERATOR = 3,  // group 0
    ROOM_IMAGE_CURRENT = 7,    // the current member
    ROOM_IMAGE_FLAGGED = 8,    // a member whose flag byte is set
};

// Subcodes of MSG_CHATROOM_USER_CHANGE_STATE (the record's number1).
enum { ROOM_CHANGE_TOGGLE = 0, ROOM_CHANGE_CURRENT = 1, ROOM_CHANGE_LEFT = 2 };

// One row of the member tree, as RebuildUserTree puts it in.
struct RoomTreeRow {
    CString name;  // the member it shows (the item's key)
    CString text;  // what the row says
    int image = 0;
};

class CRoomModel {
public:
    // A member record as the room keeps it: name = user name, info1 = the entry's second text,
    // groupId = the room role, userFlag = the entry's flag byte.
    static CUserInfo MemberRecord(const CChatRoomUser& entry);
    // The group a role belongs to.
    static int GroupOfRole(int role);

    // The member of that name (exact byte comparison) searching groups 0, 1, 2, or null; group
    // and index say where it was found. The pointer is good until the next change.
    const CUserInfo* FindRoomUser(const CString& name, int* group = nullptr, int* index = nullptr) const;
    // Overwrites a member of that name in place (its group stays), or appends the record to
    // the group of its role and marks the tree dirty.
    void AddOrUpdateUser(const CUserInfo& record);
    // Removes the member of that name; FALSE when there is none. Clears the current member
    // when it was that one; a member of group 0 takes the own webcam permission with it.
    BOOL RemoveRoomUser(const CString& name);
    // Applies the member list of MSG_CHATROOM_ENTER_NOW: the groups are emptied first.
    void SetRoomUsers(const std::vector<CChatRoomUser>& users, const CString& ownName);
    // A room message of any kind (27, 28, 32, 33, 52-55): write allowed := 1, then its own
    // change. Kinds that carry nothing for the model change nothing more.
    void ApplyMessage(const CMessage& message);
    // Forgets the room (a new room replaces it).
    void Reset();

    // The tree's rows in order, the current member's row with its image. `showDetail`: the
    // main window's name option (the second text instead of the user name).
    std::vector<RoomTreeRow> TreeRows(bool showDetail) const;
    const std::vector<CUserInfo>& Group(int group) const { return m_groups[group]; }
    int MemberCount() const;

    CString m_strCurrentMember;    // empty when none
    bool m_bTreeDirty = true;
    bool m_bSpeakBlocked = false;
    bool m_bWriteAllowed = true;   // set again by every room message
    bool m_bInputsEnabled = true;  // only kinds 54 and 55 change it
    bool m_bWebcamAllowed = false;
    bool m_bModerator = false;     // the own entry's role is 2: the check boxes are shown
    int m_nOwnRole = -1;           // -1 until the own entry arrives

private:
    std::vector<CUserInfo> m_groups[ROOM_GROUP_COUNT];
};
