/*
 * Tunnels an outgoing connection through a proxy by sitting between a socket and the layer below
 * it. Connect records the target, opens a non-blocking connection to the proxy and marks an
 * operation as under way. OnConnect then gets the first request from ProxyWire::Handshake, and
 * OnReceive feeds the proxy's reply bytes back into it, sending further requests when it asks for
 * them. While an operation is under way Send and Receive refuse with WSAEWOULDBLOCK. Each end of
 * the attempt, including the handshake timer firing, goes through Finish, which clears the
 * handshake state and tells the socket above.
 */
#include "network/AsyncProxySocketLayer.h"

#include <cstring>
#include <map>

namespace {

// The running handshake timers of this thread (timers fire on the thread that set them).
thread_local std::map<UINT_PTR, CAsyncProxySocketLayer*> t_HandshakeTimers;

}  // namespace

// Starts with no proxy, so every call passes straight to the next layer until SetProxy chooses a
// type.
CAsyncProxySocketLayer::CAsyncProxySocketLayer()
    : m_Operation(Operation::None),
      m_nProxyPeerPort(0),
      m_nProxyPeerIp(0),
      m_nProxyType(PROXYTYPE_NOPROXY),
      m_nProxyPort(0),
      m_bUseLogon(FALSE),
      m_nHandshakeTimer(0)
{
}

CAsyncProxySocketLayer::~CAsyncProxySocketLayer()
{
    // Removes this layer from the thread's timer map, so a timer firing later finds no entry and
    // cannot reach the destroyed object.
    StopHandshakeTimer();
}

void CAsyncProxySocketLayer::StartHandshakeTimer()
{
    // Any earlier timer is dropped first, so a layer has at most one entry in the map.
    StopHandshakeTimer();
    // A timer without a window is known only by the id SetTimer returns; the map entry below lets
    // the static callback find this layer from that id. If SetTimer fails the id is 0 and the
    // handshake runs without a time limit.
    m_nHandshakeTimer = SetTimer(nullptr, 0, velor::net::ConnectTimeoutMs(), OnHandshakeTimer);
    if (m_nHandshakeTimer)
        t_HandshakeTimers[m_nHandshakeTimer] = this;
}

void CAsyncProxySocketLayer::StopHandshakeTimer()
{
    if (!m_nHandshakeTimer)
        return;
    KillTimer(nullptr, m_nHandshakeTimer);
    t_HandshakeTimers.erase(m_nHandshakeTimer);
    m_nHandshakeTimer = 0;
}

void CALLBACK CAsyncProxySocketLayer::OnHandshakeTimer(HWND, UINT, UINT_PTR nTimer, DWORD)
{
    // An id that is not in the map belongs to no layer on this thread, so the stray timer is
    // killed and ignored.
    auto it = t_HandshakeTimers.find(nTimer);
    if (it == t_HandshakeTimers.end()) {
        KillTimer(nullptr, nTimer);
        return;
    }
    CAsyncProxySocketLayer* pLayer = it->second;
    // The timer is stopped before anything else, so a time-out fires at most once; an attempt that
    // has already ended gets no report.
    pLayer->StopHandshakeTimer();
    if (pLayer->m_Operation == Operation::None)
        return;
    // Posted report: the socket above receives FD_CONNECT with WSAETIMEDOUT after this callback
    // returns.
    pLayer->Finish(PROXYERROR_REQUESTFAILED, WSAETIMEDOUT);
}

void CAsyncProxySocketLayer::SetProxy(int nProxyType)
{
    // Changes only the type; the host, port and credentials set earlier are kept.
    m_nProxyType = nProxyType;
}

void CAsyncProxySocketLayer::SetProxy(int nProxyType, LPCSTR pProxyHost, int nProxyPort)
{
    // A null host is stored as empty, which ConnectToProxy later refuses with WSAEINVAL;
    // credentials from an earlier call are dropped and logon is switched off.
    m_ProxyHost = pProxyHost ? pProxyHost : "";
    m_ProxyUser.clear();
    m_ProxyPass.clear();
    m_nProxyType = nProxyType;
    m_nProxyPort = nProxyPort;
    m_bUseLogon = FALSE;
}

