/*
 * A single connector for the process carries one webcam link over TCP. It either listens on a port
 * derived from the server index and accepts one data socket, or connects to a peer and pumps
 * messages until the link is up. Before any frames flow, a token of kTokenSize bytes must arrive
 * within a handshake deadline. Once the token passes, StartWebCam starts the registered camera
 * object, m_bStreaming is set, and every received byte goes to its OnData; the room's share link
 * skips the token. StopLink tears down both sockets and the camera object and guards itself
 * against re-entry. AskAccept decides which window holds the link.
 */
#include "Webcam/WebcamConnector.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/PersianText.h"
#include "Webcam/ReceiveLog.h"
#include "network/ServerConnection.h"

#include <algorithm>
#include <cstring>
#include <map>

// With a base of 4013 and server index 2, WebcamPort gives 4023; a base of 0 makes it 0 for every
// server.
int g_nWebcamBasePort = 4013;
// The window that holds the link. NotifyWindow sends it the connect and close messages, and
// AskAccept hands it from window to window.
HWND g_pWebcamLinkDlg = nullptr;
UINT g_nWebcamHandshakeDeadlineMs = 10000;
void (*g_pPlayWebcamLinkSound)(LPCSTR name) = nullptr;
CWebcamReceiveLog* g_pWebcamReceiveLog = nullptr;

namespace {

const char kErrorSource[] = "Webcam\\WebcamConnector";
const int kConnectFailedLine = 320;

// The connectors whose handshake deadline runs, by their thread timer.
std::map<UINT_PTR, CWebcamConnector*>& DeadlineTimers()
{
    // Thread timers have no window, so the callback gets only the timer id; this map leads from
    // that id back to its connector.
    static std::map<UINT_PTR, CWebcamConnector*> timers;
    return timers;
}

CWebcamConnector* ConnectorOf(CConnectionSocket* socket)
{
    // m_nOwnerData was set to the connector in its constructor; this recovers it inside the static
    // socket handlers.
    return reinterpret_cast<CWebcamConnector*>(socket->m_nOwnerData);
}

HRESULT HresultFromWinsock(int error)
{
    // A positive error takes the Win32 facility form, for example 10061 (0x274D) becomes
    // 0x8007274D. Zero and negative values pass through unchanged, so 0 stays S_OK.
    return error > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<unsigned>(error) & 0xFFFFu))
                     : static_cast<HRESULT>(error);
}

}  // namespace

int WebcamPort()
{
    return g_nWebcamBasePort == 0 ? 0 : g_nWebcamBasePort + 5 * g_nServerIndex;
}

CWebcamConnector& GetWebcamConnector()
{
    // A function-local static: one connector per process, made on first use.
    static CWebcamConnector connector;
    return connector;
}

// m_pAlive is shared so that a ConnectAndWait loop still running can tell, after a dispatched
// message, that the connector has been destroyed.
CWebcamConnector::CWebcamConnector() : m_pAlive(std::make_shared<bool>(true))
{
    m_ListenSocket.m_nOwnerData = reinterpret_cast<INT_PTR>(this);
    m_ListenSocket.m_pOnAccept = &CWebcamConnector::OnSocketAccept;
    m_ListenSocket.m_pOnConnect = &CWebcamConnector::OnSocketConnect;
    m_ListenSocket.m_pOnReceive = &CWebcamConnector::OnSocketReceive;
    m_ListenSocket.m_pOnClose = &CWebcamConnector::OnSocketClose;
    m_ListenSocket.m_pOnSend = &CWebcamConnector::OnSocketSend;
    m_DataSocket.m_nOwnerData = reinterpret_cast<INT_PTR>(this);
    // Both sockets follow the user's proxy settings (a listening socket listens directly).
    RegisterProxiedSocket(&m_ListenSocket);
    RegisterProxiedSocket(&m_DataSocket);
}

CWebcamConnector::~CWebcamConnector()
{
    *m_pAlive = false;
    StopLink();
    UnregisterProxiedSocket(&m_DataSocket);
    UnregisterProxiedSocket(&m_ListenSocket);
}

