#include "network/ServerConnection.h"

#include "GUIClasses/PersianText.h"
#include "network/Messages.h"
#include "network/ServerConnectionParts.h"
#include "network/ServerHost.h"
#include "network/ServerReceiveBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <vector>

int g_nServerIndex = 0;

namespace {

using namespace server_connection;
using State = ServerConnectionState;

const char* StateName(State state)
{
    switch (state) {
    case State::Idle: return "idle";
    case State::Connecting: return "connecting";
    case State::LoggedIn: return "logged in";
    case State::Failed: return "failed";
    case State::Closing: return "closing";
    }
    return "?";
}

// The module record: one for the whole process, never destroyed (the program's global objects
// may still call in while they are destroyed at exit).
struct ServerConnectionRecord {
    ServerConnectionRecord() { InitializeCriticalSection(&sendLock); }

    // Read by the keep-alive thread's SendMsg, written on the GUI thread (through SetState).
    std::atomic<State> state{State::Idle};
    HWND hMainWnd = nullptr;
    UINT nEventMessage = WM_CONNECTION_EVENT;
    std::unique_ptr<CServerReceiveBuffer> buffer;
    MsgHolderStruct holder;
    CString userName;
    CString password;
    CString oldVersionText;

    Attempt attempt;
    ReceiveLoop receive;

    // Sends and closes of the server socket.
    CRITICAL_SECTION sendLock;
    HeldClose heldClose;

