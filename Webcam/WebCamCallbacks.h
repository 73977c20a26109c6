// TWebCamCallbacks: how the webcam link drives the camera object, and the small interfaces the
// camera object uses of the webcam link and of the webcam windows. The link (CWebcamConnector)
// and the windows (CWebcamDlg, the room's share window) implement these; tests use fakes.
#pragma once

#include "platform/avi/vfw.h"  // S_OK, E_FAIL, SUCCEEDED
#include "platform/win/windows.h"

#include <memory>

#ifndef E_POINTER
#define E_POINTER ((HRESULT)0x80004003L)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif

class CWebCam;
class CxImage;

class TWebCamCallbacks {
public:
    virtual HRESULT OnData(const BYTE* pData, DWORD dwLength) = 0;
    virtual HRESULT Start(BOOL bIsSender, BOOL bViaServer) = 0;
    virtual HRESULT Stop() = 0;
    virtual ~TWebCamCallbacks() = default;
};

// What the camera object uses of the webcam link.
class CWebcamLinkPort {
public:
    virtual ~CWebcamLinkPort() = default;
    virtual void RegisterWebCam(TWebCamCallbacks* pCallbacks) = 0;  // null unregisters
    // The link carries frames now (after its handshake, while connected).
    virtual BOOL IsStreaming() = 0;
    virtual int Send(const BYTE* pData, int nLength) = 0;
    virtual void StopLink() = 0;
};

// What the camera object uses of the private-chat webcam window (CWebcamDlg).
class CWebcamViewerPort {
public:
    virtual ~CWebcamViewerPort() = default;  // destroys the window
    virtual BOOL IsWindowVisible() = 0;
    virtual BOOL IsFullSize() = 0;
    virtual int GetQuality() = 0;
    // A frame was sent (bReceived FALSE) or received and decoded (TRUE): the window paints the
    // camera object's received image and appends it to the received recording when asked.
    virtual void ShowFrame(DWORD dwFrameSize, BOOL bReceived) = 0;
};

// What the camera object uses of the webcam windows as a whole.
class CWebcamWindowsPort {
public:
    virtual ~CWebcamWindowsPort() = default;
    // Creates and shows the viewer window as the sender or the viewer; *phrGraph is the result of
    // the window's capture graph build (S_OK for a viewer). Null when no window could be made.
    virtual std::unique_ptr<CWebcamViewerPort> CreateViewer(CWebCam* pWebCam, BOOL bIsSender,
                                                            HRESULT* phrGraph) = 0;
    // The chat room's share window.
    virtual BOOL ShareWindowExists() = 0;
    virtual BOOL IsShareWindowVisible() = 0;
    virtual int GetShareQuality() = 0;  // 50 by default
    virtual void UpdateSharedWebcamView() = 0;
    // The window over which the camera object's message boxes appear.
    virtual HWND GetMainWindow() = 0;
};
