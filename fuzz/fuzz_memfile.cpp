// fuzz-deps: imagecodec
// CxMemFile driven by a script of writes, reads, seeks and single bytes, over its own buffer or
// a caller's, against a plain model of the bytes: sizes, positions, the bytes read and the
// zero-filled gaps agree, and the caller's buffer is never changed.
#include "imagecodec/xMemFile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The ops are picked by the op byte modulo kOps, so kOps must stay last; kCheck compares the whole
// file with the model.
enum Op : uint8_t { kWrite, kRead, kSeek, kPutC, kGetC, kCheck, kOps };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Bit 0 of the first byte picks a file over a caller's buffer (the first up to 64 input bytes)
    // or over a buffer of its own.
    bool callers = data[0] & 1;
    std::vector<BYTE> caller(data, data + std::min<size_t>(size, 64));
    const std::vector<BYTE> callerCopy = caller;
    CxMemFile file(callers ? caller.data() : nullptr, static_cast<DWORD>(callers ? caller.size() : 0));
    if (!callers && !file.Open())
        return 0;
    // The model starts as the caller's bytes, since the file starts with that content.
    std::vector<BYTE> model = callers ? caller : std::vector<BYTE>();
    long position = 0;

    size_t i = 1;
    // Each op takes three bytes: the op byte, then n as a little-endian 16-bit value.
    while (i + 2 < size) {
        uint8_t op = data[i] % kOps;
        size_t n = data[i + 1] | (size_t(data[i + 2]) << 8);
        i += 3;
        switch (op) {
        case kWrite: {
            // The written bytes are the input that follows the op, so n=600 with 50 bytes left
            // writes 50 and consumes them.
            size_t count = std::min(n % 512, size - i);
            if (count == 0)
                break;
            if (file.Write(data + i, 1, count) != count)
                abort();
            // A write after a seek past the end leaves a zero-filled gap in the model.
            if (size_t(position) + count > model.size())
                model.resize(size_t(position) + count, 0);
            memcpy(model.data() + position, data + i, count);
            position += static_cast<long>(count);
            i += count;
            break;
        }
        case kRead: {
            // n=291 gives items of 5 bytes and a count of 36; the extra byte keeps the buffer
            // non-empty when the count is 0.
            size_t item = 1 + n % 7, count = (n >> 3) % 64;
            std::vector<BYTE> out(item * count + 1);
            size_t got = file.Read(out.data(), item, count);
            size_t left = size_t(position) < model.size() ? model.size() - size_t(position) : 0;
            size_t bytes = std::min(item * count, left);
            // Only whole items are counted, but position moves by every byte read: 7 bytes left
            // with 5-byte items gives 1 item and 7 bytes.
            if (got != bytes / item || (bytes && memcmp(out.data(), model.data() + position, bytes) != 0))
                abort();
            position += static_cast<long>(bytes);
            break;
        }
        case kSeek: {
            long offset = static_cast<long>(n) - 32768;
            // The origin comes from the op byte's quotient: 0 start, 1 current position, 2 end.
            int origin = data[i - 3] / kOps % 3;
            long base = origin == 0 ? 0 : origin == 1 ? position : static_cast<long>(model.size());
            if (base + offset > (1 << 20))
                break;  // far seeks are the unit tests' business; here they would only cost time
            if (!file.Seek(offset, origin))
                abort();
            // A seek before the start must still succeed, and the model puts it at 0.
            position = std::max(0L, base + offset);
            break;
        }
        case kPutC:
            if (!file.PutC(BYTE(n)))
                abort();
            if (size_t(position) + 1 > model.size())
                model.resize(size_t(position) + 1, 0);
            model[position++] = BYTE(n);
            break;
        case kGetC: {
            long c = file.GetC();
            long expected = size_t(position) < model.size() ? model[position] : -1;
            if (c != expected)
                abort();
            if (c >= 0)
                ++position;
            break;
        }
        // Error must be set exactly when the position lies past the end.
        case kCheck:
            if (file.Size() != long(model.size()) || file.Tell() != position ||
                bool(file.Error()) != (size_t(position) > model.size()) ||
                (!model.empty() && memcmp(file.GetBuffer(FALSE), model.data(), model.size()) != 0))
                abort();
            break;
        }
    }
    if (caller != callerCopy)
        abort();
    return 0;
}
