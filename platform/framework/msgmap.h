// Message maps: per-class tables of the messages a class handles, chained to the base class's
// table. Each entry holds a small adaptor function that casts the object to the class that
// declared the map and calls the member with the message's parameters unpacked, so a handler
// of the wrong signature fails to compile instead of being called through a cast.
//
//   class CMyWnd : public CWnd {
//       DECLARE_MESSAGE_MAP()
//   protected:
//       afx_msg void OnTimer(UINT_PTR id);
//       afx_msg void OnOk();
//   };
//   BEGIN_MESSAGE_MAP(CMyWnd, CWnd)
//       ON_WM_TIMER()
//       ON_COMMAND(IDOK, &CMyWnd::OnOk)
//   END_MESSAGE_MAP()
#pragma once

#include "platform/win/windows.h"

class CCmdTarget;

#define afx_msg

// Adaptor of one entry: calls the handler and returns whether it handled the message; *result
// is the message's result (preset to 0).
typedef bool (*AFX_PMSG)(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam,
                         LRESULT* result);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;      // first window message of the entry (WM_COMMAND, WM_NOTIFY or any)
    UINT nLastMessage;  // last window message (equal to nMessage but for ON_WM_CTLCOLOR)
    UINT nCode;         // notification code of WM_COMMAND and WM_NOTIFY entries
    UINT nID;           // first control or command id
    UINT nLastID;       // last control or command id
    const UINT* pRegisteredMessage;  // ON_REGISTERED_MESSAGE: the number, read at dispatch
    AFX_PMSG pfn;                    // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The WM_COMMAND code of menu and accelerator commands as the maps see it (lParam 0).
#define CN_COMMAND 0

// WM_CTLCOLOR* kinds as OnCtlColor receives them (message - WM_CTLCOLORMSGBOX).
#ifndef WM_CTLCOLORMSGBOX
#define WM_CTLCOLORMSGBOX 0x0132
#endif
#ifndef CTLCOLOR_MSGBOX
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#endif

namespace velor::framework {

// The notification header at the start of every WM_NOTIFY lParam (same layout as NMHDR).
struct NotifyHeader {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

template <class T>
T* Target(CCmdTarget* target)
{
    return static_cast<T*>(target);
}

// Adaptors whose parameter types come from the handler itself (NMHDR, CDC), so this header
// needs neither the controls' nor the drawing classes' declarations.
template <class T, class Header>
bool CallNotify(void (T::*fn)(Header*, LRESULT*), CCmdTarget* target, LPARAM lParam,
                LRESULT* result)
{
    (Target<T>(target)->*fn)(reinterpret_cast<Header*>(lParam), result);
    return true;
}

template <class T, class Header>
bool CallNotify(BOOL (T::*fn)(UINT, Header*, LRESULT*), CCmdTarget* target, UINT id,
                LPARAM lParam, LRESULT* result)
{
    return (Target<T>(target)->*fn)(id, reinterpret_cast<Header*>(lParam), result) != FALSE;
}

template <class T, class DC>
LRESULT CallEraseBkgnd(BOOL (T::*fn)(DC*), CCmdTarget* target, WPARAM wParam)
{
    return (Target<T>(target)->*fn)(DC::FromHandle(reinterpret_cast<HDC>(wParam)));
}

template <class T, class DC, class Wnd>
LRESULT CallCtlColor(HBRUSH (T::*fn)(DC*, Wnd*, UINT), CCmdTarget* target, UINT message,
                     WPARAM wParam, LPARAM lParam)
{
    return reinterpret_cast<LRESULT>((Target<T>(target)->*fn)(
        DC::FromHandle(reinterpret_cast<HDC>(wParam)),
        Wnd::FromHandle(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX));
}

}  // namespace velor::framework

#define DECLARE_MESSAGE_MAP()                         \
protected:                                            \
    static const AFX_MSGMAP* GetThisMessageMap();     \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                 \
    const AFX_MSGMAP* theClass::GetMessageMap() const                          \
    {                                                                          \
        return GetThisMessageMap();                                            \
    }                                                                          \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                            \
    {                                                                          \
        using ThisClass [[maybe_unused]] = theClass;                           \
        using TheBaseClass = baseClass;                                        \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                      \
    {0, 0, 0, 0, 0, nullptr, nullptr}};                                        \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, \
                                              &_messageEntries[0]};            \
        return &messageMap;                                                    \
    }

