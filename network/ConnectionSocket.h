// CConnectionSocket: the one TCP socket class of the program (server connection, voice, webcam,
// file and blackboard links). Owners set plain callbacks instead of deriving from it. It adds a
// connect state that a caller can wait on, connect and close callbacks fired at most once until
// the owner clears them, its own proxy layer, and packets framed as
// [u16 length][u16 kind][payload] (little-endian).
#pragma once

#include "network/AsyncProxySocketLayer.h"
#include "network/AsyncSocketEx.h"

#include <memory>

class CConnectionSocket;

typedef void (*ConnectionSocketCallback)(CConnectionSocket* pSocket, int nErrorCode);
// Returns false to have the socket closed at once.
typedef bool (*ConnectionSocketConnectCallback)(CConnectionSocket* pSocket, int* pErrorCode);

enum {
    CONNECTSTATE_PENDING = 0,
    CONNECTSTATE_CONNECTED = 1,
    CONNECTSTATE_FAILED = 2,
};

class CConnectionSocket : public CAsyncSocketEx {
public:
    // The framed receive buffer; a packet's payload may be at most this minus the header.
    static constexpr int kFramedBufferSize = 50000;
    static constexpr int kFrameHeaderSize = 4;

    CConnectionSocket();
    ~CConnectionSocket() override;

    int Close() override;
    BOOL Connect(LPCSTR lpszHostAddress, UINT nHostPort) override;
    using CAsyncSocketEx::Connect;

    void OnAccept(int nErrorCode) override;
    void OnClose(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    int OnLayerCallback(const CAsyncSocketExLayer* pLayer, int nType, INT_PTR nParam1,
                        INT_PTR nParam2) override;

    // Sends [n][kind][payload] with one Send; a failed send closes the socket.
    virtual int SendFramed(const BYTE* pPayload, WORD nLength, WORD nKind);
    // Returns the next whole packet: its length, a new zero-terminated copy of its payload
    // (the caller frees it with delete[]) and its kind; bMore tells that another call may give
    // a packet now: one is buffered whole, or the last read filled the buffer and the socket
    // may hold more. Without it the next packet comes with the next read notification, and a
    // reader need not call again to find the socket empty. Bytes of a packet that is not complete yet stay buffered for the
    // next call. -1 with a null payload when no whole packet is there (WSAEWOULDBLOCK), when
    // the connection ended or failed, or when a packet could never fit the buffer
    // (WSAEMSGSIZE; the socket is then closed, since the stream has lost its framing).
    virtual int ReceiveFramed(BYTE*& pPayload, WORD& nKind, bool& bMore);
    virtual void FreeReceiveBuffer();

    // Runs the thread's message pump until the connect ends; TRUE when it connected. Ends also
    // when the socket is closed (or destroyed) meanwhile, or on WM_QUIT (which is re-posted).
    // FALSE leaves the error that ended the connect as the last error (WSAECONNABORTED when
    // the socket was closed before the connect ended).
    BOOL WaitForConnect();
    BOOL IsCreated() const { return m_SocketData.hSocket != INVALID_SOCKET; }
    int GetConnectState() const { return m_nConnectState; }

    void SetProxy(int nProxyType, LPCSTR pProxyHost, int nProxyPort, LPCSTR pProxyUser,
                  LPCSTR pProxyPass);
    void GetProxy(int& nProxyType, CString& strProxyHost, int& nProxyPort, CString& strProxyUser,
                  CString& strProxyPass) const;
    // Gives the socket a fresh proxy layer with its stored settings; call before Create.
    void ApplyProxySettings();
    CAsyncProxySocketLayer* GetProxyLayer() const { return m_pProxyLayer; }

    // The connect and close callbacks fire at most once until the owner clears these.
    void ClearFiredFlags()
    {
        m_bConnectFired = false;
        m_bCloseFired = false;
    }

    // Kept for the owner; the socket does not read them.
    CString m_strHost;
    INT_PTR m_nOwnerData;
    BYTE* m_pSpareBuffer;
    int m_nSpareBufferSize;

    ConnectionSocketCallback m_pOnAccept;
    ConnectionSocketCallback m_pOnClose;
    ConnectionSocketCallback m_pOnReceive;
    ConnectionSocketCallback m_pOnSend;
    ConnectionSocketConnectCallback m_pOnConnect;
    bool m_bConnectFired;
    bool m_bCloseFired;

protected:
    void SetStateFromError(int nErrorCode)
    {
        m_nConnectState = nErrorCode ? CONNECTSTATE_FAILED : CONNECTSTATE_CONNECTED;
    }
    void FireClose(int nErrorCode);
    // Close, with the error the close callback reports (Close reports 0). A connect still
    // pending ends with WSAECONNABORTED: the connect callback (once) and WaitForConnect say so.
    int CloseWithError(int nErrorCode);
    void FreeSpareBuffer();

    int m_nConnectState;
    BYTE* m_pFramedBuffer;
    int m_nFramedFill;
    // The connection the buffered bytes came from: a reused socket starts its framing afresh.
    SOCKET m_hFramedSocket;
    // The last read took all the room it was given: the socket may hold more than it took.
    bool m_bFramedReadFilled;
    bool m_bConnecting;
    // A read notification came while connecting: taken up when the connect event ends.
    bool m_bReadHeld;
    int m_nConnectEndError;  // what ended the last connect (0: it connected, or not yet ended)
    CAsyncProxySocketLayer* m_pProxyLayer;
    int m_nProxyType;
    CString m_strProxyHost;
    int m_nProxyPort;
    CString m_strProxyUser;
    CString m_strProxyPass;
};

// Replaces the socket's proxy layer by a fresh one carrying its stored settings.
void ApplyProxySettings(CConnectionSocket& socket);
