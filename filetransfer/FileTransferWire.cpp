/*
 * Implements the file link's wire helpers. A gate table gives each link state, and for state 100
 * each side, the packet kinds it accepts, and FileLinkGatePasses adds that token kinds pass only
 * before the link is connected. Payload integers travel as four little-endian bytes. Headers are
 * split on ';' into four fields, with only the index and size checked, as plain decimals. Names
 * and folders are checked separately, and IsInsideFolder compares resolved paths one component at
 * a time.
 */
#include "filetransfer/FileTransferWire.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace {

// One row per state; the last row (no kind at all) serves every state not listed.
// Which sides a row is for.
enum class SideRule { Any, Sending, NotSending };

struct GateRow {
    int state;
    SideRule sides;
    WORD mask;
};

// Rows are scanned in order and the first row matching both state and side wins. A state with no
// row gets mask 0 from FileLinkStateMask, so every kind is refused in it.
constexpr GateRow kGateRows[] = {
    {FLS_AWAIT_TOKEN, SideRule::Sending, FTK_TOKEN},
    {FLS_AWAIT_TOKEN, SideRule::NotSending, FTK_TOKEN_ANSWER},
    {FLS_LINKED, SideRule::Any, FTK_LINKED | FTK_SEND_REQUEST},
    {FLS_REQUEST_ANSWERED, SideRule::Any, FTK_FILE_COUNT | FTK_SKIP},
    {FLS_AWAIT_HEADER, SideRule::Any, FTK_HEADER | FTK_ALL_SENT | FTK_SKIP},
    {FLS_RECEIVING, SideRule::Any, FTK_DATA | FTK_END_OF_FILE | FTK_SKIP},
    {FLS_SEND_REQUESTED, SideRule::Any, FTK_SEND_ACCEPTED | FTK_SKIP | FTK_REFUSED},
    {FLS_AWAIT_NEXT, SideRule::Any, FTK_NEXT_FILE | FTK_SKIP},
    {FLS_SENDING, SideRule::Any, FTK_ACK | FTK_SKIP},
};

bool RuleHolds(SideRule rule, FileLinkSide side)
{
    switch (rule) {
    case SideRule::Any: return true;
    case SideRule::Sending: return side == FILE_SIDE_SENDING;
    case SideRule::NotSending: return side != FILE_SIDE_SENDING;
    }
    // Reached only for a value outside SideRule, which then matches no side.
    return false;
}

// A decimal field: digits only, within int32.
std::optional<int32_t> ParseDecimal(const std::string& text)
{
    // Refusing more than ten digits keeps v at most 9,999,999,999, which int64 holds. "2147483648"
    // passes this test and is then refused as above INT32_MAX.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > INT32_MAX)
        return std::nullopt;
    return (int32_t)v;
}

bool IsReservedDeviceName(const CString& name)
{
    // The device names are reserved whatever follows the first '.'.
    std::string stem((LPCSTR)name);
    // "com3 .txt" is cut to "com3 ", trimmed to "com3" and upper-cased to "COM3", so it counts as
    // reserved.
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = (char)std::toupper((unsigned char)c);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* d : kDevices)
        if (stem == d)
            return true;
    // Only digits 1 to 9 count, so "COM0" and "LPT10" are not reserved here.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

const char* FileLinkSideName(FileLinkSide side)
{
    switch (side) {
    case FILE_SIDE_SENDING: return "sending side";
    case FILE_SIDE_RECEIVING: return "receiving side";
    case FILE_SIDE_NONE: return "no side";
    }
    return "?";
}

const char* FileLinkStateName(int state)
{
    switch (state) {
    case FLS_IDLE: return "idle";
    case FLS_SEND_REQUESTED: return "send requested";
    case FLS_AWAIT_NEXT: return "awaiting the next file";
    case FLS_SENDING: return "sending";
    case FLS_AWAIT_TOKEN: return "awaiting the token";
    case FLS_LINKED: return "linked";
    case FLS_REQUEST_ANSWERED: return "request answered";
    case FLS_AWAIT_HEADER: return "awaiting a header";
    case FLS_RECEIVING: return "receiving";
    default: return "?";
    }
}

WORD FileLinkStateMask(int state, FileLinkSide side)
{
    for (const GateRow& row : kGateRows) {
        if (row.state == state && RuleHolds(row.sides, side))
            return row.mask;
    }
    return 0;
}

