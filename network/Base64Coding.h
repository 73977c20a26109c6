// Base64 for the HTTP proxy's Basic credentials.
#pragma once

#include "platform/win/wintypes.h"

#include <cstddef>
#include <string>

class CBase64Coding {
public:
    // Length of the encoding of `length` bytes, line breaks included, terminator excluded.
    static size_t EncodedLength(size_t length, bool lineBreaks = true);

    // Encodes `length` bytes into `output` (zero-terminated, at most outputSize bytes with the
    // terminator). With lineBreaks, "\r\n" follows every 72 characters that more characters
    // follow. FALSE, with nothing written, when the output does not fit.
    BOOL Encode(const void* data, size_t length, char* output, size_t outputSize,
                bool lineBreaks = true) const;
    BOOL Encode(const void* data, size_t length, std::string& output, bool lineBreaks = true) const;
};
