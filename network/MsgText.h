// Text messages: private and chat-room lines, typing notices included.
#pragma once

#include "network/Message.h"

// Sent as MSG_SEND_PRIVATE_MESSAGE (recipient;prefixed text) or MSG_SEND_CHATROOM_MESSAGE
// (prefixed text); received as MSG_PRIVATE_MESSAGE or MSG_CHATROOM_MESSAGE (sender;prefixed
// text). The prefix is "FA " before Persian text and "EN C=<colour> " before English text.
class CMsgSendMessage : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    CString sender;  // filled on receipt; never sent
    CString recipient;
    CString messageText;  // Persian text in the font code, display order
    int32_t colour = 0;
    int32_t language = 0;  // 0 Persian, 1 English; any other value sends the text bare
};