TWebCamCallbacks* CWebcamConnector::SetWebCam(TWebCamCallbacks* pWebCam)
{
    TWebCamCallbacks* previous = m_pWebCam;
    // A new or removed camera object is not stopped by StopWebCam later.
    if (previous != pWebCam)
        m_bWebCamStarted = false;  // a camera object that goes has stopped itself
    m_pWebCam = pWebCam;
    return previous;
}

BOOL CWebcamConnector::IsConnected(int which) const
{
    // 1 asks about the listening socket; any other value asks about the data socket.
    return which == 1 ? m_ListenSocket.IsCreated() : m_DataSocket.IsCreated();
}

// ---- listening ----

BOOL CWebcamConnector::Listen(int32_t* pToken)
{
    // Listening is refused while either socket is open.
    if (m_ListenSocket.IsCreated() || m_DataSocket.IsCreated())
        return FALSE;
    m_ListenSocket.ClearFiredFlags();
    m_DataSocket.ClearFiredFlags();
    m_ListenSocket.ApplyProxySettings();
    if (!m_ListenSocket.Create(static_cast<UINT>(WebcamPort())))
        return FALSE;
    m_nRole = WEBCAM_ROLE_LISTENING;
    // A fresh random token each time. The caller gets it through pToken, and the peer must present
    // it.
    m_nToken = MakeRandomId();
    if (pToken)
        *pToken = m_nToken;
    m_bStreaming = false;
    m_TokenCheck.Reset(m_nToken);
    // A backlog of 5. On failure the socket closes and the role goes back to stopped.
    if (!m_ListenSocket.Listen(5)) {
        CloseSocket(m_ListenSocket);
        m_nRole = WEBCAM_ROLE_STOPPED;
        return FALSE;
    }
    CString address;
    UINT port = 0;
    // The bound port is read back into m_nPort, and the name lookup's result is returned.
    BOOL ok = m_ListenSocket.GetSockName(address, port);
    m_nPort = static_cast<int>(port);
    return ok;
}

void CWebcamConnector::OnSocketAccept(CConnectionSocket* socket, int error)
{
    ConnectorOf(socket)->OnAccept(error);
}

void CWebcamConnector::OnAccept(int error)
{
    // Only one data connection: an accept notification is ignored while a data socket exists or
    // when it carries an error.
    if (m_DataSocket.IsCreated() || error)
        return;
    m_DataSocket.m_pOnReceive = &CWebcamConnector::OnSocketReceive;
    m_DataSocket.m_pOnClose = &CWebcamConnector::OnSocketClose;
    m_DataSocket.m_pOnSend = &CWebcamConnector::OnSocketSend;
    m_DataSocket.m_pOnConnect = nullptr;
    m_DataSocket.ClearFiredFlags();
    m_DataSocket.ApplyProxySettings();
    m_TokenCheck.Reset(m_nToken);
    // The deadline starts only once a peer is accepted, and the token must arrive before it runs
    // out.
    if (m_ListenSocket.Accept(m_DataSocket))
        StartHandshakeDeadline();
}

// ---- connecting ----

