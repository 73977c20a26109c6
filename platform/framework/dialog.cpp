// CDialog and the data exchange.
#include "platform/framework/dialog.h"

#include "platform/framework/winapp.h"
#include "platform/win/placement.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Virtual-key codes for Enter and Escape, and the edit style bit that makes a multi-line edit keep
// Enter.
constexpr int kVkReturn = 0x0D;
constexpr int kVkEscape = 0x1B;
constexpr DWORD kEsWantReturn = 0x1000;

// A single process-wide handler shared by every CDialog. SetModalIdleHandler replaces it, and
// RunModalLoop reads it on each pass, so the most recent setting wins.
std::function<void(CDialog&)>& IdleHandler()
{
    static std::function<void(CDialog&)> h;
    return h;
}

std::function<void(CDialog&)>& ShownHandler()
{
    static std::function<void(CDialog&)> h;
    return h;
}

// call_once registers the dialog class at most once per process, before the first dialog window is
// created. A failed RegisterClassA is not retried.
void RegisterDialogClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS | CS_SAVEBITS;
        wc.lpfnWndProc = DefDlgProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(15 + 1));  // COLOR_BTNFACE
        wc.lpszClassName = WC_DIALOG;
        RegisterClassA(&wc);
    });
}

// A control counts as a tab stop only when it has WS_TABSTOP, is visible and is enabled. Hidden or
// disabled controls are skipped by tabbing and by the initial focus.
bool IsTabStop(HWND h)
{
    LONG style = GetWindowLongA(h, GWL_STYLE);
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

}  // namespace

// ---- The dialog manager's side ----

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    // The tab order is the Z order of the controls: the template's order, as each new child
    // goes last among its siblings.
    std::vector<HWND> stops;
    // Only direct children are walked; controls nested inside a child window are not collected.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsTabStop(c))
            stops.push_back(c);
    if (stops.empty())
        return nullptr;
    // A control that is not a stop (including nullptr, as CreateDlgIndirect passes) starts the
    // cycle at the first stop going forward, or the last going back.
    auto it = std::find(stops.begin(), stops.end(), control);
    if (it == stops.end())
        return previous ? stops.back() : stops.front();
    size_t i = size_t(it - stops.begin());
    // Wraps around. With stops A, B, C, forward from C gives A, and back from A gives (0 + 3 - 1)
    // % 3 = 2, which is C.
    return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

// The window procedure registered for WC_DIALOG. Messages not listed fall through to
// DefWindowProcA.
LRESULT CALLBACK DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CLOSE:
        // Closing the dialog becomes an IDCANCEL command, so OnCancel and any derived override
        // decide what happens.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_NEXTDLGCTL: {
        // A nonzero lParam means wParam is the handle to focus. Otherwise wParam picks the
        // direction: 0 moves to the next stop and nonzero to the previous one, after the focused
        // control.
        HWND target = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
        if (target)
            SetFocus(target);
        return 0;
    }
    case WM_INITDIALOG:
        return TRUE;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

BOOL EndDialog(HWND hwnd, INT_PTR result)
{
    // A framework dialog ends through its own EndDialog, which stops a modal loop or hides a
    // modeless window.
    if (auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd))) {
        dlg->EndDialog(int(result));
        return TRUE;
    }
    // For other windows, ShowWindow returns whether the window was visible before. The result is
    // TRUE if it was, or if the handle is still a window.
    return ShowWindow(hwnd, SW_HIDE) || IsWindow(hwnd);
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg)
{
    // Only messages aimed at the dialog or one of its descendants are handled, and only key-downs.
    if (!msg || !dialog || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return FALSE;
    if (msg->message != WM_KEYDOWN)
        return FALSE;
    // The focused control is asked first: one that wants this key (a multi-line edit taking
    // Enter or Ctrl+Enter) gets it instead of the dialog.
    if (msg->hwnd != dialog && (msg->wParam == kVkReturn || msg->wParam == kVkEscape) &&
        (SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) & DLGC_WANTMESSAGE))
        return FALSE;
    if (msg->wParam == kVkReturn) {
        // A multi-line edit that wants Enter keeps it.
        if (msg->hwnd != dialog && (GetWindowLongA(msg->hwnd, GWL_STYLE) & kEsWantReturn))
            return FALSE;
        LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
        // Without a default id in the reply, Enter is sent as IDOK.
        UINT id = HIWORD(def) == 0x534B ? LOWORD(def) : IDOK;  // DC_HASDEFID
        // The command carries the button's handle, or null when the dialog has no control with
        // that id.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, int(id))));
        return TRUE;
    }
    if (msg->wParam == kVkEscape) {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return TRUE;
    }
    return FALSE;
}

