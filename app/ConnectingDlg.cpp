// The sign-in panel and the wait before the hello.
#include "app/ConnectingDlg.h"

#include "GUIClasses/MyDialog.h"
#include "network/ServerConnection.h"

namespace {

// Bitmap of each frame: the 28 frames of the ring, then the still picture.
constexpr UINT kFrameBitmaps[CONNECTING_FRAME_COUNT] = {
    241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256,
    257, 258, 259, 260, 261, 262, 263, 268, 265, 266, 267, 264, 218,
};
// Ring frames 0 to 27 follow one another in a circle, each held for four timer ticks, so one turn
// takes 112 ticks.
constexpr int kRingFrames = 28;
constexpr int kRingFrameTicks = 4;
// Frame ticks that make the next timer tick move on at once.
constexpr int kMoveOnNextTick = 100;

}  // namespace

BEGIN_MESSAGE_MAP(CConnectingDlg, CDialog)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SETCURSOR()
    ON_WM_LBUTTONUP()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CConnectingDlg::CConnectingDlg(CWnd* pHostWnd, UINT nClickCommand, HWND hCommandTarget)
    : CDialog(IDD_CONNECTING_DIALOG, pHostWnd),
      m_pHostWnd(pHostWnd),
      m_nClickCommand(nClickCommand),
      m_hCommandTarget(hCommandTarget)
{
}

CConnectingDlg::~CConnectingDlg()
{
    // OnDestroy frees the frames and sets the pointer to null, so this delete matters only for a
    // panel whose window was never destroyed.
    delete[] m_pFrames;
}

BOOL CConnectingDlg::CreatePanel() { return Create(IDD_CONNECTING_DIALOG, m_pHostWnd); }

void CConnectingDlg::EnableHostParent(BOOL enable)
{
    // The host's parent stays disabled while the ring turns; Stop enables it again.
    if (m_pHostWnd && m_pHostWnd->m_hWnd)
        if (HWND parent = ::GetParent(m_pHostWnd->m_hWnd))
            ::EnableWindow(parent, enable);
}

void CConnectingDlg::Start()
{
    // A second Start neither restarts the ring nor resets the wait.
    if (m_bRunning)
        return;
    EnableHostParent(FALSE);
    m_bRunning = 1;
    m_nCurrentFrame = 0;
    // A count of 100 passes any frame's tick count, so the first tick moves on at once: 100
    // becomes 101, not below 4, and frame 1 shows.
    m_nFrameTicks = kMoveOnNextTick;
    m_nTotalTicks = 0;
    StartTimer();
}

// The timer runs only while the ring turns: the still picture never changes, and a timer at
// rest would wake the program 50 times a second for nothing.
void CConnectingDlg::StartTimer()
{
    if (m_hWnd && !m_nTimerId)
        m_nTimerId = SetTimer(CONNECTING_TIMER_ID, CONNECTING_TIMER_MS, nullptr);
}

void CConnectingDlg::StopTimer()
{
    if (m_hWnd && m_nTimerId)
        ::KillTimer(m_hWnd, m_nTimerId);
    // Cleared even without a window, so a later StartTimer can set the timer again.
    m_nTimerId = 0;
}

void CConnectingDlg::Stop()
{
    m_bRunning = 0;
    // The still frame leads to itself, so no tick would change it; the invalidation below paints
    // it in place of the ring.
    m_nCurrentFrame = CONNECTING_STILL_FRAME;
    m_nFrameTicks = kMoveOnNextTick;
    StopTimer();
    EnableHostParent(TRUE);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

BOOL CConnectingDlg::IsAnimationDone()
{
    // Asking for the file's attributes opens nothing that could be left open.
    if (::GetFileAttributesA("nowait") != INVALID_FILE_ATTRIBUTES)
        return TRUE;
    return m_nTotalTicks >= CONNECTING_WAIT_TICKS;
}

BOOL CConnectingDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int i = 0; i < CONNECTING_FRAME_COUNT; ++i)
        m_Bitmaps[i].LoadBitmap(kFrameBitmaps[i]);
    delete[] m_pFrames;
    m_pFrames = new ConnectingFrame[CONNECTING_FRAME_COUNT];
    for (int i = 0; i < kRingFrames; ++i)
        m_pFrames[i] = {(i + 1) % kRingFrames, kRingFrameTicks, &m_Bitmaps[i]};
    m_pFrames[CONNECTING_STILL_FRAME] = {CONNECTING_STILL_FRAME, 1, &m_Bitmaps[CONNECTING_STILL_FRAME]};
    // Stop puts the panel at rest on the still picture and enables the host's parent; the tick
    // counts are then cleared for the first Start.
    Stop();
    m_nFrameTicks = 0;
    m_nTotalTicks = 0;
    if (m_pHostWnd && m_pHostWnd->m_hWnd) {
        RECT host{};
        ::GetClientRect(m_pHostWnd->m_hWnd, &host);
        BITMAP bm{};
        if (m_Bitmaps[0].m_hObject && m_Bitmaps[0].GetBitmap(&bm)) {
            // Centres the panel in the host by the first frame's size: a 400 by 300 client with a
            // 100 by 80 bitmap puts it at 150, 110.
            const int x = (host.right - host.left - bm.bmWidth) / 2;
            const int y = (host.bottom - host.top - bm.bmHeight) / 2;
            ::MoveWindow(m_hWnd, x, y, bm.bmWidth, bm.bmHeight, TRUE);
        }
    }
    return TRUE;
}

