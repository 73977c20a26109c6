#include "app/OfflineMessageDlg.h"

#include "GUIClasses/ChatView.h"
#include "GUIClasses/PersianText.h"
#include "app/ProgramFolder.h"
#include "app/VelorApp.h"
#include "network/UserInfo.h"

#include <ctime>

namespace {

// The window's own colour, behind its controls.
constexpr COLORREF kControlBack = RGB(200, 213, 202);

// The skin bitmaps, shared by every window of the class while one lives.
struct OfflineSkin {
    CBitmap background, hover, pressed;
    int live = 0;
} g_skin;

CBitmap* Loaded(CBitmap& bitmap)
{
    return bitmap.m_hObject ? &bitmap : nullptr;
}

bool IsTypingNotice(const CString& text)
{
    return text.GetLength() == 1 && text[0] == '\x01';
}

}  // namespace

COfflineMessageDlg::COfflineMessageDlg() : CMyDialog(IDD_OFFLINE_MESSAGES, nullptr), m_dailyLog(ProgramFolder())
{
    if (g_skin.live++ == 0) {
        g_skin.background.LoadBitmap(IDB_OFFLINE_BACKGROUND);
        g_skin.hover.LoadBitmap(IDB_OFFLINE_HOVER);
        g_skin.pressed.LoadBitmap(IDB_OFFLINE_PRESSED);
    }
    m_clrControlBack = kControlBack;
}

COfflineMessageDlg::~COfflineMessageDlg()
{
    if (--g_skin.live == 0) {
        g_skin.background.DeleteObject();
        g_skin.hover.DeleteObject();
        g_skin.pressed.DeleteObject();
    }
}

void COfflineMessageDlg::DoDataExchange(CDataExchange* dx)
{
    CMyDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_OFFLINE_EDIT, m_Edit);
}

BOOL COfflineMessageDlg::OnInitDialog()
{
    // The view is made before the skin is laid out, in the place the skin keeps for it.
    m_View.Create(nullptr, "", WS_CHILD | WS_VISIBLE, ViewRect(), this, IDC_OFFLINE_VIEW);
    CMyDialog::OnInitDialog();
    SetWindowText("OffLine Messages");
    if (m_Edit.m_hWnd)
        m_Edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(g_PersianFontB)), TRUE);
    m_View.ModifyStyle(WS_BORDER, 0, 0);
    InitChatView(&m_View);
    return TRUE;
}

// Both buttons only close: the window is modeless, and a closed one is made anew when more
// messages come.
void COfflineMessageDlg::OnOK() { DestroyWindow(); }
void COfflineMessageDlg::OnCancel() { DestroyWindow(); }

CBitmap* COfflineMessageDlg::GetBackgroundBitmap() { return Loaded(g_skin.background); }
CBitmap* COfflineMessageDlg::GetHoverBitmap() { return Loaded(g_skin.hover); }
CBitmap* COfflineMessageDlg::GetPressedBitmap() { return Loaded(g_skin.pressed); }
CBitmap* COfflineMessageDlg::GetGrayedBitmap() { return Loaded(g_skin.background); }

void COfflineMessageDlg::LayoutSkin()
{
    AddSkinButton(ID_SKIN_MINIMIZE, FALSE, RECT{333, 13, 347, 25}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, nullptr);
    AddSkinButton(IDCANCEL, FALSE, RECT{349, 13, 363, 25}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, nullptr);
    AddSkinButton(IDOK, FALSE, RECT{340, 269, 368, 296}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, nullptr);
    m_rcNoDrag1 = RECT{4, 23, 377, 293};
}

BOOL COfflineMessageDlg::IsCommandEnabled(UINT) { return TRUE; }

CString COfflineMessageDlg::TimeLabel(int64_t sentAt)
{
    // The C library's own conversion, as the time came: seconds since 1970. A time it cannot
    // place (far outside the calendar it knows) shows as an empty label, never as garbage.
    char text[128] = {};
    const std::time_t seconds = static_cast<std::time_t>(sentAt);
    const std::tm* local = static_cast<int64_t>(seconds) == sentAt ? std::localtime(&seconds) : nullptr;
    if (local == nullptr || std::strftime(text, sizeof text, "%c", local) == 0)
        text[0] = '\0';
    return CString("(") + text + ")";
}

void COfflineMessageDlg::ShowOfflineMessages(const std::vector<COfflineMessage>& messages)
{
    for (const COfflineMessage& message : messages) {
        if (IsTypingNotice(message.messageText))
            continue;
        const bool persian = message.language == 0;
        const CString label = TimeLabel(message.time);
        // The label reads before a Persian line's name and after an English line's. A Persian
        // line's name goes through the view's conversion from the font's code, which would turn
        // the label's parentheses round: the label goes in front of it as the heading's prefix.
        const CString prefix = persian ? label : CString();
        const CString name = persian ? message.sender : message.sender + label;
        // Persian text travels in logical order; the view and the log take it as the font's
        // code in display order, as the conversation windows hold received text.
        const CString text = persian ? ReorderForDisplay(message.messageText) : message.messageText;
        AppendChatLine(prefix, name, text, persian ? FALSE : TRUE, message.colour, &m_View, TRUE);
        m_dailyLog.LogDividedMessage(text, g_OwnUserInfo.name, message.sender, message.language);
    }
    m_View.ShowIfNotHidden();
}
