#include "Webcam/ShareMyWebcamDlg.h"

#include "Webcam/DialogControls.h"
#include "Webcam/WebCam.h"
#include "Webcam/WebcamConnector.h"
#include "Webcam/WebcamDlg.h"

#include <algorithm>

using namespace webcam_controls;

BEGIN_MESSAGE_MAP(CShareMyWebcamDlg, CDialog)
    ON_BN_CLICKED(IDC_SHARE_START, &CShareMyWebcamDlg::OnShare)
    ON_BN_CLICKED(IDC_SHARE_STOP, &CShareMyWebcamDlg::OnStopSharing)
    ON_BN_CLICKED(IDC_SHARE_SAVE, &CShareMyWebcamDlg::OnSaveToFile)
    ON_BN_CLICKED(IDC_SHARE_QUALITY_SET, &CShareMyWebcamDlg::OnSetQuality)
    ON_BN_CLICKED(IDC_SHARE_RATE_SET, &CShareMyWebcamDlg::OnSetRate)
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CShareMyWebcamDlg& GetShareMyWebcamDlg()
{
    static CShareMyWebcamDlg dialog;
    return dialog;
}

void UpdateSharedWebcamView() { GetShareMyWebcamDlg().UpdateView(); }

CShareMyWebcamDlg::CShareMyWebcamDlg() : CDialog(IDD_SHARE_MY_WEBCAM, nullptr) {}

BOOL CShareMyWebcamDlg::Open(CWnd* pRoom)
{
    if (Exists())
        return TRUE;
    m_hRoom = pRoom ? pRoom->m_hWnd : nullptr;
    if (!Create(IDD_SHARE_MY_WEBCAM, pRoom))
        return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CShareMyWebcamDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ApplyTemplateFont(m_hWnd, IDD_SHARE_MY_WEBCAM);
    m_Holder.SubclassDlgItem(IDC_SHARE_PICTURE, this);
    CShareMyWebcamDlg* self = this;
    m_Holder.SetImageSource([self] { return self->m_pWebCam ? &self->m_pWebCam->GetReceivedImage() : nullptr; });
    m_Holder.AttachWriter(nullptr);
    Enable(m_hWnd, IDC_SHARE_STOP, FALSE);
    SelectComboText(m_hWnd, IDC_SHARE_RATE_COMBO, "1");
    SelectComboText(m_hWnd, IDC_SHARE_QUALITY_COMBO, "50");
    // Whether the room allows and whether the talk button is held are the room's: they stay.
    m_bSharing = FALSE;
    m_nQuality = 50;
    m_nFrameInterval = 1000;
    m_nTimerPeriod = 0;
    m_bOwnsCapture = FALSE;
    m_bCameraUsable = BuildCapture();
    ApplyControlState();

    // Centred, at the top edge of the screen.
    RECT rc{};
    GetWindowRect(&rc);
    const int width = rc.right - rc.left;
    SetWindowPos(nullptr, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2), 0, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CShareMyWebcamDlg::BuildCapture()
{
    if (!m_pWebCam)
        return FALSE;
    m_pWebCam->SetPreviewWindow(m_Holder.m_hWnd);
    // The camera may be the private webcam window's now: then it is not ours to take or release.
    if (FAILED(m_pWebCam->BuildCaptureGraph(MakeCaptureFileName())))
        return FALSE;
    m_bOwnsCapture = TRUE;
    return TRUE;
}

void CShareMyWebcamDlg::ApplyControlState()
{
    if (!Exists())
        return;
    const BOOL enable = m_bRoomAllows && m_bCameraUsable;
    Enable(m_hWnd, IDC_SHARE_START, enable && !m_bSharing);
    for (int id : {IDC_SHARE_QUALITY_COMBO, IDC_SHARE_RATE_COMBO, IDC_SHARE_QUALITY_SET, IDC_SHARE_RATE_SET})
        Enable(m_hWnd, id, enable);
}

void CShareMyWebcamDlg::UpdateFrameTimer()
{
    if (!Exists())
        return;
    const bool run = m_bSharing && m_bRoomAllows && m_bTalking;
    if (!run) {
        if (m_nTimerPeriod)
            KillTimer(TIMER_WEBCAM_FRAME);
        m_nTimerPeriod = 0;
        return;
    }
    if (m_nTimerPeriod == m_nFrameInterval)
        return;
    SetTimer(TIMER_WEBCAM_FRAME, m_nFrameInterval);
    m_nTimerPeriod = m_nFrameInterval;
}

void CShareMyWebcamDlg::EnableControls(BOOL bEnable)
{
    m_bRoomAllows = bEnable;
    if (!Exists())
        return;
    if (!bEnable && m_bSharing)
        OnStopSharing();
    ApplyControlState();
    UpdateFrameTimer();
}

void CShareMyWebcamDlg::StartFrameTimer()
{
    m_bTalking = TRUE;
    UpdateFrameTimer();
}

void CShareMyWebcamDlg::StopFrameTimer()
{
    m_bTalking = FALSE;
    UpdateFrameTimer();
}

void CShareMyWebcamDlg::OnShare()
{
    if (m_bSharing || !m_pWebCam)
        return;
    // A share that ended released the camera: sharing again opens it again.
    if (!m_pWebCam->HasGraph()) {
        m_bCameraUsable = BuildCapture();
        if (!m_bCameraUsable) {
            ApplyControlState();
            return;
        }
    }
    Enable(m_hWnd, IDC_SHARE_START, FALSE);
    Enable(m_hWnd, IDC_SHARE_STOP, TRUE);
    m_bSharing = TRUE;
    // Posted: the room connects its share link in a nested wait, which must not run inside
    // this handler.
    if (m_hRoom && ::IsWindow(m_hRoom))
        ::PostMessageA(m_hRoom, WM_WEBCAM_SHARE, 1, 0);
    UpdateFrameTimer();
}

BOOL CShareMyWebcamDlg::LinkHeldByRoom() const
{
    return m_hRoom && g_pWebcamLinkDlg == m_hRoom;
}

void CShareMyWebcamDlg::EndSharing()
{
    m_bSharing = FALSE;
    UpdateFrameTimer();
    // No picture leaves after the person stopped: the room's link ends here, whatever the
    // room makes of the message that follows.
    if (LinkHeldByRoom())
        GetWebcamConnector().Stop();
}

void CShareMyWebcamDlg::OnStopSharing()
{
    if (!m_bSharing)
        return;
    EndSharing();
    if (!Exists())
        return;
    Enable(m_hWnd, IDC_SHARE_STOP, FALSE);
    ApplyControlState();
    if (m_hRoom && ::IsWindow(m_hRoom))
        ::PostMessageA(m_hRoom, WM_WEBCAM_SHARE, 0, 0);
}

void CShareMyWebcamDlg::OnSaveToFile()
{
    if (m_pWebCam)
        m_pWebCam->SetRecording(IsChecked(m_hWnd, IDC_SHARE_SAVE));
}

void CShareMyWebcamDlg::OnSetQuality()
{
    const int quality = ComboNumber(m_hWnd, IDC_SHARE_QUALITY_COMBO);
    if (quality > 0 && quality <= 100)
        m_nQuality = quality;
}

void CShareMyWebcamDlg::OnSetRate()
{
    // Not a number above 0: ignored, it never reaches the division.
    const int fps = ComboNumber(m_hWnd, IDC_SHARE_RATE_COMBO);
    if (fps <= 0)
        return;
    m_nFrameInterval = static_cast<UINT>(std::max(1, 1000 / fps));
    UpdateFrameTimer();
}

void CShareMyWebcamDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_WEBCAM_FRAME && m_pWebCam)
        m_pWebCam->SendFrame();
}

