// Menus as plain state, and the scripted answers of popup menus.
#include "platform/controls/menu.h"

#include "platform/controls/menu_internal.h"

#include "platform/win/winbase.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr DWORD kErrorResourceNameNotFound = 1814;  // ERROR_RESOURCE_NAME_NOT_FOUND

using MenuItem = velor::controls::detail::MenuItem;

// The items are kept in display order. The background brush is whatever SetMenuInfo last gave,
// null until then, and nothing here deletes it.
struct Menu {
    std::vector<MenuItem> items;
    HBRUSH background = nullptr;
};

// The mutex is recursive because functions that hold it call others that lock it again: DeleteMenu
// and ModifyMenuA call DestroyMenu, and GetSystemMenu calls NewMenu.
std::recursive_mutex g_mutex;
// This is a std::map, so a Menu pointer from Find stays valid while other menus are added; it is
// lost only when its own entry is erased.
std::map<HMENU, Menu> g_menus;
// Menu handles are counter values cast to HMENU, not addresses. They start here and increase, so a
// handle is never issued twice.
ULONG_PTR g_next = 0x10000;
// Scripted popup answers are command ids taken first in, first out by TakeScriptedAnswer.
std::deque<UINT> g_answers;
std::vector<velor::controls::ShownPopupMenu> g_shown;
std::function<UINT(const velor::controls::ShownPopupMenu&)> g_unscripted;

// The map's operator[] creates an empty Menu under the new handle.
HMENU NewMenu()
{
    std::lock_guard lock(g_mutex);
    HMENU h = reinterpret_cast<HMENU>(g_next++);
    g_menus[h];
    return h;
}

Menu* Find(HMENU h)
{
    // Callers hold g_mutex; the returned pointer is good until that menu is erased.
    auto it = g_menus.find(h);
    return it == g_menus.end() ? nullptr : &it->second;
}

// The item by command id (searching popups too) or by position.
MenuItem* FindItem(HMENU h, UINT item, UINT flags)
{
    Menu* menu = Find(h);
    if (!menu)
        return nullptr;
    // By position, only the top level is looked at.
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    // By command, the search is depth first: a submenu is searched before the next item, so the
    // first match in display order wins. Popup items themselves never match by id.
    for (MenuItem& mi : menu->items) {
        if (!(mi.flags & MF_POPUP) && mi.id == item)
            return &mi;
        if (mi.popup)
            if (MenuItem* inner = FindItem(mi.popup, item, flags))
                return inner;
    }
    return nullptr;
}

// Gives the item's `bits` the values they have in `flags`; the old values, or -1 when there is
// no such item.
UINT ChangeItemFlags(HMENU h, UINT item, UINT flags, UINT bits)
{
    std::lock_guard lock(g_mutex);
    MenuItem* mi = FindItem(h, item, flags);
    if (!mi)
        return static_cast<UINT>(-1);
    // Only the bits in `bits` change. For example, EnableMenuItem(h, id, MF_GRAYED) on an item
    // flagged MF_DISABLED returns MF_DISABLED, sets MF_GRAYED, clears MF_DISABLED and keeps every
    // other flag.
    const UINT old = mi->flags & bits;
    mi->flags = (mi->flags & ~bits) | (flags & bits);
    return old;
}

void Build(HMENU h, const std::vector<velor::platform::MenuItemResource>& items)
{
    // Each submenu is created and filled before its item is appended. The lock is taken per append
    // only, so it is not held across the recursion, and `h` must be a live menu.
    for (const auto& res : items) {
        MenuItem mi;
        mi.id = res.id;
        mi.flags = res.flags;
        mi.text = res.text;
        if (res.flags & MF_POPUP) {
            mi.popup = CreatePopupMenu();
            Build(mi.popup, res.children);
        }
        std::lock_guard lock(g_mutex);
        Find(h)->items.push_back(std::move(mi));
    }
}

}  // namespace

HMENU CreateMenu() { return NewMenu(); }
HMENU CreatePopupMenu() { return NewMenu(); }

