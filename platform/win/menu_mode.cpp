// The thread's menu mode (menu_mode.h). One per thread: menus are modal on their thread.
#include "platform/win/menu_mode.h"

namespace velor::platform {

namespace {
thread_local MenuMode t_mode;
}

MenuMode EnterMenuMode(HWND owner)
{
    MenuMode previous = t_mode;
    t_mode = MenuMode{true, owner, false};
    return previous;
}

void LeaveMenuMode(const MenuMode& previous) { t_mode = previous; }

bool MenuModeEnded() { return t_mode.active && t_mode.ended; }

void CancelMenuOf(HWND hwnd)
{
    if (t_mode.active && hwnd != nullptr && t_mode.owner == hwnd)
        t_mode.ended = true;
}

}  // namespace velor::platform

BOOL EndMenu()
{
    using velor::platform::t_mode;
    if (!t_mode.active)
        return FALSE;
    t_mode.ended = true;
    return TRUE;
}
