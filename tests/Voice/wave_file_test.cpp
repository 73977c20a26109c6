// RIFF wave files: ReadWaveInfo over a table of small files, and CWaveFilePlayer playing one.
#include "Voice/WaveAudio.h"
#include "tests/Voice/wave_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<unsigned char>;

// The value is written low byte first, always as four bytes.
void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
// A chunk is its tag, a 32-bit body size, the body, and a pad byte when the size is odd. The size
// field leaves out the pad, so a 13-byte body gives size 13 and 22 bytes in all.
Bytes Chunk(const char* tag, const Bytes& body)
{
    Bytes b;
    PutTag(b, tag);
    Put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
    return b;
}
// The format of 8000 Hz mono 16 bit cut or padded to `size` bytes (cbSize 0 when it fits).
Bytes Fmt(size_t size)
{
    Bytes f = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    // The template is cut short, or padded with 0x55, to size bytes.
    f.resize(size, 0x55);
    return f;
}
// The form tag sits inside the RIFF body and counts in its size.
Bytes Riff(const char* form, const std::vector<Bytes>& chunks)
{
    Bytes body;
    PutTag(body, form);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body);
}

// An mmio I/O procedure that reads from the Bytes passed in adwInfo[0], with lDiskOffset as the
// current position.
LRESULT CALLBACK MemoryProc(LPSTR infoText, UINT message, LPARAM p1, LPARAM p2)
{
    auto* info = reinterpret_cast<LPMMIOINFO>(infoText);
    auto* bytes = reinterpret_cast<const Bytes*>(info->adwInfo[0]);
    switch (message) {
    case MMIOM_OPEN:
    case MMIOM_CLOSE:
        return 0;
    case MMIOM_READ: {
        const LONG at = info->lDiskOffset;
        // A read is clamped to the bytes left. At or past the end it returns 0 and copies nothing.
        const LONG n = std::max<LONG>(0, std::min<LONG>(static_cast<LONG>(p2), static_cast<LONG>(bytes->size()) - at));
        if (n > 0)
            std::memcpy(reinterpret_cast<void*>(p1), bytes->data() + at, static_cast<size_t>(n));
        info->lDiskOffset += n;
        return n;
    }
    case MMIOM_SEEK: {
        // SEEK_END measures from the size. A target below 0 is refused with -1 and the position is
        // left as it was.
        const LONG base = p2 == SEEK_SET ? 0 : p2 == SEEK_CUR ? info->lDiskOffset : static_cast<LONG>(bytes->size());
        if (base + p1 < 0)
            return -1;
        info->lDiskOffset = static_cast<LONG>(base + p1);
        return info->lDiskOffset;
    }
    }
    // Any other message, writes included, returns -1.
    return -1;
}

