// A friend's presence message as the main window applies it: the friend's state changes, a
// friend who came online or went offline is announced with a sound and an alert, and the tree
// shows the change at its next paint.
#pragma once

#include "app/UserInfoHolder.h"

// `record` is the whole friend record of the message. A name the list does not hold is added as
// a friend first (the server knows friends the list may lack). The friend's second info is
// emptied. Returns the friend, or null when the record cannot be held (no name, or a group index
// out of range): nothing changes then.
CUserInfo* ApplyFriendPresence(CUserInfoHolder& holder, const CUserInfo& record, CWnd* mainWnd);
