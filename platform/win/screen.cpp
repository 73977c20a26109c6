// The headless screen and the system metrics derived from it.
#include "platform/win/screen.h"
#include "platform/win/winuser.h"

#include <atomic>

namespace {

std::atomic<int> g_width{1024};
std::atomic<int> g_height{768};

}  // namespace

void velor::platform::SetScreenSize(int width, int height)
{
    g_width = width;
    g_height = height;
}

int velor::platform::ScreenWidth()
{
    return g_width.load();
}

int velor::platform::ScreenHeight()
{
    return g_height.load();
}

// The fixed metrics are those of the classic desktop the program was laid out for.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return g_width.load();
    case SM_CYSCREEN:
        return g_height.load();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 16;
    case SM_CYCAPTION:
    case SM_CYMENU:
        return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}
