#include "filetransfer/FileConnector.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/PersianText.h"
#include "platform/win/paths.h"

#include <climits>

int g_nFilePort = 4009;
int g_nBoardPort = 4012;
CWnd* g_pFileLinkDlg = nullptr;
CWnd* g_pBoardLinkDlg = nullptr;

namespace {

// The system's number for a file too big for the format's 32-bit sizes.
constexpr DWORD kErrorFileTooLarge = 223;

// "Could not connect. Error number: " in Windows-1256, logical order.
const char kConnectErrorText[] =
    "\xc7\xca\xd5\xc7\xe1 \xc8\xd1\xde\xd1\xc7\xd1 \xe4\xd4\xcf. \xd4\xe3\xc7\xd1\xe5 \xce\xd8\xc7: ";

CString LastPathComponent(const CString& path)
{
    const int cut = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    return cut < 0 ? path : path.Mid(cut + 1);
}

CString ProgramFolder()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, sizeof module);
    CString path = module;
    const int cut = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    return cut < 0 ? CString() : path.Left(cut);
}

// The system error box, with the path it concerns on top of the system's words: a person must be
// able to tell which file or folder could not be had, and why.
void ShowFileError(LPCSTR lead, const CString& path, DWORD osError)
{
    char* systemText = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, osError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&systemText),
                   0, nullptr);
    CString text = lead;
    text += "\n";
    text += velor::platform::MapPath(path).c_str();
    text += "\n\n";
    text += systemText ? systemText : "";
    text += "\nError code: ";
    text += IntToString((int32_t)osError);
    if (systemText)
        LocalFree(systemText);
    CWinApp* app = AfxGetApp();
    HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
    MessageBoxA(owner, text, "Error", MB_ICONERROR);
}

}  // namespace

CFileConnector::CFileConnector(FileLinkRole role) : m_role(role)
{
    m_strBaseFolder = ProgramFolder() + "\\Courses\\";
    CreateDirectoryA(m_strBaseFolder, nullptr);
    WireSocket(m_Socket);
    m_Hooks.showConnectError = [](CWnd* owner, const CString& text) {
        CMyAppMessages::ShowAppMessage(owner, text, "Connection error", 0, FALSE);
    };
}

CFileConnector::~CFileConnector()
{
    Disconnect();
    for (CConnectionSocket* s : m_DroppedPeers)
        delete s;
}

// ---------------------------------------------------------------------------------------------
// Operations

BOOL CFileConnector::Listen(int port, int32_t& token)
{
    if (m_Socket.IsCreated() || m_nState != FLS_IDLE || m_File.m_hFile != CFile::hFileNull)
        return FALSE;
    if (port == -1)
        port = g_nFilePort;
    m_nToken = token = MakeRandomId();
    m_nFailedHandshakes = 0;
    if (!Prepare(m_Socket) || !m_Socket.Create((UINT)port))
        return FALSE;
    if (!m_Socket.Listen()) {
        m_Socket.Close();
        return FALSE;
    }
    SetState(FLS_AWAIT_TOKEN);
    // The progress window picks its picture from the side at its start: this is the sending side.
    SetSide(FILE_SIDE_SENDING);
    m_pActiveSocket = nullptr;
    if (!m_bNoProgressWindow && m_Hooks.createProgressWindow)
        m_pProgressWnd = m_Hooks.createProgressWindow(*this);
    return TRUE;
}

UINT CFileConnector::GetLocalPort()
{
    CString address;
    UINT port = 0;
    if (!m_Socket.IsCreated() || !m_Socket.GetSockName(address, port))
        return 0;
    return port;
}