BOOL DestroyMenu(HMENU h)
{
    // Submenu handles are gathered and the menu is erased under the lock; then the submenus are
    // destroyed one by one, which recurses through any deeper nesting. An unknown or already
    // destroyed handle gives FALSE.
    std::vector<HMENU> popups;
    {
        std::lock_guard lock(g_mutex);
        Menu* menu = Find(h);
        if (!menu)
            return FALSE;
        for (const MenuItem& mi : menu->items)
            if (mi.popup)
                popups.push_back(mi.popup);
        g_menus.erase(h);
    }
    for (HMENU p : popups)
        DestroyMenu(p);
    return TRUE;
}

BOOL IsMenu(HMENU h)
{
    std::lock_guard lock(g_mutex);
    return Find(h) ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU h, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    if (!menu)
        return FALSE;
    MenuItem mi;
    mi.flags = flags;
    // A popup handle is stored as given, without checking that it names a live menu.
    if (flags & MF_POPUP)
        mi.popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        mi.id = static_cast<UINT>(idOrPopup);
    // An owner-drawn item's "text" is the owner's data, handed back when it is measured and drawn.
    if (flags & MF_OWNERDRAW)
        mi.data = reinterpret_cast<ULONG_PTR>(text);
    else if (text && !(flags & MF_SEPARATOR))
        mi.text = text;
    menu->items.push_back(std::move(mi));
    return TRUE;
}

HMENU LoadMenuA(HINSTANCE, LPCSTR name)
{
    const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
    // Only integer resource ids (values up to 0xFFFF) are looked up. A string name fails with the
    // same not-found error as an unknown id, and the instance is ignored.
    if (id > 0xFFFF) {
        SetLastError(kErrorResourceNameNotFound);
        return nullptr;
    }
    const velor::platform::MenuResource* res = velor::platform::FindMenuResource(static_cast<int>(id));
    if (!res) {
        SetLastError(kErrorResourceNameNotFound);
        return nullptr;
    }
    HMENU h = CreateMenu();
    Build(h, res->items);
    return h;
}

HMENU GetSubMenu(HMENU h, int position)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    // The result is also null for an item that is not a popup, whose popup handle is null.
    if (!menu || position < 0 || position >= static_cast<int>(menu->items.size()))
        return nullptr;
    return menu->items[size_t(position)].popup;
}

int GetMenuItemCount(HMENU h)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU h, int position)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    if (!menu || position < 0 || position >= static_cast<int>(menu->items.size()))
        return static_cast<UINT>(-1);
    const MenuItem& mi = menu->items[size_t(position)];
    // A popup item reports -1, just like a bad position.
    return mi.popup ? static_cast<UINT>(-1) : mi.id;
}

int GetMenuStringA(HMENU h, UINT item, LPSTR buffer, int size, UINT flags)
{
    std::lock_guard lock(g_mutex);
    MenuItem* mi = FindItem(h, item, flags);
    if (!mi)
        return 0;
    // With no buffer, the full text length is returned. Otherwise at most size - 1 characters are
    // copied and the result is terminated: "Open" with size 3 gives "Op" and returns 2.
    if (!buffer || size <= 0)
        return static_cast<int>(mi->text.size());
    const int n = std::min(size - 1, static_cast<int>(mi->text.size()));
    std::memcpy(buffer, mi->text.data(), size_t(n));
    buffer[n] = '\0';
    return n;
}

UINT EnableMenuItem(HMENU h, UINT item, UINT flags)
{
    return ChangeItemFlags(h, item, flags, MF_GRAYED | MF_DISABLED);
}

DWORD CheckMenuItem(HMENU h, UINT item, UINT flags)
{
    return ChangeItemFlags(h, item, flags, MF_CHECKED);
}

UINT GetMenuState(HMENU h, UINT item, UINT flags)
{
    std::lock_guard lock(g_mutex);
    MenuItem* mi = FindItem(h, item, flags);
    // The item's stored flags are returned whole, type bits included; -1 means there is no such
    // item.
    return mi ? mi->flags : static_cast<UINT>(-1);
}

