/*
 * Binds window handles to CWnd objects and routes each message of those windows into C++ handlers.
 * Each thread keeps its own maps: permanent entries for attached objects, and temporary objects
 * that FromHandle makes for other handles, which live until AfxDeleteTempMap. AfxWndProc looks up
 * the handle, or adopts the object CreateEx is making. CallWndProc then runs WindowProc, where
 * OnWndMsg routes commands and notifications through OnCommand and OnNotify, routes everything
 * else through the message maps, and falls back to DefWindowProc. A shared WndEntry links handle
 * and object, so every dispatch still on the stack sees a deleted or detached object, or a
 * WM_NCDESTROY that came during a nested send.
 */
#include "platform/win/createhook.h"
#include "platform/framework/wnd.h"

#include "platform/framework/winapp.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace velor::framework {

// The link between a handle and its object, shared by the handle map and by every dispatch of
// the window that is running, so that a dispatch can tell whether its object is still there.
struct WndEntry {
    CWnd* wnd = nullptr;   // null once the object is deleted
    HWND hwnd = nullptr;   // null once detached
    int depth = 0;         // messages of the window being handled now (nested sends)
    bool postNcDestroy = false;  // WM_NCDESTROY came; PostNcDestroy runs when depth is 0
};

}  // namespace velor::framework

using velor::framework::WndEntry;

namespace {

struct ThreadMaps;
// Kept outside ThreadMaps and trivially destructible, so it can still be read after the thread's
// maps are destroyed.
thread_local bool t_mapsGone = false;

// Per-thread state with no lock: a handle is found only from the thread that attached it.
struct ThreadMaps {
    // Each entry is shared with its object's m_entry and with the local copies held by running
    // dispatches, so it outlives its removal from this map.
    std::unordered_map<HWND, std::shared_ptr<WndEntry>> permanent;
    // Owns the objects FromHandle makes for handles with no permanent object.
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    CWnd* creating = nullptr;  // the object whose window CreateEx is making
    MSG current{};             // the message being handled, for Default()

    ~ThreadMaps()
    {
        // Set first, so objects destroyed from here on stop using the maps through MapsAlive.
        t_mapsGone = true;
        // As in AfxDeleteTempMap, the handles are dropped before the map frees the objects.
        for (auto& item : temporary)
            item.second->m_hWnd = nullptr;
    }
};

// Objects may outlive the thread's maps (global windows destroyed at exit): they check first.
bool MapsAlive()
{
    return !t_mapsGone;
}

ThreadMaps& Maps()
{
    // Built on the first call in each thread and destroyed when that thread exits.
    thread_local ThreadMaps maps;
    return maps;
}

// Clears m_pMainWnd only when wnd is the main window; the WM_NCDESTROY path passes postQuit true,
// the destructor false.
void ClearMainWindow(CWnd* wnd, bool postQuit)
{
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == wnd) {
        app->m_pMainWnd = nullptr;
        // Closing the main window ends the application's message loop.
        if (postQuit)
            PostQuitMessage(0);
    }
}

// The caller holds entry by shared_ptr, so the entry stays valid even when the handler deletes or
// detaches the object.
LRESULT CallWndProc(const std::shared_ptr<WndEntry>& entry, HWND hwnd, UINT message,
                    WPARAM wParam, LPARAM lParam)
{
    ThreadMaps& maps = Maps();
    // Saved and restored around the call, so after a nested send Default() in the outer handler
    // sees the outer message again.
    const MSG saved = maps.current;
    maps.current = MSG{hwnd, message, wParam, lParam, 0, {0, 0}};
    // Counts this window's messages on the stack; for example, a WM_LBUTTONDOWN handler that calls
    // DestroyWindow brings WM_NCDESTROY in at depth 2.
    ++entry->depth;

    LRESULT result = entry->wnd->WindowProc(message, wParam, lParam);

    // Only when the object survived its handler and the entry is still bound to this handle; an
    // object deleted or re-attached meanwhile is left alone.
    if (message == WM_NCDESTROY && entry->wnd != nullptr && entry->hwnd == hwnd) {
        CWnd* wnd = entry->wnd;
        ClearMainWindow(wnd, true);
        entry->postNcDestroy = true;
        // Detach keeps the entry linked because postNcDestroy is already set, so deleting the
        // object before then clears entry->wnd and cancels the call.
        wnd->Detach();
    }

    --entry->depth;
    maps.current = saved;
    // In the example above, WM_NCDESTROY returns at depth 1, so PostNcDestroy waits; it runs here
    // once the WM_LBUTTONDOWN handler returns and depth reaches 0.
    if (entry->depth == 0 && entry->postNcDestroy) {
        entry->postNcDestroy = false;
        CWnd* wnd = entry->wnd;
        // Cleared before the call, so an object that PostNcDestroy deletes is never touched again.
        entry->wnd = nullptr;
        if (wnd != nullptr)
            wnd->PostNcDestroy();  // may delete the object
    }
    return result;
}