BOOL CWebcamConnector::ConnectAndWait(int32_t token, LPCSTR host, int port)
{
    // Refused while a data socket exists or another wait is running.
    if (m_DataSocket.IsCreated() || m_bWaiting)
        return FALSE;
    m_nToken = token;
    // -1 means the default port from WebcamPort.
    if (port == -1)
        port = WebcamPort();
    m_nPort = port;
    m_DataSocket.m_pOnClose = &CWebcamConnector::OnSocketClose;
    m_DataSocket.m_pOnConnect = &CWebcamConnector::OnSocketConnect;
    m_DataSocket.m_pOnReceive = &CWebcamConnector::OnSocketReceive;
    m_DataSocket.m_pOnSend = &CWebcamConnector::OnSocketSend;
    m_DataSocket.m_pOnAccept = nullptr;
    m_DataSocket.ClearFiredFlags();
    m_DataSocket.ApplyProxySettings();
    if (!m_DataSocket.Create())
        return FALSE;
    // Reset before connecting, because SignalWait records only the first result of a wait.
    m_hrHandshake = 0;
    m_bStreaming = false;
    m_TokenCheck.Reset(m_nToken);
    m_bWaiting = true;
    m_bWaitSignalled = false;
    // The result of Connect is not checked here; a failure comes back through OnConnect.
    m_DataSocket.Connect(host, static_cast<UINT>(port));

    // The caller's windows stay responsive while the link comes up; a stop or the connector's
    // end ends the wait.
    std::shared_ptr<bool> alive = m_pAlive;
    bool quit = false;
    int quitCode = 0;
    while (*alive && !m_bWaitSignalled) {
        MSG msg;
        // On WM_QUIT the loop stops, and the quit is posted again after the loop so the outer loop
        // also ends.
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (quit)
        PostQuitMessage(quitCode);
    // The connector is gone, so nothing of it may be touched.
    if (!*alive)
        return FALSE;
    m_bWaiting = false;
    // A quit that came before any result stops the half-made link.
    if (quit && !m_bWaitSignalled) {
        StopLink();
        return FALSE;
    }
    // TRUE only for a non-negative handshake result outside share mode. A share link that streams
    // still returns FALSE.
    if (m_hrHandshake >= 0 && !m_bShare) {
        m_nRole = WEBCAM_ROLE_CONNECTED;
        return TRUE;
    }
    return FALSE;
}

bool CWebcamConnector::OnSocketConnect(CConnectionSocket* socket, int* error)
{
    return ConnectorOf(socket)->OnConnect(*error);
}

bool CWebcamConnector::OnConnect(int error)
{
    if (error) {
        WriteErrorReport(kErrorSource, error, kConnectFailedLine);
        SignalWait(HresultFromWinsock(error));
        StopLink();
        return false;
    }
    if (m_bShare) {
        // The room's share port takes frames at once: no token.
        HRESULT hr = StartWebCam(TRUE, TRUE);
        SignalWait(hr);
        m_bStreaming = true;
        NotifyWindow(WM_WEBCAM_CONNECTED);
        return true;
    }
    BYTE token[kTokenSize];
    WriteWebcamToken(m_nToken, token);
    // The deadline starts before the token goes out, so a peer that never echoes it is cut off.
    StartHandshakeDeadline();
    if (m_DataSocket.Send(token, kTokenSize) == SOCKET_ERROR)
        SignalWait(HresultFromWinsock(WSAGetLastError()));
    return true;
}

// ---- reading ----

void CWebcamConnector::OnSocketReceive(CConnectionSocket* socket, int error)
{
    CWebcamConnector* self = ConnectorOf(socket);
    if (socket == &self->m_DataSocket && !error)
        self->OnReceive();
}

void CWebcamConnector::OnReceive()
{
    // One read of up to kReadSize bytes per receive notification.
    std::unique_ptr<BYTE[]> buffer(new BYTE[kReadSize]);
    const int n = m_DataSocket.Receive(buffer.get(), kReadSize);
    if (n == SOCKET_ERROR || n < 0) {
        // Errors are traced only while streaming, and never for WSAEWOULDBLOCK.
        if (m_bStreaming && WSAGetLastError() != WSAEWOULDBLOCK)
            TRACE("can't read from socket (%d)\n", WSAGetLastError());
        return;
    }
    if (n == 0)
        return;  // the close notification follows
    // Before streaming, every byte goes to the token check.
    if (!m_bStreaming) {
        HandleHandshake(buffer.get(), n);
        return;
    }
    if (m_pWebCam) {
        try {
            m_pWebCam->OnData(buffer.get(), static_cast<DWORD>(n));
        } catch (...) {
            TRACE("exception in handling received data\n");
        }
    }
    if (g_pWebcamReceiveLog)
        g_pWebcamReceiveLog->Append(buffer.get(), static_cast<DWORD>(n));
}

void CWebcamConnector::HandleHandshake(const BYTE* data, int length)
{
    // A token split across reads is gathered before it is judged.
    const int take = m_TokenCheck.Take(data, length);
    if (m_TokenCheck.GetState() == CWebcamTokenCheck::State::Pending)
        return;
    EndHandshakeDeadline();
    BYTE expected[kTokenSize];
    WriteWebcamToken(m_nToken, expected);
    // A token that did not match gives E_ACCESSDENIED.
    HRESULT hr = m_TokenCheck.GetState() == CWebcamTokenCheck::State::Passed ? S_OK : E_ACCESSDENIED;
    const bool listening = m_nRole == WEBCAM_ROLE_LISTENING;
    if (hr == S_OK) {
        // E_POINTER stays the result when no camera object is registered. On a match the token is
        // sent back, and the listening side starts as the sender.
        hr = E_POINTER;
        m_DataSocket.Send(expected, kTokenSize);
        if (m_pWebCam)
            hr = StartWebCam(listening ? TRUE : FALSE, m_bShare ? TRUE : FALSE);
    }
    SignalWait(hr);
    // With the data socket already closed, StopLink notifies the window: through its first branch
    // when nothing else is open, or through hadListen && !hadData on the listening side.
    if (hr < 0) {
        // The peer failed the handshake: drop its connection first, so that the window learns
        // that the link ended.
        CloseSocket(m_DataSocket);
        StopLink();
        return;
    }
    m_bStreaming = true;
    NotifyWindow(WM_WEBCAM_CONNECTED);
    // The connecting side passes on the frame bytes that came with the echoed token.
    if (!listening && length > take && m_pWebCam && m_DataSocket.IsCreated()) {
        try {
            m_pWebCam->OnData(data + take, static_cast<DWORD>(length - take));
        } catch (...) {
            TRACE("exception in handling received data\n");
        }
    }
}

HRESULT CWebcamConnector::StartWebCam(BOOL isSender, BOOL viaServer)
{
    if (!m_pWebCam)
        return E_POINTER;
    HRESULT hr;
    try {
        // Start may throw; that becomes E_UNEXPECTED so the link's teardown still runs.
        hr = m_pWebCam->Start(isSender, viaServer);
    } catch (...) {
        TRACE("exception in OnConnect\n");
        hr = E_UNEXPECTED;
    }
    // A start that failed may have made its window: the stop at the link's end releases it.
    m_bWebCamStarted = true;
    return hr;
}

void CWebcamConnector::StopWebCam()
{
    if (!m_bWebCamStarted || !m_pWebCam)
        return;
    // The flag is cleared before Stop, so a StopLink reached from inside Stop does not call Stop
    // again.
    m_bWebCamStarted = false;
    try {
        m_pWebCam->Stop();
    } catch (...) {
        TRACE("exception in disconnect\n");
    }
}

// ---- the end of a link ----

void CWebcamConnector::OnSocketClose(CConnectionSocket* socket, int)
{
    ConnectorOf(socket)->OnClose(socket);
}

void CWebcamConnector::OnClose(CConnectionSocket* socket)
{
    // The socket that reported the close is closed with its notification suppressed, and then the
    // whole link ends.
    CloseSocket(*socket);
    StopLink();
    g_pWebcamLinkDlg = nullptr;
}

BOOL CWebcamConnector::StopLink()
{
    // A StopLink reached from inside a stop returns at once, so the sockets and the camera object
    // are not torn down twice.
    if (m_bStopping)
        return TRUE;  // a stop from inside a stop (the camera object ending with the link)
    m_bStopping = true;
    EndHandshakeDeadline();
    StopWebCam();
    // Nothing is open: only the state is reset, a pending wait is released, and the window is
    // told.
    if (!m_ListenSocket.IsCreated() && !m_DataSocket.IsCreated()) {
        m_bStreaming = false;
        m_nRole = WEBCAM_ROLE_STOPPED;
        if (m_bWaiting)
            SignalWait(kWebcamWaitStopped);
        m_bStopping = false;
        NotifyWindow(WM_WEBCAM_CLOSED);
        return TRUE;
    }
    if (m_bWaiting)
        SignalWait(kWebcamWaitStopped);
    // Remembered before closing, so the message choice below sees what was open.
    const bool hadData = m_DataSocket.IsCreated();
    const bool hadListen = m_ListenSocket.IsCreated();
    if (hadData)
        CloseSocket(m_DataSocket);
    if (hadListen)
        CloseSocket(m_ListenSocket);
    m_bStreaming = false;
    m_nRole = WEBCAM_ROLE_STOPPED;
    m_bStopping = false;
    // WM_WEBCAM_CLOSED is sent here only when a listening socket closed without a data connection.
    if (hadListen && !hadData)
        NotifyWindow(WM_WEBCAM_CLOSED);
    return TRUE;
}

void CWebcamConnector::Stop()
{
    m_bShare = false;
    StopLink();
    g_pWebcamLinkDlg = nullptr;
}

void CWebcamConnector::CloseSocket(CConnectionSocket& socket)
{
    // Our own close is not the peer's: no close notification.
    socket.m_bCloseFired = true;
    if (socket.IsCreated())
        socket.Close();
}

void CWebcamConnector::StartHandshakeDeadline()
{
    EndHandshakeDeadline();
    // A thread timer (null window); any timer already running is killed first, so each connector
    // has at most one.
    m_nHandshakeTimer = SetTimer(nullptr, 0, g_nWebcamHandshakeDeadlineMs, &CWebcamConnector::HandshakeTimerProc);
    // The timer is entered in the map only when SetTimer succeeds, so a zero id is never stored.
    if (m_nHandshakeTimer)
        DeadlineTimers()[m_nHandshakeTimer] = this;
}

void CWebcamConnector::EndHandshakeDeadline()
{
    if (!m_nHandshakeTimer)
        return;
    KillTimer(nullptr, m_nHandshakeTimer);
    // Erased along with the kill, so a late callback for this id finds no connector.
    DeadlineTimers().erase(m_nHandshakeTimer);
    m_nHandshakeTimer = 0;
}

void CALLBACK CWebcamConnector::HandshakeTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    // An id no longer in the map, for a deadline already ended, is ignored.
    auto it = DeadlineTimers().find(id);
    if (it != DeadlineTimers().end())
        it->second->OnHandshakeDeadline();
}