// An entry for one window message whose adaptor body is `call` (a statement returning true
// when handled), with `t` the object, `w`, `l` the parameters and `r` the result.
#define VELOR_MSG_ENTRY(msg, ...)                                                          \
    {(msg), (msg), 0, 0, 0, nullptr,                                                       \
     [](CCmdTarget* target_, UINT m, WPARAM w, LPARAM l, LRESULT* r) -> bool {             \
         ThisClass* t = velor::framework::Target<ThisClass>(target_);                      \
         (void)m; (void)w; (void)l; (void)r; (void)t;                                     \
         __VA_ARGS__                                                                       \
     }},

#define ON_MESSAGE(message, memberFxn)                                                     \
    VELOR_MSG_ENTRY(message, {                                                             \
        LRESULT (ThisClass::*fn_)(WPARAM, LPARAM) = memberFxn;                             \
        *r = (t->*fn_)(w, l);                                                              \
        return true;                                                                       \
    })

#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                 \
    {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, &(nMessageVariable),                               \
     [](CCmdTarget* target_, UINT, WPARAM w, LPARAM l, LRESULT* r) -> bool {               \
         LRESULT (ThisClass::*fn_)(WPARAM, LPARAM) = memberFxn;                            \
         *r = (velor::framework::Target<ThisClass>(target_)->*fn_)(w, l);                  \
         return true;                                                                      \
     }},

// Commands: WM_COMMAND from a menu, an accelerator (code CN_COMMAND) or a control.
#define ON_COMMAND_RANGE_CODE(code, id, idLast, adaptor)                                   \
    {WM_COMMAND, WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(idLast), nullptr, adaptor},

#define ON_CONTROL(wNotifyCode, id, memberFxn)                                             \
    ON_COMMAND_RANGE_CODE(wNotifyCode, id, id,                                             \
        ([](CCmdTarget* target_, UINT, WPARAM, LPARAM, LRESULT*) -> bool {                 \
            void (ThisClass::*fn_)() = memberFxn;                                          \
            (velor::framework::Target<ThisClass>(target_)->*fn_)();                        \
            return true;                                                                   \
        }))
#define ON_COMMAND(id, memberFxn) ON_CONTROL(CN_COMMAND, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(0 /* BN_CLICKED */, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(0x0300 /* EN_CHANGE */, id, memberFxn)
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                            \
    ON_COMMAND_RANGE_CODE(CN_COMMAND, id, idLast,                                          \
        ([](CCmdTarget* target_, UINT, WPARAM w, LPARAM, LRESULT*) -> bool {               \
            void (ThisClass::*fn_)(UINT) = memberFxn;                                      \
            (velor::framework::Target<ThisClass>(target_)->*fn_)(LOWORD(w));              \
            return true;                                                                   \
        }))

// WM_NOTIFY: the handler gets the notification header and the result to set.
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                              \
    {WM_NOTIFY, WM_NOTIFY, (UINT)(wNotifyCode), (UINT)(id), (UINT)(id), nullptr,           \
     [](CCmdTarget* target_, UINT, WPARAM, LPARAM l, LRESULT* r) -> bool {                 \
         return velor::framework::CallNotify(memberFxn, target_, l, r);                    \
     }},
// The handler returns TRUE when it handled the notification; FALSE lets the search go on.
#define ON_NOTIFY_EX(wNotifyCode, id, memberFxn)                                           \
    {WM_NOTIFY, WM_NOTIFY, (UINT)(wNotifyCode), (UINT)(id), (UINT)(id), nullptr,           \
     [](CCmdTarget* target_, UINT, WPARAM, LPARAM l, LRESULT* r) -> bool {                 \
         auto* hdr_ = reinterpret_cast<const velor::framework::NotifyHeader*>(l);          \
         return velor::framework::CallNotify(memberFxn, target_, (UINT)hdr_->idFrom, l, r); \
     }},

// Standard window messages with the framework's handler names and parameters.
#define ON_WM_CREATE()                                                                     \
    VELOR_MSG_ENTRY(WM_CREATE,                                                             \
        { *r = t->OnCreate(reinterpret_cast<LPCREATESTRUCT>(l)); return true; })
