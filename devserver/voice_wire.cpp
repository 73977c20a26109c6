/*
 * Frames and unframes the room voice link's packets, and narrows a UTF-16 name to the one-byte
 * spelling the client puts in them. CutVoicePacket reads the 4-byte little-endian header and
 * returns a body view into the caller's buffer, and EncodeVoicePacket writes the same header in
 * front of a body. VoiceName maps each UTF-16 unit through NarrowUnit, and IsVoiceName compares a
 * received name with that spelling byte by byte after Fold.
 */
#include "devserver/voice_wire.h"

namespace devserver {

namespace {

// Windows-1256, bytes 0x80 to 0xFF.
constexpr char16_t kCp1256High[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0679, 0x2039,
    0x0152, 0x0686, 0x0698, 0x0688, 0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA, 0x00A0, 0x060C, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x061B, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x061F, 0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, 0x0630, 0x0631, 0x0632, 0x0633,
    0x0634, 0x0635, 0x0636, 0x00D7, 0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x0649, 0x064A, 0x00EE, 0x00EF, 0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

// The two bytes the client sends for keheh; Fold turns the second into the first, so either one
// matches a name.
constexpr unsigned char kKeheh = 0x98;
constexpr unsigned char kKehehFlagged = 0x8C;

// The checks run in a fixed order: keheh units first, then Latin-1 units as their own byte, then
// both digit ranges as ASCII digits, then a few units with fixed bytes, then the table, then the
// 0xFF80 range; anything left becomes '?'.
unsigned char NarrowUnit(char16_t unit)
{
    if (unit == 0x06A9 || unit == 0x02DC) {
        return kKeheh;
    }
    if (unit <= 0xFF) {
        return static_cast<unsigned char>(unit);
    }
    if (unit >= 0x06F0 && unit <= 0x06F9) {
        // For example, 0x06F3 gives '0' + 3, which is '3'.
        return static_cast<unsigned char>('0' + (unit - 0x06F0));
    }
    if (unit >= 0x0660 && unit <= 0x0669) {
        return static_cast<unsigned char>('0' + (unit - 0x0660));
    }
    switch (unit) {
    case 0x06CC:               // Persian yeh travels as yeh,
    case 0x0649: return 0xED;  // and so does alef maksura (an Arabic keyboard's final yeh)
    case 0x066C: return 0x82;  // the thousands separator: the comma-like quotation mark
    case 0x06C0:
    case 0x06D5: return 0xE5;  // heh
    case 0x0671: return 0xC7;  // alef
    default: break;
    }
    // A linear search where index i stands for byte 0x80 + i, so a hit at index 5 gives 0x85.
    for (int i = 0; i < 128; ++i) {
        if (kCp1256High[i] == unit) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    // Keeps the low byte, so 0xFF85 becomes 0x85.
    if (unit >= 0xFF80) {
        return static_cast<unsigned char>(unit & 0xFF);
    }
    return '?';
}

unsigned char Fold(unsigned char c)
{
    if (c == kKehehFlagged) {
        return kKeheh;
    }
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Little-endian; the caller has already checked that at + 1 lies inside `bytes`.
uint16_t ReadU16(std::string_view bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

VoiceCut CutVoicePacket(std::string_view bytes, VoicePacket& packet)
{
    if (bytes.size() < kVoiceHeaderSize) {
        return VoiceCut::kNeedMore;
    }
    // The too-long test comes before the wait for the body, so an oversized header ends the link
    // at once; a length of 5 needs 9 bytes in all.
    const size_t length = ReadU16(bytes, 2);
    if (kVoiceHeaderSize + length > kVoiceMaxPacket) {
        return VoiceCut::kTooLong;
    }
    if (bytes.size() < kVoiceHeaderSize + length) {
        return VoiceCut::kNeedMore;
    }
    packet.type = ReadU16(bytes, 0);
    // The body is a view into `bytes` and stays valid only while the caller's buffer is unchanged.
    packet.body = bytes.substr(kVoiceHeaderSize, length);
    packet.size = kVoiceHeaderSize + length;
    return VoiceCut::kPacket;
}

std::string EncodeVoicePacket(uint16_t type, std::string_view body)
{
    std::string out(kVoiceHeaderSize, '\0');
    out[0] = static_cast<char>(type & 0xFF);
    out[1] = static_cast<char>(type >> 8);
    // Only the low 16 bits of the body size fit in the length field.
    out[2] = static_cast<char>(body.size() & 0xFF);
    out[3] = static_cast<char>((body.size() >> 8) & 0xFF);
    out += body;
    return out;
}

std::string VoiceName(std::u16string_view name)
{
    std::string out;
    out.reserve(name.size());
    // One byte per UTF-16 unit, so the result has the name's length, and each half of a surrogate
    // pair becomes '?'.
    for (const char16_t unit : name) {
        out.push_back(static_cast<char>(NarrowUnit(unit)));
    }
    return out;
}

bool IsVoiceName(std::string_view bytes, std::u16string_view name)
{
    // The name is narrowed the same way the client narrows it, so the sizes must match exactly
    // before any byte is compared.
    const std::string expected = VoiceName(name);
    if (bytes.size() != expected.size()) {
        return false;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Fold is applied to both sides, so ASCII case is ignored and 0x8C counts as 0x98.
        if (Fold(static_cast<unsigned char>(bytes[i])) != Fold(static_cast<unsigned char>(expected[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace devserver