bool Matches(const AFX_MSGMAP_ENTRY& e, UINT message, UINT code, UINT id)
{
    if (e.pRegisteredMessage != nullptr)
        return message != 0 && *e.pRegisteredMessage == message;
    if (message < e.nMessage || message > e.nLastMessage)
        return false;
    if (message == WM_COMMAND || message == WM_NOTIFY)
        return e.nCode == code && id >= e.nID && id <= e.nLastID;
    return true;
}

const char kDefaultClassName[] = "AfxWnd";

}  // namespace

// --- CCmdTarget --------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // A map is a run of entries ended by one whose pfn is null; this base map holds only that
    // terminator.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, 0, nullptr, nullptr}};
    // A null base-map function ends the walk of FindMessageEntry and DispatchToMap here.
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

// The most derived map comes first, then each base map, so a derived entry hides a matching base
// entry.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e)
            if (Matches(*e, message, code, id))
                return e;
    }
    return nullptr;
}

// Unlike FindMessageEntry, a matching entry whose function returns FALSE does not end the search;
// the next matching entry, here or in a base map, is tried.
BOOL CCmdTarget::DispatchToMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam,
                               LRESULT* result)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
            if (!Matches(*e, message, code, id))
                continue;
            LRESULT r = 0;
            // A handler may delete this object; nothing of it is touched after one handled.
            if (e->pfn(this, message, wParam, lParam, &r)) {
                // result may be null; it is written only when a handler took the message.
                if (result != nullptr)
                    *result = r;
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code)
{
    LRESULT ignored = 0;
    // Packs id and code into wParam as WM_COMMAND carries them, with lParam 0; the handler's
    // result is dropped.
    return DispatchToMap(WM_COMMAND, static_cast<UINT>(code), id,
                         MAKEWPARAM(id, static_cast<UINT>(code)), 0, &ignored);
}

// --- CWnd: the map of CWnd itself (empty: its handlers are defaults) ---------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// --- CWnd: objects and handles -----------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Unlinks the object from its entry, so a dispatch still on the stack, or a pending
    // PostNcDestroy, sees it gone.
    if (m_entry != nullptr)
        m_entry->wnd = nullptr;
    // A temporary object never destroys its window, and after the thread's maps are gone the maps
    // are not consulted.
    if (m_hWnd != nullptr && !m_temporary && MapsAlive()) {
        const HWND hwnd = m_hWnd;
        auto& permanent = Maps().permanent;
        auto it = permanent.find(hwnd);
        // Erased only when the map still holds this object's entry; another object may have
        // attached the handle since.
        if (it != permanent.end() && it->second == m_entry)
            permanent.erase(it);
        m_hWnd = nullptr;
        if (::IsWindow(hwnd)) {
            // The window must not outlive its object: give it back its own procedure and
            // destroy it.
            if (m_pfnSuper != nullptr)
                ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
            ::DestroyWindow(hwnd);
        }
    }
    // No quit is posted here: deleting the main window's object only forgets it as the main
    // window.
    if (!m_temporary)
        ClearMainWindow(this, false);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    if (hwnd == nullptr || !MapsAlive())
        return nullptr;
    auto& permanent = Maps().permanent;
    auto it = permanent.find(hwnd);
    // A handle still mapped to a deleted object gives null.
    return it != permanent.end() ? it->second->wnd : nullptr;
}

