/*
 * Delivers WinSock readiness events for non-blocking TCP sockets as virtual handler calls on the
 * thread that created each socket. Each thread gets one record in a process-wide list, guarded by
 * a named mutex and counted per socket, and that record owns a hidden helper window.
 * WSAAsyncSelect registers a socket's handle so that it posts WM_USER + 2 + its slot to the
 * window, and WindowProc maps the message back to the socket through that slot. Host-name lookups
 * and layer-posted events arrive as two further messages to the same window. Every public
 * operation goes to the first layer when a layer chain is attached, and otherwise straight to the
 * socket API.
 */
#include "network/AsyncSocketEx.h"

#include "network/AsyncSocketExLayer.h"

#include <cstring>

namespace {

// Used both as the window class name and as the window title; EnsureWindow registers the class on
// every call.
const char kHelperWindowClass[] = "CAsyncSocketEx Helper Window";
// Named mutex that WithThreadListLock opens by name on each use, so every caller finds the same
// lock without sharing a handle.
const char kThreadListMutex[] = "Quillbourne/Velor/Global";
// Posted by WSAAsyncGetHostByName when a lookup ends; wParam is the task handle and lParam carries
// the error.
constexpr UINT WM_SOCKETEX_GETHOST = WM_USER + 1;
// Base of the per-slot readiness messages: slot n uses WM_SOCKETEX_NOTIFY + n, so slot 0 is
// WM_USER + 2, and with kMaxSlots = 48126 the highest slot gets WM_USER + 2 + 48125 = 0xBFFF.
constexpr UINT WM_SOCKETEX_NOTIFY = WM_USER + 2;
// Mask for a newly created socket; it includes FD_ACCEPT and FD_CONNECT so the same handle can go
// on to listen or to connect.
constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
// An accepted socket is connected already, so it is never registered for FD_ACCEPT or FD_CONNECT.
constexpr long kAcceptedEvents = FD_READ | FD_WRITE | FD_OOB | FD_CLOSE;

// Process-wide list of thread records.
t_AsyncSocketExThreadData* g_pThreadDataList = nullptr;

// Runs f under the named mutex that guards the thread list.
template <typename F>
void WithThreadListLock(F f)
{
    // The mutex is opened or created by name on each call and closed afterwards; if that fails, f
    // still runs, only without the lock.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kThreadListMutex);
    if (mutex)
        WaitForSingleObject(mutex, INFINITE);
    f();
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CAsyncSocketExHelperWindow

CAsyncSocketExHelperWindow::CAsyncSocketExHelperWindow()
    : m_hWnd(nullptr),
      m_pAsyncSocketExWindowData(nullptr),
      m_nWindowDataSize(0),
      m_nSocketCount(0),
      m_nWindowDataPos(0)
{
    // If the window cannot be made, m_hWnd stays null; InitAsyncSocketExInstance checks this
    // through GetHwnd and then deletes this object.
    EnsureWindow();
    // The trailing () value-initialises the slots, so each starts with a null m_pSocket, which
    // AddSocket reads as free.
    m_pAsyncSocketExWindowData = new t_AsyncSocketExWindowData[kInitialSlots]();
    m_nWindowDataSize = kInitialSlots;
}

BOOL CAsyncSocketExHelperWindow::EnsureWindow()
{
    // A handle destroyed from outside fails IsWindow, so a new window is made and its handle
    // replaces the stale one.
    if (m_hWnd && IsWindow(m_hWnd))
        return TRUE;
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = kHelperWindowClass;
    RegisterClassA(&wc);  // a second thread finds it registered already
    m_hWnd = CreateWindowExA(0, kHelperWindowClass, kHelperWindowClass, 0, 0, 0, 0, 0, nullptr,
                             nullptr, nullptr, nullptr);
    // GWLP_USERDATA carries this object so the static WindowProc can find it; messages sent during
    // CreateWindowExA arrive before this is set and go to DefWindowProcA.
    if (m_hWnd)
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
    return m_hWnd != nullptr;
}

CAsyncSocketExHelperWindow::~CAsyncSocketExHelperWindow()
{
    // A window destroyed already (with the rest of the thread's windows) holds no messages: its
    // posts were dropped with it, and the thread's queue may be gone too.
    if (m_hWnd && IsWindow(m_hWnd)) {
        // Cleared first, so any message handled from here on finds no object and WindowProc takes
        // its ownerless path.
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
        // Layer events still queued own their records; a destroyed window's messages are dropped.
        MSG msg;
        // Only trigger messages carry heap records, so only they are drained; the loop ends when
        // none of them is left in the queue.
        while (PeekMessageA(&msg, m_hWnd, WM_SOCKETEX_TRIGGER, WM_SOCKETEX_TRIGGER, PM_REMOVE))
            delete reinterpret_cast<t_LayerNotifyMsg*>(msg.lParam);
        DestroyWindow(m_hWnd);
    }
    delete[] m_pAsyncSocketExWindowData;
}

BOOL CAsyncSocketExHelperWindow::AddSocket(CAsyncSocketEx* pSocket, int& nSocketIndex)
{
    if (!m_pAsyncSocketExWindowData) {
        m_pAsyncSocketExWindowData = new t_AsyncSocketExWindowData[kInitialSlots]();
        m_nWindowDataSize = kInitialSlots;
        m_nSocketCount = 0;
        m_nWindowDataPos = 0;
    }
    // A socket that already holds a slot (index not -1) keeps it, and nothing is counted twice.
    if (nSocketIndex != -1)
        return TRUE;

    // The table grows once fewer than 10 slots would stay free: at 512 slots this happens with 502
    // in use, giving 1024; near the cap, 47616 + 512 = 48128 is cut to 48126.
    if (m_nSocketCount >= m_nWindowDataSize - 10 && m_nWindowDataSize < kMaxSlots) {
        int nNewSize = m_nWindowDataSize + kSlotGrowth;
        if (nNewSize > kMaxSlots)
            nNewSize = kMaxSlots;
        auto* pNew = new t_AsyncSocketExWindowData[nNewSize]();
        // Slots keep their numbers across growth, since each registered handle posts
        // WM_SOCKETEX_NOTIFY + its slot; the copy keeps them in place and the new tail starts
        // empty.
        std::memcpy(pNew, m_pAsyncSocketExWindowData,
                    sizeof(t_AsyncSocketExWindowData) * (size_t)m_nWindowDataSize);
        delete[] m_pAsyncSocketExWindowData;
        m_pAsyncSocketExWindowData = pNew;
        m_nWindowDataSize = nNewSize;
    }

    // The search starts just after the last slot handed out and wraps, so slots are given out in
    // rotation; with size 512 and position 510 it tries 510, 511, 0, 1 and so on.
    for (int i = 0; i < m_nWindowDataSize; ++i) {
        int nSlot = (m_nWindowDataPos + i) % m_nWindowDataSize;
        if (!m_pAsyncSocketExWindowData[nSlot].m_pSocket) {
            m_pAsyncSocketExWindowData[nSlot].m_pSocket = pSocket;
            nSocketIndex = nSlot;
            ++m_nSocketCount;
            m_nWindowDataPos = (nSlot + 1) % m_nWindowDataSize;
            return TRUE;
        }
    }
    // Reached only when every slot is taken; the caller then reports WSAEMFILE.
    return FALSE;
}

void CAsyncSocketExHelperWindow::RemoveSocket(CAsyncSocketEx* pSocket, int& nSocketIndex)
{
    // An index of -1 or out of range is ignored and left unchanged.
    if (nSocketIndex < 0 || nSocketIndex >= m_nWindowDataSize || !m_pAsyncSocketExWindowData)
        return;
    // The slot is cleared only while it still holds this socket, so the count drops once per
    // owner; the caller's index is reset either way.
    if (m_pAsyncSocketExWindowData[nSocketIndex].m_pSocket == pSocket) {
        m_pAsyncSocketExWindowData[nSocketIndex].m_pSocket = nullptr;
        --m_nSocketCount;
    }
    nSocketIndex = -1;
}

CAsyncSocketEx* CAsyncSocketExHelperWindow::GetSocketAt(int nSlot) const
{
    if (nSlot < 0 || nSlot >= m_nWindowDataSize || !m_pAsyncSocketExWindowData)
        return nullptr;
    return m_pAsyncSocketExWindowData[nSlot].m_pSocket;
}

BOOL CAsyncSocketExHelperWindow::IsLive(CAsyncSocketEx* pSocket, int nSlot, SOCKET hSocket) const
{
    // A socket in the table has not been destroyed; its handle (never reused by the platform)
    // tells whether it is still the connection the event was meant for.
    return pSocket && GetSocketAt(nSlot) == pSocket && pSocket->m_SocketData.hSocket == hSocket &&
           hSocket != INVALID_SOCKET;
}

LRESULT CALLBACK CAsyncSocketExHelperWindow::WindowProc(HWND hWnd, UINT message, WPARAM wParam,
                                                        LPARAM lParam)
{
    // Null before the constructor's SetWindowLongPtrA has run and after the destructor clears it.
    auto* pWnd = reinterpret_cast<CAsyncSocketExHelperWindow*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    // Trigger messages are handled before the null check because their lParam is a heap record
    // that must be freed even when no object is left.
    if (message == WM_SOCKETEX_TRIGGER) {
        if (pWnd)
            pWnd->OnLayerEvent(wParam, lParam);
        else
            delete reinterpret_cast<t_LayerNotifyMsg*>(lParam);
        return 0;
    }
    if (!pWnd)
        return DefWindowProcA(hWnd, message, wParam, lParam);
    // Every message from WM_SOCKETEX_NOTIFY up to 0xBFFF is a slot message; the range stops below
    // 0xC000, where registered window messages begin.
    if (message >= WM_SOCKETEX_NOTIFY && message < 0xC000) {
        pWnd->OnSocketMessage(message, wParam, lParam);
        return 0;
    }
    // WM_SOCKETEX_GETHOST lies below the slot range, so it is tested on its own.
    if (message == WM_SOCKETEX_GETHOST) {
        pWnd->OnHostLookup(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

void CAsyncSocketExHelperWindow::OnSocketMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The slot is the message minus the base, never negative because WindowProc passes only
    // messages at or above it; for example WM_USER + 7 is slot 5.
    int nSlot = (int)(message - WM_SOCKETEX_NOTIFY);
    // A message for a slot beyond the current table is dropped.
    if (nSlot >= m_nWindowDataSize)
        return;
    CAsyncSocketEx* pSocket = m_pAsyncSocketExWindowData[nSlot].m_pSocket;
    // wParam is the handle that raised the event, which may differ from the slot owner's current
    // handle.
    SOCKET hSocket = (SOCKET)wParam;
    if (!pSocket || hSocket == INVALID_SOCKET)
        return;
    // On a mismatch the event is kept only when the slot's owner is listening and has this handle
    // in its accepted map; any other mismatch is an event for a handle no longer in use and is
    // dropped.
    if (pSocket->m_SocketData.hSocket != hSocket) {
        // An accepted socket that still reports through its listener's registration.
        int nAccepting = 0, nLen = sizeof nAccepting;
        // SO_ACCEPTCONN tells whether the slot's socket is listening; a failed query counts as not
        // listening.
        if (pSocket->m_SocketData.hSocket == INVALID_SOCKET ||
            getsockopt(pSocket->m_SocketData.hSocket, SOL_SOCKET, SO_ACCEPTCONN,
                       (char*)&nAccepting, &nLen) != 0 ||
            !nAccepting)
            return;
        auto it = pSocket->m_AcceptedSockets.find(hSocket);
        if (it == pSocket->m_AcceptedSockets.end())
            return;
        // From here the event goes to the accepted socket, not to the listener.
        pSocket = it->second;
    }

    // WSAGETSELECTEVENT and WSAGETSELECTERROR split lParam into its low word (the FD_ event bit)
    // and its high word (the error).
    int nEvent = WSAGETSELECTEVENT(lParam);
    int nError = WSAGETSELECTERROR(lParam);

    if (nEvent == FD_READ) {
        // A read event with nothing to read is dropped; a failing check carries its error. (The
        // check is FIONREAD's, answered without a system call while the event's data is unread.)
        bool bData = false;
        if (velor::net::ReadEventHasData(hSocket, &bData) != 0)
            nError = WSAGetLastError();
        else if (!bData && nError == 0)
            return;
    }

    // With layers, the event enters at the last layer, the one nearest the network, and the base
    // handlers pass it back towards the socket.
    if (pSocket->m_pLastLayer) {
        pSocket->m_pLastLayer->CallEvent(nEvent, nError);
        return;
    }
    // Without layers the handler is called directly; no m_lEvent test is made, as WSAAsyncSelect
    // was registered with that same mask.
    switch (nEvent) {
    case FD_READ: pSocket->OnReceive(nError); break;
    case FD_FORCEREAD: pSocket->OnReceive(nError); break;
    case FD_WRITE: pSocket->OnSend(nError); break;
    case FD_ACCEPT: pSocket->OnAccept(nError); break;
    case FD_CONNECT: pSocket->OnConnect(nError); break;
    case FD_CLOSE: pSocket->OnClose(nError); break;
    default: break;
    }
}

void CAsyncSocketExHelperWindow::OnHostLookup(WPARAM wParam, LPARAM lParam)
{
    // wParam is the task handle WSAAsyncGetHostByName returned; the message carries no slot, so
    // the owner is found by scanning the table.
    auto hTask = (HANDLE)wParam;
    CAsyncSocketEx* pSocket = nullptr;
    for (int i = 0; i < m_nWindowDataSize; ++i) {
        CAsyncSocketEx* p = m_pAsyncSocketExWindowData[i].m_pSocket;
        // hTask must be non-null, so sockets with no lookup pending, whose handle is null, never
        // match.
        if (p && p->m_hAsyncGetHostByNameHandle == hTask && hTask) {
            pSocket = p;
            break;
        }
    }
    if (!pSocket)
        return;
    int nError = WSAGETASYNCERROR(lParam);
    // A failed lookup ends the connect attempt: the buffer is freed and the error reaches
    // OnConnect as a connect failure would.
    if (nError) {
        pSocket->CancelHostLookup();
        pSocket->OnConnect(nError);
        return;
    }
    SOCKADDR_IN sa{};
    sa.sin_family = AF_INET;
    // The result lies in the socket's own buffer and is read before CancelHostLookup frees it.
    const auto* pHost = reinterpret_cast<const hostent*>(pSocket->m_pAsyncGetHostByNameBuffer);
    // Only the first address is used, as 4 bytes of IPv4.
    std::memcpy(&sa.sin_addr.s_addr, pHost->h_addr_list[0], 4);
    sa.sin_port = htons(pSocket->m_nAsyncGetHostByNamePort);
    // Clears the handle and frees the buffer; the address has been copied out already.
    pSocket->CancelHostLookup();
    // The address overload goes through the layer chain when one is attached.
    if (!pSocket->Connect((const SOCKADDR*)&sa, sizeof sa)) {
        int nConnectError = WSAGetLastError();
        // WSAEWOULDBLOCK only means the connect is under way; its outcome arrives later as
        // FD_CONNECT.
        if (nConnectError != WSAEWOULDBLOCK)
            pSocket->OnConnect(nConnectError);
    }
}

void CAsyncSocketExHelperWindow::OnLayerEvent(WPARAM wParam, LPARAM lParam)
{
    // wParam is the socket pointer and lParam the record TriggerEvent made, both taken at posting
    // time.
    auto* pMsg = reinterpret_cast<t_LayerNotifyMsg*>(lParam);
    auto* pSocket = reinterpret_cast<CAsyncSocketEx*>(wParam);
    // IsLive checks the slot and handle first, so the socket pointer is used only once it is found
    // in its slot with the same handle.
    if (pMsg && IsLive(pSocket, pMsg->nSocketIndex, pMsg->hSocket)) {
        // TriggerEvent packs the event into the low word and the error into the high word;
        // FD_CLOSE (0x20) with error 10054 arrives as 0x27460020.
        int nEvent = LOWORD(pMsg->lEvent);
        int nError = HIWORD(pMsg->lEvent);
        // A record naming a layer goes to that layer's CallEvent; a null layer, from a
        // pass-through of the first layer, goes to the socket's handlers.
        if (pMsg->pLayer) {
            pMsg->pLayer->CallEvent(nEvent, nError);
        } else {
            // Unlike network events, each case here tests the socket's event mask, so an event it
            // did not ask for is dropped.
            switch (nEvent) {
            case FD_READ:
            case FD_FORCEREAD:
                if (pSocket->m_lEvent & FD_READ)
                    pSocket->OnReceive(nError);
                break;
            case FD_WRITE:
                if (pSocket->m_lEvent & FD_WRITE)
                    pSocket->OnSend(nError);
                break;
            case FD_ACCEPT:
                if (pSocket->m_lEvent & FD_ACCEPT)
                    pSocket->OnAccept(nError);
                break;
            case FD_CONNECT:
                if (pSocket->m_lEvent & FD_CONNECT)
                    pSocket->OnConnect(nError);
                break;
            case FD_CLOSE:
                if (pSocket->m_lEvent & FD_CLOSE)
                    pSocket->OnClose(nError);
                break;
            default: break;
            }
        }
    }
    // The record is freed whether or not it was delivered.
    delete pMsg;
}

// ---------------------------------------------------------------------------------------------
// CAsyncSocketEx

CAsyncSocketEx::CAsyncSocketEx()
    : m_SocketData{INVALID_SOCKET, -1},
      m_lEvent(0),
      m_pAsyncGetHostByNameBuffer(nullptr),
      m_hAsyncGetHostByNameHandle(nullptr),
      m_nAsyncGetHostByNamePort(0),
      m_pLocalAsyncSocketExThreadData(nullptr),
      m_pListenSocket(nullptr),
      m_pFirstLayer(nullptr),
      m_pLastLayer(nullptr),
      m_pAlive(std::make_shared<bool>(true))
{
}

// m_pAlive is cleared first, so layer code further up the stack sees the socket as gone.
CAsyncSocketEx::~CAsyncSocketEx()
{
    *m_pAlive = false;
    // The base Close runs before FreeAsyncSocketExInstance, because freeing the slot needs the
    // helper window that the release may delete.
    CAsyncSocketEx::Close();
    FreeAsyncSocketExInstance();
}

CAsyncSocketExHelperWindow* CAsyncSocketEx::GetHelperWindow() const
{
    return m_pLocalAsyncSocketExThreadData ? m_pLocalAsyncSocketExThreadData->m_pHelperWindow
                                           : nullptr;
}

BOOL CAsyncSocketEx::InitAsyncSocketExInstance()
{
    // A socket already bound to a thread record only makes sure the window exists; the instance
    // count is not raised again.
    if (m_pLocalAsyncSocketExThreadData)
        return m_pLocalAsyncSocketExThreadData->m_pHelperWindow->EnsureWindow();
    DWORD id = GetCurrentThreadId();
    BOOL ok = TRUE;
    // The whole search-or-insert runs under the list lock, as other threads add and remove records
    // in the same list.
    WithThreadListLock([&] {
        for (t_AsyncSocketExThreadData* p = g_pThreadDataList; p; p = p->pNext) {
            if (p->nThreadId == id) {
                // Each socket of the thread adds one; FreeAsyncSocketExInstance removes the record
                // when the count returns to 0.
                ++p->nInstanceCount;
                m_pLocalAsyncSocketExThreadData = p;
                ok = p->m_pHelperWindow->EnsureWindow();
                return;
            }
        }
        auto* pHelper = new CAsyncSocketExHelperWindow;
        // A helper whose window could not be made is discarded and no record is added.
        if (!pHelper->GetHwnd()) {
            delete pHelper;
            ok = FALSE;
            return;
        }
        // The new record starts with a count of 1 and is pushed at the head of the list.
        auto* p = new t_AsyncSocketExThreadData{pHelper, 1, id, g_pThreadDataList};
        g_pThreadDataList = p;
        m_pLocalAsyncSocketExThreadData = p;
    });
    return ok;
}

void CAsyncSocketEx::FreeAsyncSocketExInstance()
{
    if (!m_pLocalAsyncSocketExThreadData)
        return;
    t_AsyncSocketExThreadData* pMine = m_pLocalAsyncSocketExThreadData;
    // Cleared before locking, so a second call returns at once.
    m_pLocalAsyncSocketExThreadData = nullptr;
    WithThreadListLock([&] {
        t_AsyncSocketExThreadData** pp = &g_pThreadDataList;
        // Walks by pointer-to-link so the record can be unlinked without a previous pointer; a
        // record not found is left alone.
        while (*pp && *pp != pMine)
            pp = &(*pp)->pNext;
        if (!*pp)
            return;
        // The thread's last socket takes the record and its helper window with it.
        if (--pMine->nInstanceCount == 0) {
            *pp = pMine->pNext;
            delete pMine->m_pHelperWindow;
            delete pMine;
        }
    });
}

BOOL CAsyncSocketEx::AttachHandle(SOCKET hSocket, long lEvent)
{
    {
        // Written under the send lock because Send on another thread may read the handle at the
        // same time.
        std::lock_guard<std::mutex> lock(m_SendPathLock);
        m_SocketData.hSocket = hSocket;
    }
    CAsyncSocketExHelperWindow* pHelper = GetHelperWindow();
    // On failure the handle is closed through Close and the error becomes WSAEMFILE, whether the
    // table was full or there was no window.
    if (!pHelper || !pHelper->AddSocket(this, m_SocketData.nSocketIndex)) {
        KeepLastError keep;
        Close();
        WSASetLastError(WSAEMFILE);
        return FALSE;
    }
    // The handle now posts WM_SOCKETEX_NOTIFY + slot to this thread's window; slot 3 gets WM_USER
    // + 5.
    if (WSAAsyncSelect(hSocket, pHelper->GetHwnd(), WM_SOCKETEX_NOTIFY + m_SocketData.nSocketIndex,
                       lEvent) != 0) {
        // Close may change the WinSock error; the guard restores the one WSAAsyncSelect left.
        KeepLastError keep;
        Close();
        return FALSE;
    }
    // Set only after a successful registration; layer events delivered through OnLayerEvent are
    // filtered by it.
    m_lEvent = lEvent;
    return TRUE;
}

void CAsyncSocketEx::DetachHandle()
{
    if (m_SocketData.hSocket != INVALID_SOCKET) {
        // The guard keeps the caller's WinSock error across closesocket, and the lock keeps Send
        // from using the handle while it is closed.
        KeepLastError keep;
        std::lock_guard<std::mutex> lock(m_SendPathLock);
        closesocket(m_SocketData.hSocket);
        m_SocketData.hSocket = INVALID_SOCKET;
    }
    // The index is reset to -1 even when no helper window is left to free the slot.
    if (m_SocketData.nSocketIndex != -1) {
        if (CAsyncSocketExHelperWindow* pHelper = GetHelperWindow())
            pHelper->RemoveSocket(this, m_SocketData.nSocketIndex);
        m_SocketData.nSocketIndex = -1;
    }
}

void CAsyncSocketEx::ForgetListenSocket()
{
    // An accepted socket removes its own entries from its listener's map, so the listener stops
    // routing events to it.
    if (m_pListenSocket) {
        for (auto it = m_pListenSocket->m_AcceptedSockets.begin();
             it != m_pListenSocket->m_AcceptedSockets.end();) {
            if (it->second == this)
                it = m_pListenSocket->m_AcceptedSockets.erase(it);
            else
                ++it;
        }
        m_pListenSocket = nullptr;
    }
    // Sockets accepted from this one must not point back at it any longer.
    for (auto& entry : m_AcceptedSockets)
        entry.second->m_pListenSocket = nullptr;
    m_AcceptedSockets.clear();
}

void CAsyncSocketEx::CancelHostLookup()
{
    if (m_hAsyncGetHostByNameHandle) {
        // Clearing the handle also makes OnHostLookup ignore a result already queued, as it then
        // finds no socket with that handle.
        WSACancelAsyncRequest(m_hAsyncGetHostByNameHandle);
        m_hAsyncGetHostByNameHandle = nullptr;
    }
    delete[] m_pAsyncGetHostByNameBuffer;
    m_pAsyncGetHostByNameBuffer = nullptr;
}

BOOL CAsyncSocketEx::Create(UINT nSocketPort)
{
    // A socket that already has a handle is refused with WSAEALREADY.
    if (m_SocketData.hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEALREADY);
        return FALSE;
    }
    // Binds this socket to the calling thread's record and window; its events are then delivered
    // on this thread.
    if (!InitAsyncSocketExInstance()) {
        WSASetLastError(WSANOTINITIALISED);
        return FALSE;
    }
    if (m_pFirstLayer) {
        // With layers, the chain makes and binds the handle; on failure any handle left behind is
        // closed while the chain's error is kept.
        BOOL res = m_pFirstLayer->Create(nSocketPort, SOCK_STREAM, kAllEvents, nullptr);
        if (!res && m_SocketData.hSocket != INVALID_SOCKET) {
            KeepLastError keep;
            Close();
        }
        return res;
    }
    SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (hSocket == INVALID_SOCKET)
        return FALSE;
    if (!AttachHandle(hSocket, kAllEvents))
        return FALSE;
    SOCKADDR_IN sa{};
    sa.sin_family = AF_INET;
    // Bound to all local addresses; port 0 lets the system choose one.
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons((u_short)nSocketPort);
    if (bind(hSocket, (const SOCKADDR*)&sa, sizeof sa) != 0) {
        KeepLastError keep;
        Close();
        return FALSE;
    }
    return TRUE;
}

int CAsyncSocketEx::Close()
{
    // Layers close first, each marking itself notsock; then the handle, slot, pending lookup and
    // listener links go.
    if (m_pFirstLayer)
        m_pFirstLayer->Close();
    DetachHandle();
    CancelHostLookup();
    ForgetListenSocket();
    return 0;
}

BOOL CAsyncSocketEx::Connect(LPCSTR lpszHostAddress, UINT nHostPort)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Connect(lpszHostAddress, nHostPort);
    if (!lpszHostAddress) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    // Needs a created socket, since a name lookup posts its result to the helper window.
    if (m_SocketData.hSocket == INVALID_SOCKET || !GetHelperWindow()) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    SOCKADDR_IN sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = inet_addr(lpszHostAddress);
    if (sa.sin_addr.s_addr == INADDR_NONE)
        return StartHostLookup(lpszHostAddress, nHostPort);
    sa.sin_port = htons((u_short)nHostPort);
    // The qualified call skips virtual dispatch, so a derived override of the address overload is
    // not reached from here.
    return CAsyncSocketEx::Connect((const SOCKADDR*)&sa, sizeof sa);
}

BOOL CAsyncSocketEx::StartHostLookup(LPCSTR lpszHostAddress, UINT nHostPort)
{
    if (m_SocketData.hSocket == INVALID_SOCKET || !GetHelperWindow()) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    // Any earlier lookup is cancelled and its buffer freed first.
    CancelHostLookup();
    // MAXGETHOSTSTRUCT is the buffer size WinSock requires for a hostent result; OnHostLookup
    // reads the result from here.
    m_pAsyncGetHostByNameBuffer = new char[MAXGETHOSTSTRUCT];
    m_nAsyncGetHostByNamePort = (USHORT)nHostPort;
    m_hAsyncGetHostByNameHandle =
        WSAAsyncGetHostByName(GetHelperWindow()->GetHwnd(), WM_SOCKETEX_GETHOST, lpszHostAddress,
                              m_pAsyncGetHostByNameBuffer, MAXGETHOSTSTRUCT);
    if (!m_hAsyncGetHostByNameHandle) {
        KeepLastError keep;
        CancelHostLookup();
        return FALSE;
    }
    WSASetLastError(WSAEWOULDBLOCK);
    return TRUE;
}

BOOL CAsyncSocketEx::Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Connect(lpSockAddr, nSockAddrLen);
    // On a non-blocking socket this is usually FALSE with WSAEWOULDBLOCK, and the outcome comes
    // later as FD_CONNECT.
    return connect(m_SocketData.hSocket, lpSockAddr, nSockAddrLen) == 0;
}

int CAsyncSocketEx::Receive(void* lpBuf, int nBufLen, int nFlags)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Receive(lpBuf, nBufLen, nFlags);
    return recv(m_SocketData.hSocket, (char*)lpBuf, nBufLen, nFlags);
}

