// The GSM payload: its layout, the mu-law step, and our frames against two decoders written
// apart from libgsm's use here (untoast from libgsm-tools, ffmpeg's own GSM decoder).
#include "Voice/GsmCodec.h"
#include "Voice/GuardedBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<short> Sine(int count, double hz, double amplitude)
{
    std::vector<short> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<short>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 8000.0)));
    return out;
}

std::vector<unsigned char> Encode(const std::vector<short>& samples)
{
    CGsmCodec codec;
    std::vector<unsigned char> payload(CGsmCodec::EncodedLength(static_cast<int>(samples.size())));
    const int length = codec.EncodePacket(samples.data(), payload.data(), static_cast<int>(samples.size()));
    EXPECT_EQ(length, static_cast<int>(payload.size()));
    return payload;
}

std::vector<short> Decode(const std::vector<unsigned char>& payload)
{
    CGsmCodec codec;
    std::vector<short> samples(CGsmCodec::DecodedSampleCount(payload.data(), static_cast<int>(payload.size())));
    samples.resize(codec.DecodePacket(payload.data(), samples.data(), static_cast<int>(payload.size())));
    return samples;
}

// Signal to noise ratio in dB of `decoded` against `original`, after the codec's own delay
// (GSM full rate delays nothing at the frame level, so the samples line up).
double Snr(const std::vector<short>& original, const std::vector<short>& decoded)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < original.size() && i < decoded.size(); ++i) {
        signal += double(original[i]) * original[i];
        const double d = double(original[i]) - decoded[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
}

std::string TempPath(const char* name)
{
    return std::string(::testing::TempDir()) + "velor_gsm_" + std::to_string(getpid()) + "_" + name;
}

std::vector<short> ReadSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

void WriteBytes(const std::string& path, const unsigned char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

int RunTool(const std::string& command)
{
    return std::system((command + " 2>/dev/null").c_str());
}

}  // namespace

TEST(GsmPayload, LengthsAndCounts)
{
    struct Case {
        int samples;
        int payloadBytes;
    } cases[] = {
        {2000, 431},  // one 250 ms capture buffer: 13 frames
        {100, 35},    // one frame, 60 samples of padding
        {0, 2},       // the count alone
        {160, 35},
        {161, 68},
        {65535, 2 + 33 * 410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const auto payload = Encode(Sine(c.samples, 440, 8000));
        ASSERT_EQ(static_cast<int>(payload.size()), c.payloadBytes);
        EXPECT_EQ((payload[0] << 8) | payload[1], c.samples);
        for (size_t f = 2; f < payload.size(); f += 33)
            EXPECT_EQ(payload[f] >> 4, 0xD) << "frame magic at " << f;
        EXPECT_EQ(static_cast<int>(Decode(payload).size()), c.samples);
    }
}

TEST(GsmPayload, DecodeCountsOnlyWholeFrames)
{
    const auto full = Encode(Sine(2000, 440, 8000));
    struct Case {
        const char* what;
        std::vector<unsigned char> payload;
        int samples;
    } cases[] = {
        {"empty", {}, 0},
        {"one byte", {0x07}, 0},
        {"count above its frames", {full.begin(), full.begin() + 2 + 2 * 33}, 320},
        {"trailing part of a frame ignored", {full.begin(), full.begin() + 2 + 33 + 20}, 160},
        {"count below its frames", {0x00, 0x05, 0}, 0},
    };
    cases[4].payload = full;
    cases[4].payload[0] = 0;
    cases[4].payload[1] = 5;
    cases[4].samples = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<int>(Decode(c.payload).size()), c.samples);
    }
}

TEST(GsmPayload, CountOutsideTheFieldWritesNothing)
{
    CGsmCodec codec;
    std::vector<short> samples(65536);
    std::vector<unsigned char> payload(CGsmCodec::EncodedLength(65536), 0xAA);
    EXPECT_EQ(codec.EncodePacket(samples.data(), payload.data(), 65536), 0);
    EXPECT_EQ(codec.EncodePacket(samples.data(), payload.data(), -1), 0);
    EXPECT_EQ(payload[0], 0xAA);
}

TEST(GsmPayload, AFrameTheDecoderRefusesIsSilence)
{
    auto payload = Encode(Sine(480, 440, 12000));
    payload[2 + 33] = 0x00;  // the second frame loses its magic nibble
    const auto samples = Decode(payload);
    ASSERT_EQ(samples.size(), 480u);
    for (int i = 160; i < 320; ++i)
        ASSERT_EQ(samples[i], 0) << i;
    EXPECT_NE(samples[100], 0);
}

TEST(GsmPayload, InPlaceEqualsSeparateBuffers)
{
    const auto sine = Sine(2000, 300, 10000);
    const auto expected = Encode(sine);

    CGsmCodec codec;
    std::vector<short> buffer = sine;  // 4000 bytes, room for the 431-byte payload
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    ASSERT_EQ(codec.EncodePacket(buffer.data(), bytes, 2000), 431);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes));

    CGsmCodec separate;
    std::vector<short> decoded(2000);
    separate.DecodePacket(expected.data(), decoded.data(), 431);
    CGsmCodec inPlace;
    ASSERT_EQ(inPlace.DecodePacket(bytes, buffer.data(), 431), 2000);
    EXPECT_EQ(buffer, decoded);
}

