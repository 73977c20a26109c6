/*
 * Implements one link of a chain of layers between a CAsyncSocketEx and the network. Operations go
 * down: each base operation calls the same one on m_pNextLayer, and the last layer calls the
 * socket API or the owner's handle methods, recording its state (unconnected, connecting,
 * listening, connected and so on). Events go up: the helper window hands a network event to the
 * last layer's CallEvent, which updates the state, and the base handlers pass it to m_pPrevLayer
 * until the first layer reaches the owner. State and last error are written under the owner's
 * send-path lock, and an alive token guards each step after a callback that may delete the owner.
 */
#include "network/AsyncSocketExLayer.h"

#include <cstring>

// Returns an empty lock that owns nothing when there is no owner, so callers can lock in either
// case.
std::unique_lock<std::mutex> CAsyncSocketExLayer::LockSendPath(const CAsyncSocketEx* pOwner)
{
    return pOwner ? std::unique_lock<std::mutex>(pOwner->m_SendPathLock)
                  : std::unique_lock<std::mutex>();
}

CAsyncSocketExLayer::CAsyncSocketExLayer()
    : m_pOwnerSocket(nullptr),
      m_nLastError(0),
      m_nLayerState(notsock),
      m_pNextLayer(nullptr),
      m_pPrevLayer(nullptr)
{
}

CAsyncSocketExLayer::~CAsyncSocketExLayer() = default;

// Called by AddLayer; the next link is set when another layer is appended after this one.
void CAsyncSocketExLayer::Init(CAsyncSocketExLayer* pPrevLayer, CAsyncSocketEx* pOwnerSocket)
{
    m_pPrevLayer = pPrevLayer;
    m_pOwnerSocket = pOwnerSocket;
    m_pNextLayer = nullptr;
}

void CAsyncSocketExLayer::SetLayerState(int nLayerState)
{
    int nOld;
    {
        // Only the write is locked; the callback runs after release, so a handler never runs with
        // the lock held.
        auto lock = LockSendPath(m_pOwnerSocket);
        nOld = m_nLayerState;
        m_nLayerState = nLayerState;
    }
    // Reports only real changes, and keeps the WinSock error so the handler cannot change the
    // error the caller is about to report.
    if (nOld != nLayerState && m_pOwnerSocket) {
        KeepLastError keep;
        DoLayerCallback(LAYERCALLBACK_STATECHANGE, nLayerState, nOld);
    }
}

int CAsyncSocketExLayer::DoLayerCallback(int nType, INT_PTR nParam1, INT_PTR nParam2)
{
    if (!m_pOwnerSocket)
        return 0;
    return m_pOwnerSocket->OnLayerCallback(this, nType, nParam1, nParam2);
}

std::shared_ptr<bool> CAsyncSocketExLayer::OwnerAliveToken() const
{
    // A layer without owner gets a fresh token that stays true.
    return m_pOwnerSocket ? m_pOwnerSocket->m_pAlive : std::make_shared<bool>(true);
}

void CAsyncSocketExLayer::SetLastLayerError(int nErrorCode)
{
    auto lock = LockSendPath(m_pOwnerSocket);
    m_nLastError = nErrorCode;
}

void CAsyncSocketExLayer::CallEvent(int nEvent, int nErrorCode)
{
    // The error is stored before any state change, so CheckIoState can report it once the layer is
    // aborted.
    SetLastLayerError(nErrorCode);
    // The state report may reach a handler that deletes the socket, and this layer with it.
    std::shared_ptr<bool> alive = OwnerAliveToken();
    switch (nEvent) {
    case FD_READ:
    case FD_FORCEREAD:
        // Read and write events count only while connected; an error aborts the layer before the
        // handler runs, so FD_READ with 10054 makes a later Receive fail with 10054.
        if (m_nLayerState == connected) {
            if (nErrorCode)
                SetLayerState(aborted);
            if (*alive)
                OnReceive(nErrorCode);
        }
        break;
    case FD_WRITE:
        if (m_nLayerState == connected) {
            if (nErrorCode)
                SetLayerState(aborted);
            if (*alive)
                OnSend(nErrorCode);
        }
        break;
    case FD_CONNECT:
        // A connect result moves the layer from connecting to connected or to aborted.
        if (m_nLayerState == connecting) {
            SetLayerState(nErrorCode ? aborted : connected);
            if (*alive)
                OnConnect(nErrorCode);
        }
        break;
    case FD_ACCEPT:
        // No state is written before OnAccept, so no alive check is made.
        if (m_nLayerState == listening)
            OnAccept(nErrorCode);
        break;
    case FD_CLOSE:
        // A close without error leaves the layer closed, where CheckIoState still lets Receive
        // through; with an error it becomes aborted.
        if (m_nLayerState == connected) {
            SetLayerState(nErrorCode ? aborted : closed);
            if (*alive)
                OnClose(nErrorCode);
        }
        break;
    default:
        break;
    }
}