#define ON_WM_DESTROY() VELOR_MSG_ENTRY(WM_DESTROY, { t->OnDestroy(); return true; })
#define ON_WM_NCDESTROY() VELOR_MSG_ENTRY(WM_NCDESTROY, { t->OnNcDestroy(); return true; })
#define ON_WM_PAINT() VELOR_MSG_ENTRY(WM_PAINT, { t->OnPaint(); return true; })
#define ON_WM_CLOSE() VELOR_MSG_ENTRY(WM_CLOSE, { t->OnClose(); return true; })
#define ON_WM_TIMER() VELOR_MSG_ENTRY(WM_TIMER, { t->OnTimer((UINT_PTR)w); return true; })
#define VELOR_MOUSE_ENTRY(msg, name)                                                       \
    VELOR_MSG_ENTRY(msg, {                                                                 \
        t->name((UINT)w, CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));                        \
        return true;                                                                       \
    })
#define ON_WM_LBUTTONDOWN() VELOR_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() VELOR_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() VELOR_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() VELOR_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() VELOR_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() VELOR_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSELEAVE() VELOR_MSG_ENTRY(WM_MOUSELEAVE, { t->OnMouseLeave(); return true; })
#define ON_WM_SIZE()                                                                       \
    VELOR_MSG_ENTRY(WM_SIZE, { t->OnSize((UINT)w, LOWORD(l), HIWORD(l)); return true; })
#define ON_WM_MOVE()                                                                       \
    VELOR_MSG_ENTRY(WM_MOVE, { t->OnMove(GET_X_LPARAM(l), GET_Y_LPARAM(l)); return true; })
#define ON_WM_ERASEBKGND()                                                                 \
    VELOR_MSG_ENTRY(WM_ERASEBKGND, {                                                       \
        *r = velor::framework::CallEraseBkgnd(&ThisClass::OnEraseBkgnd, target_, w);       \
        return true;                                                                       \
    })
#define ON_WM_CTLCOLOR()                                                                   \
    {WM_CTLCOLORMSGBOX, WM_CTLCOLORSTATIC, 0, 0, 0, nullptr,                               \
     [](CCmdTarget* target_, UINT m, WPARAM w, LPARAM l, LRESULT* r) -> bool {             \
         *r = velor::framework::CallCtlColor(&ThisClass::OnCtlColor, target_, m, w, l);    \
         return true;                                                                      \
     }},
#define ON_WM_SYSCOMMAND()                                                                 \
    VELOR_MSG_ENTRY(WM_SYSCOMMAND, { t->OnSysCommand((UINT)w, l); return true; })
#define ON_WM_SETCURSOR()                                                                  \
    VELOR_MSG_ENTRY(WM_SETCURSOR, {                                                        \
        *r = t->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(w)), LOWORD(l),        \
                            HIWORD(l));                                                    \
        return true;                                                                       \
    })
#define VELOR_KEY_ENTRY(msg, name)                                                         \
    VELOR_MSG_ENTRY(msg, {                                                                 \
        t->name((UINT)w, LOWORD(l), HIWORD(l));                                            \
        return true;                                                                       \
    })
#define ON_WM_KEYDOWN() VELOR_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() VELOR_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() VELOR_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_ACTIVATE()                                                                   \
    VELOR_MSG_ENTRY(WM_ACTIVATE, {                                                         \
        t->OnActivate(LOWORD(w), CWnd::FromHandle(reinterpret_cast<HWND>(l)),              \
                      HIWORD(w) != 0);                                                     \
        return true;                                                                       \
    })
#define ON_WM_SHOWWINDOW()                                                                 \
    VELOR_MSG_ENTRY(WM_SHOWWINDOW, { t->OnShowWindow((BOOL)w, (UINT)l); return true; })
#define ON_WM_SETFOCUS()                                                                   \
    VELOR_MSG_ENTRY(WM_SETFOCUS, {                                                         \
        t->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w)));                        \
        return true;                                                                       \
    })
#define ON_WM_KILLFOCUS()                                                                  \
    VELOR_MSG_ENTRY(WM_KILLFOCUS, {                                                        \
        t->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w)));                       \
        return true;                                                                       \
    })
#define ON_WM_HSCROLL()                                                                    \
    VELOR_MSG_ENTRY(WM_HSCROLL, {                                                          \
        t->OnHScroll(LOWORD(w), HIWORD(w), CWnd::FromHandle(reinterpret_cast<HWND>(l)));   \
        return true;                                                                       \
    })
#define ON_WM_VSCROLL()                                                                    \
    VELOR_MSG_ENTRY(WM_VSCROLL, {                                                          \
        t->OnVScroll(LOWORD(w), HIWORD(w), CWnd::FromHandle(reinterpret_cast<HWND>(l)));   \
        return true;                                                                       \
    })
