/*
 * Builds and parses the little-endian voice packet frame. BuildVoicePacket checks the payload
 * limit, the 16-bit body length and the output capacity before it writes anything, and returns 0
 * when any check fails. TakeVoicePacket reports NeedMore until a whole frame is in the buffer, and
 * TooLarge when the announced frame could never fit. Otherwise it gives the frame's size, even for
 * a malformed packet, so the caller can always remove those bytes. The token helpers pack a signed
 * 32-bit value as four little-endian bytes and unpack it again.
 */
#include "Voice/VoicePacket.h"

#include <cstring>

namespace {

WORD ReadU16(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

void WriteU16(BYTE* p, int v)
{
    p[0] = static_cast<BYTE>(v & 0xFF);
    p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

}  // namespace

int BuildVoicePacket(BYTE* out, int capacity, VoicePacketType type, const char* name, int nameLength,
                     const BYTE* payload, int length)
{
    if (nameLength < 0 || length < 0 || length > kVoiceMaxPayload)
        return 0;
    // The hello carries the name alone; every other packet the name, ';' and its payload.
    const bool hello = type == VOICE_PACKET_HELLO;
    // Example: the name "bob" with a 10-byte audio payload gives prefix 4, body 14 and a return of
    // 18. A hello from "bob" gives body 3 and a return of 7.
    const int prefix = hello ? nameLength : nameLength + 1;
    const int body = hello ? prefix : prefix + length;
    if (body > 0xFFFF || kVoicePacketHeaderSize + body > capacity)
        return 0;
    WriteU16(out, type);
    WriteU16(out + 2, body);
    if (nameLength)
        std::memcpy(out + kVoicePacketHeaderSize, name, static_cast<size_t>(nameLength));
    if (!hello) {
        out[kVoicePacketHeaderSize + nameLength] = kVoiceNameSeparator;
        if (length)
            std::memcpy(out + kVoicePacketHeaderSize + prefix, payload, static_cast<size_t>(length));
    }
    return kVoicePacketHeaderSize + body;
}

VoiceTake TakeVoicePacket(const BYTE* buffer, int fill, int capacity, VoicePacketStruct* packet, int* size)
{
    *packet = VoicePacketStruct{};
    *size = 0;
    if (fill < kVoicePacketHeaderSize)
        return VoiceTake::NeedMore;
    // The capacity is checked before the fill. With capacity 51200, a header announcing 60000
    // bytes is TooLarge at once rather than NeedMore forever.
    const int body = ReadU16(buffer + 2);
    if (kVoicePacketHeaderSize + body > capacity)
        return VoiceTake::TooLarge;
    if (fill < kVoicePacketHeaderSize + body)
        return VoiceTake::NeedMore;
    *size = kVoicePacketHeaderSize + body;

    const WORD type = ReadU16(buffer);
    const BYTE* start = buffer + kVoicePacketHeaderSize;
    // memchr stops at the first ';', so a name cannot hold one, but a payload can. An empty body
    // has no separator and comes out malformed.
    const void* separator = body ? std::memchr(start, kVoiceNameSeparator, static_cast<size_t>(body)) : nullptr;
    if (type < VOICE_PACKET_AUDIO || type > VOICE_PACKET_HELLO || !separator)
        return VoiceTake::Taken;
    const int nameLength = static_cast<int>(static_cast<const BYTE*>(separator) - start);
    packet->type = static_cast<VoicePacketType>(type);
    packet->name = reinterpret_cast<const char*>(start);
    packet->nameLength = nameLength;
    packet->payload = start + nameLength + 1;
    packet->payloadLength = body - nameLength - 1;
    return VoiceTake::Taken;
}

void WriteVoiceToken(BYTE* out, int32_t token)
{
    // The value goes through uint32_t so that negative tokens keep their bits: -1 is written as FF
    // FF FF FF, and ReadVoiceToken turns those bytes back into -1.
    const uint32_t v = static_cast<uint32_t>(token);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<BYTE>(v >> (8 * i));
}

int32_t ReadVoiceToken(const BYTE* payload)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(payload[i]) << (8 * i);
    return static_cast<int32_t>(v);
}