// ---- CDialog ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_pParentWnd(parent)
{
    // The template is looked up by integer id, and the same id serves as the help id.
    m_lpszTemplateName = MAKEINTRESOURCEA(templateId);
    m_nIDHelp = templateId;
}

CDialog::CDialog(LPCSTR templateName, CWnd* parent) : m_pParentWnd(parent)
{
    // A string name is copied into the member buffer, so the caller's string need not outlive the
    // object. Integer ids and null are stored as they are.
    if (templateName && !IS_INTRESOURCE(templateName)) {
        m_templateNameBuffer = templateName;
        m_lpszTemplateName = m_templateNameBuffer;
    } else {
        m_lpszTemplateName = templateName;
    }
}

CDialog::~CDialog()
{
    // A window still alive at destruction, such as a modeless dialog, is destroyed here.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
}

void CDialog::SetModalIdleHandler(std::function<void(CDialog&)> handler) { IdleHandler() = std::move(handler); }
void CDialog::SetModalShownHandler(std::function<void(CDialog&)> handler) { ShownHandler() = std::move(handler); }

LPCDLGTEMPLATE CDialog::FindTemplate() const
{
    // A template set directly in m_lpDialogTemplate takes precedence over the resource name.
    if (m_lpDialogTemplate)
        return m_lpDialogTemplate;
    HRSRC res = FindResourceA(GetModuleHandleA(nullptr), m_lpszTemplateName, RT_DIALOG);
    if (!res)
        return nullptr;
    return static_cast<LPCDLGTEMPLATE>(LockResource(LoadResource(GetModuleHandleA(nullptr), res)));
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE t, CWnd* parent, HINSTANCE)
{
    if (!t)
        return FALSE;
    RegisterDialogClass();
    // WS_VISIBLE is removed so the window stays hidden while the controls are built and
    // WM_INITDIALOG runs. It is restored at the end if the template asked for it.
    DWORD style = t->style & ~DWORD(WS_VISIBLE);
    int x = t->x, y = t->y;
    HWND parentHwnd = parent ? parent->m_hWnd : nullptr;
    // A top-level dialog whose template gives no position (0, 0) opens in the cascade of such
    // windows (centred on its owner, or on the screen, when it is the first) rather than in the
    // screen's corner; one that asks for DS_CENTER opens centred.
    const bool noPosition = !(t->style & WS_CHILD) && t->x == 0 && t->y == 0;
    if (noPosition) {
        // The cascade is computed against the owner's root window, so a dialog owned by a child
        // window still cascades from its top-level frame.
        const POINT at = velor::platform::CascadePosition(parentHwnd ? ::GetAncestor(parentHwnd, GA_ROOT) : nullptr,
                                                          SIZE{t->cx, t->cy});
        x = at.x;
        y = at.y;
    } else if (t->style & DS_CENTER) {
        const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        RECT area{0, 0, sw, sh};
        if (parentHwnd)
            ::GetWindowRect(parentHwnd, &area);
        // Centres on the parent's rectangle, or on the screen when there is no parent. For a
        // 1920x1080 screen and a 400x300 template, x = (1920 - 400) / 2 = 760 and y = (1080 - 300)
        // / 2 = 390.
        x = area.left + (area.right - area.left - t->cx) / 2;
        y = area.top + (area.bottom - area.top - t->cy) / 2;
    }
    // An empty class name in the template means the standard dialog class.
    LPCSTR className = t->className.empty() ? WC_DIALOG : t->className.c_str();
    if (!CWnd::CreateEx(t->exStyle, className, t->caption.c_str(), style, x, y, t->cx, t->cy, parentHwnd, nullptr))
        return FALSE;
    if (noPosition)
        velor::platform::NoteCascadedWindow(m_hWnd);
    // The controls, in template order (the tab order), with their init data.
    for (const auto& item : t->items) {
        // WS_CHILD is forced, and the item id becomes the control id, which is what GetDlgItem and
        // the DDX routines look up.
        HWND c = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                                 item.x, item.y, item.cx, item.cy, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), GetModuleHandleA(nullptr), nullptr);
        if (!c) {
            // A dialog with a control that cannot be made is not made at all.
            DWORD error = GetLastError();
            // DestroyWindow may overwrite the last error, so it is saved first. When creation gave
            // no error code, ERROR_CLASS_DOES_NOT_EXIST is reported instead.
            DestroyWindow();
            SetLastError(error ? error : ERROR_CLASS_DOES_NOT_EXIST);
            return FALSE;
        }
        // Init strings are always sent as CB_ADDSTRING, whatever the control's class.
        for (const std::string& s : item.init)
            SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    HWND first = GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
    HWND self = m_hWnd;
    // The message map sends WM_INITDIALOG to OnInitDialog. wParam is the first tab stop and lParam
    // the init data given to CreateIndirect.
    LRESULT focus = ::SendMessageA(self, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), reinterpret_cast<LPARAM>(m_lpDialogInit));
    if (!::IsWindow(self))
        return FALSE;  // the dialog ended itself during its initialisation
    // A nonzero reply puts the focus on the first tab stop. An OnInitDialog that set the focus
    // itself returns FALSE to keep it.
    if (focus && first)
        ::SetFocus(first);
    if (t->style & WS_VISIBLE)
        ::ShowWindow(self, SW_SHOWNORMAL);
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog()
{
    // Fills the controls from the members through DoDataExchange, in load direction.
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEA(templateId), parent); }

