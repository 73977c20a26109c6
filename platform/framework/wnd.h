// CWnd: the framework's window object over a window handle, with message maps, subclassing and
// the per-thread handle maps; CCmdTarget, the base of every class with a message map; and the
// small geometry classes the handlers receive.
//
// How messages reach a CWnd: every window with a C++ object runs AfxWndProc as its procedure,
// either because its class was registered with it (the framework's own classes,
// AfxRegisterWndClass) or because the object subclassed it. AfxWndProc finds the object in the
// thread's handle map and calls its virtual WindowProc; a message the maps do not handle goes
// to DefWindowProc, which is the procedure the window had before (or ::DefWindowProcA).
//
// Lifetime: after WM_NCDESTROY the object is detached from its handle and PostNcDestroy runs,
// the place where a window that owns itself deletes itself. When WM_NCDESTROY comes while one
// of the window's own messages is still being handled (DestroyWindow from its own handler),
// PostNcDestroy waits until the outermost of those handlers has returned, so a handler never
// runs on a deleted object.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/framework/msgmap.h"
#include "platform/win/windows.h"

#include <memory>

class CDC;
class CWnd;

typedef CREATESTRUCTA CREATESTRUCT;
typedef CREATESTRUCTA* LPCREATESTRUCT;

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x, int y) : POINT{x, y} {}
    CPoint(POINT p) : POINT(p) {}  // NOLINT(google-explicit-constructor)
    bool operator==(const POINT& p) const { return x == p.x && y == p.y; }
    bool operator!=(const POINT& p) const { return !(*this == p); }
};

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx, int cy) : SIZE{cx, cy} {}
    CSize(SIZE s) : SIZE(s) {}  // NOLINT(google-explicit-constructor)
    bool operator==(const SIZE& s) const { return cx == s.cx && cy == s.cy; }
    bool operator!=(const SIZE& s) const { return !(*this == s); }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}  // NOLINT(google-explicit-constructor)
    CRect(POINT topLeft, SIZE size)
        : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy}
    {
    }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    bool operator==(const RECT& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const RECT& r) const { return !(*this == r); }
};

// The base of every class with a message map: windows and the application.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Looks for a WM_COMMAND entry of (id, code) in the maps, most derived first, and calls it.
    virtual BOOL OnCmdMsg(UINT id, int code);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry of the maps that matches; null when none does.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
    // Calls matching entries in order until one reports the message handled.
    BOOL DispatchToMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam,
                       LRESULT* result);
};

namespace velor::framework {
struct WndEntry;
}

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object of a handle: the permanent one of this thread, else a temporary object that
    // lives until the application's next idle time (null for a null handle).
    static CWnd* FromHandle(HWND hwnd);
    // The permanent object of a handle on this thread, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);
    // Binds the object to a handle without taking over its messages.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Binds the object to a window made elsewhere and takes over its messages; Default and
    // DefWindowProc pass on to the procedure it had.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // Creation. A null class name uses the framework's own window class.
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style,
                          int x, int y, int width, int height, HWND parent, HMENU idOrMenu,
                          LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style,
                  const RECT& rect, CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual BOOL DestroyWindow();

    // Thin wrappers.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetWindowText(LPCTSTR text);
    void GetWindowText(CString& text) const;
    int GetWindowText(LPTSTR buffer, int size) const;
    int GetWindowTextLength() const;
    BOOL ShowWindow(int command);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* newParent);
    CWnd* GetTopLevelParent() const;
    CWnd* GetOwner() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetActiveWindow();
    static CWnd* GetActiveWindow();
    BOOL SetForegroundWindow();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    LONG_PTR GetWindowLongPtr(int index) const;
    LONG_PTR SetWindowLongPtr(int index, LONG_PTR value);
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

    // The current message to the procedure the window would have without this object.
    LRESULT Default();

    // Message handling, in the order a message passes: PreTranslateMessage (from the pump),
    // WindowProc, OnWndMsg (OnCommand, OnNotify, then the maps), DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Offers msg to the object of its target window, then to each parent's up to the top-level
    // window, stopping at the first that takes it.
    static BOOL WalkPreTranslateTree(MSG* msg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called once the window is gone and the object detached; a window that owns itself
    // deletes itself here.
    virtual void PostNcDestroy();

protected:
    // The procedure the window had before this object took it over (null: ::DefWindowProcA).
    WNDPROC m_pfnSuper = nullptr;

    // Default handlers of the standard message-map entries: each passes the message on.
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnPaint();
    afx_msg void OnClose();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnHScroll(UINT code, UINT pos, CWnd* scrollBar);
    afx_msg void OnVScroll(UINT code, UINT pos, CWnd* scrollBar);

    DECLARE_MESSAGE_MAP()

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    static void AttachBeforeFirstMessage(HWND hwnd, void* context);
    friend struct velor::framework::WndEntry;
    friend void AfxDeleteTempMap();

    std::shared_ptr<velor::framework::WndEntry> m_entry;  // set while permanently attached
    bool m_temporary = false;                              // made by FromHandle
};

// The procedure of every window with a C++ object.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Registers (once) a window class whose procedure is AfxWndProc and returns its name.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr,
                            HBRUSH background = nullptr, HICON icon = nullptr);
// Frees the thread's temporary window objects (the application does it when idle).
void AfxDeleteTempMap();
// The pre-translate chain: the target window's object, each parent's up to its top-level
// window, then the application; TRUE when one of them took the message.
BOOL AfxPreTranslateMessage(MSG* msg);
// Takes one message (waiting for it), runs the pre-translate chain and dispatches it; FALSE
// when the message was WM_QUIT.
BOOL AfxPumpMessage();