    std::vector<CConnectionSocket*> proxiedSockets;
};

ServerConnectionRecord& Rec()
{
    static ServerConnectionRecord* record = new ServerConnectionRecord;
    return *record;
}

class SendLock {
public:
    SendLock() { EnterCriticalSection(&Rec().sendLock); }
    ~SendLock() { LeaveCriticalSection(&Rec().sendLock); }
    SendLock(const SendLock&) = delete;
    SendLock& operator=(const SendLock&) = delete;
};

void StopLoginTimer()
{
    Attempt& a = Rec().attempt;
    if (a.loginTimer) {
        KillTimer(nullptr, a.loginTimer);
        a.loginTimer = 0;
    }
}

// Every change of the connection state goes through here.
void SetState(State next)
{
    const State old = Rec().state.exchange(next);
    if (old == next)
        return;
    TRACE("server connection: %s -> %s\n", StateName(old), StateName(next));
    if (old == State::Connecting)
        StopLoginTimer();
}

// After the main window returns from an event (it may pump messages, sign out, or sign in
// again inside it): is the attempt that sent the event still the current one, in the state it
// was in?
bool StillCurrent(uint64_t attempt, State state)
{
    const ServerConnectionRecord& r = Rec();
    return r.attempt.number == attempt && r.state == state;
}

LRESULT Notify(int nCode, LPARAM lParam)
{
    ServerConnectionRecord& r = Rec();
    if (!r.hMainWnd || !IsWindow(r.hMainWnd))
        return 0;
    return SendMessageA(r.hMainWnd, r.nEventMessage, (WPARAM)nCode, lParam);
}

// CONNECTION_EVENT_FAILED, once per attempt.
void ReportFailed(int nError)
{
    Attempt& a = Rec().attempt;
    if (a.failureReported)
        return;
    a.failureReported = true;
    Notify(CONNECTION_EVENT_FAILED, nError);
}

void HandleServerClose(int nErrorCode)
{
    const State old = Rec().state;
    // Idle before the event: whatever the main window starts from inside it is a new attempt.
    SetState(State::Idle);
    switch (old) {
    case State::Connecting:
        ReportFailed(nErrorCode);
        break;
    case State::LoggedIn:
        Notify(CONNECTION_EVENT_LOST, nErrorCode);
        break;
    case State::Failed:
        break;
    case State::Idle:
    case State::Closing:
        Notify(CONNECTION_EVENT_CLOSED, nErrorCode);
        break;
    }
}

void OnServerClose(CConnectionSocket*, int nErrorCode)
{
    ServerConnectionRecord& r = Rec();
    if (r.heldClose.Hold(nErrorCode))
        return;
    if (r.receive.running) {
        // The server closed while a delivery runs (a modal box in the dispatcher): what it sent
        // before the close is delivered first.
        r.receive.NoteClose(nErrorCode, r.attempt.number);
        return;
    }
    HandleServerClose(nErrorCode);
}

// Closes the server socket under the send lock; its close event (with nError when the socket
// reports none) is handled once the lock is released.
void CloseServerSocket(int nError)
{
    ServerConnectionRecord& r = Rec();
    CConnectionSocket& socket = GetServerSocket();
    std::optional<int> held;
    bool hadSocket = false;
    {
        SendLock lock;
        hadSocket = socket.IsCreated();
        r.heldClose.Begin(nError);
        socket.Close();
        held = r.heldClose.End();
    }
    if (held)
        HandleServerClose(*held);
    else if (!hadSocket && r.state == State::Closing)
        HandleServerClose(nError);  // nothing left to close: end the request all the same
}

// Ends a login attempt: CONNECTION_EVENT_FAILED with the error, then a silent close. Nothing
// more when the main window has already ended the attempt from inside the event.
void FailAttempt(int nError)
{
    const uint64_t attempt = Rec().attempt.number;
    ReportFailed(nError);
    if (!StillCurrent(attempt, State::Connecting))
        return;
    SetState(State::Failed);
    if (GetServerSocket().IsCreated())
        CloseServerSocket(nError);
    else
        SetState(State::Idle);  // no close will come
}

void CALLBACK OnLoginTimer(HWND, UINT, UINT_PTR nTimer, DWORD)
{
    KillTimer(nullptr, nTimer);
    ServerConnectionRecord& r = Rec();
    if (nTimer != r.attempt.loginTimer)
        return;
    r.attempt.loginTimer = 0;
    if (r.state != State::Connecting)
        return;
    // A server that never answers the hello fails the attempt like a refused connection, so
    // the main window's reconnect goes on instead of waiting for ever.
    TRACE("server connection: no login answer in %u ms\n", (unsigned)LOGIN_ANSWER_TIMEOUT_MS);
    FailAttempt(WSAETIMEDOUT);
}

void StartLoginTimer()
{
    StopLoginTimer();
    Rec().attempt.loginTimer = SetTimer(nullptr, 0, LOGIN_ANSWER_TIMEOUT_MS, OnLoginTimer);
}

// What a receive error does to a connection that is logged in.
enum class AfterReceiveError {
    KeepConnection,   // report it; the connection stays open
    CloseConnection,  // the stream has lost its framing and cannot go on
};

// A failed receive, a refused login, or a frame that can never be cut. While connecting it
// ends the attempt; afterwards the main window hears of it as CONNECTION_EVENT_RECEIVE_ERROR.
void ReceiveFailed(int nError, AfterReceiveError after)
{
    ServerConnectionRecord& r = Rec();
    const State state = r.state;
    if (state == State::Connecting) {
        FailAttempt(nError);
        return;
    }
    const uint64_t attempt = r.attempt.number;
    ConnectionErrorStruct error = {nError, 0};
    Notify(CONNECTION_EVENT_RECEIVE_ERROR, (LPARAM)&error);
    if (after == AfterReceiveError::CloseConnection && StillCurrent(attempt, state) &&
        GetServerSocket().IsCreated())
        CloseServerSocket(nError);
}

int RefusalCode(uint16_t nKind)
{
    switch (nKind) {
    case MSG_LOGIN_DENIED_0:
        return LOGIN_REFUSED_0;
    case MSG_LOGIN_DENIED_1:
    case MSG_LOGIN_DENIED_2:
    case MSG_OLD_VERSION:
    case MSG_LOGIN_DENIED_56:
        return -(int)nKind;
    default:
        return 0;
    }
}

// Reads once when no whole frame is buffered, then delivers every whole frame. Returns when it
// would have to wait for more bytes, or when the connection attempt it began with has ended.
void ReceiveFrames(int nError)
{
    ServerConnectionRecord& r = Rec();
    CConnectionSocket& socket = GetServerSocket();
    CServerReceiveBuffer& buffer = *r.buffer;
    const uint64_t attempt = r.attempt.number;

    if (nError) {
        ReceiveFailed(nError, AfterReceiveError::KeepConnection);
        return;
    }
    if (r.state != State::Connecting && r.state != State::LoggedIn)
        return;

    uint16_t kind = 0;
    if (buffer.Peek(kind) == CServerReceiveBuffer::FRAME_INCOMPLETE) {
        // A socket the server has closed has nothing more to read, but the whole frames it
        // left in the buffer are still delivered.
        if (!socket.IsCreated() || !r.attempt.socketConnected)
            return;
        int room = 0;
        BYTE* at = buffer.FreeSpace(room);
        int received = socket.Receive(at, room);
        if (received == SOCKET_ERROR) {
            int error = WSAGetLastError();
            // Nothing to read after all (a layer's forced notification): wait for the next.
            if (error == WSAEWOULDBLOCK || error == 0)
                return;
            ReceiveFailed(error, AfterReceiveError::KeepConnection);
            return;
        }
        buffer.Added(received);
    }

    for (;;) {
        switch (buffer.Peek(kind)) {
        case CServerReceiveBuffer::FRAME_INCOMPLETE:
            return;
        case CServerReceiveBuffer::FRAME_BAD:
            TRACE("server connection: a frame length that cannot be cut\n");
            ReceiveFailed(SERVER_FRAME_ERROR, AfterReceiveError::CloseConnection);
            return;
        case CServerReceiveBuffer::FRAME_WHOLE:
            break;
        }
        if (!buffer.Cut(r.holder)) {
            // A kind that no class carries, or a payload its class refused: the frame is
            // dropped and the stream stays in step.
            TRACE("server connection: frame of kind %u dropped\n", (unsigned)kind);
            continue;
        }
        if (r.state == State::Connecting) {
            if (int refusal = RefusalCode(kind)) {
                if (kind == MSG_OLD_VERSION) {
                    auto* old = static_cast<CMsgOldVersion*>(r.holder.message.get());
                    r.oldVersionText = ReorderForDisplay(old->versionText);
                }
                r.holder.Clear();
                ReceiveFailed(refusal, AfterReceiveError::KeepConnection);
                return;
            }
            if (kind == MSG_OK_BE_ONLINE) {
                SetState(State::LoggedIn);
                Notify(CONNECTION_EVENT_LOGGED_IN, 0);
                if (!StillCurrent(attempt, State::LoggedIn)) {
                    r.holder.Clear();
                    return;
                }
            }
        }
        const State delivering = r.state;
        Notify(CONNECTION_EVENT_SERVER_MESSAGE, (LPARAM)&r.holder);
        r.holder.Clear();
        if (!StillCurrent(attempt, delivering))
            return;
    }
}

void OnServerReceive(CConnectionSocket*, int nErrorCode)
{
    ServerConnectionRecord& r = Rec();
    ReceiveLoop& loop = r.receive;
    if (loop.running) {
        loop.NoteRead(nErrorCode, r.attempt.number);
        return;
    }
    loop.running = true;
    int error = nErrorCode;
    do {
        loop.readWaiting = false;
        ReceiveFrames(error);
        error = loop.TakeError(r.attempt.number);
    } while (loop.readWaiting || error);
    loop.running = false;

    int closeError = 0;
    if (loop.TakeClose(r.attempt.number, closeError) && r.state != State::Idle)
        HandleServerClose(closeError);
}

bool OnServerConnect(CConnectionSocket*, int* pErrorCode)
{
    ServerConnectionRecord& r = Rec();
    int error = pErrorCode ? *pErrorCode : 0;
    if (r.state != State::Connecting)
        return true;  // an attempt that has already ended
    Attempt& a = r.attempt;
    const uint64_t attempt = a.number;
    a.inConnectEvent = true;
    if (error) {
        FailAttempt(error);
        a.inConnectEvent = false;
        return false;
    }
    a.socketConnected = true;
    Notify(CONNECTION_EVENT_CONNECTED, 0);
    a.inConnectEvent = false;
    // The main window pumped messages until its animation ended: the hello belongs to this
    // attempt only, and only while it is still waiting for its login.
    if (StillCurrent(attempt, State::Connecting) && !a.helloSent &&
        GetServerSocket().IsCreated()) {
        a.helloSent = true;
        SendMsg(MSG_HELO_SERVER);
        StartLoginTimer();
    }
    return true;
}

CString TextArg(va_list& args)
{
    LPCSTR text = va_arg(args, LPCSTR);
    return CString(text ? text : "");
}

// Fills the message of the kind from the arguments; false for a kind without a class.
bool FillMessage(MsgHolderStruct& holder, int nKind, va_list& args)
{
    if (nKind < 0 || nKind > 0xFFFF || !holder.CreateByKind((uint16_t)nKind))
        return false;
    CMessage* message = holder.message.get();
    switch (nKind) {
    case MSG_VOICE_REQUEST: case MSG_FILE_OFFER: case MSG_FILE_ACCEPT: case MSG_FILE_REFUSE:
    case MSG_FILE_BUSY: case MSG_BLACKBOARD_REQUEST: case MSG_BLACKBOARD_ACCEPT:
    case MSG_BLACKBOARD_REFUSE: case MSG_BLACKBOARD_BUSY: case MSG_WEBCAM_REQUEST:
    case MSG_VOICE_ABORT: case MSG_TRANSFER_ABORT: case MSG_VOICE_ACCEPT: case MSG_VOICE_REFUSE:
    case MSG_VOICE_BUSY: case MSG_WEBCAM_ACCEPT: case MSG_WEBCAM_REFUSE: case MSG_WEBCAM_BUSY:
        if (nKind == MSG_FILE_OFFER) {
            // Kind 17 is a file offer on the wire; sent, it carries only the peer's name, with
            // its ';' like every other offer.
            auto* offer = static_cast<CMsgSendFileRequest*>(message);
            offer->fileRequest.peer = TextArg(args) + ";";
        } else {
            static_cast<CMsgRequestForVoice*>(message)->name = TextArg(args) + ";";
        }
        break;
    case MSG_VOICE_CONNECT_INFO: case MSG_FILE_CONNECT_INFO: case MSG_BLACKBOARD_CONNECT_INFO:
    case MSG_WEBCAM_CONNECT_INFO: {
        auto* info = static_cast<CMsgConnectVoice*>(message);
        info->token = va_arg(args, int);
        info->port = va_arg(args, int);
        info->name = TextArg(args);
        CString address;
        if (GetLocalServerAddress(address))
            info->address = address;
        break;
    }
    case MSG_HELO_SERVER: {
        auto* hello = static_cast<CMsgHeloServer*>(message);
        hello->userName = Rec().userName;
        hello->password = Rec().password;
        break;
    }
    case MSG_SEND_PRIVATE_MESSAGE: case MSG_SEND_CHATROOM_MESSAGE: {
        auto* text = static_cast<CMsgSendMessage*>(message);
        text->sender = TextArg(args);
        text->recipient = TextArg(args);
        text->messageText = TextArg(args);
        text->colour = va_arg(args, int);
        text->language = va_arg(args, int);
        break;
    }
    case MSG_ADD_ME:
        static_cast<CMsgAddMe*>(message)->user.name = TextArg(args);
        break;
    case MSG_ACCEPT_FRIEND:
        static_cast<CMsgAcceptYou*>(message)->user.name = TextArg(args);
        break;
    case MSG_REFUSE_FRIEND: case MSG_DELETE_FRIEND:
        static_cast<CMsgNotValidUser*>(message)->name = TextArg(args);
        break;
    case MSG_SEND_FILE_REQUEST: {
        auto* offer = static_cast<CMsgSendFileRequest*>(message);
        offer->fileRequest.spare = TextArg(args);
        offer->fileRequest.fileName = TextArg(args);
        offer->fileRequest.peer = TextArg(args);
        offer->sizeLow = va_arg(args, int);
        offer->sizeHigh = 0;
        break;
    }
    case MSG_CHATROOM_ENTER: {
        auto* enter = static_cast<CMsgChatroomEnterNow*>(message);
        enter->roomId = va_arg(args, int);
        enter->webcamFlag = va_arg(args, int) != 0;
        break;
    }
    case MSG_CHANGE_STATE_REQUEST:
        static_cast<CMsgChangeStateRequest*>(message)->state = va_arg(args, int);
        break;
    default:
        break;  // no payload
    }
    return true;
}

}  // namespace

