#include "GUIClasses/ARACrypt.h"

#include <cstring>

namespace {

// The built-in key, used when an empty key is given (byte 0 first).
const unsigned char kDefaultKey[12] = {0x5E, 0x19, 0xA7, 0xC2, 0x80, 0x3B,
                                       0xD4, 0x6F, 0x11, 0xE0, 0x7A, 0x93};

// A key byte is taken as a signed char: bytes of 0x80 and above set every higher bit of the
// register at that step. Stored data depends on this.
uint32_t SignExtended(unsigned char byte)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
}

}  // namespace

namespace aracrypt_internal {

void LoadRegisters(const unsigned char work[12], uint32_t& a, uint32_t& b, uint32_t& c)
{
    for (int i = 0; i < 4; ++i) {
        a = (a << 8) | SignExtended(work[i]);
        b = (b << 8) | SignExtended(work[4 + i]);
        c = (c << 8) | SignExtended(work[8 + i]);
    }
    if (a == 0)
        a = kSeedA;
    if (b == 0)
        b = kSeedB;
    if (c == 0)
        c = kSeedC;
}

}  // namespace aracrypt_internal

ARACrypt::ARACrypt()
    : m_regA(aracrypt_internal::kSeedA),
      m_regB(aracrypt_internal::kSeedB),
      m_regC(aracrypt_internal::kSeedC),
      m_feedbackA(0x62556303),
      m_feedbackB(0x19216854),
      m_feedbackC(0x29576717),
      m_clearA(0x7FFFFFFF),
      m_clearB(0x3FFFFFFF),
      m_clearC(0x0FFFFFFF),
      m_setA(0x80000000),
      m_setB(0xC0000000),
      m_setC(0xF0000000)
{
}

ARACrypt::~ARACrypt() = default;

void ARACrypt::TransformString(const char* key, CString& data)
{
    SetKey(key);
    const int length = data.GetLength();
    if (length == 0)
        return;
    char* bytes = data.GetBuffer(length);
    for (int i = 0; i < length; ++i) {
        unsigned char value = static_cast<unsigned char>(bytes[i]);
        TransformChar(value);
        bytes[i] = static_cast<char>(value);
    }
    data.ReleaseBuffer(length);
}

void ARACrypt::SetKey(const char* key)
{
    m_key = key != nullptr ? key : "";

    unsigned char work[12];
    const size_t keyLength = key != nullptr ? std::strlen(key) : 0;
    if (keyLength == 0) {
        std::memcpy(work, kDefaultKey, sizeof work);
    } else {
        // A short key is repeated from its start; bytes after the 12th are ignored.
        for (size_t i = 0; i < sizeof work; ++i)
            work[i] = static_cast<unsigned char>(key[i % keyLength]);
    }
    aracrypt_internal::LoadRegisters(work, m_regA, m_regB, m_regC);
}

CString ARACrypt::GetKey() const
{
    return m_key;
}

void ARACrypt::TransformChar(unsigned char& value)
{
    // Register A decides at each step whether B or C is clocked; the other keeps its last
    // output bit.
    uint32_t outB = m_regB & 1;
    uint32_t outC = m_regC & 1;
    unsigned char keyByte = 0;
    for (int step = 0; step < 8; ++step) {
        if (m_regA & 1) {
            m_regA = ((m_regA ^ m_feedbackA) >> 1) | m_setA;
            if (m_regB & 1) {
                m_regB = ((m_regB ^ m_feedbackB) >> 1) | m_setB;
                outB = 1;
            } else {
                m_regB = (m_regB >> 1) & m_clearB;
                outB = 0;
            }
        } else {
            m_regA = (m_regA >> 1) & m_clearA;
            if (m_regC & 1) {
                m_regC = ((m_regC ^ m_feedbackC) >> 1) | m_setC;
                outC = 1;
            } else {
                m_regC = (m_regC >> 1) & m_clearC;
                outC = 0;
            }
        }
        keyByte = static_cast<unsigned char>((keyByte << 1) | (outB ^ outC));
    }
    // A byte equal to its keystream byte stays as it is, so no non-zero byte ever becomes 0.
    const unsigned char result = value ^ keyByte;
    value = result != 0 ? result : keyByte;
}
