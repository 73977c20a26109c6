// Window classes. Names compare with ASCII case folding; a class name may also be given as its
// atom (a value below 0x10000 in place of the pointer).
#include "platform/win/detail/core.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

// The registered classes in registration order, allocated once and never freed so they outlive
// static destructors; read and changed only while holding WinLock.
std::vector<std::shared_ptr<WindowClass>>& Classes()
{
    static auto* classes = new std::vector<std::shared_ptr<WindowClass>>;
    return *classes;
}

// Atoms count up from 0xC000, one per registration that passes the checks; the counter only moves
// forward, so an unregistered class's atom is not handed out again by the next registration.
std::atomic<ATOM> g_nextAtom{0xC000};

// A pointer value below 0x10000 stands for an atom rather than a string, e.g. (LPCSTR)0xC001 names
// the class whose atom is 0xC001.
bool IsAtomName(LPCSTR name)
{
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

// Shared by both registration calls: rejects a missing name or procedure, negative extra sizes and
// an atom in place of a name, then, under WinLock, a name already registered.
ATOM Register(const WNDCLASSEXA& wc)
{
    if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr || wc.cbWndExtra < 0 ||
        wc.cbClsExtra < 0 || IsAtomName(wc.lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WinGuard guard(WinLock());
    // FindClass folds ASCII case, so registering "foo" after "Foo" fails here.
    if (FindClass(wc.lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->atom = g_nextAtom.fetch_add(1);
    cls->name = wc.lpszClassName;
    cls->style = wc.style;
    cls->proc = wc.lpfnWndProc;
    cls->clsExtra = wc.cbClsExtra;
    cls->wndExtra = wc.cbWndExtra;
    cls->instance = wc.hInstance;
    cls->icon = wc.hIcon;
    cls->iconSmall = wc.hIconSm;
    cls->cursor = wc.hCursor;
    cls->background = wc.hbrBackground;
    // A string menu name is copied so it outlives the caller's buffer; a null or integer resource
    // id is kept as the raw pointer and handed back unchanged by Fill.
    if (wc.lpszMenuName != nullptr && !IsAtomName(wc.lpszMenuName)) {
        cls->menuName = wc.lpszMenuName;
        cls->hasMenuName = true;
    } else {
        cls->menuNamePtr = wc.lpszMenuName;
    }
    Classes().push_back(cls);
    return cls->atom;
}

// The name pointers it hands out point into the class record, so they stay valid only while the
// class is registered.
void Fill(const WindowClass& cls, WNDCLASSEXA* wc)
{
    wc->style = cls.style;
    wc->lpfnWndProc = cls.proc;
    wc->cbClsExtra = cls.clsExtra;
    wc->cbWndExtra = cls.wndExtra;
    wc->hInstance = cls.instance;
    wc->hIcon = cls.icon;
    wc->hIconSm = cls.iconSmall;
    wc->hCursor = cls.cursor;
    wc->hbrBackground = cls.background;
    wc->lpszMenuName = cls.hasMenuName ? cls.menuName.c_str() : cls.menuNamePtr;
    wc->lpszClassName = cls.name.c_str();
}

}  // namespace

namespace velor::platform::detail {

// Lengths first, then byte by byte with only A-Z folded: "Edit" equals "EDIT", while bytes above
// 0x7F must match exactly.
bool EqualsNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A linear search holding WinLock: an atom-sized pointer is compared with each class's atom,
// anything else with its name; a null name finds nothing.
std::shared_ptr<WindowClass> FindClass(LPCSTR name)
{
    if (name == nullptr)
        return nullptr;
    for (auto& cls : Classes()) {
        if (IsAtomName(name) ? cls->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                             : EqualsNoCase(cls->name, name))
            return cls;
    }
    return nullptr;
}

}  // namespace velor::platform::detail

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // WNDCLASSA has no small icon, so hIconSm stays null from the value initialization.
    WNDCLASSEXA ex{};
    ex.cbSize = sizeof ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return Register(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(*wc);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    WinGuard guard(WinLock());
    auto cls = FindClass(className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class with live windows cannot be removed; the instance argument is not looked at.
    if (cls->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    std::erase(Classes(), cls);
    return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE, LPCSTR className, WNDCLASSEXA* wc)
{
    WinGuard guard(WinLock());
    auto cls = FindClass(className);
    if (!cls || wc == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    Fill(*cls, wc);
    wc->cbSize = sizeof *wc;
    // The atom is the nonzero success value, which GetClassInfoA passes on.
    return cls->atom;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* wc)
{
    WNDCLASSEXA ex{};
    BOOL atom = GetClassInfoExA(instance, className, &ex);
    if (!atom || wc == nullptr)
        return FALSE;
    wc->style = ex.style;
    wc->lpfnWndProc = ex.lpfnWndProc;
    wc->cbClsExtra = ex.cbClsExtra;
    wc->cbWndExtra = ex.cbWndExtra;
    wc->hInstance = ex.hInstance;
    wc->hIcon = ex.hIcon;
    wc->hCursor = ex.hCursor;
    wc->hbrBackground = ex.hbrBackground;
    wc->lpszMenuName = ex.lpszMenuName;
    wc->lpszClassName = ex.lpszClassName;
    return atom;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // size counts the terminator: with size 4 and class "Button", "But" is copied, then a null,
    // and 3 is returned.
    if (buffer == nullptr || size <= 0)
        return 0;
    size_t n = std::min(w->cls->name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->cls->name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
