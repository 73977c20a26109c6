// Popups on the SDL2 presenter: the pointer grab while one is open, and popups that follow
// their window.
#include "platform/display/sdl_popups.h"

#include "platform/display/desktop_x11.h"
#include "platform/display/display_internal.h"
#include "platform/win/winbase.h"

#include <SDL.h>

#include <vector>

namespace velor::display {

namespace {

constexpr unsigned kLeftHeld = 1u << 8, kRightHeld = 1u << 10;  // X's Button1Mask, Button3Mask

}  // namespace

SdlPopups::~SdlPopups() { X11UngrabPointer(); }

bool SdlPopups::IsPopup(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0; }

bool SdlPopups::Grabbed() const { return X11PointerGrabbed(); }

void SdlPopups::Update()
{
    wanted_ = false;
    for (auto& [h, w] : windows_)
        if (IsPopup(h) && IsWindowVisible(h))
            wanted_ = true;
    if (!wanted_) {
        X11UngrabPointer();
        return;
    }
    if (X11PointerGrabbed())
        return;
    SDL_CaptureMouse(SDL_FALSE);  // SDL's own grab would stand in the way
    X11GrabPointer(windows_.begin()->second, [this](const GrabbedPointer& p) {
        OnGrabbedPointer(p.button, p.press, POINT{p.x, p.y}, p.buttonsHeld);
    });
}

// What the grab saw, as the mouse messages of our windows. A press outside all of them goes to
// a menu (it holds the capture and ends on a press outside); with no menu, the open lists close
// and the press goes no further.
void SdlPopups::OnGrabbedPointer(int button, bool press, POINT screen, unsigned held)
{
    UINT msg = WM_MOUSEMOVE;
    if (button == 1 || button == 3) {
        const bool left = button == 1;
        msg = left ? (press ? WM_LBUTTONDOWN : WM_LBUTTONUP) : (press ? WM_RBUTTONDOWN : WM_RBUTTONUP);
        const unsigned bit = left ? kLeftHeld : kRightHeld;
        held = press ? (held | bit) : (held & ~bit);
    } else if (button != 0) {
        return;  // the wheel and the middle button
    }
    const WPARAM keys = ((held & kLeftHeld) ? 0x0001 : 0) | ((held & kRightHeld) ? 0x0002 : 0);  // MK_LBUTTON, MK_RBUTTON
    if (press && !WindowFromPoint(screen) && !GetCapture()) {
        CancelAll();
        return;
    }
    DeliverMouse(msg, screen, keys);
}

void SdlPopups::CancelAll()
{
    std::vector<HWND> popups;
    for (auto& [h, w] : windows_)
        if (IsPopup(h) && IsWindowVisible(h))
            popups.push_back(h);
    for (HWND h : popups)
        if (IsWindow(h))
            SendMessageA(h, WM_CANCELMODE, 0, 0);
}

void SdlPopups::Placed(HWND owner, POINT corner)
{
    auto [at, added] = places_.try_emplace(owner, corner);
    if (added || (at->second.x == corner.x && at->second.y == corner.y))
        return;
    const int dx = corner.x - at->second.x, dy = corner.y - at->second.y;
    at->second = corner;
    if (IsPopup(owner))
        return;
    std::vector<HWND> popups;
    for (auto& [h, w] : windows_)
        if (IsPopup(h) && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == owner)
            popups.push_back(h);
    for (HWND h : popups) {
        RECT r;
        GetWindowRect(h, &r);
        SetWindowPos(h, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace velor::display
