// Windows: the handle table, creation and destruction, window procedures, window longs and
// text, and the default window procedure.
#include "platform/win/createhook.h"
#include "platform/input/inputlang.h"
#include "platform/win/backend.h"
#include "platform/win/clock.h"
#include "platform/win/detail/core.h"
#include "platform/win/menu_mode.h"
#include "platform/win/screen.h"
#include "platform/win/testing.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

std::unordered_map<HWND, WindowPtr>& Table()
{
    static auto* table = new std::unordered_map<HWND, WindowPtr>;
    return *table;
}

std::atomic<uint64_t> g_handleCounter{0};
std::atomic<size_t> g_windowRecords{0};

void MoveWindowEpoch()
{
    const uint64_t next = g_windowEpoch.load(std::memory_order_relaxed) + 1;
    g_windowEpoch.store(next, std::memory_order_release);
}

// Removes a window from the table and from its sibling list (holding WinLock).
void Unlink(const WindowPtr& w)
{
    std::erase(SiblingList(*w), w->handle);
    Table().erase(w->handle);
    MoveWindowEpoch();
    w->destroyed = true;
    if (w->cls)
        --w->cls->windows;
    ForgetWindowState(w->handle);
}

void SendDestroyTree(HWND hwnd)
{
    WindowPtr w;
    std::vector<HWND> children;
    {
        WinGuard guard(WinLock());
        w = LookupWindow(hwnd);
        if (!w)
            return;
        w->destroying = true;
    }
    CallProc(w, WM_DESTROY, 0, 0);
    {
        WinGuard guard(WinLock());
        children = w->children;
    }
    for (HWND child : children)
        SendDestroyTree(child);
}

void FreeTree(HWND hwnd)
{
    WindowPtr w;
    std::vector<HWND> children;
    {
        WinGuard guard(WinLock());
        w = LookupWindow(hwnd);
        if (!w)
            return;
        w->destroying = true;
        children = w->children;
    }
    for (HWND child : children)
        FreeTree(child);
    CallProc(w, WM_NCDESTROY, 0, 0);
    {
        WinGuard guard(WinLock());
        if (w->destroyed)
            return;
        if (ThreadStatePtr ts = FindThreadState(w->threadId)) {
            KillWindowTimers(*ts, hwnd);
            AnswerSendsTo(*ts, hwnd);
        }
        Unlink(w);
    }
    if (WindowBackend* backend = GetWindowBackend())
        backend->WindowDestroyed(hwnd);
}

// Default size of a top-level window whose caller let the system choose.
constexpr int kDefaultWidthPercent = 75;

}  // namespace

namespace velor::platform::detail {

Window::Window()
{
    ++g_windowRecords;
}

Window::~Window()
{
    --g_windowRecords;
}

uintptr_t NextHandleValue()
{
    // Spaced and offset so that no value meets the special handle constants (1, 0xffff, -1..-3).
    return 0x10000 + 16 * g_handleCounter.fetch_add(1);
}

WindowPtr LookupWindow(HWND hwnd)
{
    auto found = Table().find(hwnd);
    return found == Table().end() ? nullptr : found->second;
}

Window* FindWindowRecord(HWND hwnd)
{
    LastFound& last = t_lastFound;
    const uint64_t epoch = g_windowEpoch.load(std::memory_order_relaxed);
    if (hwnd != nullptr && hwnd == last.hwnd && last.epoch == epoch)
        return last.window;
    auto found = Table().find(hwnd);
    if (found == Table().end())
        return nullptr;
    Window* w = found->second.get();
    last = {hwnd, w, w->proc, w->threadId == GetCurrentThreadId(), epoch};
    return w;
}

std::vector<HWND>& TopLevelWindows()
{
    static auto* list = new std::vector<HWND>;
    return *list;
}

std::vector<HWND>& SiblingList(const Window& w)
{
    if (w.parent != nullptr) {
        if (WindowPtr p = LookupWindow(w.parent))
            return p->children;
    }
    if (w.messageOnly) {
        static auto* none = new std::vector<HWND>;
        return *none;
    }
    return TopLevelWindows();
}

// `w` pins the record while the procedure runs, even if the window is destroyed inside it.
LRESULT InvokeProc(const WindowPtr& w, WNDPROC proc, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (proc == nullptr)
        return DefWindowProcA(w->handle, msg, wParam, lParam);
    return proc(w->handle, msg, wParam, lParam);
}

LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    {
        WinGuard guard(WinLock());
        // A window that got its WM_NCDESTROY hears nothing more, even from a caller that still
        // holds its record (creation's later messages, a send queued before the destruction):
        // its C++ object may already be deleted.
        if (w->destroyed)
            return 0;
        proc = w->proc;
    }
    return InvokeProc(w, proc, msg, wParam, lParam);
}

