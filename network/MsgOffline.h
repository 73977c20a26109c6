// MSG_OFFLINE_MESSAGES: the messages that the server kept while the user was away.
#pragma once

#include "network/Message.h"
#include "network/OfflineMessage.h"

#include <vector>

// Records, one after the other, each
//   n ' ' then n characters:  sender;v;<v characters of prefixed text><one separator>time;
// The prefixed text is "FA <text>" or "EN C=<colour> <text>".
//
// The records before a malformed one are kept and the rest of the text is dropped (parseError
// says so); counts and lengths that reach past the text are cut to what it holds.
class CMsgOfflineMessages : public CMessage {
public:
    bool Parse(BYTE* buffer, int& fillCount) override;

    std::vector<COfflineMessage> messages;
};
