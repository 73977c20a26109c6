// Where the voice negotiation's server messages go: the server connection in the program, a
// scripted connection in tests. It outlives every window, so a handler whose window went during
// a nested wait can still answer the peer.
#pragma once

#include "platform/framework/afx.h"

#include <cstdint>

class IVoiceMessageSender {
public:
    virtual ~IVoiceMessageSender() = default;
    // Kinds 14, 50, 109, 110, 111 to the peer.
    virtual int SendVoiceKind(int kind, LPCSTR peer) = 0;
    // Kind 20: the link token and the port the listener bound.
    virtual int SendVoiceConnectInfo(int32_t token, int port, LPCSTR peer) = 0;
};

// Sends through the server connection (SendMsg).
IVoiceMessageSender& ServerVoiceSender();