int CAsyncSocketEx::Send(const void* lpBuf, int nBufLen, int nFlags)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Send(lpBuf, nBufLen, nFlags);
    // The lock pairs with DetachHandle, so the handle cannot be closed between reading it and the
    // send.
    std::lock_guard<std::mutex> lock(m_SendPathLock);
    return send(m_SocketData.hSocket, (const char*)lpBuf, nBufLen, nFlags);
}

BOOL CAsyncSocketEx::Listen(int nConnectionBacklog)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Listen(nConnectionBacklog);
    return listen(m_SocketData.hSocket, nConnectionBacklog) == 0;
}

BOOL CAsyncSocketEx::AcceptHandle(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr,
                                  int* lpSockAddrLen)
{
    // The target must not be open; its thread record is set up before accept, so a failure there
    // leaves no accepted handle behind.
    if (rConnectedSocket.m_SocketData.hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEISCONN);
        return FALSE;
    }
    if (!rConnectedSocket.InitAsyncSocketExInstance()) {
        WSASetLastError(WSANOTINITIALISED);
        return FALSE;
    }
    SOCKET hSocket = accept(m_SocketData.hSocket, lpSockAddr, lpSockAddrLen);
    if (hSocket == INVALID_SOCKET)
        return FALSE;
    // Until the new socket has its own registration, its events come through ours.
    m_AcceptedSockets[hSocket] = &rConnectedSocket;
    // The back link lets the accepted socket remove its map entry when it closes.
    rConnectedSocket.m_pListenSocket = this;
    // On failure AttachHandle closes the new handle through Close, which also removes the map
    // entry.
    if (!rConnectedSocket.AttachHandle(hSocket, kAcceptedEvents))
        return FALSE;
    if (rConnectedSocket.m_pFirstLayer) {
        std::shared_ptr<bool> alive = rConnectedSocket.m_pAlive;
        // A state-change callback may delete the accepted socket, so marking its layers connected
        // stops once its alive token is cleared.
        for (CAsyncSocketExLayer* p = rConnectedSocket.m_pFirstLayer; p && *alive;
             p = p->m_pNextLayer)
            p->SetLayerState(CAsyncSocketExLayer::connected);
    }
    return TRUE;
}

