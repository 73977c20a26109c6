// Relations between windows: parents, owners, Z order, enumeration and FindWindow.
#include "platform/win/backend.h"
#include "platform/win/detail/core.h"
#include "platform/win/winbase.h"

#include <algorithm>

using namespace velor::platform;
using namespace velor::platform::detail;

namespace {

// Follows parent links upward and returns the last window reached. It stops at a window with no
// parent, or at one whose parent handle no longer resolves. Returns nullptr when hwnd itself is
// unknown. It has no step limit, so it ends only because SetParent refuses to create a cycle.
HWND RootOf(HWND hwnd)
{
    WindowPtr w = LookupWindow(hwnd);
    while (w && w->parent) {
        WindowPtr p = LookupWindow(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

// Appends every descendant of hwnd depth-first, but not hwnd itself. Each child is followed by its
// whole subtree before the next sibling. Example: if A has children B and C, and B has child D,
// then out gets B, D, C. An unknown hwnd appends nothing.
void CollectDescendants(HWND hwnd, std::vector<HWND>& out)
{
    WindowPtr w = LookupWindow(hwnd);
    if (!w)
        return;
    for (HWND child : w->children) {
        out.push_back(child);
        CollectDescendants(child, out);
    }
}

// A null want matches any name. Otherwise the names must be equal without regard to case, so an
// empty want matches only empty text.
bool NameMatches(const std::string& have, LPCSTR want)
{
    return want == nullptr || EqualsNoCase(have, want);
}

}  // namespace

// WS_CHILD is tested first, so a window with both WS_CHILD and WS_POPUP reports its parent. An
// unknown handle and "no parent" both return nullptr; only the last error tells them apart.
HWND GetParent(HWND hwnd)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (w->style & WS_CHILD)
        return w->parent;
    // A popup's "parent" is its owner; an overlapped window has none.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// Returns the previous parent, which is nullptr for a top-level window, so a nullptr result is a
// failure only when the last error was set.
HWND SetParent(HWND child, HWND newParent)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(child);
    // A null newParent is allowed and makes the window top-level. A non-null one must resolve, and
    // a window cannot be its own parent.
    if (!w || (newParent && !LookupWindow(newParent)) || child == newParent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A window never becomes its own descendant's child.
    for (HWND p = newParent; p;) {
        // Walks up from newParent; meeting child means newParent lies inside child's subtree.
        // Example: B is a child of A; SetParent(A, B) starts at B, moves to A == child, and fails
        // with ERROR_INVALID_PARAMETER.
        if (p == child) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        WindowPtr pw = LookupWindow(p);
        p = pw ? pw->parent : nullptr;
    }
    HWND old = w->parent;
    // Erases while w->parent still names the old parent, so the removal hits the list the window
    // is in now. The SiblingList call after the change gives the destination list.
    std::erase(SiblingList(*w), child);
    w->parent = newParent;
    if (newParent) {
        // A child has a parent instead of an owner, so WS_POPUP and the owner are dropped.
        w->style = (w->style & ~static_cast<DWORD>(WS_POPUP)) | WS_CHILD;
        w->owner = nullptr;
    } else {
        // Only WS_CHILD is cleared. After a reparent to a window WS_POPUP is already gone, so the
        // detached window counts as overlapped and GetParent returns nullptr for it.
        w->style &= ~static_cast<DWORD>(WS_CHILD);
    }
    w->messageOnly = false;
    auto& siblings = SiblingList(*w);
    // Front is the top of the Z order, the position GW_HWNDFIRST and GetTopWindow report, so a
    // reparented window starts on top of its new siblings.
    siblings.insert(siblings.begin(), child);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A window with a parent reports no owner, even if one is stored.
    if (relation == GW_OWNER)
        return w->parent ? nullptr : w->owner;
    if (relation == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    // The sibling relations need hwnd's position in its own list. If it is missing, the result is
    // nullptr with no error set, even for an unknown relation, because this check runs before the
    // switch.
    const auto& siblings = SiblingList(*w);
    auto at = std::find(siblings.begin(), siblings.end(), hwnd);
    if (at == siblings.end())
        return nullptr;
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        // Example: siblings [X, Y, Z] and hwnd Y give FIRST X, LAST Z, NEXT Z and PREV X. For hwnd
        // Z, NEXT is nullptr.
        return at + 1 == siblings.end() ? nullptr : *(at + 1);
    case GW_HWNDPREV:
        return at == siblings.begin() ? nullptr : *(at - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// An unknown handle or unknown flags return nullptr without setting the last error.
HWND GetAncestor(HWND hwnd, UINT flags)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        return w->parent;
    case GA_ROOT:
        return RootOf(hwnd);
    case GA_ROOTOWNER: {
        HWND root = RootOf(hwnd);
        // Climbs to the parent root, then to the root of that root's owner, and repeats. Example:
        // C is a child of T, and T is owned by top-level O with no owner, so the result is O. The
        // 1000-step cap ends an owner cycle at whatever root was reached.
        for (int guardSteps = 0; guardSteps < 1000; ++guardSteps) {
            WindowPtr r = LookupWindow(root);
            if (!r || !r->owner || !LookupWindow(r->owner))
                break;
            root = RootOf(r->owner);
        }
        return root;
    }
    default:
        return nullptr;
    }
}

// A null hwnd asks for the first top-level window. Otherwise it gives the first child, which is
// nullptr when there are none or the handle is unknown.
HWND GetTopWindow(HWND hwnd)
{
    WinGuard guard(WinLock());
    if (hwnd == nullptr)
        return TopLevelWindows().empty() ? nullptr : TopLevelWindows().front();
    WindowPtr w = LookupWindow(hwnd);
    if (!w || w->children.empty())
        return nullptr;
    return w->children.front();
}

// TRUE when parent is any ancestor, not only the direct one. A null parent never matches, because
// the loop runs only while w->parent is non-null. The walk stops at a parent handle that no longer
// resolves.
BOOL IsChild(HWND parent, HWND hwnd)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    while (w && w->parent) {
        if (w->parent == parent)
            return TRUE;
        w = LookupWindow(w->parent);
    }
    return FALSE;
}

// Only windows with a parent report their id; top-level and unknown windows give 0.
int GetDlgCtrlID(HWND hwnd)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w || !w->parent)
        return 0;
    return static_cast<int>(w->id);
}

// Searches direct children only, in Z order, so with duplicate ids the topmost one wins.
HWND GetDlgItem(HWND dialog, int id)
{
    WinGuard guard(WinLock());
    WindowPtr d = LookupWindow(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND child : d->children) {
        WindowPtr c = LookupWindow(child);
        if (c && static_cast<int>(c->id) == id)
            return child;
    }
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    WinGuard guard(WinLock());
    for (HWND top : TopLevelWindows()) {
        WindowPtr w = LookupWindow(top);
        if (!w || w->destroying)
            continue;
        // A null className matches any class. A pointer value below 0x10000 is an atom carried in
        // the pointer (the MAKEINTATOM convention) and is compared with the class atom. Other
        // values are names compared without regard to case.
        bool classMatches = className == nullptr ||
                            (reinterpret_cast<uintptr_t>(className) < 0x10000
                                 ? w->cls->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(className))
                                 : EqualsNoCase(w->cls->name, className));
        if (classMatches && NameMatches(w->text, windowName))
            return top;
    }
    return nullptr;
}