// The base handlers pass events up; the layer nearest the socket hands them to the socket when
// its event mask asks for them.
void CAsyncSocketExLayer::OnAccept(int nErrorCode)
{
    // Walks towards the owner; only the first layer, with no previous one, tests the owner's event
    // mask.
    if (m_pPrevLayer)
        m_pPrevLayer->OnAccept(nErrorCode);
    else if (m_pOwnerSocket->m_lEvent & FD_ACCEPT)
        m_pOwnerSocket->OnAccept(nErrorCode);
}

void CAsyncSocketExLayer::OnClose(int nErrorCode)
{
    if (m_pPrevLayer)
        m_pPrevLayer->OnClose(nErrorCode);
    else if (m_pOwnerSocket->m_lEvent & FD_CLOSE)
        m_pOwnerSocket->OnClose(nErrorCode);
}

void CAsyncSocketExLayer::OnConnect(int nErrorCode)
{
    if (m_pPrevLayer)
        m_pPrevLayer->OnConnect(nErrorCode);
    else if (m_pOwnerSocket->m_lEvent & FD_CONNECT)
        m_pOwnerSocket->OnConnect(nErrorCode);
}

void CAsyncSocketExLayer::OnReceive(int nErrorCode)
{
    if (m_pPrevLayer)
        m_pPrevLayer->OnReceive(nErrorCode);
    else if (m_pOwnerSocket->m_lEvent & FD_READ)
        m_pOwnerSocket->OnReceive(nErrorCode);
}

void CAsyncSocketExLayer::OnSend(int nErrorCode)
{
    if (m_pPrevLayer)
        m_pPrevLayer->OnSend(nErrorCode);
    else if (m_pOwnerSocket->m_lEvent & FD_WRITE)
        m_pOwnerSocket->OnSend(nErrorCode);
}

