/*
 * Drives one outgoing file offer from a hidden popup window whose procedure hands server
 * connection events, file link messages and the timeout timer to the peer through PeerAccess. Run
 * opens the file only to learn its size and name, starts the timer, begins sign-in, then pumps the
 * thread's messages until End marks the peer done. The server's sign-in confirmation triggers the
 * offer, the friend's accept makes the link listen and send the connect information, and the
 * link's messages start the sending and decide the result. End keeps only the first result, so
 * events arriving after an ending change nothing.
 */
#include "tests/support/sendfile/FileSendPeer.h"

#include "network/Messages.h"
#include "network/ServerConnection.h"
#include "platform/framework/file.h"

namespace {

// One window class for the process, shared by every peer.
const char kWindowClass[] = "VelorFileSendPeer";
constexpr UINT_PTR kTimeoutTimer = 1;

// Names of the server are compared as the server does: ASCII letters without regard to case.
bool SameName(const CString& a, const std::string& b)
{
    return a.CompareNoCase(b.c_str()) == 0;
}

CString LastPathComponent(const std::string& path)
{
    // Both separators count, e.g. "dir\\sub/a.txt" gives "a.txt"; a path without any gives the
    // whole path.
    const size_t cut = path.find_last_of("/\\");
    return CString((cut == std::string::npos ? path : path.substr(cut + 1)).c_str());
}

LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace

const char* DescribeFileSendResult(FileSendResult result)
{
    switch (result) {
    case FileSendResult::Sent: return "sent";
    case FileSendResult::BadArguments: return "bad arguments";
    case FileSendResult::SignInFailed: return "sign-in failed";
    case FileSendResult::Refused: return "the friend refused the file";
    case FileSendResult::Busy: return "the friend is busy with another transfer";
    case FileSendResult::PeerAborted: return "the friend could not connect";
    case FileSendResult::EndedEarly: return "the transfer ended before the file was sent";
    case FileSendResult::LinkLost: return "the link or the server connection ended";
    case FileSendResult::TimedOut: return "timed out";
    case FileSendResult::CannotListen: return "cannot listen for the friend";
    case FileSendResult::CannotOpenFile: return "cannot open the file";
    }
    // Reached only for a value outside the enumerators, e.g. an integer cast to FileSendResult.
    return "?";
}

// The window of the peer hears the server connection's events and the link's messages.
struct PeerAccess {
    // A friend of CFileSendPeer, so the window procedure in the anonymous namespace can reach the
    // private handlers.
    static LRESULT Dispatch(CFileSendPeer* peer, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

namespace {

LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is 0 before the constructor stores it and after the destructor clears it;
    // messages in those windows go to the default procedure.
    auto* peer = reinterpret_cast<CFileSendPeer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!peer)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return PeerAccess::Dispatch(peer, hwnd, message, wParam, lParam);
}

}  // namespace

CFileSendPeer::CFileSendPeer(FileSendOptions options, std::function<void(const std::string&)> log)
    : m_options(std::move(options)), m_log(std::move(log))
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = PeerWindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);  // a second peer finds it registered
    m_hWnd = CreateWindowExA(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Stored right after creation so later messages find the peer.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_Wnd.Attach(m_hWnd);
    // What the file claim gives a link that sends, but no progress window: nobody looks.
    m_Link.m_pOwnerWnd = &m_Wnd;
    m_Link.m_bHandshake = TRUE;
    m_Link.m_bStopOnFailure = TRUE;
}

CFileSendPeer::~CFileSendPeer()
{
    // The link and the server connection are stopped first and the pointer cleared before
    // DestroyWindow, so nothing sent during destruction reaches a peer being torn down.
    m_Link.Disconnect();
    DisconnectFromServer();
    InitServerConnection(nullptr);
    m_Wnd.Detach();
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
}

