// Accelerator tables and their translation.
#include "platform/controls/accel.h"

#include "platform/controls/controls.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr DWORD kErrorResourceNameNotFound = 1814;  // ERROR_RESOURCE_NAME_NOT_FOUND
// Handles of tables: a counter of our own, so a destroyed table's handle never names another.
constexpr uintptr_t kFirstHandle = 0xACC0000;

// Every accelerator table, keyed by handle, with one mutex guarding them all for every caller.
struct Tables {
    std::mutex lock;
    // Handles are given out pre-incremented, so the first handle is kFirstHandle + 1 and each
    // later handle is larger. An erased handle is never given out again.
    uintptr_t next = kFirstHandle;
    std::unordered_map<uintptr_t, std::vector<ACCEL>> byHandle;
};

Tables& AllTables()
{
    // Allocated once and never freed, so the tables stay usable during static destruction.
    static auto* tables = new Tables;
    return *tables;
}

HACCEL Add(std::vector<ACCEL> entries)
{
    Tables& t = AllTables();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t h = ++t.next;
    t.byHandle.emplace(h, std::move(entries));
    return reinterpret_cast<HACCEL>(h);
}

// Copies the entries out under the lock, so a caller walks its own copy without holding the lock,
// and a concurrent destroy cannot remove it mid-walk.
bool Lookup(HACCEL table, std::vector<ACCEL>& out)
{
    Tables& t = AllTables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byHandle.find(reinterpret_cast<uintptr_t>(table));
    if (it == t.byHandle.end())
        return false;
    out = it->second;
    return true;
}

// GetKeyState sets the high bit when the key is down, which makes the SHORT negative.
bool Held(int key) { return GetKeyState(key) < 0; }

// Alt is held for a system key or character, whose lParam says so in its context bit, or by the
// key state.
bool AltHeld(const MSG& msg)
{
    constexpr LPARAM kContextAlt = LPARAM(1) << 29;
    return (msg.lParam & kContextAlt) != 0 || Held(VK_MENU);
}

bool Matches(const ACCEL& a, const MSG& msg)
{
    bool keyDown = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    bool character = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
    // A virtual-key entry matches only key-down messages, and Shift, Ctrl and Alt must each be
    // held exactly as the entry's flags say. For example, FVIRTKEY|FCONTROL with key 'S' fires on
    // Ctrl+S but not on Ctrl+Shift+S.
    if (a.fVirt & FVIRTKEY) {
        if (!keyDown || msg.wParam != a.key)
            return false;
        return Held(VK_SHIFT) == bool(a.fVirt & FSHIFT) && Held(VK_CONTROL) == bool(a.fVirt & FCONTROL) &&
               AltHeld(msg) == bool(a.fVirt & FALT);
    }
    // A character entry: the character itself carries Shift and Ctrl, so only Alt is compared.
    return character && msg.wParam == a.key && AltHeld(msg) == bool(a.fVirt & FALT);
}

}  // namespace

// Only integer resource ids are looked up, so a string name always fails as not found.
HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name)
{
    const std::vector<velor::platform::AccelResource>* res =
        IS_INTRESOURCE(name) ? velor::platform::FindAcceleratorResource(int(reinterpret_cast<uintptr_t>(name)))
                             : nullptr;
    if (!res) {
        SetLastError(kErrorResourceNameNotFound);
        return nullptr;
    }
    std::vector<ACCEL> entries;
    // Each resource entry is copied field by field into an ACCEL.
    for (const auto& r : *res)
        entries.push_back(ACCEL{r.fVirt, r.key, r.cmd});
    return Add(std::move(entries));
}

// The entries are copied, so the caller's array may be freed afterwards.
HACCEL CreateAcceleratorTableA(LPACCEL entries, int count)
{
    if (entries == nullptr || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Add(std::vector<ACCEL>(entries, entries + count));
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    Tables& t = AllTables();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.byHandle.erase(reinterpret_cast<uintptr_t>(table)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count)
{
    std::vector<ACCEL> all;
    if (!Lookup(table, all)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (entries == nullptr)
        return int(all.size());
    // Returns the number copied, the smaller of count and the table's size. For example, a table
    // of 5 entries with count 3 copies the first 3 and returns 3.
    int n = std::min<int>(count, int(all.size()));
    for (int i = 0; i < n; ++i)
        entries[i] = all[i];
    return n;
}

// Entries are tried in table order and the first match wins. Its cmd goes out with 1 in the high
// word of wParam.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg)
{
    // A null message or window returns FALSE without setting the last error.
    if (msg == nullptr || hwnd == nullptr)
        return FALSE;
    std::vector<ACCEL> entries;
    if (!Lookup(table, entries)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (const ACCEL& a : entries) {
        if (Matches(a, *msg)) {
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return TRUE;
        }
    }
    return FALSE;
}
