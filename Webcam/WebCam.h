// CWebCam: the local camera and the video-frame engine. It opens the camera (platform/capture),
// keeps its latest picture, turns it into a JPEG webcam frame on each tick of the frame timer and
// hands it to the webcam link; on the receiving side it cuts frames out of the link's bytes,
// decodes them and hands them to the webcam windows. Sent and received video can be recorded as
// AVI files in SavedWebcam\Sent\ and SavedWebcam\Received\ beside the executable.
//
// Everything runs on the GUI thread except CSampleGrabberCB::BufferCB, which runs on the camera's
// producer thread. One lock (the grabber's) guards the grabbed picture and the received-frame
// tick; the producer never touches a window: it posts a message and the GUI thread acts.
#pragma once

#include "Webcam/AviMovieWriter.h"
#include "Webcam/FrameReader.h"
#include "Webcam/WebCamCallbacks.h"
#include "imagecodec/xImage.h"
#include "platform/capture/capture.h"
#include "platform/capture/preview.h"
#include "platform/framework/afx.h"

#include <atomic>
#include <memory>
#include <vector>

enum : int {
    WEBCAM_MODE_IDLE = 0,
    WEBCAM_MODE_SENDER = 1,
    WEBCAM_MODE_VIEWER = 2,
    WEBCAM_MODE_VIEWER_SENDING = 3,
    WEBCAM_MODE_ROOM_SHARE = 4,
};

// Without a received frame for this long, the room share's own preview comes back.
constexpr DWORD kWebcamPreviewBackAfterMs = 5001;

class CSampleGrabberCB {
public:
    explicit CSampleGrabberCB(CWebCam* owner);
    ~CSampleGrabberCB();
    CSampleGrabberCB(const CSampleGrabberCB&) = delete;
    CSampleGrabberCB& operator=(const CSampleGrabberCB&) = delete;

    // One picture from the camera (bottom-up BGR24 of the graph's width and height).
    HRESULT BufferCB(double dblSampleTime, const BYTE* pBuffer, long lBufferSize);

    // Copies the BITMAPINFOHEADER and the last picture into `out` (capacity bytes); the bytes
    // written, or 0 when there is no picture yet or it does not fit.
    size_t CopyFrame(BYTE* out, size_t capacity);
    // The received-frame tick (0: none pending), read and replaced under the lock.
    DWORD ExchangeReceivedTick(DWORD tick);
    void SetSize(long width, long height);
    void Clear();  // forgets the last picture and the tick

    long m_lWidth = 0;
    long m_lHeight = 0;

private:
    CWebCam* m_pOwner;
    BOOL m_bCopyEnabled = TRUE;
    double m_dblSampleTime = 0;
    std::unique_ptr<BYTE[]> m_pBuffer;  // the last picture; only grows
    long m_lBufferSize = 0;             // capacity of m_pBuffer
    long m_lFrameSize = 0;              // bytes of the last picture
    BITMAPINFOHEADER m_bih{};
    DWORD m_dwReceivedTick = 0;
    CRITICAL_SECTION m_cs;
};

class CWebCam : public TWebCamCallbacks {
public:
    // Registers with the link; either port may be null until the link and windows exist.
    CWebCam(CWebcamLinkPort* pLink, CWebcamWindowsPort* pWindows);
    ~CWebCam() override;
    CWebCam(const CWebCam&) = delete;
    CWebCam& operator=(const CWebCam&) = delete;

    // TWebCamCallbacks
    HRESULT OnData(const BYTE* pData, DWORD dwLength) override;
    HRESULT Start(BOOL bIsSender, BOOL bViaServer) override;
    HRESULT Stop() override;

    HRESULT FindCaptureDevice();
    BOOL HasCaptureDevice();
    void SetPreviewWindow(HWND hWnd) { m_hPreviewWindow = hWnd; }
    // Opens the camera and, with a preview window, starts it. lpszFileName: null for no file of
    // the camera's own, else its name (no folder) in SavedWebcam\Sent\.
    HRESULT BuildCaptureGraph(LPCSTR lpszFileName);
    void ReleaseCaptureGraph();
    HRESULT SetRecording(BOOL bOn);
    void ShowPreview();
    void HideOwnPreview(BOOL bHide);
    // A dialog of the camera's adjustable settings; nothing without a camera.
    void ShowPropertyPage(HWND hParent);
    BOOL SendFrame();

