// Chat-room messages: the room list, entering a room and the room's answer, member changes.
#pragma once

#include "network/ChatRoomInfo.h"
#include "network/Message.h"

#include <vector>

// MSG_CHATROOMS_LIST: name=number; repeated.
class CMsgGetChatroomsList : public CMessage {
public:
    bool Parse(BYTE* buffer, int& fillCount) override;

    std::vector<CChatRoomInfo> rooms;
};

// Sent as MSG_CHATROOM_ENTER (roomId;webcamFlag). Received as MSG_CHATROOM_ENTER_NOW:
//   leadNumber;voiceHost;roomNumber1;roomNumber2;voicePort;spareNumber;title;
// then members, each  name;detail;number1,number2,flag;  ('=' may stand for the first two ';').
class CMsgChatroomEnterNow : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    // The room's answer.
    int32_t leadNumber = 0;
    CString voiceHost;
    int32_t roomNumber1 = 0;
    int32_t roomNumber2 = 0;
    int32_t voicePort = 0;
    int32_t spareNumber = 0;
    CString title;
    std::vector<CChatRoomUser> users;

    // The request.
    int32_t roomId = 0;
    bool webcamFlag = false;
};

// MSG_CHATROOM_USER_CHANGE_STATE: name;detail;number1;number2;flag;. Never sent: Build makes
// no frame.
class CMsgChatroomUserChangeState : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    CChatRoomUser user;
};
