// The application object: start-up, the one modal run of the main window, and exit.
#include "app/VelorApp.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/MyDialog.h"
#include "GUIClasses/PersianInput.h"
#include "app/MainFrame.h"
#include "app/WebcamObjects.h"
#include "platform/controls/commctrl.h"
#include "platform/gdi/fontres.h"
#include "platform/net/winsock.h"
#include "platform/res/resource.h"
#include "platform/win/instance.h"
#include "platform/framework/file.h"
#include "platform/win/winbase.h"

#include <csignal>
#include <cstring>

BOOL g_NewerWindows = FALSE;
CFont g_PersianFontA;
CFont g_PersianBoldFontA;
CFont g_PersianFontB;
CFont g_PersianBoldFontB;
CFont g_LatinFont;
// Filled by ReadKeyboardLayouts; the hook uses only its first entry.
HKL g_KeyboardLayouts[MAX_KEYBOARD_LAYOUTS] = {};
int g_nKeyboardLayouts = 0;

namespace {

constexpr int kEmbeddedFontId = 387;
constexpr int kHandCursorId = 219;
// If this file exists in the program's folder, a second instance may start instead of bringing the
// first one forward.
constexpr const char* kMultiFile = "QuillantroMulti";
constexpr size_t kMultiPathSize = 360;

// The memory font's handle while it is added, else null.
HANDLE g_hEmbeddedFont = nullptr;

// Classes marked dialog get DefDlgProcA and the extra window bytes a dialog needs.
struct WindowClass {
    const char* name;
    bool dialog;
};
const WindowClass kWindowClasses[] = {
    {MAIN_WINDOW_CLASS, true},
    {CHAT_WINDOW_CLASS, true},
    {CHATROOM_WINDOW_CLASS, true},
    {"QuillantroVelorVoicePlayer", true},
    {"QuillantroVelorMicTestDlg", true},
    {"QuillantroFloatingMenu", false},
};

}  // namespace

BEGIN_MESSAGE_MAP(CVelorApp, CWinApp)
END_MESSAGE_MAP()

CVelorApp::CVelorApp() : CWinApp(nullptr) {}

CMainFrame* GetMainFrame()
{
    // The result is null when the application is not a CVelorApp, and also once InitInstance has
    // deleted the frame.
    auto* app = dynamic_cast<CVelorApp*>(AfxGetApp());
    return app ? app->m_pMainFrame : nullptr;
}

CString GetAppFolder()
{
    // The folder is computed on the first call and cached; later calls return the same text.
    static char folder[1024] = {};
    static bool filled = false;
    if (!filled) {
        // Passing size minus 1, into a zero-filled buffer, always leaves a terminating 0. The
        // later of the last '/' or '\' is cut, so for example "C:\x\app.exe" gives "C:\x".
        GetModuleFileNameA(nullptr, folder, sizeof folder - 1);
        char* slash = strrchr(folder, '/');
        char* backslash = strrchr(folder, '\\');
        char* cut = slash > backslash ? slash : backslash;
        if (cut)
            *cut = '\0';
        filled = true;
    }
    return folder;
}

void ReadKeyboardLayouts()
{
    g_nKeyboardLayouts = GetKeyboardLayoutList(MAX_KEYBOARD_LAYOUTS, g_KeyboardLayouts);
    // A negative count is clamped to 0, so the hook then changes nothing.
    if (g_nKeyboardLayouts < 0)
        g_nKeyboardLayouts = 0;
}

LRESULT CALLBACK KeyboardLayoutHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code >= 0 && lParam) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        // A layout change requested for a FarsiEdit window is rewritten to ask for the first
        // installed layout, since lParam carries the requested layout. Other windows and messages
        // pass unchanged.
        if (msg->message == WM_INPUTLANGCHANGEREQUEST && g_nKeyboardLayouts > 0) {
            char className[256] = {};
            GetClassNameA(msg->hwnd, className, sizeof className);
            if (CString(className).CompareNoCase("FarsiEdit") == 0)
                msg->lParam = reinterpret_cast<LPARAM>(g_KeyboardLayouts[0]);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void LoadEmbeddedFont()
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(kEmbeddedFontId), RT_FONT);
    if (!resource)
        return;
    const DWORD size = SizeofResource(module, resource);
    HGLOBAL data = LoadResource(module, resource);
    void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes || size == 0)
        return;
    // The layer always offers memory fonts, so the font never goes through a temporary file.
    DWORD fonts = 0;
    // The font is added for this process only, and the handle is kept so RemoveEmbeddedFont can
    // take it out again.
    g_hEmbeddedFont = AddFontMemResourceEx(bytes, size, nullptr, &fonts);
    InstallIranSystemCharacterMap();
}

void RemoveEmbeddedFont()
{
    if (g_hEmbeddedFont)
        RemoveFontMemResourceEx(g_hEmbeddedFont);
    g_hEmbeddedFont = nullptr;
}

