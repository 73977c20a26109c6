#include "app/WebcamObjects.h"

#include "Webcam/WebCam.h"

CWebCam* g_pWebCam = nullptr;

void CreateWebcamObjects(BOOL bCreate)
{
    if (bCreate) {
        // The webcam link and the webcam windows register themselves with the camera object when
        // they exist; until then it has neither and sends and shows nothing.
        if (!g_pWebCam)
            g_pWebCam = new CWebCam(nullptr, nullptr);
        return;
    }
    delete g_pWebCam;  // stops the camera and finishes any recording
    g_pWebCam = nullptr;
}
