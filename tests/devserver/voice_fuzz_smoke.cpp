// A short run of the devserver's voice fuzz target in every build: seeds of a member's stream
// and of names (Latin, Persian, keheh, digits), then random mutations of them (fixed seed, so a
// failure repeats).
#include "devserver/voice_wire.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace devserver;

std::string Utf16(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

TEST(DevserverVoiceFuzz, ShortRun)
{
    const std::string seeds[] = {
        std::string(1, '\0') + EncodeVoicePacket(kVoiceHello, "alice") + EncodeVoicePacket(kVoiceAudio, "alice;gsm") +
            EncodeVoicePacket(kVoiceTalkEnd, "alice;"),
        std::string(1, '\0') + std::string("\x01\x00\x60\x42", 4) + "x",
        "\x01" + Utf16(u"Alice") + Utf16(u"aLICE"),
        "\x01" + Utf16(u"سارا کیانی") + Utf16(u"سارا کیانی"),
        "\x01" + Utf16(u"user۱۲۳ی") + Utf16(u"USER123ي"),
    };
    std::mt19937 rng(20261213);
    for (int i = 0; i < 30000; ++i) {
        std::string input = seeds[rng() % std::size(seeds)];
        for (int e = static_cast<int>(rng() % 4); e > 0; --e) {
            switch (rng() % 4) {
            case 0: input[1 + rng() % (input.size() - 1)] = static_cast<char>(rng()); break;
            case 1: input.insert(input.begin() + 1 + static_cast<long>(rng() % input.size()), static_cast<char>(rng())); break;
            case 2: if (input.size() > 2) input.erase(1 + rng() % (input.size() - 1), 1); break;
            case 3: input.append(std::string(rng() % 40, static_cast<char>(rng()))); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    SUCCEED();
}

}  // namespace
