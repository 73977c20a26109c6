// Known-answer tests of the stream cipher. The vectors come from aracrypt_reference.py, a
// separate implementation written from the cipher's description.
#include "GUIClasses/ARACrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// plain and cipher hold length bytes each, so they may contain zero bytes and are never read up to
// a terminator.
struct AraVector {
    const char* name;
    const char* key;  // nullptr: a null key
    int length;
    const char* plain;
    const char* cipher;
};

struct AraKeystream {
    const char* key;
    const char* stream;  // 16 bytes
};

// A 12-byte input to LoadRegisters, with the three register values expected after the call.
struct AraRegisters {
    const char* work;  // 12 bytes
    uint32_t a;
    uint32_t b;
    uint32_t c;
};

#include "tests/GUIClasses/aracrypt_vectors.inc"

// Builds the string from an explicit length, so embedded zero bytes are kept.
CString Bytes(const char* data, int length)
{
    return CString(data, length);
}

// Two uppercase digits per byte; for example, byte 0x3C becomes "3C". Comparing hex strings makes
// failures print readable bytes, even for zeros and bytes with the high bit set.
std::string Hex(const CString& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class AraKnownAnswer : public testing::TestWithParam<AraVector> {};

TEST_P(AraKnownAnswer, EnciphersAndDeciphersLikeTheReference)
{
    const AraVector& v = GetParam();
    const CString plain = Bytes(v.plain, v.length);
    const CString cipher = Bytes(v.cipher, v.length);

    ARACrypt crypt;
    CString data = plain;
    crypt.TransformString(v.key, data);
    EXPECT_EQ(Hex(data), Hex(cipher));

    // Deciphering is the same call; the same object restarts the keystream from the key.
    crypt.TransformString(v.key, data);
    EXPECT_EQ(Hex(data), Hex(plain));
}

// Each case is named after its vector's name field, so names must be unique and made only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Vectors, AraKnownAnswer, testing::ValuesIn(kAraVectors),
                         [](const testing::TestParamInfo<AraVector>& info) {
                             return std::string(info.param.name);
                         });

TEST(ARACrypt, KeystreamBytesPassThroughUnchanged)
{
    for (const AraKeystream& ks : kAraKeystreams) {
        SCOPED_TRACE(Hex(CString(ks.key)));
        // A text made of the keystream itself: every byte equals its keystream byte.
        const CString stream = Bytes(ks.stream, 16);
        CString data = stream;
        ARACrypt crypt;
        crypt.TransformString(ks.key, data);
        EXPECT_EQ(Hex(data), Hex(stream));

        // A zero text byte becomes the keystream byte: never a zero from a non-zero byte.
        CString zeros = Bytes("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
        // Reuses the same object; the call restarts the keystream from the key, so the zeros meet
        // the same 16 keystream bytes as the first text.
        crypt.TransformString(ks.key, zeros);
        EXPECT_EQ(Hex(zeros), Hex(stream));
    }
}

TEST(ARACrypt, NonZeroBytesNeverBecomeZero)
{
    // 8 rounds of the values 1 to 255 make 2040 bytes with no zero byte among them.
    CString all;
    for (int round = 0; round < 8; ++round)
        for (int b = 1; b < 256; ++b)
            all += static_cast<char>(b);
    for (const char* key : {"", "K", "Tolvenar", "\x80\x81"}) {
        CString data = all;
        ARACrypt crypt;
        crypt.TransformString(key, data);
        ASSERT_EQ(data.GetLength(), all.GetLength());
        for (int i = 0; i < data.GetLength(); ++i)
            ASSERT_NE(data[i], '\0') << "byte " << i << " key " << Hex(CString(key));
    }
}

TEST(ARACrypt, EmptyTextStaysEmptyAndKeyIsKept)
{
    ARACrypt crypt;
    EXPECT_EQ(crypt.GetKey(), CString(""));
    CString empty;
    // TransformString stores its key even when there is no text to transform.
    crypt.TransformString("Tolvenar", empty);
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(crypt.GetKey(), CString("Tolvenar"));
    // A null key leaves the stored key empty.
    crypt.TransformString(nullptr, empty);
    EXPECT_EQ(crypt.GetKey(), CString(""));
}

TEST(ARACrypt, TransformCharContinuesTheKeystream)
{
    const AraVector* v = nullptr;
    for (const AraVector& candidate : kAraVectors)
        if (std::strcmp(candidate.name, "EightByteKey") == 0)
            v = &candidate;
    ASSERT_NE(v, nullptr);

    ARACrypt crypt;
    // SetKey followed by byte-by-byte TransformChar must give what TransformString gives for the
    // whole text. This holds only if each TransformChar call goes on from the keystream position
    // the previous call left.
    crypt.SetKey(v->key);
    for (int i = 0; i < v->length; ++i) {
        unsigned char byte = static_cast<unsigned char>(v->plain[i]);
        crypt.TransformChar(byte);
        ASSERT_EQ(byte, static_cast<unsigned char>(v->cipher[i])) << "byte " << i;
    }
}

TEST(ARACrypt, RegisterLoadingSignExtendsAndFallsBackToSeeds)
{
    for (const AraRegisters& r : kAraRegisters) {
        SCOPED_TRACE(Hex(Bytes(r.work, 12)));
        uint32_t a = 0xDEADBEEF, b = 0x01234567, c = 0x89ABCDEF;  // earlier content is gone
        // Reads the 12-byte work buffer and overwrites all three registers.
        aracrypt_internal::LoadRegisters(reinterpret_cast<const unsigned char*>(r.work), a, b, c);
        EXPECT_EQ(a, r.a);
        EXPECT_EQ(b, r.b);
        EXPECT_EQ(c, r.c);
    }
}

}  // namespace