// For a handle with no permanent object, this returns one temporary CWnd per handle, reused until
// AfxDeleteTempMap frees it; the pointer must not be kept past that.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (hwnd == nullptr || !MapsAlive())
        return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hwnd))
        return wnd;
    auto& temporary = Maps().temporary;
    auto it = temporary.find(hwnd);
    if (it != temporary.end())
        return it->second.get();
    auto wnd = std::make_unique<CWnd>();
    wnd->m_hWnd = hwnd;
    wnd->m_temporary = true;
    CWnd* result = wnd.get();
    temporary.emplace(hwnd, std::move(wnd));
    return result;
}

void AfxDeleteTempMap()
{
    if (!MapsAlive())
        return;
    // Moved out first, so the thread's map is already empty when the local map frees the objects
    // at the end of this scope.
    auto temporary = std::move(Maps().temporary);
    Maps().temporary.clear();
    // Each handle is dropped first, so the destructor leaves the window alone.
    for (auto& item : temporary)
        item.second->m_hWnd = nullptr;
}

// Fails on a null handle, on an object already bound, and when another live object holds the
// handle; an entry whose object is gone may be replaced.
BOOL CWnd::Attach(HWND hwnd)
{
    if (hwnd == nullptr || m_hWnd != nullptr || !MapsAlive())
        return FALSE;
    auto& permanent = Maps().permanent;
    auto it = permanent.find(hwnd);
    if (it != permanent.end() && it->second->wnd != nullptr)
        return FALSE;  // another object holds the handle
    if (m_entry != nullptr)
        m_entry->wnd = nullptr;  // a PostNcDestroy still pending for an earlier window is dropped
    // Each attach makes a fresh entry, so dispatches of an earlier window that still hold the old
    // entry never reach this object through it.
    m_entry = std::make_shared<WndEntry>();
    m_entry->wnd = this;
    m_entry->hwnd = hwnd;
    permanent[hwnd] = m_entry;
    m_hWnd = hwnd;
    m_temporary = false;
    return TRUE;
}

