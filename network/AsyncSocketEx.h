// CAsyncSocketEx: a non-blocking TCP socket whose events arrive as calls of its virtual
// handlers on the thread that created it. Each such thread has one hidden helper window
// (CAsyncSocketExHelperWindow) with a table of sockets by slot; the socket's readiness message
// is WM_USER + 2 + slot. A chain of layers (CAsyncSocketExLayer) may sit between the socket and
// the network.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/net/winsock.h"
#include "platform/win/windows.h"

#include <map>
#include <memory>
#include <mutex>

class CAsyncSocketEx;
class CAsyncSocketExLayer;
class CAsyncSocketExHelperWindow;

// Event that a layer raises to make its owner read again (no network event behind it).
#define FD_FORCEREAD 0x8000

// The helper window's message for a layer event (TriggerEvent); its lParam is a
// t_LayerNotifyMsg that the window frees.
constexpr UINT WM_SOCKETEX_TRIGGER = WM_USER;

// Keeps the thread's WinSock error across calls that may change it.
class KeepLastError {
public:
    KeepLastError() : error_(WSAGetLastError()) {}
    ~KeepLastError() { WSASetLastError(error_); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    int error_;
};

// One record per thread that has sockets; kept in a process-wide list under a named mutex.
struct t_AsyncSocketExThreadData {
    CAsyncSocketExHelperWindow* m_pHelperWindow;
    int nInstanceCount;
    DWORD nThreadId;
    t_AsyncSocketExThreadData* pNext;
};

class CAsyncSocketEx {
public:
    CAsyncSocketEx();
    virtual ~CAsyncSocketEx();

    CAsyncSocketEx(const CAsyncSocketEx&) = delete;
    CAsyncSocketEx& operator=(const CAsyncSocketEx&) = delete;

    BOOL Create(UINT nSocketPort = 0);

    virtual BOOL Accept(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr = nullptr,
                        int* lpSockAddrLen = nullptr);
    // Returns 0; derived sockets may report more.
    virtual int Close();
    virtual BOOL Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen);
    virtual BOOL Connect(LPCSTR lpszHostAddress, UINT nHostPort);
    virtual int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
    virtual int Send(const void* lpBuf, int nBufLen, int nFlags = 0);

    virtual void OnAccept(int nErrorCode);
    virtual void OnClose(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);
    // nType 0: a layer's state changed (nParam1 new state, nParam2 old state); nType 1: a
    // layer's own status (nParam1 code, nParam2 extra data, a pointer for text).
    virtual int OnLayerCallback(const CAsyncSocketExLayer* pLayer, int nType, INT_PTR nParam1,
                                INT_PTR nParam2);

    BOOL Listen(int nConnectionBacklog = 5);
    BOOL GetSockName(CString& rSocketAddress, UINT& rSocketPort);
    BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort);
    BOOL GetPeerName(SOCKADDR* lpSockAddr, int* lpSockAddrLen);
    BOOL ShutDown(int nHow = SD_SEND);

    BOOL AddLayer(CAsyncSocketExLayer* pLayer);
    void RemoveAllLayers();

    SOCKET GetSocketHandle() const { return m_SocketData.hSocket; }
    long GetEventMask() const { return m_lEvent; }
    // The thread's helper window, once the socket was created (for inspection).
    CAsyncSocketExHelperWindow* GetHelperWindow() const;

protected:
    friend class CAsyncSocketExHelperWindow;
    friend class CAsyncSocketExLayer;

    struct t_AsyncSocketExData {
        SOCKET hSocket;
        int nSocketIndex;
    } m_SocketData;
    long m_lEvent;
    char* m_pAsyncGetHostByNameBuffer;
    HANDLE m_hAsyncGetHostByNameHandle;
    USHORT m_nAsyncGetHostByNamePort;
    t_AsyncSocketExThreadData* m_pLocalAsyncSocketExThreadData;
    CAsyncSocketEx* m_pListenSocket;
    std::map<SOCKET, CAsyncSocketEx*> m_AcceptedSockets;
    CAsyncSocketExLayer* m_pFirstLayer;
    CAsyncSocketExLayer* m_pLastLayer;
    // Cleared when the socket is destroyed: code that calls out to a handler (which may delete
    // the socket, an owner's close callback) holds a copy and looks before going on.
    std::shared_ptr<bool> m_pAlive;
    // A send may come from another thread (the server connection's keep-alive) while this
    // thread closes the socket: the socket handle and the layers' state and last error, which
    // the send path reads, are read there and written everywhere under this lock. It is held
    // only around those fields and the system call, never while a handler runs.
    mutable std::mutex m_SendPathLock;

    BOOL InitAsyncSocketExInstance();
    void FreeAsyncSocketExInstance();
    // Gives a new handle a slot and its readiness message; closes it on failure.
    BOOL AttachHandle(SOCKET hSocket, long lEvent);
    void DetachHandle();
    void ForgetListenSocket();
    BOOL AcceptHandle(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr, int* lpSockAddrLen);
    void CancelHostLookup();
    // Starts the asynchronous lookup; the connect goes on when it ends (WSAEWOULDBLOCK, TRUE).
    BOOL StartHostLookup(LPCSTR lpszHostAddress, UINT nHostPort);
};

// The hidden window that turns socket messages of one thread into handler calls.
class CAsyncSocketExHelperWindow {
public:
    static constexpr int kInitialSlots = 512;
    static constexpr int kSlotGrowth = 512;
    // WM_USER + 2 + slot must stay below 0xC000.
    static constexpr int kMaxSlots = 48126;

    CAsyncSocketExHelperWindow();
    ~CAsyncSocketExHelperWindow();

    CAsyncSocketExHelperWindow(const CAsyncSocketExHelperWindow&) = delete;
    CAsyncSocketExHelperWindow& operator=(const CAsyncSocketExHelperWindow&) = delete;

    HWND GetHwnd() const { return m_hWnd; }
    // Makes the window again when it was destroyed from outside (everything of the thread
    // torn down at once): sockets made from now on are told of their events again.
    BOOL EnsureWindow();
    // Takes a slot for the socket (it keeps one it already has); FALSE when the table is full.
    BOOL AddSocket(CAsyncSocketEx* pSocket, int& nSocketIndex);
    void RemoveSocket(CAsyncSocketEx* pSocket, int& nSocketIndex);
    int GetTableSize() const { return m_nWindowDataSize; }
    int GetSocketCount() const { return m_nSocketCount; }
    CAsyncSocketEx* GetSocketAt(int nSlot) const;

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    struct t_AsyncSocketExWindowData {
        CAsyncSocketEx* m_pSocket;
    };

    HWND m_hWnd;
    t_AsyncSocketExWindowData* m_pAsyncSocketExWindowData;
    int m_nWindowDataSize;
    int m_nSocketCount;
    int m_nWindowDataPos;

    BOOL IsLive(CAsyncSocketEx* pSocket, int nSlot, SOCKET hSocket) const;
    void OnSocketMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnHostLookup(WPARAM wParam, LPARAM lParam);
    void OnLayerEvent(WPARAM wParam, LPARAM lParam);
};

// A layer event in flight (the lParam of WM_USER to the helper window). The socket, its slot and
// its handle at posting time let the window drop the event when that socket is gone.
struct t_LayerNotifyMsg {
    CAsyncSocketExLayer* pLayer;
    LPARAM lEvent;  // (error << 16) + event
    int nSocketIndex;
    SOCKET hSocket;
};
