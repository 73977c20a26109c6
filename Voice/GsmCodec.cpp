/*
 * Turns 8000 Hz PCM into audio payloads and back by quantising every sample through mu-law tables
 * and then coding 160-sample blocks with one libgsm state. EncodePacket writes the big-endian
 * count header, quantises each block, pads the last block with zeros and encodes it with
 * EncodeFrame; DecodePacket caps the count with DecodedSampleCount, decodes frame by frame and
 * quantises again. libgsm keeps its prediction state between frames, so frames must be coded in
 * payload order and Reset must run at the same point on both ends. When input and output share
 * memory, the input is first copied into a guarded scratch buffer.
 */
#include "Voice/GsmCodec.h"

#include "Voice/GuardedBuffer.h"

#include <gsm.h>

#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// G.711 mu-law as the reference coder does it: 14-bit magnitude, bias 33, eight segments, the
// code bit-inverted.
constexpr int kSegmentEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};

constexpr unsigned char LinearToMuLaw(int sample)
{
    // The shift gives the reference coder's 14-bit range. Example: sample 1000 gives 250, which
    // with the bias of 33 is 283; 283 passes the ends 63, 127 and 255, so it is segment 3 with
    // mantissa (283 >> 4) & 0xF = 1, giving code 0x31 ^ 0xFF = 0xCE.
    int magnitude = sample >> 2;
    int mask = 0xFF;
    // XOR with 0xFF sets bit 7 in the code of a non-negative sample, and XOR with 0x7F leaves bit
    // 7 clear for a negative one.
    if (magnitude < 0) {
        magnitude = -magnitude;
        mask = 0x7F;
    }
    if (magnitude > 8159)
        magnitude = 8159;
    magnitude += 33;
    int segment = 0;
    while (segment < 8 && magnitude > kSegmentEnds[segment])
        ++segment;
    // Only the clipped magnitude 8159 + 33 = 8192 passes the last end; it gets the top code of its
    // sign.
    if (segment >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    return static_cast<unsigned char>(((segment << 4) | ((magnitude >> (segment + 1)) & 0xF)) ^ mask);
}

// The reference expansion (full scale 32124) scaled to 32256, rounded to the nearest.
constexpr short MuLawToLinear(unsigned char code)
{
    // Example: code 0xCE inverts to 0x31; t = 8 + 0x84 = 140, shifted by segment 3 to 1120; less
    // the bias this is 988; 988 x 32256 / 32124 rounds to 992. Sample 1000 therefore comes back as
    // 992.
    const int inverted = ~code & 0xFF;
    int t = ((inverted & 0x0F) << 3) + 0x84;
    t <<= (inverted & 0x70) >> 4;
    const long reference = (inverted & 0x80) ? (0x84 - t) : (t - 0x84);
    const long scaled = reference * 32256;
    // Rounding the magnitude and then restoring the sign keeps a negative code the exact mirror of
    // its positive code.
    const long rounded = scaled >= 0 ? (scaled + 32124 / 2) / 32124 : -((-scaled + 32124 / 2) / 32124);
    return static_cast<short>(rounded);
}

constexpr std::array<unsigned char, 8192> MakeCompressTable()
{
    std::array<unsigned char, 8192> table{};
    for (int i = 0; i < 8192; ++i)
        table[i] = LinearToMuLaw(static_cast<int16_t>(static_cast<uint16_t>(i << 3)));
    return table;
}

constexpr std::array<short, 256> MakeExpandTable()
{
    std::array<short, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[code] = MuLawToLinear(static_cast<unsigned char>(code));
    return table;
}

// Compares the two byte ranges [a, a + aBytes) and [b, b + bBytes) as plain addresses.
bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes)
{
    auto pa = reinterpret_cast<uintptr_t>(a);
    auto pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

}  // namespace

const std::array<unsigned char, 8192> g_MuLawCompressTable = MakeCompressTable();
const std::array<short, 256> g_MuLawExpandTable = MakeExpandTable();

CGsmCodec::CGsmCodec() : m_hGsm(gsm_create())
{
    if (!m_hGsm)
        throw std::bad_alloc();
}

CGsmCodec::~CGsmCodec()
{
    gsm_destroy(m_hGsm);
}