void CWebcamConnector::OnHandshakeDeadline()
{
    // The deadline fires once; if the link is already streaming, nothing else happens.
    EndHandshakeDeadline();
    if (m_bStreaming)
        return;
    TRACE("webcam handshake not done in %u ms: the link is closed\n", g_nWebcamHandshakeDeadlineMs);
    SignalWait(kWebcamWaitStopped);
    CloseSocket(m_DataSocket);
    StopLink();
}

void CWebcamConnector::SignalWait(HRESULT hr)
{
    // Only the first result of a wait is kept; later ones leave m_hrHandshake unchanged.
    if (!m_bWaiting || m_bWaitSignalled)
        return;
    m_hrHandshake = hr;
    m_bWaitSignalled = true;
}

void CWebcamConnector::NotifyWindow(UINT message)
{
    HWND window = g_pWebcamLinkDlg;
    // SendMessage runs the window's handler before this returns, and a stale handle is skipped.
    if (window && IsWindow(window))
        SendMessageA(window, message, 0, 0);
}

// ---- sending ----

HRESULT CWebcamConnector::Send(const BYTE* pFrame, int nLength)
{
    // With no data socket or an empty frame, nothing is sent.
    if (!m_DataSocket.IsCreated() || nLength <= 0)
        return E_FAIL;
    // The socket layer takes a send whole and writes what the kernel did not take on
    // write-ready. While a frame is still waiting there, new frames are dropped whole: a slow
    // peer sees fewer pictures, never a torn one, and the queue never grows towards its bound.
    if (velor::net::SendQueuedBytes(m_DataSocket.GetSocketHandle()) > 0) {
        ++m_nDroppedFrames;
        return S_FALSE;
    }
    if (m_DataSocket.Send(pFrame, nLength) == SOCKET_ERROR)
        return WSAGetLastError() == WSAEWOULDBLOCK ? S_FALSE : E_FAIL;
    return S_OK;
}

