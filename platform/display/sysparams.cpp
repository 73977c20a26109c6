// The work area: SDL's usable display bounds on a real desktop, the screen headless.
#include "platform/display/sysparams.h"

#include "platform/display/paint.h"
#include "platform/win/screen.h"
#include "platform/win/winbase.h"

#include <SDL.h>

#include <mutex>

namespace {

// g_lock guards g_headlessArea, which SetHeadlessWorkArea writes and HeadlessWorkArea reads,
// possibly from different threads.
std::mutex g_lock;
RECT g_headlessArea{};

RECT HeadlessWorkArea()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Only a rectangle with positive width and height counts; the zero default or any empty
    // rectangle falls back to the whole screen.
    if (g_headlessArea.right > g_headlessArea.left && g_headlessArea.bottom > g_headlessArea.top)
        return g_headlessArea;
    return RECT{0, 0, velor::platform::ScreenWidth(), velor::platform::ScreenHeight()};
}

}  // namespace

void velor::platform::SetHeadlessWorkArea(const RECT& area)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_headlessArea = area;
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID param, UINT)
{
    if (action != SPI_GETWORKAREA || param == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT area = HeadlessWorkArea();
    SDL_Rect usable;
    // On the SDL display the first display's usable bounds replace the headless area, turning x,
    // y, w, h into left, top, right, bottom: {0, 30, 1920, 1020} becomes {0, 30, 1920, 1050}. If
    // SDL's query fails, the headless area stands.
    if (velor::platform::UsingSdlDisplay() && SDL_GetDisplayUsableBounds(0, &usable) == 0)
        area = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    *static_cast<RECT*>(param) = area;
    return TRUE;
}