// Returns the held handle, or null when unbound; the window itself is not destroyed.
HWND CWnd::Detach()
{
    const HWND hwnd = m_hWnd;
    if (hwnd == nullptr)
        return nullptr;
    if (MapsAlive()) {
        auto& permanent = Maps().permanent;
        auto it = permanent.find(hwnd);
        if (it != permanent.end() && it->second == m_entry)
            permanent.erase(it);
    }
    if (m_entry != nullptr) {
        m_entry->hwnd = nullptr;
        // While PostNcDestroy is pending the entry stays linked, so that deleting the object
        // first cancels it.
        if (!m_entry->postNcDestroy) {
            m_entry->wnd = nullptr;
            m_entry.reset();
        }
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!::IsWindow(hwnd) || !Attach(hwnd))
        return FALSE;
    const WNDPROC old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // A null previous procedure counts as failure, and the attach is undone.
    if (old == nullptr) {
        Detach();
        return FALSE;
    }
    // When the window already runs AfxWndProc (a framework class), m_pfnSuper stays null, so
    // DefWindowProc calls ::DefWindowProcA instead of looping back into AfxWndProc.
    if (old != &AfxWndProc)
        m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (parent == nullptr)
        return FALSE;
    // A missing item yields a null handle, which ::IsWindow rejects in SubclassWindow.
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

HWND CWnd::UnsubclassWindow()
{
    if (m_hWnd == nullptr)
        return nullptr;
    // The old procedure goes back before detaching, so the window's messages reach it directly
    // again.
    if (m_pfnSuper != nullptr)
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// --- CWnd: creation and destruction ------------------------------------------------------

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    // Guards the name set, as several threads may register classes.
    static std::mutex lock;
    // std::set nodes keep their addresses, so each returned c_str() stays valid.
    static std::set<std::string> names;  // the returned pointers stay valid
    char name[128];
    // The name is built from all four arguments, so equal arguments give the same class;
    // classStyle 0x3, for example, starts the name with "Afx:3:".
    std::snprintf(name, sizeof name, "Afx:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor),
                  static_cast<void*>(background), static_cast<void*>(icon));
    std::lock_guard<std::mutex> guard(lock);
    auto it = names.find(name);
    if (it != names.end())
        return it->c_str();
    WNDCLASSA wc{};
    // A class already registered under this name is reused as it stands.
    if (!::GetClassInfoA(::GetModuleHandleA(nullptr), name, &wc)) {
        wc.style = classStyle;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.hIcon = icon;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.lpszClassName = name;
        // On failure the name is not stored, so a later call with the same arguments tries again.
        if (::RegisterClassA(&wc) == 0)
            return nullptr;
    }
    return names.insert(name).first->c_str();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    // Only a null class name is replaced; the default class is registered once per process under
    // call_once, and the result of that registration is not checked.
    if (cs.lpszClass == nullptr) {
        static std::once_flag once;
        std::call_once(once, [] {
            WNDCLASSA wc{};
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &AfxWndProc;
            wc.hInstance = ::GetModuleHandleA(nullptr);
            wc.lpszClassName = kDefaultClassName;
            ::RegisterClassA(&wc);
        });
        cs.lpszClass = kDefaultClassName;
    }
    return TRUE;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID param)
{
    // Create makes child windows; CreateEx makes any kind.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, param);
}

// The creation hook of CreateEx: a window of a class that is not the framework's own is
// subclassed before its first message, so its object sees WM_NCCREATE and WM_CREATE as well.
void CWnd::AttachBeforeFirstMessage(HWND hwnd, void* context)
{
    // context is the object that CreateEx passed to the hook.
    CWnd* const wnd = static_cast<CWnd*>(context);
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC)) == &AfxWndProc)
        return;  // AfxWndProc attaches the object being created itself
    // Once subclassing has taken the window, creating is cleared so AfxWndProc does not offer this
    // object to another window.
    if (wnd->SubclassWindow(hwnd) && Maps().creating == wnd)
        Maps().creating = nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID param)
{
    // The rectangle becomes position and size: {10, 20, 110, 70} gives x 10, y 20, width 100,
    // height 50. The id travels in the menu argument, as child windows take it.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    parent != nullptr ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    // An object holds only one window at a time.
    if (m_hWnd != nullptr)
        return FALSE;
    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hInstance = ::GetModuleHandleA(nullptr);
    cs.hMenu = idOrMenu;
    cs.hwndParent = parent;
    cs.cy = height;
    cs.cx = width;
    cs.y = y;
    cs.x = x;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // A refusing PreCreateWindow still triggers PostNcDestroy, so a self-deleting object deletes
    // itself on this failure too.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }

    // A class whose procedure is AfxWndProc hands its first message to this object, so that
    // the object sees WM_NCCREATE and WM_CREATE. Any other class is subclassed once made.
    ThreadMaps& maps = Maps();
    // Saved and restored, so a CreateEx called from a handler during this creation leaves the
    // outer one intact.
    CWnd* const previous = maps.creating;
    maps.creating = this;
    velor::platform::HookNextWindowCreate(&AttachBeforeFirstMessage, this);
    const HWND hwnd = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                        static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                        cs.hwndParent, cs.hMenu, cs.hInstance,
                                        cs.lpCreateParams);
    // The hook is cleared whether or not creation succeeded.
    velor::platform::HookNextWindowCreate(nullptr, nullptr);
    Maps().creating = previous;
    if (hwnd == nullptr)
        return FALSE;  // the object may be gone (PostNcDestroy after a failed WM_CREATE)
    // Neither AfxWndProc nor the hook attached the window, so it is subclassed now, after its
    // creation messages.
    if (m_hWnd != hwnd && !SubclassWindow(hwnd))
        return FALSE;
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    const HWND hwnd = m_hWnd;
    if (hwnd == nullptr)
        return FALSE;
    // Held across the call: PostNcDestroy may delete this object.
    const std::shared_ptr<WndEntry> entry = m_entry;
    const BOOL destroyed = ::DestroyWindow(hwnd);
    // A temporary object has no entry, and a deleted object has entry->wnd cleared; neither is
    // touched after the call.
    if (entry == nullptr || entry->wnd != this)
        return destroyed;
    // A window that was only attached never passed WM_NCDESTROY to this object.
    if (m_hWnd == hwnd && !::IsWindow(hwnd))
        Detach();
    return destroyed;
}

