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
// The face name of a font ("" for none), which chooses the code of a control's text.
std::string FaceOfFont(HFONT font);

// WM_COMMAND with a notification code to the control's parent.
void NotifyParent(HWND control, UINT code);

// Offers text that an edit cannot hold in the code of its font to the edit's parent
// (EN_FOREIGNTEXT); true when the parent took it. Text the code holds is never offered.
bool OfferForeignText(HWND edit, HFONT font, const std::u16string& text, bool pasted);

// Makes the clipboard the system's while the SDL2 backend is on, and the process's own
// otherwise (display_clipboard.cpp).
void InstallDisplayClipboard();

// Key messages that reach a control keep GetKeyState current.
void TrackKeys(UINT message, WPARAM wParam);

// The part of a control's procedure every control shares: key tracking and the reflected
// messages no handler took. Returns true when it answered the message.
bool CommonControlMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT* result);

// Fills `rect` with the brush the parent chooses through WM_CTLCOLOR* (the DC is given the
// default colours first, for the parent to change), or with the default background when the
// parent leaves it to the control.
void FillCtlColor(HWND control, UINT message, HDC dc, const RECT& rect, COLORREF textDefault,
                  COLORREF backDefault);

void FillSolid(HDC dc, const RECT& rect, COLORREF color);

// Draws a bitmap at its own size at the top left of `box`, or centred in it; `offset` moves it
// down and right (a pressed button's picture).
void DrawBitmap(HDC dc, HBITMAP bitmap, const RECT& box, bool centred, int offset = 0);

// True when the window's class runs `proc` (its own procedure may be a subclass's).
bool ClassProcIs(HWND hwnd, WNDPROC proc);

// The data of a control whose class runs `proc`; null for any other window.
template <class T>
T* DataOf(HWND hwnd, WNDPROC proc)
{
    return ClassProcIs(hwnd, proc) ? Data<T>(hwnd) : nullptr;
}

// Drops the scroll-bar state of a window that is going away.
void ForgetScrollBars(HWND hwnd);
// The thumb's place while it is dragged (SIF_TRACKPOS).
void SetScrollTrackPos(HWND hwnd, int bar, int pos);
// Makes, places or removes the bar controls of a window's standard bars to match its
// WS_HSCROLL and WS_VSCROLL (the controls call it when their size or bars change).
void SyncStandardBars(HWND hwnd);
void ForgetStandardBars(HWND hwnd);
// The client area less the standard bars: the part a window's content shows in. The vertical
// bar stands at the left of a right-to-left window.
RECT ContentRect(HWND hwnd);

// WM_SETTEXT of a control that draws its window text: the text is kept and the control repaints.
LRESULT SetTextAndRepaint(HWND hwnd, WPARAM wParam, LPARAM lParam);

// STM_SETIMAGE and BM_SETIMAGE: a bitmap, the one kind of image the controls draw, takes the
// place of the one shown; the old one is returned.
LRESULT SetBitmapImage(HWND hwnd, HBITMAP& bitmap, WPARAM type, LPARAM image);

// WM_SETFONT of a control that draws with the font it is given: it keeps the font and repaints
// when lParam asks for it.
LRESULT KeepFont(HWND hwnd, HFONT& font, WPARAM wParam, LPARAM lParam);

// The window procedure of a control whose per-window data is a `T`. It answers what every
// control answers alike (CommonControlMessage; WM_ERASEBKGND, as each paints its whole client
// area in WM_PAINT) and runs the data's life: a new `T` before WM_NCCREATE reaches `Handle`,
// and at WM_NCDESTROY the `T` deleted (its destructor frees what it owns) with the window's
// scroll-bar state. A message with no data to go with (one sent before WM_NCCREATE) gets
// DefWindowProcA; every other one goes to `Handle` with the data.
template <class T, LRESULT (*Handle)(HWND, T&, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT common = 0;
    if (CommonControlMessage(hwnd, message, wParam, lParam, &common))
        return common;
    if (message == WM_NCCREATE)
        SetData(hwnd, new T);
    T* data = Data<T>(hwnd);
    if (!data)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetData<T>(hwnd, nullptr);
        delete data;
        ForgetScrollBars(hwnd);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return Handle(hwnd, *data, message, wParam, lParam);
}

// One WM_PAINT of a control, from BeginPaint to EndPaint: the DC, the client rectangle, and the
// control's font while it is selected (put back before EndPaint). When BeginPaint gives no DC
// there is nothing to draw and no EndPaint.
class PaintScope {
public:
    explicit PaintScope(HWND hwnd);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    explicit operator bool() const { return dc_ != nullptr; }
    HDC Dc() const { return dc_; }
    RECT Client() const { return client_; }
    // Selects the control's font (the GUI font when it was given none) until the paint ends.
    void SelectFont(HFONT font);

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_ = nullptr;
    RECT client_{};
    bool fontSelected_ = false;
    HGDIOBJ oldFont_ = nullptr;
};

}  // namespace velor::controls::detail
