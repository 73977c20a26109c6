// Menus and popup menus: menus built in code or loaded from the menu resources, and
// TrackPopupMenu, which shows the menu as a real top-level window and runs its modal loop
// (popup_menu.cpp). A test may still script the command the user picks (0 for none) instead
// of driving the loop with real key and mouse messages.
#pragma once

#include "platform/res/resource.h"
#include "platform/win/winuser.h"

#include <functional>
#include <string>
#include <vector>

#define MF_BYCOMMAND 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_UNCHECKED 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_OWNERDRAW 0x00000100L
#define MFS_DEFAULT 0x00001000L  // the menu's default item (owner-drawn ones get ODS_DEFAULT)
#define TPM_LEFTALIGN 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_VERTICAL 0x0040L

// SetMenuInfo: only the background brush is kept.
#define MIM_BACKGROUND 0x00000002
struct MENUINFO {
    DWORD cbSize;
    DWORD fMask;
    DWORD dwStyle;
    UINT cyMax;
    HBRUSH hbrBack;
    DWORD dwContextHelpID;
    ULONG_PTR dwMenuData;
};
typedef MENUINFO* LPMENUINFO;
typedef const MENUINFO* LPCMENUINFO;
BOOL SetMenuInfo(HMENU menu, LPCMENUINFO info);
BOOL GetMenuInfo(HMENU menu, LPMENUINFO info);
// TrackPopupMenuEx: the rectangle the menu should not cover is taken as given and not used.
struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
typedef TPMPARAMS* LPTPMPARAMS;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Shows the menu at the screen point (placed by the TPM_ alignment flags, kept on the screen) and
// returns when it closes: on Escape, an item chosen, a click outside, EndMenu, or WM_CANCELMODE
// reaching the owner's default procedure. Without TPM_RETURNCMD the chosen command is posted to
// the owner as WM_COMMAND and the result says whether one was chosen; with it the command is
// returned (0 for none). Owner-drawn items are measured and drawn by the owner (WM_MEASUREITEM,
// WM_DRAWITEM with ODT_MENU). The loop offers every message it takes to the thread's
// WH_MSGFILTER hooks with MSGF_MENU and skips what they consume.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
// The screen rectangle of an item (by position) of a popup menu that is open now.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect);
// The window's system menu (Restore, Move, Size, Minimize, Maximize, Close), made on first use
// and kept with the window; revert drops it. DeleteMenu removes an item (a popup item's menu
// is destroyed with it).
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
// The default item (at most one per menu): `byPosition` says whether `item` is a position or a
// command id; -1 clears it. GetMenuDefaultItem returns its id (or position), -1 for none.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
// Changes an item's flags, id and text (for MF_OWNERDRAW, the owner's data) in place.
BOOL ModifyMenuA(HMENU menu, UINT item, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
#define ModifyMenu ModifyMenuA
#define LoadMenu LoadMenuA
#define AppendMenu AppendMenuA
#define GetMenuString GetMenuStringA

namespace velor::controls {

struct ShownPopupMenu {
    HWND owner;
    POINT point;  // screen coordinates
    UINT flags;
    std::vector<std::string> items;  // the texts, "" for a separator
    std::vector<UINT> ids;
    UINT answer;
};

// Queues the command the next popup menu answers with (0: dismissed) instead of its loop.
void ScriptPopupMenuAnswer(UINT command);
// The popup menus shown (scripted or not), oldest first; only the last kShownPopupMenuLimit
// are kept.
constexpr size_t kShownPopupMenuLimit = 64;
std::vector<ShownPopupMenu> ShownPopupMenus();
void ClearPopupMenus();
// Called for a popup menu with no scripted answer; its result answers the menu. The test
// support sets it to fail the running test; with none (the program's case) the menu runs its
// own loop.
void SetUnscriptedPopupMenuHandler(std::function<UINT(const ShownPopupMenu&)> handler);
// The windows of the open popup menus, outermost first (empty when none is open).
std::vector<HWND> OpenPopupMenuWindows();
// The selected item of the innermost open popup menu (-1 for none).
int SelectedPopupMenuItem();
// Live menus (for leak checks).
int CountMenus();

}  // namespace velor::controls
