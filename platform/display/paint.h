// Windows on a screen: painting (WM_PAINT with invalidation, BeginPaint/EndPaint, GetDC),
// window flashing, and the two display backends. Headless (the default in tests): every window
// paints into an in-memory surface that a test reads or saves as PNG, and input is injected.
// SDL2: top-level windows are real windows; mouse and keyboard arrive as window messages.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"
#include "platform/win/backend.h"
#include "platform/win/winuser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL UpdateWindow(HWND hwnd);
// RedrawWindow: invalidates (with erase when asked) and paints at once with RDW_UPDATENOW.
#define RDW_INVALIDATE 0x0001
#define RDW_ERASE 0x0004
#define RDW_UPDATENOW 0x0100
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
HWND WindowFromPoint(POINT point);
BOOL GetCursorPos(LPPOINT point);

struct FLASHWINFO {
    UINT cbSize;
    HWND hwnd;
    DWORD dwFlags;
    UINT uCount;
    DWORD dwTimeout;
};
#define FLASHW_STOP 0
#define FLASHW_CAPTION 0x00000001
#define FLASHW_TRAY 0x00000002
#define FLASHW_ALL (FLASHW_CAPTION | FLASHW_TRAY)
#define FLASHW_TIMER 0x00000004
#define FLASHW_TIMERNOFG 0x0000000C
BOOL FlashWindowEx(const FLASHWINFO* info);
BOOL FlashWindow(HWND hwnd, BOOL invert);

namespace velor::platform {

// The headless backend; attached by the first call and by default when nothing else is.
void UseHeadlessDisplay();
// The SDL2 backend (SDL picks the video driver: SDL_VIDEODRIVER=offscreen or dummy work
// without a screen). False when SDL cannot start video; the headless backend stays then.
bool UseSdlDisplay();
void DetachDisplay();
bool UsingSdlDisplay();

// What the window shows: its surface with its visible children drawn over it.
std::shared_ptr<Surface> CaptureWindow(HWND hwnd);
bool SaveWindowPng(HWND hwnd, const std::string& path);

// Headless input: the message goes to the window under the screen point (or to the capture
// window), in its client coordinates, through the queue, as a real mouse would send it.
// WM_MOUSELEAVE is posted to a tracking window the pointer left.
void InjectMouse(UINT message, POINT screenPoint, WPARAM keys = 0);
// The same with a point in the client coordinates of `hwnd`.
void InjectMouseAt(HWND hwnd, UINT message, POINT clientPoint, WPARAM keys = 0);
void InjectKey(HWND hwnd, UINT message, WPARAM key);

// The system's text clipboard while the SDL2 backend is on (false without it): UTF-8 text with
// LF line ends, as the system holds it (platform/controls turns it into the program's text).
bool SetDisplayClipboardText(const std::string& utf8);
bool GetDisplayClipboardText(std::string* utf8);  // false: no backend, or no text
// Called on the caller's thread after UseSdlDisplay, UseHeadlessDisplay or DetachDisplay
// changed the backend, with whether it is SDL2 now (the controls switch their clipboard).
using DisplayChangedHook = void (*)(bool sdl);
void SetDisplayChangedHook(DisplayChangedHook hook);

// Things a test looks at.
int MoveRequests(HWND hwnd);     // WM_SYSCOMMAND SC_MOVE (drag) requests the window got
DWORD FlashFlags(HWND hwnd);     // the last FlashWindowEx flags (0: not flashing)
int PaintCount(HWND hwnd);       // WM_PAINTs that reached BeginPaint

}  // namespace velor::platform
