// CFileConnector: one direct link between two clients that carries a list of files (or a
// peer's blackboard) in blocks of at most 5120 bytes, each acknowledged before the next is read.
// The side that offers listens, the side that accepts connects and proves the link with the
// token. Everything runs on the GUI thread, driven by socket events; progress goes to the
// conversation window that owns the link and to its progress window as posted messages.
#pragma once

#include "filetransfer/FileBlockBuffer.h"
#include "filetransfer/FileTransferWire.h"
#include "network/ConnectionSocket.h"
#include "platform/framework/afx.h"
#include "platform/framework/collections.h"
#include "platform/framework/file.h"
#include "platform/framework/wnd.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The messages the link posts; the blackboard link adds kBlackboardMessageOffset.
#define WM_FILE_STARTED (WM_USER + 221)
#define WM_FILE_DISCONNECTED (WM_USER + 222)
#define WM_FILE_NEWFILE (WM_USER + 223)
#define WM_FILE_PROGRESS (WM_USER + 224)
#define WM_FILE_DONE (WM_USER + 225)
#define WM_FILE_FINISHED (WM_USER + 226)
#define WM_FILE_COUNT (WM_USER + 227)
constexpr UINT kBlackboardMessageOffset = 100;

// The listening ports of the file link and the blackboard link.
extern int g_nFilePort;
extern int g_nBoardPort;

// The conversation windows that hold the file link and the blackboard link; null when free.
extern CWnd* g_pFileLinkDlg;
extern CWnd* g_pBoardLinkDlg;

struct FileInfoStruct {
    CString strRelativeFolder;  // may be empty
    CString strFullPath;
};

class CFileConnector;

// The user's answer to "where shall this file go".
enum class SaveTargetAnswer { Chosen, Cancelled, CannotAsk };

// What the link needs of the windows above it. The private window and the progress window
// provide these; a connector without them shows no progress window and cannot ask where to save
// (a header that needs the question is then refused).
struct FileLinkWindowHooks {
    // Creates and shows the progress window of the connector; null when it cannot.
    std::function<CWnd*(CFileConnector&)> createProgressWindow;
    // Destroys and deletes a window made by createProgressWindow.
    std::function<void(CWnd*)> destroyProgressWindow;
    // The save question: initial name and default extension in, the chosen path out.
    std::function<SaveTargetAnswer(const CString& name, const CString& extension, CString& target)>
        askSaveTarget;
    // The connection-error message (by default the skinned box on the owner window).
    std::function<void(CWnd* owner, const CString& text)> showConnectError;
};

// How a transfer that this side received ended, for the window that held the link: it is told
// once, when the link reports the end (WM_FILE_FINISHED on the receiving side, or
// WM_FILE_DISCONNECTED).
enum class FileReceiveOutcome { Received, Cancelled, Failed };
enum class FileReceiveFailure {
    None,
    LinkClosed,     // the link ended before the file was whole
    Short,          // the sender ended the file with fewer bytes than it announced
    TooLong,        // the sender sent more bytes than it announced
    CannotWrite,    // a folder or the file could not be made or written here
    SenderStopped,  // the sender gave the file up
    BadPacket,      // the sender broke the link's rules
};
struct FileReceiveReport {
    HWND owner = nullptr;
    FileReceiveOutcome outcome = FileReceiveOutcome::Failed;
    FileReceiveFailure failure = FileReceiveFailure::None;
    CString fileName;  // the last file the transfer concerned, its name alone
    int32_t bytesDone = 0, size = 0;  // of that file (Short)
};

// Which global holder a connector clears when it ends.
enum class FileLinkRole { File, Blackboard };

class CFileConnector {
public:
    explicit CFileConnector(FileLinkRole role = FileLinkRole::File);
    virtual ~CFileConnector();
    CFileConnector(const CFileConnector&) = delete;
    CFileConnector& operator=(const CFileConnector&) = delete;

    // Listens on the port (-1: the file port) with a new token, returned in token.
    BOOL Listen(int port, int32_t& token);
    // The port the socket is bound to, 0 when none.
    UINT GetLocalPort();
    // Connects to the listening side and waits (pumping messages) until the outcome is known.
    BOOL Connect(int32_t token, LPCSTR host, UINT port, BOOL bHandshake);
    // Sends the one file, or the prepared list when path is null.
    void StartSending(LPCSTR path = nullptr);
    void Disconnect();
    // The user ends the link (the progress window's cancel, a claim that ends what ran): a
    // transfer being received ends as cancelled, not as failed.
    void Cancel();
    // The oldest report of a received transfer for the window, taken away; false when none.
    bool TakeReceiveReport(HWND owner, FileReceiveReport& report);
    BOOL HasSocket() const;
    // 0 no socket; no file open: 3 sending side, 2 receiving side, 1 neither; a file open:
    // 5 sending side, 4 receiving side, 0 neither.
    int GetStatus() const;
    CString GetCurrentPath() const;

    // Behaviour flags, set by the claims.
    BOOL m_bHandshake = 0;
    BOOL m_bNoProgressWindow = 1;
    BOOL m_bBlackboard = 0;
    BOOL m_bStopOnFailure = 0;
    BOOL m_bSaveWithoutAsking = 1;
    BOOL m_bNeverAsk = 0;
    BOOL m_bDisconnecting = 0;