BOOL CAsyncSocketEx::Accept(CAsyncSocketEx& rConnectedSocket, SOCKADDR* lpSockAddr,
                            int* lpSockAddrLen)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Accept(rConnectedSocket, lpSockAddr, lpSockAddrLen);
    return AcceptHandle(rConnectedSocket, lpSockAddr, lpSockAddrLen);
}

BOOL CAsyncSocketEx::GetSockName(CString& rSocketAddress, UINT& rSocketPort)
{
    SOCKADDR_IN sa{};
    int nLen = sizeof sa;
    // Not routed through layers; reads the handle's IPv4 local address.
    if (getsockname(m_SocketData.hSocket, (SOCKADDR*)&sa, &nLen) != 0)
        return FALSE;
    rSocketAddress = inet_ntoa(sa.sin_addr);
    rSocketPort = ntohs(sa.sin_port);
    return TRUE;
}

BOOL CAsyncSocketEx::GetPeerName(CString& rPeerAddress, UINT& rPeerPort)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->GetPeerName(rPeerAddress, rPeerPort);
    SOCKADDR_IN sa{};
    int nLen = sizeof sa;
    if (getpeername(m_SocketData.hSocket, (SOCKADDR*)&sa, &nLen) != 0)
        return FALSE;
    rPeerAddress = inet_ntoa(sa.sin_addr);
    rPeerPort = ntohs(sa.sin_port);
    return TRUE;
}

