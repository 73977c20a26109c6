// The SDL2 presenter's popups (menus and drop-down lists, top-level WS_EX_TOOLWINDOW windows):
// while one is open the pointer is grabbed, so that a click on another program's window or on
// the desktop closes it rather than going past it, and a window that moves takes the popups it
// owns along.
#pragma once

#include "platform/win/winuser.h"

#include <map>

struct SDL_Window;

namespace velor::display {

class SdlPopups {
public:
    // `windows`: the presenter's SDL window of each of our windows, which outlives this.
    explicit SdlPopups(const std::map<HWND, SDL_Window*>& windows) : windows_(windows) {}
    ~SdlPopups();

    static bool IsPopup(HWND hwnd);

    // A popup was shown, hidden or destroyed: the grab is taken or let go.
    void Update();
    // A popup opened by a press could not grab while the press held the pointer: tried again.
    void RetryGrab()
    {
        if (wanted_ && !Grabbed())
            Update();
    }
    bool Grabbed() const;
    // A click somewhere else, or the desktop took the keyboard: every open popup closes.
    void CancelAll();

    // A window was made at, or moved to, `corner`: the popups it owns move by as much.
    void Placed(HWND hwnd, POINT corner);
    void Forget(HWND hwnd) { places_.erase(hwnd); }

private:
    void OnGrabbedPointer(int button, bool press, POINT screen, unsigned buttonsHeld);

    const std::map<HWND, SDL_Window*>& windows_;
    std::map<HWND, POINT> places_;  // each window's last top-left corner
    bool wanted_ = false;           // a popup is open: the pointer grab is wanted
};

}  // namespace velor::display
