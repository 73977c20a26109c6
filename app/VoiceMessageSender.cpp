/*
 * Implements the server-bound sender on SendMsg. One function-local instance serves every caller
 * from its first use until exit, so a handler can answer after its window is gone.
 */
#include "app/VoiceMessageSender.h"

#include "network/MessageKinds.h"
#include "network/ServerConnection.h"

namespace {

class CServerVoiceSender : public IVoiceMessageSender {
public:
    int SendVoiceKind(int kind, LPCSTR peer) override { return SendMsg(kind, peer); }
    int SendVoiceConnectInfo(int32_t token, int port, LPCSTR peer) override
    {
        return SendMsg(MSG_VOICE_CONNECT_INFO, static_cast<int>(token), port, peer);
    }
};

}  // namespace

IVoiceMessageSender& ServerVoiceSender()
{
    static CServerVoiceSender sender;
    return sender;
}
