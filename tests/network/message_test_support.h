// Frames written by hand for the message tests, independently of CMessage's own encoder.
#pragma once

#include "platform/win/wintypes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace msgtest {

inline void PutInt32(std::vector<BYTE>& out, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(BYTE(v >> shift));
}

// A frame: L, kind, the int32 words, then the text as UTF-16LE (each char16_t unit).
inline std::vector<BYTE> Frame(uint16_t kind, const std::u16string& text,
                               std::initializer_list<int32_t> words = {})
{
    std::vector<BYTE> payload;
    for (int32_t w : words)
        PutInt32(payload, w);
    for (char16_t unit : text) {
        payload.push_back(BYTE(unit));
        payload.push_back(BYTE(unit >> 8));
    }
    std::vector<BYTE> frame;
    PutInt32(frame, int32_t(payload.size() + 2));
    frame.push_back(BYTE(kind));
    frame.push_back(BYTE(kind >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// 8-bit text widened byte for byte (ASCII test texts).
inline std::u16string Wide(const std::string& text)
{
    std::u16string out;
    for (unsigned char c : text)
        out.push_back(char16_t(c));
    return out;
}

}  // namespace msgtest
