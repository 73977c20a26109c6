// Menus and popup menus: menus built in code or loaded from the menu resources, and
// TrackPopupMenu. Headless, a popup menu is a modal answer: a test scripts the command the
// user picks (0 for none); a menu shown with no scripted answer fails the running test.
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
#define TPM_LEFTALIGN 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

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
// Without TPM_RETURNCMD the chosen command is posted to the owner as WM_COMMAND and the result
// says whether one was chosen; with it the command is returned.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
// The window's system menu (Restore, Move, Size, Minimize, Maximize, Close), made on first use
// and kept with the window; revert drops it. DeleteMenu removes an item (a popup item's menu
// is destroyed with it).
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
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

// Queues the command the next popup menu answers with (0: dismissed).
void ScriptPopupMenuAnswer(UINT command);
std::vector<ShownPopupMenu> ShownPopupMenus();
void ClearPopupMenus();
// Called for a popup menu with no scripted answer; its result answers the menu. The test
// support sets it to fail the running test; the default aborts with a message.
void SetUnscriptedPopupMenuHandler(std::function<UINT(const ShownPopupMenu&)> handler);
// Live menus (for leak checks).
int CountMenus();

}  // namespace velor::controls
