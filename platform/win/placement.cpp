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

// One step down and right; off the bottom or the right, the cascade starts again at the
// screen's corner.
POINT NextStep(POINT p, SIZE size)
{
    p = POINT{p.x + kCascadeStep, p.y + kCascadeStep};
    if (p.x + size.cx > ScreenWidth() || p.y + size.cy > ScreenHeight())
        p = POINT{kCascadeStep, kCascadeStep};
    return KeptOnScreen(p, size);
}

struct Taken {
    POINT at;
    bool taken = false;
};

BOOL CALLBACK FindTaken(HWND hwnd, LPARAM lParam)
{
    auto* t = reinterpret_cast<Taken*>(lParam);
    RECT r;
    if (IsWindowVisible(hwnd) && !IsIconic(hwnd) && GetWindowRect(hwnd, &r) && r.left == t->at.x && r.top == t->at.y) {
        t->taken = true;
        return FALSE;
    }
    return TRUE;
}

// True when a visible top-level window has its corner there already.
bool CornerTaken(POINT at)
{
    Taken t{at};
    EnumWindows(FindTaken, reinterpret_cast<LPARAM>(&t));
    return t.taken;
}

}  // namespace

POINT CascadePosition(HWND owner, SIZE size)
{
    const HWND last = g_lastCascaded.load();
    RECT r;
    POINT p;
    if (last && IsWindow(last) && IsWindowVisible(last) && !IsIconic(last) && GetWindowRect(last, &r)) {
        p = NextStep(POINT{r.left, r.top}, size);
    } else {
        RECT area{0, 0, ScreenWidth(), ScreenHeight()};
        if (owner && IsWindowVisible(owner) && !IsIconic(owner))
            GetWindowRect(owner, &area);
        p = KeptOnScreen(POINT{area.left + (area.right - area.left - size.cx) / 2,
                               area.top + (area.bottom - area.top - size.cy) / 2},
                         size);
    }
    // The last one closed while earlier ones are still open: the new one still covers none.
    for (int tries = 0; tries < 64 && CornerTaken(p); ++tries)
        p = NextStep(p, size);
    return p;
}

void NoteCascadedWindow(HWND hwnd) { g_lastCascaded.store(hwnd); }

}  // namespace velor::platform
