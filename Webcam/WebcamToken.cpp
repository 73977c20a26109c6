/*
 * Writes the link's token as four little-endian bytes and judges the peer's copy as it comes in:
 * Reset arms the check, each Take appends only the bytes still missing, and the fourth byte
 * decides Passed or Failed once and for all.
 */
#include "Webcam/WebcamToken.h"

#include <algorithm>
#include <cstring>

void WriteWebcamToken(int32_t token, BYTE out[kWebcamTokenSize])
{
    // Lowest byte first: 0x01020304 gives 04 03 02 01.
    for (int i = 0; i < kWebcamTokenSize; ++i)
        out[i] = static_cast<BYTE>((static_cast<uint32_t>(token) >> (8 * i)) & 0xFF);
}

void CWebcamTokenCheck::Reset(int32_t token)
{
    m_token = token;
    m_fill = 0;
    m_state = State::Pending;
}

int CWebcamTokenCheck::Take(const BYTE* data, int length)
{
    if (m_state != State::Pending || !data || length <= 0)
        return 0;
    // With three bytes held and a read of ten, one is taken and the other nine are left to the
    // caller.
    const int take = std::min(length, kWebcamTokenSize - m_fill);
    std::memcpy(m_bytes + m_fill, data, static_cast<size_t>(take));
    m_fill += take;
    if (m_fill == kWebcamTokenSize) {
        BYTE expected[kWebcamTokenSize];
        WriteWebcamToken(m_token, expected);
        m_state = std::memcmp(expected, m_bytes, kWebcamTokenSize) == 0 ? State::Passed : State::Failed;
    }
    return take;
}
