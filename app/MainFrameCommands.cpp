// The main window's commands: the menu bar with its Persian labels, the skin buttons, the
// friends tree's context menu, the tray menu and every command but sign-in and exit. When a
// command may run is decided in one table (app/MainCommandState.h).
#include "app/MainFrame.h"

#include "Voice/MicTestDlg.h"
#include "Voice/VoicePlayerDlg.h"
#include "app/KeyboardWindow.h"
#include "app/MainCommandState.h"
#include "app/MainMenuLabels.h"
#include "app/MenuItemPainter.h"
#include "app/OpenChatRequest.h"
#include "app/PersianLiteral.h"
#include "app/ProfilePage.h"
#include "app/StatusSelector.h"
#include "app/TrayMenu.h"
#include "app/VelorApp.h"
#include "Voice/SoundConnector.h"
#include "network/MessageKinds.h"
#include "network/ServerConnection.h"
#include "network/UserInfo.h"
#include "platform/controls/menu.h"

#include <cstring>

namespace {

// Background and text colours handed to the menu bar in BuildMenuBar.
constexpr COLORREF kMenuBarBackground = RGB(0x90, 0xAE, 0x93);
constexpr COLORREF kMenuBarText = RGB(0, 0, 0);

// One skin button: the command it sends, where it sits on the background bitmap, and its tooltip,
// which LayoutSkin passes through PersianLiteral.
struct SkinButton {
    UINT command;
    RECT rect;  // in the background bitmap's client coordinates
    const WCHAR* tip;
};

const SkinButton kSkinButtons[] = {
    {ID_SKIN_MINIMIZE, {274, 19, 289, 34}, u"کوچک کردن"},
    {ID_CMD_CLOSE, {289, 19, 304, 34}, u"بستن"},
    {ID_CMD_HELP, {17, 66, 59, 107}, u"راهنما"},
    {ID_CMD_SEND_MESSAGE, {103, 66, 145, 107}, u"ارسال پیام"},
    {ID_CMD_ROOMS, {60, 66, 102, 107}, u"اتاق‌های گفتگو"},
    {ID_CMD_LOGIN, {146, 66, 188, 107}, u"ورود"},
};

// The friends tree's area, where a press does not drag the window.
constexpr RECT kFriendsTreeArea{9, 38, 309, 511};

// Alt with a letter opens a top item: the keys of the letters the Persian labels begin with
// on a Persian keyboard.
struct Mnemonic {
    // Virtual-key code, compared after MenuBarMnemonic folds a lowercase letter to uppercase;
    // index is the top item it opens.
    UINT key;
    int index;
};
constexpr Mnemonic kMnemonics[] = {
    {'A', 0}, {'N', 1}, {'W', 2}, {0xC0, 3}, {'K', 4}, {'V', 5},
};

// Finds the CMainFrame behind a window handle for the bar and tree callbacks. It is null when the
// handle has no permanent CWnd or belongs to another class, and every caller then does nothing.
CMainFrame* FrameOf(HWND owner)
{
    return dynamic_cast<CMainFrame*>(CWnd::FromHandlePermanent(owner));
}

// Copies top label `index` into the bar's buffer, cut to size - 1 bytes and always terminated.
// With size 4 and a 10-byte label, 3 bytes and a terminator are written; with size 1, only the
// terminator; with size 0 or less, nothing.
void MenuBarText(HWND, int index, char* buffer, int size)
{
    if (size <= 0)
        return;
    const CString& label = MenuLabelText(index);
    const int length = label.GetLength() < size - 1 ? label.GetLength() : size - 1;
    std::memcpy(buffer, static_cast<LPCSTR>(label), static_cast<size_t>(length));
    buffer[length] = '\0';
}

void MenuBarPopup(HWND owner, HMENU menu)
{
    CMainFrame* frame = FrameOf(owner);
    if (!frame)
        return;
    // Runs each time a bar popup opens, so enabling follows the current state. Separators (id 0)
    // and submenus (id -1) are skipped; every other item is enabled or greyed by the same check
    // OnMenuCommand makes.
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        const UINT id = ::GetMenuItemID(menu, i);
        if (id == 0 || id == static_cast<UINT>(-1))
            continue;
        ::EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (frame->IsCommandEnabled(id) ? MF_ENABLED : MF_GRAYED));
    }
}

// Folds a lowercase letter to uppercase before the lookup, so Alt+n and Alt+N both give index 1;
// *index is written only on a match.
BOOL MenuBarMnemonic(HWND, UINT key, int* index)
{
    if (key >= 'a' && key <= 'z')
        key -= 'a' - 'A';
    for (const Mnemonic& m : kMnemonics)
        if (m.key == key) {
            *index = m.index;
            return TRUE;
        }
    return FALSE;
}

