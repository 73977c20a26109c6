/*
 * Runs the webcam window for one link. A sender previews its own camera in the left picture and
 * sends a frame on each tick of the frame timer. A viewer sees the friend's frames and may start
 * its own camera in the right picture. CWebCam calls ShowFrame for each frame sent or received,
 * which fills the size, quality and rate fields and enables the recording controls. The save
 * buttons go to RecordOwnCamera or RecordReceived, with left and right swapped by m_bSender.
 * Closing only hides the window, and OnDestroy detaches the pictures' image sources and writers
 * before the base class runs.
 */
#include "Webcam/WebcamDlg.h"

#include "Webcam/DialogControls.h"
#include "Webcam/RecordingPaths.h"
#include "Webcam/WebCam.h"
#include "platform/display/paint.h"

#include <algorithm>
#include <cstdio>

using namespace webcam_controls;

namespace {

// Width and height, in pixels, that the left picture is given at 8,8 in OnInitDialog.
constexpr int kRecordingSize[2] = {320, 240};

}  // namespace

// A capture file name built by FormatRecordingName from the current local time, so each start of
// the own camera gets its own name.
CString MakeCaptureFileName()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return FormatRecordingName(RecordingFile::CaptureGraph, now);
}

BEGIN_MESSAGE_MAP(CWebcamDlg, CDialog)
    ON_BN_CLICKED(IDC_WEBCAM_NORMAL, &CWebcamDlg::OnNormal)
    ON_BN_CLICKED(IDC_WEBCAM_STRETCH, &CWebcamDlg::OnStretch)
    ON_BN_CLICKED(IDC_WEBCAM_QUALITY_SET, &CWebcamDlg::OnSetQuality)
    ON_BN_CLICKED(IDC_WEBCAM_RATE_SET, &CWebcamDlg::OnSetRate)
    ON_BN_CLICKED(IDC_WEBCAM_SEND_MINE, &CWebcamDlg::OnSendMyWebcam)
    ON_BN_CLICKED(IDC_WEBCAM_LEFT_SAVE, &CWebcamDlg::OnLeftSave)
    ON_BN_CLICKED(IDC_WEBCAM_RIGHT_SAVE, &CWebcamDlg::OnRightSave)
    ON_BN_CLICKED(IDC_WEBCAM_PROPERTIES, &CWebcamDlg::OnWebcamProperties)
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CWebcamDlg::CWebcamDlg(CWebCam* pWebCam, BOOL bSender, CWnd* pParent)
    : CDialog(IDD_WEBCAM_DIALOG, pParent), m_pWebCam(pWebCam), m_bSender(bSender)
{
}

