// Messages of signing in: the hello, the login answer with the friends list, the old-version
// refusal, and the own status change.
#pragma once

#include "network/Message.h"
#include "network/UserInfo.h"

#include <vector>

// MSG_HELO_SERVER: user;password;4.980116;0;
class CMsgHeloServer : public CMessage {
public:
    void Build() override;

    CString userName;
    CString password;
};

// MSG_OK_BE_ONLINE: the own record, then friend records up to the end of the text or up to a
// record position that begins with '|'. The own record goes into g_OwnUserInfo.
class CMsgOkBeOnline : public CMessage {
public:
    bool Parse(BYTE* buffer, int& fillCount) override;

    std::vector<CUserInfo> users;
};

// MSG_OLD_VERSION: a text for the user.
class CMsgOldVersion : public CMessage {
public:
    bool Parse(BYTE* buffer, int& fillCount) override;

    CString versionText;
};

// MSG_CHANGE_STATE_REQUEST: [int32 state], no text.
class CMsgChangeStateRequest : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    int32_t state = 0;
};
