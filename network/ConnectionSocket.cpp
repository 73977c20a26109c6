#include "network/ConnectionSocket.h"

#include "platform/framework/afx.h"

#include <cstring>

namespace {

WORD ReadU16(const BYTE* p)
{
    return (WORD)(p[0] | (p[1] << 8));
}

void WriteU16(BYTE* p, WORD v)
{
    p[0] = (BYTE)(v & 0xff);
    p[1] = (BYTE)(v >> 8);
}

}  // namespace

CConnectionSocket::CConnectionSocket()
    : m_strHost("127.0.0.1"),
      m_nOwnerData(0),
      m_pSpareBuffer(nullptr),
      m_nSpareBufferSize(0),
      m_pOnAccept(nullptr),
      m_pOnClose(nullptr),
      m_pOnReceive(nullptr),
      m_pOnSend(nullptr),
      m_pOnConnect(nullptr),
      m_bConnectFired(false),
      m_bCloseFired(false),
      m_nConnectState(CONNECTSTATE_PENDING),
      m_pFramedBuffer(nullptr),
      m_nFramedFill(0),
      m_hFramedSocket(INVALID_SOCKET),
      m_bFramedReadFilled(false),
      m_bConnecting(false),
      m_bReadHeld(false),
      m_nConnectEndError(0),
      m_pProxyLayer(new CAsyncProxySocketLayer),
      m_nProxyType(PROXYTYPE_NOPROXY),
      m_nProxyPort(-1)
{
    AddLayer(m_pProxyLayer);
}

CConnectionSocket::~CConnectionSocket()
{
    // A nested pump (WaitForConnect) notices at once that the socket is gone.
    *m_pAlive = false;
    FreeReceiveBuffer();
    FreeSpareBuffer();
    // The socket goes before its layer, so that nothing reaches a deleted layer.
    CAsyncSocketEx::Close();
    RemoveAllLayers();
    delete m_pProxyLayer;
    m_pProxyLayer = nullptr;
}

void CConnectionSocket::FreeSpareBuffer()
{
    delete[] m_pSpareBuffer;
    m_pSpareBuffer = nullptr;
    m_nSpareBufferSize = 0;
}

void CConnectionSocket::FreeReceiveBuffer()
{
    delete[] m_pFramedBuffer;
    m_pFramedBuffer = nullptr;
    m_nFramedFill = 0;
}

void CConnectionSocket::FireClose(int nErrorCode)
{
    if (m_bCloseFired)
        return;
    m_bCloseFired = true;
    if (m_pOnClose)
        m_pOnClose(this, nErrorCode);
}

int CConnectionSocket::Close()
{
    return CloseWithError(0);
}

int CConnectionSocket::CloseWithError(int nErrorCode)
{
    if (m_SocketData.hSocket == INVALID_SOCKET)
        return -1;
    // A connect whose outcome nobody has heard yet ends here, aborted.
    const bool bConnectPending =
        m_bConnecting && m_nConnectState == CONNECTSTATE_PENDING && !m_bConnectFired;
    CAsyncSocketEx::Close();
    FreeSpareBuffer();
    m_bConnecting = false;
    m_bReadHeld = false;
    std::shared_ptr<bool> alive = m_pAlive;
    if (bConnectPending) {
        // Whoever waits on the connect learns that it ended, and how.
        m_nConnectState = CONNECTSTATE_FAILED;
        m_nConnectEndError = WSAECONNABORTED;
        m_bConnectFired = true;
        int nError = WSAECONNABORTED;
        if (m_pOnConnect)
            m_pOnConnect(this, &nError);  // the socket is closed whatever it answers
        if (!*alive)
            return 0;
    }
    FireClose(nErrorCode);
    return 0;
}

BOOL CConnectionSocket::Connect(LPCSTR lpszHostAddress, UINT nHostPort)
{
    m_bConnecting = true;
    m_bReadHeld = false;
    m_nConnectState = CONNECTSTATE_PENDING;
    m_nConnectEndError = 0;
    WSASetLastError(0);
    std::shared_ptr<bool> alive = m_pAlive;
    BOOL res = CAsyncSocketEx::Connect(lpszHostAddress, nHostPort);
    int nError = WSAGetLastError();
    if (!*alive) {
        // A proxy status at once, answered by closing and deleting the socket.
        WSASetLastError(nError);
        return FALSE;
    }
    if (res && nError != WSAEWOULDBLOCK) {
        m_nConnectState = CONNECTSTATE_CONNECTED;
    } else if (!res && nError != WSAEWOULDBLOCK) {
        m_bConnecting = false;
        m_nConnectState = CONNECTSTATE_FAILED;
        m_nConnectEndError = nError;
    }
    // TRUE with WSAEWOULDBLOCK: a host lookup or a proxy handshake is under way.
    WSASetLastError(nError);
    return res;
}