void CWebcamConnector::OnSocketSend(CConnectionSocket* socket, int error)
{
    CWebcamConnector* self = ConnectorOf(socket);
    if (socket == &self->m_DataSocket && !error)
        self->OnSend();
}

void CWebcamConnector::OnSend()
{
    // The frame that waited in the socket layer is out: the next one may go.
}

// ---- which window holds the link ----

namespace {

// "%s wants to show you their webcam. Accept?"
const char16_t kIncomingOfferText[] = u"%s می‌خواهد وب‌کم خود را به شما نشان دهد. می‌پذیرید؟";
// "The webcam link is held by %s. Close it?"
const char16_t kLinkBusyText[] = u"ارتباط وب‌کم در دست %s است. بسته شود؟";

enum AppMessageKind { APP_MESSAGE_TWO_BUTTONS = 4, APP_MESSAGE_THREE_BUTTONS = 6 };
enum AppMessageAnswer { ANSWER_FIRST = 6, ANSWER_SECOND = 7, ANSWER_THIRD = 10, ANSWER_CLOSED = 2 };

int ShowBox(HWND owner, const CString& text, int kind)
{
    // A box gets a parent only when the owner is a live window.
    CWnd* parent = owner && IsWindow(owner) ? CWnd::FromHandle(owner) : nullptr;
    return CMyAppMessages::ShowAppMessage(parent, text, "Active voice", kind, TRUE);
}

}  // namespace

