// CPrefrenceDlg: the modal "Prefrences" dialog (template 326) in which the user chooses a direct
// connection or a proxy: HTTP CONNECT, or SOCKS version 4 or 5 (with a user name and password
// for version 5 only). The caller fills the five members from the current proxy settings, runs
// the dialog and, on IDOK, reads them back; IDCANCEL changes nothing.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/framework/dialog.h"

#define IDD_PREFRENCE_DIALOG 326
#define IDC_PROXY_NONE 32789         // radio "&No proxy"
#define IDC_PROXY_USE 32790          // radio "Use &proxy"
#define IDC_PROXY_HTTP 32791         // check box "Enable &HTTP Proxy"
#define IDC_PROXY_HTTP_GROUP 32792
#define IDC_PROXY_HTTP_HOST_LABEL 32793
#define IDC_PROXY_HTTP_HOST 32794
#define IDC_PROXY_HTTP_PORT_LABEL 32795
#define IDC_PROXY_HTTP_PORT 32796
#define IDC_PROXY_SOCKS 32797        // check box "Enable &SOCKS Proxy"
#define IDC_PROXY_SOCKS_GROUP 32798
#define IDC_PROXY_SOCKS_HOST_LABEL 32799
#define IDC_PROXY_SOCKS_HOST 32800
#define IDC_PROXY_SOCKS_PORT_LABEL 32801
#define IDC_PROXY_SOCKS_PORT 32802
#define IDC_PROXY_SOCKS_V4 32803     // radio "Ver &4"
#define IDC_PROXY_SOCKS_V5 32804     // radio "Ver &5"
#define IDC_PROXY_AUTH 32805         // check box "&Autentication"
#define IDC_PROXY_USER_LABEL 32806
#define IDC_PROXY_PASSWORD_LABEL 32807
#define IDC_PROXY_USER 32808
#define IDC_PROXY_PASSWORD 32809

// A port as the user typed it: decimal digits only, no leading zero, 1..65535. More than five
// digits is refused before any conversion, so no text can overflow it.
bool IsValidProxyPortText(const CString& text);

class CPrefrenceDlg : public CDialog {
public:
    explicit CPrefrenceDlg(CWnd* parent = nullptr);

    // The proxy types of the "ProxyType" setting: 0 none, 2 SOCKS4A, 3 SOCKS5, 4 HTTP CONNECT;
    // a stored 1 (plain SOCKS4) is shown as version 4 and comes back as 2.
    int m_nProxyType = 0;
    CString m_strHost;
    int m_nPort = 0;
    CString m_strUser;      // SOCKS version 5 only
    CString m_strPassword;  // SOCKS version 5 only

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    // The linked handlings, one per group of controls; each runs the ones its change affects.
    afx_msg void OnProxyUse();
    afx_msg void OnHttpProxy();
    afx_msg void OnSocksProxy();
    afx_msg void OnSocksVersion();
    afx_msg void OnAuthentication();

    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    void EnableControl(int id, bool enable);
    CString ControlText(int id) const;
    void SetControlText(int id, const CString& text);
    // Reads a host and port pair for OK: false (after the box, with the focus on the field)
    // when one of them is refused.
    bool ReadServer(int hostId, int portId, CString& host, int& port);
    void Refuse(LPCSTR text, int focusId);

    DECLARE_MESSAGE_MAP()
};

// The Proxy command: the dialog filled with the proxy settings in force; on OK they are applied
// to every socket and stored. Returns the dialog's result.
INT_PTR RunProxyPreferences(CWnd* parent);
