// CWebcamDlg: the webcam window of a private conversation (template 320). The sending side shows
// its own camera on the left and the friend's frames, when the friend sends back, on the right;
// the viewing side shows the friend's frames on the left and may send its own camera back
// ("Send My Webcam") into the right. Either side records either picture ("Save"). Made and
// deleted through the camera object (CWebCam::Start and Stop, by way of CWebcamWindows); the
// C++ object deletes itself after its window's last message.
#pragma once

#include "Webcam/MovieHolder.h"
#include "platform/framework/dialog.h"

class CWebCam;

#define IDD_WEBCAM_DIALOG 320
#define TIMER_WEBCAM_FRAME 1360
#define IDC_WEBCAM_LEFT_PICTURE 1052
#define IDC_WEBCAM_WIDTH 1053
#define IDC_WEBCAM_HEIGHT 1054
#define IDC_WEBCAM_QUALITY 1055
#define IDC_WEBCAM_BYTES 1056  // not in the template: the byte count shows in the caption
#define IDC_WEBCAM_NORMAL 1057
#define IDC_WEBCAM_STRETCH 1058
#define IDC_WEBCAM_QUALITY_COMBO 1059
#define IDC_WEBCAM_RATE_COMBO 1060
#define IDC_WEBCAM_QUALITY_SET 1061
#define IDC_WEBCAM_RATE_SET 1062
#define IDC_WEBCAM_FPS 1063
#define IDC_WEBCAM_RIGHT_PICTURE 1066
#define IDC_WEBCAM_SEND_MINE 1067
#define IDC_WEBCAM_LEFT_SAVE 1068
#define IDC_WEBCAM_RIGHT_SAVE 1069
#define IDC_WEBCAM_RIGHT_AVI_RATE 1070
#define IDC_WEBCAM_LEFT_AVI_RATE 1071
#define IDC_WEBCAM_LEFT_UNCOMPRESS 1075
#define IDC_WEBCAM_LEFT_COMPRESS 1076
#define IDC_WEBCAM_RIGHT_UNCOMPRESS 1077
#define IDC_WEBCAM_RIGHT_COMPRESS 1078
#define IDC_WEBCAM_PROPERTIES 1084

// "%d%02d%02d_%02d%02d%02d.avi" of the local time now: the name of the camera's own file.
CString MakeCaptureFileName();

class CWebcamDlg : public CDialog {
public:
    CWebcamDlg(CWebCam* pWebCam, BOOL bSender, CWnd* pParent = nullptr);

    // Made by CWebCam after each sent frame (bReceived FALSE, the frame's size) and each
    // received and decoded frame (TRUE, the JPEG's length).
    void ShowFrame(DWORD dwSize, BOOL bReceived);

    HRESULT GetGraphResult() const { return m_hrGraph; }
    BOOL IsSender() const { return m_bSender; }
    BOOL IsFullSize() const { return m_bFullSize; }
    int GetQuality() const { return m_nQuality; }
    BOOL IsSendingOwnCamera() const { return m_bSendingOwnCamera; }
    // The frame timer's period in ms, 0 while it does not run.
    UINT GetFrameTimerPeriod() const { return m_nTimerPeriod; }
    CMovieHolder& GetLeftHolder() { return m_LeftHolder; }
    CMovieHolder& GetRightHolder() { return m_RightHolder; }
    // The picture that shows the friend's frames: the right on the sending side, else the left.
    CMovieHolder& ReceivedHolder() { return m_bSender ? m_RightHolder : m_LeftHolder; }

    BOOL OnInitDialog() override;
    void OnOK() override {}  // Enter in a combo box must not close the window (and end the link)
    void PostNcDestroy() override;
    // The window deletes its object after its last message; set once it was made.
    bool m_bAutoDelete = false;

protected:
    afx_msg void OnNormal();
    afx_msg void OnStretch();
    afx_msg void OnSetQuality();
    afx_msg void OnSetRate();
    afx_msg void OnSendMyWebcam();
    afx_msg void OnLeftSave();
    afx_msg void OnRightSave();
    afx_msg void OnWebcamProperties();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void StartFrameTimer(UINT period);
    void SetFullSize(BOOL full);
    // A "Save" box that records the own camera, or one that records the friend's frames.
    void RecordOwnCamera(int saveId, int compressId);
    void RecordReceived(int saveId, int rateId, int uncompressId, int compressId);
    CMovieHolder& OwnHolder() { return m_bSender ? m_LeftHolder : m_RightHolder; }

    CWebCam* m_pWebCam;
    HRESULT m_hrGraph = S_OK;
    BOOL m_bSender;
    BOOL m_bSendingOwnCamera = FALSE;
    BOOL m_bRecordingControlsFresh = TRUE;  // the AVI rate of received frames not yet taken
    UINT m_nFrameInterval = 500;
    BOOL m_bFullSize = FALSE;
    int m_nQuality = 50;
    int m_nRateInterval = 1;  // 1000 / the chosen frames per second
    DWORD m_dwLastReceivedTick = 0;
    BOOL m_bReceivedBefore = FALSE;
    UINT m_nTimerPeriod = 0;
    CMovieHolder m_LeftHolder;
    CMovieHolder m_RightHolder;
};
