/*
 * Measures and paints owner-drawn menu items whose text is a shortcut and a label separated by a
 * tab. Measuring and drawing split the text the same way, so the width MeasureMenuLabel reserves
 * fits what DrawMenuLabel lays out. The label sits at the right and the shortcut at the left, each
 * kept kTextMargin from the item's edges. Measuring borrows a screen DC with the font selected;
 * drawing uses the item's DC and restores its font, background mode and text colour.
 */
#include "app/MenuItemPainter.h"

#include "platform/display/paint.h"
#include "platform/gdi/wingdi.h"

namespace {

// Width added to every measured item beyond its texts and its two margins.
constexpr int kWidthSpare = 5;
constexpr int kTextMargin = 4;  // between the item's edges and its texts

// Splits "shortcut\tlabel" (or a bare label) into its two parts.
void SplitItemText(const CString& text, CString& shortcut, CString& label)
{
    // Only the first tab splits, so any later tab stays in the label; "Ctrl+S\tSave" gives
    // shortcut "Ctrl+S" and label "Save".
    const int tab = text.Find('\t');
    if (tab < 0) {
        shortcut.Empty();
        label = text;
        return;
    }
    shortcut = text.Left(tab);
    label = text.Mid(tab + 1);
}

// The default item's label is drawn twice, one pixel apart, as bold: the menus use one font.
void DrawTexts(HDC dc, RECT rc, const CString& shortcut, const CString& label, bool bold)
{
    // The rectangle is a copy, so narrowing it by the margins leaves the caller's rectangle as it
    // was.
    rc.left += kTextMargin;
    rc.right -= kTextMargin;
    const UINT line = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    DrawTextA(dc, label, label.GetLength(), &rc, line | DT_RIGHT);
    if (bold) {
        RECT shifted = rc;
        // The second pass ends one pixel further left, which thickens the right-aligned label by
        // one pixel towards the left.
        shifted.right -= 1;
        DrawTextA(dc, label, label.GetLength(), &shifted, line | DT_RIGHT);
    }
    if (!shortcut.IsEmpty())
        DrawTextA(dc, shortcut, shortcut.GetLength(), &rc, line | DT_LEFT);
}

}  // namespace

void MeasureMenuLabel(MEASUREITEMSTRUCT* item, const CString& text, HFONT font)
{
    HDC dc = GetDC(nullptr);
    // The font must be selected before measuring, or the extents would come from the DC's default
    // font.
    HGDIOBJ old = SelectObject(dc, font);
    CString shortcut, label;
    SplitItemText(text, shortcut, label);
    SIZE labelSize{0, 0}, shortcutSize{0, 0}, gap{0, 0};
    GetTextExtentPoint32A(dc, label, label.GetLength(), &labelSize);
    int width = labelSize.cx;
    if (!shortcut.IsEmpty()) {
        // The tab keeps the two apart by the width of a few blanks.
        GetTextExtentPoint32A(dc, shortcut, shortcut.GetLength(), &shortcutSize);
        GetTextExtentPoint32A(dc, "    ", 4, &gap);
        width += shortcutSize.cx + gap.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Worked example: a 60-pixel label with no shortcut gives 60 + 5 + 2 * 4 = 73 pixels.
    item->itemWidth = static_cast<UINT>(width + kWidthSpare + 2 * kTextMargin);
    item->itemHeight = static_cast<UINT>(GetSystemMetrics(SM_CYMENU));
}

void DrawMenuLabel(const DRAWITEMSTRUCT* item, const CString& text, HFONT font)
{
    HDC dc = item->hDC;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const bool grayed = (item->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    // The whole item is filled first, so the texts are drawn over a fresh highlight or menu
    // background.
    FillRect(dc, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    HGDIOBJ old = SelectObject(dc, font);
    // A transparent background keeps the second pass of a bold label, and the grey pass over the
    // white shadow, from erasing what was drawn before.
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    CString shortcut, label;
    SplitItemText(text, shortcut, label);
    const bool bold = (item->itemState & ODS_DEFAULT) != 0;
    if (grayed) {
        RECT shadow = item->rcItem;
        // The shadow is the item's rectangle moved one pixel right and down. It is drawn first, so
        // the grey text lands on top of it.
        shadow.left += 1, shadow.right += 1, shadow.top += 1, shadow.bottom += 1;
        const COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
        DrawTexts(dc, shadow, shortcut, label, bold);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTexts(dc, item->rcItem, shortcut, label, bold);
        SetTextColor(dc, oldColour);
    } else {
        const COLORREF oldColour = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        DrawTexts(dc, item->rcItem, shortcut, label, bold);
        SetTextColor(dc, oldColour);
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, old);
}
