// The proxy preferences dialog: its controls enable one another as the choices link them, and OK
// checks the fields in a fixed order, telling the user what is missing.
#include "app/PrefrenceDlg.h"

#include "network/ServerConnection.h"
#include "platform/controls/controls.h"
#include "platform/win/winuser.h"

#include <cstdlib>

namespace {

// Proxy types of the "ProxyType" setting.
enum : int {
    kNoProxy = 0,
    kSocks4 = 1,   // plain SOCKS4: never written here, shown as version 4
    kSocks4A = 2,
    kSocks5 = 3,
    kHttpConnect = 4,
};

// Defaults for the field of the kind not saved: the HTTP port shows 80 and the SOCKS port 1080
// unless the saved proxy is of that kind.
constexpr int kDefaultHttpPort = 80;
constexpr int kDefaultSocksPort = 1080;
// Five digits cover 65535, and checking the length first keeps strtol within a long for any text.
constexpr int kMaxPortDigits = 5;
constexpr long kMaxPort = 65535;

const char kNeedServerName[] = "Please enter a server name";
const char kNeedValidPort[] = "Please enter a valid port number beetween 1 and 65535";
const char kNeedProxyType[] = "Please select proxy type";

CString Decimal(int value)
{
    CString text;
    text.Format("%d", value);
    return text;
}

}  // namespace

