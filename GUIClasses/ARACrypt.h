// ARACrypt: the program's symmetric byte-stream cipher (three clocked shift registers).
// Settings and saved conversations already stored depend on every bit of the keystream, so the
// key loading and the register steps must never change.
#pragma once

#include "platform/framework/cstring.h"

#include <cstdint>

class ARACrypt {
public:
    ARACrypt();

    // Loads the key (a null key counts as empty) and enciphers or deciphers data in place.
    // Every call restarts the keystream; the length of data is unchanged.
    virtual void TransformString(const char* key, CString& data);
    // Stores the key and loads the registers from it (the built-in key when it is empty).
    virtual void SetKey(const char* key);
    virtual CString GetKey() const;
    // Enciphers or deciphers one byte in place, continuing the current keystream.
    virtual void TransformChar(unsigned char& value);
    virtual ~ARACrypt();

private:
    CString m_key;

    uint32_t m_regA;
    uint32_t m_regB;
    uint32_t m_regC;

    uint32_t m_feedbackA;
    uint32_t m_feedbackB;
    uint32_t m_feedbackC;

    uint32_t m_clearA;
    uint32_t m_clearB;
    uint32_t m_clearC;

    uint32_t m_setA;
    uint32_t m_setB;
    uint32_t m_setC;
};

namespace aracrypt_internal {

constexpr uint32_t kSeedA = 0x13579BDF;
constexpr uint32_t kSeedB = 0x2468ACE0;
constexpr uint32_t kSeedC = 0xFDB97531;

// Loads the three registers from a 12-byte work key. A register whose four bytes leave it 0
// takes its seed. Kept apart from SetKey so that the zero-register rule can be checked: a
// zero-terminated key never ends a register's four bytes with 0.
void LoadRegisters(const unsigned char work[12], uint32_t& a, uint32_t& b, uint32_t& c);

}  // namespace aracrypt_internal
