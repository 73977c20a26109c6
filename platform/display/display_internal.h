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
    virtual void CaptureChanged() {}
};

void SetPresenter(Presenter* presenter);  // null: headless
// The pointer moved to or clicked at a screen point: the shared delivery of mouse input.
void DeliverMouse(UINT message, POINT screen, WPARAM keys);
HWND TopLevelOf(HWND hwnd);

std::unique_ptr<Presenter> MakeSdlPresenter();  // null when SDL video cannot start

}  // namespace velor::display