BOOL CAsyncSocketExLayer::TriggerEvent(long lEvent, int nErrorCode, BOOL bPassThrough)
{
    // A socket without a handle gets no events: FALSE, and nothing is posted.
    if (!m_pOwnerSocket || m_pOwnerSocket->m_SocketData.hSocket == INVALID_SOCKET)
        return FALSE;
    // Connect failures and closes change the state at trigger time, not when the message is
    // handled; other events leave it alone.
    if (lEvent == FD_CONNECT && nErrorCode) {
        SetLastLayerError(nErrorCode);
        SetLayerState(aborted);
    } else if (lEvent == FD_CLOSE) {
        if (nErrorCode) {
            SetLastLayerError(nErrorCode);
            SetLayerState(aborted);
        } else {
            SetLayerState(closed);
        }
    }
    CAsyncSocketExHelperWindow* pHelper = m_pOwnerSocket->GetHelperWindow();
    if (!pHelper)
        return FALSE;
    auto* pMsg = new t_LayerNotifyMsg;
    // Pass-through targets the previous layer and skips this layer's CallEvent; from the first
    // layer that is null, so the socket's handlers get the event.
    pMsg->pLayer = bPassThrough ? m_pPrevLayer : this;
    // Only the low 16 bits of event and error are kept; FD_READ with error 0 gives 0x00000001.
    pMsg->lEvent = (LPARAM)(((DWORD)(nErrorCode & 0xffff) << 16) | (DWORD)(lEvent & 0xffff));
    // Slot and handle at posting time let OnLayerEvent drop the event if the socket has since
    // closed or taken a new handle.
    pMsg->nSocketIndex = m_pOwnerSocket->m_SocketData.nSocketIndex;
    pMsg->hSocket = m_pOwnerSocket->m_SocketData.hSocket;
    if (!PostMessageA(pHelper->GetHwnd(), WM_SOCKETEX_TRIGGER, (WPARAM)m_pOwnerSocket,
                      (LPARAM)pMsg)) {
        // A failed post frees the record here; otherwise the window frees it.
        delete pMsg;
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocketExLayer::CheckIoState()
{
    // notsock gives WSAENOTSOCK and the not-yet-connected states WSAENOTCONN; aborted with a
    // stored error gives that error, while closed, connected and error-free aborted let I/O
    // through.
    switch (m_nLayerState) {
    case notsock:
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    case unconnected:
    case connecting:
    case listening:
        WSASetLastError(WSAENOTCONN);
        return FALSE;
    case aborted:
        if (m_nLastError) {
            WSASetLastError(m_nLastError);
            return FALSE;
        }
        return TRUE;
    default:
        return TRUE;
    }
}

// Operations of the base: each goes to the next layer.

BOOL CAsyncSocketExLayer::Accept(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr,
                                 int* lpSockAddrLen)
{
    return AcceptNext(rConnectedSocket, lpSockAddr, lpSockAddrLen);
}

void CAsyncSocketExLayer::Close()
{
    CloseNext();
}

BOOL CAsyncSocketExLayer::Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen)
{
    return ConnectNext(lpSockAddr, nSockAddrLen);
}

BOOL CAsyncSocketExLayer::Connect(LPCSTR lpszHostAddress, UINT nHostPort)
{
    return ConnectNext(lpszHostAddress, nHostPort);
}

BOOL CAsyncSocketExLayer::Create(UINT nSocketPort, int nSocketType, long lEvent,
                                 LPCSTR lpszSocketAddress)
{
    return CreateNext(nSocketPort, nSocketType, lEvent, lpszSocketAddress);
}

BOOL CAsyncSocketExLayer::GetPeerName(CString& rPeerAddress, UINT& rPeerPort)
{
    return GetPeerNameNext(rPeerAddress, rPeerPort);
}

BOOL CAsyncSocketExLayer::GetPeerName(SOCKADDR* lpSockAddr, int* lpSockAddrLen)
{
    return GetPeerNameNext(lpSockAddr, lpSockAddrLen);
}

BOOL CAsyncSocketExLayer::Listen(int nConnectionBacklog)
{
    return ListenNext(nConnectionBacklog);
}

int CAsyncSocketExLayer::Receive(void* lpBuf, int nBufLen, int nFlags)
{
    return ReceiveNext(lpBuf, nBufLen, nFlags);
}

int CAsyncSocketExLayer::Send(const void* lpBuf, int nBufLen, int nFlags)
{
    return SendNext(lpBuf, nBufLen, nFlags);
}

BOOL CAsyncSocketExLayer::ShutDown(int nHow)
{
    return ShutDownNext(nHow);
}

BOOL CAsyncSocketExLayer::AcceptNext(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr,
                                     int* lpSockAddrLen)
{
    if (m_pNextLayer)
        return m_pNextLayer->Accept(rConnectedSocket, lpSockAddr, lpSockAddrLen);
    // The last layer accepts through the owner's handle path, which registers the new handle and
    // marks the new socket's layers connected.
    return m_pOwnerSocket->AcceptHandle(rConnectedSocket, lpSockAddr, lpSockAddrLen);
}

void CAsyncSocketExLayer::CloseNext()
{
    // Each layer marks itself notsock on the way down; the owner closes the handle after the
    // chain.
    SetLayerState(notsock);
    if (m_pNextLayer)
        m_pNextLayer->Close();
}

BOOL CAsyncSocketExLayer::ConnectNext(LPCSTR lpszHostAddress, UINT nHostPort)
{
    BOOL res;
    if (m_pNextLayer) {
        res = m_pNextLayer->Connect(lpszHostAddress, nHostPort);
    } else {
        if (!lpszHostAddress) {
            WSASetLastError(WSAEINVAL);
            return FALSE;
        }
        SOCKADDR_IN sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = inet_addr(lpszHostAddress);
        if (sa.sin_addr.s_addr == INADDR_NONE) {
            // A name is looked up here with gethostbyname, and a failed lookup is reported as
            // WSAEINVAL.
            hostent* pHost = gethostbyname(lpszHostAddress);
            if (!pHost) {
                WSASetLastError(WSAEINVAL);
                return FALSE;
            }
            std::memcpy(&sa.sin_addr.s_addr, pHost->h_addr_list[0], 4);
        }
        sa.sin_port = htons((u_short)nHostPort);
        res = connect(m_pOwnerSocket->m_SocketData.hSocket, (const SOCKADDR*)&sa, sizeof sa) == 0;
    }
    // A pending connect (WSAEWOULDBLOCK) counts as started, so the layer waits in connecting for
    // FD_CONNECT.
    if (res || WSAGetLastError() == WSAEWOULDBLOCK)
        SetLayerState(connecting);
    return res;
}

BOOL CAsyncSocketExLayer::ConnectNextAsync(LPCSTR lpszHostAddress, UINT nHostPort)
{
    // Only the last layer given a host name takes the asynchronous path; every other case uses
    // ConnectNext.
    if (m_pNextLayer || !lpszHostAddress || inet_addr(lpszHostAddress) != INADDR_NONE)
        return ConnectNext(lpszHostAddress, nHostPort);
    // On success the connect goes on in OnHostLookup, which calls the owner's Connect and so
    // enters the chain again.
    BOOL res = m_pOwnerSocket->StartHostLookup(lpszHostAddress, nHostPort);
    if (res)
        SetLayerState(connecting);
    return res;
}

BOOL CAsyncSocketExLayer::ConnectNext(const SOCKADDR* lpSockAddr, int nSockAddrLen)
{
    BOOL res;
    if (m_pNextLayer)
        res = m_pNextLayer->Connect(lpSockAddr, nSockAddrLen);
    else
        res = connect(m_pOwnerSocket->m_SocketData.hSocket, lpSockAddr, nSockAddrLen) == 0;
    if (res || WSAGetLastError() == WSAEWOULDBLOCK)
        SetLayerState(connecting);
    return res;
}

BOOL CAsyncSocketExLayer::CreateNext(UINT nSocketPort, int nSocketType, long lEvent,
                                     LPCSTR lpszSocketAddress)
{
    BOOL res;
    if (m_pNextLayer) {
        res = m_pNextLayer->Create(nSocketPort, nSocketType, lEvent, lpszSocketAddress);
    } else {
        SOCKET hSocket = socket(AF_INET, nSocketType, 0);
        if (hSocket == INVALID_SOCKET)
            return FALSE;
        if (!m_pOwnerSocket->AttachHandle(hSocket, lEvent))
            return FALSE;
        SOCKADDR_IN sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((u_short)nSocketPort);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        // A null or empty address keeps INADDR_ANY; one that is not dotted closes the handle and
        // fails with WSAEINVAL.
        if (lpszSocketAddress && *lpszSocketAddress) {
            sa.sin_addr.s_addr = inet_addr(lpszSocketAddress);
            if (sa.sin_addr.s_addr == INADDR_NONE) {
                m_pOwnerSocket->Close();
                WSASetLastError(WSAEINVAL);
                return FALSE;
            }
        }
        if (bind(hSocket, (const SOCKADDR*)&sa, sizeof sa) != 0) {
            KeepLastError keep;
            m_pOwnerSocket->Close();
            return FALSE;
        }
        res = TRUE;
    }
    // Each layer that succeeds, from the network end back up, becomes unconnected.
    if (res)
        SetLayerState(unconnected);
    return res;
}

BOOL CAsyncSocketExLayer::GetPeerNameNext(CString& rPeerAddress, UINT& rPeerPort)
{
    if (m_pNextLayer)
        return m_pNextLayer->GetPeerName(rPeerAddress, rPeerPort);
    SOCKADDR_IN sa{};
    int nLen = sizeof sa;
    if (getpeername(m_pOwnerSocket->m_SocketData.hSocket, (SOCKADDR*)&sa, &nLen) != 0)
        return FALSE;
    rPeerAddress = inet_ntoa(sa.sin_addr);
    rPeerPort = ntohs(sa.sin_port);
    return TRUE;
}

BOOL CAsyncSocketExLayer::GetPeerNameNext(SOCKADDR* lpSockAddr, int* lpSockAddrLen)
{
    if (m_pNextLayer)
        return m_pNextLayer->GetPeerName(lpSockAddr, lpSockAddrLen);
    return getpeername(m_pOwnerSocket->m_SocketData.hSocket, lpSockAddr, lpSockAddrLen) == 0;
}

BOOL CAsyncSocketExLayer::ListenNext(int nConnectionBacklog)
{
    BOOL res;
    if (m_pNextLayer)
        res = m_pNextLayer->Listen(nConnectionBacklog);
    else
        res = listen(m_pOwnerSocket->m_SocketData.hSocket, nConnectionBacklog) == 0;
    // Each layer on a successful path becomes listening, so FD_ACCEPT is then passed on by
    // CallEvent.
    if (res)
        SetLayerState(listening);
    return res;
}

int CAsyncSocketExLayer::ReceiveNext(void* lpBuf, int nBufLen, int nFlags)
{
    // Each layer checks its own state before passing the read down.
    if (!CheckIoState())
        return SOCKET_ERROR;
    if (m_pNextLayer)
        return m_pNextLayer->Receive(lpBuf, nBufLen, nFlags);
    return recv(m_pOwnerSocket->m_SocketData.hSocket, (char*)lpBuf, nBufLen, nFlags);
}

int CAsyncSocketExLayer::SendNext(const void* lpBuf, int nBufLen, int nFlags)
{
    {
        // The state check and the final send run under the owner's lock, so a close on another
        // thread cannot change them in between; the lock is released before the next layer, which
        // takes it again itself.
        auto lock = LockSendPath(m_pOwnerSocket);
        if (!CheckIoState())
            return SOCKET_ERROR;
        if (!m_pNextLayer)
            return send(m_pOwnerSocket->m_SocketData.hSocket, (const char*)lpBuf, nBufLen, nFlags);
    }
    return m_pNextLayer->Send(lpBuf, nBufLen, nFlags);
}

BOOL CAsyncSocketExLayer::ShutDownNext(int nHow)
{
    // A shutdown needs the same usable state as a read or a send.
    if (!CheckIoState())
        return FALSE;
    if (m_pNextLayer)
        return m_pNextLayer->ShutDown(nHow);
    return shutdown(m_pOwnerSocket->m_SocketData.hSocket, nHow) == 0;
}
