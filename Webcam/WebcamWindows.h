// CWebcamWindows: what the camera object uses of the webcam windows (CWebcamWindowsPort): it
// makes the private webcam window (CWebcamDlg) for a link that starts, answers for the room's
// share window (CShareMyWebcamDlg) and names the window over which its boxes appear.
#pragma once

#include "Webcam/WebCamCallbacks.h"

class CWebcamDlg;

class CWebcamWindows : public CWebcamWindowsPort {
public:
    std::unique_ptr<CWebcamViewerPort> CreateViewer(CWebCam* pWebCam, BOOL bIsSender, HRESULT* phrGraph) override;
    BOOL ShareWindowExists() override;
    BOOL IsShareWindowVisible() override;
    int GetShareQuality() override;
    void UpdateSharedWebcamView() override;
    HWND GetMainWindow() override;
};

// The private webcam window behind a window handle, or null when it is gone.
CWebcamDlg* WebcamDlgFromHandle(HWND hWnd);