    // State the webcam windows read and set.
    int GetMode() const { return m_nMode; }
    void SetMode(int nMode) { m_nMode = nMode; }
    CString GetDeviceName() const { return m_strDeviceName; }
    BOOL HasGraph() const { return m_pCamera != nullptr; }
    CxImage& GetReceivedImage() { return m_imgReceived; }
    CxImage& GetSentImage() { return m_imgSent; }  // the frame being sent, while SendFrame runs
    CAviMovieWriter* GetReceivedWriter() { return m_pReceivedWriter.get(); }
    CAviMovieWriter* GetSentWriter() { return m_pSentWriter.get(); }
    CAviMovieWriter* GetCaptureFileWriter() { return m_pCaptureFile.get(); }
    velor::platform::CapturePreview* GetPreview() { return m_pPreview.get(); }
    velor::platform::CaptureSession* GetCaptureSession() { return m_pCamera.get(); }
    CSampleGrabberCB& GetGrabber() { return m_grabberCB; }
    const CWebcamFrameReader& GetFrameReader() const { return m_reader; }
    size_t GetWorkBufferSize() const { return m_workBuffer.size(); }
    BOOL IsCaptureFileRecording() const { return m_bCaptureFileOn.load(); }

    BOOL m_bRecordReceived = FALSE;
    BOOL m_bRecordSent = FALSE;
    BOOL m_bCompressSent = FALSE;
    BOOL m_bCompressReceived = FALSE;
    int m_nReceivedAviRate = 2;
    int m_nSentAviRate = 2;

    // The executable's folder (where SavedWebcam lives); tests point it elsewhere.
    void SetAppFolder(LPCSTR folder) { m_strAppFolder = folder; }

private:
    friend class CSampleGrabberCB;
    static LRESULT CALLBACK NotifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // On the producer thread: the picture for the preview and the camera's own file.
    void OnCapturedPicture(const velor::platform::CaptureFrame& frame);
    void CreateNotifyWindow();
    // On the producer thread: asks the GUI thread to show the own preview again.
    void PostPreviewBack();
    // Starts the camera's producer (the graph's Run), the work buffer sized from the camera first.
    HRESULT RunCamera();
    void HandOnReceivedFrame(const BYTE* jpeg, DWORD length, HRESULT* lastResult);
    void RecordSentFrame();
    void CreateReceivedWriterIfAsked();
    std::unique_ptr<CAviMovieWriter> MakeWriter(int folder, BOOL compress, int rate);
    BOOL ViewerVisible();

    CWebcamLinkPort* m_pLink;
    CWebcamWindowsPort* m_pWindows;
    CString m_strAppFolder;
    CString m_strDeviceName;
    CString m_strCaptureFileName;
    std::unique_ptr<velor::platform::CaptureSession> m_pCamera;
    std::unique_ptr<velor::platform::CapturePreview> m_pPreview;
    BOOL m_bFileOutput = FALSE;
    std::atomic<BOOL> m_bCaptureFileOn{FALSE};
    std::unique_ptr<CAviMovieWriter> m_pCaptureFile;  // written on the producer thread, under the lock
    CSampleGrabberCB m_grabberCB;
    std::vector<BYTE> m_workBuffer;  // header + pixels of the frame being sent; sized from the camera
    HWND m_hPreviewWindow = nullptr;
    HWND m_hNotify = nullptr;
    std::atomic<bool> m_bPreviewBackPending{false};
    std::unique_ptr<CWebcamViewerPort> m_pViewer;
    CxImage m_imgReceived;
    CxImage m_imgSent;
    std::unique_ptr<CAviMovieWriter> m_pReceivedWriter;
    std::unique_ptr<CAviMovieWriter> m_pSentWriter;
    int m_nMode = WEBCAM_MODE_IDLE;
    CWebcamFrameReader m_reader;
    CRITICAL_SECTION m_csFile;  // guards the camera's own file between the producer and the GUI
};