void CAsyncProxySocketLayer::SetProxy(int nProxyType, LPCSTR pProxyHost, int nProxyPort,
                                      LPCSTR pProxyUser, LPCSTR pProxyPass)
{
    SetProxy(nProxyType, pProxyHost, nProxyPort);
    if (pProxyUser)
        m_ProxyUser = pProxyUser;
    if (pProxyPass)
        m_ProxyPass = pProxyPass;
    // Logon is switched on even when the user or password is null; a missing one stays empty.
    m_bUseLogon = TRUE;
}

void CAsyncProxySocketLayer::ClearBuffers()
{
    // A fresh Handshake is back in the Idle stage with empty buffers, so Running() is false
    // afterwards.
    m_Handshake = ProxyWire::Handshake();
}

BOOL CAsyncProxySocketLayer::ConnectToProxy()
{
    // The proxy's own name is resolved here, synchronously; an unknown proxy fails at once.
    if (m_ProxyHost.empty() || m_nProxyPort <= 0 || m_nProxyPort > 65535) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    BOOL res = ConnectNext(m_ProxyHost.c_str(), (UINT)m_nProxyPort);
    // A non-blocking connect normally completes later and reports WSAEWOULDBLOCK; that counts as
    // success, and OnConnect carries on once the proxy accepts.
    if (!res && WSAGetLastError() == WSAEWOULDBLOCK)
        return TRUE;
    return res;
}

BOOL CAsyncProxySocketLayer::Connect(LPCSTR lpszHostAddress, UINT nHostPort)
{
    // Without a proxy the name goes unchanged to the next layer's asynchronous connect.
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return ConnectNextAsync(lpszHostAddress, nHostPort);
    if (!lpszHostAddress || !*lpszHostAddress) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }

    // The target is resolved locally first; only a name that does not resolve is left to the
    // proxy (SOCKS4A, SOCKS5 and HTTP can carry names, SOCKS4 cannot).
    SOCKADDR_IN sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((u_short)nHostPort);
    sa.sin_addr.s_addr = inet_addr(lpszHostAddress);
    if (sa.sin_addr.s_addr == INADDR_NONE) {
        if (hostent* pHost = gethostbyname(lpszHostAddress))
            std::memcpy(&sa.sin_addr.s_addr, pHost->h_addr_list[0], 4);
    }
    if (sa.sin_addr.s_addr != INADDR_NONE) {
        // The resolved address goes through the sockaddr path, which clears m_ProxyPeerHost; the
        // name is stored only afterwards, so an HTTP request still names the host the caller gave.
        BOOL res = Connect((const SOCKADDR*)&sa, sizeof sa);
        if (res)
            m_ProxyPeerHost = lpszHostAddress;
        return res;
    }

    if (m_nProxyType == PROXYTYPE_SOCKS4) {
        // SOCKS4 cannot carry a name: the status goes to the callback and Connect returns FALSE
        // with WSAEINVAL as the last error, with no FD_CONNECT.
        Finish(PROXYERROR_CANTRESOLVEHOST, WSAEINVAL, {}, Report::Returned);
        return FALSE;
    }
    if (m_nProxyType != PROXYTYPE_SOCKS4A && m_nProxyType != PROXYTYPE_SOCKS5 &&
        m_nProxyType != PROXYTYPE_HTTP11) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    if (!ConnectToProxy()) {
        Finish(PROXYERROR_NOCONN, WSAGetLastError(), {}, Report::Returned);
        return FALSE;
    }
    // The port is kept in network order, as the sockaddr path keeps it; an address of 0 tells
    // ProxyWire that the target is a name.
    m_nProxyPeerPort = htons((u_short)nHostPort);
    m_nProxyPeerIp = 0;
    m_ProxyPeerHost = lpszHostAddress;
    m_Operation = Operation::Connect;
    // As with a non-blocking connect, success is TRUE with WSAEWOULDBLOCK; the result arrives as
    // FD_CONNECT once the handshake ends.
    WSASetLastError(WSAEWOULDBLOCK);
    return TRUE;
}

