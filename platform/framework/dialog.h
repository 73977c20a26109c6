// CDialog: dialogs made from our dialog templates (platform/res), modal through DoModal (a
// nested message loop; the window is destroyed, delivering WM_DESTROY, before DoModal
// returns) or modeless through Create (EndDialog then only hides the window); and the data
// exchange (DDX/DDV) between a dialog's controls and its members.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/framework/wnd.h"
#include "platform/res/resource.h"

#include <functional>

typedef velor::platform::DialogTemplate DLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;

// The standard dialog class: its default procedure answers what dialogs answer (WM_CLOSE as
// IDCANCEL, WM_NEXTDLGCTL as a focus move).
#define WC_DIALOG "#32770"
#define WM_NEXTDLGCTL 0x0028
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define CB_ADDSTRING 0x0143
#define LB_ADDSTRING 0x0180
#define DS_CENTER 0x0800L

LRESULT CALLBACK DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL EndDialog(HWND hwnd, INT_PTR result);
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

class CDataExchange;

class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCSTR templateName, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modal: creates the window from the template, disables the owner, runs a nested loop
    // until EndDialog, destroys the window and returns EndDialog's result (-1 when the window
    // could not be made).
    virtual INT_PTR DoModal();
    // Modeless creation from a template resource or from a template in memory.
    virtual BOOL Create(LPCSTR templateName, CWnd* parent = nullptr);
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    virtual BOOL CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent = nullptr, void* initData = nullptr);
    virtual BOOL CreateIndirect(HGLOBAL templateHandle, CWnd* parent = nullptr);
    // The four-argument creation every other one ends in.
    virtual BOOL CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void* initData, HINSTANCE instance);

    void EndDialog(int result);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL PreTranslateMessage(MSG* msg) override;

    void SetDefID(UINT id) { m_nDefID = id; }
    DWORD GetDefID() const { return m_nDefID; }
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;

    LPCSTR m_lpszTemplateName = nullptr;  // a string or MAKEINTRESOURCE id
    UINT m_nIDHelp = 0;
    LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
    CWnd* m_pParentWnd = nullptr;
    void* m_lpDialogInit = nullptr;

    // Tests: called when a modal loop finds its queue empty, and again while it stays empty;
    // the handler posts input or ends the dialog (a test support fails the test and ends it).
    // Null: the loop waits, as for a user.
    static void SetModalIdleHandler(std::function<void(CDialog&)> handler);
    // Tests: called once a modal dialog is shown, before its loop runs.
    static void SetModalShownHandler(std::function<void(CDialog&)> handler);

protected:
    // Keeps the template's name (a copy of a string name, or the MAKEINTRESOURCE id).
    void SetTemplateName(LPCSTR templateName);
    // Makes the window and its controls from a template, sends WM_INITDIALOG; the framework's
    // common path for modal and modeless dialogs.
    BOOL CreateDlgIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, HINSTANCE instance);
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    // A dialog is made from its template only; the window-style creations stay out of reach.
    using CWnd::Create;
    LPCDLGTEMPLATE FindTemplate() const;
    int RunModalLoop();

    CString m_templateNameBuffer;
    int m_nModalResult = -1;
    bool m_bInModalLoop = false;
    bool m_bModal = false;
    bool m_bEndModal = false;
    DWORD m_nDefID = IDOK;
};

// Data exchange. A failed validation tells the user (message box), puts the focus on the
// control and throws CUserException; UpdateData catches it and returns FALSE.
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    [[noreturn]] void Fail();

private:
    HWND m_lastControl = nullptr;
};

class CUserException {
public:
    virtual ~CUserException() = default;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue);

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
