/*
 * Builds the about box on the shared dialog skin: one bitmap serves as the background and for
 * every button state, the close box is its only skin button, and DrawExtra writes the product,
 * version and credit lines centred across the panel, one text height apart, in a shared Persian
 * font.
 */
#include "app/AboutDlg.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/MyAppMessages.h"
#include "app/PersianLiteral.h"
#include "app/VelorApp.h"

namespace {

// The version the hello carries: major 4, build 980116.
constexpr int kVersionMajor = 4;
constexpr int kVersionBuild = 980116;

constexpr RECT kCloseBox{288, 12, 303, 27};
constexpr RECT kPanel{8, 31, 308, 241};
// The lines stand below the sign and the rule that the skin draws in the panel.
constexpr int kLinesTop = 132;

int g_nAboutDlgInstances = 0;
CBitmap g_bmAbout;

}  // namespace

CAboutDlg::CAboutDlg(CWnd* parent) : CMyDialog(IDD_ABOUTBOX, parent)
{
    // The bitmap is shared by all instances: the first one loads it and the destructor of the last
    // one frees it, so two open boxes draw from one object.
    if (g_nAboutDlgInstances++ == 0)
        g_bmAbout.LoadBitmap(157);
}

CAboutDlg::~CAboutDlg()
{
    if (--g_nAboutDlgInstances == 0)
        g_bmAbout.DeleteObject();
}

CString CAboutDlg::ProductLine()
{
    return PersianLiteral(u"پیام‌رسان ولور");
}

CString CAboutDlg::VersionLine()
{
    // Both numbers in the font's Persian digits; digits read left to right in display order.
    return IntToPersianDigits(kVersionMajor) + "." + IntToPersianDigits(kVersionBuild);
}

CString CAboutDlg::CreditLine()
{
    return PersianLiteral(u"گفتگو، صدا و تصویر با دوستان");
}

void CAboutDlg::OnCancel()
{
    EndDialog(IDCANCEL);
    PostMessage(WM_DESTROY, 0, 0);
}

void CAboutDlg::DrawExtra(CDC*, CDC* memoryDC)
{
    // Prefers the first shared font and falls back to the Persian font; with neither, the DC's
    // current font draws the lines and nothing has to be restored.
    HFONT font = g_hFirstSharedFont ? g_hFirstSharedFont : static_cast<HFONT>(g_PersianFontA.GetSafeHandle());
    HGDIOBJ old = font ? ::SelectObject(*memoryDC, font) : nullptr;
    memoryDC->SetBkMode(TRANSPARENT);
    memoryDC->SetTextColor(RGB(0x3A, 0x50, 0x3C));
    // The height of "W" sets the spacing: at a height of 16 the lines fill 132 to 148, 148 to 164
    // and 164 to 180.
    const int lineHeight = memoryDC->GetTextExtent("W", 1).cy;
    const CString lines[] = {ProductLine(), VersionLine(), CreditLine()};
    RECT box{kPanel.left, kLinesTop, kPanel.right, kLinesTop + lineHeight};
    for (const CString& line : lines) {
        memoryDC->DrawText(line, line.GetLength(), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        box.top += lineHeight;
        box.bottom += lineHeight;
    }
    if (old)
        ::SelectObject(*memoryDC, old);
}

CBitmap* CAboutDlg::GetBackgroundBitmap() { return &g_bmAbout; }
CBitmap* CAboutDlg::GetHoverBitmap() { return &g_bmAbout; }
CBitmap* CAboutDlg::GetPressedBitmap() { return &g_bmAbout; }
CBitmap* CAboutDlg::GetGrayedBitmap() { return &g_bmAbout; }

void CAboutDlg::LayoutSkin()
{
    AddSkinButton(IDCANCEL, FALSE, kCloseBox, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, PersianLiteral(u"بستن"));
    m_rcNoDrag1 = kPanel;
}

BOOL CAboutDlg::IsCommandEnabled(UINT)
{
    return TRUE;
}

void ShowAboutDialog(CWnd* parent)
{
    CAboutDlg about(parent);
    about.DoModal();
}
