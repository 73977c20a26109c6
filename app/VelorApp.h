// CVelorApp: the one application object. Its start-up prepares what every window needs (window
// classes, shared fonts, the embedded Persian font, the hand cursor, sockets, the settings key),
// lets only one instance run, and runs the main window modally for the whole life of the
// process; then it undoes what it did and returns FALSE, so that no other message loop runs.
// Also the process-wide helpers the other windows call.
#pragma once

#include "network/ServerHost.h"
#include "platform/controls/controls.h"
#include "platform/display/afxgdi.h"
#include "platform/framework/winapp.h"

class CMainFrame;

// Set at start when the system is newer than Windows 5.x; the layer reports 5.1, so it stays
// FALSE and the windows take the embedded-font path for Persian text.
extern BOOL g_NewerWindows;

// The shared fonts, made at start and released at exit.
extern CFont g_PersianFontA;      // "Iran System", -15, normal: the status selector, alerts
extern CFont g_PersianBoldFontA;
extern CFont g_PersianFontB;      // the main window and the tooltip
extern CFont g_PersianBoldFontB;
extern CFont g_LatinFont;         // "Tahoma", 9 point

// The installed keyboard layouts, read once before start-up (at most 6); the first is forced on
// Persian entry fields.
constexpr int MAX_KEYBOARD_LAYOUTS = 6;
extern HKL g_KeyboardLayouts[MAX_KEYBOARD_LAYOUTS];
extern int g_nKeyboardLayouts;

class CVelorApp : public CWinApp {
public:
    CVelorApp();

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    CMainFrame* m_pMainFrame = nullptr;  // set before the main window runs, never cleared
    HICON m_hLargeIcon = nullptr;        // icon 128 at 32 x 32

protected:
    DECLARE_MESSAGE_MAP()
};

// The application's main window (null before start-up made it).
CMainFrame* GetMainFrame();
// The folder of the executable, without a trailing separator; computed once.
CString GetAppFolder();
// WH_GETMESSAGE hook of the GUI thread: a Persian entry field ("FarsiEdit") keeps the first
// installed keyboard layout when the user changes the input language.
LRESULT CALLBACK KeyboardLayoutHookProc(int code, WPARAM wParam, LPARAM lParam);

// Start-up's pieces, for the program and its tests.
// The six window classes of the messenger; FALSE (last error set) at the first that fails.
BOOL RegisterVelorWindowClasses(HICON icon);
void UnregisterVelorWindowClasses();
// The shared fonts; released by DeleteSharedFonts.
void CreateSharedFonts();
void DeleteSharedFonts();
// The embedded font (resource 387): its state is the memory-font handle, or 0 when not added.
void LoadEmbeddedFont();
void RemoveEmbeddedFont();
// Reads the keyboard layouts (at most 6) into g_KeyboardLayouts.
void ReadKeyboardLayouts();
// Whether a file "QuillantroMulti" beside the executable allows more instances.
BOOL MultipleInstancesAllowed();
