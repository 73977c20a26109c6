// The main window's side of the chat rooms: the room list and the room window made from the
// server's answers, the room's kinds handed to its window, the Rooms command and entering the
// chosen room.
#include "Voice/SoundConnector.h"
#include "app/MainFrame.h"
#include "app/rooms/ChatRoomListDlg.h"
#include "app/rooms/PMDlg.h"
#include "app/rooms/RoomVoiceLink.h"
#include "app/rooms/RoomWebcamShare.h"
#include "filetransfer/FileClaims.h"
#include "network/MsgChatRoom.h"
#include "network/ServerConnection.h"

HWND CMainFrame::ChatRoomHandle() const { return m_pChatRoomDlg ? m_pChatRoomDlg->m_hWnd : nullptr; }

void CMainFrame::OnChatroomList(CMessage& message)
{
    auto* list = dynamic_cast<CMsgGetChatroomsList*>(&message);
    if (!list)
        return;
    auto* dlg = dynamic_cast<CChatRoomListDlg*>(m_pChatRoomListDlg);
    if (!dlg) {
        delete m_pChatRoomListDlg;
        dlg = new CChatRoomListDlg();
        m_pChatRoomListDlg = dlg;
    }
    dlg->m_hMainWindow = m_hWnd;
    if (!dlg->m_hWnd && !dlg->Create(IDD_CHATROOM_LIST, nullptr))
        return;
    dlg->FillRooms(list->rooms);
    dlg->ShowWindow(SW_SHOW);
}

void CMainFrame::RouteRoomMessage(MsgHolderStruct* holder)
{
    if (auto* room = dynamic_cast<CPMDlg*>(m_pChatRoomDlg); room && room->m_hWnd)
        DeliverToChatWindow(room, holder);
}

void CMainFrame::OnRoomsCommand()
{
    if (m_pChatRoomListDlg && m_pChatRoomListDlg->m_hWnd) {
        m_pChatRoomListDlg->ShowWindow(SW_SHOW);
        ::SetActiveWindow(m_pChatRoomListDlg->m_hWnd);
        ::SetForegroundWindow(m_pChatRoomListDlg->m_hWnd);
        return;
    }
    SendMsg(MSG_GET_CHATROOMS_LIST);
}

void CMainFrame::OnEnterRoomCommand()
{
    auto* list = dynamic_cast<CChatRoomListDlg*>(m_pChatRoomListDlg);
    if (!list)
        return;
    const int roomId = list->m_nSelectedRoom;
    const CString roomName = list->m_strSelectedRoom;
    if (list->m_hWnd)
        list->DestroyWindow();
    HWND room = ChatRoomHandle();
    // The room takes the voice and blackboard links. A private call or transfer that holds one
    // is ended only when the user agrees; the room's window claims them for itself when it
    // opens, so nothing is held for it meanwhile.
    if (g_pVoiceLinkDlg && g_pVoiceLinkDlg != room) {
        if (!ClaimVoiceConnector(roomName, TRUE, m_hWnd, nullptr))
            return;
        CloseVoiceConnection();
    }
    if (g_pBoardLinkDlg && g_pBoardLinkDlg != m_pChatRoomDlg) {
        if (ClaimBlackboardConnector(roomName, this, TRUE) != FILE_CLAIM_YES)
            return;
        CancelBlackboardTransfer();
    }
    // The camera flag lets the server take this member's share link later.
    SendMsg(MSG_CHATROOM_ENTER, roomId, RoomCameraFlag());
}

void CMainFrame::OnChatroomEntered(MsgHolderStruct* holder)
{
    auto* answer = dynamic_cast<CMsgChatroomEnterNow*>(holder->message.get());
    if (!answer)
        return;
    auto* room = dynamic_cast<CPMDlg*>(m_pChatRoomDlg);
    if (room && room->m_hWnd) {
        room->EnterRoom(*answer);
        room->ShowWindow(SW_SHOW);
        return;
    }
    if (!room) {
        delete m_pChatRoomDlg;
        room = new CPMDlg();
        m_pChatRoomDlg = room;
    }
    room->m_strVoiceHost = answer->voiceHost;
    room->m_nVoicePort = answer->voicePort;
    room->m_nRoomNumber1 = answer->roomNumber1;
    room->m_nRoomNumber2 = answer->roomNumber2;
    room->m_hMainWindow = m_hWnd;
    room->m_bShowUserNames = m_bShowUsername != FALSE;
    if (!room->CreateRoom() || !room->IsReady()) {
        if (room->m_hWnd)
            room->DestroyWindow();
        if (m_pChatRoomDlg == room) {
            delete room;
            m_pChatRoomDlg = nullptr;
        }
        return;
    }
    room->SetWindowText(answer->title);
    room->SetRoomUsers(answer->users);
    room->ShowWindow(SW_SHOW);
    // The links are claimed once the room shows: a claim may ask the user (a nested loop).
    HWND handle = room->m_hWnd;
    const CString title = answer->title;
    CRoomVoiceLink::Claim(handle, title);
    if (!::IsWindow(handle) || m_pChatRoomDlg != room)
        return;
    if (!g_pBoardLinkDlg)
        ClaimBlackboardConnector(title, room, TRUE);
    if (!::IsWindow(handle) || m_pChatRoomDlg != room)
        return;
    // Without the link the join fails at once and the talk buttons stay grayed.
    room->JoinVoice();
}
