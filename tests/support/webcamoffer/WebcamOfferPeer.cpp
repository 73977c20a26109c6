/*
 * Drives one camera offer from sign-in to the end of the link, all through messages that Run pumps
 * on a hidden popup window. The server connection posts WM_CONNECTION_EVENT to that window and the
 * webcam link posts WM_WEBCAM_CONNECTED and WM_WEBCAM_CLOSED. Three timers bound the wait, pace
 * the frames and cap the stream. PeerWindowProc hands each message to the peer through
 * WebcamPeerAccess. The steps run in this order: login reply, Offer, the friend's accept, Listen,
 * link up, then one frame per frame tick. Every way out goes through End, which records the first
 * result, sets m_bDone so Run's loop stops, and turns later callbacks into no-ops.
 */
#include "tests/support/webcamoffer/WebcamOfferPeer.h"

#include "network/Messages.h"
#include "network/ServerConnection.h"

namespace {

const char kWindowClass[] = "VelorWebcamOfferPeer";
// Timer ids on the peer window: the wait for the link, the pace of frames, and the cap on
// streaming; the cap timer is also fired at once when enough frames came back.
constexpr UINT_PTR kTimeoutTimer = 1;
constexpr UINT_PTR kFrameTimer = 2;
constexpr UINT_PTR kStreamTimer = 3;

// Names of the server are compared as the server does: ASCII letters without regard to case.
bool SameName(const CString& a, const std::string& b) { return a.CompareNoCase(b.c_str()) == 0; }

// Declared ahead because the constructor registers it, while its body comes after
// WebcamPeerAccess, which it calls.
LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace

const char* DescribeWebcamOfferResult(WebcamOfferResult result)
{
    switch (result) {
    case WebcamOfferResult::Streamed: return "streamed; the link ended";
    case WebcamOfferResult::BadArguments: return "bad arguments";
    case WebcamOfferResult::SignInFailed: return "sign-in failed";
    case WebcamOfferResult::Refused: return "the friend refused the webcam";
    case WebcamOfferResult::Busy: return "the friend is busy with another webcam link";
    case WebcamOfferResult::FriendOffline: return "the friend is not online";
    case WebcamOfferResult::NotLinked: return "the link ended before it was up";
    case WebcamOfferResult::ServerLost: return "the server connection ended";
    case WebcamOfferResult::TimedOut: return "timed out";
    case WebcamOfferResult::CannotListen: return "cannot listen for the friend";
    case WebcamOfferResult::NoCamera: return "no camera (set VELOR_CAMERA to synthetic or v4l2)";
    }
    // Reached only for a value outside the enumeration, such as an int cast to it.
    return "?";
}

// The windows the camera object asks for: a viewer that nobody looks at, always "visible", that
// counts the frames and appends received ones to their recording when one is asked for.
class CWebcamOfferPeer::CWindows : public CWebcamWindowsPort {
public:
    explicit CWindows(CWebcamOfferPeer& peer) : m_Peer(peer) {}

    // A viewer handed to the camera for each side; it reads quality and size from the peer's
    // options on every call rather than keeping its own copy.
    class CViewer : public CWebcamViewerPort {
    public:
        CViewer(CWebcamOfferPeer& peer, CWebCam* cam) : m_Peer(peer), m_pCam(cam) {}
        BOOL IsWindowVisible() override { return TRUE; }
        BOOL IsFullSize() override { return m_Peer.m_options.fullSize; }
        int GetQuality() override { return m_Peer.m_options.quality; }
        // The frame number argument is unused; every frame shown is counted through OnFrameShown,
        // and a received one is recorded first.
        void ShowFrame(DWORD, BOOL received) override
        {
            if (received)
                RecordReceived();
            m_Peer.OnFrameShown(received);
        }

    private:
        void RecordReceived()
        {
            CAviMovieWriter* writer = m_pCam->GetReceivedWriter();
            // Nothing is recorded while no received recording is open or no valid frame has
            // arrived yet.
            if (!writer || !m_pCam->GetReceivedImage().IsValid())
                return;
            // The recording is 320 x 240, as the program's webcam window records it.
            CxImage frame(m_pCam->GetReceivedImage());
            // The resample works on a copy, so the camera's own received image keeps its size; a
            // failed resample drops just this frame from the recording.
            if (frame.Resample(320, 240, CXIMAGE_RESAMPLE_NEAREST))
                writer->AppendFrame(frame.GetBpp(), int(frame.GetWidth()), int(frame.GetHeight()), frame.GetBits());
        }
        CWebcamOfferPeer& m_Peer;
        CWebCam* m_pCam;
    };