void CDialog::SetTemplateName(LPCSTR templateName)
{
    if (templateName && !IS_INTRESOURCE(templateName)) {
        m_templateNameBuffer = templateName;
        m_lpszTemplateName = m_templateNameBuffer;
    } else {
        m_lpszTemplateName = templateName;
    }
}

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent)
{
    SetTemplateName(templateName);
    // A help id already set, for example by the id constructor, is not overwritten.
    if (IS_INTRESOURCE(templateName) && m_nIDHelp == 0)
        m_nIDHelp = UINT(reinterpret_cast<UINT_PTR>(templateName));
    HRSRC res = FindResourceA(GetModuleHandleA(nullptr), m_lpszTemplateName, RT_DIALOG);
    if (!res)
        return FALSE;
    return CreateIndirect(LoadResource(GetModuleHandleA(nullptr), res), parent);
}

BOOL CDialog::CreateIndirect(HGLOBAL templateHandle, CWnd* parent)
{
    return CreateIndirect(static_cast<LPCDLGTEMPLATE>(LockResource(templateHandle)), parent, nullptr);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void* initData)
{
    return CreateIndirect(dialogTemplate, parent, initData, GetModuleHandleA(nullptr));
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void* initData, HINSTANCE instance)
{
    // Stores the init data for CreateDlgIndirect to pass as WM_INITDIALOG's lParam.
    m_lpDialogInit = initData;
    m_pParentWnd = parent;
    return CreateDlgIndirect(dialogTemplate, parent, instance);
}

