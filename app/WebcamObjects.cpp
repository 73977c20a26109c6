#include "app/WebcamObjects.h"

#include "Webcam/ReceiveLog.h"
#include "Webcam/WebCam.h"
#include "Webcam/WebcamConnector.h"

CWebCam* g_pWebCam = nullptr;

void CreateWebcamObjects(BOOL bCreate)
{
    if (bCreate) {
        // The camera object registers itself with the process's webcam link. The webcam
        // windows come later; until then a link that starts ends at once.
        if (!g_pWebCam)
            g_pWebCam = new CWebCam(GetWebcamConnector().GetLinkPort(), nullptr);
        // The debug copy of what the link receives, made at its first read.
        static CWebcamReceiveLog receiveLog;
        g_pWebcamReceiveLog = &receiveLog;
        return;
    }
    // A link still up ends before the camera object goes.
    if (g_pWebCam)
        GetWebcamConnector().Stop();
    g_pWebcamReceiveLog = nullptr;
    delete g_pWebCam;  // stops the camera and finishes any recording
    g_pWebCam = nullptr;
}