CConnectionSocket& GetServerSocket()
{
    static CConnectionSocket* socket = new CConnectionSocket;
    return *socket;
}

BOOL InitServerConnection(HWND hMainWnd)
{
    ServerConnectionRecord& r = Rec();
    SetState(State::Idle);
    CConnectionSocket& socket = GetServerSocket();
    socket.m_pOnClose = OnServerClose;
    socket.m_pOnConnect = OnServerConnect;
    socket.m_pOnReceive = OnServerReceive;
    if (!r.buffer)
        r.buffer = std::make_unique<CServerReceiveBuffer>();
    r.hMainWnd = hMainWnd;
    r.nEventMessage = WM_CONNECTION_EVENT;

    CString password = ReadSetting("ProxyPassword", "");
    CString user = ReadSetting("ProxyUsername", "");
    CString port = ReadSetting("ProxyPort", "-1");
    CString host = ReadSetting("ProxyHost", "");
    CString type = ReadSetting("ProxyType", "0");
    // Two empty texts are one and the same empty text: a SOCKS5 proxy is then used without
    // credentials (the socket gives credentials when the two differ).
    LPCSTR pUser = user;
    LPCSTR pPass = password;
    if (user.IsEmpty() && password.IsEmpty())
        pUser = pPass = "";
    SetProxyAll(pUser, host, atoi(type), atoi(port), pPass);
    return TRUE;
}