INT_PTR CDialog::DoModal()
{
    LPCDLGTEMPLATE t = FindTemplate();
    if (!t)
        return -1;
    CWnd* parent = m_pParentWnd;
    // Without an explicit parent, the application's main window becomes the owner, when there is
    // one.
    if (!parent && AfxGetApp())
        parent = AfxGetApp()->m_pMainWnd;
    HWND owner = parent ? parent->m_hWnd : nullptr;
    if (owner && !::IsWindow(owner))
        owner = nullptr;
    // The owner is disabled only if it was enabled. Every exit path re-enables it under the same
    // condition, so an owner that was already disabled stays that way.
    bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled)
        ::EnableWindow(owner, FALSE);

    // Resets the result and end flag, so a dialog object can run DoModal more than once.
    m_nModalResult = -1;
    m_bEndModal = false;
    m_bModal = true;
    // Clears m_bModal on every return, including when an exception escapes, so a later EndDialog
    // treats the dialog as modeless.
    struct ModalScope {
        bool& flag;
        ~ModalScope() { flag = false; }
    } scope{m_bModal};
    if (CreateDlgIndirect(t, owner ? CWnd::FromHandle(owner) : nullptr, GetModuleHandleA(nullptr))) {
        HWND self = m_hWnd;
        // EndDialog called during OnInitDialog has already set m_bEndModal. Such a dialog is never
        // shown and its loop never runs.
        if (!m_bEndModal) {
            ::ShowWindow(self, SW_SHOWNORMAL);
            if (ShownHandler())
                ShownHandler()(*this);
            RunModalLoop();
        }
        // The window goes before DoModal returns: WM_DESTROY reaches it now, not later.
        if (::IsWindow(self)) {
            ::SetWindowPos(self, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (ownerWasEnabled)
                ::EnableWindow(owner, TRUE);
            // Gives activation back to the owner before destruction, so focus returns to it rather
            // than to some other window.
            if (owner && ::GetActiveWindow() == self)
                ::SetActiveWindow(owner);
            ::DestroyWindow(self);
        } else if (ownerWasEnabled) {
            ::EnableWindow(owner, TRUE);
        }
    } else if (ownerWasEnabled) {
        ::EnableWindow(owner, TRUE);
    }
    // Re-enables a still-existing owner once more, after every branch above.
    if (ownerWasEnabled && ::IsWindow(owner))
        ::EnableWindow(owner, TRUE);
    return m_nModalResult;
}

int CDialog::RunModalLoop()
{
    HWND self = m_hWnd;
    m_bInModalLoop = true;
    // Ends when EndDialog sets the flag, or when the window is destroyed by other means.
    while (!m_bEndModal && ::IsWindow(self)) {
        MSG msg;
        // PM_NOREMOVE only checks the queue. The idle handler runs repeatedly while the queue is
        // empty and the dialog is alive and not ended.
        while (IdleHandler() && !m_bEndModal && ::IsWindow(self) && !::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
            IdleHandler()(*this);
        if (m_bEndModal || !::IsWindow(self))
            break;
        BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        // GetMessageA returns 0 for WM_QUIT and -1 on error. Either case leaves the loop, and the
        // reposted quit lets the outer loop end too.
        if (got <= 0) {
            // WM_QUIT ends the dialog and goes on to the outer loop.
            ::PostQuitMessage(int(msg.wParam));
            break;
        }
        // AfxPreTranslateMessage gets first refusal, which is how Enter and Escape reach
        // CDialog::PreTranslateMessage.
        if (!AfxPreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    m_bInModalLoop = false;
    return m_nModalResult;
}

void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    // A modal dialog's window is left in place; DoModal destroys it after the loop. Posting
    // WM_NULL makes GetMessageA return, so the loop re-reads m_bEndModal.
    if (m_bModal) {
        m_bEndModal = true;
        if (m_hWnd)
            ::PostMessageA(m_hWnd, WM_NULL, 0, 0);  // wakes the loop
        return;
    }
    // Ending a modeless dialog hides it.
    if (m_hWnd)
        ::ShowWindow(m_hWnd, SW_HIDE);
}

void CDialog::OnOK()
{
    // A failed validation has already informed the user and moved the focus, so the dialog stays
    // open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    // Only Enter and Escape key-downs are routed to IsDialogMessageA; any other key is left to
    // normal dispatch.
    if (msg->message == WM_KEYDOWN && (msg->wParam == kVkReturn || msg->wParam == kVkEscape))
        return IsDialogMessageA(m_hWnd, msg);
    return FALSE;
}

void CDialog::NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0); }

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    // DoDataExchange implementations signal a failed check through CDataExchange::Fail. Only
    // CUserException is caught here, so other exceptions propagate to the caller.
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// ---- Data exchange ----

