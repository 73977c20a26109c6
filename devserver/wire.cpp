/*
 * Encodes and decodes the server's frames and the text and payload layouts inside them. CutFrameAt
 * checks a frame's length word before its body is there, and CutFrame and the CutFrames template
 * in the header both build on it. Text travels as UTF-16LE; the UTF-8 converters serve input, logs
 * and tests. Names are compared and keyed with ASCII-only case folding. The Format functions build
 * the ';'-separated answers that callers then encode as text and put into frames.
 */
#include "devserver/wire.h"

#include <algorithm>
#include <climits>

namespace devserver {

namespace {

// Little-endian two's complement through the uint32 cast, so -1 becomes FF FF FF FF.
void PutInt32(std::string& out, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
    out.push_back(static_cast<char>((u >> 16) & 0xFF));
    out.push_back(static_cast<char>((u >> 24) & 0xFF));
}

// The caller guarantees four bytes from `offset`; the bytes are assembled low byte first, then
// reinterpreted as signed.
int32_t GetInt32(std::string_view bytes, size_t offset)
{
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i) {
        u |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return static_cast<int32_t>(u);
}

// Expects cp up to 0x10FFFF; for example, U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Only A to Z fold, so every non-ASCII letter compares exactly.
char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

bool HasTwoWords(uint16_t kind)
{
    switch (kind) {
    case MSG_VOICE_CONNECT_INFO:
    case MSG_FILE_CONNECT_INFO:
    case MSG_BLACKBOARD_CONNECT_INFO:
    case MSG_WEBCAM_CONNECT_INFO:
    case MSG_FILE_OFFER:
    case MSG_SEND_FILE_REQUEST:
    case MSG_FILE_REQUEST_113:
        return true;
    default:
        return false;
    }
}

std::string EncodeFrame(uint16_t kind, std::string_view payload)
{
    std::string frame;
    frame.reserve(kHeaderSize + payload.size());
    // L counts the two kind bytes as well, so a 4-byte payload gives L = 6 and a 10-byte frame.
    PutInt32(frame, static_cast<int32_t>(payload.size() + 2));
    frame.push_back(static_cast<char>(kind & 0xFF));
    frame.push_back(static_cast<char>(kind >> 8));
    frame.append(payload);
    return frame;
}

CutResult CutFrameAt(std::string_view bytes, size_t offset)
{
    CutResult result;
    // Testing offset first keeps the subtraction from wrapping; fewer than four bytes means the
    // length word is not here yet.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return result;
    }
    bytes.remove_prefix(offset);
    const int32_t length = GetInt32(bytes, 0);
    if (length < kMinFrameLength || length > kMaxFrameLength) {
        result.status = CutStatus::kBad;
        result.error = "frame length " + std::to_string(length) + " outside " +
                       std::to_string(kMinFrameLength) + ".." + std::to_string(kMaxFrameLength);
        return result;
    }
    // Since L is even exactly when L - 2 is, this rejects any odd L.
    if ((length - 2) % 2 != 0) {
        result.status = CutStatus::kBad;
        result.error = "odd payload length " + std::to_string(length - 2);
        return result;
    }
    // The whole frame is the length word plus L, so L = 8 needs 12 bytes from the offset.
    const size_t whole = 4 + static_cast<size_t>(length);
    if (bytes.size() < whole) {
        return result;
    }
    result.status = CutStatus::kFrame;
    result.size = whole;
    result.frame.kind = static_cast<uint16_t>(static_cast<unsigned char>(bytes[4]) |
                                              (static_cast<unsigned char>(bytes[5]) << 8));
    result.frame.payload.assign(bytes.substr(kHeaderSize, whole - kHeaderSize));
    return result;
}

CutResult CutFrame(std::string& buffer)
{
    CutResult result = CutFrameAt(buffer, 0);
    if (result.status == CutStatus::kFrame) {
        // Bytes are removed only for a whole frame, so on kNeedMore and kBad the buffer is
        // unchanged.
        buffer.erase(0, result.size);
    }
    return result;
}

std::string EncodeText(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        // Low byte first, two bytes per unit, with surrogates passed through as they are.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::u16string DecodeText(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // The i + 1 bound drops an odd last byte instead of reading past the end.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
}

bool FromUtf8(std::string_view utf8, std::u16string& out)
{
    // On failure, `out` keeps the units decoded before the bad sequence.
    out.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        uint32_t min = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // The sequence needs bytes i to i + extra, so it fails when the last of them would be at
        // or past the end.
        if (extra > 0 && i + extra >= utf8.size()) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // The minimum rejects overlong forms (C0 80 gives 0, below 0x80); the other tests reject
        // values above U+10FFFF, which lead bytes F5 to F7 produce, and any surrogate.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        if (cp >= 0x10000) {
            // For example, U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Only a high surrogate followed directly by a low one is combined; the ++i below skips
        // the low half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) +
                                (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::u16string Ascii(std::string_view ascii)
{
    std::u16string out;
    out.reserve(ascii.size());
    for (char c : ascii) {
        // Each byte is widened as unsigned, so bytes from 0x80 up become U+0080 to U+00FF.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

std::u16string Decimal(int64_t value)
{
    return Ascii(std::to_string(value));
}

int32_t ReadNumber(std::u16string_view token)
{
    size_t i = 0;
    // Skips spaces and \t through \r.
    while (i < token.size() && (token[i] == u' ' || (token[i] >= u'\t' && token[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) {
        negative = token[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < token.size() && token[i] >= u'0' && token[i] <= u'9'; ++i) {
        value = value * 10 + (token[i] - u'0');
        // Saturates at INT32_MAX + 1, so "-2147483648" still gives INT32_MIN and an overflowing
        // positive number clamps below.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) {
            value = static_cast<int64_t>(INT32_MAX) + 1;
        }
    }
    // Examples: "  -12abc" gives -12, "99999999999" gives INT32_MAX, and "" or "abc" gives 0.
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    // Every fold keeps one unit as one unit, so names of different lengths can never match.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::u16string NameKey(std::u16string_view name)
{
    // Uses the same folding as SameName, so SameName(a, b) holds exactly when NameKey(a) ==
    // NameKey(b).
    std::u16string key(name);
    for (auto& c : key) {
        c = FoldAscii(c);
    }
    return key;
}

std::u16string NextToken(std::u16string& rest, std::u16string_view delims)
{
    const size_t at = rest.find_first_of(delims);
    if (at == std::u16string::npos) {
        // The clear() leaves `rest` empty after the move, whatever state the move left it in.
        std::u16string token = std::move(rest);
        rest.clear();
        return token;
    }
    // For example, rest u"ab;cd" gives the token "ab" and leaves "cd"; a leading delimiter gives
    // an empty token.
    std::u16string token = rest.substr(0, at);
    rest.erase(0, at + 1);
    return token;
}

std::string WordsPayload(int32_t word0, int32_t word1, std::u16string_view text)
{
    std::string out;
    PutInt32(out, word0);
    PutInt32(out, word1);
    out += EncodeText(text);
    return out;
}

bool SplitWords(std::string_view payload, int32_t& word0, int32_t& word1, std::u16string& text)
{
    // The text after the two words may be empty; an odd final byte is dropped by DecodeText.
    if (payload.size() < 8) {
        return false;
    }
    word0 = GetInt32(payload, 0);
    word1 = GetInt32(payload, 4);
    text = DecodeText(payload.substr(8));
    return true;
}

std::string Int32Payload(int32_t value)
{
    std::string out;
    PutInt32(out, value);
    return out;
}

bool ReadInt32Payload(std::string_view payload, int32_t& value)
{
    // The payload must be exactly four bytes; longer and shorter payloads are both rejected.
    if (payload.size() != 4) {
        return false;
    }
    value = GetInt32(payload, 0);
    return true;
}

std::u16string FormatUserRecord(const UserRecord& r)
{
    std::u16string out;
    out += r.name;
    out += u';';
    out += Decimal(r.groupId);
    out += u';';
    out += Decimal(r.userFlag);
    out += u';';
    out += r.info1;
    out += u';';
    out += r.info2;
    out += u';';
    out += Decimal(r.state);
    out += u';';
    out += r.info3;
    // '|' closes each record, which lets FormatLoginAnswer join records without any separator of
    // its own.
    out += u'|';
    return out;
}

std::u16string FormatLoginAnswer(const UserRecord& own, const std::vector<UserRecord>& others)
{
    // The caller's own record always comes first, then the others in the order given.
    std::u16string out = FormatUserRecord(own);
    for (const auto& r : others) {
        out += FormatUserRecord(r);
    }
    return out;
}

std::u16string FormatFriendNotice(std::u16string_view name, std::u16string_view info1, int32_t state)
{
    // For example, "ali", "x" and 1 give "ali;x:1;".
    std::u16string out(name);
    out += u';';
    out += info1;
    out += u':';
    out += Decimal(state);
    out += u';';
    return out;
}

std::u16string FormatRoomList(const std::vector<RoomListEntry>& rooms)
{
    std::u16string out;
    for (const auto& room : rooms) {
        out += room.name;
        out += u'=';
        out += Decimal(room.number);
        out += u';';
    }
    return out;
}

std::u16string FormatRoomEnter(const RoomEnterAnswer& a)
{
    std::u16string out;
    out += Decimal(a.roomId) + u";";
    out += a.voiceHost + u";";
    out += Decimal(a.roomNumber1) + u";";
    out += Decimal(a.roomNumber2) + u";";
    out += Decimal(a.voicePort) + u";";
    out += Decimal(a.spare) + u";";
    out += a.title + u";";
    // Within a member, ',' separates subcode, role and flag; FormatRoomMemberChange uses ';' for
    // these instead.
    for (const auto& m : a.members) {
        out += m.name + u";";
        out += m.detail + u";";
        out += Decimal(m.subcode) + u",";
        out += Decimal(m.role) + u",";
        out += Decimal(m.flag) + u";";
    }
    return out;
}

std::u16string FormatRoomMemberChange(const RoomMember& m)
{
    return m.name + u";" + m.detail + u";" + Decimal(m.subcode) + u";" + Decimal(m.role) + u";" +
           Decimal(m.flag) + u";";
}

std::u16string FormatOfflineRecord(const OfflineRecord& r)
{
    // The lengths count UTF-16 units, and time is narrowed to int32 first. For example, sender
    // "bo", text "FA hi" and time 7 give the body "bo;5;FA hi;7;" of 13 units, so the record is
    // "13 bo;5;FA hi;7;".
    std::u16string body = r.sender + u";" + Decimal(static_cast<int64_t>(r.prefixedText.size())) + u";" +
                          r.prefixedText + u";" + Decimal(static_cast<int32_t>(r.time)) + u";";
    return Decimal(static_cast<int64_t>(body.size())) + u" " + body;
}

bool ParseHello(std::u16string_view text, HelloRequest& out)
{
    // The user and password fields must both be closed by their ';'.
    if (std::count(text.begin(), text.end(), u';') < 2) {
        return false;
    }
    // After the two required ';', version and status may be missing; a missing status reads as 0.
    std::u16string rest(text);
    out.user = NextToken(rest, u";");
    out.password = NextToken(rest, u";");
    out.version = NextToken(rest, u";");
    out.status = ReadNumber(NextToken(rest, u";"));
    return !out.user.empty();
}

bool IsTypingNotice(std::u16string_view text)
{
    // Text with neither prefix is compared as it is, so a bare "\x01" also counts.
    if (text.substr(0, 3) == u"FA ") {
        text.remove_prefix(3);
    } else if (text.substr(0, 5) == u"EN C=") {
        text.remove_prefix(5);
        while (!text.empty() && text.front() >= u'0' && text.front() <= u'9') {
            text.remove_prefix(1);
        }
        if (text.empty()) {
            return false;
        }
        // Drops the one character after the colour digits without looking at it, so "EN C=255
        // \x01" is a notice, while "EN C=12" with nothing after fails above.
        text.remove_prefix(1);
    }
    return text == u"\x01";
}

}  // namespace devserver