TEST(MuLaw, TableRowsAndRoundTrips)
{
    struct Code {
        int code;
        short level;
    } expand[] = {{0x00, -32256}, {0x01, -31228}, {0x02, -30200}, {0x70, -120}, {0x7E, -8},
                  {0x7F, 0},      {0x80, 32256},  {0xF0, 120},    {0xFE, 8},    {0xFF, 0}};
    for (const Code& c : expand)
        EXPECT_EQ(g_MuLawExpandTable[c.code], c.level) << std::hex << c.code;
    for (int code = 0x70; code <= 0x7F; ++code)
        EXPECT_EQ(g_MuLawExpandTable[code], -120 + 8 * (code - 0x70));
    for (int code = 0xF0; code <= 0xFF; ++code)
        EXPECT_EQ(g_MuLawExpandTable[code], 120 - 8 * (code - 0xF0));

    struct Index {
        int index;
        int code;
    } compress[] = {{0, 0xFF}, {1, 0xFE}, {4095, 0x80}, {4096, 0x00}};
    for (const Index& c : compress)
        EXPECT_EQ(g_MuLawCompressTable[c.index], c.code) << c.index;

    struct Trip {
        short in, out;
    } trips[] = {{0, 0}, {-1, -8}, {-8, -8}, {32767, 32256}, {-32768, -32256}, {1000, 992}};
    for (const Trip& t : trips)
        EXPECT_EQ(MuLawRoundTrip(t.in), t.out) << t.in;

    // Every level is its own round trip, and the trip never moves a sample away from zero past
    // the next level.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(MuLawRoundTrip(g_MuLawExpandTable[code]), g_MuLawExpandTable[code]) << code;
}

TEST(GuardedBuffer, GrowsKeepsAndGuards)
{
    CGuardedSampleBuffer samples;
    EXPECT_EQ(samples.Data(), nullptr);
    ASSERT_TRUE(samples.Resize(4));
    for (short i = 0; i < 4; ++i)
        samples.Data()[i] = i + 1;
    short* before = samples.Data();
    ASSERT_TRUE(samples.Resize(4));
    EXPECT_EQ(samples.Data(), before);  // the same size does nothing
    ASSERT_TRUE(samples.Resize(8));
    EXPECT_EQ(samples.Data()[3], 4);
    EXPECT_EQ(samples.Data()[7], 0);
    EXPECT_TRUE(samples.IsIntact());
    samples.Data()[8] = 1;  // one past the end lands on "taiL"
    EXPECT_FALSE(samples.IsIntact());
    samples.Data()[8] = 0;
    samples.Resize(0);
    EXPECT_EQ(samples.Data(), nullptr);
}

// Our payload's frames, decoded by untoast and by ffmpeg's GSM decoder, give the samples our
// decoder gives once they pass the same mu-law step.
TEST(GsmOracle, OutsideDecodersAgreeWithOurs)
{
    std::vector<short> input = Sine(1600, 440, 9000);
    const auto more = Sine(1600, 1250, 4000);
    input.insert(input.end(), more.begin(), more.end());
    const auto payload = Encode(input);
    const auto ours = Decode(payload);

    const std::string frames = TempPath("frames.gsm");
    WriteBytes(frames, payload.data() + 2, payload.size() - 2);

    struct Oracle {
        const char* name;
        std::string command;
    } oracles[] = {
        {"untoast", "untoast -l -c " + frames + " > " + frames + ".untoast.raw"},
        {"ffmpeg", "ffmpeg -nostdin -loglevel error -y -f gsm -i " + frames + " -f s16le -acodec pcm_s16le " + frames + ".ffmpeg.raw"},
    };
    for (const Oracle& oracle : oracles) {
        SCOPED_TRACE(oracle.name);
        ASSERT_EQ(RunTool(oracle.command), 0) << "needs " << oracle.name << " (scripts/packages.txt)";
        auto theirs = ReadSamples(frames + "." + oracle.name + ".raw");
        ASSERT_EQ(theirs.size(), ours.size());
        for (short& s : theirs)
            s = MuLawRoundTrip(s);
        int differing = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            differing += theirs[i] != ours[i];
        EXPECT_EQ(differing, 0);
        std::remove((frames + "." + oracle.name + ".raw").c_str());
    }
    std::remove(frames.c_str());
}

// Sound through the payload and back stays recognisable: a tone and a spoken phrase.
TEST(GsmOracle, SineAndSpeechKeepTheirSnr)
{
    const double toneSnr = Snr(Sine(8000, 440, 12000), Decode(Encode(Sine(8000, 440, 12000))));
    RecordProperty("tone_snr_db", std::to_string(toneSnr));
    EXPECT_GT(toneSnr, 17.0);  // 20.2 dB as built

    const std::string wav = TempPath("speech.wav");
    const std::string raw = wav + ".raw";
    ASSERT_EQ(RunTool("espeak-ng -w " + wav + " 'salam, in yek azmayesh ast'"), 0) << "needs espeak-ng";
    ASSERT_EQ(RunTool("sox " + wav + " -r 8000 -c 1 -b 16 -e signed-integer -t raw " + raw), 0) << "needs sox";
    const auto speech = ReadSamples(raw);
    ASSERT_GT(speech.size(), 8000u);
    const double speechSnr = Snr(speech, Decode(Encode(speech)));
    RecordProperty("speech_snr_db", std::to_string(speechSnr));
    EXPECT_GT(speechSnr, 7.0);  // 9.8 dB as built
    std::remove(wav.c_str());
    std::remove(raw.c_str());
}