void CloseServerConnection()
{
    DisconnectFromServer();
}

BOOL ConnectToServer(LPCSTR pUserName, LPCSTR pPassword)
{
    ServerConnectionRecord& r = Rec();
    if (r.state != State::Idle || r.attempt.inConnectEvent) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (!r.buffer)
        r.buffer = std::make_unique<CServerReceiveBuffer>();
    CConnectionSocket& socket = GetServerSocket();
    socket.ClearFiredFlags();
    {
        SendLock lock;
        ApplyProxySettings(socket);
        if (!socket.Create()) {
            int error = WSAGetLastError();
            SetLastError(error);
            return FALSE;
        }
    }
    r.userName = pUserName ? pUserName : "";
    r.password = pPassword ? pPassword : "";
    // The holder is left alone: it is empty between deliveries, and during one (a new attempt
    // made from inside a server message's event) its message is still the main window's.
    r.buffer->Empty();
    int port = SERVER_BASE_PORT + 5 * g_nServerIndex;
    r.attempt = Attempt{r.attempt.number + 1};
    const uint64_t attempt = r.attempt.number;
    SetState(State::Connecting);
    CString host = GetServerHostName();

    WSASetLastError(0);
    BOOL connected = socket.Connect(host, (UINT)port);
    int error = WSAGetLastError();
    if (connected && socket.GetConnectState() == CONNECTSTATE_CONNECTED) {
        int none = 0;
        OnServerConnect(&socket, &none);
        return TRUE;
    }
    // TRUE with WSAEWOULDBLOCK: a host lookup is under way; the outcome comes as the connect
    // event either way.
    if (connected || error == WSAEWOULDBLOCK)
        return TRUE;
    if (error == 0)
        error = WSAECONNREFUSED;
    // A failure the socket has already reported (a proxy that cannot be reached gives its
    // status to the connect callback) ended the attempt there, with its one failure event.
    if (StillCurrent(attempt, State::Connecting)) {
        if (socket.IsCreated()) {
            ReportFailed(error);
            if (StillCurrent(attempt, State::Connecting)) {
                SetState(State::Closing);
                CloseServerSocket(error);
            }
        } else {
            SetState(State::Idle);
        }
    }
    SetLastError(error);
    return FALSE;
}

