#include "network/ServerConnection.h"

#include "GUIClasses/PersianText.h"
#include "network/Messages.h"
#include "network/ServerHost.h"
#include "network/ServerReceiveBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <vector>

int g_nServerIndex = 0;

namespace {

// The module record: one for the whole process, never destroyed (the program's global objects
// may still call in while they are destroyed at exit).
struct ServerConnectionRecord {
    ServerConnectionRecord() { InitializeCriticalSection(&sendLock); }

    // Read by the keep-alive thread's SendMsg, written on the GUI thread.
    std::atomic<int> state{0};
    HWND hMainWnd = nullptr;
    UINT nEventMessage = WM_CONNECTION_EVENT;
    std::unique_ptr<CServerReceiveBuffer> buffer;
    MsgHolderStruct holder;
    CString userName;
    CString password;
    CString oldVersionText;

    // Every connection attempt gets the next number, so that work begun for one attempt (the
    // hello after code 1, the frames after a delivery) is never done for a later one that the
    // main window started meanwhile.
    uint64_t attempt = 0;
    bool helloSent = false;
    // Set once the attempt's socket has connected. A read recorded while an earlier connection
    // was delivering may be taken up after a new attempt began; until the new socket connects
    // there is nothing of its own to read (and its proxy's handshake is not ours to read).
    bool socketConnected = false;
    // Set while the main window handles an attempt's connect event. The socket's own handling
    // of that event goes on after it returns, on the layer chain a new attempt would replace,
    // so a new attempt is refused until then (like a reconnect tick during an attempt).
    bool inConnectEvent = false;

    // The receive loop is never entered again while it runs (the main window may pump
    // messages inside an event): a notification meanwhile only records that more is waiting,
    // and the running loop reads it when its own work is done.
    bool inReceive = false;
    bool readPending = false;
    int pendingError = 0;
    // The attempt whose socket reported the waiting error; another attempt never sees it.
    uint64_t pendingErrorAttempt = 0;

