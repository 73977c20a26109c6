// Internal to platform/display: what the SDL2 presenter needs from the common backend.
#pragma once

#include "platform/display/paint.h"

namespace velor::display {


// A backend that shows windows somewhere. The headless one shows nothing.
class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void Shown(HWND, bool) {}
    virtual void Moved(HWND) {}
    virtual void Destroyed(HWND) {}
    virtual void TextChanged(HWND) {}
    // The top-level window's pixels changed.
    virtual void Present(HWND) {}
    virtual void StartMove(HWND) {}
    virtual void Flash(HWND, DWORD) {}
    // A top-level window came to the top of the Z order (activation, SetWindowPos).
    virtual void Raised(HWND) {}
    // The program made a window the active one (null: none).
    virtual void Activated(HWND) {}
    virtual void CaptureChanged() {}
};

void SetPresenter(Presenter* presenter);  // null: headless
// The pointer moved to or clicked at a screen point: the shared delivery of mouse input. A
// button-down that the display counts as the second click of a pair (`secondClick`) reaches a
// window whose class has CS_DBLCLKS as the button's double click.
void DeliverMouse(UINT message, POINT screen, WPARAM keys, bool secondClick = false);
HWND TopLevelOf(HWND hwnd);
// The pointer seen at a screen point by a window that is not ours to deliver to (the tray
// icon): GetCursorPos answers it, as the menu that a click opens is placed there.
void NotePointerAt(POINT screen);

std::unique_ptr<Presenter> MakeSdlPresenter();  // null when SDL video cannot start


}  // namespace velor::display

struct SDL_Window;

namespace velor::display {

// The descriptor of the display connection behind the window (X11, Wayland), or -1 for a
// driver that has none.
int DisplayConnectionFd(SDL_Window* window);

}  // namespace velor::display