BOOL CAsyncProxySocketLayer::Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return ConnectNext(lpSockAddr, nSockAddrLen);
    // Only IPv4 is handled, so the buffer must hold a whole SOCKADDR_IN.
    if (!lpSockAddr || nSockAddrLen < (int)sizeof(SOCKADDR_IN)) {
        WSASetLastError(WSAEFAULT);
        return FALSE;
    }
    // Types outside SOCKS4 to HTTP11 (1 to 4) are refused before any connection is made.
    if (m_nProxyType < PROXYTYPE_SOCKS4 || m_nProxyType > PROXYTYPE_HTTP11) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    const auto* pTarget = (const SOCKADDR_IN*)lpSockAddr;
    m_nProxyPeerIp = pTarget->sin_addr.s_addr;
    m_nProxyPeerPort = pTarget->sin_port;
    m_ProxyPeerHost.clear();
    if (!ConnectToProxy()) {
        Finish(PROXYERROR_NOCONN, WSAGetLastError(), {}, Report::Returned);
        return FALSE;
    }
    m_Operation = Operation::Connect;
    WSASetLastError(WSAEWOULDBLOCK);
    return TRUE;
}

BOOL CAsyncProxySocketLayer::Listen(int nConnectionBacklog)
{
    // Listening sockets never use the proxy: the peer connects to us directly.
    return ListenNext(nConnectionBacklog);
}

BOOL CAsyncProxySocketLayer::Accept(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr,
                                    int* lpSockAddrLen)
{
    return AcceptNext(rConnectedSocket, lpSockAddr, lpSockAddrLen);
}

BOOL CAsyncProxySocketLayer::GetPeerName(CString& rPeerAddress, UINT& rPeerPort)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return GetPeerNameNext(rPeerAddress, rPeerPort);
    // Through a proxy, the peer reported is the target and not the proxy the socket is actually
    // connected to.
    if (m_nLayerState == notsock) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    // A target left to the proxy to resolve has address 0, so it has no peer name and the call
    // fails with WSAENOTCONN.
    if (m_nLayerState != connected || !m_nProxyPeerIp || !m_nProxyPeerPort) {
        WSASetLastError(WSAENOTCONN);
        return FALSE;
    }
    rPeerAddress = ProxyWire::FormatAddress(m_nProxyPeerIp).c_str();
    rPeerPort = ntohs(m_nProxyPeerPort);
    return TRUE;
}

BOOL CAsyncProxySocketLayer::GetPeerName(SOCKADDR* lpSockAddr, int* lpSockAddrLen)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return GetPeerNameNext(lpSockAddr, lpSockAddrLen);
    if (m_nLayerState == notsock) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (m_nLayerState != connected || !m_nProxyPeerIp || !m_nProxyPeerPort) {
        WSASetLastError(WSAENOTCONN);
        return FALSE;
    }
    if (!lpSockAddr || !lpSockAddrLen || *lpSockAddrLen < (int)sizeof(SOCKADDR_IN)) {
        WSASetLastError(WSAEFAULT);
        return FALSE;
    }
    SOCKADDR_IN sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = m_nProxyPeerIp;
    sa.sin_port = m_nProxyPeerPort;
    std::memcpy(lpSockAddr, &sa, sizeof sa);
    *lpSockAddrLen = sizeof sa;
    return TRUE;
}

