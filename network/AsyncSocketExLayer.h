// CAsyncSocketExLayer: one link of the chain between a CAsyncSocketEx and the network.
// Operations go down the chain (the last layer works on the socket handle); network events
// climb it (they arrive at the last layer and each layer passes them to the one above, the
// first layer to the socket). Every change of a layer's state is reported to the socket's
// OnLayerCallback with type LAYERCALLBACK_STATECHANGE.
#pragma once

#include "network/AsyncSocketEx.h"

#define LAYERCALLBACK_STATECHANGE 0
#define LAYERCALLBACK_LAYERSPECIFIC 1

class CAsyncSocketExLayer {
    friend class CAsyncSocketEx;
    friend class CAsyncSocketExHelperWindow;

public:
    enum LayerState {
        notsock = 0,
        unconnected = 1,
        connecting = 2,
        listening = 3,
        connected = 4,
        closed = 5,
        aborted = 6,
    };

    CAsyncSocketExLayer();
    virtual ~CAsyncSocketExLayer();

    CAsyncSocketExLayer(const CAsyncSocketExLayer&) = delete;
    CAsyncSocketExLayer& operator=(const CAsyncSocketExLayer&) = delete;

    int GetLayerState() const { return m_nLayerState; }
    int GetLastLayerError() const { return m_nLastError; }
    CAsyncSocketEx* GetOwnerSocket() const { return m_pOwnerSocket; }

protected:
    virtual void OnAccept(int nErrorCode);
    virtual void OnClose(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);

    virtual BOOL Accept(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr = nullptr,
                        int* lpSockAddrLen = nullptr);
    virtual void Close();
    virtual BOOL Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen);
    virtual BOOL Connect(LPCSTR lpszHostAddress, UINT nHostPort);
    virtual BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM,
                        long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                        LPCSTR lpszSocketAddress = nullptr);
    virtual BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort);
    virtual BOOL GetPeerName(SOCKADDR* lpSockAddr, int* lpSockAddrLen);
    virtual BOOL Listen(int nConnectionBacklog);
    virtual int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
    virtual int Send(const void* lpBuf, int nBufLen, int nFlags = 0);
    virtual BOOL ShutDown(int nHow = SD_SEND);

    // The next layer toward the network, or the socket handle when this is the last layer.
    BOOL AcceptNext(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr, int* lpSockAddrLen);
    void CloseNext();
    BOOL ConnectNext(const SOCKADDR* lpSockAddr, int nSockAddrLen);
    BOOL ConnectNext(LPCSTR lpszHostAddress, UINT nHostPort);
    BOOL CreateNext(UINT nSocketPort, int nSocketType, long lEvent, LPCSTR lpszSocketAddress);
    BOOL GetPeerNameNext(CString& rPeerAddress, UINT& rPeerPort);
    BOOL GetPeerNameNext(SOCKADDR* lpSockAddr, int* lpSockAddrLen);
    BOOL ListenNext(int nConnectionBacklog);
    int ReceiveNext(void* lpBuf, int nBufLen, int nFlags = 0);
    int SendNext(const void* lpBuf, int nBufLen, int nFlags = 0);
    BOOL ShutDownNext(int nHow = SD_SEND);

    // Raises an event through the helper window: for the layer above (bPassThrough) or for this
    // layer's own event routine. Dropped when the socket has no handle.
    BOOL TriggerEvent(long lEvent, int nErrorCode, BOOL bPassThrough = FALSE);
    void SetLayerState(int nLayerState);
    // The last error, written under the owner's send-path lock (another thread may be sending).
    void SetLastLayerError(int nErrorCode);
    int DoLayerCallback(int nType, INT_PTR nParam1, INT_PTR nParam2);
    // False once the owning socket (and with it, this layer) was deleted by a handler that
    // this layer called; take it before the call.
    std::shared_ptr<bool> OwnerAliveToken() const;
    // At the network end of the chain: resolves a host name with the socket's asynchronous
    // lookup instead of blocking the thread; the connect goes on by address when it ends.
    BOOL ConnectNextAsync(LPCSTR lpszHostAddress, UINT nHostPort);

    CAsyncSocketEx* m_pOwnerSocket;
    int m_nLastError;
    int m_nLayerState;
    CAsyncSocketExLayer* m_pNextLayer;
    CAsyncSocketExLayer* m_pPrevLayer;

private:
    // The owner's lock over what the send path reads (CAsyncSocketEx::m_SendPathLock); none
    // when the layer has no owner yet.
    static std::unique_lock<std::mutex> LockSendPath(const CAsyncSocketEx* pOwner);
    void Init(CAsyncSocketExLayer* pPrevLayer, CAsyncSocketEx* pOwnerSocket);
    // The event routine: a network event arriving at this layer.
    void CallEvent(int nEvent, int nErrorCode);
    // Checks that I/O may go on in this state; sets the error otherwise.
    BOOL CheckIoState();
};
