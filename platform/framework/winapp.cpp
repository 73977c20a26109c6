/*
 * Runs the application object's message loop and keeps its profile settings. The constructor makes
 * the instance current in g_app, which AfxGetApp, AfxGetAppName and AfxPumpMessage read.
 * AfxWinMain calls InitInstance, then Run on success or ExitInstance on failure, and calls
 * AfxDeleteTempMap at the end. Run alternates idle work with PumpMessage until GetMessage returns
 * 0, and ExitInstance then returns that WM_QUIT's wParam. Profile values live under
 * HKEY_CURRENT_USER\Software\<registry key>\<app name>\<section>; each method opens that key
 * through GetSectionKey and closes it before returning, and without a registry key every read
 * gives its default or FALSE and every write fails.
 */
#include "platform/framework/winapp.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

CWinApp* g_app = nullptr;

CString ModulePath()
{
    char path[MAX_PATH + 1] = "";
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length past MAX_PATH gives an empty path. The extra byte keeps the buffer terminated when
    // the name fills all MAX_PATH characters.
    return CString(path, length <= MAX_PATH ? static_cast<int>(length) : 0);
}

// The executable's file name: after the last '\' (or '/').
CString ExecutableName(const CString& path)
{
    int cut = path.ReverseFind('\\');
    const int slash = path.ReverseFind('/');
    if (slash > cut)
        cut = slash;
    // With no separator, cut stays -1 and Mid(0) keeps the whole path. For example,
    // "C:\bin\tool.exe" gives "tool.exe".
    return path.Mid(cut + 1);
}

CString WithoutExtension(const CString& name)
{
    const int dot = name.ReverseFind('.');
    // dot > 0 keeps a name that starts with its only dot whole, such as ".cfg". "tool.exe" gives
    // "tool", and "a.b.c" gives "a.b".
    return dot > 0 ? name.Left(dot) : name;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName)
{
    m_exeName = WithoutExtension(ExecutableName(ModulePath()));
    m_appName = appName != nullptr ? CString(appName) : m_exeName;
    m_pszExeName = m_exeName;
    m_pszAppName = m_appName;
    m_pszProfileName = m_pszAppName;
    // The most recently constructed instance is current. Destroying an older one leaves g_app
    // unchanged.
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

LPCTSTR AfxGetAppName()
{
    return g_app != nullptr ? g_app->m_pszAppName : "";
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    // m_msgCur is set by PumpMessage, so the exit code is the wParam of the WM_QUIT that ended the
    // loop, and 0 otherwise.
    return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0;
}

BOOL CWinApp::PumpMessage()
{
    // A local message: nested loops (modal dialogs) pump through here too.
    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // This is stored before the checks so that ExitInstance can see the WM_QUIT that made
    // GetMessage return 0.
    m_msgCur = msg;
    if (got == 0)
        return FALSE;
    // -1 is GetMessage's error result; the loop goes on without dispatching anything.
    if (got == -1)
        return TRUE;
    // A message that AfxPreTranslateMessage consumes is neither translated nor dispatched.
    if (!AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return TRUE;
}

BOOL AfxPumpMessage()
{
    if (CWinApp* app = AfxGetApp())
        return app->PumpMessage();
    // Without an application object the same pump runs, but nothing records the last message.
    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0)
        return FALSE;
    if (got != -1 && !AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return TRUE;
}

BOOL CWinApp::OnIdle(LONG count)
{
    // Only the first idle pass after a message calls AfxDeleteTempMap. Returning FALSE ends idle
    // work after that one pass.
    if (count == 0)
        AfxDeleteTempMap();
    return FALSE;
}

int CWinApp::Run()
{
    for (;;) {
        MSG peek;
        LONG idleCount = 0;
        // The loop runs idle passes only while the queue is empty and stops at the first FALSE.
        // PumpMessage then waits in GetMessage for the next message.
        while (!PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                break;
        }
        if (!PumpMessage())
            return ExitInstance();
    }
}

BOOL CWinApp::PreTranslateMessage(MSG* msg)
{
    return CWnd::WalkPreTranslateTree(msg);
}

int AfxWinMain()
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return -1;
    int exitCode;
    if (!app->InitInstance()) {
        // When startup fails, a main window that was already created is destroyed before
        // ExitInstance runs.
        if (app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr)
            app->m_pMainWnd->DestroyWindow();
        exitCode = app->ExitInstance();
    } else {
        exitCode = app->Run();
    }
    AfxDeleteTempMap();
    return exitCode;
}

// --- Profile settings --------------------------------------------------------------------

void CWinApp::SetRegistryKey(LPCTSTR maker)
{
    m_registryKey = maker != nullptr ? maker : "";
    m_pszRegistryKey = m_registryKey;
    m_pszProfileName = m_pszAppName;
}

HKEY CWinApp::GetSectionKey(LPCTSTR section, bool create)
{
    if (m_pszRegistryKey == nullptr || m_registryKey.IsEmpty() || section == nullptr)
        return nullptr;
    // For example, registry key "Maker", application "Tool" and section "Opts" give
    // Software\Maker\Tool\Opts.
    CString path = "Software\\" + m_registryKey + "\\" + m_appName + "\\" + section;
    HKEY key = nullptr;
    LONG status;
    if (create) {
        DWORD disposition = 0;
        status = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, &key, &disposition);
    } else {
        // Reads open the key without creating it, so a missing section gives null and the caller
        // falls back to its default.
        status = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    }
    return status == ERROR_SUCCESS ? key : nullptr;
}

