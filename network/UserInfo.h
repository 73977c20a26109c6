// A friend, a group header or the signed-in user, as the server describes them.
#pragma once

#include "platform/framework/afx.h"

#include <cstdint>

class CUserInfo {
public:
    // Filled by the protocol.
    CString name;
    CString info1;  // display name (the tree shows `name` when it is empty)
    CString info2;
    CString info3;
    int32_t groupIdNotNegative = 0;
    int32_t state = -1;  // -1 offline, 0 or more online: the status number
    int32_t groupId = 0;
    int32_t userFlag = 0;

    // Kept by the friends list; the protocol does not touch them, except that an accepted
    // friendship marks `expanded`.
    int32_t previousState = -1;
    void* treeItem = nullptr;  // the friends tree's item that shows the record
    int32_t expanded = 0;      // a group header's expanded flag
};

// The signed-in user's own record, filled from the login answer. Its `name` is the sender of
// everything this client sends.
extern CUserInfo g_OwnUserInfo;

// Reads one user record off the front of source:
//   name;groupId;userFlag;info1;info2;state;info3|
// The four texts are put in display order. Fields that are missing read as empty or 0.
void ExtractUserRecord(CString& source, CUserInfo& record);
