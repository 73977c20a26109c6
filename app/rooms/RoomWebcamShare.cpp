// The room's webcam share: the camera flag, the share link and the share window of the process.
#include "app/rooms/RoomWebcamShare.h"

#include "Webcam/ShareMyWebcamDlg.h"
#include "Webcam/WebCam.h"
#include "Webcam/WebcamConnector.h"
#include "app/WebcamObjects.h"
#include "network/ServerHost.h"

namespace {

// The process's share window as the room uses it.
class CProgramShareWindow : public CRoomShareWindow {
public:
    BOOL Exists() override { return Dialog().Exists(); }
    BOOL IsSharing() override { return Dialog().IsSharing(); }
    BOOL Open(HWND room) override { return room && Dialog().Open(CWnd::FromHandle(room)); }
    void Close() override
    {
        if (Dialog().Exists())
            Dialog().DestroyWindow();
    }
    void EnableControls(BOOL enable) override { Dialog().EnableControls(enable); }
    void StartFrameTimer() override { Dialog().StartFrameTimer(); }
    void StopFrameTimer() override { Dialog().StopFrameTimer(); }

private:
    static CShareMyWebcamDlg& Dialog() { return GetShareMyWebcamDlg(); }
};

CProgramShareWindow g_programShareWindow;
CRoomShareWindow* g_pRoomShareWindow = &g_programShareWindow;

}  // namespace

CRoomShareWindow* GetRoomShareWindow() { return g_pRoomShareWindow; }

CRoomShareWindow* SetRoomShareWindow(CRoomShareWindow* window)
{
    CRoomShareWindow* old = g_pRoomShareWindow;
    g_pRoomShareWindow = window;
    return old;
}

int RoomCameraFlag() { return g_pWebCam && g_pWebCam->HasCaptureDevice() ? 1 : 0; }

void ShareWebcamToRoom(HWND window, BOOL bStart)
{
    if (!window || !::IsWindow(window))
        return;
    CWebcamConnector& link = GetWebcamConnector();
    const bool holds = g_pWebcamLinkDlg == window;
    if (!bStart) {
        // "Stop Sharing" always ends the room's link, up or still connecting: no frame leaves
        // after it.
        if (holds)
            link.Stop();
        return;
    }
    if (holds && link.IsConnected(0))
        return;  // the share is up already
    // The room must hold the link before it connects; a private conversation that holds it is
    // ended only when the person agrees.
    if (!holds && !link.AskAccept(TRUE, "", window))
        return;
    if (!::IsWindow(window) || g_pWebcamLinkDlg != window)
        return;
    link.m_bShare = true;
    // Share links carry no token; the wait ends when the link is up (the camera object answers a
    // share start with E_FAIL, so its result says nothing) or has failed.
    link.ConnectAndWait(0, GetServerHostName(), -1);
}