void CreateSharedFonts()
{
    // Deleting first lets a repeated call recreate the fonts instead of reusing the old objects.
    DeleteSharedFonts();
    // A negative height asks GDI for that character height in pixels.
    auto persian = [](CFont& font, int weight) {
        font.CreateFont(-15, 0, 0, 0, weight, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, 0x20, "Iran System");
    };
    persian(g_PersianFontA, 100);
    persian(g_PersianBoldFontA, 700);
    persian(g_PersianFontB, 100);
    persian(g_PersianBoldFontB, 700);
    // 9 point at the screen's 96 dots per inch.
    g_LatinFont.CreateFont(-12, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
    g_hFirstSharedFont = g_PersianFontA;
}

void DeleteSharedFonts()
{
    // The shared handle is cleared before the font it names is deleted.
    g_hFirstSharedFont = nullptr;
    for (CFont* font : {&g_PersianFontA, &g_PersianBoldFontA, &g_PersianFontB, &g_PersianBoldFontB, &g_LatinFont})
        font->DeleteObject();
}

BOOL RegisterVelorWindowClasses(HICON icon)
{
    // The common controls the templates name (the status selector is a ComboBoxEx).
    velor::controls::RegisterControlClasses();
    // Registration stops at the first class that fails.
    for (const WindowClass& c : kWindowClasses) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_CLASSDC;
        wc.lpfnWndProc = c.dialog ? &DefDlgProcA : &DefWindowProcA;
        wc.cbWndExtra = c.dialog ? 30 : 0;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hIcon = icon;
        wc.hIconSm = icon;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(5));
        wc.lpszClassName = c.name;
        if (!RegisterClassExA(&wc))
            return FALSE;
    }
    return TRUE;
}

void UnregisterVelorWindowClasses()
{
    for (const WindowClass& c : kWindowClasses)
        UnregisterClassA(c.name, GetModuleHandleA(nullptr));
}

BOOL MultipleInstancesAllowed()
{
    CString path = GetAppFolder() + "\\" + kMultiFile;
    // A path that does not fit counts as no file.
    if (static_cast<size_t>(path.GetLength()) >= kMultiPathSize)
        return FALSE;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return FALSE;
    file.Close();
    return TRUE;
}

BOOL CVelorApp::InitInstance()
{
    // A file that reaches the size limit must fail its write, not end the program.
    signal(SIGXFSZ, SIG_IGN);
    // This pairs with CreateWebcamObjects(FALSE) in the clean-up destructor, which runs on every
    // return.
    CreateWebcamObjects(TRUE);

    m_hLargeIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP_ICON));
    LoadEmbeddedFont();
    CreateSharedFonts();
    InstallPersianInput();

    // Whatever start-up did is undone on every way out.
    struct CleanUp {
        bool sockets = false;
        bool classes = false;
        ~CleanUp()
        {
            // On every way out, after the main window is gone.
            CreateWebcamObjects(FALSE);
            if (sockets)
                WSACleanup();
            if (classes)
                UnregisterVelorWindowClasses();
            // The instance rendezvous and the memory font are released on every return, including
            // early ones.
            velor::platform::ReleaseInstanceRendezvous();
            RemoveEmbeddedFont();
        }
    } cleanUp;

    if (!RegisterVelorWindowClasses(m_hLargeIcon)) {
        ShowSystemError(-1);
        return FALSE;
    }
    cleanUp.classes = true;

    // Start-up stops only when multiple instances are not allowed and another instance was
    // actually brought forward; any other outcome carries on.
    if (!MultipleInstancesAllowed() &&
        velor::platform::BringOtherInstanceForward(MAIN_WINDOW_CLASS) == velor::platform::OtherInstance::BroughtForward)
        return FALSE;

    WSADATA wsa{};
    // This asks for Winsock 1.1; a failure shows the loaded message and ends start-up.
    if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) {
        char text[256] = {};
        LoadStringA(GetModuleHandleA(nullptr), IDS_SOCKETS_INIT_FAILED, text, sizeof text);
        ::MessageBoxA(nullptr, text, m_pszAppName, MB_OK);
        return FALSE;
    }
    cleanUp.sockets = true;

    g_hHandCursor = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kHandCursorId));
    // The registry key must be set before the main window runs, because the settings read and
    // write profile strings through it.
    SetRegistryKey("Quillantro");

    m_pMainFrame = new CMainFrame;
    m_pMainWnd = m_pMainFrame;
    // The hook covers only this thread and is in place just for the modal run of the main window.
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, &KeyboardLayoutHookProc, nullptr, GetCurrentThreadId());
    m_pMainFrame->DoModal();
    if (hook)
        UnhookWindowsHookEx(hook);

    delete m_pMainFrame;
    // Nothing may reach the deleted window through GetMainFrame during the rest of the exit.
    m_pMainFrame = nullptr;
    m_pMainWnd = nullptr;
    // Returning FALSE makes the framework skip its message loop and go on to ExitInstance.
    return FALSE;
}

int CVelorApp::ExitInstance()
{
    // The icon and cursor handles are nulled after being destroyed, so a second call does nothing
    // to them.
    if (m_hLargeIcon)
        DestroyIcon(m_hLargeIcon);
    m_hLargeIcon = nullptr;
    if (g_hHandCursor)
        DestroyCursor(g_hHandCursor);
    g_hHandCursor = nullptr;
    DeleteSharedFonts();
    return CWinApp::ExitInstance();
}

BOOL CVelorApp::PreTranslateMessage(MSG* msg)
{
    // Every message is relayed to the tooltip so it sees the mouse moves it needs.
    if (g_hToolTipWnd && IsWindow(g_hToolTipWnd))
        ::SendMessageA(g_hToolTipWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
    return CWinApp::PreTranslateMessage(msg);
}
