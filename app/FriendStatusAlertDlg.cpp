/*
 * Small topmost popups that announce a friend coming online or leaving, stacked upward from the
 * bottom-right corner of the work area. g_alerts holds the live alerts in creation order, an
 * alert's index is its slot, and Place positions it from the heights of the alerts before it. An
 * alert closes when its lifetime timer fires or when it is clicked. Close posts WM_DESTROY, which
 * WindowProc turns into one real destruction; OnDestroy then unlists the alert and moves the later
 * ones down, and PostNcDestroy deletes the object.
 */
#include "app/FriendStatusAlertDlg.h"

#include "GUIClasses/MyDialog.h"
#include "app/OpenChatRequest.h"
#include "app/PersianLiteral.h"
#include "platform/display/afxgdi.h"
#include "platform/display/paint.h"
#include "platform/display/sysparams.h"

#include <algorithm>

namespace {

// The live alerts, bottom one first; entries are added in OnInitDialog and removed in OnDestroy.
std::vector<CFriendStatusAlertDlg*> g_alerts;
// Null leaves the dialog's own font in use for measuring and painting.
HFONT g_hAlertFont = nullptr;

// Room around the text: 12 pixels in width, 6 in height; the text stands 3 pixels from the top
// and 6 from the right.
constexpr int kExtraWidth = 12;
constexpr int kExtraHeight = 6;
constexpr int kTextTop = 3;
constexpr int kTextRight = 6;

}  // namespace

BEGIN_MESSAGE_MAP(CFriendStatusAlertDlg, CDialog)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_WM_SETCURSOR()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, &CFriendStatusAlertDlg::OnMouseLeave)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CFriendStatusAlertDlg::CFriendStatusAlertDlg(const CUserInfo& record, CWnd* mainWnd)
    : CDialog(IDD_FRIEND_STATUS_ALERT, mainWnd),
      m_strFriendName(record.name),
      m_strText(AlertText(record)),
      m_hMainWnd(mainWnd ? mainWnd->GetSafeHwnd() : nullptr)
{
}

void CFriendStatusAlertDlg::SetAlertFont(HFONT font)
{
    g_hAlertFont = font;
}

const std::vector<CFriendStatusAlertDlg*>& CFriendStatusAlertDlg::Alerts()
{
    return g_alerts;
}

// Uses info1 as the shown name when it is set, else the login name; a state of 0 or more selects
// the came-online sentence.
CString CFriendStatusAlertDlg::AlertText(const CUserInfo& record)
{
    // The name is font code in display order already; the sentence around it is laid out right
    // to left, its start at the right.
    const CString name = record.info1.IsEmpty() ? record.name : record.info1;
    if (record.state >= 0)
        return PersianLiteral(u"وارد شبکه شد.") + " " + name + " " + PersianLiteral(u"دوست شما");
    return PersianLiteral(u"از شبکه خارج شد.") + " " + name;
}

