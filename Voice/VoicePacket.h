// The voice link's packets, as pure values: building one into the send buffer and taking one
// off the front of the receive buffer. Shared by CSoundConnector and the parser's fuzz target.
//
// Voice packet, little-endian:
//
//   offset  size  field
//   0       2     type (VoicePacketType)
//   2       2     body length L, unsigned
//   4       L     body: the sender's user name, ';', the payload
//                 (a hello is the name alone, with no ';')
#pragma once

#include "platform/win/wintypes.h"

#include <cstdint>

enum VoicePacketType : WORD {
    VOICE_PACKET_MALFORMED = 0,  // what a packet that cannot be taken out counts as
    VOICE_PACKET_AUDIO = 1,
    VOICE_PACKET_TALK_START = 2,
    VOICE_PACKET_TALK_END = 3,
    VOICE_PACKET_TOKEN = 4,
    VOICE_PACKET_TOKEN_ACCEPTED = 5,
    VOICE_PACKET_HELLO = 6,
};

constexpr int kVoicePacketHeaderSize = 4;
constexpr int kVoiceSendBufferSize = 17000;
constexpr int kVoiceReceiveBufferSize = 51200;
constexpr int kVoiceMaxPayload = 65535;
constexpr char kVoiceNameSeparator = ';';

// Writes one packet into out (capacity bytes) and returns its size: 4 + name + 1 + length, or
// 4 + name for a hello (whose payload is ignored). 0 when it does not fit or the body would
// not fit its 16-bit length.
int BuildVoicePacket(BYTE* out, int capacity, VoicePacketType type, const char* name, int nameLength,
                     const BYTE* payload, int length);

// One packet taken off the front of the receive buffer. Name and payload point into the
// buffer: they are valid until the buffer changes.
struct VoicePacketStruct {
    VoicePacketType type = VOICE_PACKET_MALFORMED;
    const char* name = nullptr;
    int nameLength = 0;
    const BYTE* payload = nullptr;
    int payloadLength = 0;
};

enum class VoiceTake {
    NeedMore,  // not a whole packet yet
    Taken,     // a packet (perhaps VOICE_PACKET_MALFORMED): its size is in *size
    TooLarge,  // its header announces more than the buffer can ever hold
};

// Looks at the front of fill bytes of a buffer of capacity bytes. A whole packet of an unknown
// type, or without the ';' after the name (a hello among them), comes out as
// VOICE_PACKET_MALFORMED, with its size, so that the caller can drop it.
VoiceTake TakeVoicePacket(const BYTE* buffer, int fill, int capacity, VoicePacketStruct* packet, int* size);

// The 4-byte link token of a token packet's payload, little-endian.
void WriteVoiceToken(BYTE* out, int32_t token);
int32_t ReadVoiceToken(const BYTE* payload);