void CConnectingDlg::OnTimer(UINT_PTR id)
{
    if (m_pFrames && id == m_nTimerId) {
        ++m_nFrameTicks;
        const ConnectingFrame& frame = m_pFrames[m_nCurrentFrame];
        if (m_nFrameTicks >= frame.nTicks) {
            m_nFrameTicks = 0;
            // A frame that points to itself, as the still one does, is never repainted from here.
            if (frame.nNextFrame != m_nCurrentFrame) {
                m_nCurrentFrame = frame.nNextFrame;
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
                ::UpdateWindow(m_hWnd);
            }
        }
    }
    // Every timer message counts toward CONNECTING_WAIT_TICKS, whatever its id.
    ++m_nTotalTicks;
    Default();
}

void CConnectingDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    CBitmap* bitmap = m_pFrames ? m_pFrames[m_nCurrentFrame].pBitmap : nullptr;
    BITMAP bm{};
    // Only the bitmap is copied; the window is sized to it in OnInitDialog, and OnEraseBkgnd skips
    // the erase.
    if (dc && bitmap && bitmap->m_hObject && bitmap->GetBitmap(&bm)) {
        HDC memory = ::CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(memory, bitmap->m_hObject);
        ::BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    ::EndPaint(m_hWnd, &ps);
}

BOOL CConnectingDlg::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CConnectingDlg::OnSetCursor(CWnd*, UINT, UINT)
{
    const BOOL result = BOOL(Default());
    if (!m_bRunning && g_hHandCursor)
        ::SetCursor(g_hHandCursor);
    return result;
}

void CConnectingDlg::OnLButtonUp(UINT, CPoint point)
{
    // GetClientRect's right and bottom lie one past the last pixel, so a release exactly on them
    // still posts m_nClickCommand to the target.
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Edges count as inside.
    if (point.x >= 0 && point.x <= client.right && point.y >= 0 && point.y <= client.bottom && m_hCommandTarget)
        ::PostMessageA(m_hCommandTarget, WM_COMMAND, m_nClickCommand, 0);
}

void CConnectingDlg::OnOK()
{
    CDialog::OnOK();
    // The panel is made with Create, so the window is destroyed here after CDialog::OnOK.
    DestroyWindow();
}

void CConnectingDlg::OnDestroy()
{
    // Stops first, while the window still exists, so the host's parent is enabled again.
    if (m_bRunning)
        Stop();
    Default();
    StopTimer();
    for (CBitmap& bitmap : m_Bitmaps)
        bitmap.DeleteObject();
    delete[] m_pFrames;
    m_pFrames = nullptr;
    m_nTotalTicks = 0;
    m_nFrameTicks = 0;
}

BOOL IConnectingWaitHost::IsConnecting()
{
    return GetServerConnectionState() == int(ServerConnectionState::Connecting);
}

ConnectingWaitEnd WaitForConnectingAnimation(IConnectingWaitHost& host)
{
    CConnectingDlg* panel = host.GetSignInPanel();
    if (!panel || !panel->m_hWnd)
        return ConnectingWaitEnd::PanelGone;
    // The loop then pumps messages until a check ends it, in this order: closing, panel gone or
    // stopped, animation done, no longer connecting.
    panel->Start();
    for (;;) {
        // Every handler below may sign in or out, hide the panel or close the program: look
        // everything up again before each message.
        if (host.IsClosing())
            return ConnectingWaitEnd::Closing;
        panel = host.GetSignInPanel();
        if (!panel || !panel->m_hWnd || !panel->IsRunning())
            return ConnectingWaitEnd::PanelGone;
        // A finished wait wins over a connection state that changed in the same turn.
        if (panel->IsAnimationDone())
            return ConnectingWaitEnd::AnimationDone;
        if (!host.IsConnecting())
            return ConnectingWaitEnd::NotConnecting;
        // AfxPumpMessage returns FALSE when it takes WM_QUIT.
        if (!AfxPumpMessage()) {
            // The program is quitting: the outer loop must see the quit too.
            ::PostQuitMessage(0);
            return ConnectingWaitEnd::Closing;
        }
    }
}