CFriendStatusAlertDlg* CFriendStatusAlertDlg::ShowFriendStatusAlert(const CUserInfo& record, CWnd* mainWnd)
{
    // The active and foreground windows are taken now so that they can be given back after the
    // alert shows.
    HWND active = ::GetActiveWindow();
    HWND foreground = ::GetForegroundWindow();
    auto* alert = new CFriendStatusAlertDlg(record, mainWnd);
    // Create runs OnInitDialog, which lists the alert, so the search below finds it as the last
    // entry.
    if (!alert->Create(IDD_FRIEND_STATUS_ALERT, mainWnd)) {
        delete alert;
        return nullptr;
    }
    const SIZE text = alert->TextSize();
    // Example: text of 150 by 16 pixels gives a window of 162 by 22.
    alert->SetWindowPos(nullptr, 0, 0, text.cx + kExtraWidth, text.cy + kExtraHeight,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const auto index = static_cast<size_t>(
        std::find(g_alerts.begin(), g_alerts.end(), alert) - g_alerts.begin());
    alert->Place(index);
    // A flood of presence changes must not stack alerts off the screen: an alert without room
    // left above the others is not shown.
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    CRect placed;
    alert->GetWindowRect(&placed);
    if (placed.top < work.top) {
        // Destroying it unlists it through OnDestroy and deletes it in PostNcDestroy, so it is not
        // touched after this.
        alert->DestroyWindow();
        return nullptr;
    }
    ::SetWindowPos(alert->GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    alert->ShowWindow(SW_SHOWNOACTIVATE);
    if (active && ::IsWindow(active))
        ::SetActiveWindow(active);
    if (foreground && ::IsWindow(foreground))
        ::SetForegroundWindow(foreground);
    return alert;
}

BOOL CFriendStatusAlertDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_alerts.push_back(this);
    m_bListed = TRUE;
    SetTimer(TIMER_ALERT, FRIEND_ALERT_LIFETIME_MS, nullptr);
    // FALSE keeps the system from giving the focus to a control of the alert.
    return FALSE;
}

SIZE CFriendStatusAlertDlg::TextSize()
{
    CClientDC dc(this);
    // The text is measured with the painting font so that the window fits the drawn text.
    HGDIOBJ old = g_hAlertFont ? ::SelectObject(dc.GetSafeHdc(), g_hAlertFont) : nullptr;
    const SIZE size = dc.GetTextExtent(m_strText, m_strText.GetLength());
    if (old)
        ::SelectObject(dc.GetSafeHdc(), old);
    return size;
}

void CFriendStatusAlertDlg::Place(size_t index)
{
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    CRect own;
    GetWindowRect(&own);
    int bottom = work.bottom;
    for (size_t i = 0; i < index && i < g_alerts.size(); ++i) {
        CRect below;
        g_alerts[i]->GetWindowRect(&below);
        // Example: a work-area bottom of 1000 with two 22-pixel alerts below gives 1000-23-23 =
        // 954; each gap is one pixel.
        bottom -= below.Height() + 1;
    }
    SetWindowPos(nullptr, work.right - own.Width(), bottom - own.Height(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFriendStatusAlertDlg::Close()
{
    // The timer and a click may both ask to close; only the first request counts.
    if (m_bClosing)
        return;
    m_bClosing = TRUE;
    KillTimer(TIMER_ALERT);
    // Posting lets the running timer or click handler return before the window and the object are
    // destroyed.
    PostMessage(WM_DESTROY, 0, 0);
}

void CFriendStatusAlertDlg::OnTimer(UINT_PTR id)
{
    if (id == TIMER_ALERT)
        Close();
}

LRESULT CFriendStatusAlertDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // m_bDestroying lets the WM_DESTROY that DestroyWindow sends pass through to the normal
    // handling.
    if (message == WM_DESTROY && !m_bDestroying) {
        // The posted WM_DESTROY ends in one real destruction, which sends WM_DESTROY again.
        m_bDestroying = TRUE;
        HWND self = m_hWnd;
        if (self && ::IsWindow(self)) {
            ::DestroyWindow(self);
            if (!::IsWindow(self))
                return 0;  // destroyed just now: the object is gone too
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CFriendStatusAlertDlg::OnDestroy()
{
    m_bDestroying = TRUE;
    KillTimer(TIMER_ALERT);
    // m_bListed makes the removal from the list happen only once.
    if (m_bListed) {
        m_bListed = FALSE;
        auto found = std::find(g_alerts.begin(), g_alerts.end(), this);
        if (found != g_alerts.end()) {
            const auto index = static_cast<size_t>(found - g_alerts.begin());
            g_alerts.erase(found);
            // The alerts above move down into the place this one leaves.
            for (size_t i = index; i < g_alerts.size(); ++i)
                g_alerts[i]->Place(i);
        }
    }
    CDialog::OnDestroy();
}

void CFriendStatusAlertDlg::PostNcDestroy()
{
    delete this;
}

BOOL CFriendStatusAlertDlg::OnEraseBkgnd(CDC*)
{
    return TRUE;  // the paint fills the whole window
}

void CFriendStatusAlertDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    HDC hdc = dc.GetSafeHdc();
    // The background brush and the black frame brush are made and freed on every paint.
    HBRUSH back = ::CreateSolidBrush(FRIEND_ALERT_BACK);
    ::FillRect(hdc, &client, back);
    ::DeleteObject(back);
    HBRUSH frame = ::CreateSolidBrush(RGB(0, 0, 0));
    ::FrameRect(hdc, &client, frame);
    ::DeleteObject(frame);
    HGDIOBJ old = g_hAlertFont ? ::SelectObject(hdc, g_hAlertFont) : nullptr;
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, m_bHighlighted ? FRIEND_ALERT_TEXT_HOT : FRIEND_ALERT_TEXT);
    // Example: a client area of 162 by 22 gives a text box from y 3 to 22 whose right edge is at
    // 156, with the text aligned to that edge.
    RECT text{client.left, client.top + kTextTop, client.right - kTextRight, client.bottom};
    ::DrawTextA(hdc, m_strText, m_strText.GetLength(), &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    if (old)
        ::SelectObject(hdc, old);
}

BOOL CFriendStatusAlertDlg::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    if (g_hHandCursor) {
        ::SetCursor(g_hHandCursor);
        return TRUE;
    }
    return CDialog::OnSetCursor(wnd, hitTest, message);
}

void CFriendStatusAlertDlg::OnMouseMove(UINT, CPoint)
{
    if (m_bHighlighted)
        return;
    // The flag makes only the first move request one WM_MOUSELEAVE and repaint in the hot colour;
    // OnMouseLeave clears it.
    m_bHighlighted = TRUE;
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CFriendStatusAlertDlg::OnMouseLeave(WPARAM, LPARAM)
{
    m_bHighlighted = FALSE;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return 0;
}

void CFriendStatusAlertDlg::OnLButtonDown(UINT, CPoint)
{
    m_bPressed = TRUE;
    // Capture makes the button-up come here even when the button is released outside the alert.
    SetCapture();
}

void CFriendStatusAlertDlg::OnLButtonUp(UINT, CPoint point)
{
    const BOOL pressed = m_bPressed;
    m_bPressed = FALSE;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    CRect client;
    GetClientRect(&client);
    // A click counts only when the press began on the alert, the release is inside it, and the
    // alert is not already closing.
    if (!pressed || !client.PtInRect(point) || m_bClosing)
        return;
    PostOpenChatWindow(m_hMainWnd, m_strFriendName);
    Close();
}
