/*
 * Thin wrappers that look a dialog's child up by id with GetDlgItem and quietly do nothing, or
 * answer FALSE or 0, when that id is absent, so callers can touch controls a template may lack.
 * The combo helpers read entry text into a buffer sized from CB_GETLBTEXTLEN. The font helper
 * reads the dialog template from the executable's resources and sends one cached font to the
 * dialog and each child.
 */
#include "Webcam/DialogControls.h"

#include "platform/display/paint.h"

#include "platform/framework/dialog.h"

#include <map>
#include <string>
#include <utility>

namespace webcam_controls {

void Enable(HWND dialog, int id, BOOL enable)
{
    HWND control = ::GetDlgItem(dialog, id);
    // A missing control changes nothing. Below, EnableWindow answers nonzero when the control was
    // disabled before, so comparing it with !enable holds only when the state really changes, and
    // only then is a repaint asked for.
    if (!control)
        return;
    // The layer's controls do not repaint themselves on WM_ENABLE: the new look is asked for.
    if (::EnableWindow(control, enable) != !enable)
        ::InvalidateRect(control, nullptr, TRUE);
}

void Show(HWND dialog, int id, BOOL show)
{
    if (HWND control = ::GetDlgItem(dialog, id))
        ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void Check(HWND dialog, int id, BOOL checked)
{
    if (HWND control = ::GetDlgItem(dialog, id))
        ::SendMessageA(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

BOOL IsChecked(HWND dialog, int id)
{
    HWND control = ::GetDlgItem(dialog, id);
    // FALSE for a missing control; an indeterminate box also counts as unchecked.
    return control && ::SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetText(HWND dialog, int id, LPCSTR text)
{
    if (HWND control = ::GetDlgItem(dialog, id))
        ::SetWindowTextA(control, text);
}

BOOL SelectComboText(HWND dialog, int id, LPCSTR text)
{
    HWND control = ::GetDlgItem(dialog, id);
    if (!control)
        return FALSE;
    // CB_ERR (-1) on failure leaves the loop with nothing to do.
    const int count = static_cast<int>(::SendMessageA(control, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const int length = static_cast<int>(::SendMessageA(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0));
        if (length < 0)
            continue;
        // One byte more for the terminating NUL that CB_GETLBTEXT writes; the resize below drops
        // it again.
        std::string entry(static_cast<size_t>(length) + 1, '\0');
        ::SendMessageA(control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry.data()));
        entry.resize(static_cast<size_t>(length));
        // The comparison is exact and case-sensitive, and the first matching entry is the one
        // selected.
        if (entry == text) {
            ::SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return TRUE;
        }
    }
    // With no match the current selection is left as it was.
    return FALSE;
}

void ApplyTemplateFont(HWND dialog, UINT templateId)
{
    HRSRC res = ::FindResourceA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), RT_DIALOG);
    const auto* t = res ? static_cast<LPCDLGTEMPLATE>(::LockResource(::LoadResource(::GetModuleHandleA(nullptr), res)))
                        : nullptr;
    // A template without a face or with a size of 0 keeps the dialog's present font.
    if (!t || t->fontFace.empty() || t->fontSize <= 0)
        return;
    static std::map<std::pair<std::string, int>, HFONT> fonts;
    HFONT& font = fonts[{t->fontFace, t->fontSize}];
    // Points to pixels at 96 dpi, rounded by adding half of 72: 8 pt gives (768 + 36) / 72 = 11, 9
    // pt gives 900 / 72 = 12. The negative height asks for that character height.
    if (!font)
        font = ::CreateFontA(-(t->fontSize * 96 + 36) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             t->fontFace.c_str());
    // A failed CreateFontA leaves null in the cache, so the next call tries again.
    if (!font)
        return;
    ::SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Only direct children get the font, not their own children.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

int ComboNumber(HWND dialog, int id)
{
    HWND control = ::GetDlgItem(dialog, id);
    if (!control)
        return 0;
    const int selected = static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
    if (selected < 0)
        return 0;
    const int length = static_cast<int>(::SendMessageA(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0));
    // At most six characters, so the largest value, 999999, fits an int; an empty entry or CB_ERR
    // gives 0.
    if (length <= 0 || length > 6)
        return 0;
    std::string entry(static_cast<size_t>(length) + 1, '\0');
    ::SendMessageA(control, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(static_cast<size_t>(length));
    int value = 0;
    for (char c : entry) {
        // A sign, space or any other non-digit makes the whole entry 0; "0" itself also gives 0.
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    // For "15": 0 * 10 + 1 = 1, then 1 * 10 + 5 = 15.
    return value;
}

}  // namespace webcam_controls
