// fuzz-deps: devserver_lib GUIClasses
//
// The devserver's room voice relay reading what a member's link sends, and the name a hello is
// matched by.
//
// What must hold:
//   - CutVoicePacket takes one whole packet off the front (inside the bytes, never past 17,000
//     bytes, re-encoding to the same bytes), waits only for a header or body not yet in, and
//     calls a header too long only when it announces more than 17,000 bytes;
//   - the devserver spells a name as the client narrows its own (ConvertWideText with the
//     keheh flag clear), so every member's hello is recognised as that member's, and a name
//     that differs in anything but ASCII case is not.
//
// Input: the first byte chooses; a stream of packets, or two names as UTF-16LE split in half.
#include "GUIClasses/PersianText.h"
#include "devserver/voice_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace devserver;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_devserver_voice: %s\n", what);
        std::abort();
    }
}

void CutStream(std::string_view bytes)
{
    while (!bytes.empty()) {
        VoicePacket packet;
        const VoiceCut cut = CutVoicePacket(bytes, packet);
        if (cut == VoiceCut::kNeedMore) {
            Check(bytes.size() < kVoiceHeaderSize ||
                      bytes.size() < kVoiceHeaderSize + (static_cast<uint8_t>(bytes[2]) | static_cast<uint8_t>(bytes[3]) << 8),
                  "waits only for bytes not yet in");
            return;
        }
        if (cut == VoiceCut::kTooLong) {
            Check(bytes.size() >= kVoiceHeaderSize, "a length is judged only once it is in");
            Check(kVoiceHeaderSize + (static_cast<uint8_t>(bytes[2]) | static_cast<uint8_t>(bytes[3]) << 8) > kVoiceMaxPacket,
                  "only a length past the bound is too long");
            return;
        }
        Check(packet.size <= bytes.size() && packet.size <= kVoiceMaxPacket, "a packet lies inside the bytes");
        Check(packet.body.data() == bytes.data() + kVoiceHeaderSize, "the body follows the header");
        Check(EncodeVoicePacket(packet.type, packet.body) == bytes.substr(0, packet.size),
              "a packet re-encodes to its bytes");
        bytes.remove_prefix(packet.size);
    }
}

std::u16string Units(std::string_view bytes)
{
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        if (unit == 0)
            break;  // the client's text ends at its first zero unit
        out.push_back(unit);
    }
    return out;
}

std::string ClientSpelling(const std::u16string& name)
{
    CString narrowed;
    ConvertWideText(narrowed, reinterpret_cast<const WCHAR*>(name.c_str()), FALSE);
    return std::string(narrowed.GetString(), static_cast<size_t>(narrowed.GetLength()));
}

void CompareNames(std::string_view bytes)
{
    const std::u16string a = Units(bytes.substr(0, bytes.size() / 2));
    const std::u16string b = Units(bytes.substr(bytes.size() / 2));
    const std::string spelt = ClientSpelling(a);
    Check(VoiceName(a) == spelt, "the devserver spells a name as the client does");
    Check(IsVoiceName(spelt, a), "a member's own hello is recognised");
    if (!IsVoiceName(ClientSpelling(b), a)) {
        return;
    }
    // Recognised as a's: the two spellings differ at most in ASCII case (and keheh's two bytes).
    const std::string other = ClientSpelling(b);
    Check(other.size() == spelt.size(), "a hello of another length is not recognised");
    for (size_t i = 0; i < spelt.size(); ++i) {
        const auto fold = [](unsigned char c) {
            return c == 0x8C ? 0x98 : (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        };
        Check(fold(static_cast<unsigned char>(spelt[i])) == fold(static_cast<unsigned char>(other[i])),
              "names that differ in more than case are told apart");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        CompareNames(rest);
    else
        CutStream(rest);
    return 0;
}