    // Only the sending side gets a capture graph, whose build status goes back through `graph`; a
    // receiving side leaves S_OK there.
    std::unique_ptr<CWebcamViewerPort> CreateViewer(CWebCam* cam, BOOL isSender, HRESULT* graph) override
    {
        *graph = S_OK;
        if (isSender) {
            cam->SetPreviewWindow(m_Peer.m_hPreview);
            *graph = cam->BuildCaptureGraph(nullptr);
            // The graph's build resets the recording choices.
            cam->m_bRecordSent = m_Peer.m_options.recordSent;
            cam->m_bRecordReceived = m_Peer.m_options.recordReceived;
            // Both recordings use the sending rate, e.g. 5 frames per second with the default
            // options.
            cam->m_nSentAviRate = cam->m_nReceivedAviRate = m_Peer.m_options.framesPerSecond;
        }
        return std::make_unique<CViewer>(m_Peer, cam);
    }
    // This tool has no room share window, so the share queries answer none and updates do nothing.
    BOOL ShareWindowExists() override { return FALSE; }
    BOOL IsShareWindowVisible() override { return FALSE; }
    int GetShareQuality() override { return 50; }
    void UpdateSharedWebcamView() override {}
    HWND GetMainWindow() override { return m_Peer.m_hWnd; }

private:
    CWebcamOfferPeer& m_Peer;
};

// A friend of the peer, so the free window procedure can reach its private handlers.
struct WebcamPeerAccess {
    static LRESULT Dispatch(CWebcamOfferPeer* peer, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case WM_CONNECTION_EVENT:
            return peer->OnConnectionEvent(int(wParam), lParam);
        case WM_WEBCAM_CONNECTED:
            peer->OnLinkUp();
            return 0;
        case WM_WEBCAM_CLOSED:
            peer->OnLinkClosed();
            return 0;
        case WM_TIMER:
            peer->OnTimer(wParam);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
    }
};

namespace {

LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is null for messages sent during CreateWindowExA, for the hidden preview child,
    // which shares the class but is never given one, and after the destructor clears it; all of
    // those get the default procedure.
    auto* peer = reinterpret_cast<CWebcamOfferPeer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!peer)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return WebcamPeerAccess::Dispatch(peer, hwnd, message, wParam, lParam);
}

}  // namespace

CWebcamOfferPeer::CWebcamOfferPeer(WebcamOfferOptions options, std::function<void(const std::string&)> log)
    : m_options(std::move(options)), m_log(std::move(log))
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = PeerWindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);  // a second peer finds it registered
    m_hWnd = CreateWindowExA(0, kWindowClass, m_options.peer.c_str(), WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                             nullptr, nullptr);
    // From here on PeerWindowProc dispatches this window's messages to this peer.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The camera's preview runs in a window nobody sees.
    m_hPreview = CreateWindowExA(0, kWindowClass, "", WS_CHILD, 0, 0, 320, 240, m_hWnd, nullptr, nullptr, nullptr);
    m_pWindows = std::make_unique<CWindows>(*this);
    // The camera is built on the link's port and the windows object, so both are created first;
    // being declared before m_pCam, they are also destroyed after it.
    m_pCam = std::make_unique<CWebCam>(m_Link.GetLinkPort(), m_pWindows.get());
    if (!m_options.folder.empty())
        m_pCam->SetAppFolder(m_options.folder.c_str());
}

CWebcamOfferPeer::~CWebcamOfferPeer()
{
    // Set first so that any link or timer event delivered during teardown is dropped by the
    // m_bDone guards, and End does nothing.
    m_bDone = true;
    m_Link.Stop();
    m_pCam.reset();  // finishes the recordings
    // Cleared only if it still refers to this window.
    if (g_pWebcamLinkDlg == m_hWnd)
        g_pWebcamLinkDlg = nullptr;
    DisconnectFromServer();
    InitServerConnection(nullptr);
    // Detached before DestroyWindow so the destroy messages reach the default procedure rather
    // than a peer being torn down.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
}

