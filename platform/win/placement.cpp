// The cascade of new top-level windows that have no place of their own.
#include "platform/win/placement.h"

#include "platform/win/screen.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <atomic>

namespace velor::platform {

namespace {

// A title bar's height: each window's title stays in sight above the next one.
constexpr int kCascadeStep = 26;

std::atomic<HWND> g_lastCascaded{nullptr};

POINT KeptOnScreen(POINT p, SIZE size)
{
    return POINT{std::max<LONG>(0, std::min<LONG>(p.x, ScreenWidth() - size.cx)),
                 std::max<LONG>(0, std::min<LONG>(p.y, ScreenHeight() - size.cy))};
}

}  // namespace

POINT CascadePosition(HWND owner, SIZE size)
{
    const HWND last = g_lastCascaded.load();
    RECT r;
    if (last && IsWindow(last) && IsWindowVisible(last) && !IsIconic(last) && GetWindowRect(last, &r)) {
        POINT p{r.left + kCascadeStep, r.top + kCascadeStep};
        // Off the bottom or the right: the cascade starts again at the screen's corner.
        if (p.x + size.cx > ScreenWidth() || p.y + size.cy > ScreenHeight())
            p = POINT{kCascadeStep, kCascadeStep};
        return KeptOnScreen(p, size);
    }
    RECT area{0, 0, ScreenWidth(), ScreenHeight()};
    if (owner && IsWindowVisible(owner) && !IsIconic(owner))
        GetWindowRect(owner, &area);
    return KeptOnScreen(POINT{area.left + (area.right - area.left - size.cx) / 2,
                              area.top + (area.bottom - area.top - size.cy) / 2},
                        size);
}

void NoteCascadedWindow(HWND hwnd) { g_lastCascaded.store(hwnd); }

}  // namespace velor::platform
