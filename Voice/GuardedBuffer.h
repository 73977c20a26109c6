// CGuardedBuffer: a growable heap block with the word "Head" stored just before its data and
// "taiL" just after it, so that a write past either end shows when the block is checked. The
// codec uses it as scratch space when a conversion's input and output are the same memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

template <typename T>
class CGuardedBuffer {
public:
    CGuardedBuffer() = default;
    explicit CGuardedBuffer(size_t count) { Resize(count); }
    CGuardedBuffer(const CGuardedBuffer&) = delete;
    CGuardedBuffer& operator=(const CGuardedBuffer&) = delete;
    ~CGuardedBuffer() { Resize(0); }

    // Resizing to the current size does nothing; to 0 frees the block. The contents up to the
    // smaller of the two sizes are kept. Returns false (and keeps the old block) when memory
    // runs out.
    bool Resize(size_t count)
    {
        if (count == m_nCount)
            return true;
        if (count == 0) {
            std::free(m_pBlock);
            m_pBlock = nullptr;
            m_nCount = 0;
            return true;
        }
        if (count > (static_cast<size_t>(-1) - 2 * kGuardSize) / sizeof(T))
            return false;
        auto* block = static_cast<unsigned char*>(std::malloc(count * sizeof(T) + 2 * kGuardSize));
        if (!block)
            return false;
        std::memcpy(block, kHead, kGuardSize);
        std::memset(block + kGuardSize, 0, count * sizeof(T));
        if (m_pBlock)
            std::memcpy(block + kGuardSize, m_pBlock + kGuardSize, (count < m_nCount ? count : m_nCount) * sizeof(T));
        std::memcpy(block + kGuardSize + count * sizeof(T), kTail, kGuardSize);
        std::free(m_pBlock);
        m_pBlock = block;
        m_nCount = count;
        return true;
    }

    T* Data() { return m_pBlock ? reinterpret_cast<T*>(m_pBlock + kGuardSize) : nullptr; }
    size_t Count() const { return m_nCount; }

    // Both guard words are as written: nothing wrote before or past the data.
    bool IsIntact() const
    {
        if (!m_pBlock)
            return true;
        return std::memcmp(m_pBlock, kHead, kGuardSize) == 0 &&
               std::memcmp(m_pBlock + kGuardSize + m_nCount * sizeof(T), kTail, kGuardSize) == 0;
    }

private:
    static constexpr size_t kGuardSize = 4;
    static constexpr char kHead[kGuardSize] = {'H', 'e', 'a', 'd'};
    static constexpr char kTail[kGuardSize] = {'t', 'a', 'i', 'L'};

    unsigned char* m_pBlock = nullptr;  // head guard, data, tail guard
    size_t m_nCount = 0;
};

// The byte-counting and the sample-counting variants.
using CGuardedByteBuffer = CGuardedBuffer<unsigned char>;
using CGuardedSampleBuffer = CGuardedBuffer<short>;