BOOL CFileConnector::Connect(int32_t token, LPCSTR host, UINT port, BOOL bHandshake)
{
    if (m_Socket.IsCreated() || m_nState != FLS_IDLE || m_File.m_hFile != CFile::hFileNull)
        return FALSE;
    SetSide(FILE_SIDE_RECEIVING);
    if (!Prepare(m_Socket) || !m_Socket.Create()) {
        ShowSystemError((int32_t)WSAGetLastError());
        return FALSE;
    }
    m_bHandshake = bHandshake;
    m_nToken = token;
    // The owner may be forgotten by a Disconnect inside the wait; the message still goes to it.
    CWnd* owner = m_pOwnerWnd;
    m_nLastError = 0;
    m_Socket.Connect(host, port);
    if (m_Socket.GetConnectState() == CONNECTSTATE_FAILED && !m_nLastError)
        m_nLastError = WSAGetLastError();
    if (!m_Socket.WaitForConnect()) {
        CString text = kConnectErrorText;
        text += IntToString(m_nLastError);
        if (m_Hooks.showConnectError)
            m_Hooks.showConnectError(owner, ReorderForDisplay(text));
        m_Socket.Close();
        return FALSE;
    }
    m_pActiveSocket = &m_Socket;
    if (m_bHandshake) {
        SetState(FLS_AWAIT_TOKEN);
        if (!SendInts(FTK_TOKEN, {m_nToken}))
            return FALSE;
    } else {
        SetState(FLS_LINKED);
    }
    if (!m_bNoProgressWindow && m_Hooks.createProgressWindow)
        m_pProgressWnd = m_Hooks.createProgressWindow(*this);
    return TRUE;
}

void CFileConnector::StartSending(LPCSTR path)
{
    if (!m_Socket.IsCreated() || m_nState != FLS_LINKED)
        return;
    if (path) {
        m_FileList.RemoveAll();
        m_FileList.Add(FileInfoStruct{CString(), CString(path)});
    } else if (m_FileList.GetSize() == 0) {
        TRACE("StartSending: nothing to send\n");
        return;
    }
    SetState(FLS_SEND_REQUESTED);
    SetSide(FILE_SIDE_SENDING);
    // This side sends after all: there is nothing of its own to report as received.
    m_bReceiveRunning = false;
    SendPacket(FTK_SEND_REQUEST, nullptr, 0);
}

void CFileConnector::Disconnect()
{
    if (m_bDisconnecting)
        return;
    m_bDisconnecting = TRUE;
    TRACE("Disconnecting\n");
    ++m_nLinkGeneration;
    ++m_nEventDepth;
    if (m_pActiveSocket && m_pActiveSocket != &m_Socket)
        DropPeer(m_pActiveSocket);
    m_pActiveSocket = nullptr;
    if (m_pPendingPeer)
        DropPeer(m_pPendingPeer);
    m_Socket.Close();
    // A transfer to this side that had not finished ends here: reported before the owner is
    // forgotten.
    EndReceiving(false, FileReceiveFailure::LinkClosed);
    PostUi(WM_FILE_DISCONNECTED, 0, 0);
    ClearOwnHolder();
    m_pOwnerWnd = nullptr;
    m_bConnected = FALSE;
    if (m_pProgressWnd) {
        CWnd* progress = m_pProgressWnd;
        m_pProgressWnd = nullptr;
        if (m_Hooks.destroyProgressWindow)
            m_Hooks.destroyProgressWindow(progress);
    }
    AbortFile();  // a partly received file stays on disk
    m_nToken = 0;
    SetState(FLS_IDLE);
    m_nCurrentIndex = m_nFileCount = m_nBytesDone = m_nCurrentSize = 0;
    m_FileList.RemoveAll();
    --m_nEventDepth;
    DeleteDroppedPeers();
    m_bDisconnecting = FALSE;
}

BOOL CFileConnector::HasSocket() const
{
    return m_Socket.IsCreated();
}

int CFileConnector::GetStatus() const
{
    if (!m_Socket.IsCreated())
        return 0;
    const bool open = m_File.m_hFile != CFile::hFileNull;
    if (m_nSideMark == FILE_SIDE_SENDING)
        return open ? 5 : 3;
    if (m_nSideMark == FILE_SIDE_RECEIVING)
        return open ? 4 : 2;
    return open ? 0 : 1;
}

CString CFileConnector::GetCurrentPath() const
{
    return m_File.m_hFile != CFile::hFileNull ? m_File.GetFilePath() : CString();
}

// ---------------------------------------------------------------------------------------------
// Sockets

CFileConnector* CFileConnector::Of(CConnectionSocket* socket)
{
    return reinterpret_cast<CFileConnector*>(socket->m_nOwnerData);
}

template <typename Handler>
void CFileConnector::RunEvent(CConnectionSocket* socket, Handler handler)
{
    // Peers dropped while the event runs are deleted after it, never under its feet.
    CFileConnector& self = *Of(socket);
    ++self.m_nEventDepth;
    handler(self);
    --self.m_nEventDepth;
    self.DeleteDroppedPeers();
}

