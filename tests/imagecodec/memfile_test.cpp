// The memory stream: stdio meanings, growth, and the caller's buffer left alone.
#include "imagecodec/xMemFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(CxMemFile, GrowsToTheNextMultipleOf4096)
{
    struct Case {
        size_t bytes;
        size_t allocated;
    } cases[] = {{1, 4096}, {4095, 4096}, {4096, 8192}, {5000, 8192}, {8192, 12288}};
    for (const Case& c : cases) {
        CxMemFile file;
        ASSERT_TRUE(file.Open());
        std::vector<BYTE> data(c.bytes, 0x5A);
        EXPECT_EQ(file.Write(data.data(), 1, data.size()), data.size());
        EXPECT_EQ(file.GetAllocated(), c.allocated) << c.bytes;
        EXPECT_EQ(file.Size(), long(c.bytes));
    }
}

TEST(CxMemFile, ReadsSeeksAndEnds)
{
    BYTE bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CxMemFile file(bytes, sizeof bytes);
    BYTE out[8] = {};
    EXPECT_EQ(file.Read(out, 4, 2), 2u);  // whole items
    EXPECT_EQ(out[7], 7);
    EXPECT_EQ(file.Read(out, 4, 1), 0u);  // 2 bytes left: no whole item, but they are taken
    EXPECT_EQ(out[0], 8);
    EXPECT_TRUE(file.Eof());
    EXPECT_EQ(file.Read(out, 1, 1), 0u);
    EXPECT_EQ(file.GetC(), -1);

    EXPECT_TRUE(file.Seek(-3, kSeekEnd));
    EXPECT_EQ(file.GetC(), 7);
    EXPECT_TRUE(file.Seek(-100, kSeekCur));
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_FALSE(file.Seek(0, 3));
    EXPECT_EQ(file.Error(), 0);
    EXPECT_TRUE(file.Seek(100, kSeekSet));
    EXPECT_NE(file.Error(), 0);
    EXPECT_EQ(file.Read(out, 1, 1), 0u);

    CxMemFile closed;
    EXPECT_EQ(closed.Tell(), -1);
    EXPECT_EQ(closed.Size(), -1);
    EXPECT_EQ(closed.Error(), -1);
    EXPECT_TRUE(closed.Eof());
    EXPECT_FALSE(closed.Flush());
    EXPECT_FALSE(closed.Seek(0, kSeekSet));
    EXPECT_EQ(closed.Write(bytes, 1, 1), 0u);
    EXPECT_FALSE(closed.PutC(1));
}

TEST(CxMemFile, WritePastTheEndZeroFillsTheGap)
{
    CxMemFile file;
    ASSERT_TRUE(file.Open());
    EXPECT_TRUE(file.PutC(0xAA));
    // Growth by realloc may hand back memory that held anything.
    EXPECT_TRUE(file.Seek(6000, kSeekSet));
    EXPECT_TRUE(file.PutC(0xBB));
    EXPECT_EQ(file.Size(), 6001);
    const BYTE* buffer = file.GetBuffer(FALSE);
    EXPECT_EQ(buffer[0], 0xAA);
    for (int i = 1; i < 6000; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[6000], 0xBB);
    // A seek far beyond what a stream may hold fails the write instead of allocating it.
    EXPECT_TRUE(file.Seek(0x7FFFFFFF, kSeekSet));
    EXPECT_EQ(file.Write("x", 1, 1), 0u);
    EXPECT_EQ(file.Size(), 6001);
}

TEST(CxMemFile, CallersBufferIsNeverReallocatedNorChanged)
{
    BYTE caller[4] = {1, 2, 3, 4};
    CxMemFile file(caller, sizeof caller);
    EXPECT_TRUE(file.Seek(2, kSeekSet));
    EXPECT_EQ(file.Write("abcdef", 1, 6), 6u);
    EXPECT_EQ(caller[2], 3);  // the caller's bytes are as they were
    BYTE* own = file.GetBuffer(FALSE);
    EXPECT_NE(own, caller);
    EXPECT_EQ(memcmp(own, "\x01\x02" "abcdef", 8), 0);
    EXPECT_EQ(file.Size(), 8);

    // Detached, the buffer is the taker's; the stream frees nothing.
    CxMemFile owned;
    ASSERT_TRUE(owned.Open());
    owned.Write("xyz", 1, 3);
    BYTE* taken = owned.GetBuffer(TRUE);
    owned.Close();
    EXPECT_EQ(memcmp(taken, "xyz", 3), 0);
    free(taken);
    EXPECT_FALSE(CxMemFile(caller, 4).Open());  // only a closed stream opens
}

}  // namespace
