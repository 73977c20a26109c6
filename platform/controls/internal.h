// Shared pieces of the controls' implementations; nothing outside platform/controls includes it.
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/gdi/wingdi.h"

#include <string>

namespace velor::controls::detail {

// Per-window data of a control lives behind the first pointer-sized extra slot of the window.
constexpr int kDataSlot = 0;
constexpr int kExtraBytes = static_cast<int>(sizeof(LONG_PTR));

template <class T>
T* Data(HWND hwnd)
{
    return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, kDataSlot));
}
template <class T>
void SetData(HWND hwnd, T* data)
{
    SetWindowLongPtrA(hwnd, kDataSlot, reinterpret_cast<LONG_PTR>(data));
}

// Registers a control class with a data slot; the class brush is the given system colour.
void RegisterControlClass(const char* name, WNDPROC proc, int backgroundColor, UINT style = 0);

// The font a control draws with: the one it was given by WM_SETFONT, else the GUI font.
HFONT ControlFont(HFONT font);

// Width in pixels of text in a font (one measuring DC per thread).
int TextWidth(HFONT font, const char* text, int length);
inline int TextWidth(HFONT font, const std::string& text)
{
    return TextWidth(font, text.data(), static_cast<int>(text.size()));
}
int FontHeight(HFONT font);

// WM_COMMAND with a notification code to the control's parent.
void NotifyParent(HWND control, UINT code);

// Connects the keyboard and the clipboard to the display backends (keymap.cpp): the SDL2
// backend's key translator, TranslateMessage's key characters, and the system clipboard
// while the SDL2 backend is on.
void InstallDisplayHooks();

// Key messages that reach a control keep GetKeyState current.
void TrackKeys(UINT message, WPARAM wParam);

// The part of a control's procedure every control shares: key tracking and the reflected
// messages no handler took. Returns true when it answered the message.
bool CommonControlMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT* result);

// The brush and colours a parent chooses through WM_CTLCOLOR*; the DC is prepared with the
// given defaults first. Null when the parent leaves it to the default.
HBRUSH AskCtlColor(HWND control, UINT message, HDC dc, COLORREF textDefault,
                   COLORREF backDefault);

void FillSolid(HDC dc, const RECT& rect, COLORREF color);

// True when the window's class runs `proc` (its own procedure may be a subclass's).
bool ClassProcIs(HWND hwnd, WNDPROC proc);

// Drops the scroll-bar state of a window that is going away.
void ForgetScrollBars(HWND hwnd);

// The edit control's procedure, which the rich edit extends.
LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace velor::controls::detail