BOOL CAsyncSocketEx::GetPeerName(SOCKADDR* lpSockAddr, int* lpSockAddrLen)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->GetPeerName(lpSockAddr, lpSockAddrLen);
    return getpeername(m_SocketData.hSocket, lpSockAddr, lpSockAddrLen) == 0;
}

BOOL CAsyncSocketEx::ShutDown(int nHow)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->ShutDown(nHow);
    return shutdown(m_SocketData.hSocket, nHow) == 0;
}

BOOL CAsyncSocketEx::AddLayer(CAsyncSocketExLayer* pLayer)
{
    // Layers can be added only before the socket has a handle; each new one goes at the network
    // end and becomes m_pLastLayer.
    if (!pLayer || m_SocketData.hSocket != INVALID_SOCKET)
        return FALSE;
    if (!m_pFirstLayer) {
        m_pFirstLayer = m_pLastLayer = pLayer;
        pLayer->Init(nullptr, this);
    } else {
        m_pLastLayer->m_pNextLayer = pLayer;
        pLayer->Init(m_pLastLayer, this);
        m_pLastLayer = pLayer;
    }
    return TRUE;
}

void CAsyncSocketEx::RemoveAllLayers()
{
    // Only unlinks the chain from this socket; the layers themselves are left as they are.
    m_pFirstLayer = nullptr;
    m_pLastLayer = nullptr;
}

void CAsyncSocketEx::OnAccept(int) {}
void CAsyncSocketEx::OnConnect(int) {}
void CAsyncSocketEx::OnReceive(int) {}
void CAsyncSocketEx::OnSend(int) {}

void CAsyncSocketEx::OnClose(int)
{
    // The connection is over: the handle and the slot go now, so that nothing more can arrive
    // for it, and a listener no longer routes to it.
    DetachHandle();
    ForgetListenSocket();
}

// Every callback is answered with TRUE.
int CAsyncSocketEx::OnLayerCallback(const CAsyncSocketExLayer*, int, INT_PTR, INT_PTR)
{
    return TRUE;
}
