// Menus: items with ids, texts and states; each window's system menu made on first use.
#include "platform/controls/menu.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace velor::controls {

namespace {

struct Item {
    UINT_PTR id;
    UINT flags;
    std::string text;
};
struct Menu {
    std::vector<Item> items;
};

struct Menus {
    std::mutex mutex;
    std::map<uintptr_t, Menu> menus;
    uintptr_t next = 0x20000;  // handles are never reused
    std::map<HWND, HMENU> systemMenus;
    std::deque<UINT> answers;
    std::vector<ShownPopupMenu> shown;
};

Menus& M()
{
    static auto* m = new Menus;
    return *m;
}

HMENU NewMenu(Menus& m)
{
    uintptr_t h = m.next;
    m.next += 4;
    m.menus[h];
    return reinterpret_cast<HMENU>(h);
}

Menu* Find(Menus& m, HMENU menu)
{
    auto it = m.menus.find(reinterpret_cast<uintptr_t>(menu));
    return it == m.menus.end() ? nullptr : &it->second;
}

Item* ItemOf(Menu& menu, UINT which, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return which < menu.items.size() ? &menu.items[which] : nullptr;
    for (Item& i : menu.items)
        if (i.id == which && !(i.flags & MF_SEPARATOR))
            return &i;
    return nullptr;
}

}  // namespace

void ScriptPopupMenuAnswer(UINT command)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    M().answers.push_back(command);
}

std::vector<ShownPopupMenu> ShownPopupMenus()
{
    std::lock_guard<std::mutex> lock(M().mutex);
    return M().shown;
}

void ClearPopupMenus()
{
    std::lock_guard<std::mutex> lock(M().mutex);
    M().shown.clear();
    M().answers.clear();
}

}  // namespace velor::controls

using namespace velor::controls;

HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    Menus& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.systemMenus.find(hwnd);
    if (revert) {
        if (it != m.systemMenus.end()) {
            m.menus.erase(reinterpret_cast<uintptr_t>(it->second));
            m.systemMenus.erase(it);
        }
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    if (it != m.systemMenus.end())
        return it->second;
    HMENU h = NewMenu(m);
    Find(m, h)->items = {{SC_RESTORE, MF_STRING, "&Restore"},   {SC_MOVE, MF_STRING, "&Move"},
                         {SC_SIZE, MF_STRING, "&Size"},         {SC_MINIMIZE, MF_STRING, "Mi&nimize"},
                         {SC_MAXIMIZE, MF_STRING, "Ma&ximize"}, {0, MF_SEPARATOR, ""},
                         {SC_CLOSE, MF_STRING, "&Close\tAlt+F4"}};
    m.systemMenus[hwnd] = h;
    return h;
}

HMENU CreatePopupMenu()
{
    std::lock_guard<std::mutex> lock(M().mutex);
    return NewMenu(M());
}

BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    return M().menus.erase(reinterpret_cast<uintptr_t>(menu)) ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    Menu* m = Find(M(), menu);
    if (!m)
        return FALSE;
    m->items.push_back(Item{id, flags, text && !(flags & MF_SEPARATOR) ? text : ""});
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    Menu* m = Find(M(), menu);
    Item* i = m ? ItemOf(*m, position, flags) : nullptr;
    if (!i)
        return FALSE;
    m->items.erase(m->items.begin() + (i - m->items.data()));
    return TRUE;
}

UINT EnableMenuItem(HMENU menu, UINT id, UINT enable)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    Menu* m = Find(M(), menu);
    Item* i = m ? ItemOf(*m, id, enable & MF_BYPOSITION) : nullptr;
    if (!i)
        return UINT(-1);
    UINT old = i->flags & (MF_GRAYED | MF_DISABLED);
    i->flags = (i->flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    Menu* m = Find(M(), menu);
    return m ? int(m->items.size()) : -1;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    Menu* m = Find(M(), menu);
    Item* i = m ? ItemOf(*m, id, flags) : nullptr;
    return i ? i->flags : UINT(-1);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    UINT answer = 0;
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        Menu* m = Find(M(), menu);
        if (!m)
            return FALSE;
        ShownPopupMenu shown{menu, owner, POINT{x, y}, flags, {}};
        for (const Item& i : m->items)
            if (!(i.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)))
                shown.enabledIds.push_back(UINT(i.id));
        M().shown.push_back(shown);
        if (!M().answers.empty()) {
            answer = M().answers.front();
            M().answers.pop_front();
        }
        // Only an enabled command can be chosen.
        if (std::find(shown.enabledIds.begin(), shown.enabledIds.end(), answer) == shown.enabledIds.end())
            answer = 0;
    }
    if (flags & TPM_RETURNCMD)
        return BOOL(answer);
    if (answer && owner)
        PostMessageA(owner, WM_COMMAND, answer, 0);
    return answer != 0;
}