namespace {

// Reads a value of one of the given types into bytes; false when missing or of another type.
bool QueryValue(HKEY key, LPCTSTR entry, std::vector<BYTE>& bytes, DWORD wanted1, DWORD wanted2)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != wanted1 && type != wanted2)
        return false;
    // The first query only learns the type and size; this second query reads the bytes.
    bytes.assign(size, 0);
    if (size != 0 &&
        RegQueryValueExA(key, entry, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS)
        return false;
    // The second query may report fewer bytes than the first, so the buffer is trimmed to that
    // count.
    bytes.resize(size);
    return true;
}

}  // namespace

CString CWinApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue)
{
    const CString fallback = defaultValue != nullptr ? defaultValue : "";
    HKEY key = GetSectionKey(section, false);
    if (key == nullptr || entry == nullptr) {
        if (key != nullptr)
            RegCloseKey(key);
        return fallback;
    }
    std::vector<BYTE> bytes;
    const bool found = QueryValue(key, entry, bytes, REG_SZ, REG_EXPAND_SZ);
    RegCloseKey(key);
    if (!found)
        return fallback;
    // The stored text ends at its terminator; every byte before it is kept as it is.
    size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0)
        ++length;
    return CString(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(length));
}

BOOL CWinApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value)
{
    if (section == nullptr || m_registryKey.IsEmpty())
        return FALSE;
    // A null entry deletes the whole section key, and a null value deletes just that entry.
    if (entry == nullptr) {
        const CString path =
            "Software\\" + m_registryKey + "\\" + m_appName + "\\" + section;
        return RegDeleteKeyA(HKEY_CURRENT_USER, path) == ERROR_SUCCESS;
    }
    HKEY key = GetSectionKey(section, true);
    if (key == nullptr)
        return FALSE;
    LONG status;
    if (value == nullptr) {
        status = RegDeleteValueA(key, entry);
    } else {
        const DWORD size = static_cast<DWORD>(std::strlen(value)) + 1;  // with the terminator
        status = RegSetValueExA(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue)
{
    HKEY key = GetSectionKey(section, false);
    if (key == nullptr)
        return static_cast<UINT>(defaultValue);
    std::vector<BYTE> bytes;
    const bool found = entry != nullptr && QueryValue(key, entry, bytes, REG_DWORD, REG_DWORD);
    RegCloseKey(key);
    // A REG_DWORD whose size is not 4 bytes also gives the default.
    if (!found || bytes.size() != 4)
        return static_cast<UINT>(defaultValue);
    // Stored little-endian, byte by byte.
    return static_cast<UINT>(bytes[0]) | (static_cast<UINT>(bytes[1]) << 8) |
           (static_cast<UINT>(bytes[2]) << 16) | (static_cast<UINT>(bytes[3]) << 24);
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value)
{
    if (entry == nullptr)
        return FALSE;
    HKEY key = GetSectionKey(section, true);
    if (key == nullptr)
        return FALSE;
    // For example, -2 becomes 0xFFFFFFFE and is stored as FE FF FF FF. GetProfileInt reads it back
    // as 4294967294, which casts back to -2.
    const UINT v = static_cast<UINT>(value);
    const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8),
                           static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
    const LONG status = RegSetValueExA(key, entry, 0, REG_DWORD, bytes, sizeof bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

BOOL CWinApp::GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes)
{
    if (data == nullptr || bytes == nullptr)
        return FALSE;
    *data = nullptr;
    *bytes = 0;
    HKEY key = GetSectionKey(section, false);
    if (key == nullptr)
        return FALSE;
    std::vector<BYTE> value;
    const bool found = entry != nullptr && QueryValue(key, entry, value, REG_BINARY, REG_BINARY);
    RegCloseKey(key);
    if (!found)
        return FALSE;
    *data = new BYTE[value.empty() ? 1 : value.size()];
    std::copy(value.begin(), value.end(), *data);
    *bytes = static_cast<UINT>(value.size());
    return TRUE;
}

BOOL CWinApp::WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes)
{
    // Null data is accepted only together with zero bytes, which stores an empty binary value.
    if (entry == nullptr || (data == nullptr && bytes != 0))
        return FALSE;
    HKEY key = GetSectionKey(section, true);
    if (key == nullptr)
        return FALSE;
    const LONG status = RegSetValueExA(key, entry, 0, REG_BINARY, data, bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}