void CShareMyWebcamDlg::UpdateView()
{
    if (!Exists() || !m_pWebCam)
        return;
    CWebCam* webcam = m_pWebCam;
    if (webcam->m_bRecordReceived && webcam->GetReceivedWriter())
        m_Holder.AttachWriter([webcam] { return webcam->m_bRecordReceived ? webcam->GetReceivedWriter() : nullptr; });
    m_Holder.Redraw();
}

void CShareMyWebcamDlg::OnCancel() { OnClose(); }

void CShareMyWebcamDlg::OnClose()
{
    // The share link ends with the window; a link that another window holds is not ours.
    m_bSharing = FALSE;
    UpdateFrameTimer();
    if (LinkHeldByRoom())
        GetWebcamConnector().Stop();
    DestroyWindow();
}

void CShareMyWebcamDlg::OnDestroy()
{
    KillTimer(TIMER_WEBCAM_FRAME);
    m_nTimerPeriod = 0;
    m_bSharing = FALSE;
    m_Holder.SetImageSource(nullptr);
    m_Holder.AttachWriter(nullptr);
    // The camera this window opened is released with it, unless a private webcam window sends
    // it now (that window's link ended ours and opened the camera for itself).
    if (m_bOwnsCapture && m_pWebCam && m_pWebCam->GetMode() != WEBCAM_MODE_SENDER &&
        m_pWebCam->GetMode() != WEBCAM_MODE_VIEWER_SENDING)
        m_pWebCam->ReleaseCaptureGraph();
    m_bOwnsCapture = FALSE;
    if (m_hRoom && ::IsWindow(m_hRoom))
        ::PostMessageA(m_hRoom, WM_WEBCAM_SHARE, WEBCAM_SHARE_WINDOW_CLOSED, 0);
    m_hRoom = nullptr;
    CDialog::OnDestroy();
}