WebcamOfferResult CWebcamOfferPeer::Run(int timeoutMs)
{
    // Checked before anything is sent, so a machine without a camera never signs in.
    if (!m_pCam->HasCaptureDevice()) {
        End(WebcamOfferResult::NoCamera);
        return m_result;
    }
    // -1 leaves g_nWebcamBasePort as it is, 0 asks for any free port, and a positive port is
    // stored less 5 per server index, e.g. 5000 with index 2 stores 4990.
    if (m_options.listenPort == 0)
        g_nWebcamBasePort = 0;
    else if (m_options.listenPort > 0)
        g_nWebcamBasePort = m_options.listenPort - 5 * g_nServerIndex;
    // The timeout starts before sign-in, so it also covers the server exchange; OnLinkUp kills it
    // once the link is up.
    SetTimer(m_hWnd, kTimeoutTimer, UINT(timeoutMs), nullptr);
    if (!InitServerConnection(m_hWnd) || !ConnectToServer(m_options.user.c_str(), m_options.password.c_str())) {
        m_log("cannot connect to the server");
        return WebcamOfferResult::SignInFailed;
    }
    MSG msg;
    // Stops once End sets m_bDone or when GetMessageA returns 0 or -1; m_result then holds what
    // End set, or TimedOut if End never ran.
    while (!m_bDone && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // End kills only the frame timer, so all three are killed here.
    KillTimer(m_hWnd, kTimeoutTimer);
    KillTimer(m_hWnd, kFrameTimer);
    KillTimer(m_hWnd, kStreamTimer);
    return m_result;
}

LRESULT CWebcamOfferPeer::OnConnectionEvent(int code, LPARAM lParam)
{
    switch (code) {
    case CONNECTION_EVENT_FAILED:
        // The failure code from lParam is logged as a number.
        m_log("sign-in failed (" + std::to_string(long(lParam)) + ")");
        End(WebcamOfferResult::SignInFailed);
        break;
    case CONNECTION_EVENT_CLOSED:
    case CONNECTION_EVENT_LOST:
        End(WebcamOfferResult::ServerLost);
        break;
    case CONNECTION_EVENT_SERVER_MESSAGE: {
        auto* holder = reinterpret_cast<MsgHolderStruct*>(lParam);
        // A null holder or message is ignored.
        if (holder && holder->message)
            OnServerMessage(*holder->message);
        break;
    }
    default:
        break;  // settings: the defaults (no proxy) serve
    }
    return 0;
}

void CWebcamOfferPeer::OnServerMessage(CMessage& message)
{
    // The login reply lists the friends. A listed peer with a negative state is offline; a peer
    // missing from the list is still offered the camera.
    if (auto* login = dynamic_cast<CMsgOkBeOnline*>(&message)) {
        for (const CUserInfo& user : login->users) {
            if (SameName(user.name, m_options.peer) && user.state < 0) {
                End(WebcamOfferResult::FriendOffline);
                return;
            }
        }
        Offer();
        return;
    }
    // A later presence change ends the offer at any stage, even mid-stream, when the peer goes
    // offline.
    if (auto* presence = dynamic_cast<CMsgUserChangeState*>(&message)) {
        if (SameName(presence->user.name, m_options.peer) && presence->user.state < 0)
            End(WebcamOfferResult::FriendOffline);
        return;
    }
    // Webcam answers arrive as this message type. Answers from anyone but the peer are dropped,
    // and the message kind picks the outcome.
    auto* answer = dynamic_cast<CMsgRequestForVoice*>(&message);
    if (!answer || !SameName(answer->name, m_options.peer))
        return;
    switch (message.kind) {
    case MSG_WEBCAM_ACCEPT:
        Listen();
        break;
    case MSG_WEBCAM_REFUSE:
        End(WebcamOfferResult::Refused);
        break;
    case MSG_WEBCAM_BUSY:
        End(WebcamOfferResult::Busy);
        break;
    default:
        break;
    }
}

void CWebcamOfferPeer::Offer()
{
    // The own offer takes the link for this window (nobody else holds it in this process).
    m_Link.AskAccept(TRUE, m_options.peer.c_str(), m_hWnd);
    m_log("signed in as " + m_options.user + "; offering the camera " + std::string(m_pCam->GetDeviceName()) +
          " to " + m_options.peer);
    // A negative return from SendMsg is taken as a lost server connection.
    if (SendMsg(MSG_WEBCAM_REQUEST, m_options.peer.c_str()) < 0)
        End(WebcamOfferResult::ServerLost);
}

void CWebcamOfferPeer::Listen()
{
    // A repeated accept while either side of the link is up is ignored.
    if (m_Link.IsConnected(1) || m_Link.IsConnected(0))
        return;  // one acceptance is enough
    // Filled by Listen and sent with the port, so the friend can present it when it connects.
    int32_t token = 0;
    if (!m_Link.Listen(&token)) {
        End(WebcamOfferResult::CannotListen);
        return;
    }
    m_log("accepted; listening on port " + std::to_string(m_Link.GetPort()));
    if (SendMsg(MSG_WEBCAM_CONNECT_INFO, int(token), m_Link.GetPort(), m_options.peer.c_str()) < 0)
        End(WebcamOfferResult::ServerLost);
}

void CWebcamOfferPeer::OnLinkUp()
{
    // Ignored once ended, e.g. when the link comes up just after a timeout.
    if (m_bDone)
        return;
    // Marks that streaming began, which later turns a closed link into Streamed rather than
    // NotLinked.
    m_bLinked = true;
    KillTimer(m_hWnd, kTimeoutTimer);
    CString peerAddress;
    UINT peerPort = 0;
    m_Link.GetDataSocket().GetPeerName(peerAddress, peerPort);
    m_log("linked with " + std::string(peerAddress) + ":" + std::to_string(peerPort) + "; streaming at " +
          std::to_string(m_options.framesPerSecond) + " frames per second");
    // A rate of 0 or less falls back to 5, which keeps the division defined; 5 gives a 200 ms tick
    // and 30 gives 33 ms.
    const int rate = m_options.framesPerSecond > 0 ? m_options.framesPerSecond : 5;
    SetTimer(m_hWnd, kFrameTimer, UINT(1000 / rate), nullptr);
    // With 0 seconds no cap is set, so the stream lasts until the friend ends it or receivedFrames
    // is reached.
    if (m_options.streamSeconds > 0)
        SetTimer(m_hWnd, kStreamTimer, UINT(m_options.streamSeconds) * 1000, nullptr);
}

void CWebcamOfferPeer::OnLinkClosed()
{
    if (m_bDone)
        return;
    End(m_bLinked ? WebcamOfferResult::Streamed : WebcamOfferResult::NotLinked);
}

void CWebcamOfferPeer::OnTimer(UINT_PTR id)
{
    if (m_bDone)
        return;
    switch (id) {
    case kTimeoutTimer:
        End(WebcamOfferResult::TimedOut);
        break;
    case kFrameTimer:
        m_pCam->SendFrame();
        // The link of a sender ends without WM_WEBCAM_CLOSED when the friend closes it.
        if (m_bLinked && !m_Link.IsConnected(0))
            End(WebcamOfferResult::Streamed);
        break;
    case kStreamTimer:
        End(WebcamOfferResult::Streamed);
        break;
    default:
        break;
    }
}

void CWebcamOfferPeer::OnFrameShown(BOOL received)
{
    // Sent and received frames each keep their own count.
    long& count = received ? m_nReceived : m_nSent;
    ++count;
    // A line now and then, so that a person sees it going.
    if (count == 1 || count % 50 == 0)
        m_log(std::string(received ? "received" : "sent") + " frame " + std::to_string(count));
    // Ended from the pump, not from inside the link's own delivery.
    if (received && m_options.receivedFrames > 0 && count == m_options.receivedFrames)
        SetTimer(m_hWnd, kStreamTimer, 1, nullptr);
}

void CWebcamOfferPeer::End(WebcamOfferResult result)
{
    // Only the first result counts; later calls return at once.
    if (m_bDone)
        return;
    m_bDone = true;
    m_result = result;
    KillTimer(m_hWnd, kFrameTimer);
    // Stopping the link cuts the friend off; Run's loop sees m_bDone after the current message and
    // returns.
    m_Link.Stop();
    m_log(DescribeWebcamOfferResult(result) + std::string(" (frames sent ") + std::to_string(m_nSent) + ", received " +
          std::to_string(m_nReceived) + ")");
}