void CWnd::PostNcDestroy()
{
}

// --- CWnd: message handling --------------------------------------------------------------

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Once the thread's maps are gone, every message goes to ::DefWindowProcA.
    if (!MapsAlive())
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    ThreadMaps& maps = Maps();
    // This local copy keeps the entry alive for the whole dispatch, even when the handler erases
    // it from the map.
    std::shared_ptr<WndEntry> entry;
    auto it = maps.permanent.find(hwnd);
    if (it != maps.permanent.end()) {
        entry = it->second;
    } else if (maps.creating != nullptr) {
        CWnd* wnd = maps.creating;
        maps.creating = nullptr;
        if (wnd->Attach(hwnd))
            entry = wnd->m_entry;
    }
    // A handle still mapped to a deleted object falls back to ::DefWindowProcA.
    if (entry == nullptr || entry->wnd == nullptr)
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    return CallWndProc(entry, hwnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A handled WM_COMMAND returns 1; an unhandled one goes on to DefWindowProc in WindowProc.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        LRESULT notifyResult = 0;
        if (!OnNotify(wParam, lParam, &notifyResult))
            return FALSE;
        *result = notifyResult;
        return TRUE;
    }
    // Other messages reach the maps with code and id 0, so only the message range decides.
    return DispatchToMap(message, 0, 0, wParam, lParam, result);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A button click carries the control id in the low word, the notification code in the high
    // word and the control's handle in lParam; a menu item has lParam 0 and is routed as
    // CN_COMMAND.
    const UINT id = LOWORD(wParam);
    // Menus and accelerators (no control) are plain commands to the maps.
    const int code = lParam == 0 ? CN_COMMAND : static_cast<int>(HIWORD(wParam));
    return OnCmdMsg(id, code);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A WM_NOTIFY without a header is never handled.
    if (lParam == 0)
        return FALSE;
    const auto* header = reinterpret_cast<const velor::framework::NotifyHeader*>(lParam);
    // The header's code and idFrom choose the entry; the handler's result becomes the message
    // result.
    return DispatchToMap(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom), wParam,
                         lParam, result);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // m_pfnSuper is set only by subclassing a window that did not already run AfxWndProc.
    if (m_pfnSuper != nullptr)
        return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Holds the message CallWndProc is dispatching on this thread, the innermost when sends nest,
    // so Default passes on exactly the message being handled.
    const MSG& current = Maps().current;
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// Only permanent objects are offered the message; no temporary objects are made here.
BOOL CWnd::WalkPreTranslateTree(MSG* msg)
{
    // From the target window up to its top-level window; each object is looked up again, as
    // a handler may have destroyed windows of the chain.
    for (HWND hwnd = msg->hwnd; hwnd != nullptr;) {
        if (CWnd* wnd = CWnd::FromHandlePermanent(hwnd)) {
            if (wnd->PreTranslateMessage(msg))
                return TRUE;
        }
        // A window without WS_CHILD is top-level and ends the walk, so a popup's owner is not
        // visited.
        if ((static_cast<DWORD>(::GetWindowLongA(hwnd, GWL_STYLE)) & WS_CHILD) == 0)
            break;
        hwnd = ::GetParent(hwnd);
    }
    return FALSE;
}

BOOL AfxPreTranslateMessage(MSG* msg)
{
    // The application sees every message first (it relays them to the shared tooltip); its
    // base implementation then walks the window chain.
    CWinApp* app = AfxGetApp();
    // Without an application object, the window chain is walked directly.
    if (app != nullptr)
        return app->PreTranslateMessage(msg);
    return CWnd::WalkPreTranslateTree(msg);
}

// --- CWnd: default handlers --------------------------------------------------------------

int CWnd::OnCreate(LPCREATESTRUCT)
{
    // Each default handler passes the current message to Default, giving the result the window's
    // previous procedure would give; OnCreate narrows the LRESULT to int.
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }

// --- CWnd: thin wrappers -----------------------------------------------------------------

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCTSTR text)
{
    ::SetWindowTextA(m_hWnd, text);
}

