// CWinApp: the one application object, its start (AfxWinMain), its message loop with idle time
// and the pre-translate chain, and its profile (registry) settings.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/framework/wnd.h"
#include "platform/win/windows.h"

class CWinApp : public CCmdTarget {
public:
    // A null name takes the executable's name without extension. The object registers itself
    // as the application (AfxGetApp) for its lifetime.
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;  // the maker's name, once SetRegistryKey was called
    LPCTSTR m_pszProfileName = nullptr;
    MSG m_msgCur{};                      // the message the loop took last

    // Start and end. InitInstance returning FALSE ends the program without running the loop.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop: idle work while the queue is empty, then one message at a time until
    // WM_QUIT; returns ExitInstance's result.
    virtual int Run();
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG count);
    // Sees every message the pump takes before it is dispatched; the base implementation walks
    // the target window and its parents up to the top-level window (CWnd::WalkPreTranslateTree).
    // An override that does its own work first calls the base for the windows' turn.
    virtual BOOL PreTranslateMessage(MSG* msg);

    // Profile settings under HKEY_CURRENT_USER\Software\<maker>\<application>\<section>.
    void SetRegistryKey(LPCTSTR maker);
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
    // A null value deletes the entry; a null entry deletes the whole section.
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    // *data is a new block (free it with delete[]) of *bytes bytes; FALSE when missing.
    BOOL GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes);
    BOOL WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes);
    // Opens (creating it when asked) the section's key; the caller closes it. Null on failure.
    HKEY GetSectionKey(LPCTSTR section, bool create = true);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CString m_appName;
    CString m_exeName;
    CString m_registryKey;
};

CWinApp* AfxGetApp();
LPCTSTR AfxGetAppName();
// Runs the application object: InitInstance, then Run when it succeeded, else ExitInstance.
// Returns the process exit code.
int AfxWinMain();

// The program's entry point: `VELOR_APP_MAIN()` once, beside the global application object.
#define VELOR_APP_MAIN()                 \
    int main(int, char**)                \
    {                                    \
        return AfxWinMain();             \
    }
