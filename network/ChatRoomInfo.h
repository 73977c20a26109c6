// The records of chat-room messages: an entry of the room list and a member of a room.
#pragma once

#include "platform/framework/afx.h"

#include <cstdint>

// One room of the server's room list.
class CChatRoomInfo {
public:
    CString name;  // display order
    int32_t roomNumber = 0;
};

// One member of a chat room (the members of MSG_CHATROOM_ENTER_NOW, the record of
// MSG_CHATROOM_USER_CHANGE_STATE).
class CChatRoomUser {
public:
    int32_t number1 = 0;  // subcode
    int32_t number2 = 0;  // role in the room: 0, 1, 2, ...
    CString name;
    CString detail;
    BYTE flag = 0;
};