BOOL SetMenuDefaultItem(HMENU h, UINT item, UINT byPosition)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    if (!menu)
        return FALSE;
    MenuItem* chosen = nullptr;
    // Only the top level is searched, and with duplicate ids the last match wins. An item that is
    // not found returns FALSE and keeps the old default. Passing -1 clears the default from every
    // item.
    if (item != static_cast<UINT>(-1)) {
        for (size_t i = 0; i < menu->items.size(); ++i)
            if (byPosition ? i == item : (!(menu->items[i].flags & MF_POPUP) && menu->items[i].id == item))
                chosen = &menu->items[i];
        if (!chosen)
            return FALSE;
    }
    for (MenuItem& mi : menu->items)
        mi.flags &= ~static_cast<UINT>(MFS_DEFAULT);
    if (chosen)
        chosen->flags |= MFS_DEFAULT;
    return TRUE;
}

UINT GetMenuDefaultItem(HMENU h, UINT byPosition, UINT)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    if (!menu)
        return static_cast<UINT>(-1);
    // The first flagged item wins; the third parameter is ignored.
    for (size_t i = 0; i < menu->items.size(); ++i)
        if (menu->items[i].flags & MFS_DEFAULT)
            return byPosition ? static_cast<UINT>(i) : menu->items[i].id;
    return static_cast<UINT>(-1);
}

namespace {

// SetMenuInfo and GetMenuInfo: the menu's background brush, to or from `info`.
BOOL ExchangeMenuInfo(HMENU h, MENUINFO* info, bool set)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    if (!menu || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only MIM_BACKGROUND is honoured; any other bit in fMask is ignored, yet the call still
    // succeeds.
    if (info->fMask & MIM_BACKGROUND) {
        if (set)
            menu->background = info->hbrBack;
        else
            info->hbrBack = menu->background;
    }
    return TRUE;
}

}  // namespace

BOOL SetMenuInfo(HMENU h, LPCMENUINFO info)
{
    // The caller's const struct is copied so it can pass through the shared non-const path; the
    // set direction only reads from it.
    MENUINFO copy = info ? *info : MENUINFO{};
    return ExchangeMenuInfo(h, info ? &copy : nullptr, true);
}

BOOL GetMenuInfo(HMENU h, LPMENUINFO info) { return ExchangeMenuInfo(h, info, false); }

namespace velor::controls::detail {

bool CopyMenu(HMENU h, std::vector<MenuItem>* items, HBRUSH* background)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    if (!menu)
        return false;
    // Items are cleared and then copied under the lock, giving the caller a snapshot it can draw
    // from without holding g_mutex.
    items->clear();
    for (const MenuItem& mi : menu->items)
        items->push_back(mi);
    *background = menu->background;
    return true;
}

std::optional<UINT> TakeScriptedAnswer()
{
    std::lock_guard lock(g_mutex);
    if (g_answers.empty())
        return std::nullopt;
    UINT answer = g_answers.front();
    g_answers.pop_front();
    return answer;
}

std::function<UINT(const ShownPopupMenu&)> UnscriptedHandler()
{
    std::lock_guard lock(g_mutex);
    // A copy is returned so the caller can run the handler after the lock is released.
    return g_unscripted;
}

void RecordShown(const ShownPopupMenu& shown)
{
    std::lock_guard lock(g_mutex);
    g_shown.push_back(shown);
    // Only the newest entries are kept: with a limit of 3 and 4 entries, the first one is erased.
    if (g_shown.size() > kShownPopupMenuLimit)
        g_shown.erase(g_shown.begin(), g_shown.begin() + long(g_shown.size() - kShownPopupMenuLimit));
}

}  // namespace velor::controls::detail

