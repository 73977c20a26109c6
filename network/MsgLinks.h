// Messages that set up links between two clients: offers and their answers, connect
// information and file offers.
#pragma once

#include "network/Message.h"

// The relayed name kinds (offers, answers, aborts). Sent with `name` as the peer's name
// followed by ';'; received with the whole text as the peer's name.
class CMsgRequestForVoice : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    CString name;
};

// Connect information of a voice, file, blackboard or webcam link:
//   [int32 port][int32 token] name;address;
class CMsgConnectVoice : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    CString name;
    CString address;  // the sender's own local address on its server connection
    int32_t token = 0;
    int32_t port = 0;
};

struct FileRequestStruct {
    CString peer;
    CString fileName;
    CString spare;
};

// A file offer: [int32 sizeLow][int32 sizeHigh] peer;fileName;spare;
class CMsgSendFileRequest : public CMessage {
public:
    void Build() override;
    bool Parse(BYTE* buffer, int& fillCount) override;

    FileRequestStruct fileRequest;
    int32_t sizeLow = 0;
    int32_t sizeHigh = 0;
};