void CFileConnector::WireSocket(CConnectionSocket& socket)
{
    socket.m_nOwnerData = reinterpret_cast<INT_PTR>(this);
    socket.m_pOnAccept = OnAcceptCallback;
    socket.m_pOnConnect = OnConnectCallback;
    socket.m_pOnReceive = OnReceiveCallback;
    socket.m_pOnClose = OnCloseCallback;
}

bool CFileConnector::Prepare(CConnectionSocket& socket)
{
    socket.ClearFiredFlags();
    ApplyProxySettings(socket);
    return true;
}

void CFileConnector::OnAcceptCallback(CConnectionSocket* socket, int)
{
    RunEvent(socket, [&](CFileConnector& self) { self.HandleAccept(); });
}

bool CFileConnector::OnConnectCallback(CConnectionSocket* socket, int* error)
{
    CFileConnector* self = Of(socket);
    if (socket != &self->m_Socket)
        return true;
    self->m_pActiveSocket = &self->m_Socket;
    self->m_nLastError = *error;
    if (*error == 0)
        return true;
    self->Disconnect();
    return false;
}

void CFileConnector::OnReceiveCallback(CConnectionSocket* socket, int error)
{
    RunEvent(socket, [&](CFileConnector& self) { self.HandleReceive(socket, error); });
}

void CFileConnector::OnCloseCallback(CConnectionSocket* socket, int)
{
    RunEvent(socket, [&](CFileConnector& self) { self.Disconnect(); });
}

void CFileConnector::OnPeerCloseCallback(CConnectionSocket* socket, int)
{
    RunEvent(socket, [&](CFileConnector& self) { self.HandlePeerClose(socket); });
}

void CFileConnector::HandleAccept()
{
    // One peer at a time, and only while no link is proven: any other caller is closed at once.
    auto peer = std::make_unique<CConnectionSocket>();
    WireSocket(*peer);
    peer->m_pOnClose = OnPeerCloseCallback;
    Prepare(*peer);
    m_Socket.ClearFiredFlags();
    if (!m_Socket.Accept(*peer))
        return;
    if (m_bConnected || m_nSideMark != FILE_SIDE_SENDING || m_pPendingPeer) {
        DropPeer(peer.release());
        return;
    }
    m_pPendingPeer = peer.release();
}

void CFileConnector::HandlePeerClose(CConnectionSocket* socket)
{
    if (socket == m_pActiveSocket) {
        // The proven peer went: the link ends with it.
        Disconnect();
    } else if (socket == m_pPendingPeer) {
        DropPeer(socket);
    }
}

void CFileConnector::DropPeer(CConnectionSocket* socket)
{
    if (socket == m_pPendingPeer)
        m_pPendingPeer = nullptr;
    if (socket == m_pActiveSocket)
        m_pActiveSocket = nullptr;
    for (CConnectionSocket* s : m_DroppedPeers)
        if (s == socket)
            return;
    m_DroppedPeers.push_back(socket);
    socket->m_pOnClose = nullptr;
    socket->Close();
}

void CFileConnector::DeleteDroppedPeers()
{
    if (m_nEventDepth > 0)
        return;
    std::vector<CConnectionSocket*> dropped;
    dropped.swap(m_DroppedPeers);
    for (CConnectionSocket* s : dropped)
        delete s;
}

void CFileConnector::HandleReceive(CConnectionSocket* socket, int error)
{
    // A box or question inside a handler pumps messages; a read that comes meanwhile is left
    // to the loop that is running, which reads on until nothing is left.
    if (m_bInReceive) {
        m_bReadDeferred = true;
        return;
    }
    m_bInReceive = true;
    HandleReceiveLoop(socket, error);
    m_bInReceive = false;
}