HWND CDataExchange::PrepareCtrl(int id)
{
    HWND c = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    // Remembers the control so Fail can focus the one whose value was rejected.
    m_lastControl = c;
    return c;
}

HWND CDataExchange::PrepareEditCtrl(int id) { return PrepareCtrl(id); }

void CDataExchange::Fail()
{
    // Focus moves only when saving, since loading never validates.
    if (m_bSaveAndValidate && m_lastControl)
        ::SetFocus(m_lastControl);
    throw CUserException();
}

namespace {

CString WindowText(HWND h)
{
    CString s;
    int n = ::GetWindowTextLengthA(h);
    // Allocates room for n characters plus the terminator, then ReleaseBuffer(n) sets the length.
    // Empty text gives a buffer of 1 and an empty string.
    char* buffer = s.GetBuffer(n + 1);
    ::GetWindowTextA(h, buffer, n + 1);
    s.ReleaseBuffer(n);
    return s;
}

bool ParseInt(const CString& text, long long& value)
{
    const char* s = text;
    while (*s == ' ')
        ++s;
    char* end = nullptr;
    // Accepts "42" and " 42 ". It rejects "" and "4x", because the first leaves end at s and the
    // second leaves characters after the number.
    value = std::strtoll(s, &end, 10);
    if (end == s)
        return false;
    while (*end == ' ')
        ++end;
    // Only trailing spaces are allowed after the number.
    return *end == 0;
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    HWND c = dx->PrepareEditCtrl(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        value = WindowText(c);
    else
        ::SetWindowTextA(c, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    HWND c = dx->PrepareEditCtrl(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate) {
        long long v;
        // A value that overflows long long is clamped by strtoll and then fails the range check.
        // Fail never returns, so the assignment below runs only with a valid value.
        if (!ParseInt(WindowText(c), v) || v < INT32_MIN || v > INT32_MAX) {
            ::MessageBoxA(dx->m_pDlgWnd->m_hWnd, "Please enter an integer.", nullptr, MB_OK | MB_ICONEXCLAMATION);
            dx->Fail();
        }
        value = int(v);
    } else {
        ::SetWindowTextA(c, std::to_string(value).c_str());
    }
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    HWND c = dx->PrepareEditCtrl(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate) {
        long long v;
        // Accepts only 0 to UINT32_MAX, so "-1" is rejected rather than wrapped.
        if (!ParseInt(WindowText(c), v) || v < 0 || v > UINT32_MAX) {
            ::MessageBoxA(dx->m_pDlgWnd->m_hWnd, "Please enter a positive integer.", nullptr, MB_OK | MB_ICONEXCLAMATION);
            dx->Fail();
        }
        value = UINT(v);
    } else {
        ::SetWindowTextA(c, std::to_string(value).c_str());
    }
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    HWND c = dx->PrepareCtrl(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        value = int(::SendMessageA(c, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(c, BM_SETCHECK, WPARAM(value), 0);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // A control that is already bound is left alone, so repeated UpdateData calls subclass the
    // control only on the first.
    if (control.m_hWnd)
        return;
    HWND c = dx->PrepareCtrl(id);
    if (c)
        control.SubclassWindow(c);
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars)
{
    // GetLength counts characters in the string and is checked only when saving.
    if (dx->m_bSaveAndValidate && value.GetLength() > maxChars) {
        char text[128];
        std::snprintf(text, sizeof text, "Enter no more than %d characters.", maxChars);
        ::MessageBoxA(dx->m_pDlgWnd->m_hWnd, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    }
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue)
{
    // The range check is inclusive and is skipped when loading.
    if (dx->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        char text[128];
        std::snprintf(text, sizeof text, "Enter an integer between %d and %d.", minValue, maxValue);
        ::MessageBoxA(dx->m_pDlgWnd->m_hWnd, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    }
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue)
{
    // Same inclusive check as DDV_MinMaxInt, for unsigned values.
    if (dx->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        char text[128];
        std::snprintf(text, sizeof text, "Enter a positive integer between %u and %u.", minValue, maxValue);
        ::MessageBoxA(dx->m_pDlgWnd->m_hWnd, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    }
}
