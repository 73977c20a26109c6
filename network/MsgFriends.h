// Messages about friends: presence, friendship requests and answers, invalid names, addresses.
#pragma once

#include "network/Message.h"
#include "network/UserInfo.h"

// MSG_USER_OFFLINE_4 and _7 (the name alone, offline) and MSG_USER_CHANGE_STATE (one user
// record).
class CMsgUserChangeState : public CMessage {
public:
    bool Parse(BYTE* buffer, int& fillCount) override;

    CUserInfo user;
};

// MSG_ACCEPT_YOU_9 and _11 (name;info1:state;), and MSG_ACCEPT_FRIEND sent with the name alone.
class CMsgAcceptYou : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    CUserInfo user;
};

// MSG_ADD_FRIEND_REQUEST (name;info1:state;, the state is not read), and MSG_ADD_ME sent as
// name;.
class CMsgAddMe : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    CUserInfo user;
};

// A name alone: MSG_ADD_FRIEND_INVALID, MSG_ADD_FRIEND_REFUSED, MSG_FRIEND_REMOVED received;
// MSG_REFUSE_FRIEND, MSG_DELETE_FRIEND sent.
class CMsgNotValidUser : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    CString name;
};

// MSG_FRIEND_ADDRESS received as name=address;, MSG_GET_FRIEND_ADDRESS sent as name;.
class CMsgGetFriendIp : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    CString name;
    CString address;
};
