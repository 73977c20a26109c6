// CChatRoomListDlg: the rooms the server offers (kind 24), one root item per room in tree 1007
// (its name as the text, its number as the item data). Choosing a room (Enter or a double
// click) keeps its number and name and posts the enter-room command (33012) to the main window,
// which sends the request; Cancel destroys the window. Template 185 on bitmap 175; one object,
// held by the main window, whose window is made again on a later kind 24 once destroyed.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "GUIClasses/TreeCtrlPro.h"
#include "network/ChatRoomInfo.h"

#include <vector>

#define IDD_CHATROOM_LIST 185
#define IDC_ROOM_TREE 1007
#define IDB_ROOM_LIST_BACKGROUND 175
#define ID_ENTER_CHATROOM 33012

class CChatRoomListDlg : public CMyDialog {
public:
    CChatRoomListDlg();
    ~CChatRoomListDlg() override;

    // Replaces the tree's rooms with these, in order.
    void FillRooms(const std::vector<CChatRoomInfo>& rooms);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    CBitmap* GetBackgroundBitmap() override;
    // The list has no other looks: its one button is drawn by the background.
    CBitmap* GetHoverBitmap() override { return nullptr; }
    CBitmap* GetPressedBitmap() override { return nullptr; }
    CBitmap* GetGrayedBitmap() override { return nullptr; }
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT) override { return TRUE; }

    // The room chosen last; the main window reads them on 33012.
    int m_nSelectedRoom = 0;
    CString m_strSelectedRoom;
    // Where 33012 goes (the main window).
    HWND m_hMainWindow = nullptr;
    CTreeCtrlPro m_RoomTree;

protected:
    afx_msg void OnDestroy();
    afx_msg void OnRoomDoubleClick(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()

private:
    HICON m_hIcon = nullptr;
};
