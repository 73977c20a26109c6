// The voice packets byte for byte, as the connector builds them.
#include "Voice/VoicePacket.h"
#include "tests/Voice/voice_link_support.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace {

// The buffer is sized to capacity and BuildVoicePacket reports how many bytes it wrote; only those
// bytes are returned. The refused cases below expect an empty string, so a packet that does not
// fit yields a count of zero.
Bytes Build(VoicePacketType type, const Bytes& name, const Bytes& payload, int capacity = kVoiceSendBufferSize)
{
    std::vector<BYTE> out(static_cast<size_t>(capacity));
    const int n = BuildVoicePacket(out.data(), capacity, type, name.data(), static_cast<int>(name.size()),
                                   reinterpret_cast<const BYTE*>(payload.data()), static_cast<int>(payload.size()));
    return Bytes(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

TEST(VoicePacketTest, EachTypeOnTheWire)
{
    struct Case {
        const char* what;
        VoicePacketType type;
        Bytes name, payload;
        // Each wire holds a two-byte little-endian type, a two-byte little-endian length of name,
        // ';' and payload, then that body. For audio that is 3 + 1 + 3 = 7, so "\x07\x00" and 4 +
        // 7 = 11 bytes. Hello carries the bare name, with no ';' and no payload.
        Bytes wire;
    } cases[] = {
        {"audio", VOICE_PACKET_AUDIO, "ali", Bytes("\x00\x64\xD1", 3), Bytes("\x01\x00\x07\x00" "ali;\x00\x64\xD1", 11)},
        {"talk start", VOICE_PACKET_TALK_START, "ali", "", Bytes("\x02\x00\x04\x00" "ali;", 8)},
        {"talk end", VOICE_PACKET_TALK_END, "ali", "", Bytes("\x03\x00\x04\x00" "ali;", 8)},
        {"token 0x12345678", VOICE_PACKET_TOKEN, "ali", TokenPayload(0x12345678), Bytes("\x04\x00\x08\x00" "ali;\x78\x56\x34\x12", 12)},
        {"token accepted", VOICE_PACKET_TOKEN_ACCEPTED, "ali", "", Bytes("\x05\x00\x04\x00" "ali;", 8)},
        {"hello: the name alone", VOICE_PACKET_HELLO, "ali", "ignored", Bytes("\x06\x00\x03\x00" "ali", 7)},
        {"an 8-bit Persian name", VOICE_PACKET_TALK_START, "\xDA\xE1\xED", "", Bytes("\x02\x00\x04\x00\xDA\xE1\xED;", 8)},
        {"an empty name", VOICE_PACKET_TALK_END, "", "", Bytes("\x03\x00\x01\x00;", 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Build(c.type, c.name, c.payload), c.wire) << c.what;
}

TEST(VoicePacketTest, WhatDoesNotFitTheSendBufferIsNotBuilt)
{
    // 4 + name + 1 + payload may be 17000 at most.
    const Bytes name(16000, 'n');
    // 4 + 16000 + 1 + 995 = 17000 fits the send buffer exactly; one more payload byte makes 17001
    // and is refused.
    EXPECT_EQ(Build(VOICE_PACKET_AUDIO, name, Bytes(995, 'p')).size(), 17000u);
    EXPECT_EQ(Build(VOICE_PACKET_AUDIO, name, Bytes(996, 'p')), "");
    // A 70000-byte buffer has room, yet a body of 65540 bytes is more than the two-byte length
    // field can carry.
    EXPECT_EQ(Build(VOICE_PACKET_AUDIO, "ali", Bytes(65536, 'p'), 70000), "");
}

}  // namespace
