#include "app/WebcamObjects.h"

#include "Webcam/ReceiveLog.h"
#include "Webcam/ShareMyWebcamDlg.h"
#include "Webcam/WebCam.h"
#include "Webcam/WebcamConnector.h"
#include "Webcam/WebcamWindows.h"

CWebCam* g_pWebCam = nullptr;

void CreateWebcamObjects(BOOL bCreate)
{
    // The webcam windows as the camera object sees them (they hold no state of their own).
    static CWebcamWindows windows;
    if (bCreate) {
        // The camera object registers itself with the process's webcam link; a link that
        // starts makes its webcam window through the windows port.
        if (!g_pWebCam)
            g_pWebCam = new CWebCam(GetWebcamConnector().GetLinkPort(), &windows);
        GetShareMyWebcamDlg().SetWebCam(g_pWebCam);
        // The debug copy of what the link receives, made at its first read.
        static CWebcamReceiveLog receiveLog;
        g_pWebcamReceiveLog = &receiveLog;
        return;
    }
    // A link still up ends before the camera object goes; so does the room's share window.
    if (g_pWebCam)
        GetWebcamConnector().Stop();
    CShareMyWebcamDlg& share = GetShareMyWebcamDlg();
    if (share.Exists())
        share.DestroyWindow();
    share.SetWebCam(nullptr);
    g_pWebcamReceiveLog = nullptr;
    delete g_pWebCam;  // stops the camera and finishes any recording
    g_pWebCam = nullptr;
}