// The list is copied under WinLock, and callbacks run with the lock released. Callbacks may
// therefore call back into this layer and create or destroy windows; windows created during the
// walk are not visited.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    std::vector<HWND> snapshot;
    {
        WinGuard guard(WinLock());
        snapshot = TopLevelWindows();
    }
    for (HWND hwnd : snapshot) {
        if (!IsWindow(hwnd))
            continue;  // destroyed by an earlier callback
        // A FALSE from the callback stops the walk and is returned. Otherwise the result is TRUE,
        // even when no window was visited.
        if (!proc(hwnd, lParam))
            return FALSE;
    }
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    std::vector<HWND> snapshot;
    {
        WinGuard guard(WinLock());
        // A null parent means every top-level window, each followed by its subtree. Otherwise only
        // the descendants of parent are visited; an unknown parent gives an empty snapshot, and
        // proc is never called.
        if (parent == nullptr) {
            for (HWND top : TopLevelWindows()) {
                snapshot.push_back(top);
                CollectDescendants(top, snapshot);
            }
        } else {
            CollectDescendants(parent, snapshot);
        }
    }
    for (HWND hwnd : snapshot) {
        if (!IsWindow(hwnd))
            continue;
        if (!proc(hwnd, lParam))
            return FALSE;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    WinGuard guard(WinLock());
    WindowPtr w = LookupWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Every known window reports the calling process's id.
    if (processId)
        *processId = GetCurrentProcessId();
    return w->threadId;
}

// Z order changes under WinLock. The backend notice, move and show steps run after the lock is
// released, so they may take it again.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    bool zChanged = false;
    {
        WinGuard guard(WinLock());
        WindowPtr w = LookupWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!(flags & SWP_NOZORDER)) {
            auto& siblings = SiblingList(*w);
            std::erase(siblings, hwnd);
            // HWND_TOPMOST and HWND_NOTOPMOST only set or clear the flag. Like HWND_TOP, they then
            // place the window at the front of its sibling list.
            if (insertAfter == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
            auto at = siblings.begin();
            if (insertAfter == HWND_BOTTOM) {
                at = siblings.end();
            } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST &&
                       insertAfter != HWND_NOTOPMOST) {
                auto after = std::find(siblings.begin(), siblings.end(), insertAfter);
                // hwnd was erased above, so insertAfter == hwnd, or a handle from another list,
                // falls back to the front. Example: in [A, B, C], SetWindowPos(B, A) gives [A, C],
                // then [A, B, C]; with HWND_BOTTOM it gives [A, C, B].
                at = after == siblings.end() ? siblings.begin() : after + 1;
            }
            siblings.insert(at, hwnd);
            zChanged = true;
        }
    }
    if (zChanged) {
        if (WindowBackend* backend = GetWindowBackend())
            backend->WindowZOrderChanged(hwnd);
    }
    // Runs if either a move or a resize is asked for; the part not asked for comes from the
    // current rectangle. Example: with SWP_NOMOVE, cx 200, cy 100 and a rectangle (10,20)-(60,70),
    // the call is MoveWindow(10, 20, 200, 100).
    if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
        RECT r;
        GetWindowRectRelative(hwnd, &r);
        int nx = (flags & SWP_NOMOVE) ? r.left : x;
        int ny = (flags & SWP_NOMOVE) ? r.top : y;
        int ncx = (flags & SWP_NOSIZE) ? r.right - r.left : cx;
        int ncy = (flags & SWP_NOSIZE) ? r.bottom - r.top : cy;
        MoveWindow(hwnd, nx, ny, ncx, ncy, !(flags & SWP_NOREDRAW));
    }
    // Show runs before hide, so with both flags the window ends up hidden. The result is TRUE once
    // hwnd resolved, whatever MoveWindow and ShowWindow report.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}