    CWnd* m_pOwnerWnd = nullptr;
    // Where received files land: the program folder, "\Courses" and a backslash.
    CString m_strBaseFolder;
    int m_nLastError = 0;
    CConnectionSocket m_Socket;
    FileLinkSide m_nSideMark = FILE_SIDE_NONE;
    CConnectionSocket* m_pActiveSocket = nullptr;
    BOOL m_bConnected = 0;
    CWnd* m_pProgressWnd = nullptr;
    CFile m_File;
    int32_t m_nToken = 0;
    int32_t m_nFileCount = 0;
    int32_t m_nCurrentIndex = 0;
    int32_t m_nCurrentSize = 0;
    int32_t m_nBytesDone = 0;
    int m_nState = FLS_IDLE;
    // The open file's buffer: open exactly while a file is.
    CFileBlockBuffer m_Buffer;
    CArray<FileInfoStruct, const FileInfoStruct&> m_FileList;

    FileLinkWindowHooks m_Hooks;

    // The accepted peer socket that has not proven the token yet (at most one).
    CConnectionSocket* m_pPendingPeer = nullptr;
    // Token handshakes that failed since Listen; the third ends the link.
    int m_nFailedHandshakes = 0;
    static constexpr int kMaxFailedHandshakes = 3;

    // Handles one packet as the receive loop does (the gate, then its kind's handler); false
    // when the packet is refused and the link must close. Used by the receive loop and the
    // fuzz target.
    bool DispatchPacket(WORD kind, const BYTE* payload, int length);

private:
    enum class Outcome { Keep, Refuse };
    enum class Side { Receiving = 0, Sending = 1 };
    enum class Result { EndedEarly = 0, AllDone = 1 };

    static CFileConnector* Of(CConnectionSocket* socket);
    template <typename Handler>
    static void RunEvent(CConnectionSocket* socket, Handler handler);
    static void OnAcceptCallback(CConnectionSocket* socket, int error);
    static bool OnConnectCallback(CConnectionSocket* socket, int* error);
    static void OnReceiveCallback(CConnectionSocket* socket, int error);
    static void OnCloseCallback(CConnectionSocket* socket, int error);
    static void OnPeerCloseCallback(CConnectionSocket* socket, int error);

    void WireSocket(CConnectionSocket& socket);
    void HandleAccept();
    void HandleReceive(CConnectionSocket* socket, int error);
    void HandleReceiveLoop(CConnectionSocket* socket, int error);
    void HandlePeerClose(CConnectionSocket* socket);
    // Closes and forgets a peer socket; it is deleted once no event of it is running.
    void DropPeer(CConnectionSocket* socket);
    void DeleteDroppedPeers();
    bool Prepare(CConnectionSocket& socket);

    Outcome HandlePacket(WORD kind, const BYTE* payload, int length);
    // The token the peer gave is ours: the link is proven.
    bool ProveLink(int32_t token);
    Outcome OnToken(int32_t token);
    Outcome OnTokenAnswer(int32_t token);
    Outcome OnLinked();
    Outcome OnSendRequest();
    Outcome OnSendAccepted();
    Outcome OnFileCount(int32_t count, int32_t stop);
    Outcome OnNextFile(int32_t index);
    Outcome OnHeader(const BYTE* payload, int length);
    Outcome OnAck(int32_t index, int32_t bytes);
    Outcome OnData(const BYTE* payload, int length);
    Outcome OnEndOfFile(int32_t index);
    Outcome OnAllSent();
    Outcome OnSkip();
    Outcome OnRefused();

    // A file of ours that could not be opened, read, created or written: the system error (with
    // the path when one is given), a skip to the peer, and either the next file or the end of
    // the transfer.
    void FailCurrentFile(Side side, DWORD osError, bool showError, const CString& path = CString());
    // The same for a read, write or close that threw: the exception is taken and freed here.
    Outcome DropCurrentFile(Side side, CFileException* e);
    void Finish(Side side, Result result);
    // The two places the link's state and side mark change; each traces its changes.
    void SetState(int state);
    void SetSide(FileLinkSide side);
    bool SendPacket(WORD kind, const BYTE* payload, int length);
    bool SendInts(WORD kind, std::initializer_list<int32_t> values);
    void PostUi(UINT message, WPARAM wParam, LPARAM lParam);
    // Closes the open file and gives its buffer up without raising errors; a received file that
    // is not whole gets every byte that came (as far as they can be written) and is kept under
    // its name with ".part" added, so that nothing half-arrived passes for the file.
    void AbortFile();
    void ClearOwnHolder();
    // Makes every missing folder of the path, level by level; false when one cannot be made,
    // with its path in failedAt and the system's reason as the last error.
    bool MakeFolders(const CString& folder, CString& failedAt);
    // The receiving side's account of the running transfer.
    void BeginReceiving();
    void NoteReceiveFailure(FileReceiveFailure failure);
    void EndReceiving(bool allDone, FileReceiveFailure otherwise);

    FileLinkRole m_role;
    // Bumped by Disconnect: a handler that sees it change stops touching the link.
    unsigned m_nLinkGeneration = 0;
    // Socket events of this connector running now; peers dropped meanwhile wait for zero.
    int m_nEventDepth = 0;
    std::vector<CConnectionSocket*> m_DroppedPeers;
    // The socket whose packet is being handled (the token proves it).
    CConnectionSocket* m_pReceivingSocket = nullptr;
    bool m_bInReceive = false;
    // A read notification came while the receive loop ran a nested pump: the loop reads on.
    bool m_bReadDeferred = false;

    // The open file is one being received (it is kept as ".part" when it ends before it is whole).
    bool m_bWritingReceived = false;
    // A transfer to this side is under way; its end is reported once.
    bool m_bReceiveRunning = false;
    bool m_bReceiveCancelled = false;
    FileReceiveFailure m_ReceiveFailure = FileReceiveFailure::None;
    CString m_strReceivedName;
    int32_t m_nFailedBytes = 0, m_nFailedSize = 0;
    std::deque<FileReceiveReport> m_Reports;
};