LRESULT LookUpAndCallOwnWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    {
        WinGuard guard(WinLock());
        Window* w = FindWindowRecord(hwnd);
        // A destroyed window has left the table, so a record found here never had WM_NCDESTROY.
        if (!w || w->threadId != GetCurrentThreadId())
            return 0;
        proc = w->proc;
    }
    return CallProcOrDefault(proc, hwnd, msg, wParam, lParam);
}

void DropThreadWindows(DWORD threadId)
{
    std::vector<WindowPtr> dropped;
    for (auto& [hwnd, w] : Table()) {
        if (w->threadId == threadId)
            dropped.push_back(w);
    }
    for (auto& w : dropped)
        Unlink(w);
}

}  // namespace velor::platform::detail

namespace {
struct CreateHookSlot {
    velor::platform::WindowCreateHook hook = nullptr;
    void* context = nullptr;
};
thread_local CreateHookSlot t_createHook;
}  // namespace

void velor::platform::HookNextWindowCreate(WindowCreateHook hook, void* context)
{
    t_createHook = CreateHookSlot{hook, context};
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param)
{
    ThreadStatePtr ts = CurrentThreadState();
    auto w = std::make_shared<Window>();
    {
        WinGuard guard(WinLock());
        w->cls = FindClass(className);
        if (!w->cls) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        if (parent == HWND_MESSAGE) {
            w->messageOnly = true;
            parent = nullptr;
        } else if (parent != nullptr && !LookupWindow(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (style & WS_CHILD) {
            if (parent == nullptr) {
                SetLastError(ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menuOrId);
        } else {
            // The owner of a top-level window is the top-level window of the one given.
            w->owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
            w->menu = menuOrId;
        }
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
        }
        if (width == CW_USEDEFAULT) {
            width = (style & WS_CHILD) ? 0 : ScreenWidth() * kDefaultWidthPercent / 100;
            height = (style & WS_CHILD) ? 0 : ScreenHeight() * kDefaultWidthPercent / 100;
        }
        w->handle = reinterpret_cast<HWND>(NextHandleValue());
        w->threadId = ts->threadId;
        w->proc = w->cls->proc;
        w->style = style & ~static_cast<DWORD>(WS_VISIBLE);  // shown after WM_CREATE
        w->exStyle = exStyle;
        w->instance = instance;
        w->extra.assign(static_cast<size_t>(w->cls->wndExtra), 0);
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        ++w->cls->windows;
        Table()[w->handle] = w;
        // A child goes last among its siblings, so that GW_CHILD/GW_HWNDNEXT and the
        // enumerations run in creation order: a dialog's controls in template order, which is
        // its tab order. A top-level window goes on top.
        auto& siblings = SiblingList(*w);
        siblings.insert(w->parent ? siblings.end() : siblings.begin(), w->handle);
    }
    HWND hwnd = w->handle;
    if (t_createHook.hook != nullptr) {
        const CreateHookSlot slot = t_createHook;
        t_createHook = CreateHookSlot{};
        slot.hook(hwnd, slot.context);
    }
    CREATESTRUCTA cs{param, instance, menuOrId, w->parent ? w->parent : w->owner,
                     height, width, y, x, static_cast<LONG>(style), windowName, className, exStyle};
    if (CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
        FreeTree(hwnd);
        return nullptr;
    }
    if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;  // destroyed by its own creation handlers
    if (WindowBackend* backend = GetWindowBackend())
        backend->WindowCreated(hwnd);
    RECT r;
    {
        WinGuard guard(WinLock());
        r = w->rect;
    }
    CallProc(w, WM_SIZE, 0, MAKELPARAM(r.right - r.left, r.bottom - r.top));
    CallProc(w, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if ((style & WS_VISIBLE) && IsWindow(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Order of destruction: the owned windows are destroyed first, whole; then WM_DESTROY goes to
// the window and then down to its children (which still exist while their parent handles it);
// then WM_NCDESTROY comes up from the deepest children to the window, and each handle dies
// after its WM_NCDESTROY.
BOOL DestroyWindow(HWND hwnd)
{
    WindowPtr w;
    std::vector<HWND> owned;
    {
        WinGuard guard(WinLock());
        w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying)
            return TRUE;  // already on its way; the outer DestroyWindow finishes it
        w->destroying = true;
        for (HWND top : TopLevelWindows()) {
            WindowPtr other = LookupWindow(top);
            if (other && other->owner == hwnd && other->threadId == w->threadId)
                owned.push_back(top);
        }
    }
    for (HWND o : owned)
        DestroyWindow(o);
    bool wasVisible;
    {
        WinGuard guard(WinLock());
        wasVisible = (w->style & WS_VISIBLE) != 0;
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    if (wasVisible) {
        if (WindowBackend* backend = GetWindowBackend())
            backend->WindowShown(hwnd, false);
    }
    // The holder of the capture hears that it loses it while it still exists.
    if (HWND capture = GetCapture(); capture && (capture == hwnd || IsChild(hwnd, capture)))
        ReleaseCapture();
    SendDestroyTree(hwnd);
    FreeTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    WinGuard guard(WinLock());
    return LookupWindow(hwnd) ? TRUE : FALSE;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (proc == nullptr)
        return 0;
    return proc(hwnd, msg, wParam, lParam);
}

namespace {

bool ExtraSlot(const Window& w, int index, size_t width)
{
    return index >= 0 && static_cast<size_t>(index) + width <= w.extra.size();
}

// The window's extra bytes at index as a T (0, with the last error set, when out of range).
template <class T>
T ReadExtra(const Window& w, int index)
{
    if (!ExtraSlot(w, index, sizeof(T))) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    T value;
    std::memcpy(&value, w.extra.data() + index, sizeof value);
    return value;
}

// Stores value in the extra bytes at index and returns what was there.
template <class T>
T ExchangeExtra(Window& w, int index, T value)
{
    const T old = ReadExtra<T>(w, index);
    if (ExtraSlot(w, index, sizeof(T)))
        std::memcpy(w.extra.data() + index, &value, sizeof value);
    return old;
}

// The window for a handle, with ERROR_INVALID_WINDOW_HANDLE set when there is none (holding
// WinLock, for a look that ends before the lock is released).
Window* LookupOrFail(HWND hwnd)
{
    Window* w = FindWindowRecord(hwnd);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

}  // namespace

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    WinGuard guard(WinLock());
    const Window* w = LookupOrFail(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->parent ? w->id : reinterpret_cast<LONG_PTR>(w->menu);
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
        return w->userData;
    default:
        break;
    }
    return ReadExtra<LONG_PTR>(*w, index);
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    WinGuard guard(WinLock());
    Window* w = LookupOrFail(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        MoveWindowEpoch();  // a dispatch's remembered procedure no longer holds
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        // For a top-level window this changes the owner, as the real call does.
        if (w->parent)
            return reinterpret_cast<LONG_PTR>(SetParent(hwnd, reinterpret_cast<HWND>(value)));
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = reinterpret_cast<HWND>(value);
        return old;
    case GWLP_ID:
        if (w->parent) {
            old = w->id;
            w->id = value;
        } else {
            old = reinterpret_cast<LONG_PTR>(w->menu);
            w->menu = reinterpret_cast<HMENU>(value);
        }
        return old;
    case GWL_STYLE: {
        old = static_cast<LONG_PTR>(static_cast<LONG>(w->style));
        // WS_CHILD cannot be changed here: parent links change only by SetParent.
        DWORD keep = w->style & static_cast<DWORD>(WS_CHILD);
        w->style = (static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_CHILD)) | keep;
        return old;
    }
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
        w->exStyle = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default:
        break;
    }
    return ExchangeExtra<LONG_PTR>(*w, index, value);
}

LONG GetWindowLongA(HWND hwnd, int index)
{
    if (index >= 0) {
        WinGuard guard(WinLock());
        Window* w = LookupOrFail(hwnd);
        return w ? ReadExtra<LONG>(*w, index) : 0;
    }
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    if (index >= 0) {
        WinGuard guard(WinLock());
        Window* w = LookupOrFail(hwnd);
        return w ? ExchangeExtra<LONG>(*w, index, value) : 0;
    }
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    buffer[0] = '\0';
    WindowPtr w;
    {
        WinGuard guard(WinLock());
        w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Another thread's window is read directly: asking its thread could deadlock.
        if (w->threadId != GetCurrentThreadId()) {
            size_t n = std::min(w->text.size(), static_cast<size_t>(size - 1));
            std::memcpy(buffer, w->text.data(), n);
            buffer[n] = '\0';
            return static_cast<int>(n);
        }
    }
    return static_cast<int>(
        CallProc(w, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd)
{
    WindowPtr w;
    {
        WinGuard guard(WinLock());
        w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->threadId != GetCurrentThreadId())
            return static_cast<int>(w->text.size());
    }
    return static_cast<int>(CallProc(w, WM_GETTEXTLENGTH, 0, 0));
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (WindowBackend* backend = GetWindowBackend()) {
        LRESULT result = 0;
        if (backend->DefaultProc(hwnd, msg, wParam, lParam, &result))
            return result;
    }
    switch (msg) {
    case WM_INPUTLANGCHANGEREQUEST:
        // The requested layout becomes the thread's, so a WH_GETMESSAGE hook that rewrote the
        // request on its way decides which one.
        ActivateKeyboardLayout(reinterpret_cast<HKL>(lParam), 0);
        return 0;
    case WM_NCCREATE: {
        // The title is set here, as the real default procedure does it.
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        WinGuard guard(WinLock());
        if (WindowPtr w = LookupWindow(hwnd); w && cs && cs->lpszName &&
                                              reinterpret_cast<uintptr_t>(cs->lpszName) >= 0x10000)
            w->text = cs->lpszName;
        return TRUE;
    }
    case WM_SETTEXT: {
        {
            WinGuard guard(WinLock());
            WindowPtr w = LookupWindow(hwnd);
            if (!w)
                return FALSE;
            w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        }
        if (WindowBackend* backend = GetWindowBackend())
            backend->WindowTextChanged(hwnd);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (buffer == nullptr || wParam == 0)
            return 0;
        WinGuard guard(WinLock());
        WindowPtr w = LookupWindow(hwnd);
        if (!w) {
            buffer[0] = '\0';
            return 0;
        }
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        WinGuard guard(WinLock());
        WindowPtr w = LookupWindow(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_CANCELMODE:
        // Ends what the window's mouse began: the popup menu it owns, and its capture.
        CancelMenuOf(hwnd);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_ACTIVATE:
        // An activated window takes the focus unless it already lies inside it.
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != hwnd && !IsChild(hwnd, focus))
                SetFocus(hwnd);
        }
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    default:
        return 0;
    }
}

size_t velor::platform::LiveWindowRecords()
{
    return g_windowRecords.load();
}
