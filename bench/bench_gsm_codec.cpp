// The GSM payload's cost against libgsm alone, for one 250 ms capture buffer (2000 samples,
// 13 frames): CGsmCodec::EncodePacket and DecodePacket (in place, as the voice link calls
// them, with the scratch copy and the mu-law step) beside 13 bare gsm_encode / gsm_decode
// calls. The ratio of the two is the wrapper's cost.
#include "Voice/GsmCodec.h"

#include <benchmark/benchmark.h>
#include <gsm.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kSamples = 2000;
constexpr int kFrames = 13;

std::vector<short> Speechlike()
{
    // Sized kFrames × 160 so that every 160-sample slice the bare libgsm loop reads stays inside
    // the vector; the wrapper benchmarks copy only the first kSamples.
    std::vector<short> out(kFrames * 160);
    // Two sines plus (i * 7919 % 401) - 200, a term that stays within -200..200, so the peak is
    // 6000 + 3000 + 200 = 9200, inside a short; at i = 0 the sample is -200.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<short>(6000 * std::sin(i * 0.07) + 3000 * std::sin(i * 0.31) + (i * 7919 % 401) - 200);
    return out;
}

void BM_WrapperEncode(benchmark::State& state)
{
    CGsmCodec codec;
    const auto input = Speechlike();
    std::vector<short> buffer(kSamples);
    for (auto _ : state) {
        // The wrapper encodes in place, its payload overwriting the samples in buffer, so each
        // iteration restores the input first.
        std::memcpy(buffer.data(), input.data(), kSamples * sizeof(short));
        benchmark::DoNotOptimize(codec.EncodePacket(buffer.data(), reinterpret_cast<unsigned char*>(buffer.data()), kSamples));
    }
}
BENCHMARK(BM_WrapperEncode);

void BM_LibgsmEncode(benchmark::State& state)
{
    gsm handle = gsm_create();
    const auto input = Speechlike();
    std::vector<gsm_signal> frame(160);
    gsm_byte out[33];
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            std::memcpy(frame.data(), input.data() + f * 160, 160 * sizeof(short));
            // The handle carries libgsm's state from one frame to the next, so a single handle
            // serves all 13 frames.
            gsm_encode(handle, frame.data(), out);
            benchmark::DoNotOptimize(out);
        }
    }
    gsm_destroy(handle);
}
BENCHMARK(BM_LibgsmEncode);

void BM_WrapperDecode(benchmark::State& state)
{
    CGsmCodec codec;
    auto input = Speechlike();
    // The payload is made by the wrapper itself, so the decode benchmarks read exactly the frames
    // it writes.
    std::vector<unsigned char> payload(CGsmCodec::EncodedLength(kSamples));
    codec.EncodePacket(input.data(), payload.data(), kSamples);
    std::vector<short> buffer(kSamples);
    for (auto _ : state) {
        // Decoding in place writes samples over the payload bytes, so the payload is copied back
        // before each iteration.
        std::memcpy(buffer.data(), payload.data(), payload.size());
        benchmark::DoNotOptimize(codec.DecodePacket(reinterpret_cast<unsigned char*>(buffer.data()), buffer.data(),
                                                    static_cast<int>(payload.size())));
    }
}
BENCHMARK(BM_WrapperDecode);

void BM_LibgsmDecode(benchmark::State& state)
{
    CGsmCodec codec;
    auto input = Speechlike();
    std::vector<unsigned char> payload(CGsmCodec::EncodedLength(kSamples));
    codec.EncodePacket(input.data(), payload.data(), kSamples);
    gsm handle = gsm_create();
    gsm_signal out[160];
    gsm_byte frame[33];
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            // Frames are read 33 bytes apart, starting 2 bytes into the payload: frame f starts at
            // 2 + 33f, so frame 12 spans bytes 398 to 430.
            std::memcpy(frame, payload.data() + 2 + f * 33, 33);
            gsm_decode(handle, frame, out);
            benchmark::DoNotOptimize(out);
        }
    }
    gsm_destroy(handle);
}
BENCHMARK(BM_LibgsmDecode);

}  // namespace

BENCHMARK_MAIN();
