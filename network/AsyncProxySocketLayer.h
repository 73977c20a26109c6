// CAsyncProxySocketLayer: reaches the peer through a SOCKS4, SOCKS4A, SOCKS5 or HTTP CONNECT
// proxy. It connects to the proxy instead of the target, performs the proxy's handshake and
// only then reports FD_CONNECT, FD_READ and FD_WRITE to the socket above, as if it had
// connected directly. With type PROXYTYPE_NOPROXY it passes everything through.
//
// A proxy that fails ends the attempt: the status code goes to the socket's OnLayerCallback
// (type LAYERCALLBACK_LAYERSPECIFIC; for HTTP parameter 2 points at the reason text), then
// FD_CONNECT with WSAECONNABORTED, or the socket error when a send or receive failed. It never
// falls back to a direct connection. Listening never goes through the proxy.
#pragma once

#include "network/AsyncProxySocketLayerWire.h"
#include "network/AsyncSocketExLayer.h"

#include <string>

class CConnectionSocket;

class CAsyncProxySocketLayer : public CAsyncSocketExLayer {
public:
    CAsyncProxySocketLayer();
    ~CAsyncProxySocketLayer() override;

    void SetProxy(int nProxyType);
    void SetProxy(int nProxyType, LPCSTR pProxyHost, int nProxyPort);
    void SetProxy(int nProxyType, LPCSTR pProxyHost, int nProxyPort, LPCSTR pProxyUser,
                  LPCSTR pProxyPass);
    int GetProxyType() const { return m_nProxyType; }
    BOOL IsHandshakeRunning() const { return m_Operation != Operation::None; }

protected:
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

    BOOL Accept(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr = nullptr,
                int* lpSockAddrLen = nullptr) override;
    void Close() override;
    BOOL Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen) override;
    BOOL Connect(LPCSTR lpszHostAddress, UINT nHostPort) override;
    BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort) override;
    BOOL GetPeerName(SOCKADDR* lpSockAddr, int* lpSockAddrLen) override;
    BOOL Listen(int nConnectionBacklog) override;
    int Receive(void* lpBuf, int nBufLen, int nFlags = 0) override;
    int Send(const void* lpBuf, int nBufLen, int nFlags = 0) override;

private:
    // A connect through the proxy under way (listening never goes through it).
    enum class Operation { None, Connect };

    // How the end of an attempt reaches the socket above.
    enum class Report {
        Posted,    // a posted FD_CONNECT, after the handshake step that ended it
        AtOnce,    // FD_CONNECT at once, inside the network event that ended it (a posted one
                   // would find the socket closed when the proxy hung up)
        Returned,  // Connect itself fails with nErrorCode: no FD_CONNECT
    };
    // The status of an attempt that connected.
    static constexpr int kConnected = 0;

    // Every end of an attempt: clears the handshake, then reports. kConnected posts FD_CONNECT,
    // FD_READ and FD_WRITE, so that the socket above sees a connected, readable and writable
    // socket. A failure gives the status to OnLayerCallback (with its reason text for HTTP),
    // then FD_CONNECT with nErrorCode as `report` says.
    void Finish(int nStatus, int nErrorCode, std::string text = {},
                Report report = Report::Posted);
    BOOL SendRequest(const std::vector<uint8_t>& request);
    BOOL ConnectToProxy();
    void ClearBuffers();
    // The handshake is bounded like a connect (the platform's connect time-out): a proxy that
    // falls silent ends the attempt with WSAETIMEDOUT.
    void StartHandshakeTimer();
    void StopHandshakeTimer();
    static void CALLBACK OnHandshakeTimer(HWND, UINT, UINT_PTR nTimer, DWORD);

    ProxyWire::Handshake m_Handshake;
    Operation m_Operation;
    USHORT m_nProxyPeerPort;  // network order
    ULONG m_nProxyPeerIp;     // network order; 0 when the target is given by name
    int m_nProxyType;
    std::string m_ProxyHost;
    int m_nProxyPort;
    std::string m_ProxyUser;
    std::string m_ProxyPass;
    BOOL m_bUseLogon;
    std::string m_ProxyPeerHost;
    std::string m_StatusText;  // lives while the status callback runs
    UINT_PTR m_nHandshakeTimer;
};