BOOL CConnectionSocket::WaitForConnect()
{
    std::shared_ptr<bool> alive = m_pAlive;
    while (*alive && m_nConnectState == CONNECTSTATE_PENDING && m_bConnecting && IsCreated()) {
        MSG msg;
        BOOL r = GetMessageA(&msg, nullptr, 0, 0);
        if (r <= 0) {
            if (r == 0)
                PostQuitMessage((int)msg.wParam);
            return FALSE;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (!*alive)
        return FALSE;
    if (m_nConnectState == CONNECTSTATE_CONNECTED && IsCreated())
        return TRUE;
    if (m_nConnectEndError)
        WSASetLastError(m_nConnectEndError);
    return FALSE;
}

void CConnectionSocket::OnAccept(int nErrorCode)
{
    SetStateFromError(nErrorCode);
    if (m_pOnAccept)
        m_pOnAccept(this, nErrorCode);
}

void CConnectionSocket::OnClose(int nErrorCode)
{
    CAsyncSocketEx::OnClose(nErrorCode);
    SetStateFromError(nErrorCode);
    m_bConnecting = false;
    FireClose(nErrorCode);
}

void CConnectionSocket::OnConnect(int nErrorCode)
{
    std::shared_ptr<bool> alive = m_pAlive;
    if (!m_bConnectFired) {
        m_bConnectFired = true;
        int nError = nErrorCode;
        bool keep = m_pOnConnect ? m_pOnConnect(this, &nError) : true;
        if (!*alive)
            return;
        if (!keep) {
            Close();
            if (!*alive)
                return;
        }
    }
    m_bConnecting = false;
    SetStateFromError(nErrorCode);
    m_nConnectEndError = nErrorCode;
    // A read that came while the connect callback ran (the server connection pumps messages
    // there) was held back; FD_READ comes once until the next read, so it is taken now.
    if (m_bReadHeld) {
        m_bReadHeld = false;
        if (!nErrorCode && IsCreated())
            OnReceive(0);
    }
}

void CConnectionSocket::OnReceive(int nErrorCode)
{
    if (m_bConnecting) {
        m_bReadHeld = true;
        return;
    }
    SetStateFromError(nErrorCode);
    if (m_pOnReceive)
        m_pOnReceive(this, nErrorCode);
}

void CConnectionSocket::OnSend(int nErrorCode)
{
    if (m_bConnecting)
        return;
    SetStateFromError(nErrorCode);
    if (m_pOnSend)
        m_pOnSend(this, nErrorCode);
}

int CConnectionSocket::OnLayerCallback(const CAsyncSocketExLayer* pLayer, int nType,
                                       INT_PTR nParam1, INT_PTR)
{
    (void)pLayer;
    if (nType == LAYERCALLBACK_STATECHANGE) {
        // A layer that reaches "closed" hands the close on to OnClose right after this report,
        // and the close callback is fired there, with the same error: an owner may delete the
        // socket from that callback, which is safe only as the last step of the event.
        if (nParam1 == CAsyncSocketExLayer::connected && m_nProxyType == PROXYTYPE_NOPROXY)
            OnConnect(0);
    } else if (nType == LAYERCALLBACK_LAYERSPECIFIC) {
        if (!m_bConnectFired) {
            m_bConnectFired = true;
            int nStatus = (int)nParam1;
            std::shared_ptr<bool> alive = m_pAlive;
            bool keep = m_pOnConnect ? m_pOnConnect(this, &nStatus) : true;
            // A connect callback that answers false has the socket closed, whichever road
            // the outcome took; the connect event that would follow finds it closed.
            if (*alive && !keep) {
                m_nConnectState = CONNECTSTATE_FAILED;
                Close();
            }
        }
    }
    return TRUE;
}

int CConnectionSocket::SendFramed(const BYTE* pPayload, WORD nLength, WORD nKind)
{
    // A file block and everything smaller is framed on the stack: one packet per block goes
    // out without an allocation (Send has taken or queued the bytes when it returns).
    BYTE local[8192];
    std::unique_ptr<BYTE[]> heap;
    const size_t size = (size_t)nLength + kFrameHeaderSize;
    BYTE* packet = local;
    if (size > sizeof local) {
        heap.reset(new BYTE[size]);
        packet = heap.get();
    }
    WriteU16(packet, nLength);
    WriteU16(packet + 2, nKind);
    if (nLength)
        std::memcpy(packet + kFrameHeaderSize, pPayload, nLength);
    int nSent = Send(packet, (int)size);
    if (nSent == SOCKET_ERROR) {
        // The owner hears why the link ended through the close callback.
        int nError = WSAGetLastError();
        CloseWithError(nError);
        WSASetLastError(nError);
    }
    return nSent;
}

int CConnectionSocket::ReceiveFramed(BYTE*& pPayload, WORD& nKind, bool& bMore)
{
    pPayload = nullptr;
    bMore = false;
    auto wholePacket = [this]() {
        return m_nFramedFill >= kFrameHeaderSize &&
               ReadU16(m_pFramedBuffer) <= m_nFramedFill - kFrameHeaderSize;
    };

    // Whole packets of a connection that has ended may still be taken; its unfinished bytes
    // never reach the next connection.
    if (m_pFramedBuffer && m_SocketData.hSocket != INVALID_SOCKET &&
        m_hFramedSocket != m_SocketData.hSocket)
        FreeReceiveBuffer();
    if (!m_pFramedBuffer) {
        m_pFramedBuffer = new BYTE[kFramedBufferSize];
        m_nFramedFill = 0;
        m_hFramedSocket = m_SocketData.hSocket;
    }
    if (!wholePacket()) {
        const int nRoom = kFramedBufferSize - m_nFramedFill;
        int nRead = Receive(m_pFramedBuffer + m_nFramedFill, nRoom);
        m_bFramedReadFilled = nRead == nRoom;
        if (nRead == SOCKET_ERROR || nRead == 0) {
            int nError = nRead == 0 ? WSAECONNRESET : WSAGetLastError();
            if (nError != WSAEWOULDBLOCK)
                FreeReceiveBuffer();
            WSASetLastError(nError);
            return -1;
        }
        m_nFramedFill += nRead;
        if (m_nFramedFill >= kFrameHeaderSize &&
            ReadU16(m_pFramedBuffer) > kFramedBufferSize - kFrameHeaderSize) {
            // Such a packet could never be received whole: the framing is lost.
            FreeReceiveBuffer();
            Close();
            WSASetLastError(WSAEMSGSIZE);
            return -1;
        }
        if (!wholePacket()) {
            WSASetLastError(WSAEWOULDBLOCK);
            return -1;
        }
    }

    int n = ReadU16(m_pFramedBuffer);
    nKind = ReadU16(m_pFramedBuffer + 2);
    pPayload = new BYTE[(size_t)n + 1];
    std::memcpy(pPayload, m_pFramedBuffer + kFrameHeaderSize, (size_t)n);
    pPayload[n] = 0;
    m_nFramedFill -= n + kFrameHeaderSize;
    // An empty buffer is kept for the connection's next packet (freed with the socket, on a
    // failure, or when the socket is reused).
    if (m_nFramedFill > 0)
        std::memmove(m_pFramedBuffer, m_pFramedBuffer + n + kFrameHeaderSize, (size_t)m_nFramedFill);
    bMore = wholePacket() || m_bFramedReadFilled;
    return n;
}

void CConnectionSocket::SetProxy(int nProxyType, LPCSTR pProxyHost, int nProxyPort,
                                 LPCSTR pProxyUser, LPCSTR pProxyPass)
{
    TRACE("CConnectionSocket::SetProxy\n");
    m_strProxyHost.Empty();
    m_strProxyUser.Empty();
    m_strProxyPass.Empty();
    m_nProxyPort = -1;
    m_nProxyType = nProxyType;
    TRACE("CConnectionSocket::SetProxy : switch\n");
    switch (nProxyType) {
    case PROXYTYPE_NOPROXY:
        m_pProxyLayer->SetProxy(PROXYTYPE_NOPROXY);
        break;
    case PROXYTYPE_SOCKS5:
        m_strProxyUser = pProxyUser ? pProxyUser : "";
        m_strProxyPass = pProxyPass ? pProxyPass : "";
        m_nProxyPort = nProxyPort;
        m_strProxyHost = pProxyHost ? pProxyHost : "";
        // Credentials are offered when there are any; empty texts mean none.
        if (!m_strProxyUser.IsEmpty() || !m_strProxyPass.IsEmpty())
            m_pProxyLayer->SetProxy(nProxyType, m_strProxyHost, nProxyPort, m_strProxyUser,
                                    m_strProxyPass);
        else
            m_pProxyLayer->SetProxy(nProxyType, m_strProxyHost, nProxyPort);
        break;
    case PROXYTYPE_SOCKS4:
    case PROXYTYPE_SOCKS4A:
    case PROXYTYPE_HTTP11:
        m_nProxyPort = nProxyPort;
        m_strProxyHost = pProxyHost ? pProxyHost : "";
        m_pProxyLayer->SetProxy(nProxyType, m_strProxyHost, nProxyPort);
        break;
    default:
        break;
    }
    if (!m_pFirstLayer)
        AddLayer(m_pProxyLayer);
}

void CConnectionSocket::GetProxy(int& nProxyType, CString& strProxyHost, int& nProxyPort,
                                 CString& strProxyUser, CString& strProxyPass) const
{
    nProxyType = m_nProxyType;
    strProxyHost = m_strProxyHost;
    nProxyPort = m_nProxyPort;
    strProxyUser = m_strProxyUser;
    strProxyPass = m_strProxyPass;
}

void CConnectionSocket::ApplyProxySettings()
{
    if (IsCreated())
        CAsyncSocketEx::Close();
    RemoveAllLayers();
    delete m_pProxyLayer;
    m_pProxyLayer = new CAsyncProxySocketLayer;
    // Copies: SetProxy clears the stored texts before it reads its arguments.
    CString host = m_strProxyHost, user = m_strProxyUser, pass = m_strProxyPass;
    SetProxy(m_nProxyType, host, m_nProxyPort, user, pass);
}

void ApplyProxySettings(CConnectionSocket& socket)
{
    socket.ApplyProxySettings();
}
