// The login dialog and the login state it shares with the main window.
#include "app/LoginDlg.h"

#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/PersianText.h"
#include "network/ServerConnection.h"

int g_nServerSelIndex = 0;
CArray<int, int> g_ServerNumbers;

namespace {

// The servers' names, Windows-1256 in reading order. Entry 1 is the test server, which the
// list never offers.
const char* const kServerNames[SERVER_COUNT] = {
    "\xD3\xD1\xE6\xD1 \xC7\xD5\xE1\xED",                  // main server
    "\xD3\xD1\xE6\xD1 \xC2\xD2\xE3\xC7\xED\xD4\xED",      // test server
    "\xD3\xD1\xE6\xD1 \xCF\xE6\xE3",                      // second server
    "\xD3\xD1\xE6\xD1 \xD3\xE6\xE3",                      // third server
    "\xD3\xD1\xE6\xD1 \x8D\xE5\xC7\xD1\xE3",              // fourth server
    "\xD3\xD1\xE6\xD1 \x81\xE4\xCC\xE3",                  // fifth server
    "\xD3\xD1\xE6\xD1 \xD4\xD4\xE3",                      // sixth server
};
constexpr int kHiddenEntry = 1;

// Tooltips, Windows-1256 in reading order: close, remember me, cancel, sign in.
const char kTipClose[] = "\xC8\xD3\xCA\xE4";
const char kTipRemember[] = "\xE3\xD1\xC7 \xC8\xE5 \xCE\xC7\xD8\xD1 \xC8\xD3\x81\xC7\xD1";
const char kTipCancel[] = "\xC7\xE4\xD5\xD1\xC7\xDD";
const char kTipOk[] = "\xE6\xD1\xE6\xCF";

// The three skins, shared by all open login dialogs: the first loads them, the last deletes them.
int g_nLoginDlgInstances = 0;
CBitmap g_bmLoginBackground, g_bmLoginHover, g_bmLoginPressed;

// Right-aligned text for the list box; our controls take the extended style as it is.
constexpr LONG kExRight = 0x00001000L;

constexpr RECT kNoDrag1{8, 32, 315, 182};
constexpr RECT kNoDrag2{14, 11, 31, 28};

}  // namespace

int ValidServerIndex(int serverIndex)
{
    return serverIndex >= 0 && serverIndex < SERVER_COUNT ? serverIndex : 0;
}

int ServerSelectionFor(int serverIndex)
{
    const int n = ValidServerIndex(serverIndex);
    return n > 1 ? n - 1 : n;
}

int ServerNumberAt(int selection)
{
    if (selection < 0 || selection >= g_ServerNumbers.GetSize())
        selection = 0;
    if (g_ServerNumbers.GetSize() == 0)
        return 0;  // no dialog has filled the list yet: position 0 is server 0
    return ValidServerIndex(g_ServerNumbers[selection]);
}

const CString& ServerDisplayName(int entry)
{
    static const CString* names = [] {
        static CString table[SERVER_COUNT];
        for (int i = 0; i < SERVER_COUNT; ++i)
            table[i] = ReorderForDisplay(CString(kServerNames[i]));
        return table;
    }();
    return names[ValidServerIndex(entry)];
}

BEGIN_MESSAGE_MAP(CLoginDlg, CMyDialog)
    ON_WM_DESTROY()
    ON_CONTROL(CBN_SELCHANGE, IDC_LOGIN_SERVER_COMBO, &CLoginDlg::OnServerSelChange)
    ON_CONTROL(CBN_SELCHANGE, IDC_LOGIN_SERVER_COMBO_NEW, &CLoginDlg::OnServerSelChange)
END_MESSAGE_MAP()

CLoginDlg::CLoginDlg() : CMyDialog(IDD_LOGIN_DIALOG, nullptr), m_bRemember(0)
{
    m_clrControlBack = RGB(199, 203, 209);  // the fields and the list, on the skin's panel
    if (g_nLoginDlgInstances++ == 0) {
        g_bmLoginBackground.LoadBitmap(166);
        g_bmLoginHover.LoadBitmap(168);
        g_bmLoginPressed.LoadBitmap(167);
    }
}

CLoginDlg::~CLoginDlg()
{
    if (--g_nLoginDlgInstances == 0) {
        g_bmLoginBackground.DeleteObject();
        g_bmLoginHover.DeleteObject();
        g_bmLoginPressed.DeleteObject();
    }
}

void CLoginDlg::DoDataExchange(CDataExchange* dx)
{
    CMyDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_LOGIN_PASSWORD, m_strPassword);
    DDV_MaxChars(dx, m_strPassword, LOGIN_FIELD_MAX_CHARS);
    DDX_Text(dx, IDC_LOGIN_USERNAME, m_strUserName);
    DDV_MaxChars(dx, m_strUserName, LOGIN_FIELD_MAX_CHARS);
    if (!dx->m_bSaveAndValidate) {
        // What the user types is held to the limit as it is typed, so a confirmed dialog never
        // meets the limit's error box for a typed name.
        ::SendMessageA(::GetDlgItem(m_hWnd, IDC_LOGIN_PASSWORD), EM_LIMITTEXT, LOGIN_FIELD_MAX_CHARS, 0);
        ::SendMessageA(::GetDlgItem(m_hWnd, IDC_LOGIN_USERNAME), EM_LIMITTEXT, LOGIN_FIELD_MAX_CHARS, 0);
    }
}

