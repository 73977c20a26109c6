/*
 * Runs the add-friend command: the skinned box gathers the typed name through DDX on OK, then
 * AddFriendByName checks it in this order (characters, existing friend, guest name, own name)
 * before it sends MSG_ADD_ME with the name lower-cased. Each step that refuses ends the flow with
 * its own result, most of them after a message box. The three skin bitmaps are shared by every
 * instance, loaded with the first box and freed with the last. The box draws its prompt itself and
 * lays out close, cancel and add buttons over the panel.
 */
#include "app/AddFriendDlg.h"

#include "GUIClasses/MyAppMessages.h"
#include "app/MainCommandState.h"
#include "app/PersianLiteral.h"
#include "app/UserInfoHolder.h"
#include "app/VelorApp.h"
#include "network/MessageKinds.h"
#include "network/ServerConnection.h"
#include "network/UserInfo.h"

namespace {

constexpr RECT kCloseBox{287, 11, 304, 27};
constexpr RECT kCancel{241, 152, 272, 180};
constexpr RECT kOk{272, 152, 301, 180};
constexpr RECT kPanel{6, 26, 309, 246};
// Where the prompt stands: above the name field, right-aligned like the field's icon.
constexpr RECT kPrompt{36, 64, 296, 88};

// Signs that separate the fields of the server's messages.
constexpr char kReservedSigns[] = ";|=:,";

int g_nAddFriendDlgInstances = 0;
CBitmap g_bmAddFriendBackground, g_bmAddFriendHover, g_bmAddFriendPressed;

// Made once on first use, so every message box of the flow shows the same caption.
const CString& Caption()
{
    static const CString caption = PersianLiteral(u"افزودن دوست");
    return caption;
}

// The name with its ASCII letters in lower case; other bytes stay (names compare by ASCII).
CString LowerAscii(const CString& name)
{
    // Only 'A' to 'Z' change: "Bob-2" becomes "bob-2", and bytes of other scripts pass through as
    // they are.
    CString lower = name;
    for (int i = 0; i < lower.GetLength(); ++i) {
        const char c = lower[i];
        if (c >= 'A' && c <= 'Z')
            lower.SetAt(i, static_cast<char>(c - 'A' + 'a'));
    }
    return lower;
}

}  // namespace

CAddFriendDlg::CAddFriendDlg(CWnd* parent) : CMyDialog(IDD_ADD_FRIEND, parent)
{
    m_clrControlBack = RGB(199, 203, 209);  // the field, on the skin's panel
    if (g_nAddFriendDlgInstances++ == 0) {
        g_bmAddFriendBackground.LoadBitmap(158);
        g_bmAddFriendHover.LoadBitmap(160);
        g_bmAddFriendPressed.LoadBitmap(159);
    }
}

CAddFriendDlg::~CAddFriendDlg()
{
    if (--g_nAddFriendDlgInstances == 0) {
        g_bmAddFriendBackground.DeleteObject();
        g_bmAddFriendHover.DeleteObject();
        g_bmAddFriendPressed.DeleteObject();
    }
}

void CAddFriendDlg::DoDataExchange(CDataExchange* dx)
{
    CMyDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_ADD_FRIEND_NAME, m_strUserName);
}

void CAddFriendDlg::OnOK()
{
    // A failed exchange leaves the box open; on success the typed name is in m_strUserName for the
    // caller once DoModal returns.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CAddFriendDlg::DrawExtra(CDC*, CDC* memoryDC)
{
    HGDIOBJ old = ::SelectObject(*memoryDC, g_PersianFontA);
    memoryDC->SetBkMode(TRANSPARENT);
    memoryDC->SetTextColor(RGB(0x3A, 0x50, 0x3C));
    const CString prompt = PersianLiteral(u"نام کاربری دوست خود را بنویسید:");
    RECT box = kPrompt;
    memoryDC->DrawText(prompt, prompt.GetLength(), &box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(*memoryDC, old);
}

CBitmap* CAddFriendDlg::GetBackgroundBitmap() { return &g_bmAddFriendBackground; }
CBitmap* CAddFriendDlg::GetHoverBitmap() { return &g_bmAddFriendHover; }
CBitmap* CAddFriendDlg::GetPressedBitmap() { return &g_bmAddFriendPressed; }
CBitmap* CAddFriendDlg::GetGrayedBitmap() { return nullptr; }

void CAddFriendDlg::LayoutSkin()
{
    AddSkinButton(IDCANCEL, FALSE, kCloseBox, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, PersianLiteral(u"بستن"));
    // The close box and the cancel button both end with IDCANCEL, so RunAddFriend reports
    // Cancelled for either.
    AddSkinButton(IDCANCEL, FALSE, kCancel, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, PersianLiteral(u"انصراف"));
    AddSkinButton(IDOK, FALSE, kOk, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, PersianLiteral(u"افزودن"));
    m_rcNoDrag1 = kPanel;
}

BOOL CAddFriendDlg::IsCommandEnabled(UINT)
{
    return TRUE;
}

bool IsAcceptableFriendName(const CString& name)
{
    if (name.IsEmpty())
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        // Read as unsigned so that bytes above 0x7F, as in non-ASCII names, are not taken for
        // values below 0x20; only control bytes, DEL and the five reserved signs refuse a name.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        for (const char* s = kReservedSigns; *s; ++s)
            if (c == static_cast<unsigned char>(*s))
                return false;
    }
    return true;
}

AddFriendResult AddFriendByName(CWnd* parent, CUserInfoHolder& friends, const CString& typed)
{
    if (!IsAcceptableFriendName(typed)) {
        // Nothing is sent: such a name would split the request and the answers that name it.
        CMyAppMessages::ShowAppMessage(
            parent, PersianLiteral(u"نام کاربری نوشته نشده یا نشانه‌ای دارد که در نام کاربری نمی‌آید."), Caption(), 0,
            TRUE);
        return AddFriendResult::RefusedName;
    }
    // FindUser gets the name as typed, before lowering.
    if (friends.FindUser(typed)) {
        ::MessageBoxA(parent ? parent->m_hWnd : nullptr, "User already exist", nullptr, MB_OK);
        return AddFriendResult::AlreadyFriend;
    }
    // Lowered before the guest check, the own-name check and the send, so typing "Bob" sends
    // "bob".
    const CString name = LowerAscii(typed);
    if (IsGuestAccountName(name)) {
        CMyAppMessages::ShowAppMessage(
            parent, PersianLiteral(u"نام‌هایی که با user آغاز می‌شوند مهمان‌اند و به دوستان افزوده نمی‌شوند."),
            Caption(), 0, TRUE);
        return AddFriendResult::GuestName;
    }
    // Typing one's own name ends quietly, with no box and no request.
    if (name == g_OwnUserInfo.name)
        return AddFriendResult::OwnName;
    // A positive return from SendMsg counts as sent; zero or less gives NotSent.
    return SendMsg(MSG_ADD_ME, static_cast<LPCSTR>(name)) > 0 ? AddFriendResult::Sent : AddFriendResult::NotSent;
}

AddFriendResult RunAddFriend(CWnd* parent, CUserInfoHolder& friends)
{
    CAddFriendDlg box(parent);
    // Any result other than IDOK ends here without the name being checked.
    if (box.DoModal() != IDOK)
        return AddFriendResult::Cancelled;
    return AddFriendByName(parent, friends, box.m_strUserName);
}
