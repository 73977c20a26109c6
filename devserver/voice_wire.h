// The room voice link's packets as the relay reads them, and the 8-bit spelling of a name that
// a client greets its room with. Written apart from Voice/, like the frame code of wire.h.
//
// Voice packet, little-endian:
//
//   offset  size  field
//   0       2     type
//   2       2     body length L, unsigned
//   4       L     body: the sender's name, ';', the payload (a hello: the name alone)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devserver {

enum VoiceType : uint16_t {
    kVoiceAudio = 1,
    kVoiceTalkStart = 2,
    kVoiceTalkEnd = 3,
    kVoiceToken = 4,
    kVoiceTokenAccepted = 5,
    kVoiceHello = 6,
};

constexpr size_t kVoiceHeaderSize = 4;
// The client builds every packet in a buffer of this many bytes, so nothing longer is a packet
// of a client: a longer header ends the link before its body is waited for.
constexpr size_t kVoiceMaxPacket = 17000;

struct VoicePacket {
    uint16_t type = 0;
    std::string_view body;   // points into the buffer it was cut from
    size_t size = 0;         // header and body
};

enum class VoiceCut { kNeedMore, kPacket, kTooLong };

// Looks at the front of `bytes`: a whole packet, not yet one, or a header announcing more than
// a client ever sends.
VoiceCut CutVoicePacket(std::string_view bytes, VoicePacket& packet);

std::string EncodeVoicePacket(uint16_t type, std::string_view body);

// The name as the client spells it in its packets: its own name narrowed to 8 bits (Latin-1
// units as their bytes, Persian and Arabic through Windows-1256, Persian digits as ASCII
// digits, keheh as 0x98; what has no byte becomes '?').
std::string VoiceName(std::u16string_view name);
// Whether a hello's name is `name`: ASCII letters without regard to case; keheh may come as
// either of the two bytes the client uses for it.
bool IsVoiceName(std::string_view bytes, std::u16string_view name);

}  // namespace devserver