void DisconnectFromServer()
{
    switch (Rec().state) {
    case State::Failed:
        SetState(State::Idle);
        break;
    case State::Connecting:
    case State::LoggedIn:
        SetState(State::Closing);
        CloseServerSocket(0);
        break;
    case State::Idle:
    case State::Closing:
        break;
    }
}

BOOL IsOnline()
{
    return Rec().state == State::LoggedIn;
}

int GetServerConnectionState()
{
    return (int)Rec().state.load();
}

BOOL GetLocalServerAddress(CString& strAddress)
{
    if (Rec().state != State::LoggedIn)
        return FALSE;
    CString address;
    UINT port = 0;
    if (!GetServerSocket().GetSockName(address, port))
        return FALSE;
    strAddress = address;
    return TRUE;
}

const CString& GetOldVersionText()
{
    return Rec().oldVersionText;
}

int SendMsg(int nKind, ...)
{
    ServerConnectionRecord& r = Rec();
    if (nKind != MSG_HELO_SERVER && r.state != State::LoggedIn) {
        SetLastError(ERROR_NOT_LOGGED_IN);
        return -1;
    }
    MsgHolderStruct holder;
    va_list args;
    va_start(args, nKind);
    bool made = FillMessage(holder, nKind, args);
    va_end(args);
    if (!made) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    CMessage* message = holder.message.get();
    message->Build();
    if (message->frame.size() < (size_t)message->length + 4) {
        SetLastError(ERROR_INVALID_PARAMETER);  // a kind that is never sent builds no frame
        return -1;
    }

    int sent;
    int error = 0;
    {
        SendLock lock;
        // Checked again under the lock: a close may have come between.
        if (nKind != MSG_HELO_SERVER && r.state != State::LoggedIn) {
            SetLastError(ERROR_NOT_LOGGED_IN);
            return -1;
        }
        sent = GetServerSocket().Send(message->frame.data(), message->length + 4);
        if (sent == SOCKET_ERROR)
            error = WSAGetLastError();
    }
    if (sent == SOCKET_ERROR) {
        SetLastError(error);
        WSASetLastError(error);
    }
    return sent;
}