BOOL CWebcamDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ApplyTemplateFont(m_hWnd, IDD_WEBCAM_DIALOG);
    m_LeftHolder.SubclassDlgItem(IDC_WEBCAM_LEFT_PICTURE, this);
    m_RightHolder.SubclassDlgItem(IDC_WEBCAM_RIGHT_PICTURE, this);
    // The friend's frames paint in their picture; the own camera's preview covers the other.
    CWebCam* webcam = m_pWebCam;
    // The lambda holds its own copy of the pointer and yields null when there is no camera object,
    // so the picture then has nothing to paint.
    ReceivedHolder().SetImageSource([webcam] { return webcam ? &webcam->GetReceivedImage() : nullptr; });
    // 500 ms between frames is 2 frames a second, which matches the "2" preselected in both AVI
    // rate combos.
    m_nFrameInterval = 500;

    SelectComboText(m_hWnd, IDC_WEBCAM_LEFT_AVI_RATE, "2");
    SelectComboText(m_hWnd, IDC_WEBCAM_RIGHT_AVI_RATE, "2");

    if (m_bSender) {
        if (m_pWebCam) {
            m_pWebCam->SetPreviewWindow(m_LeftHolder.m_hWnd);
            // Built with no file name, unlike OnSendMyWebcam, which passes one from
            // MakeCaptureFileName.
            m_hrGraph = m_pWebCam->BuildCaptureGraph(nullptr);
        } else {
            m_hrGraph = E_POINTER;
        }
        // Only S_OK starts the timer; S_FALSE or a failure leaves no timer, so no frames are sent.
        if (m_hrGraph == S_OK)
            StartFrameTimer(m_nFrameInterval);
        Enable(m_hWnd, IDC_WEBCAM_SEND_MINE, FALSE);
        Show(m_hWnd, IDC_WEBCAM_SEND_MINE, FALSE);
        Enable(m_hWnd, IDC_WEBCAM_LEFT_SAVE, TRUE);
    } else {
        // A viewer has no graph until OnSendMyWebcam builds one.
        m_hrGraph = S_OK;
    }

    m_nQuality = 50;
    m_bFullSize = FALSE;
    m_nRateInterval = 1;
    m_LeftHolder.MoveWindow(8, 8, kRecordingSize[0], kRecordingSize[1]);
    SelectComboText(m_hWnd, IDC_WEBCAM_QUALITY_COMBO, "50");
    SelectComboText(m_hWnd, IDC_WEBCAM_RATE_COMBO, "1");
    Check(m_hWnd, IDC_WEBCAM_STRETCH, TRUE);
    Check(m_hWnd, IDC_WEBCAM_LEFT_UNCOMPRESS, TRUE);
    Check(m_hWnd, IDC_WEBCAM_RIGHT_UNCOMPRESS, TRUE);

    // A viewer's frames come from the other side, so it cannot change their quality, rate or
    // scaling.
    if (!m_bSender) {
        for (int id : {IDC_WEBCAM_QUALITY_COMBO, IDC_WEBCAM_RATE_COMBO, IDC_WEBCAM_NORMAL, IDC_WEBCAM_STRETCH,
                       IDC_WEBCAM_QUALITY_SET, IDC_WEBCAM_RATE_SET})
            Enable(m_hWnd, id, FALSE);
    }
    // With no camera, the right picture and the send button are hidden; a sender's right picture
    // is shown again by ShowFrame once the friend's frames arrive.
    if (!m_pWebCam || !m_pWebCam->HasCaptureDevice()) {
        for (int id : {IDC_WEBCAM_RIGHT_PICTURE, IDC_WEBCAM_SEND_MINE}) {
            Enable(m_hWnd, id, FALSE);
            Show(m_hWnd, id, FALSE);
        }
    }

    // To the top edge of the screen; its left and size stay.
    RECT rc{};
    GetWindowRect(&rc);
    // The top becomes 0; SWP_NOSIZE keeps the size.
    SetWindowPos(nullptr, rc.left, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// A period of 0 is ignored; a nonzero m_nTimerPeriod marks the timer as running for OnSetRate and
// ShowFrame, and SetTimer with the same id replaces a running timer.
void CWebcamDlg::StartFrameTimer(UINT period)
{
    if (period == 0)
        return;
    SetTimer(TIMER_WEBCAM_FRAME, period);
    m_nTimerPeriod = period;
}

void CWebcamDlg::SetFullSize(BOOL full)
{
    m_bFullSize = full;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    if (m_pWebCam)
        m_pWebCam->ShowPreview();
}

void CWebcamDlg::OnNormal() { SetFullSize(TRUE); }

void CWebcamDlg::OnStretch() { SetFullSize(FALSE); }

void CWebcamDlg::OnSetQuality()
{
    const int quality = ComboNumber(m_hWnd, IDC_WEBCAM_QUALITY_COMBO);
    // Values outside 1..100, including a combo text that is not a number, leave the quality
    // unchanged.
    if (quality > 0 && quality <= 100)
        m_nQuality = quality;
}

void CWebcamDlg::OnSetRate()
{
    // A choice that is not a number above 0 is ignored: it never reaches a division.
    const int fps = ComboNumber(m_hWnd, IDC_WEBCAM_RATE_COMBO);
    if (fps <= 0)
        return;
    // Example: 3 fps gives 1000/3 = 333 ms; 2000 fps gives 0, which is raised to 1 ms. The timer
    // is restarted only if it is already running.
    m_nRateInterval = std::max(1, 1000 / fps);
    if (m_nTimerPeriod)
        StartFrameTimer(static_cast<UINT>(m_nRateInterval));
    if (m_pWebCam)
        m_pWebCam->m_nSentAviRate = fps;
}

void CWebcamDlg::OnSendMyWebcam()
{
    // Runs at most once, and only on a viewer that has a camera object.
    if (m_bSender || m_bSendingOwnCamera || !m_pWebCam)
        return;
    m_pWebCam->SetPreviewWindow(m_RightHolder.m_hWnd);
    // Building the graph starts every recording afresh; the recording of the friend's frames
    // that the person may have started goes on.
    const BOOL recordReceived = m_pWebCam->m_bRecordReceived;
    const BOOL compressReceived = m_pWebCam->m_bCompressReceived;
    const int receivedRate = m_pWebCam->m_nReceivedAviRate;
    const HRESULT hr = m_pWebCam->BuildCaptureGraph(MakeCaptureFileName());
    m_pWebCam->m_bRecordReceived = recordReceived;
    m_pWebCam->m_bCompressReceived = compressReceived;
    m_pWebCam->m_nReceivedAviRate = receivedRate;
    if (FAILED(hr))
        return;
    m_pWebCam->SetMode(WEBCAM_MODE_VIEWER_SENDING);
    StartFrameTimer(m_nFrameInterval);
    Enable(m_hWnd, IDC_WEBCAM_RIGHT_SAVE, TRUE);
    m_bSendingOwnCamera = TRUE;
    Enable(m_hWnd, IDC_WEBCAM_SEND_MINE, FALSE);
}

void CWebcamDlg::RecordOwnCamera(int saveId, int compressId)
{
    if (!m_pWebCam)
        return;
    if (IsChecked(m_hWnd, saveId)) {
        m_pWebCam->m_bRecordSent = TRUE;
        // The compress flag is only ever set here, never cleared, so unchecking compress later
        // keeps it on.
        if (IsChecked(m_hWnd, compressId))
            m_pWebCam->m_bCompressSent = TRUE;
        m_pWebCam->SetRecording(TRUE);
    } else {
        m_pWebCam->m_bRecordSent = FALSE;
        m_pWebCam->SetRecording(FALSE);
    }
}

void CWebcamDlg::RecordReceived(int saveId, int rateId, int uncompressId, int compressId)
{
    if (!m_pWebCam)
        return;
    if (!IsChecked(m_hWnd, saveId)) {
        m_pWebCam->m_bRecordReceived = FALSE;
        return;
    }
    // The compress choice and AVI rate are read only the first time; the rate combo is then
    // disabled so it cannot change during the recording.
    if (m_bRecordingControlsFresh) {
        if (IsChecked(m_hWnd, compressId))
            m_pWebCam->m_bCompressReceived = TRUE;
        // An AVI rate that is not a number above 0 never reaches the recorder.
        const int rate = ComboNumber(m_hWnd, rateId);
        if (rate > 0)
            m_pWebCam->m_nReceivedAviRate = rate;
        Enable(m_hWnd, rateId, FALSE);
        m_bRecordingControlsFresh = FALSE;
    }
    m_pWebCam->m_bRecordReceived = TRUE;
    // Once recording is on, the compression choice is locked.
    Enable(m_hWnd, uncompressId, FALSE);
    Enable(m_hWnd, compressId, FALSE);
}

void CWebcamDlg::OnLeftSave()
{
    // On a sender the left picture is the own camera; on a viewer it is the friend's.
    if (m_bSender)
        RecordOwnCamera(IDC_WEBCAM_LEFT_SAVE, IDC_WEBCAM_LEFT_COMPRESS);
    else
        RecordReceived(IDC_WEBCAM_LEFT_SAVE, IDC_WEBCAM_LEFT_AVI_RATE, IDC_WEBCAM_LEFT_UNCOMPRESS,
                       IDC_WEBCAM_LEFT_COMPRESS);
}

void CWebcamDlg::OnRightSave()
{
    if (m_bSender)
        RecordReceived(IDC_WEBCAM_RIGHT_SAVE, IDC_WEBCAM_RIGHT_AVI_RATE, IDC_WEBCAM_RIGHT_UNCOMPRESS,
                       IDC_WEBCAM_RIGHT_COMPRESS);
    else
        RecordOwnCamera(IDC_WEBCAM_RIGHT_SAVE, IDC_WEBCAM_RIGHT_COMPRESS);
}

void CWebcamDlg::OnWebcamProperties()
{
    if (m_pWebCam)
        m_pWebCam->ShowPropertyPage(m_hWnd);
}

void CWebcamDlg::OnTimer(UINT_PTR nIDEvent)
{
    // The send may end the link, and with it this window: nothing of it is touched after.
    if (nIDEvent == TIMER_WEBCAM_FRAME && m_pWebCam)
        m_pWebCam->SendFrame();
}

// dwSize is only shown in the title bar; bReceived picks the friend's image or the own camera's.
void CWebcamDlg::ShowFrame(DWORD dwSize, BOOL bReceived)
{
    if (!m_hWnd || !m_pWebCam)
        return;
    long width = 0;
    long height = 0;
    long quality = 0;
    double rate = 0;
    if (bReceived) {
        const CxImage& image = m_pWebCam->GetReceivedImage();
        width = static_cast<long>(image.GetWidth());
        height = static_cast<long>(image.GetHeight());
        quality = image.GetJpegQuality();
        const DWORD now = GetTickCount();
        // Two frames in the same millisecond count as one millisecond apart.
        if (m_bReceivedBefore)
            rate = 1000.0 / std::max<DWORD>(now - m_dwLastReceivedTick, 1);
        m_dwLastReceivedTick = now;
        m_bReceivedBefore = TRUE;
        if (m_bSender) {
            // A sender's right picture may have been hidden in OnInitDialog for lack of a camera.
            if (!::IsWindowVisible(m_RightHolder.m_hWnd)) {
                Show(m_hWnd, IDC_WEBCAM_RIGHT_PICTURE, TRUE);
                Enable(m_hWnd, IDC_WEBCAM_RIGHT_PICTURE, TRUE);
            }
            if (m_bRecordingControlsFresh) {
                Enable(m_hWnd, IDC_WEBCAM_RIGHT_AVI_RATE, TRUE);
                Enable(m_hWnd, IDC_WEBCAM_RIGHT_SAVE, TRUE);
            }
        } else if (m_bRecordingControlsFresh) {
            Enable(m_hWnd, IDC_WEBCAM_LEFT_AVI_RATE, TRUE);
            Enable(m_hWnd, IDC_WEBCAM_LEFT_SAVE, TRUE);
        }
        // The recorder is asked for at each paint, and only while recording is on.
        CWebCam* webcam = m_pWebCam;
        // A writer is attached only when recording is on and one exists; the lambda checks
        // m_bRecordReceived again at each paint.
        if (webcam->m_bRecordReceived && webcam->GetReceivedWriter())
            ReceivedHolder().AttachWriter(
                [webcam] { return webcam->m_bRecordReceived ? webcam->GetReceivedWriter() : nullptr; });
        ReceivedHolder().Redraw();
    } else {
        const CxImage& image = m_pWebCam->GetSentImage();
        width = static_cast<long>(image.GetWidth());
        height = static_cast<long>(image.GetHeight());
        quality = image.GetJpegQuality();
        // The rate the own camera is sent at: the frame timer's.
        rate = m_nTimerPeriod ? 1000.0 / m_nTimerPeriod : 0;
        if (m_bRecordingControlsFresh)
            Enable(m_hWnd, IDC_WEBCAM_LEFT_SAVE, TRUE);
    }
    // snprintf truncates to the 64-byte buffer, so a long title cannot overrun it.
    char text[64];
    std::snprintf(text, sizeof text, "%ld", width);
    SetText(m_hWnd, IDC_WEBCAM_WIDTH, text);
    std::snprintf(text, sizeof text, "%ld", height);
    SetText(m_hWnd, IDC_WEBCAM_HEIGHT, text);
    std::snprintf(text, sizeof text, "Webcam (size = %lu)", static_cast<unsigned long>(dwSize));
    SetWindowText(text);
    std::snprintf(text, sizeof text, "%ld", quality);
    SetText(m_hWnd, IDC_WEBCAM_QUALITY, text);
    // %1.0f rounds the rate to whole frames a second, so 3.6 shows as 4.
    std::snprintf(text, sizeof text, "%1.0f", rate);
    SetText(m_hWnd, IDC_WEBCAM_FPS, text);
}

void CWebcamDlg::OnClose()
{
    // Hidden, not destroyed: the next frame finds the window invisible and ends the link, which
    // deletes the window.
    ShowWindow(SW_HIDE);
}

void CWebcamDlg::OnDestroy()
{
    // Zeroing the period makes a later ShowFrame report 0 fps and stops OnSetRate from restarting
    // the timer.
    KillTimer(TIMER_WEBCAM_FRAME);
    m_nTimerPeriod = 0;
    // The sources and writers are lambdas that call into the camera object, so they are cleared
    // before the pictures go.
    m_LeftHolder.SetImageSource(nullptr);
    m_RightHolder.SetImageSource(nullptr);
    m_LeftHolder.AttachWriter(nullptr);
    m_RightHolder.AttachWriter(nullptr);
    CDialog::OnDestroy();
}

void CWebcamDlg::PostNcDestroy()
{
    // The object deletes itself only when m_bAutoDelete is set; otherwise its owner frees it.
    if (m_bAutoDelete)
        delete this;
}