void CWnd::GetWindowText(CString& text) const
{
    // The length sizes the buffer: 5 characters need a 6-byte buffer for the terminator.
    const int length = ::GetWindowTextLengthA(m_hWnd);
    if (length <= 0) {
        text.Empty();
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    const int got = ::GetWindowTextA(m_hWnd, buffer.data(), length + 1);
    // got, not length, sets the size, since the text read may be shorter than the length reported;
    // a failed read gives an empty string.
    text = CString(buffer.data(), got > 0 ? got : 0);
}

int CWnd::GetWindowText(LPTSTR buffer, int size) const
{
    return ::GetWindowTextA(m_hWnd, buffer, size);
}

int CWnd::GetWindowTextLength() const
{
    return ::GetWindowTextLengthA(m_hWnd);
}

BOOL CWnd::ShowWindow(int command)
{
    return ::ShowWindow(m_hWnd, command);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

CWnd* CWnd::GetDlgItem(int id) const
{
    // Like the other handle-returning wrappers, this may return a temporary object that lives
    // until the next AfxDeleteTempMap, or null when there is no such window.
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::SetParent(CWnd* newParent)
{
    // A null new parent passes a null handle; the previous parent comes back through FromHandle.
    return FromHandle(::SetParent(m_hWnd, newParent != nullptr ? newParent->m_hWnd : nullptr));
}

CWnd* CWnd::GetTopLevelParent() const
{
    return FromHandle(::GetAncestor(m_hWnd, GA_ROOT));
}

CWnd* CWnd::GetOwner() const
{
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER));
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}

namespace {

// Removes first, then adds: style 0x30 with remove 0x10 and add 0x08 gives 0x28. An unchanged
// style returns FALSE and writes nothing.
BOOL ModifyStyleAt(HWND hwnd, int index, DWORD remove, DWORD add, UINT swpFlags)
{
    const DWORD style = static_cast<DWORD>(::GetWindowLongA(hwnd, index));
    const DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongA(hwnd, index, static_cast<LONG>(changed));
    // With swpFlags 0 there is no SetWindowPos; otherwise size, position, z-order and activation
    // stay as they are, so only the given flags act.
    if (swpFlags != 0)
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags)
{
    return ModifyStyleAt(m_hWnd, GWL_STYLE, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags)
{
    return ModifyStyleAt(m_hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    return ::SetTimer(m_hWnd, id, elapseMs, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    return ::KillTimer(m_hWnd, id);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left,
                 rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, x, y,
                          cx, cy, flags);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::GetClientRect(LPRECT rect) const
{
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::ClientToScreen(LPPOINT point) const
{
    ::ClientToScreen(m_hWnd, point);
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::ScreenToClient(LPPOINT point) const
{
    ::ScreenToClient(m_hWnd, point);
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

CWnd* CWnd::SetFocus()
{
    // ::SetFocus returns the window that had the focus before, wrapped by FromHandle.
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

CWnd* CWnd::SetActiveWindow()
{
    return FromHandle(::SetActiveWindow(m_hWnd));
}

CWnd* CWnd::GetActiveWindow()
{
    return FromHandle(::GetActiveWindow());
}

BOOL CWnd::SetForegroundWindow()
{
    return ::SetForegroundWindow(m_hWnd);
}

CWnd* CWnd::SetCapture()
{
    return FromHandle(::SetCapture(m_hWnd));
}

CWnd* CWnd::GetCapture()
{
    return FromHandle(::GetCapture());
}

LONG_PTR CWnd::GetWindowLongPtr(int index) const
{
    return ::GetWindowLongPtrA(m_hWnd, index);
}

LONG_PTR CWnd::SetWindowLongPtr(int index, LONG_PTR value)
{
    return ::SetWindowLongPtrA(m_hWnd, index, value);
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type)
{
    if (caption == nullptr) {
        CWinApp* app = AfxGetApp();
        // A null caption becomes the application's name, or an empty string when there is no
        // application object.
        caption = app != nullptr ? app->m_pszAppName : "";
    }
    return ::MessageBoxA(m_hWnd, text, caption, type);
}