namespace velor::controls {

void ScriptPopupMenuAnswer(UINT command)
{
    std::lock_guard lock(g_mutex);
    g_answers.push_back(command);
}

std::vector<ShownPopupMenu> ShownPopupMenus()
{
    std::lock_guard lock(g_mutex);
    return g_shown;
}

void ClearPopupMenus()
{
    // The unscripted handler stays set.
    std::lock_guard lock(g_mutex);
    g_shown.clear();
    g_answers.clear();
}

void SetUnscriptedPopupMenuHandler(std::function<UINT(const ShownPopupMenu&)> handler)
{
    std::lock_guard lock(g_mutex);
    g_unscripted = std::move(handler);
}

int CountMenus()
{
    // System menus and submenus count, since each is its own entry.
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_menus.size());
}

}  // namespace velor::controls

// ---- The window's system menu, as the skinned windows trim and show it ----

namespace {
// Each window maps to its system menu, under the shared g_mutex.
std::map<HWND, HMENU> g_systemMenus;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    std::lock_guard lock(g_mutex);
    auto it = g_systemMenus.find(hwnd);
    // Revert erases the menu entry directly, without DestroyMenu (its items carry no submenus),
    // and always returns null.
    if (revert) {
        if (it != g_systemMenus.end()) {
            g_menus.erase(it->second);
            g_systemMenus.erase(it);
        }
        return nullptr;
    }
    // A handle destroyed elsewhere leaves a stale entry here; the check on it makes a fresh menu
    // replace that entry.
    if (it != g_systemMenus.end() && Find(it->second))
        return it->second;
    if (!IsWindow(hwnd))
        return nullptr;
    HMENU h = NewMenu();
    const struct {
        UINT id;
        UINT flags;
        const char* text;
    } items[] = {{SC_RESTORE, MF_STRING, "&Restore"},   {SC_MOVE, MF_STRING, "&Move"},
                 {SC_SIZE, MF_STRING, "&Size"},         {SC_MINIMIZE, MF_STRING, "Mi&nimize"},
                 {SC_MAXIMIZE, MF_STRING, "Ma&ximize"}, {0, MF_SEPARATOR, ""},
                 {SC_CLOSE, MF_STRING, "&Close\tAlt+F4"}};
    for (const auto& i : items)
        Find(h)->items.push_back(MenuItem{i.id, UINT(i.flags), i.text, nullptr, 0});
    g_systemMenus[hwnd] = h;
    return h;
}

BOOL DeleteMenu(HMENU h, UINT item, UINT flags)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = Find(h);
    if (!menu)
        return FALSE;
    // Only the top level is searched, unlike FindItem. The popup handle is copied before the
    // erase, because erasing invalidates `mi`. Destroying the submenu while the lock is held
    // relies on the recursive mutex.
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& mi = menu->items[i];
        bool match = (flags & MF_BYPOSITION) ? i == item : (!(mi.flags & MF_POPUP) && mi.id == item);
        if (match) {
            HMENU popup = mi.popup;
            menu->items.erase(menu->items.begin() + long(i));
            if (popup)
                DestroyMenu(popup);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL ModifyMenuA(HMENU h, UINT item, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    std::lock_guard lock(g_mutex);
    MenuItem* mi = FindItem(h, item, flags);
    if (!mi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMENU oldPopup = mi->popup;
    // The item is reset whole, so nothing from its old kind survives; MF_BYPOSITION only chose the
    // lookup and is not stored.
    mi->flags = flags & ~static_cast<UINT>(MF_BYPOSITION);
    mi->text.clear();
    mi->data = 0;
    mi->popup = nullptr;
    mi->id = 0;
    if (flags & MF_POPUP)
        mi->popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        mi->id = static_cast<UINT>(idOrPopup);
    if (flags & MF_OWNERDRAW)
        mi->data = reinterpret_cast<ULONG_PTR>(text);
    else if (text && !(flags & MF_SEPARATOR))
        mi->text = text;
    // A submenu the item no longer holds goes, as the system destroys it.
    if (oldPopup && oldPopup != mi->popup)
        DestroyMenu(oldPopup);
    return TRUE;
}
