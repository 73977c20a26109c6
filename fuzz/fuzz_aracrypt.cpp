// fuzz-deps: GUIClasses
//
// ARACrypt on any key and any data: the stored settings list is enciphered with it, so what is
// enciphered must come back whole, and a call must not depend on anything but key and data.
//
// Input: one byte n (key length, 0..31), n key bytes (a NUL in them ends the key, as for any C
// key), then the data.
#include "GUIClasses/ARACrypt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_aracrypt: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t keyLength = std::min<size_t>(data[0] & 31, size - 1);
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const CString plain(reinterpret_cast<const char*>(data + 1 + keyLength),
                        static_cast<int>(size - 1 - keyLength));
    const bool plainHasNul = std::memchr(plain.GetString(), 0, size_t(plain.GetLength())) != nullptr;

    ARACrypt crypt;
    CString cipher = plain;
    crypt.TransformString(key.c_str(), cipher);
    Check(cipher.GetLength() == plain.GetLength(), "length changed");
    Check(crypt.GetKey().str() == std::string(key.c_str()), "key not kept up to its first NUL");
    if (!plainHasNul) {
        // A non-zero byte never becomes zero, so the enciphered list survives C string handling.
        Check(std::memchr(cipher.GetString(), 0, size_t(cipher.GetLength())) == nullptr,
              "a non-zero byte became zero");
    }

    // Deciphering with a fresh object gives the text back. Zero bytes are the one exception: a
    // zero becomes its keystream byte, which deciphers to itself.
    ARACrypt other;
    CString back = cipher;
    other.TransformString(key.c_str(), back);
    Check(back.GetLength() == plain.GetLength(), "length changed on the way back");
    if (!plainHasNul)
        Check(back.str() == plain.str(), "deciphering did not give the text back");

    // The same object, called again, restarts its keystream.
    CString again = plain;
    crypt.TransformString(key.c_str(), again);
    Check(again.str() == cipher.str(), "a second call gave another keystream");

    // Byte by byte after SetKey is the same keystream as TransformString.
    ARACrypt stepwise;
    stepwise.SetKey(key.c_str());
    for (int i = 0; i < plain.GetLength(); ++i) {
        unsigned char byte = static_cast<unsigned char>(plain[i]);
        stepwise.TransformChar(byte);
        Check(byte == static_cast<unsigned char>(cipher[i]), "TransformChar left the keystream");
    }
    return 0;
}