BOOL CLoginDlg::OnInitDialog()
{
    CMyDialog::OnInitDialog();
    g_nServerSelIndex = ServerSelectionFor(g_nServerIndex);
    if (m_nRememberButton >= 0 && size_t(m_nRememberButton) < m_SkinButtons.size())
        m_SkinButtons[size_t(m_nRememberButton)].bChecked = m_bRemember ? 1 : 0;

    // The layer is an older system for the program (Windows 5.1): the list is 1065, right
    // aligned and drawn by this dialog in the embedded font; 1066 stays hidden.
    if (CWnd* unused = GetDlgItem(IDC_LOGIN_SERVER_COMBO_NEW))
        unused->ShowWindow(SW_HIDE);
    HWND combo = ::GetDlgItem(m_hWnd, IDC_LOGIN_SERVER_COMBO);
    if (combo)
        ::SetWindowLongA(combo, GWL_EXSTYLE, ::GetWindowLongA(combo, GWL_EXSTYLE) | kExRight);

    g_ServerNumbers.RemoveAll();
    for (int i = 0; i < SERVER_COUNT; ++i) {
        if (i == kHiddenEntry)
            continue;
        // An owner-drawn list without strings keeps the name as the item's data.
        if (combo)
            ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(&ServerDisplayName(i)));
        g_ServerNumbers.Add(i);
    }
    if (combo)
        ::SendMessageA(combo, CB_SETCURSEL, WPARAM(g_nServerSelIndex), 0);
    return TRUE;
}

BOOL CLoginDlg::IsRememberChecked() const
{
    return m_nRememberButton >= 0 && size_t(m_nRememberButton) < m_SkinButtons.size() &&
           m_SkinButtons[size_t(m_nRememberButton)].bChecked;
}

void CLoginDlg::LayoutSkin()
{
    AddSkinButton(IDCANCEL, FALSE, RECT{290, 12, 306, 28}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL,
                  ReorderForDisplay(CString(kTipClose)));
    m_nRememberButton = AddSkinButton(ID_LOGIN_REMEMBER, TRUE, RECT{52, 157, 193, 172}, FALSE, FALSE, FALSE, SKIN_STATE_NORMAL,
                  ReorderForDisplay(CString(kTipRemember)));
    AddSkinButton(IDCANCEL, FALSE, RECT{248, 151, 276, 178}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL,
                  ReorderForDisplay(CString(kTipCancel)));
    AddSkinButton(IDOK, FALSE, RECT{279, 151, 308, 178}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL,
                  ReorderForDisplay(CString(kTipOk)));
    m_rcNoDrag1 = kNoDrag1;
    m_rcNoDrag2 = kNoDrag2;
}

void CLoginDlg::OnCancel() { EndDialog(IDCANCEL); }

void CLoginDlg::OnDestroy()
{
    m_bRemember = IsRememberChecked() ? 1 : 0;
    CMyDialog::OnDestroy();
}

void CLoginDlg::OnServerSelChange()
{
    g_nServerSelIndex = int(::SendMessageA(::GetDlgItem(m_hWnd, IDC_LOGIN_SERVER_COMBO), CB_GETCURSEL, 0, 0));
}

LRESULT CLoginDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item && item->CtlID == IDC_LOGIN_SERVER_COMBO)
            OnDrawServerItem(item);
        return TRUE;
    }
    if (message == WM_MEASUREITEM)
        return TRUE;
    return CMyDialog::WindowProc(message, wParam, lParam);
}

void CLoginDlg::OnDrawServerItem(const DRAWITEMSTRUCT* item)
{
    HDC dc = item->hDC;
    RECT rc = item->rcItem;
    const bool selected = (item->itemAction & ODA_SELECT) && (item->itemState & ODS_SELECTED);
    if (selected) {
        ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
        HBRUSH brush = ::CreateSolidBrush(::GetSysColor(COLOR_HIGHLIGHT));
        ::FillRect(dc, &rc, brush);
        ::DeleteObject(brush);
    } else {
        HBRUSH brush = ::CreateSolidBrush(::GetBkColor(dc));
        ::FillRect(dc, &rc, brush);
        ::DeleteObject(brush);
    }
    // The item's data is the entry's name (a list without strings), absent for the empty box.
    const auto* name = reinterpret_cast<const CString*>(item->itemData);
    if (!name)
        return;
    HFONT font = g_hFirstSharedFont;
    HFONT own = nullptr;
    if (!font)
        font = own = ::CreateFontA(-13, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
    HGDIOBJ old = ::SelectObject(dc, font);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextA(dc, *name, name->GetLength(), &rc, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, old);
    if (own)
        ::DeleteObject(own);
}

CBitmap* CLoginDlg::GetBackgroundBitmap() { return g_bmLoginBackground.m_hObject ? &g_bmLoginBackground : nullptr; }
CBitmap* CLoginDlg::GetHoverBitmap() { return g_bmLoginHover.m_hObject ? &g_bmLoginHover : nullptr; }
CBitmap* CLoginDlg::GetPressedBitmap() { return g_bmLoginPressed.m_hObject ? &g_bmLoginPressed : nullptr; }
CBitmap* CLoginDlg::GetGrayedBitmap() { return nullptr; }
BOOL CLoginDlg::IsCommandEnabled(UINT) { return TRUE; }
