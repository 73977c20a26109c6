/*
 * Encodes bytes as Base64 text, either into a std::string or into a caller's char buffer. The
 * buffer form checks its size against EncodedLength, then encodes into a string and copies it out
 * with a terminator. With line breaks on, "\r\n" goes in before a character only when 72 already
 * stand on the line.
 */
#include "network/Base64Coding.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 72;

}  // namespace

size_t CBase64Coding::EncodedLength(size_t length, bool lineBreaks)
{
    // Every started group of 3 bytes gives 4 characters, e.g. 5 bytes give (5+2)/3*4 = 8.
    size_t chars = (length + 2) / 3 * 4;
    if (lineBreaks && chars > kLineLength)
        chars += (chars - 1) / kLineLength * 2;
    return chars;
}

BOOL CBase64Coding::Encode(const void* data, size_t length, std::string& output,
                           bool lineBreaks) const
{
    const auto* in = static_cast<const unsigned char*>(data);
    output.clear();
    output.reserve(EncodedLength(length, lineBreaks));
    size_t onLine = 0;
    auto put = [&](char c) {
        // The break comes before the next character, so the text never ends with "\r\n".
        if (lineBreaks && onLine == kLineLength) {
            output += "\r\n";
            onLine = 0;
        }
        output += c;
        ++onLine;
    };
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned v = (unsigned)in[i] << 16 | (unsigned)in[i + 1] << 8 | in[i + 2];
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put(kAlphabet[v & 63]);
    }
    // One or two bytes are left over here; missing bits are zero and '=' pads the group to 4.
    if (length - i == 1) {
        unsigned v = (unsigned)in[i] << 16;
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put('=');
        put('=');
    } else if (length - i == 2) {
        unsigned v = (unsigned)in[i] << 16 | (unsigned)in[i + 1] << 8;
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put('=');
    }
    return TRUE;
}

BOOL CBase64Coding::Encode(const void* data, size_t length, char* output, size_t outputSize,
                           bool lineBreaks) const
{
    // The +1 is for the terminator; on FALSE the buffer is left untouched.
    if (!output || outputSize < EncodedLength(length, lineBreaks) + 1)
        return FALSE;
    std::string text;
    Encode(data, length, text, lineBreaks);
    text.copy(output, text.size());
    output[text.size()] = '\0';
    return TRUE;
}