int CAsyncProxySocketLayer::Receive(void* lpBuf, int nBufLen, int nFlags)
{
    // The proxy's reply bytes belong to the handshake until Finish; the socket above retries after
    // the FD_READ that a success posts.
    if (m_Operation != Operation::None) {
        WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return ReceiveNext(lpBuf, nBufLen, nFlags);
}

int CAsyncProxySocketLayer::Send(const void* lpBuf, int nBufLen, int nFlags)
{
    // Nothing from the socket above may go out before the tunnel is up; the FD_WRITE posted on
    // success prompts it to send again.
    if (m_Operation != Operation::None) {
        WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return SendNext(lpBuf, nBufLen, nFlags);
}

void CAsyncProxySocketLayer::Close()
{
    // With the proxy host cleared, the next Connect through a proxy fails with WSAEINVAL until
    // SetProxy is called again; the type stays set.
    m_ProxyHost.clear();
    m_ProxyUser.clear();
    m_ProxyPass.clear();
    m_ProxyPeerHost.clear();
    ClearBuffers();
    StopHandshakeTimer();
    m_Operation = Operation::None;
    CloseNext();
}

void CAsyncProxySocketLayer::Finish(int nStatus, int nErrorCode, std::string text, Report report)
{
    // State is reset before the report, so any call the socket above makes while being told sees
    // no handshake under way.
    m_Operation = Operation::None;
    ClearBuffers();
    StopHandshakeTimer();
    if (nStatus == kConnected) {
        // Success makes no callback: the three posted events make the socket above look freshly
        // connected, readable and writable.
        TriggerEvent(FD_CONNECT, 0, TRUE);
        TriggerEvent(FD_READ, 0, TRUE);
        TriggerEvent(FD_WRITE, 0, TRUE);
        return;
    }
    // An HTTP proxy whose reply said nothing readable (or that never replied) is described so.
    if (text.empty() && nStatus == PROXYERROR_REQUESTFAILED && m_nProxyType == PROXYTYPE_HTTP11)
        text = ProxyWire::kNoValidHttpResponse;
    m_StatusText = std::move(text);
    // Taken before the callback, so that its value tells afterwards whether the owner survived it.
    std::shared_ptr<bool> alive = OwnerAliveToken();
    DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, nStatus,
                    m_StatusText.empty() ? 0 : (INT_PTR)m_StatusText.c_str());
    if (report == Report::Returned) {
        // The last error is set after the callback, so the FALSE that Connect returns carries
        // nErrorCode.
        WSASetLastError(nErrorCode);
        return;
    }
    // The owner may have closed, or deleted, the socket on hearing the status.
    if (!*alive)
        return;
    // AtOnce calls the base OnConnect inside the current event; Posted queues an FD_CONNECT
    // instead.
    if (report == Report::AtOnce)
        CAsyncSocketExLayer::OnConnect(nErrorCode);
    else
        TriggerEvent(FD_CONNECT, nErrorCode, TRUE);
}

BOOL CAsyncProxySocketLayer::SendRequest(const std::vector<uint8_t>& request)
{
    // A short send counts as failure: sending 6 of 9 bytes ends the attempt with WSAECONNABORTED,
    // while SOCKET_ERROR passes on the socket's own error.
    int nSent = SendNext(request.data(), (int)request.size());
    if (nSent == (int)request.size())
        return TRUE;
    Finish(PROXYERROR_REQUESTFAILED, nSent == SOCKET_ERROR ? WSAGetLastError() : WSAECONNABORTED);
    return FALSE;
}

void CAsyncProxySocketLayer::OnConnect(int nErrorCode)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY) {
        CAsyncSocketExLayer::OnConnect(nErrorCode);
        return;
    }
    // A connect event that arrives with no operation under way, such as after Finish or Close, is
    // dropped.
    if (m_Operation == Operation::None)
        return;
    if (nErrorCode) {
        // The connection to the proxy failed; the socket above hears of it with that error.
        Finish(PROXYERROR_NOCONN, nErrorCode, {}, Report::AtOnce);
        return;
    }
    // A repeated FD_CONNECT must not restart a handshake that is already waiting for replies.
    if (m_Handshake.Running())
        return;

    ProxyWire::Target target;
    target.addr = m_nProxyPeerIp;
    // Target takes the port in host order, so the stored network-order port is converted back.
    target.port = ntohs(m_nProxyPeerPort);
    // SOCKS requests carry the address when it is known; an HTTP request names the host the
    // caller gave, even when it was resolved here.
    target.name = m_ProxyPeerHost;
    ProxyWire::Credentials credentials;
    credentials.use = m_bUseLogon != FALSE;
    credentials.user = m_ProxyUser;
    credentials.password = m_ProxyPass;
    ProxyWire::Handshake::Result r = m_Handshake.Start(m_nProxyType, target, credentials);
    if (r.kind == ProxyWire::Handshake::Result::Failed) {
        // The request could not be encoded (for example a name over 255 bytes); this is reported
        // as a posted FD_CONNECT with WSAECONNABORTED.
        Finish(r.status, WSAECONNABORTED, r.text);
        return;
    }
    // SendRequest reports its own failure; the timer runs only once the first request is out.
    if (SendRequest(r.send))
        StartHandshakeTimer();
}