void GetProxyAll(int& nProxyType, CString& strProxyHost, int& nProxyPort, CString& strProxyUser,
                 CString& strProxyPass)
{
    GetServerSocket().GetProxy(nProxyType, strProxyHost, nProxyPort, strProxyUser, strProxyPass);
}

void SetProxyAll(LPCSTR pProxyUser, LPCSTR pProxyHost, int nProxyType, int nProxyPort,
                 LPCSTR pProxyPass)
{
    // A type that names no proxy protocol (a stored value written by something else) means no
    // proxy, rather than a connection made in some undefined way.
    if (nProxyType < PROXYTYPE_NOPROXY || nProxyType > PROXYTYPE_HTTP11)
        nProxyType = PROXYTYPE_NOPROXY;
    GetServerSocket().SetProxy(nProxyType, pProxyHost, nProxyPort, pProxyUser, pProxyPass);
    for (CConnectionSocket* socket : Rec().proxiedSockets)
        socket->SetProxy(nProxyType, pProxyHost, nProxyPort, pProxyUser, pProxyPass);
    CString number;
    number.Format("%d", nProxyType);
    WriteSetting("ProxyType", number);
    WriteSetting("ProxyHost", pProxyHost);
    number.Format("%d", nProxyPort);
    WriteSetting("ProxyPort", number);
    WriteSetting("ProxyUsername", pProxyUser);
    WriteSetting("ProxyPassword", pProxyPass);
}

void RegisterProxiedSocket(CConnectionSocket* pSocket)
{
    auto& list = Rec().proxiedSockets;
    if (!pSocket || std::find(list.begin(), list.end(), pSocket) != list.end())
        return;
    list.push_back(pSocket);
    // A link made after the settings were applied (the voice connector is made on first use)
    // takes the settings in force, or it would connect directly.
    int type = PROXYTYPE_NOPROXY, port = -1;
    CString host, user, pass;
    GetProxyAll(type, host, port, user, pass);
    pSocket->SetProxy(type, host, port, user, pass);
}

void UnregisterProxiedSocket(CConnectionSocket* pSocket)
{
    auto& list = Rec().proxiedSockets;
    list.erase(std::remove(list.begin(), list.end(), pSocket), list.end());
}

CString ReadSetting(LPCSTR pName, LPCSTR pDefault)
{
    ConnectionReadSettingStruct request = {pName, nullptr};
    Notify(CONNECTION_EVENT_READ_SETTING, (LPARAM)&request);
    if (!request.out)
        return CString(pDefault ? pDefault : "");
    CString value = request.out;
    LocalFree(request.out);
    return value;
}

void WriteSetting(LPCSTR pName, LPCSTR pValue)
{
    ConnectionWriteSettingStruct request = {pName, pValue ? pValue : ""};
    Notify(CONNECTION_EVENT_WRITE_SETTING, (LPARAM)&request);
}