    // Sends and closes of the server socket. A close made under it holds its close event back
    // until the lock is released, so that the main window never runs (and never waits for the
    // keep-alive thread) while the lock is held.
    CRITICAL_SECTION sendLock;
    bool closingUnderLock = false;
    bool closeHeld = false;
    int heldCloseError = 0;
    int closeError = 0;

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

LRESULT Notify(int nCode, LPARAM lParam)
{
    ServerConnectionRecord& r = Rec();
    if (!r.hMainWnd || !IsWindow(r.hMainWnd))
        return 0;
    return SendMessageA(r.hMainWnd, r.nEventMessage, (WPARAM)nCode, lParam);
}

void HandleServerClose(int nErrorCode)
{
    ServerConnectionRecord& r = Rec();
    int old = r.state;
    // Idle before the event: whatever the main window starts from inside it is a new attempt.
    r.state = 0;
    switch (old) {
    case 1:
        Notify(CONNECTION_EVENT_FAILED, nErrorCode);
        break;
    case 2:
        Notify(CONNECTION_EVENT_LOST, nErrorCode);
        break;
    case 3:
        break;
    default:
        Notify(CONNECTION_EVENT_CLOSED, nErrorCode);
        break;
    }
}

void OnServerClose(CConnectionSocket*, int nErrorCode)
{
    ServerConnectionRecord& r = Rec();
    if (r.closingUnderLock) {
        r.closeHeld = true;
        r.heldCloseError = nErrorCode ? nErrorCode : r.closeError;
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
    bool held = false;
    int heldError = 0;
    bool hadSocket = false;
    {
        SendLock lock;
        hadSocket = socket.IsCreated();
        r.closingUnderLock = true;
        r.closeHeld = false;
        r.closeError = nError;
        socket.Close();
        r.closingUnderLock = false;
        held = r.closeHeld;
        heldError = r.heldCloseError;
        r.closeHeld = false;
    }
    if (held)
        HandleServerClose(heldError);
    else if (!hadSocket && r.state == 4)
        HandleServerClose(nError);  // nothing left to close: end the request all the same
}

// Ends a login attempt: code 2 with the error, then a silent close. Nothing more when the
// main window has already ended the attempt from inside the event.
void FailAttempt(int nError)
{
    ServerConnectionRecord& r = Rec();
    const uint64_t attempt = r.attempt;
    Notify(CONNECTION_EVENT_FAILED, nError);
    if (attempt != r.attempt || r.state != 1)
        return;
    r.state = 3;
    if (GetServerSocket().IsCreated())
        CloseServerSocket(nError);
    else
        r.state = 0;  // no close will come
}

// Step 7 of the receive loop: a failed receive, a refused login, or a frame that can never be
// cut (bFatal: the stream has lost its framing and the connection cannot go on).
void ReceiveFailed(int nError, bool bFatal)
{
    ServerConnectionRecord& r = Rec();
    if (r.state == 1) {
        FailAttempt(nError);
        return;
    }
    uint64_t attempt = r.attempt;
    ConnectionErrorStruct error = {nError, 0};
    Notify(CONNECTION_EVENT_RECEIVE_ERROR, (LPARAM)&error);
    if (bFatal && attempt == r.attempt && GetServerSocket().IsCreated())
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
    const uint64_t attempt = r.attempt;

    if (nError) {
        ReceiveFailed(nError, false);
        return;
    }
    if (!socket.IsCreated() || !r.socketConnected)
        return;

    uint16_t kind = 0;
    if (buffer.Peek(kind) == CServerReceiveBuffer::FRAME_INCOMPLETE) {
        int room = 0;
        BYTE* at = buffer.FreeSpace(room);
        int received = socket.Receive(at, room);
        if (received == SOCKET_ERROR) {
            int error = WSAGetLastError();
            // Nothing to read after all (a layer's forced notification): wait for the next.
            if (error == WSAEWOULDBLOCK || error == 0)
                return;
            ReceiveFailed(error, false);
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
            ReceiveFailed(SERVER_FRAME_ERROR, true);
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
        if (r.state == 1) {
            if (int refusal = RefusalCode(kind)) {
                if (kind == MSG_OLD_VERSION) {
                    auto* old = static_cast<CMsgOldVersion*>(r.holder.message.get());
                    r.oldVersionText = ReorderForDisplay(old->versionText);
                }
                r.holder.Clear();
                ReceiveFailed(refusal, false);
                return;
            }
            if (kind == MSG_OK_BE_ONLINE) {
                r.state = 2;
                Notify(CONNECTION_EVENT_LOGGED_IN, 0);
                if (attempt != r.attempt || r.state != 2) {
                    r.holder.Clear();
                    return;
                }
            }
        }
        Notify(CONNECTION_EVENT_SERVER_MESSAGE, (LPARAM)&r.holder);
        r.holder.Clear();
        if (attempt != r.attempt || !socket.IsCreated() || (r.state != 1 && r.state != 2))
            return;
    }
}

void OnServerReceive(CConnectionSocket*, int nErrorCode)
{
    ServerConnectionRecord& r = Rec();
    if (r.inReceive) {
        r.readPending = true;
        if (nErrorCode && !r.pendingError) {
            r.pendingError = nErrorCode;
            r.pendingErrorAttempt = r.attempt;
        }
        return;
    }
    r.inReceive = true;
    int error = nErrorCode;
    for (;;) {
        r.readPending = false;
        ReceiveFrames(error);
        error = r.pendingErrorAttempt == r.attempt ? r.pendingError : 0;
        r.pendingError = 0;
        if (!r.readPending && !error)
            break;
    }
    r.inReceive = false;
}

bool OnServerConnect(CConnectionSocket*, int* pErrorCode)
{
    ServerConnectionRecord& r = Rec();
    int error = pErrorCode ? *pErrorCode : 0;
    if (r.state != 1)
        return true;  // an attempt that has already ended
    if (error) {
        r.inConnectEvent = true;
        FailAttempt(error);
        r.inConnectEvent = false;
        return false;
    }
    const uint64_t attempt = r.attempt;
    r.socketConnected = true;
    r.inConnectEvent = true;
    Notify(CONNECTION_EVENT_CONNECTED, 0);
    r.inConnectEvent = false;
    // The main window pumped messages until its animation ended: the hello belongs to this
    // attempt only, and only while it is still waiting for its login.
    if (attempt == r.attempt && r.state == 1 && !r.helloSent && GetServerSocket().IsCreated()) {
        r.helloSent = true;
        SendMsg(MSG_HELO_SERVER);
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
    r.state = 0;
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
    if (r.state != 0 || r.inConnectEvent) {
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
    // made from inside code 5) its message is still the main window's.
    r.buffer->Empty();
    int port = SERVER_BASE_PORT + 5 * g_nServerIndex;
    ++r.attempt;
    r.helloSent = false;
    r.socketConnected = false;
    r.state = 1;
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
    Notify(CONNECTION_EVENT_FAILED, error);
    if (r.state == 1) {
        if (socket.IsCreated()) {
            r.state = 4;
            CloseServerSocket(error);
        } else {
            r.state = 0;
        }
    }
    SetLastError(error);
    return FALSE;
}

void DisconnectFromServer()
{
    ServerConnectionRecord& r = Rec();
    switch (r.state) {
    case 3:
        r.state = 0;
        break;
    case 1:
    case 2:
        r.state = 4;
        CloseServerSocket(0);
        break;
    default:
        break;
    }
}

BOOL IsOnline()
{
    return Rec().state == 2;
}

int GetServerConnectionState()
{
    return Rec().state;
}

BOOL GetLocalServerAddress(CString& strAddress)
{
    if (Rec().state != 2)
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
    if (nKind != MSG_HELO_SERVER && r.state != 2) {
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
        if (nKind != MSG_HELO_SERVER && r.state != 2) {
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
    if (pSocket && std::find(list.begin(), list.end(), pSocket) == list.end())
        list.push_back(pSocket);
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
