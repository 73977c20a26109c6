// The chat room list.
#include "app/rooms/ChatRoomListDlg.h"

#include "GUIClasses/FarsiEdit.h"
#include "GUIClasses/MyAppMessages.h"
#include "platform/res/resource.h"

namespace {

// One background bitmap shared by all list objects. uses counts the live objects: the first
// constructor loads the bitmap and the last destructor deletes it.
struct ListSkin {
    CBitmap background;
    int uses = 0;
} g_skin;

constexpr COLORREF kBackground = RGB(218, 218, 210);
// Where LayoutSkin places the close (IDCANCEL) skin button.
constexpr RECT kCloseRect{289, 14, 303, 28};
constexpr int kAppIcon = 128;

}  // namespace

BEGIN_MESSAGE_MAP(CChatRoomListDlg, CMyDialog)
    ON_WM_DESTROY()
    ON_NOTIFY(NM_DBLCLK, IDC_ROOM_TREE, &CChatRoomListDlg::OnRoomDoubleClick)
END_MESSAGE_MAP()

CChatRoomListDlg::CChatRoomListDlg() : CMyDialog(IDD_CHATROOM_LIST, nullptr)
{
    m_clrControlBack = kBackground;
    m_clrFill = kBackground;
    // Post-increment: only the object that finds the count at 0 loads the bitmap, so two live
    // lists share one bitmap.
    if (g_skin.uses++ == 0)
        g_skin.background.LoadBitmap(IDB_ROOM_LIST_BACKGROUND);
}

CChatRoomListDlg::~CChatRoomListDlg()
{
    if (--g_skin.uses == 0)
        g_skin.background.DeleteObject();
}

void CChatRoomListDlg::DoDataExchange(CDataExchange* dx)
{
    CMyDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ROOM_TREE, m_RoomTree);
}

BOOL CChatRoomListDlg::OnInitDialog()
{
    CMyDialog::OnInitDialog();
    SetWindowText("Chat rooms");
    if (m_RoomTree.m_hWnd) {
        m_RoomTree.SetBkColor(kBackground);
        // The layer is an older system for the program: the embedded Persian font.
        HFONT font = g_hFirstSharedFont ? g_hFirstSharedFont : CFarsiEdit::SharedFont();
        m_RoomTree.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The icon comes from the executable's own resources and serves as both the big and the small
    // window icon; OnDestroy destroys it.
    m_hIcon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kAppIcon));
    if (m_hIcon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
    return TRUE;
}

// Null when the shared bitmap has no handle.
CBitmap* CChatRoomListDlg::GetBackgroundBitmap() { return g_skin.background.m_hObject ? &g_skin.background : nullptr; }

void CChatRoomListDlg::LayoutSkin()
{
    AddSkinButton(IDCANCEL, FALSE, kCloseRect, FALSE, FALSE, FALSE, SKIN_STATE_NORMAL, nullptr);
}

void CChatRoomListDlg::FillRooms(const std::vector<CChatRoomInfo>& rooms)
{
    if (!m_RoomTree.m_hWnd)
        return;
    m_RoomTree.DeleteAllItems();
    for (const CChatRoomInfo& room : rooms) {
        HTREEITEM item = m_RoomTree.InsertItem(room.name, TVI_ROOT, TVI_LAST);
        // The room number goes through uint32_t both here and in OnOK, so a negative number
        // survives the item data. For example, -1 is stored as 0xFFFFFFFF and read back as -1.
        m_RoomTree.SetItemData(item, DWORD_PTR(uint32_t(room.roomNumber)));
    }
    ::InvalidateRect(m_RoomTree.m_hWnd, nullptr, TRUE);
}

void CChatRoomListDlg::OnRoomDoubleClick(NMHDR*, LRESULT* result)
{
    // A double click takes the same IDOK path as Enter. Posting lets the notification return
    // before OnOK runs.
    PostMessage(WM_COMMAND, IDOK, 0);
    if (result)
        *result = 0;
}

void CChatRoomListDlg::OnOK()
{
    HTREEITEM item = m_RoomTree.m_hWnd ? m_RoomTree.GetSelectedItem() : nullptr;
    if (!item)
        return;  // nothing chosen: the list stays
    m_nSelectedRoom = int32_t(uint32_t(m_RoomTree.GetItemData(item)));
    m_strSelectedRoom = m_RoomTree.GetItemText(item);
    // The main window reads m_nSelectedRoom and m_strSelectedRoom when the posted command arrives,
    // so both are set before the post.
    if (m_hMainWindow)
        ::PostMessageA(m_hMainWindow, WM_COMMAND, ID_ENTER_CHATROOM, 0);
    CMyDialog::OnOK();
}

// Cancel destroys the window directly instead of going through CMyDialog::OnCancel; the object
// itself stays with the main window.
void CChatRoomListDlg::OnCancel() { DestroyWindow(); }

void CChatRoomListDlg::OnDestroy()
{
    // The handle is cleared after the icon is destroyed, so a window made again from the same
    // object loads a fresh icon.
    if (m_hIcon) {
        ::DestroyIcon(m_hIcon);
        m_hIcon = nullptr;
    }
    CMyDialog::OnDestroy();
}
