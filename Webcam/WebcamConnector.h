// CWebcamConnector: the TCP link that carries webcam frames between two clients (a private link
// proved with the 4-byte link token) or from a client to the server's room share port (no
// token). One instance per process (GetWebcamConnector); g_pWebcamLinkDlg is the window that
// holds the link. Everything runs on the GUI thread: socket events arrive as window messages.
#pragma once

#include "Webcam/WebCamCallbacks.h"
#include "Webcam/WebcamToken.h"
#include "network/ConnectionSocket.h"

#include <cstdint>
#include <memory>
#include <vector>

#define WM_WEBCAM_SHARE (WM_USER + 129)
// WM_WEBCAM_SHARE's wParam once the room's share window has gone (1 and 0: share, stop).
#define WEBCAM_SHARE_WINDOW_CLOSED 2
#define WM_WEBCAM_CONNECTED (WM_USER + 421)
#define WM_WEBCAM_CLOSED (WM_USER + 422)

#ifndef S_FALSE
#define S_FALSE ((HRESULT)1L)
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#endif
// The HRESULT of ERROR_TIMEOUT: what a wait ended by a stop reports.
constexpr HRESULT kWebcamWaitStopped = static_cast<HRESULT>(0x800705B4L);

enum WebcamRole : int {
    WEBCAM_ROLE_LISTENING = 0,
    WEBCAM_ROLE_CONNECTED = 1,
    WEBCAM_ROLE_STOPPED = 2,
};

class CWebcamConnector {
public:
    static constexpr int kReadSize = 16384;
    static constexpr int kTokenSize = kWebcamTokenSize;

    CWebcamConnector();
    virtual ~CWebcamConnector();
    CWebcamConnector(const CWebcamConnector&) = delete;
    CWebcamConnector& operator=(const CWebcamConnector&) = delete;

    BOOL Listen(int32_t* pToken);
    BOOL ConnectAndWait(int32_t token, LPCSTR host, int port);
    // which 1: the listening socket exists; 0: the data socket exists.
    BOOL IsConnected(int which) const;
    BOOL AskAccept(BOOL askFirst, LPCSTR peerName, HWND window);
    void Stop();
    BOOL StopLink();
    HRESULT Send(const BYTE* pFrame, int nLength);
    TWebCamCallbacks* SetWebCam(TWebCamCallbacks* pWebCam);

    BOOL IsStreaming() const { return m_bStreaming && m_DataSocket.IsCreated(); }
    // What the camera object sees of this link.
    CWebcamLinkPort* GetLinkPort() { return &m_Port; }

    int GetRole() const { return m_nRole; }
    int GetPort() const { return m_nPort; }
    int32_t GetToken() const { return m_nToken; }
    bool IsShare() const { return m_bShare; }
    bool IsNeverAsk() const { return m_bNeverAsk; }
    HRESULT GetHandshakeResult() const { return m_hrHandshake; }
    // Frames dropped whole because the one before was still going out.
    int GetDroppedFrames() const { return m_nDroppedFrames; }
    CConnectionSocket& GetListenSocket() { return m_ListenSocket; }
    CConnectionSocket& GetDataSocket() { return m_DataSocket; }

    // Set by the room window before ConnectAndWait: the link goes to the server's share port.
    bool m_bShare = false;

private:
    class CPort : public CWebcamLinkPort {
    public:
        explicit CPort(CWebcamConnector* owner) : m_pOwner(owner) {}
        void RegisterWebCam(TWebCamCallbacks* pCallbacks) override { m_pOwner->SetWebCam(pCallbacks); }
        BOOL IsStreaming() override { return m_pOwner->IsStreaming(); }
        int Send(const BYTE* pData, int nLength) override
        {
            return SUCCEEDED(m_pOwner->Send(pData, nLength)) ? nLength : -1;
        }
        void StopLink() override { m_pOwner->StopLink(); }

    private:
        CWebcamConnector* m_pOwner;
    };

    static void OnSocketAccept(CConnectionSocket* socket, int error);
    static bool OnSocketConnect(CConnectionSocket* socket, int* error);
    static void OnSocketReceive(CConnectionSocket* socket, int error);
    static void OnSocketClose(CConnectionSocket* socket, int error);
    static void OnSocketSend(CConnectionSocket* socket, int error);

    void OnAccept(int error);
    bool OnConnect(int error);
    void OnReceive();
    void OnClose(CConnectionSocket* socket);
    void OnSend();
    void HandleHandshake(const BYTE* data, int length);
    // A peer that does not finish the handshake in time is dropped, so neither side waits for
    // nothing.
    void StartHandshakeDeadline();
    void EndHandshakeDeadline();
    void OnHandshakeDeadline();
    static void CALLBACK HandshakeTimerProc(HWND, UINT, UINT_PTR id, DWORD);
    HRESULT StartWebCam(BOOL isSender, BOOL viaServer);
    void StopWebCam();
    void SignalWait(HRESULT hr);
    void NotifyWindow(UINT message);
    void CloseSocket(CConnectionSocket& socket);

    CPort m_Port{this};
    CConnectionSocket m_ListenSocket;
    CConnectionSocket m_DataSocket;
    TWebCamCallbacks* m_pWebCam = nullptr;
    bool m_bWebCamStarted = false;
    int m_nDroppedFrames = 0;
    bool m_bWaiting = false;
    bool m_bWaitSignalled = false;
    HRESULT m_hrHandshake = 0;
    bool m_bStreaming = false;
    int32_t m_nToken = 0;
    CWebcamTokenCheck m_TokenCheck;
    bool m_bNeverAsk = false;
    int m_nPort = 0;
    int m_nRole = WEBCAM_ROLE_STOPPED;
    bool m_bStopping = false;
    UINT_PTR m_nHandshakeTimer = 0;
    // Cleared when the connector goes, so that a nested wait learns it from its own copy.
    std::shared_ptr<bool> m_pAlive;
};

// 4013: the listener and the room share link use this + 5 x server index (tests may move it; 0
// binds any free port).
extern int g_nWebcamBasePort;
int WebcamPort();
// The window (conversation or chat room) that holds the webcam link, or null.
extern HWND g_pWebcamLinkDlg;
// How long a peer has from the connection to a finished handshake (10 s; tests shorten it).
extern UINT g_nWebcamHandshakeDeadlineMs;
// Plays a notification sound by name (the main window installs PlaySoundEvent here).
extern void (*g_pPlayWebcamLinkSound)(LPCSTR name);
// Where received bytes are logged; null logs nothing (the program sets its debug log).
class CWebcamReceiveLog;
extern CWebcamReceiveLog* g_pWebcamReceiveLog;

CWebcamConnector& GetWebcamConnector();
