// fuzz-deps: Voice
//
// The voice link's packet parser: any bytes, cut into packets the way the connector cuts its
// receive buffer. Every packet taken lies inside the bytes held, its name and payload inside
// the packet, a header that no buffer can hold is reported as such, and every packet taken
// builds back into the same bytes.
//
// Input: a receive buffer's bytes (the first byte chooses how much of it has arrived).
#include "Voice/VoicePacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_voice_packets: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // A small capacity now and then, so the "never fits" path is reached with short inputs.
    const int capacity = data[0] & 1 ? kVoiceReceiveBufferSize : 64 + data[0];
    std::vector<BYTE> buffer(data + 1, data + size);
    if (buffer.size() > static_cast<size_t>(capacity))
        buffer.resize(static_cast<size_t>(capacity));
    int fill = static_cast<int>(buffer.size());
    int at = 0;
    std::vector<BYTE> rebuilt(kVoiceSendBufferSize * 4);
    while (fill > 0) {
        VoicePacketStruct packet;
        int taken = 0;
        const VoiceTake result = TakeVoicePacket(buffer.data() + at, fill, capacity, &packet, &taken);
        if (result != VoiceTake::Taken) {
            Check(taken == 0, "nothing is taken unless a packet is");
            if (result == VoiceTake::TooLarge)
                Check(fill >= kVoicePacketHeaderSize, "a length is only judged once it is in");
            break;
        }
        Check(taken >= kVoicePacketHeaderSize && taken <= fill, "a packet lies inside the bytes held");
        if (packet.type != VOICE_PACKET_MALFORMED) {
            const BYTE* begin = buffer.data() + at;
            const BYTE* name = reinterpret_cast<const BYTE*>(packet.name);
            Check(name == begin + kVoicePacketHeaderSize, "the name opens the body");
            Check(packet.payload == name + packet.nameLength + 1, "the payload follows the ';'");
            Check(packet.payload + packet.payloadLength == begin + taken, "the payload ends the packet");
            Check(!std::memchr(name, kVoiceNameSeparator, static_cast<size_t>(packet.nameLength)),
                  "the name ends at the first ';'");
            if (packet.type != VOICE_PACKET_HELLO) {
                const int built = BuildVoicePacket(rebuilt.data(), static_cast<int>(rebuilt.size()), packet.type,
                                                   packet.name, packet.nameLength, packet.payload, packet.payloadLength);
                Check(built == taken && std::memcmp(rebuilt.data(), begin, static_cast<size_t>(taken)) == 0,
                      "a packet builds back into its bytes");
            }
        }
        at += taken;
        fill -= taken;
    }
    return 0;
}
