/*
 * Writes one video stream as an AVI file. The first frame writes the header block, and each frame
 * is then appended as a '00db' chunk at m_end, while its index entry is kept in memory. Finish
 * appends the idx1 index after the last chunk, rewrites the header with the final counts and
 * sizes, and closes the file. Before each frame, the file limit is checked with room kept for the
 * index, so a finished file never exceeds it.
 */
#include "platform/avi/avi_writer.h"

#include <atomic>
#include <cstring>

namespace velor::platform {

namespace {

// Atomic, so the limit can be set from a test while frames are written; 0 restores kAviFileLimit.
std::atomic<uint64_t> g_limit{kAviFileLimit};

// Layout of the header block (offsets in the file).
constexpr uint32_t kAvihSize = 56;
constexpr uint32_t kStrhSize = 56;
constexpr uint32_t kStrfSize = 40;

// Flags in the main header: the file has an idx1 index and is interleaved.
constexpr uint32_t kAvifHasIndex = 0x00000010;
constexpr uint32_t kAvifIsInterleaved = 0x00000100;
constexpr uint32_t kIndexKeyFrame = 0x00000010;
// Each idx1 entry is four 32-bit fields: fourcc, flags, offset and size.
constexpr uint32_t kIndexEntryBytes = 16;

// Appends fields little-endian, byte by byte, to build chunks in memory.
class Bytes {
public:
    void Fourcc(const char* f) { m_data.insert(m_data.end(), f, f + 4); }
    void U16(uint32_t v)
    {
        for (int i = 0; i < 2; ++i)
            m_data.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_data.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void Zeros(size_t n) { m_data.insert(m_data.end(), n, 0); }
    void Text(const std::string& text) { m_data.insert(m_data.end(), text.begin(), text.end()); }
    const std::vector<BYTE>& Data() const { return m_data; }

private:
    std::vector<BYTE> m_data;
};

}  // namespace

// The stream's name chunk ('strn', the name and its NUL, padded to an even size); none without
// a name.
uint32_t AviWriter::StrnBytes() const
{
    // The size rounds the name plus its NUL up to even: "cam" gives (3 + 2) & ~1 = 4, so 12 bytes;
    // "ab" gives 4 as well, "ab", NUL and one pad byte.
    return m_format.name.empty() ? 0 : 8 + ((static_cast<uint32_t>(m_format.name.size()) + 2) & ~1u);
}

uint32_t AviWriter::MoviFourccOffset() const
{
    // Offsets the header size from the RIFF header (12), the hdrl LIST and the movi LIST header
    // (8). With no name: strl 116, hdrl 192, so 12 + 200 + 8 = 220.
    uint32_t strl = 4 + (8 + kStrhSize) + (8 + kStrfSize) + StrnBytes();
    uint32_t hdrl = 4 + (8 + kAvihSize) + (8 + strl);
    return 12 + (8 + hdrl) + 8;
}

void SetAviFileLimitForTesting(uint64_t bytes)
{
    g_limit = bytes ? bytes : kAviFileLimit;
}

AviWriter::~AviWriter()
{
    // A writer destroyed without Finish still gets its index and final header.
    Finish();
}

bool AviWriter::Create(const std::string& fsPath)
{
    m_file = fopen(fsPath.c_str(), "wb");
    return m_file != nullptr;
}

bool AviWriter::WriteHeader()
{
    const AviVideoFormat& f = m_format;
    uint32_t frames = Frames();
    uint64_t indexBytes = uint64_t(frames) * kIndexEntryBytes;
    uint32_t strlSize = 4 + (8 + kStrhSize) + (8 + kStrfSize) + StrnBytes();
    uint32_t hdrlSize = 4 + (8 + kAvihSize) + (8 + strlSize);
    // Before the first frame, movi ends right after the header and no index is counted; after
    // that, idx1 follows movi as 8 header bytes plus 16 per frame.
    uint64_t moviEnd = m_headerWritten ? m_end : HeaderBytes();
    uint64_t fileEnd = moviEnd + (m_headerWritten ? 8 + indexBytes : 0);
    // Microseconds per frame: scale 1 at rate 25 gives 40000; a rate of 0 gives 0.
    uint32_t microSeconds = f.rate ? static_cast<uint32_t>(1000000ull * f.scale / f.rate) : 0;

    Bytes b;
    b.Fourcc("RIFF");
    b.U32(static_cast<uint32_t>(fileEnd - 8));
    b.Fourcc("AVI ");
    b.Fourcc("LIST");
    b.U32(hdrlSize);
    b.Fourcc("hdrl");
    b.Fourcc("avih");
    b.U32(kAvihSize);
    b.U32(microSeconds);
    // Maximum bytes per second, taken as the largest frame times the frame rate.
    b.U32(static_cast<uint32_t>(uint64_t(m_largest) * f.rate / (f.scale ? f.scale : 1)));
    b.U32(0);  // padding granularity
    b.U32(kAvifHasIndex | kAvifIsInterleaved);
    b.U32(frames);
    b.U32(0);  // initial frames
    b.U32(1);  // streams
    b.U32(f.suggestedBufferSize);
    b.U32(static_cast<uint32_t>(f.width));
    b.U32(static_cast<uint32_t>(f.height));
    b.Zeros(16);
    b.Fourcc("LIST");
    b.U32(strlSize);
    b.Fourcc("strl");
    b.Fourcc("strh");
    b.U32(kStrhSize);
    b.Fourcc("vids");
    b.U32(f.handler);
    b.U32(0);  // flags
    b.U16(0);  // priority
    b.U16(0);  // language
    b.U32(0);  // initial frames
    b.U32(f.scale);
    b.U32(f.rate);
    b.U32(0);  // start
    b.U32(frames);
    b.U32(f.suggestedBufferSize);
    b.U32(f.quality);
    b.U32(0);  // sample size: frames vary
    b.U16(static_cast<uint32_t>(f.frame.left));
    b.U16(static_cast<uint32_t>(f.frame.top));
    b.U16(static_cast<uint32_t>(f.frame.right));
    b.U16(static_cast<uint32_t>(f.frame.bottom));
    b.Fourcc("strf");
    b.U32(kStrfSize);
    b.U32(kStrfSize);
    b.U32(static_cast<uint32_t>(f.width));
    b.U32(static_cast<uint32_t>(f.height));
    b.U16(f.planes);
    b.U16(f.bitCount);
    b.U32(f.compression);
    b.U32(f.sizeImage);
    b.U32(0);  // pixels per metre
    b.U32(0);
    b.U32(0);  // colours used
    b.U32(0);  // colours important
    if (StrnBytes()) {
        b.Fourcc("strn");
        // The size counts the name and its NUL, not the pad byte.
        b.U32(static_cast<uint32_t>(f.name.size() + 1));
        b.Text(f.name);
        b.Zeros(StrnBytes() - 8 - f.name.size());
    }
    b.Fourcc("LIST");
    // The movi LIST size counts from the 'movi' fourcc to the end of the last chunk.
    b.U32(static_cast<uint32_t>(moviEnd - MoviFourccOffset()));
    b.Fourcc("movi");

    // The header always sits at offset 0, so each rewrite replaces the earlier sizes in place.
    if (fseek(m_file, 0, SEEK_SET) != 0)
        return false;
    return fwrite(b.Data().data(), 1, b.Data().size(), m_file) == b.Data().size();
}

bool AviWriter::WriteFrame(const void* data, uint32_t size, bool* full)
{
    *full = false;
    if (!m_file)
        return false;
    if (!m_headerWritten) {
        if (!WriteHeader())
            return false;
        m_headerWritten = true;
        m_end = HeaderBytes();
    }
    // Header, data and a pad to an even size: a 5-byte frame takes 14 bytes.
    uint64_t chunk = 8 + uint64_t(size) + (size & 1);
    // Room for the idx1 chunk with this frame's entry, so that the index Finish writes still fits
    // the limit.
    uint64_t indexAfter = 8 + uint64_t(Frames() + 1) * kIndexEntryBytes;
    if (m_end + chunk + indexAfter > g_limit.load()) {
        *full = true;
        return false;
    }
    Bytes head;
    head.Fourcc("00db");
    head.U32(size);
    static const BYTE kPad = 0;
    if (fseek(m_file, static_cast<long>(m_end), SEEK_SET) != 0 ||
        fwrite(head.Data().data(), 1, 8, m_file) != 8 ||
        (size && fwrite(data, 1, size, m_file) != size) ||
        ((size & 1) && fwrite(&kPad, 1, 1, m_file) != 1))
        return false;
    // Index offsets count from the 'movi' fourcc, not from the file start.
    m_index.push_back(IndexEntry{static_cast<uint32_t>(m_end - MoviFourccOffset()), size});
    m_end += chunk;
    if (size > m_largest)
        m_largest = size;
    return true;
}

bool AviWriter::Finish()
{
    if (!m_file)
        return false;
    bool ok = true;
    // A writer with no frames still gets a header and an empty index.
    if (!m_headerWritten) {
        ok = WriteHeader();
        m_headerWritten = true;
        m_end = HeaderBytes();
    }
    Bytes index;
    index.Fourcc("idx1");
    index.U32(Frames() * kIndexEntryBytes);
    for (const IndexEntry& e : m_index) {
        index.Fourcc("00db");
        index.U32(kIndexKeyFrame);
        index.U32(e.offset);
        index.U32(e.size);
    }
    ok = ok && fseek(m_file, static_cast<long>(m_end), SEEK_SET) == 0 &&
         fwrite(index.Data().data(), 1, index.Data().size(), m_file) == index.Data().size();
    // Rewritten last, once m_end and the frame count are final.
    ok = ok && WriteHeader();
    // The file is closed even after an earlier failure; clearing m_file makes a later Finish
    // return false at once.
    ok = fclose(m_file) == 0 && ok;
    m_file = nullptr;
    return ok;
}

}  // namespace velor::platform
