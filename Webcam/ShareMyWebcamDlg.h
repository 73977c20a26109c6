// CShareMyWebcamDlg: the window through which the own camera is shared in a chat room
// (template 323). One object for the whole process (GetShareMyWebcamDlg); the chat-room window
// makes its window (Open), is its parent, and hears WM_WEBCAM_SHARE from it: wParam 1 on "Share
// Webcam", 0 on "Stop Sharing", WEBCAM_SHARE_WINDOW_CLOSED once the window is gone (closed by
// the person or by the room), so that the room's share button comes back. The room's share link then carries the own camera to the server
// and brings the other members' frames back, which paint in the same picture
// (UpdateSharedWebcamView).
//
// When frames go out: while the person shares, the room allows this member's camera
// (EnableControls, from the room's webcam permission) and the person holds the room's talk
// button (StartFrameTimer and StopFrameTimer, from the room's StartTalking and StopTalking). The
// frame timer runs exactly while all three hold, at 1000 ms or the rate the person set.
#pragma once

#include "Webcam/MovieHolder.h"
#include "platform/framework/dialog.h"

class CWebCam;

#define IDD_SHARE_MY_WEBCAM 323
#define IDC_SHARE_PICTURE 1052
#define IDC_SHARE_QUALITY_COMBO 1059
#define IDC_SHARE_RATE_COMBO 1060
#define IDC_SHARE_QUALITY_SET 1061
#define IDC_SHARE_RATE_SET 1062
#define IDC_SHARE_START 1064
#define IDC_SHARE_STOP 1065
#define IDC_SHARE_SAVE 1066

class CShareMyWebcamDlg : public CDialog {
public:
    CShareMyWebcamDlg();

    // The camera object it drives (the program's, set at start-up; null at exit).
    void SetWebCam(CWebCam* pWebCam) { m_pWebCam = pWebCam; }
    CWebCam* GetWebCam() const { return m_pWebCam; }

    // Makes the window as a child of the chat-room window and shows it; TRUE when it exists.
    BOOL Open(CWnd* pRoom);
    BOOL Exists() const { return m_hWnd && ::IsWindow(m_hWnd); }

    // The room's permission for this member's camera; kept while there is no window.
    void EnableControls(BOOL bEnable);
    // The person holds the room's talk button (start) or let it go (stop).
    void StartFrameTimer();
    void StopFrameTimer();
    // A received frame: the picture shows it (and records it when asked).
    void UpdateView();

    BOOL IsSharing() const { return m_bSharing; }
    BOOL IsTalking() const { return m_bTalking; }
    BOOL IsRoomAllowing() const { return m_bRoomAllows; }
    int GetQuality() const { return m_nQuality; }
    // The frame timer's period in ms, 0 while it does not run.
    UINT GetFrameTimerPeriod() const { return m_nTimerPeriod; }
    CMovieHolder& GetHolder() { return m_Holder; }

    BOOL OnInitDialog() override;
    void OnOK() override {}      // Enter in a combo box does not close the window
    void OnCancel() override;    // Escape closes it as the close box does

protected:
    afx_msg void OnShare();
    afx_msg void OnStopSharing();
    afx_msg void OnSaveToFile();
    afx_msg void OnSetQuality();
    afx_msg void OnSetRate();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // Opens the camera into the picture; FALSE when it cannot.
    BOOL BuildCapture();
    // Share, both combos and both "Set" buttons: on while the room allows and the camera opens.
    void ApplyControlState();
    // Starts, restarts or stops the frame timer after any change of what it depends on.
    void UpdateFrameTimer();
    void EndSharing();
    BOOL LinkHeldByRoom() const;

    CWebCam* m_pWebCam = nullptr;
    BOOL m_bSharing = FALSE;
    BOOL m_bRoomAllows = FALSE;
    BOOL m_bTalking = FALSE;
    BOOL m_bCameraUsable = TRUE;
    BOOL m_bOwnsCapture = FALSE;  // this window opened the camera and releases it
    int m_nQuality = 50;
    UINT m_nFrameInterval = 1000;
    UINT m_nTimerPeriod = 0;
    HWND m_hRoom = nullptr;  // the chat-room window that made the window
    CMovieHolder m_Holder;
};

// The process's one share window object.
CShareMyWebcamDlg& GetShareMyWebcamDlg();
// The camera object has a received frame for the room's share window.
void UpdateSharedWebcamView();