LRESULT PeerAccess::Dispatch(CFileSendPeer* peer, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CONNECTION_EVENT)
        return peer->OnConnectionEvent((int)wParam, lParam);
    // The link's messages are taken as the consecutive range WM_FILE_STARTED to WM_FILE_COUNT.
    if (message >= WM_FILE_STARTED && message <= WM_FILE_COUNT) {
        peer->OnLinkMessage(message, wParam, lParam);
        return 0;
    }
    // Only the peer's own timer ends the run; any other timer goes to the default procedure.
    if (message == WM_TIMER && wParam == kTimeoutTimer) {
        peer->End(FileSendResult::TimedOut);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

FileSendResult CFileSendPeer::Run(int timeoutMs)
{
    CFile file;
    CFileException error;
    // shareDenyNone lets the file be open elsewhere; the link reopens it by path when sending.
    if (!file.Open(m_options.path.c_str(), CFile::modeRead | CFile::shareDenyNone, &error)) {
        m_log("cannot open " + m_options.path);
        return FileSendResult::CannotOpenFile;
    }
    const ULONGLONG length = file.GetLength();
    file.Close();
    // The offer carries the low 32 bits of the size, as the program's own offer does.
    m_nSize = (uint32_t)length;
    m_strFileName = LastPathComponent(m_options.path);

    // Started before sign-in, so sign-in counts toward the limit as well.
    SetTimer(m_hWnd, kTimeoutTimer, (UINT)timeoutMs, nullptr);
    // Success here only starts sign-in; a refusal arrives later as CONNECTION_EVENT_FAILED.
    if (!InitServerConnection(m_hWnd) || !ConnectToServer(m_options.user.c_str(), m_options.password.c_str())) {
        m_log("cannot connect to the server");
        return FileSendResult::SignInFailed;
    }
    MSG msg;
    // Ends when End sets m_bDone, or when GetMessageA returns 0 or -1; in that case m_result keeps
    // its initial TimedOut.
    while (!m_bDone && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KillTimer(m_hWnd, kTimeoutTimer);
    return m_result;
}

LRESULT CFileSendPeer::OnConnectionEvent(int code, LPARAM lParam)
{
    switch (code) {
    case CONNECTION_EVENT_FAILED:
        m_log("sign-in failed (" + std::to_string((long)lParam) + ")");
        End(FileSendResult::SignInFailed);
        break;
    case CONNECTION_EVENT_CLOSED:
    case CONNECTION_EVENT_LOST:
        End(FileSendResult::LinkLost);
        break;
    case CONNECTION_EVENT_SERVER_MESSAGE: {
        // lParam points at a holder; a null holder or a holder without a message is ignored.
        auto* holder = reinterpret_cast<MsgHolderStruct*>(lParam);
        if (holder && holder->message)
            OnServerMessage(*holder->message);
        break;
    }
    default:
        break;  // settings: the defaults (no proxy) serve
    }
    return 0;
}

void CFileSendPeer::OnServerMessage(CMessage& message)
{
    // The sign-in confirmation is the point at which the offer goes out.
    if (message.kind == MSG_OK_BE_ONLINE) {
        Offer();
        return;
    }
    // The friend's answers come as CMsgRequestForVoice carrying the sender's name; anything else,
    // or an answer from someone else, is ignored.
    auto* answer = dynamic_cast<CMsgRequestForVoice*>(&message);
    if (!answer || !SameName(answer->name, m_options.peer))
        return;
    switch (message.kind) {
    case MSG_FILE_ACCEPT:
        Listen();
        break;
    case MSG_FILE_REFUSE:
        End(FileSendResult::Refused);
        break;
    case MSG_FILE_BUSY:
        End(FileSendResult::Busy);
        break;
    case MSG_TRANSFER_ABORT:
        End(FileSendResult::PeerAborted);
        break;
    default:
        break;
    }
}

void CFileSendPeer::Offer()
{
    m_log("signed in as " + m_options.user + "; offering " + std::string((LPCSTR)m_strFileName) + " (" +
          std::to_string(m_nSize) + " bytes) to " + m_options.peer);
    // A negative return means the message could not be sent, which ends the run as a lost
    // connection.
    if (SendMsg(MSG_SEND_FILE_REQUEST, "", (LPCSTR)m_strFileName, m_options.peer.c_str(), (int)m_nSize) < 0)
        End(FileSendResult::LinkLost);
}

void CFileSendPeer::Listen()
{
    // A repeated accept once the link holds a socket sends no second listener or connect
    // information.
    if (m_Link.HasSocket())
        return;  // one accept is enough
    int32_t token = 0;
    // listenPort -1 listens on the file port 4009 and 0 on any free port; Listen fills the token
    // the friend must prove when connecting.
    if (!m_Link.Listen(m_options.listenPort, token)) {
        End(FileSendResult::CannotListen);
        return;
    }
    // The port actually bound, which is what the friend needs when listenPort was 0.
    const UINT port = m_Link.GetLocalPort();
    m_log("accepted; listening on port " + std::to_string(port));
    if (SendMsg(MSG_FILE_CONNECT_INFO, (int)token, (int)port, m_options.peer.c_str()) < 0)
        End(FileSendResult::LinkLost);
}

void CFileSendPeer::OnLinkMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_FILE_STARTED:
        // The friend connected and proved the token: this side sends.
        if (wParam) {
            m_log("linked; sending");
            m_Link.StartSending(m_options.path.c_str());
        }
        break;
    case WM_FILE_FINISHED:
        // A nonzero wParam means the whole file went through.
        End(wParam ? FileSendResult::Sent : FileSendResult::EndedEarly);
        break;
    case WM_FILE_DISCONNECTED:
        End(FileSendResult::LinkLost);
        break;
    default:
        break;
    }
}

void CFileSendPeer::End(FileSendResult result)
{
    // The first result wins: e.g. if the timer fires after WM_FILE_FINISHED has set Sent, the
    // result stays Sent.
    if (m_bDone)
        return;
    m_bDone = true;
    m_result = result;
    m_log(DescribeFileSendResult(result));
}
