// CGsmCodec: 8000 Hz mono 16-bit PCM to the audio payload of voice packets and clip records,
// and back, over one libgsm (GSM 06.10 full-rate) state. Every sample passes through a mu-law
// compress-and-expand step on both sides.
//
// Audio payload, stored and sent as it is:
//
//   offset  size                  field
//   0       2                     n, the sample count, unsigned 16-bit big-endian
//   2       33 x ceil(n / 160)    GSM frames of 160 samples; the last frame's missing samples
//                                 are zeros
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct gsm_state;

// The mu-law step: G.711 mu-law with the expansion scaled to a full scale of 32256.
extern const std::array<unsigned char, 8192> g_MuLawCompressTable;  // by (uint16 sample) >> 3
extern const std::array<short, 256> g_MuLawExpandTable;              // by mu-law code

// The sample quantised to the nearest of the 256 mu-law levels.
inline short MuLawRoundTrip(short sample)
{
    return g_MuLawExpandTable[g_MuLawCompressTable[static_cast<uint16_t>(sample) >> 3]];
}

class CGsmCodec {
public:
    static constexpr int kFrameSamples = 160;
    static constexpr int kFrameBytes = 33;
    static constexpr int kHeaderBytes = 2;
    static constexpr int kMaxSamples = 65535;  // what the count field holds

    CGsmCodec();
    ~CGsmCodec();
    CGsmCodec(const CGsmCodec&) = delete;
    CGsmCodec& operator=(const CGsmCodec&) = delete;

    // Starts afresh, as a new codec would: an encoder at the start of a talk, a decoder when a
    // new talk comes, so both ends predict from the same state.
    void Reset();

    void EncodeFrame(const short* samples, unsigned char* frame);
    // Returns false when libgsm refuses the frame (its samples are then silence).
    bool DecodeFrame(const unsigned char* frame, short* samples);

    // Writes the payload of sampleCount samples and returns its length,
    // 2 + 33 x ceil(n / 160); the output must hold that many bytes. Input and output may be
    // the same memory. A count outside 0..65535 writes nothing and returns 0.
    int EncodePacket(const short* samples, unsigned char* payload, int sampleCount);
    // Decodes a payload into samples and returns how many were written: the smaller of its
    // count and 160 per whole frame (bytes after the last whole frame are ignored; under 2
    // bytes gives 0). A frame libgsm refuses decodes as silence. The output must hold
    // DecodedSampleCount samples. Input and output may be the same memory.
    int DecodePacket(const unsigned char* payload, short* samples, int payloadLength);

    static int EncodedLength(int sampleCount);
    static int DecodedSampleCount(const unsigned char* payload, int payloadLength);

private:
    gsm_state* m_hGsm;
};
