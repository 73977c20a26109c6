// A second client that offers its camera: it signs in to the messaging server, offers the camera
// to a friend (kind 49), listens when the friend accepts (130) and sends the connect information
// (45), then streams the camera's frames over the program's own webcam link (CWebcamConnector,
// CWebCam) once the friend has connected and proven the token. Frames the friend sends back
// ("Send My Webcam") are counted and may be recorded. Everything runs on the calling thread's
// message loop; the camera is the platform's (VELOR_CAMERA=synthetic or v4l2).
#pragma once

#include "Webcam/WebCam.h"
#include "Webcam/WebcamConnector.h"
#include "network/Message.h"
#include "platform/framework/cstring.h"

#include <functional>
#include <memory>
#include <string>

struct WebcamOfferOptions {
    std::string user, password;  // the account that offers
    std::string peer;            // the friend who watches
    int listenPort = -1;         // -1: 4013 + 5 x server index; 0: any free port
    int framesPerSecond = 5;
    int quality = 50;            // JPEG quality of the frames sent
    bool fullSize = false;       // frames at the camera's size (else halved, as the program does)
    int streamSeconds = 0;       // 0: until the link ends; else the link is ended after this long
    int receivedFrames = 0;      // 0: as streamSeconds says; else the link is ended once this many came back
    std::string folder;          // where SavedWebcam\ goes (recordings); empty: the current folder
    bool recordSent = false;
    bool recordReceived = false;
};

// How an offer ended; the tool's exit status.
enum class WebcamOfferResult : int {
    Streamed = 0,       // the link was up and ended (by the friend, after streamSeconds or receivedFrames)
    BadArguments = 1,
    SignInFailed = 2,
    Refused = 3,        // kind 131
    Busy = 4,           // kind 132
    FriendOffline = 5,  // the friend is not online or went offline
    NotLinked = 6,      // the friend accepted but the link never came up
    ServerLost = 7,     // the server connection ended
    TimedOut = 8,
    CannotListen = 9,
    NoCamera = 10,
};

const char* DescribeWebcamOfferResult(WebcamOfferResult result);

class CWebcamOfferPeer {
public:
    CWebcamOfferPeer(WebcamOfferOptions options, std::function<void(const std::string&)> log);
    ~CWebcamOfferPeer();
    CWebcamOfferPeer(const CWebcamOfferPeer&) = delete;
    CWebcamOfferPeer& operator=(const CWebcamOfferPeer&) = delete;

    // Runs the whole exchange, pumping messages; waits at most timeoutMs for the link to come up.
    WebcamOfferResult Run(int timeoutMs);

    long FramesSent() const { return m_nSent; }
    long FramesReceived() const { return m_nReceived; }

private:
    friend struct WebcamPeerAccess;
    class CWindows;
    LRESULT OnConnectionEvent(int code, LPARAM lParam);
    void OnServerMessage(CMessage& message);
    void Offer();
    void Listen();
    void OnLinkUp();
    void OnLinkClosed();
    void OnTimer(UINT_PTR id);
    void OnFrameShown(BOOL received);
    void End(WebcamOfferResult result);

    WebcamOfferOptions m_options;
    std::function<void(const std::string&)> m_log;
    HWND m_hWnd = nullptr;
    HWND m_hPreview = nullptr;
    CWebcamConnector m_Link;
    std::unique_ptr<CWindows> m_pWindows;
    std::unique_ptr<CWebCam> m_pCam;
    bool m_bLinked = false;
    bool m_bDone = false;
    long m_nSent = 0;
    long m_nReceived = 0;
    WebcamOfferResult m_result = WebcamOfferResult::TimedOut;
};