BOOL CWebcamConnector::AskAccept(BOOL askFirst, LPCSTR peerName, HWND window)
{
    // A holder that no longer exists is forgotten, so the asking window can take the link.
    if (!g_pWebcamLinkDlg || !IsWindow(g_pWebcamLinkDlg)) {
        g_pWebcamLinkDlg = nullptr;
        // askFirst takes the free link at once; an incoming offer first plays the sound and asks
        // the user, and only the first answer accepts.
        if (!askFirst) {
            if (g_pPlayWebcamLinkSound)
                g_pPlayWebcamLinkSound("Phone");
            const int answer = ShowBox(window, PersianFormat(kIncomingOfferText, peerName ? peerName : ""),
                                       APP_MESSAGE_TWO_BUTTONS);
            // The box ran a message loop: the window may have gone, or another taken the link.
            if (answer != ANSWER_FIRST || !IsWindow(window) || g_pWebcamLinkDlg)
                return FALSE;
        }
        g_pWebcamLinkDlg = window;
        return TRUE;
    }
    // The window that already holds the link keeps it without a question.
    if (g_pWebcamLinkDlg == window)
        return TRUE;
    // After a "never ask" answer, incoming offers are refused silently while another window holds
    // the link.
    if (!askFirst && m_bNeverAsk)
        return FALSE;
    char holder[256] = {};
    GetWindowTextA(g_pWebcamLinkDlg, holder, sizeof holder);
    // The box names the holder by its window title. Incoming offers get three buttons; the third
    // sets never-ask.
    const int answer = ShowBox(window, PersianFormat(kLinkBusyText, holder),
                               askFirst ? APP_MESSAGE_TWO_BUTTONS : APP_MESSAGE_THREE_BUTTONS);
    // The second answer or a closed box refuses and clears never-ask; the third refuses and sets
    // it.
    if (answer == ANSWER_SECOND || answer == ANSWER_CLOSED) {
        m_bNeverAsk = false;
    } else if (answer == ANSWER_THIRD) {
        m_bNeverAsk = true;
    } else if (answer == ANSWER_FIRST) {
        // Stop ends the link and clears the holder. The box ran its own message loop, so the
        // window must still exist and no other window may have taken the link.
        Stop();
        if (!g_pWebcamLinkDlg && IsWindow(window)) {
            g_pWebcamLinkDlg = window;
            return TRUE;
        }
    }
    return FALSE;
}
