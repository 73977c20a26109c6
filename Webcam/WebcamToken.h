// The private webcam link's token on the wire (32-bit little-endian) and the check of the one
// the peer sends, which may arrive in pieces: the bytes are gathered until all four are there
// and only then judged.
#pragma once

#include "platform/win/windows.h"

#include <cstdint>

constexpr int kWebcamTokenSize = 4;

void WriteWebcamToken(int32_t token, BYTE out[kWebcamTokenSize]);

class CWebcamTokenCheck {
public:
    enum class State { Pending, Passed, Failed };

    void Reset(int32_t token);
    // Takes from `data` the bytes still missing of the token (none once it was judged) and
    // returns how many it took; the rest of the read is the caller's.
    int Take(const BYTE* data, int length);
    State GetState() const { return m_state; }

private:
    int32_t m_token = 0;
    BYTE m_bytes[kWebcamTokenSize] = {};
    int m_fill = 0;
    State m_state = State::Pending;
};