// The data offsets count 12 bytes of RIFF header, 8 for the fmt chunk head, the fmt body, and 8
// for the data chunk head. So a 16-byte fmt gives 44, 40 gives 68, and the 12-byte LIST chunk
// moves 44 to 56.
TEST(ReadWaveInfo, FixtureTable)
{
    const Bytes samples(100, 0x10);
    const Bytes list = Chunk("LIST", {'I', 'N', 'F', 'O'});
    struct Case {
        const char* what;
        Bytes file;
        bool found;
        DWORD offset, size;
        WORD bits;  // a 14-byte format stops before the sample size
    } cases[] = {
        {"fmt of 16", Riff("WAVE", {Chunk("fmt ", Fmt(16)), Chunk("data", samples)}), true, 44, 100, 16},
        {"fmt of 18", Riff("WAVE", {Chunk("fmt ", Fmt(18)), Chunk("data", samples)}), true, 46, 100, 16},
        {"fmt of 14", Riff("WAVE", {Chunk("fmt ", Fmt(14)), Chunk("data", samples)}), true, 42, 100, 0}, // zeroed past its 14 bytes
        {"fmt of 40 (extensible)", Riff("WAVE", {Chunk("fmt ", Fmt(40)), Chunk("data", samples)}), true, 68, 100, 16},
        {"fmt of 13", Riff("WAVE", {Chunk("fmt ", Fmt(13)), Chunk("data", samples)}), false, 0, 0, 0},
        {"LIST before data", Riff("WAVE", {Chunk("fmt ", Fmt(16)), list, Chunk("data", samples)}), true, 56, 100, 16},
        {"no data", Riff("WAVE", {Chunk("fmt ", Fmt(16))}), false, 0, 0, 0},
        {"not RIFF", Chunk("RIFX", {'W', 'A', 'V', 'E'}), false, 0, 0, 0},
        {"not WAVE", Riff("AVI ", {Chunk("fmt ", Fmt(16)), Chunk("data", samples)}), false, 0, 0, 0},
        {"empty", {}, false, 0, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MMIOINFO info{};
        info.pIOProc = &MemoryProc;
        info.adwInfo[0] = reinterpret_cast<DWORD_PTR>(&c.file);
        HMMIO mmio = mmioOpenA(nullptr, &info, MMIO_READ);
        ASSERT_NE(mmio, nullptr);
        // The position is set to 3 before the call, so the test can check that ReadWaveInfo puts
        // it back.
        ASSERT_EQ(mmioSeek(mmio, 3, SEEK_SET), 3);
        WAVEFORMATEX f{};
        DWORD offset = 0, size = 0;
        EXPECT_EQ(CWaveUtil::ReadWaveInfo(mmio, &f, &offset, &size), c.found ? TRUE : FALSE);
        EXPECT_EQ(mmioSeek(mmio, 0, SEEK_CUR), 3);  // the read position is kept
        if (c.found) {
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(f.wFormatTag, 1);
            EXPECT_EQ(f.nSamplesPerSec, 8000u);
            EXPECT_EQ(f.nBlockAlign, 2);
            EXPECT_EQ(f.cbSize, 0);
            EXPECT_EQ(f.wBitsPerSample, c.bits);
        }
        mmioClose(mmio, 0);
    }
}

using WaveFilePlayerTest = WaveFileDriverTest;

// The square wave flips between +16384 and -16384 every 20 samples. The highest expected level is
// 50, as with the 16384 peak in the peak table.
TEST_F(WaveFilePlayerTest, PlaysTheDataChunkAndReportsLevels)
{
    Bytes samples;
    for (int i = 0; i < 4000; ++i) {  // 500 ms of a square wave at half scale
        const short s = (i / 20) % 2 ? 16384 : -16384;
        samples.push_back(static_cast<unsigned char>(s & 0xFF));
        samples.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
    }
    const std::string path = m_in + ".wav";
    // The LIST chunk between fmt and data must be skipped for the samples to play.
    WriteAll(path, Riff("WAVE", {Chunk("fmt ", Fmt(16)), Chunk("LIST", {'I', 'N', 'F', 'O'}), Chunk("data", samples)}));

    CWaveFilePlayer player;
    std::vector<int> levels;
    player.m_pUserData = &levels;
    player.m_pLevelCallback = [](CWaveAudioIO* io, int level) { static_cast<std::vector<int>*>(io->m_pUserData)->push_back(level); };
    player.SetVolume(100);
    ASSERT_TRUE(player.Open(path.c_str()));
    // GetCurrent is the open player while it plays, and nullptr once it has closed itself.
    EXPECT_EQ(CWaveFilePlayer::GetCurrent(), &player);
    ASSERT_TRUE(PlayUntil([&] { return !player.IsOpen(); }));
    EXPECT_EQ(ReadAll(m_out), samples);
    EXPECT_EQ(CWaveFilePlayer::GetCurrent(), nullptr);
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 50);
    EXPECT_EQ(levels.back(), 0);
    std::remove(path.c_str());
}

TEST_F(WaveFilePlayerTest, ABadFileOpensNothing)
{
    const std::string path = m_in + ".bad.wav";
    // With only a 13-byte fmt and no data, Open fails and reports WAVERR_BADFORMAT to the error
    // callback.
    WriteAll(path, Riff("WAVE", {Chunk("fmt ", Fmt(13))}));
    CWaveFilePlayer player;
    MMRESULT seen = 0;
    player.m_pUserData = &seen;
    player.m_pErrorCallback = [](CWaveAudioIO* io, MMRESULT r) { *static_cast<MMRESULT*>(io->m_pUserData) = r; };
    EXPECT_FALSE(player.Open(path.c_str()));
    EXPECT_EQ(seen, static_cast<MMRESULT>(WAVERR_BADFORMAT));
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(CWaveFilePlayer::GetCurrent(), nullptr);
    std::remove(path.c_str());
}

}  // namespace
