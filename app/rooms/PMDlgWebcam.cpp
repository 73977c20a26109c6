// The chat room window's webcam share: the share button, the share window's requests, the end of
// the share link, the talk button that sends the frames, and the permission that enables the
// share controls. Why the talk button and not the permission drives the frames is said in
// RoomWebcamShare.h.
#include "app/rooms/PMDlg.h"

#include "Webcam/WebcamConnector.h"
#include "app/rooms/RoomWebcamShare.h"

BOOL CPMDlg::CanOpenShareWindow()
{
    CRoomShareWindow* share = GetRoomShareWindow();
    return share && !share->Exists();
}

void CPMDlg::OnShareWebcam()
{
    HWND self = m_hWnd;
    CRoomShareWindow* share = GetRoomShareWindow();
    if (!self || !share || share->Exists())
        return;
    // The room takes the webcam link first; a private conversation that holds it keeps it unless
    // the person agrees.
    if (!GetWebcamConnector().AskAccept(TRUE, "", self))
        return;
    if (!::IsWindow(self) || !share->Open(self)) {
        if (::IsWindow(self) && g_pWebcamLinkDlg == self)
            GetWebcamConnector().Stop();
        return;
    }
    m_bShownWebcamAllowed = m_Model.m_bWebcamAllowed;
    share->EnableControls(m_Model.m_bWebcamAllowed);
    ShowShareTalking();
    UpdateButtonStates();
    // The server takes a share link only from a member whom the room lets share and who has a
    // camera; until then the window stays, its share controls waiting for the permission, rather
    // than open a link the server closes at once.
    if (m_Model.m_bWebcamAllowed && RoomCameraFlag())
        ShareWebcamToRoom(self, TRUE);
}

void CPMDlg::OnWebcamShareRequest(BOOL start)
{
    if (m_bDestroying || !m_hWnd)
        return;
    ShareWebcamToRoom(m_hWnd, start);
}

void CPMDlg::OnWebcamLinkClosed()
{
    // The server ended the share (or never took it): the share window goes, from the room's own
    // queue rather than inside the link's notice.
    if (!m_bDestroying && m_hWnd)
        PostMessage(WM_ROOM_CLOSE_SHARE, 0, 0);
}

void CPMDlg::CloseShareWindow()
{
    if (CRoomShareWindow* share = GetRoomShareWindow(); share && share->Exists())
        share->Close();
    if (m_hWnd) {
        UpdateButtonStates();
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CPMDlg::StartTalking()
{
    CMessageDlg::StartTalking();
    m_bShareTalking = TRUE;
    ShowShareTalking();
}

void CPMDlg::StopTalking()
{
    m_bShareTalking = FALSE;
    ShowShareTalking();
    CMessageDlg::StopTalking();
}

void CPMDlg::ShowShareTalking()
{
    // Told whether or not the window exists: the share window keeps it for its next opening, so a
    // talk that ended while it was closed must reach it too.
    CRoomShareWindow* share = GetRoomShareWindow();
    if (!share)
        return;
    if (m_bShareTalking)
        share->StartFrameTimer();
    else
        share->StopFrameTimer();
}

void CPMDlg::SetWebcamAllowed(BOOL allowed)
{
    m_Model.m_bWebcamAllowed = allowed != FALSE;
    ShowShareControls(true);
}

void CPMDlg::ShowShareControls(bool always)
{
    if (!always && m_bShownWebcamAllowed == m_Model.m_bWebcamAllowed)
        return;
    m_bShownWebcamAllowed = m_Model.m_bWebcamAllowed;
    // Taking the permission away while sharing acts as "Stop Sharing" in the share window.
    if (CRoomShareWindow* share = GetRoomShareWindow(); share && share->Exists())
        share->EnableControls(m_bShownWebcamAllowed);
    if (m_hWnd)
        UpdateButtonStates();
}

void CPMDlg::ReleaseWebcamShare(HWND self)
{
    // The share window is the room's child: it goes with the room, and its camera with it. The
    // link ends only when the room holds it.
    if (CRoomShareWindow* share = GetRoomShareWindow(); share && share->Exists())
        share->Close();
    if (self && g_pWebcamLinkDlg == self)
        GetWebcamConnector().Stop();
}
