// A short run of the voice packet fuzz target for every build: seeds of valid streams, then
// random mutations of them (fixed seed, so a failure repeats).
#include "tests/Voice/voice_link_support.h"

#include <gtest/gtest.h>

#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace voicetest;

TEST(VoicePacketFuzz, ShortRun)
{
    const std::vector<Bytes> seeds = {
        "\x01" + NamedPacket(VOICE_PACKET_TOKEN, "ali", TokenPayload(77)) + NamedPacket(VOICE_PACKET_TALK_START, "ali"),
        "\x01" + NamedPacket(VOICE_PACKET_AUDIO, "ali", AudioPayload(300)) + NamedPacket(VOICE_PACKET_TALK_END, "ali"),
        "\x00" + Packet(VOICE_PACKET_HELLO, "ali") + NamedPacket(9, "x", "y"),
        "\x02" + U16(1) + U16(400) + "ali;",
    };
    std::mt19937 rng(20261212);
    for (int i = 0; i < 30000; ++i) {
        Bytes input = seeds[rng() % seeds.size()];
        for (int e = 1 + static_cast<int>(rng() % 5); e > 0; --e) {
            switch (rng() % 4) {
            case 0: input[rng() % input.size()] = static_cast<char>(rng()); break;
            case 1: input.insert(input.begin() + static_cast<long>(rng() % input.size()), static_cast<char>(rng())); break;
            case 2: if (input.size() > 2) input.erase(rng() % input.size(), 1); break;
            case 3: input.append(Bytes(rng() % 300, static_cast<char>(rng()))); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    SUCCEED();
}

}  // namespace