// Returns TRUE only when the main frame is found and its selected friend is an openable selection;
// returns FALSE with no owner or no frame.
BOOL TreeMenuVeto(CWnd* owner)
{
    CMainFrame* frame = owner ? FrameOf(owner->m_hWnd) : nullptr;
    return frame && IsOpenableSelection(SelectionOf(frame->GetFriends().GetSelectedUser()));
}

// Before the tree's menu shows, stores the name the Show profile item will carry: the friend's
// info1, or its name when info1 is empty, or empty with no selection. It then makes the item
// owner-drawn with label 24 as its data, so MenuItemText appends that name.
void TreeMenuPrepare(CWnd* owner, HMENU menu)
{
    CMainFrame* frame = owner ? FrameOf(owner->m_hWnd) : nullptr;
    if (!frame)
        return;
    const CUserInfo* selected = frame->GetFriends().GetSelectedUser();
    frame->m_strProfileName = selected ? (selected->info1.IsEmpty() ? selected->name : selected->info1) : CString();
    ::ModifyMenuA(menu, ID_CMD_SHOW_PROFILE, MF_BYCOMMAND | MF_OWNERDRAW, ID_CMD_SHOW_PROFILE,
                  reinterpret_cast<LPCSTR>(static_cast<INT_PTR>(MENU_LABEL_SHOW_PROFILE)));
}

// Makes every item of the menu that has a label owner-drawn, with its label index as data.
void MakeOwnerDrawn(HMENU menu)
{
    // Items for which MenuLabelIndexOf gives -1 keep their own text and stay as they are.
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        const UINT id = ::GetMenuItemID(menu, i);
        const int label = MenuLabelIndexOf(id, false, false);
        if (label >= 0)
            ::ModifyMenuA(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_OWNERDRAW, id,
                          reinterpret_cast<LPCSTR>(static_cast<INT_PTR>(label)));
    }
}

}  // namespace

// Built anew on each call from the sign-in state, the friends selection, the own account, and the
// open voice-link and room windows, so every enable check sees the present state.
MainCommandState CMainFrame::CommandState()
{
    MainCommandState state;
    state.signedIn = IsSignedIn() != FALSE;
    state.selection = SelectionOf(m_Friends.GetSelectedUser());
    state.ownGroupId = g_OwnUserInfo.groupId;
    state.ownName = g_OwnUserInfo.name;
    state.voiceLinkHeld = g_pVoiceLinkDlg != nullptr;
    state.roomWindowOpen = m_pChatRoomDlg != nullptr;
    return state;
}

BOOL CMainFrame::IsCommandEnabled(UINT commandId)
{
    return IsMainCommandEnabled(CommandState(), commandId);
}

// Registers each skin button with its tooltip, then marks the friends tree's area as one where a
// press does not drag the window.
void CMainFrame::LayoutSkin()
{
    for (const SkinButton& b : kSkinButtons)
        AddSkinButton(b.command, FALSE, b.rect, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, PersianLiteral(b.tip));
    m_rcNoDrag1 = kFriendsTreeArea;
}

void CMainFrame::BuildMenuBar()
{
    // Configures the bar only once its window exists. The owner handle is set first because the
    // text and popup callbacks find this frame through it with FrameOf.
    if (m_MenuBar.m_hWnd) {
        m_MenuBar.SetOwnerWnd(m_hWnd);
        m_MenuBar.SetColors(kMenuBarBackground, kMenuBarText);
        m_MenuBar.SetLeftToRight(FALSE);
        m_MenuBar.SetTextCallback(MenuBarText);
        m_MenuBar.SetPopupCallback(MenuBarPopup);
        m_MenuBar.SetMnemonicCallback(MenuBarMnemonic);
        if (HMENU bar = m_MenuBar.LoadMenu(IDR_MENU_BAR)) {
            // The top items are labels 0 to 5 (the bar asks the text callback for them).
            for (int top = 0; top < ::GetMenuItemCount(bar); ++top) {
                // Each popup's items become owner-drawn first. The top item is then rewritten as
                // an owner-drawn popup whose data is its position, and BuildButtons runs on the
                // rewritten bar.
                HMENU popup = ::GetSubMenu(bar, top);
                MakeOwnerDrawn(popup);
                ::ModifyMenuA(bar, static_cast<UINT>(top), MF_BYPOSITION | MF_POPUP | MF_OWNERDRAW,
                              reinterpret_cast<UINT_PTR>(popup), reinterpret_cast<LPCSTR>(static_cast<INT_PTR>(top)));
            }
            m_MenuBar.BuildButtons();
        }
    }
    // Sets the tree's context-menu callbacks: TreeMenuVeto judges the selection, and
    // TreeMenuPrepare sets the profile name and item before the menu shows.
    if (m_TreeFriends.m_hWnd) {
        m_TreeFriends.SetVetoCallback(TreeMenuVeto);
        m_TreeFriends.SetMenuCallback(TreeMenuPrepare);
    }
}

