// The skinned message box.
#include "GUIClasses/MyAppMessages.h"

#include "GUIClasses/PersianText.h"
#include "platform/framework/winapp.h"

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
    CMyDialog::OnInitDialog();
    if (SkinSet* set = SetOfKind(m_nKind)) {
        if (set->uses++ == 0) {
            set->bmBackground.LoadBitmap(set->background);
            set->bmHover.LoadBitmap(set->hover);
            set->bmPressed.LoadBitmap(set->pressed);
        }
        m_pSkinSet = set;
    }
    return FALSE;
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
    return m_pSkinSet && m_pSkinSet->bmBackground.m_hObject ? &m_pSkinSet->bmBackground : nullptr;
}
CBitmap* CMyAppMessages::GetHoverBitmap()
{
    return m_pSkinSet && m_pSkinSet->bmHover.m_hObject ? &m_pSkinSet->bmHover : nullptr;
}
CBitmap* CMyAppMessages::GetPressedBitmap()
{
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
    for (const Button& b : buttons) {
        const char* tip = b.id == 2 ? static_cast<LPCTSTR>(CloseTip()) : b.id == 6 ? static_cast<LPCTSTR>(FirstButtonTip()) : nullptr;
        AddSkinButton(b.id, FALSE, b.rect, TRUE, TRUE, FALSE, 0, tip);
    }
    m_rcNoDrag1 = RECT{5, 25, 310, 247};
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
    HFONT font = g_hFirstSharedFont;
    HFONT own = nullptr;
    if (!font)
        font = own = ::CreateFontA(-13, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
    HGDIOBJ oldFont = ::SelectObject(*memoryDC, font);
    memoryDC->SetBkMode(TRANSPARENT);
    int lineHeight = memoryDC->GetTextExtent("H", 1).cy + 10;
    int lines = 2;
    for (int i = 0; i < m_strText.GetLength(); ++i)
        if (m_strText[i] == '\n')
            ++lines;
    RECT r{12, 0, 304, 144};
    r.top = 36 + (144 - lineHeight * lines - 36) / 2 + 20;
    memoryDC->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
    // The whole text, by its length: a zero byte in it must not hide the rest.
    memoryDC->DrawText(m_strText, m_strText.GetLength(), &r, DT_CENTER | DT_WORDBREAK);
    ::SelectObject(*memoryDC, oldFont);
    if (own)
        ::DeleteObject(own);
}