void CFileConnector::HandleReceiveLoop(CConnectionSocket* socket, int error)
{
    const bool pending = socket == m_pPendingPeer;
    if (!pending && socket != m_pActiveSocket)
        return;  // a socket of an ended link
    m_nLastError = error;
    const unsigned generation = m_nLinkGeneration;
    if (error) {
        if (pending) {
            DropPeer(socket);
            return;
        }
        ShowSystemError(error);
        if (generation == m_nLinkGeneration)
            Disconnect();
        return;
    }
    for (;;) {
        BYTE* raw = nullptr;
        WORD kind = 0;
        bool more = false;
        m_bReadDeferred = false;
        const int n = socket->ReceiveFramed(raw, kind, more);
        std::unique_ptr<BYTE[]> payload(raw);
        if (generation != m_nLinkGeneration)
            return;
        if (n < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK)
                return;
            // The peer is gone or the stream lost its framing.
            if (pending)
                DropPeer(socket);
            else
                Disconnect();
            return;
        }
        m_pReceivingSocket = socket;
        const bool accepted = DispatchPacket(kind, payload.get(), n);
        m_pReceivingSocket = nullptr;
        if (generation != m_nLinkGeneration)
            return;
        if (!accepted) {
            if (socket == m_pPendingPeer) {
                DropPeer(socket);
                // A listener that keeps hearing wrong tokens stops listening.
                if (++m_nFailedHandshakes >= kMaxFailedHandshakes)
                    Disconnect();
            } else {
                NoteReceiveFailure(FileReceiveFailure::BadPacket);
                Disconnect();
            }
            return;
        }
        if (socket != m_pActiveSocket && socket != m_pPendingPeer)
            return;
        // The socket was found empty and nothing is buffered: the next packet comes with the
        // next read notification, unless one came (and was left to this loop) meanwhile.
        if (!more && !m_bReadDeferred)
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// Packets

bool CFileConnector::DispatchPacket(WORD kind, const BYTE* payload, int length)
{
    if (!FileLinkGatePasses(m_nState, m_nSideMark, m_bConnected, kind))
        return false;
    return HandlePacket(kind, payload, length) == Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::HandlePacket(WORD kind, const BYTE* payload, int length)
{
    // Every integer field must be there in whole.
    auto ints = [&](int count) { return length >= 4 * count; };
    switch (kind) {
    case FTK_TOKEN:
        return ints(1) ? OnToken(GetInt32LE(payload)) : Outcome::Refuse;
    case FTK_TOKEN_ANSWER:
        return ints(1) ? OnTokenAnswer(GetInt32LE(payload)) : Outcome::Refuse;
    case FTK_LINKED:
        return OnLinked();
    case FTK_SEND_REQUEST:
        return OnSendRequest();
    case FTK_SEND_ACCEPTED:
        return OnSendAccepted();
    case FTK_FILE_COUNT:
        return ints(2) ? OnFileCount(GetInt32LE(payload), GetInt32LE(payload + 4)) : Outcome::Refuse;
    case FTK_NEXT_FILE:
        return ints(1) ? OnNextFile(GetInt32LE(payload)) : Outcome::Refuse;
    case FTK_HEADER:
        return OnHeader(payload, length);
    case FTK_ACK:
        return ints(2) ? OnAck(GetInt32LE(payload), GetInt32LE(payload + 4)) : Outcome::Refuse;
    case FTK_DATA:
        return OnData(payload, length);
    case FTK_END_OF_FILE:
        return ints(1) ? OnEndOfFile(GetInt32LE(payload)) : Outcome::Refuse;
    case FTK_ALL_SENT:
        return OnAllSent();
    case FTK_SKIP:
        return ints(1) ? OnSkip() : Outcome::Refuse;
    case FTK_REFUSED:
        return OnRefused();
    default:
        // A kind the gate let through that has no handler leaves the link as it is.
        return Outcome::Keep;
    }
}

bool CFileConnector::ProveLink(int32_t token)
{
    if (token != m_nToken)
        return false;
    m_bConnected = TRUE;
    SetState(FLS_LINKED);
    return true;
}

CFileConnector::Outcome CFileConnector::OnToken(int32_t token)
{
    if (!ProveLink(token))
        return Outcome::Refuse;
    if (m_pReceivingSocket) {
        m_pActiveSocket = m_pReceivingSocket;
        if (m_pPendingPeer == m_pReceivingSocket)
            m_pPendingPeer = nullptr;
    }
    SendInts(FTK_TOKEN_ANSWER, {m_nToken});
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnTokenAnswer(int32_t token)
{
    // A listener that answers with another token is not the peer we were told of.
    if (!ProveLink(token))
        return Outcome::Refuse;
    // The side that connects is the side that receives: from here on, how the link ends is
    // what becomes of the file.
    BeginReceiving();
    const unsigned generation = m_nLinkGeneration;
    SendPacket(FTK_LINKED, nullptr, 0);
    if (generation == m_nLinkGeneration)
        PostUi(WM_FILE_STARTED, 0, 0);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnLinked()
{
    SetSide(FILE_SIDE_RECEIVING);
    PostUi(WM_FILE_STARTED, 1, 0);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnSendRequest()
{
    BeginReceiving();
    SetState(FLS_REQUEST_ANSWERED);
    SendPacket(FTK_SEND_ACCEPTED, nullptr, 0);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnSendAccepted()
{
    if (m_nCurrentIndex != 0 || m_File.m_hFile != CFile::hFileNull)
        return Outcome::Refuse;
    SetState(FLS_AWAIT_NEXT);
    if (m_nFileCount <= 0)
        m_nFileCount = (int32_t)m_FileList.GetSize();
    if (m_nFileCount <= 0)
        return Outcome::Refuse;
    if (SendInts(FTK_FILE_COUNT, {m_nFileCount, m_bStopOnFailure}))
        PostUi(WM_FILE_COUNT, (WPARAM)m_nFileCount, 1);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnFileCount(int32_t count, int32_t stop)
{
    if (m_nCurrentIndex != 0 || m_File.m_hFile != CFile::hFileNull)
        return Outcome::Refuse;
    SetState(FLS_AWAIT_HEADER);
    m_nFileCount = count;
    m_bStopOnFailure = stop;
    if (count <= 0)
        return Outcome::Refuse;
    if (SendInts(FTK_NEXT_FILE, {m_nCurrentIndex}))
        PostUi(WM_FILE_COUNT, (WPARAM)count, 0);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnNextFile(int32_t index)
{
    if (m_File.m_hFile != CFile::hFileNull || index != m_nCurrentIndex)
        return Outcome::Refuse;
    TRACE("OnOkFile\n");
    if (index >= m_FileList.GetSize()) {
        Finish(Side::Sending, Result::AllDone);
        SendPacket(FTK_ALL_SENT, nullptr, 0);
        return Outcome::Keep;
    }
    const FileInfoStruct entry = m_FileList[index];
    CFileException error;
    if (!m_File.Open(entry.strFullPath, CFile::modeRead | CFile::shareDenyWrite, &error)) {
        FailCurrentFile(Side::Sending, (DWORD)error.m_lOsError, true);
        return Outcome::Keep;
    }
    ULONGLONG length = 0;
    try {
        length = m_File.GetLength();
    } catch (CFileException* e) {
        e->Delete();
        length = ULLONG_MAX;
    }
    // Sizes travel as signed 32-bit numbers: a bigger file cannot be described to the peer.
    if (length > (ULONGLONG)INT32_MAX) {
        AbortFile();
        FailCurrentFile(Side::Sending, kErrorFileTooLarge, true);
        return Outcome::Keep;
    }
    if (m_Buffer.IsOpen())
        return Outcome::Refuse;
    m_Buffer.Open();
    m_nCurrentSize = (int32_t)length;
    m_nBytesDone = 0;
    const CString header = FormatFileHeader(index, LastPathComponent(entry.strFullPath),
                                            entry.strRelativeFolder, m_nCurrentSize);
    if (!SendPacket(FTK_HEADER, (const BYTE*)(LPCSTR)header, header.GetLength()))
        return Outcome::Keep;
    PostUi(WM_FILE_NEWFILE, (WPARAM)m_nCurrentSize, (LPARAM)index);
    SetState(FLS_SENDING);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnHeader(const BYTE* payload, int length)
{
    if (m_File.m_hFile != CFile::hFileNull)
        return Outcome::Refuse;
    std::optional<FileHeader> header = ParseFileHeader(payload, length);
    if (!header || header->index != m_nCurrentIndex)
        return Outcome::Refuse;
    // Names come from the peer: they must name a file inside our folder, nothing else.
    if (!IsSafePeerName(header->name) || !IsSafePeerFolder(header->folder))
        return Outcome::Refuse;
    const int index = header->index;
    m_strReceivedName = header->name;

    // The folders are made at every depth the sender names (and the base folder itself when it
    // went missing); one that cannot be made is said, with its path.
    if (!header->folder.IsEmpty() || m_bSaveWithoutAsking) {
        CString failedAt;
        if (!MakeFolders(m_strBaseFolder + header->folder, failedAt)) {
            NoteReceiveFailure(FileReceiveFailure::CannotWrite);
            FailCurrentFile(Side::Receiving, GetLastError(), true, failedAt);
            return Outcome::Keep;
        }
    }
    CString targetFolder = m_strBaseFolder + header->folder;
    if (!header->folder.IsEmpty())
        targetFolder += "\\";

    CString target;
    if (m_bSaveWithoutAsking) {
        target = targetFolder + header->name;
        if (!IsInsideFolder(velor::platform::MapPath(m_strBaseFolder),
                            velor::platform::MapPath(target)))
            return Outcome::Refuse;
    } else {
        const int dot = header->name.ReverseFind('.');
        const CString extension = dot < 0 ? CString() : header->name.Mid(dot + 1);
        const unsigned generation = m_nLinkGeneration;
        const SaveTargetAnswer answer = m_Hooks.askSaveTarget
                                            ? m_Hooks.askSaveTarget(header->name, extension, target)
                                            : SaveTargetAnswer::CannotAsk;
        // The question runs a nested loop: the link may have ended meanwhile.
        if (generation != m_nLinkGeneration)
            return Outcome::Keep;
        if (answer == SaveTargetAnswer::CannotAsk)
            return Outcome::Refuse;
        if (answer == SaveTargetAnswer::Cancelled) {
            // The user does not want this file: it is skipped and nothing is written.
            if (m_bReceiveRunning)
                m_bReceiveCancelled = true;
            FailCurrentFile(Side::Receiving, 0, false);
            return Outcome::Keep;
        }
    }

    m_FileList.Add(FileInfoStruct{header->folder, target});
    m_nBytesDone = 0;
    m_nCurrentSize = header->size;
    CFileException error;
    if (!m_File.Open(target, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive,
                     &error)) {
        NoteReceiveFailure(FileReceiveFailure::CannotWrite);
        FailCurrentFile(Side::Receiving, (DWORD)error.m_lOsError, true, target);
        return Outcome::Keep;
    }
    m_bWritingReceived = true;
    if (m_Buffer.IsOpen())
        return Outcome::Refuse;
    PostUi(WM_FILE_NEWFILE, (WPARAM)m_nCurrentSize, (LPARAM)index);
    m_Buffer.Open();
    if (!SendInts(FTK_ACK, {index, 0}))
        return Outcome::Keep;
    PostUi(WM_FILE_PROGRESS, 0, (LPARAM)index);
    SetState(FLS_RECEIVING);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnAck(int32_t index, int32_t bytes)
{
    if (m_File.m_hFile == CFile::hFileNull || index != m_nCurrentIndex || bytes != m_nBytesDone)
        return Outcome::Refuse;
    UINT count = 0;
    const BYTE* block = nullptr;
    try {
        block = m_Buffer.NextBlock(m_File, count);
    } catch (CFileException* e) {
        return DropCurrentFile(Side::Sending, e);
    }
    if (count > 0) {
        // A file that grew past what the format can count is cut off like an unreadable one.
        if ((int64_t)m_nBytesDone + count > INT32_MAX) {
            AbortFile();
            FailCurrentFile(Side::Sending, kErrorFileTooLarge, true);
            return Outcome::Keep;
        }
        if (!SendPacket(FTK_DATA, block, (int)count))
            return Outcome::Keep;
        m_nBytesDone += (int32_t)count;
        PostUi(WM_FILE_PROGRESS, (WPARAM)m_nBytesDone, (LPARAM)index);
        return Outcome::Keep;
    }
    AbortFile();
    if (!SendInts(FTK_END_OF_FILE, {index}))
        return Outcome::Keep;
    PostUi(WM_FILE_DONE, (WPARAM)index, 1);
    ++m_nCurrentIndex;
    SetState(FLS_AWAIT_NEXT);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnData(const BYTE* payload, int length)
{
    if (m_File.m_hFile == CFile::hFileNull || length > kFileBlockSize ||
        (int64_t)m_nBytesDone + length > INT32_MAX)
        return Outcome::Refuse;
    // Bytes past the size the header announced are not the file the user accepted.
    if ((int64_t)m_nBytesDone + length > m_nCurrentSize) {
        NoteReceiveFailure(FileReceiveFailure::TooLong);
        return Outcome::Refuse;
    }
    try {
        m_Buffer.Add(m_File, payload, (UINT)length);
        // The last block is on disk before it is acknowledged: a file that cannot be written
        // whole is told while the sender is still sending it.
        if (m_nBytesDone + length == m_nCurrentSize)
            m_Buffer.Flush(m_File);
    } catch (CFileException* e) {
        // A full disk or a failing device: this file cannot be had; the peer is told to skip it.
        return DropCurrentFile(Side::Receiving, e);
    }
    m_nBytesDone += length;
    if (SendInts(FTK_ACK, {m_nCurrentIndex, m_nBytesDone}))
        PostUi(WM_FILE_PROGRESS, (WPARAM)m_nBytesDone, (LPARAM)m_nCurrentIndex);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnEndOfFile(int32_t index)
{
    if (m_File.m_hFile == CFile::hFileNull || index != m_nCurrentIndex)
        return Outcome::Refuse;
    // A file ended before the size its header announced is not whole: the link ends, and the
    // part that came is kept under a name that says so.
    if (m_nBytesDone != m_nCurrentSize) {
        NoteReceiveFailure(FileReceiveFailure::Short);
        m_nFailedBytes = m_nBytesDone;
        m_nFailedSize = m_nCurrentSize;
        return Outcome::Refuse;
    }
    try {
        m_Buffer.Flush(m_File);
        m_File.Close();
    } catch (CFileException* e) {
        return DropCurrentFile(Side::Receiving, e);
    }
    m_Buffer.Release();
    m_bWritingReceived = false;
    ++m_nCurrentIndex;
    SetState(FLS_AWAIT_HEADER);
    SendInts(FTK_NEXT_FILE, {m_nCurrentIndex});
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnAllSent()
{
    if (m_File.m_hFile != CFile::hFileNull)
        return Outcome::Refuse;
    Finish(Side::Receiving, Result::AllDone);
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnSkip()
{
    // The index the peer names is not needed: a skip always concerns the current file.
    if (m_nSideMark == FILE_SIDE_RECEIVING) {
        NoteReceiveFailure(FileReceiveFailure::SenderStopped);
        if (!m_bStopOnFailure) {
            AbortFile();
            ++m_nCurrentIndex;
            SetState(FLS_AWAIT_HEADER);
            SendInts(FTK_NEXT_FILE, {m_nCurrentIndex});
        } else if (m_nState > FLS_AWAIT_TOKEN) {
            Finish(Side::Receiving, Result::EndedEarly);
        } else {
            SetState(FLS_AWAIT_TOKEN);
            AbortFile();
        }
        return Outcome::Keep;
    }
    switch (m_nState) {
    case FLS_SENDING:
        // The receiver could not take this file. With the stop flag the transfer ends here;
        // without it the file is given up and the receiver asks for the next one.
        if (m_bStopOnFailure) {
            Finish(Side::Sending, Result::EndedEarly);
        } else {
            AbortFile();
            PostUi(WM_FILE_DONE, (WPARAM)m_nCurrentIndex, 0);
            ++m_nCurrentIndex;
            SetState(FLS_AWAIT_NEXT);
        }
        break;
    case FLS_SEND_REQUESTED:
    case FLS_AWAIT_NEXT:
        Finish(Side::Sending, Result::EndedEarly);
        break;
    default:
        break;
    }
    return Outcome::Keep;
}

CFileConnector::Outcome CFileConnector::OnRefused()
{
    Finish(Side::Sending, Result::EndedEarly);
    return Outcome::Keep;
}

// ---------------------------------------------------------------------------------------------
// Ends of files and of transfers

CFileConnector::Outcome CFileConnector::DropCurrentFile(Side side, CFileException* e)
{
    const DWORD os = (DWORD)e->m_lOsError;
    e->Delete();
    const CString path = m_File.GetFilePath();
    if (side == Side::Receiving)
        NoteReceiveFailure(FileReceiveFailure::CannotWrite);
    AbortFile();
    FailCurrentFile(side, os, true, path);
    return Outcome::Keep;
}

void CFileConnector::FailCurrentFile(Side side, DWORD osError, bool showError, const CString& path)
{
    const int32_t index = m_nCurrentIndex;
    const unsigned generation = m_nLinkGeneration;
    if (showError) {
        if (path.IsEmpty())
            ShowSystemError((int32_t)osError);
        else
            ShowFileError(side == Side::Receiving ? "The received file cannot be saved:" : "This file cannot be sent:",
                          path, osError);
        // The box runs a nested loop: the link may have ended meanwhile.
        if (generation != m_nLinkGeneration)
            return;
    }
    if (side == Side::Sending) {
        if (!SendInts(FTK_SKIP, {index}))
            return;
        if (m_bStopOnFailure) {
            Finish(Side::Sending, Result::EndedEarly);
        } else {
            SetState(FLS_AWAIT_NEXT);
            PostUi(WM_FILE_DONE, (WPARAM)index, 0);
        }
        ++m_nCurrentIndex;
        return;
    }
    if (m_bStopOnFailure) {
        Finish(Side::Receiving, Result::EndedEarly);
        SendInts(FTK_SKIP, {index});
        return;
    }
    SetState(FLS_AWAIT_HEADER);
    PostUi(WM_FILE_DONE, (WPARAM)index, 0);
    if (!SendInts(FTK_SKIP, {index}) || generation != m_nLinkGeneration)
        return;
    // The sender gives the file up on the skip and waits to be asked for the next one.
    ++m_nCurrentIndex;
    SendInts(FTK_NEXT_FILE, {m_nCurrentIndex});
}

void CFileConnector::Finish(Side side, Result result)
{
    if (m_File.m_hFile == CFile::hFileNull && m_nState == FLS_LINKED)
        return;
    AbortFile();
    SetState(FLS_LINKED);
    m_nCurrentIndex = m_nFileCount = m_nBytesDone = m_nCurrentSize = 0;
    m_FileList.RemoveAll();
    if (side == Side::Receiving)
        EndReceiving(result == Result::AllDone, FileReceiveFailure::SenderStopped);
    PostUi(WM_FILE_FINISHED, (WPARAM)result, (LPARAM)side);
}

void CFileConnector::SetState(int state)
{
    if (state != m_nState)
        TRACE("file link: %s -> %s\n", FileLinkStateName(m_nState), FileLinkStateName(state));
    m_nState = state;
}

void CFileConnector::SetSide(FileLinkSide side)
{
    if (side != m_nSideMark)
        TRACE("file link: %s -> %s\n", FileLinkSideName(m_nSideMark), FileLinkSideName(side));
    m_nSideMark = side;
}

bool CFileConnector::SendPacket(WORD kind, const BYTE* payload, int length)
{
    if (!m_pActiveSocket)
        return true;  // nobody to tell (the link is being set up or examined)
    const unsigned generation = m_nLinkGeneration;
    m_pActiveSocket->SendFramed(payload, (WORD)length, kind);
    // A failed send closes the socket, and the close ends the link.
    return generation == m_nLinkGeneration;
}

bool CFileConnector::SendInts(WORD kind, std::initializer_list<int32_t> values)
{
    BYTE payload[8];
    int length = 0;
    for (int32_t v : values) {
        PutInt32LE(payload + length, v);
        length += 4;
    }
    return SendPacket(kind, payload, length);
}

void CFileConnector::PostUi(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_bBlackboard)
        message += kBlackboardMessageOffset;
    if (m_pOwnerWnd && IsWindow(m_pOwnerWnd->GetSafeHwnd()))
        PostMessageA(m_pOwnerWnd->GetSafeHwnd(), message, wParam, lParam);
    if (!m_bNoProgressWindow && m_pProgressWnd && IsWindow(m_pProgressWnd->GetSafeHwnd()))
        PostMessageA(m_pProgressWnd->GetSafeHwnd(), message, wParam, lParam);
}

void CFileConnector::ClearOwnHolder()
{
    CWnd*& holder = m_role == FileLinkRole::File ? g_pFileLinkDlg : g_pBoardLinkDlg;
    if (holder && holder == m_pOwnerWnd)
        holder = nullptr;
}
