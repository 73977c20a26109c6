// The skinned message box.
#include "GUIClasses/MyAppMessages.h"

#include "GUIClasses/PersianText.h"
#include "platform/framework/winapp.h"

#include <algorithm>
#include <memory>

HFONT g_hFirstSharedFont = nullptr;

// One set of whole-box bitmaps, shared by the open boxes that use it and deleted with the last.
// Each kind has its own set, so boxes of different kinds open at once each show their own
// buttons.
struct CMyAppMessages::SkinSet {
    UINT background, hover, pressed;
    CBitmap bmBackground, bmHover, bmPressed;
    int uses = 0;
};

namespace {

// Tooltips of the close box and the first button, in the font's code: "انصراف" and "تایید".
const CString& CloseTip()
{
    static const CString tip = ReorderForDisplay(CString("\xC7\xE4\xD5\xD1\xC7\xDD"));
    return tip;
}
const CString& FirstButtonTip()
{
    static const CString tip = ReorderForDisplay(CString("\xCA\xC7\xED\xED\xCF"));
    return tip;
}

constexpr RECT kCloseBox{288, 12, 303, 26};

// The text's place on the skin, and the row of the skin's text panel that a taller box repeats
// (the panel continues down with its sides); everything below it moves down.
constexpr int kTextLeft = 12, kTextTop = 36, kTextRight = 304, kTextBottom = 144;
constexpr int kStretchRow = 120;
// A grown box stays this far inside the screen's height.
constexpr int kScreenMargin = 40;
constexpr UINT kTextFormat = DT_CENTER | DT_WORDBREAK;

// The box's font, or an equal one made for the caller (deleted by the caller).
HFONT BoxFont(HFONT* own)
{
    *own = nullptr;
    if (g_hFirstSharedFont)
        return g_hFirstSharedFont;
    return *own = ::CreateFontA(-13, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
}

// A copy of `source` that is `extra` rows taller: the rows from kStretchRow down move down by
// `extra`, and row kStretchRow fills the gap.
bool MakeTaller(CBitmap& source, CBitmap& out, int extra)
{
    BITMAP bm{};
    if (!source.m_hObject || !source.GetBitmap(&bm) || bm.bmHeight <= kStretchRow)
        return false;
    HDC from = ::CreateCompatibleDC(nullptr);
    HDC to = ::CreateCompatibleDC(nullptr);
    HBITMAP taller = ::CreateCompatibleBitmap(from, bm.bmWidth, bm.bmHeight + extra);
    bool done = false;
    if (from && to && taller) {
        HGDIOBJ oldFrom = ::SelectObject(from, source.m_hObject);
        HGDIOBJ oldTo = ::SelectObject(to, taller);
        ::BitBlt(to, 0, 0, bm.bmWidth, kStretchRow, from, 0, 0, SRCCOPY);
        ::StretchBlt(to, 0, kStretchRow, bm.bmWidth, extra, from, 0, kStretchRow, bm.bmWidth, 1, SRCCOPY);
        ::BitBlt(to, 0, kStretchRow + extra, bm.bmWidth, bm.bmHeight - kStretchRow, from, 0, kStretchRow, SRCCOPY);
        ::SelectObject(from, oldFrom);
        ::SelectObject(to, oldTo);
        out.DeleteObject();
        done = out.Attach(taller);
    }
    if (!done && taller)
        ::DeleteObject(taller);
    if (from)
        ::DeleteDC(from);
    if (to)
        ::DeleteDC(to);
    return done;
}

}  // namespace

namespace {

CMyAppMessages::SkinSet g_setTwo{224, 226, 225, {}, {}, {}, 0};
CMyAppMessages::SkinSet g_setOne{227, 229, 228, {}, {}, {}, 0};
CMyAppMessages::SkinSet g_setThree{232, 230, 231, {}, {}, {}, 0};

CMyAppMessages::SkinSet* SetOfKind(int kind)
{
    switch (kind) {
    case 0: return &g_setOne;
    case 1:
    case 4: return &g_setTwo;
    case 3:
    case 6: return &g_setThree;
    default: return nullptr;  // kinds 2 and 5 have no skin
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(CMyAppMessages, CMyDialog)
    ON_COMMAND(10, &CMyAppMessages::OnThirdButton)
    ON_COMMAND(7, &CMyAppMessages::OnSecondButton)
    ON_COMMAND(6, &CMyAppMessages::OnFirstButton)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CMyAppMessages::CMyAppMessages(CWnd* parent) : CMyDialog(IDD_APP_MESSAGES, parent) {}

CMyAppMessages::~CMyAppMessages()
{
    // A box that never got WM_DESTROY (its window was never made) holds no use.
}

int CMyAppMessages::ShowAppMessage(CWnd* parent, const CString& text, const CString& caption, int kind, BOOL allowClose)
{
    auto box = std::make_unique<CMyAppMessages>(parent);
    box->m_nKind = kind;
    box->m_bCloseNotAllowed = !allowClose;
    CString title = caption;
    if (title.GetLength() == 0 && AfxGetApp() && AfxGetApp()->m_pMainWnd && AfxGetApp()->m_pMainWnd->m_hWnd)
        AfxGetApp()->m_pMainWnd->GetWindowText(title);
    box->m_strCaption = title;
    box->m_strText = text;
    return int(box->DoModal());
}

int CMyAppMessages::SkinSetUses(int kind)
{
    SkinSet* set = SetOfKind(kind);
    return set ? set->uses : 0;
}

BOOL CMyAppMessages::OnInitDialog()
{
    // A text longer than the skin's text panel makes the box taller, as far as the screen
    // allows, so that the reader sees all of it: the buttons (laid out by the base) move down.
    const int room = kTextBottom - kTextTop;
    const int screenRoom = ::GetSystemMetrics(SM_CYSCREEN) - kScreenMargin - 190;
    m_nExtraHeight = std::clamp(TextHeight(kTextRight - kTextLeft) - room, 0, std::max(0, screenRoom));
    CMyDialog::OnInitDialog();
    if (SkinSet* set = SetOfKind(m_nKind)) {
        if (set->uses++ == 0) {
            set->bmBackground.LoadBitmap(set->background);
            set->bmHover.LoadBitmap(set->hover);
            set->bmPressed.LoadBitmap(set->pressed);
        }
        m_pSkinSet = set;
    }
    if (m_nExtraHeight > 0)
        GrowSkin();
    return FALSE;
}

int CMyAppMessages::TextHeight(int width)
{
    HFONT own = nullptr;
    HFONT font = BoxFont(&own);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font);
    RECT r{0, 0, width, 0};
    ::DrawTextA(dc, m_strText, m_strText.GetLength(), &r, kTextFormat | DT_CALCRECT);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    if (own)
        ::DeleteObject(own);
    return r.bottom - r.top;
}

void CMyAppMessages::GrowSkin()
{
    if (m_pSkinSet) {
        MakeTaller(m_pSkinSet->bmBackground, m_bmGrownBackground, m_nExtraHeight);
        MakeTaller(m_pSkinSet->bmHover, m_bmGrownHover, m_nExtraHeight);
        MakeTaller(m_pSkinSet->bmPressed, m_bmGrownPressed, m_nExtraHeight);
    }
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    int height = r.bottom - r.top + m_nExtraHeight;
    if (m_bmGrownBackground.m_hObject) {
        BITMAP bm{};
        m_bmGrownBackground.GetBitmap(&bm);
        height = bm.bmHeight;
    }
    // Up as far as needed to stay on the screen.
    const int top = std::max(0, std::min(int(r.top), ::GetSystemMetrics(SM_CYSCREEN) - height));
    ::SetWindowPos(m_hWnd, nullptr, r.left, top, r.right - r.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMyAppMessages::OnDestroy()
{
    CMyDialog::OnDestroy();
    if (m_pSkinSet) {
        if (--m_pSkinSet->uses == 0) {
            m_pSkinSet->bmBackground.DeleteObject();
            m_pSkinSet->bmHover.DeleteObject();
            m_pSkinSet->bmPressed.DeleteObject();
        }
        m_pSkinSet = nullptr;
    }
}

void CMyAppMessages::OnOK() { OnFirstButton(); }

void CMyAppMessages::OnCancel()
{
    if (!m_bCloseNotAllowed)
        CMyDialog::OnCancel();
}

void CMyAppMessages::OnThirdButton() { EndDialog(10); }
void CMyAppMessages::OnSecondButton() { EndDialog(7); }
void CMyAppMessages::OnFirstButton() { EndDialog(6); }

CBitmap* CMyAppMessages::GetBackgroundBitmap()
{
    if (m_bmGrownBackground.m_hObject)
        return &m_bmGrownBackground;
    return m_pSkinSet && m_pSkinSet->bmBackground.m_hObject ? &m_pSkinSet->bmBackground : nullptr;
}
CBitmap* CMyAppMessages::GetHoverBitmap()
{
    if (m_bmGrownHover.m_hObject)
        return &m_bmGrownHover;
    return m_pSkinSet && m_pSkinSet->bmHover.m_hObject ? &m_pSkinSet->bmHover : nullptr;
}
CBitmap* CMyAppMessages::GetPressedBitmap()
{
    if (m_bmGrownPressed.m_hObject)
        return &m_bmGrownPressed;
    return m_pSkinSet && m_pSkinSet->bmPressed.m_hObject ? &m_pSkinSet->bmPressed : nullptr;
}
CBitmap* CMyAppMessages::GetGrayedBitmap() { return nullptr; }
CBitmap* CMyAppMessages::GetDisabledBitmap() { return nullptr; }

void CMyAppMessages::LayoutSkin()
{
    struct Button {
        UINT id;
        RECT rect;
    };
    std::vector<Button> buttons;
    switch (m_nKind) {
    case 0:
        buttons = {{2, kCloseBox}, {6, {131, 152, 184, 178}}};
        break;
    case 1:
    case 4:
        buttons = {{2, kCloseBox}, {6, {158, 152, 211, 178}}, {7, {105, 152, 158, 178}}};
        break;
    case 3:
    case 6:
        buttons = {{2, kCloseBox}, {6, {184, 152, 237, 178}}, {7, {131, 152, 184, 178}}, {10, {78, 152, 131, 178}}};
        break;
    default:
        break;
    }
    for (Button& b : buttons) {
        if (b.id != 2) {  // the buttons stand below the text, the close box above it
            b.rect.top += m_nExtraHeight;
            b.rect.bottom += m_nExtraHeight;
        }
        const char* tip = b.id == 2 ? static_cast<LPCTSTR>(CloseTip()) : b.id == 6 ? static_cast<LPCTSTR>(FirstButtonTip()) : nullptr;
        AddSkinButton(b.id, FALSE, b.rect, TRUE, TRUE, FALSE, 0, tip);
    }
    m_rcNoDrag1 = RECT{5, 25, 310, 247 + m_nExtraHeight};
}

BOOL CMyAppMessages::IsCommandEnabled(UINT commandId)
{
    switch (commandId) {
    case 2: return !m_bCloseNotAllowed;
    case 6: return TRUE;
    case 7: return m_nKind == 4 || m_nKind == 6;
    case 10: return m_nKind == 6;
    default: return FALSE;
    }
}

void CMyAppMessages::DrawExtra(CDC*, CDC* memoryDC)
{
    HFONT own = nullptr;
    HGDIOBJ oldFont = ::SelectObject(*memoryDC, BoxFont(&own));
    memoryDC->SetBkMode(TRANSPARENT);
    // Centred as for the number of lines the text takes, wrapped lines included, plus one
    // line's height; a text taller than that goes up as far as it needs, never above the panel.
    const int lineHeight = memoryDC->GetTextExtent("H", 1).cy + 10;
    RECT calc{kTextLeft, 0, kTextRight, 0};
    memoryDC->DrawText(m_strText, m_strText.GetLength(), &calc, kTextFormat | DT_CALCRECT);
    const int textHeight = calc.bottom - calc.top;
    TEXTMETRICA tm{};
    ::GetTextMetricsA(*memoryDC, &tm);
    const int lines = 1 + (tm.tmHeight > 0 ? std::max(1, (textHeight + tm.tmHeight - 1) / tm.tmHeight) : 1);
    const int bottom = kTextBottom + m_nExtraHeight;
    RECT r{kTextLeft, 0, kTextRight, bottom};
    r.top = kTextTop + (kTextBottom - lineHeight * lines - kTextTop) / 2 + 20;
    r.top = std::max<LONG>(kTextTop, std::min<LONG>(r.top, bottom - textHeight));
    memoryDC->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
    // The whole text, by its length: a zero byte in it must not hide the rest.
    memoryDC->DrawText(m_strText, m_strText.GetLength(), &r, kTextFormat);
    ::SelectObject(*memoryDC, oldFont);
    if (own)
        ::DeleteObject(own);
}