void CAsyncProxySocketLayer::OnReceive(int nErrorCode)
{
    if (m_Operation == Operation::None) {
        CAsyncSocketExLayer::OnReceive(nErrorCode);
        return;
    }
    // A read error is passed up at once, and the state is checked again below because that call
    // may have ended the operation.
    if (nErrorCode)
        CAsyncSocketExLayer::OnReceive(nErrorCode);
    if (m_Operation == Operation::None || !m_Handshake.Running())
        return;

    // Reads exactly what the handshake asks for, so nothing of the peer's own data is taken.
    uint8_t buffer[512];
    while (m_Operation != Operation::None && m_Handshake.Running()) {
        // For example, in Socks5ReplyHead with 2 of 5 bytes already held, Wanted gives 3; an HTTP
        // reply is read 8 bytes first, then 1 at a time.
        size_t nWanted = std::min(m_Handshake.Wanted(), sizeof buffer);
        int nRead = ReceiveNext(buffer, (int)nWanted);
        if (nRead == SOCKET_ERROR) {
            int nError = WSAGetLastError();
            // WSAEWOULDBLOCK only waits for the next FD_READ; the partial reply stays in the
            // handshake.
            if (nError == WSAEWOULDBLOCK)
                return;
            Finish(PROXYERROR_REQUESTFAILED, nError);
            return;
        }
        if (nRead == 0) {
            // The proxy closed before its reply was complete.
            Finish(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
            return;
        }
        // Feed keeps partial replies across calls, so a reply split over several FD_READ events is
        // put together again.
        ProxyWire::Handshake::Result r = m_Handshake.Feed(buffer, (size_t)nRead);
        switch (r.kind) {
        case ProxyWire::Handshake::Result::Continue:
            break;
        case ProxyWire::Handshake::Result::Send:
            // When SendRequest fails it has already called Finish.
            if (!SendRequest(r.send))
                return;
            break;
        case ProxyWire::Handshake::Result::Done:
            // Finish posts FD_CONNECT, FD_READ and FD_WRITE, so the socket above starts reading
            // whatever data follows the reply.
            Finish(kConnected, 0);
            return;
        case ProxyWire::Handshake::Result::Failed:
            Finish(r.status, WSAECONNABORTED, r.text);
            return;
        }
    }
}

void CAsyncProxySocketLayer::OnClose(int nErrorCode)
{
    // Taken before Finish, because the status callback may close or delete the owner.
    std::shared_ptr<bool> alive = OwnerAliveToken();
    if (m_Operation != Operation::None) {
        // The proxy hung up in the middle of its handshake: the attempt failed. The socket hears
        // of it before the close, at once, since a posted event would find it closed.
        Finish(PROXYERROR_REQUESTFAILED, nErrorCode ? nErrorCode : WSAECONNABORTED, {},
               Report::AtOnce);
        if (!*alive)
            return;
    }
    // A plain close, or the close that follows a reported failure, goes up with the original
    // error.
    CAsyncSocketExLayer::OnClose(nErrorCode);
}