// Example: "8080" passes; "", "0", "080", "+80" and "70000" fail; "123456" fails on its length
// before any conversion.
bool IsValidProxyPortText(const CString& text)
{
    const int n = text.GetLength();
    if (n == 0 || n > kMaxPortDigits || text[0] < '1' || text[0] > '9')
        return false;
    for (int i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // With at most five digits the value is at most 99999, so only the upper bound remains to
    // check.
    return std::strtol(static_cast<LPCSTR>(text), nullptr, 10) <= kMaxPort;
}

BEGIN_MESSAGE_MAP(CPrefrenceDlg, CDialog)
    ON_BN_CLICKED(IDC_PROXY_NONE, &CPrefrenceDlg::OnProxyUse)
    ON_BN_CLICKED(IDC_PROXY_USE, &CPrefrenceDlg::OnProxyUse)
    ON_BN_CLICKED(IDC_PROXY_HTTP, &CPrefrenceDlg::OnHttpProxy)
    ON_BN_CLICKED(IDC_PROXY_SOCKS, &CPrefrenceDlg::OnSocksProxy)
    ON_BN_CLICKED(IDC_PROXY_SOCKS_V4, &CPrefrenceDlg::OnSocksVersion)
    ON_BN_CLICKED(IDC_PROXY_SOCKS_V5, &CPrefrenceDlg::OnSocksVersion)
    ON_BN_CLICKED(IDC_PROXY_AUTH, &CPrefrenceDlg::OnAuthentication)
END_MESSAGE_MAP()

CPrefrenceDlg::CPrefrenceDlg(CWnd* parent) : CDialog(IDD_PREFRENCE_DIALOG, parent) {}

bool CPrefrenceDlg::IsChecked(int id) const
{
    // True only for BST_CHECKED; an indeterminate box reads as unchecked.
    return ::SendMessageA(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CPrefrenceDlg::SetChecked(int id, bool checked)
{
    ::SendMessageA(::GetDlgItem(m_hWnd, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CPrefrenceDlg::EnableControl(int id, bool enable)
{
    // A control that does not exist is skipped.
    if (HWND control = ::GetDlgItem(m_hWnd, id))
        ::EnableWindow(control, enable ? TRUE : FALSE);
}

CString CPrefrenceDlg::ControlText(int id) const
{
    CString text;
    if (CWnd* control = GetDlgItem(id))
        control->GetWindowText(text);
    return text;
}

void CPrefrenceDlg::SetControlText(int id, const CString& text)
{
    ::SetWindowTextA(::GetDlgItem(m_hWnd, id), text);
}

BOOL CPrefrenceDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A type that names no proxy of this dialog (a setting written by something else) is shown
    // as no proxy rather than as a choice the user never made.
    const int type = m_nProxyType >= kSocks4 && m_nProxyType <= kHttpConnect ? m_nProxyType : kNoProxy;

    SetChecked(type != kNoProxy ? IDC_PROXY_USE : IDC_PROXY_NONE, true);
    // With "Use proxy" checked this first selects SOCKS; the type-specific steps below then settle
    // on HTTP or SOCKS.
    OnProxyUse();

    // Version 4 is the radio chosen for every type but SOCKS5, including no proxy and HTTP.
    SetChecked(type == kSocks5 ? IDC_PROXY_SOCKS_V5 : IDC_PROXY_SOCKS_V4, true);
    // The radio was set after OnProxyUse ran, so the authentication box is enabled or cleared
    // again for the version just chosen.
    if (type != kNoProxy)
        OnSocksVersion();

    // Only the field of the saved kind gets the saved host and port; the other keeps an empty host
    // and its default port.
    CString httpHost, socksHost;
    int httpPort = kDefaultHttpPort, socksPort = kDefaultSocksPort;
    if (type == kHttpConnect) {
        httpHost = m_strHost;
        httpPort = m_nPort;
        SetChecked(IDC_PROXY_HTTP, true);
        // Checking HTTP unchecks the SOCKS box that OnProxyUse checked, and disables its fields.
        OnHttpProxy();
    } else if (type != kNoProxy) {
        socksHost = m_strHost;
        socksPort = m_nPort;
        SetChecked(IDC_PROXY_SOCKS, true);
        OnSocksProxy();
    }
    SetControlText(IDC_PROXY_HTTP_HOST, httpHost);
    SetControlText(IDC_PROXY_HTTP_PORT, Decimal(httpPort));
    SetControlText(IDC_PROXY_SOCKS_HOST, socksHost);
    SetControlText(IDC_PROXY_SOCKS_PORT, Decimal(socksPort));

    if (type == kSocks5) {
        // The box starts checked only when a user name is stored; OnAuthentication then enables or
        // disables the name and password fields to match.
        SetChecked(IDC_PROXY_AUTH, !m_strUser.IsEmpty());
        SetControlText(IDC_PROXY_USER, m_strUser);
        SetControlText(IDC_PROXY_PASSWORD, m_strPassword);
        OnAuthentication();
    }
    return TRUE;
}

// On "No proxy" both boxes are unchecked and their handlers run, so their fields are disabled. On
// "Use proxy" SOCKS is checked even if HTTP was, which in turn clears HTTP.
void CPrefrenceDlg::OnProxyUse()
{
    const bool use = IsChecked(IDC_PROXY_USE);
    if (!use) {
        SetChecked(IDC_PROXY_HTTP, false);
        OnHttpProxy();
        SetChecked(IDC_PROXY_SOCKS, false);
        OnSocksProxy();
    }
    // The HTTP check box stays enabled either way; choosing a proxy starts with SOCKS.
    EnableControl(IDC_PROXY_SOCKS, use);
    if (use) {
        SetChecked(IDC_PROXY_SOCKS, true);
        OnSocksProxy();
    }
}

void CPrefrenceDlg::OnHttpProxy()
{
    const bool http = IsChecked(IDC_PROXY_HTTP);
    // The two boxes exclude each other: checking one unchecks the other and runs its handler. The
    // recursion stops because the other box is then unchecked.
    if (http && IsChecked(IDC_PROXY_SOCKS)) {
        SetChecked(IDC_PROXY_SOCKS, false);
        OnSocksProxy();
    }
    // The host label, host, port label and port have consecutive ids, so the loop reaches all
    // four.
    for (int id = IDC_PROXY_HTTP_HOST_LABEL; id <= IDC_PROXY_HTTP_PORT; ++id)
        EnableControl(id, http);
}

void CPrefrenceDlg::OnSocksProxy()
{
    const bool socks = IsChecked(IDC_PROXY_SOCKS);
    if (socks && IsChecked(IDC_PROXY_HTTP)) {
        SetChecked(IDC_PROXY_HTTP, false);
        OnHttpProxy();
    }
    // The range also takes in the two version radios, so they are enabled and disabled together
    // with the SOCKS fields.
    for (int id = IDC_PROXY_SOCKS_HOST_LABEL; id <= IDC_PROXY_SOCKS_V5; ++id)
        EnableControl(id, socks);
    OnSocksVersion();
}

void CPrefrenceDlg::OnSocksVersion()
{
    // Only version 5 carries a user name and password.
    const bool v5 = IsChecked(IDC_PROXY_SOCKS_V5);
    // Leaving version 5 also unchecks the box, and OnAuthentication then disables the name and
    // password fields.
    EnableControl(IDC_PROXY_AUTH, v5);
    if (!v5)
        SetChecked(IDC_PROXY_AUTH, false);
    OnAuthentication();
}

void CPrefrenceDlg::OnAuthentication()
{
    const bool auth = IsChecked(IDC_PROXY_AUTH);
    // The user label, password label, user and password ids are consecutive, so the loop reaches
    // all four.
    for (int id = IDC_PROXY_USER_LABEL; id <= IDC_PROXY_PASSWORD; ++id)
        EnableControl(id, auth);
}

void CPrefrenceDlg::Refuse(LPCSTR text, int focusId)
{
    // The box is modal, so the focus moves only after it closes; a focusId of 0 leaves the focus
    // where it was.
    MessageBox(text);
    if (focusId)
        if (HWND field = ::GetDlgItem(m_hWnd, focusId))
            ::SetFocus(field);
}

// The host is checked before the port, so an empty host is reported even when the port is also
// bad; the host text lands in the out parameter before any check.
bool CPrefrenceDlg::ReadServer(int hostId, int portId, CString& host, int& port)
{
    host = ControlText(hostId);
    if (host.IsEmpty()) {
        Refuse(kNeedServerName, hostId);
        return false;
    }
    const CString portText = ControlText(portId);
    if (!IsValidProxyPortText(portText)) {
        Refuse(kNeedValidPort, portId);
        return false;
    }
    // The text already passed the digit and range check, so atoi yields a value from 1 to 65535.
    port = std::atoi(portText);
    return true;
}

// Host, user and password are emptied first, so each branch fills only what its type carries; a
// refused field returns without ending the dialog.
void CPrefrenceDlg::OnOK()
{
    // An HTTP proxy and SOCKS version 4 never carry credentials from here.
    m_strHost.Empty();
    m_strUser.Empty();
    m_strPassword.Empty();
    if (!IsChecked(IDC_PROXY_USE)) {
        m_nProxyType = kNoProxy;
    } else if (IsChecked(IDC_PROXY_HTTP)) {
        if (!ReadServer(IDC_PROXY_HTTP_HOST, IDC_PROXY_HTTP_PORT, m_strHost, m_nPort))
            return;
        m_nProxyType = kHttpConnect;
    } else if (!IsChecked(IDC_PROXY_SOCKS)) {
        Refuse(kNeedProxyType, 0);
        return;
    } else {
        if (!ReadServer(IDC_PROXY_SOCKS_HOST, IDC_PROXY_SOCKS_PORT, m_strHost, m_nPort))
            return;
        m_nProxyType = IsChecked(IDC_PROXY_SOCKS_V4) ? kSocks4A : kSocks5;
        // Credentials are taken only when the box is checked; otherwise they stay empty.
        if (IsChecked(IDC_PROXY_AUTH)) {
            m_strUser = ControlText(IDC_PROXY_USER);
            m_strPassword = ControlText(IDC_PROXY_PASSWORD);
        }
    }
    CDialog::OnOK();
}

INT_PTR RunProxyPreferences(CWnd* parent)
{
    CPrefrenceDlg dialog(parent);
    // GetProxyAll and SetProxyAll take their arguments in different orders: SetProxyAll starts
    // with the user and then the host.
    GetProxyAll(dialog.m_nProxyType, dialog.m_strHost, dialog.m_nPort, dialog.m_strUser, dialog.m_strPassword);
    const INT_PTR result = dialog.DoModal();
    // Any other result leaves the settings untouched.
    if (result == IDOK)
        SetProxyAll(dialog.m_strUser, dialog.m_strHost, dialog.m_nProxyType, dialog.m_nPort, dialog.m_strPassword);
    return result;
}
