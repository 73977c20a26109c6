// Menus as the skinned windows use them so far: the window's system menu (its standard
// commands), item states and popup tracking. Headless, a tracked popup menu answers with the
// command a test scripted (ScriptPopupMenuAnswer); unscripted, it is dismissed (0) and
// recorded, so a test sees that a menu was shown.
#pragma once

#include "platform/res/resource.h"
#include "platform/win/winuser.h"

#include <string>
#include <vector>

#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_ENABLED 0x0000

#define TPM_LEFTALIGN 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_NONOTIFY 0x0080
#define TPM_RETURNCMD 0x0100

HMENU GetSystemMenu(HWND hwnd, BOOL revert);
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT id, UINT enable);
int GetMenuItemCount(HMENU menu);
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

namespace velor::controls {

struct ShownPopupMenu {
    HMENU menu;
    HWND owner;
    POINT at;
    UINT flags;
    std::vector<UINT> enabledIds;  // the commands that were enabled when it was shown
};
// Queues the command that the next tracked popup menu returns (0: dismissed).
void ScriptPopupMenuAnswer(UINT command);
std::vector<ShownPopupMenu> ShownPopupMenus();
void ClearPopupMenus();

}  // namespace velor::controls
