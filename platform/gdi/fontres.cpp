// Memory fonts: parsed font descriptions, kept until removed.
#include "platform/gdi/fontres.h"

#include "platform/win/winbase.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>

namespace {

// Limits that Parse enforces: the whole description in bytes, the FAMILY lines kept per font, and
// the bytes in one name (checked by Printable).
constexpr DWORD kMaxDescription = 4096;
constexpr size_t kMaxFamilies = 8;
constexpr size_t kMaxName = 63;
constexpr char kMagic[] = "VELOR-FONT 1";

// One added description. The face is stored in lower case so that MemoryFontFamilies can compare
// it without regard to ASCII case. The family names are kept as written and in file order.
struct MemoryFont {
    uintptr_t handle = 0;
    std::string face;  // lower case
    std::vector<std::string> families;
};

// Holds state shared by all callers, guarded by lock. The generation is atomic so that
// MemoryFontGeneration can read it without taking the lock.
struct Registry {
    std::mutex lock;
    // It is incremented before use, so the first handle is one above this value. Removed handles
    // are not given out again.
    uintptr_t next = 0xF0470000;
    std::vector<MemoryFont> fonts;  // oldest first
    std::atomic<unsigned> generation{0};
};

Registry& Fonts()
{
    // It is created once and never destroyed, so it stays valid for calls made late in shutdown.
    static auto* r = new Registry;
    return *r;
}

// Only ASCII A to Z are changed. Other bytes, including those of multi-byte UTF-8 names, pass
// through unchanged.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Accepts 1 to 63 bytes with no control byte. Bytes above 0x7F are allowed.
bool Printable(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return false;
    return !s.empty() && s.size() <= kMaxName;
}

// Reads the description one line at a time. Blank lines and '#' lines are skipped, and the first
// other line must be the magic line. After that, each line must be a FACE or a FAMILY. A second
// FACE line, a ninth FAMILY line or any unknown line fails the whole description.
bool Parse(const char* data, DWORD size, MemoryFont* font)
{
    if (data == nullptr || size == 0 || size > kMaxDescription)
        return false;
    std::istringstream in(std::string(data, size));
    std::string line;
    bool magic = false;
    while (std::getline(in, line)) {
        // Removes a trailing CR so that CRLF files parse the same way as LF files.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (!magic) {
            if (line != kMagic)
                return false;
            magic = true;
        } else if (line.rfind("FACE ", 0) == 0 && font->face.empty() && Printable(line.substr(5))) {
            font->face = Lower(line.substr(5));
        } else if (line.rfind("FAMILY ", 0) == 0 && font->families.size() < kMaxFamilies &&
                   Printable(line.substr(7))) {
            font->families.push_back(line.substr(7));
        } else {
            return false;
        }
    }
    // A description needs the magic line, a face and at least one family.
    return magic && !font->face.empty() && !font->families.empty();
}

}  // namespace

HANDLE AddFontMemResourceEx(LPVOID data, DWORD size, LPVOID, DWORD* fonts)
{
    if (fonts)
        *fonts = 0;
    MemoryFont font;
    if (!Parse(static_cast<const char*>(data), size, &font)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    Registry& r = Fonts();
    std::lock_guard<std::mutex> guard(r.lock);
    font.handle = ++r.next;
    r.fonts.push_back(font);
    // Bumping the generation tells cached face resolutions to start again.
    ++r.generation;
    if (fonts)
        *fonts = 1;
    return reinterpret_cast<HANDLE>(font.handle);
}

BOOL RemoveFontMemResourceEx(HANDLE handle)
{
    Registry& r = Fonts();
    std::lock_guard<std::mutex> guard(r.lock);
    // Handles are compared by value. A handle that is unknown or already removed erases nothing
    // and fails.
    auto n = std::erase_if(r.fonts, [&](const MemoryFont& f) { return f.handle == reinterpret_cast<uintptr_t>(handle); });
    if (n == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ++r.generation;
    return TRUE;
}

std::vector<std::string> velor::platform::MemoryFontFamilies(const std::string& face)
{
    Registry& r = Fonts();
    std::lock_guard<std::mutex> guard(r.lock);
    const std::string key = Lower(face);
    // Searching from the newest entry means the latest addition for a face wins. Removing it
    // brings back the one before.
    for (auto it = r.fonts.rbegin(); it != r.fonts.rend(); ++it)
        if (it->face == key)
            return it->families;
    return {};
}

unsigned velor::platform::MemoryFontGeneration() { return Fonts().generation.load(); }