void CGsmCodec::Reset()
{
    // The new state is made before the old one is destroyed, so a failed creation throws and
    // leaves the codec on its old state.
    gsm fresh = gsm_create();
    if (!fresh)
        throw std::bad_alloc();
    gsm_destroy(m_hGsm);
    m_hGsm = fresh;
}

void CGsmCodec::EncodeFrame(const short* samples, unsigned char* frame)
{
    gsm_signal input[kFrameSamples];
    // gsm_encode takes a non-const buffer of libgsm's own sample type, so the caller's const input
    // is copied into a local block.
    std::memcpy(input, samples, sizeof(input));
    gsm_encode(m_hGsm, input, frame);
}

bool CGsmCodec::DecodeFrame(const unsigned char* frame, short* samples)
{
    gsm_byte input[kFrameBytes];
    std::memcpy(input, frame, sizeof(input));
    gsm_signal output[kFrameSamples];
    if (gsm_decode(m_hGsm, input, output) != 0) {
        std::memset(samples, 0, sizeof(output));
        return false;
    }
    std::memcpy(samples, output, sizeof(output));
    return true;
}

int CGsmCodec::EncodedLength(int sampleCount)
{
    // Example: 161 samples take two frames, giving 2 + 66 = 68 bytes; 0 samples give just the 2
    // header bytes.
    return kHeaderBytes + kFrameBytes * ((sampleCount + kFrameSamples - 1) / kFrameSamples);
}

int CGsmCodec::DecodedSampleCount(const unsigned char* payload, int payloadLength)
{
    if (!payload || payloadLength < kHeaderBytes)
        return 0;
    const int count = (payload[0] << 8) | payload[1];
    // Only whole 33-byte frames count. Example: a header of 400 with a 68-byte payload gives two
    // frames, so 320 is returned.
    const int frames = (payloadLength - kHeaderBytes) / kFrameBytes;
    return count < frames * kFrameSamples ? count : frames * kFrameSamples;
}

int CGsmCodec::EncodePacket(const short* samples, unsigned char* payload, int sampleCount)
{
    if (sampleCount < 0 || sampleCount > kMaxSamples)
        return 0;
    const int length = EncodedLength(sampleCount);
    CGuardedSampleBuffer scratch;
    // Writing the header at payload[0] would overwrite samples that have not been read yet, so
    // overlapping input is copied away first.
    if (Overlaps(samples, sampleCount * sizeof(short), payload, length)) {
        if (!scratch.Resize(sampleCount))
            return 0;
        std::memcpy(scratch.Data(), samples, sampleCount * sizeof(short));
        samples = scratch.Data();
    }
    payload[0] = static_cast<unsigned char>(sampleCount >> 8);
    payload[1] = static_cast<unsigned char>(sampleCount);
    unsigned char* frame = payload + kHeaderBytes;
    for (int done = 0; done < sampleCount; done += kFrameSamples, frame += kFrameBytes) {
        short block[kFrameSamples];
        for (int i = 0; i < kFrameSamples; ++i)
            block[i] = done + i < sampleCount ? MuLawRoundTrip(samples[done + i]) : 0;
        EncodeFrame(block, frame);
    }
    return length;
}

int CGsmCodec::DecodePacket(const unsigned char* payload, short* samples, int payloadLength)
{
    const int total = DecodedSampleCount(payload, payloadLength);
    if (total == 0)
        return 0;
    CGuardedByteBuffer scratch;
    // The same reason as in EncodePacket: sample writes would overwrite frames that have not been
    // decoded yet.
    if (Overlaps(payload, payloadLength, samples, total * sizeof(short))) {
        if (!scratch.Resize(payloadLength))
            return 0;
        std::memcpy(scratch.Data(), payload, payloadLength);
        payload = scratch.Data();
    }
    const unsigned char* frame = payload + kHeaderBytes;
    for (int done = 0; done < total; done += kFrameSamples, frame += kFrameBytes) {
        short block[kFrameSamples];
        // The result of DecodeFrame is not checked; a refused frame comes back as zeros, which
        // stay zero after quantising.
        DecodeFrame(frame, block);
        // Only the last frame can be cut short. Example: a total of 170 takes 160 and then 10.
        const int take = total - done < kFrameSamples ? total - done : kFrameSamples;
        for (int i = 0; i < take; ++i)
            samples[done + i] = MuLawRoundTrip(block[i]);
    }
    return total;
}