// WM_MEASUREITEM is measured, and any other message is read as WM_DRAWITEM. Items that are not
// menu items return FALSE and are left to others. The text is MenuItemText with the current
// profile name, in the Persian font.
BOOL CMainFrame::OnMenuItemOwnerDraw(UINT message, LPARAM lParam)
{
    if (message == WM_MEASUREITEM) {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (item->CtlType != ODT_MENU)
            return FALSE;
        MeasureMenuLabel(item, MenuItemText(MenuLabelOf(item->itemID, item->itemData), m_strProfileName), g_PersianFontA);
        return TRUE;
    }
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (item->CtlType != ODT_MENU)
        return FALSE;
    DrawMenuLabel(item, MenuItemText(MenuLabelOf(item->itemID, item->itemData), m_strProfileName), g_PersianFontA);
    return TRUE;
}

int CMainFrame::MenuLabelOf(UINT commandId, ULONG_PTR itemData) const
{
    // Login and Show username follow the state; the tray's sign-in item got its label when the
    // menu was made.
    if (commandId == ID_CMD_LOGIN || commandId == ID_CMD_SHOW_USERNAME)
        return MenuLabelIndexOf(commandId, IsSignedIn() != FALSE, m_bShowUsername != FALSE);
    return static_cast<int>(itemData);
}

// Accelerators, skin buttons and menu items all pass this check first. Ids not listed in the
// switch return FALSE and are left unhandled here.
BOOL CMainFrame::OnMenuCommand(UINT id)
{
    if (!IsCommandEnabled(id))
        return TRUE;  // greyed: its accelerator and button do nothing
    switch (id) {
    case ID_CMD_DISCONNECT:
        CloseServerConnection();
        return TRUE;
    case ID_CMD_DELETE_FRIEND:
        DeleteSelectedFriend();
        return TRUE;
    case ID_CMD_SEND_MESSAGE:
        if (const CUserInfo* selected = m_Friends.GetSelectedUser())
            PostOpenChatWindow(m_hWnd, selected->name);
        return TRUE;
    case ID_CMD_OFFLINE_MESSAGES:
    case ID_CMD_OPTIONS:
        return TRUE;  // offline messages come from the server by themselves
    // After the toggle, MenuLabelOf gives this item the other label (18 or 19); the friend list is
    // marked changed and redrawn so the names shown switch too.
    case ID_CMD_SHOW_USERNAME:
        m_bShowUsername = !m_bShowUsername;
        m_Friends.SetChanged();
        m_Friends.RedrawMainWindow();
        return TRUE;
    case ID_CMD_KEYBOARD:
        ShowKeyboardWindow(this);
        return TRUE;
    case ID_CMD_PLAY_VOICE:
        ShowVoicePlayerWindow();
        return TRUE;
    case ID_CMD_TEST_AUDIO:
        ShowMicTestDialog();
        return TRUE;
    case ID_CMD_SHOW_PROFILE:
        if (const CUserInfo* selected = m_Friends.GetSelectedUser())
            OpenProfilePage(g_nServerIndex, selected->name, selected->groupId);
        return TRUE;
    case ID_CMD_ROOMS:
        OnRoomsCommand();
        return TRUE;
    case ID_CMD_ENTER_ROOM:
        OnEnterRoomCommand();
        return TRUE;
    case IDC_STATUS_COMBO:
        // Only the selection change reaches here (notification 1, CBN_SELCHANGE).
        SendOwnStatus(m_StatusCombo.GetCurSel());
        return TRUE;
    default:
        return FALSE;
    }
}

// The delete request is sent with the name before the record is removed, since the name is read
// from it. With no selection nothing is sent or removed.
void CMainFrame::DeleteSelectedFriend()
{
    const CUserInfo* selected = m_Friends.GetSelectedUser();
    if (!selected)
        return;
    SendMsg(MSG_DELETE_FRIEND, static_cast<LPCSTR>(selected->name));
    m_Friends.RemoveSelectedUser();
    m_Friends.SetChanged();
    m_Friends.RedrawMainWindow();
}

// ShowVoicePlayer returns a window only when it makes one. Otherwise an already open player is
// looked up by its window class, then restored, brought forward and repainted.
void CMainFrame::ShowVoicePlayerWindow()
{
    if (CVoicePlayerDlg* player = ShowVoicePlayer()) {
        ::RedrawWindow(player->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return;
    }
    // One is open already: bring it up.
    if (HWND open = ::FindWindowA("QuillantroVelorVoicePlayer", nullptr)) {
        ::ShowWindow(open, SW_SHOWNORMAL);
        ::SetForegroundWindow(open);
        ::RedrawWindow(open, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

// The sign-in state is read once and given to both the menu and the command runner, so the sign-in
// item's label and its action agree.
void CMainFrame::ShowTrayMenu()
{
    const bool signedIn = IsSignedIn() != FALSE;
    RunTrayCommand(m_hWnd, TrackTrayMenu(m_hWnd, signedIn), signedIn);
}

void CMainFrame::ShowAboutBox() {}