bool FileLinkGatePasses(int state, FileLinkSide side, bool connected, WORD kind)
{
    // A kind with several bits set passes if any one of them is in the mask. FTK_DATA in
    // FLS_RECEIVING then passes only once connected, and FTK_TOKEN in FLS_AWAIT_TOKEN only while
    // not.
    if ((kind & FileLinkStateMask(state, side)) == 0)
        return false;
    const bool tokenKind = (kind & (FTK_TOKEN | FTK_TOKEN_ANSWER)) != 0;
    return tokenKind ? !connected : connected;
}

void PutInt32LE(BYTE* p, int32_t v)
{
    // Going through uint32_t keeps a negative value's two's-complement bytes: -1 is written as FF
    // FF FF FF, and GetInt32LE reads it back as -1.
    const uint32_t u = (uint32_t)v;
    p[0] = (BYTE)u;
    p[1] = (BYTE)(u >> 8);
    p[2] = (BYTE)(u >> 16);
    p[3] = (BYTE)(u >> 24);
}

int32_t GetInt32LE(const BYTE* p)
{
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                     ((uint32_t)p[3] << 24));
}

CString FormatFileHeader(int index, const CString& name, const CString& folder, int32_t size)
{
    CString header;
    header.Format("%d;%s;%s;%d;", index, (LPCSTR)name, (LPCSTR)folder, (int)size);
    return header;
}

std::optional<FileHeader> ParseFileHeader(const BYTE* payload, int length)
{
    std::string fields[kFileHeaderFieldCount];
    int start = 0;
    for (std::string& field : fields) {
        // Each field must end with ';' inside the remaining bytes, and anything after the fourth
        // ';' is ignored. "3;a.txt;;120;" gives index 3, name "a.txt", an empty folder and size
        // 120.
        const void* end = std::memchr(payload + start, ';', (size_t)(length - start));
        if (!end)
            return std::nullopt;
        const int stop = (int)((const BYTE*)end - payload);
        field.assign((const char*)payload + start, (size_t)(stop - start));
        start = stop + 1;
    }
    std::optional<int32_t> index = ParseDecimal(fields[0]);
    std::optional<int32_t> size = ParseDecimal(fields[3]);
    if (!index || !size)
        return std::nullopt;
    FileHeader h;
    h.index = *index;
    // Every byte is kept, NUL included: the name checks refuse what must not reach a path.
    h.name = CString(fields[1].c_str(), (int)fields[1].size());
    h.folder = CString(fields[2].c_str(), (int)fields[2].size());
    h.size = *size;
    return h;
}

bool IsSafePeerName(const CString& name)
{
    const int n = name.GetLength();
    // The length is counted in bytes of the CString.
    if (n == 0 || (size_t)n > kMaxPeerNameLength || name == "." || name == "..")
        return false;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7f || c == '\\' || c == '/' || c == ':')
            return false;
    }
    return !IsReservedDeviceName(name);
}

bool IsSafePeerFolder(const CString& folder)
{
    if (folder.IsEmpty())
        return true;
    CString rest = folder;
    for (;;) {
        // Only '\' separates components, and a '/' is refused inside a component. A doubled or
        // trailing '\' yields an empty component, which is refused.
        const int cut = rest.Find('\\');
        const CString part = cut < 0 ? rest : rest.Left(cut);
        if (!IsSafePeerName(part))
            return false;
        if (cut < 0)
            return true;
        rest = rest.Mid(cut + 1);
    }
}

bool IsInsideFolder(const std::string& fsBase, const std::string& fsPath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Only the existing part of each path is resolved. Failing to resolve either path counts as
    // outside.
    const fs::path base = fs::weakly_canonical(fs::path(fsBase), ec);
    if (ec)
        return false;
    const fs::path path = fs::weakly_canonical(fs::path(fsPath), ec);
    if (ec)
        return false;
    auto b = base.begin(), p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty())
            continue;  // the trailing separator of a folder
        if (p == path.end() || *p != *b)
            return false;
    }
    // The path must have at least one component beyond the base. With base C:\in, C:\in\a.txt is
    // inside, C:\in itself is not, and C:\inbox\a is not, since "inbox" differs from "in".
    return p != path.end();
}
