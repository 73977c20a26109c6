// CConnectingDlg: the sign-in panel that the main window puts over its friends-tree area while
// signed out. At rest it shows a still picture that asks the main window to sign in again when
// clicked; while a connection is being made it plays a ring animation, and the main window
// waits for the animation (WaitForConnectingAnimation) before the hello goes out.
#pragma once

#include "platform/display/afxgdi.h"
#include "platform/framework/dialog.h"

#include <cstdint>

#define IDD_CONNECTING_DIALOG 182
#define CONNECTING_FRAME_COUNT 29
#define CONNECTING_STILL_FRAME 28     // the picture at rest
#define CONNECTING_TIMER_ID 1
#define CONNECTING_TIMER_MS 20
#define CONNECTING_WAIT_TICKS 50      // one second of animation before the hello goes out

struct ConnectingFrame {
    int nNextFrame;
    int nTicks;        // timer ticks the frame shows
    CBitmap* pBitmap;
};

class CConnectingDlg : public CDialog {
public:
    // `pHostWnd`: the window the panel sits in (its parent is disabled while the ring turns);
    // `hCommandTarget`: the main window, which gets WM_COMMAND `nClickCommand` on a click.
    CConnectingDlg(CWnd* pHostWnd, UINT nClickCommand, HWND hCommandTarget);
    ~CConnectingDlg() override;

    // Modeless creation from template 182 as a child of the host window.
    BOOL CreatePanel();

    void Start();
    void Stop();
    // True at once when a file "nowait" exists in the current directory, else once the
    // animation has run CONNECTING_WAIT_TICKS ticks since Start.
    BOOL IsAnimationDone();

    BOOL IsRunning() const { return m_bRunning != 0; }
    int GetCurrentFrame() const { return m_nCurrentFrame; }
    int GetTotalTicks() const { return m_nTotalTicks; }

    CWnd* m_pHostWnd;
    UINT m_nClickCommand;
    HWND m_hCommandTarget;
    int m_bRunning = 0;
    int m_nCurrentFrame = CONNECTING_STILL_FRAME;
    int m_nFrameTicks = 0;
    UINT_PTR m_nTimerId = 0;
    int m_nTotalTicks = 0;
    CBitmap m_Bitmaps[CONNECTING_FRAME_COUNT];
    ConnectingFrame* m_pFrames = nullptr;

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    void EnableHostParent(BOOL enable);
    void StartTimer();
    void StopTimer();

    DECLARE_MESSAGE_MAP()
};

// What the wait of connection event 1 asks of the main window.
class IConnectingWaitHost {
public:
    virtual ~IConnectingWaitHost() = default;
    // The sign-in panel as it is now (null once it was hidden): looked up again after every
    // message, since any handler may hide it.
    virtual CConnectingDlg* GetSignInPanel() = 0;
    // The program is ending (the main window's closing flag).
    virtual BOOL IsClosing() = 0;
    // The server connection is still being made; by default asked of the connection module.
    virtual BOOL IsConnecting();
};

enum class ConnectingWaitEnd {
    AnimationDone,  // the hello may go out
    Closing,        // the program is ending
    NotConnecting,  // the connection closed or failed meanwhile
    PanelGone,      // the panel was hidden or stopped (signed in or out meanwhile)
};

// The wait of connection event 1: starts the panel's animation when it is not running, then
// handles window messages one at a time until the animation is done, or ends early when the
// program closes, the connection is no longer being made, or the panel is gone or stopped.
ConnectingWaitEnd WaitForConnectingAnimation(IConnectingWaitHost& host);
