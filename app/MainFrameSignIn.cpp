// The main window's sign-in: the login dialog, signing in again, the reconnect timer with the
// session's own sign-in, and the box of a sign-in that failed.
#include "app/MainFrame.h"

#include "GUIClasses/MyAppMessages.h"
#include "app/LoginDlg.h"
#include "app/PersianLiteral.h"
#include "network/ServerConnection.h"

#include <string>

namespace {

std::u16string DecimalText(long value)
{
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void CMainFrame::ShowConnectionFailure(LPARAM code)
{
    CString text;
    const char* caption = "Error";
    switch (static_cast<int>(code)) {
    case LOGIN_REFUSED_0:
        text = PersianLiteral(u"درخواست ورود شما خوانده نشد. دوباره وارد شوید.");
        break;
    case LOGIN_REFUSED_1:
        text = PersianLiteral(u"این نام کاربری وجود ندارد.");
        break;
    case LOGIN_REFUSED_2:
        text = PersianLiteral(u"گذرواژه درست نیست. گذرواژه را دوباره بنویسید.");
        break;
    case LOGIN_REFUSED_56:
        text = PersianLiteral(u"این نام کاربری هم‌اکنون از جای دیگری وارد شبکه شده است.");
        break;
    case LOGIN_REFUSED_OLD_VERSION:
        text = GetOldVersionText();
        break;
    default: {
        caption = "Connection error";
        const std::u16string message = u"اتصال به سرور برقرار نشد. کد خطا: " + DecimalText(static_cast<long>(code));
        text = PersianLiteral(message.c_str());
        break;
    }
    }
    CMyAppMessages::ShowAppMessage(this, text, caption, 0, TRUE);
}

void CMainFrame::OnLogin()
{
    CLoginDlg dlg;
    const CString lastUser = m_Settings.GetSetting("LastUser");
    dlg.m_strUserName = lastUser;
    if (!lastUser.IsEmpty())
        dlg.m_strPassword = m_Settings.GetSetting("LastPassword");
    dlg.m_bRemember = lastUser.IsEmpty() ? FALSE : TRUE;
    if (dlg.DoModal() != IDOK)
        return;
    if (!m_hWnd)
        return;  // the program ended while the dialog ran

    DisconnectFromServer();
    const BOOL remember = dlg.m_bRemember;
    if (!remember) {
        m_Settings.SetSetting("", "LastUser");
        m_Settings.SetSetting("", "LastPassword");
    }
    g_nServerIndex = ServerNumberAt(g_nServerSelIndex);
    CString index;
    index.Format("%d", g_nServerIndex);
    m_Settings.SetSetting(index, "LastSelectedServer");

    if (CConnectingDlg* panel = GetSignInPanel())
        panel->Start();
    m_strSignInName = dlg.m_strUserName;
    m_strSessionUser = dlg.m_strUserName;
    m_strSessionPassword = dlg.m_strPassword;
    ConnectToServer(dlg.m_strUserName, dlg.m_strPassword);
    if (remember) {
        m_Settings.SetSetting(dlg.m_strUserName, "LastUser");
        m_Settings.SetSetting(dlg.m_strPassword, "LastPassword");
    }
}

void CMainFrame::OnRelogin()
{
    // While the connection is being won back, signing in again is that reconnect, now: the
    // session's own sign-in, whatever was stored. Otherwise what "remember me" stored.
    CString user, password;
    if (m_bReconnectTimer && !m_strSessionUser.IsEmpty()) {
        user = m_strSessionUser;
        password = m_strSessionPassword;
    } else {
        user = m_Settings.GetSetting("LastUser");
        password = m_Settings.GetSetting("LastPassword");
    }
    if (user.IsEmpty()) {
        SendMessage(WM_COMMAND, ID_LOGIN, 0);
        return;
    }
    if (CConnectingDlg* panel = GetSignInPanel())
        panel->Start();
    m_strSignInName = user;
    m_strSessionUser = user;
    m_strSessionPassword = password;
    ConnectToServer(user, password);
}

void CMainFrame::OnTimer(UINT_PTR id)
{
    if (id != RECONNECT_TIMER_ID)
        return;
    // The name and password that signed this session in, kept in memory: "remember me" off
    // stores none, and an empty name would only be refused. The timer goes on until a login
    // succeeds.
    m_strSignInName = m_strSessionUser;
    ConnectToServer(m_strSessionUser, m_strSessionPassword);
}

void CMainFrame::StartReconnectTimer()
{
    SetTimer(RECONNECT_TIMER_ID, RECONNECT_PERIOD_MS);
    m_bReconnectTimer = TRUE;
    // Said in the tree, above the sign-in panel: the attempts themselves fail quietly.
    m_TreeFriends.SetStatusLine(PersianLiteral(u"ارتباط با سرور قطع شد. دوباره وصل می‌شویم..."));
}

void CMainFrame::StopReconnectTimer()
{
    if (m_hWnd)
        KillTimer(RECONNECT_TIMER_ID);
    m_bReconnectTimer = FALSE;
    m_TreeFriends.SetStatusLine(CString());
}
