// The main window: initialisation, connection events, sign-out, the tray icon, its own messages
// and its destruction.
#include "app/MainFrame.h"

#include "GUIClasses/MyAppMessages.h"
#include "app/FriendStatusAlertDlg.h"
#include "app/IMDlg.h"
#include "app/LoginDlg.h"
#include "app/NotificationSounds.h"
#include "app/OpenChatRequest.h"
#include "app/PersianLiteral.h"
#include "app/VelorApp.h"
#include "Voice/SoundConnector.h"
#include "Webcam/WebcamConnector.h"
#include "filetransfer/FileConnector.h"
#include "network/ServerConnection.h"
#include "platform/controls/accel.h"
#include "platform/controls/menu.h"
#include "platform/display/shellapi.h"
#include "platform/res/resource.h"
#include "platform/win/winbase.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Module-wide state of the main window: set once during destruction.
BOOL g_bClosing = FALSE;
BOOL g_bDestroyed = FALSE;

// The four skins, shared by every main window: the first loads them, the last deletes them.
CBitmap g_bmMainBackground, g_bmMainHover, g_bmMainPressed, g_bmMainGrayed;

BOOL VoiceLinkHeld()
{
    return g_pVoiceLinkDlg != nullptr;
}

// The status selector's entries, in the order of the states they send.
const char* const kStatusNames[] = {"Available", "Busy", "On the phone", "Not at desk"};

}  // namespace

int CMainFrame::s_nInstances = 0;

BEGIN_MESSAGE_MAP(CMainFrame, CMyDialog)
    ON_WM_DESTROY()
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CMainFrame::CMainFrame(CWnd* parent)
    : CMyDialog(IDD_MAIN_DIALOG, parent), m_TreeFriends(m_Friends), m_crTreeBack(RGB(203, 204, 205))
{
    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP_ICON));
    if (s_nInstances++ == 0) {
        g_bmMainBackground.LoadBitmap(IDB_MAIN_BACKGROUND);
        g_bmMainHover.LoadBitmap(IDB_MAIN_HOVER);
        g_bmMainPressed.LoadBitmap(IDB_MAIN_PRESSED);
        g_bmMainGrayed.LoadBitmap(IDB_MAIN_GRAYED);
    }
    // A new main window starts a new life of the program (tests make several in one process).
    g_bClosing = FALSE;
    g_bDestroyed = FALSE;
}

CMainFrame::~CMainFrame()
{
    if (m_pChatRoomDlg) {
        if (m_pChatRoomDlg->m_hWnd)
            m_pChatRoomDlg->DestroyWindow();
        delete m_pChatRoomDlg;
        m_pChatRoomDlg = nullptr;
    }
    for (CDialog** owned : {&m_pPalvornDlg, &m_pSavedMessagesDlg, &m_pOfflineMessageDlg, &m_pChatRoomListDlg, &m_pHelpDlg}) {
        if (*owned) {
            if ((*owned)->m_hWnd)
                (*owned)->DestroyWindow();
            delete *owned;
            *owned = nullptr;
        }
    }
    delete m_pSignInPanel;
    m_pSignInPanel = nullptr;
    if (m_hAccel)
        DestroyAcceleratorTable(m_hAccel);
    if (m_hIcon)
        DestroyIcon(m_hIcon);
    if (--s_nInstances == 0) {
        g_bmMainBackground.DeleteObject();
        g_bmMainHover.DeleteObject();
        g_bmMainPressed.DeleteObject();
        g_bmMainGrayed.DeleteObject();
    }
}

CBitmap* CMainFrame::GetBackgroundBitmap() { return &g_bmMainBackground; }
CBitmap* CMainFrame::GetHoverBitmap() { return &g_bmMainHover; }
CBitmap* CMainFrame::GetPressedBitmap() { return &g_bmMainPressed; }
CBitmap* CMainFrame::GetGrayedBitmap() { return &g_bmMainGrayed; }

void CMainFrame::DrawExtra(CDC*, CDC* memoryDC)
{
    if (!memoryDC || !m_OwnStatusBitmap.m_hObject)
        return;
    CDC source;
    source.CreateCompatibleDC(memoryDC);
    CBitmap* old = source.SelectObject(&m_OwnStatusBitmap);
    BITMAP bm{};
    m_OwnStatusBitmap.GetBitmap(&bm);
    memoryDC->BitBlt(MAIN_OWN_STATUS_AT.x, MAIN_OWN_STATUS_AT.y, bm.bmWidth, bm.bmHeight, &source, 0, 0, SRCCOPY);
    source.SelectObject(old);
}

CConnectingDlg* CMainFrame::GetSignInPanel()
{
    return m_pSignInPanel && m_pSignInPanel->m_hWnd ? m_pSignInPanel : nullptr;
}

BOOL CMainFrame::IsClosing()
{
    return g_bClosing;
}

BOOL CMainFrame::OnInitDialog()
{
    // The shared tooltip: every skinned window's tips go through it, and the application relays
    // every message to it.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(g_PersianFontB)), FALSE);
    if (!g_hToolTipWnd || !IsWindow(g_hToolTipWnd)) {
        g_hToolTipWnd = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
        if (g_hToolTipWnd)
            ::SendMessageA(g_hToolTipWnd, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(g_PersianFontB)), FALSE);
    }

    CMyDialog::OnInitDialog();
    ModifyStyle(0, WS_SYSMENU | WS_MINIMIZEBOX);
    SetWindowText("Velor");
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    if (HMENU sysMenu = GetSystemMenu(m_hWnd, FALSE)) {
        char about[256] = {};
        if (LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, about, sizeof about) > 0) {
            AppendMenuA(sysMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(sysMenu, MF_STRING, IDM_ABOUTBOX, about);
        }
        DeleteMenu(sysMenu, SC_MAXIMIZE, MF_BYCOMMAND);
        EnableMenuItem(sysMenu, SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(sysMenu, SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
    }

    m_Settings.Load();
    m_Settings.SetUnstorableNotice([this](const CString&) {
        CMyAppMessages::ShowAppMessage(this, PersianLiteral(u"این تنظیم تنها تا پایان این اجرا نگه داشته می‌شود."),
                                       "Warning", 0, TRUE);
    });
    {
        BOOL absent = FALSE;
        CString index = m_Settings.GetSetting("LastSelectedServer", &absent);
        g_nServerIndex = ValidServerIndex(absent ? 0 : atoi(index));
    }

    InitServerConnection(m_hWnd);

    // The friends tree comes before the sign-in panel, which is its child.
    m_Friends.SetMainWindow(m_hWnd);
    m_TreeFriends.CreateTree(MAIN_TREE_RECT, this, g_NewerWindows, &g_PersianFontB);
    m_TreeFriends.SetBkColor(m_crTreeBack);
    ShowSignInPanel();
    SetOwnStatusBitmap(IDB_OWN_STATUS_OFFLINE);
    LoadAcceleratorTable(IDR_ACCEL_SIGNED_OUT);

    if (CWnd* bar = GetDlgItem(IDC_FLOATING_MENU))
        m_MenuBar.SubclassWindow(bar->m_hWnd);
    BuildMenuBar();

    SetVoiceLinkHeldQuery(&VoiceLinkHeld);
    g_pPlayVoiceLinkSound = &PlaySoundEvent;
    g_pPlayWebcamLinkSound = &PlaySoundEvent;
    StartSoundThread();
    CFriendStatusAlertDlg::SetAlertFont(g_PersianFontA);

    UpdateTrayIcon(IDI_TRAY_SIGNED_OUT);

    if (CWnd* combo = GetDlgItem(IDC_STATUS_COMBO)) {
        m_StatusCombo.SubclassWindow(combo->m_hWnd);
        CBitmap images;
        images.LoadBitmap(IDB_STATUS_IMAGES);
        m_StatusImages.Create(18, 18, ILC_COLOR24 | ILC_MASK, 4, 0);
        ImageList_AddMasked(m_StatusImages, static_cast<HBITMAP>(images.m_hObject), RGB(255, 0, 255));
        m_StatusCombo.SetImageList(m_StatusImages);
        m_StatusCombo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(g_PersianFontA)), FALSE);
        for (int i = 0; i < 4; ++i) {
            CString text = kStatusNames[i];
            COMBOBOXEXITEM item{};
            item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
            item.iItem = i;
            item.pszText = text.GetBuffer(0);
            item.iImage = i;
            item.iSelectedImage = i;
            m_StatusCombo.InsertItem(&item);
            text.ReleaseBuffer();
        }
        m_StatusCombo.SetCurSel(0);
        m_StatusCombo.ShowWindow(SW_HIDE);
    }
    return TRUE;
}

void CMainFrame::LoadAcceleratorTable(UINT id)
{
    if (m_hAccel)
        DestroyAcceleratorTable(m_hAccel);
    m_hAccel = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
    m_nAcceleratorId = id;
}

void CMainFrame::SetOwnStatusBitmap(UINT id)
{
    m_OwnStatusBitmap.DeleteObject();
    m_OwnStatusBitmap.LoadBitmap(id);
    m_nOwnStatusBitmapId = id;
    if (m_hWnd)
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE);
}

void CMainFrame::ShowSignInPanel()
{
    if (GetSignInPanel())
        return;
    delete m_pSignInPanel;
    m_pSignInPanel = new CConnectingDlg(&m_TreeFriends, ID_RELOGIN, m_hWnd);
    if (!m_pSignInPanel->CreatePanel()) {
        delete m_pSignInPanel;
        m_pSignInPanel = nullptr;
        return;
    }
    m_pSignInPanel->ShowWindow(SW_SHOWNORMAL);
}

void CMainFrame::HideSignInPanel()
{
    CConnectingDlg* panel = GetSignInPanel();
    if (!panel)
        return;
    m_TreeFriends.EnableWindow(TRUE);
    SetActiveWindow();
    SetForegroundWindow();
    panel->DestroyWindow();
    delete m_pSignInPanel;
    m_pSignInPanel = nullptr;
}

void CMainFrame::UpdateTrayIcon(UINT iconId)
{
    NOTIFYICONDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = m_hWnd;
    data.uID = TRAY_ICON_ID;
    if (iconId == 0) {
        if (m_nTrayIconId != 0)
            Shell_NotifyIcon(NIM_DELETE, &data);
        m_nTrayIconId = 0;
        m_bTrayIconShown = FALSE;
        return;
    }
    data.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(iconId));
    m_nTrayIconId = iconId;
    if (m_bTrayIconShown) {
        data.uFlags = NIF_ICON;
        if (Shell_NotifyIcon(NIM_MODIFY, &data))
            return;
        // The tray host went away with the icon: added again below, once one runs.
    }
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    strncpy(data.szTip, TRAY_TIP, sizeof data.szTip - 1);
    // Without a tray host there is no icon; the window goes on without one until a host
    // starts ("TaskbarCreated").
    m_bTrayIconShown = Shell_NotifyIcon(NIM_ADD, &data);
}

BOOL CMainFrame::IsTrayIconInTray()
{
    if (!m_bTrayIconShown)
        return FALSE;
    // A change of nothing: it fails only for an icon that its tray host took away with it.
    NOTIFYICONDATA probe{};
    probe.cbSize = sizeof probe;
    probe.hWnd = m_hWnd;
    probe.uID = TRAY_ICON_ID;
    if (!Shell_NotifyIcon(NIM_MODIFY, &probe))
        m_bTrayIconShown = FALSE;
    return m_bTrayIconShown;
}

LRESULT CMainFrame::OnConnectionEvent(WPARAM code, LPARAM param)
{
    switch (code) {
    case CONNECTION_EVENT_CONNECTED:
        // The hello goes out when this returns: the panel's ring turns first.
        TRACE("main window: connected, the wait ends with %d\n", int(WaitForConnectingAnimation(*this)));
        break;
    case CONNECTION_EVENT_FAILED: {
        // Only a sign-in the user is watching is answered; the reconnect timer's attempts
        // fail quietly and the timer goes on.
        CConnectingDlg* panel = GetSignInPanel();
        if (!panel || !panel->IsRunning())
            break;
        StopReconnectTimer();
        HideSignInPanel();
        ShowSignInPanel();
        ShowConnectionFailure(param);
        PostMessage(WM_COMMAND, ID_LOGIN, 0);
        break;
    }
    case CONNECTION_EVENT_CLOSED:
        // Closed by this client (sign-out, a new sign-in, the program's end): the session's
        // password is not kept past it.
        m_strSessionUser.Empty();
        m_strSessionPassword.Empty();
        ResetSignedInState();
        break;
    case CONNECTION_EVENT_SERVER_MESSAGE:
        OnServerMessage(reinterpret_cast<MsgHolderStruct*>(param));
        break;
    case CONNECTION_EVENT_WRITE_SETTING:
        m_Settings.OnWriteSettingEvent(param);
        break;
    case CONNECTION_EVENT_READ_SETTING:
        m_Settings.OnReadSettingEvent(param);
        break;
    case CONNECTION_EVENT_LOST:
        ResetSignedInState();
        if (m_Settings.GetSetting("AutoReconnect") != "0" && !g_bClosing) {
            StartReconnectTimer();
        } else {
            // No reconnect will use them.
            m_strSessionUser.Empty();
            m_strSessionPassword.Empty();
        }
        break;
    default:  // logged in (the answer follows as a message), receive errors
        break;
    }
    return 0;
}

void CMainFrame::CloseOwnedWindows()
{
    auto cancel = [](CDialog* dlg) {
        if (dlg && dlg->m_hWnd)
            dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    };
    cancel(m_pChatRoomListDlg);
    cancel(m_pOfflineMessageDlg);
    // The saved conversation shown is the signed-out user's.
    cancel(m_pSavedMessagesDlg);
    if (m_pChatRoomDlg && m_pChatRoomDlg->m_hWnd)
        m_pChatRoomDlg->DestroyWindow();
    cancel(m_pHelpDlg);
    cancel(m_pPalvornDlg);
}

void CMainFrame::ResetSignedInState()
{
    SetOwnStatusBitmap(IDB_OWN_STATUS_OFFLINE);
    StopReconnectTimer();
    m_KeepAlive.Stop();
    LoadAcceleratorTable(IDR_ACCEL_SIGNED_OUT);

    // Each private window takes itself off g_OpenChatWindows when it is destroyed; one that is
    // still at the head afterwards is taken off here, so the loop always ends.
    while (g_OpenChatWindows.GetSize() > 0) {
        CIMDlg* head = g_OpenChatWindows[0];
        if (head->m_hWnd && IsWindow(head->m_hWnd))
            ::DestroyWindow(head->m_hWnd);
        if (g_OpenChatWindows.GetSize() > 0 && g_OpenChatWindows[0] == head)
            g_OpenChatWindows.RemoveAt(0);
    }
    m_Friends.Clear();
    CloseOwnedWindows();
    m_Friends.Clear();
    // The tree rebuilds at its next paint: it is painted again, so that the friends of the
    // session that ended do not stay on the screen.
    m_Friends.RedrawMainWindow();

    if (m_hWnd) {
        HideSignInPanel();
        ShowSignInPanel();
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE);
        UpdateTrayIcon(IDI_TRAY_SIGNED_OUT);
    }
    if (m_StatusCombo.m_hWnd)
        m_StatusCombo.ShowWindow(SW_HIDE);
}

void CMainFrame::OnTrayNotify(LPARAM mouseMessage)
{
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        ShowWindow(SW_SHOWNORMAL);
        SetForegroundWindow();
        SetActiveWindow();
        if (!IsOnline())
            PostMessage(WM_COMMAND, ID_RELOGIN, 0);
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        PostMessage(WM_SHOW_TRAY_MENU, 0, 0);
    }
}

void CMainFrame::OnOpenChatWindowRequest(LPARAM lParam)
{
    // The message names the friend: a sign-out since it was posted leaves nothing dangling.
    const CString name = TakeOpenChatWindowName(lParam);
    if (name.IsEmpty())
        return;
    CUserInfo* friendRecord = m_Friends.FindUser(name);
    if (!friendRecord || IsGroupHeader(*friendRecord))
        return;
    const CString title = friendRecord->name;
    CMessageDlg* dlg = OpenChatWindow(friendRecord, title, TRUE);
    HWND hDlg = ChatWindowHandle(dlg);
    if (!hDlg || !IsWindow(hDlg))
        return;
    HWND popup = GetLastActivePopup(hDlg);
    ::ShowWindow(popup, SW_SHOWNORMAL);
    ::SetActiveWindow(popup);
    ::SetForegroundWindow(popup);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A tray host started: the icon is added there now.
    static const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    if (message == taskbarCreated && taskbarCreated != 0) {
        if (m_nTrayIconId != 0 && !IsTrayIconInTray()) {
            m_bTrayIconShown = FALSE;
            UpdateTrayIcon(m_nTrayIconId);
        }
        return 0;
    }
    switch (message) {
    case WM_CONNECTION_EVENT:
        return OnConnectionEvent(wParam, lParam);
    case WM_SERVER_MESSAGE:
        OnServerMessage(reinterpret_cast<MsgHolderStruct*>(wParam));
        return 1;
    case WM_OPEN_CHAT_WINDOW:
        OnOpenChatWindowRequest(lParam);
        break;
    case WM_CHATROOM_CLOSED:
        // Only the window the message names (its object in wParam, or its handle in lParam):
        // a newer chat room is never deleted by an old window's last word.
        if (m_pChatRoomDlg && (reinterpret_cast<CDialog*>(wParam) == m_pChatRoomDlg ||
                               (lParam != 0 && reinterpret_cast<HWND>(lParam) == m_pChatRoomDlg->m_hWnd))) {
            if (m_pChatRoomDlg->m_hWnd)
                m_pChatRoomDlg->DestroyWindow();
            delete m_pChatRoomDlg;
            m_pChatRoomDlg = nullptr;
        }
        break;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(lParam);
        break;
    case WM_SHOW_TRAY_MENU:
        ShowTrayMenu();
        break;
    case WM_RESTORE_ACTIVE:
        ::SetActiveWindow(reinterpret_cast<HWND>(lParam));
        break;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(OnQueryDragIcon());
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
        // The menu bar's, the tray's and the tree's owner-drawn items.
        if (OnMenuItemOwnerDraw(message, lParam))
            return TRUE;
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 || HIWORD(wParam) == 1) {
            const UINT id = LOWORD(wParam);
            if (id == ID_LOGIN) {
                OnLogin();
                return 0;
            }
            if (id == ID_RELOGIN) {
                OnRelogin();
                return 0;
            }
            if (id == ID_APP_EXIT) {
                OnAppExit();
                return 0;
            }
            if (id != IDOK && id != IDCANCEL && OnMenuCommand(id))
                return 0;
        }
        break;
    default:
        break;
    }
    return CMyDialog::WindowProc(message, wParam, lParam);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg)
{
    if (m_MenuBar.m_hWnd && m_MenuBar.TranslateMenuKey(msg))
        return TRUE;
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && (msg->wParam == VK_CANCEL || msg->wParam == VK_ESCAPE))
        return TRUE;
    if (m_hAccel && TranslateAcceleratorA(m_hWnd, m_hAccel, msg))
        return TRUE;
    return CMyDialog::PreTranslateMessage(msg);
}

void CMainFrame::OnOK()
{
    SendMessage(WM_COMMAND, ID_FRIEND_CONVERSATION, 0);
}

void CMainFrame::OnCancel()
{
    // The close box: the program goes on in the tray; with no tray to come back from, it
    // goes on minimised.
    if (IsTrayIconInTray())
        ShowWindow(SW_HIDE);
    else
        ShowWindow(SW_MINIMIZE);
}

void CMainFrame::OnAppExit()
{
    CMyDialog::OnCancel();
}

void CMainFrame::OnSysCommand(UINT id, LPARAM lParam)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX || id == IDM_ABOUTBOX) {
        ShowAboutBox();
        return;
    }
    CMyDialog::OnSysCommand(id, lParam);
}

void CMainFrame::OnPaint()
{
    // A minimised window shows no client area here: the desktop shows its icon instead.
    if (IsIconic()) {
        CPaintDC dc(this);
        return;
    }
    CMyDialog::OnPaint();
}

HCURSOR CMainFrame::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(m_hIcon);
}

void CMainFrame::OnDestroy()
{
    if (g_bDestroyed)
        return;
    // The sound thread is asked to end first; it is waited for at the end.
    PostThreadMessageA(GetSoundThreadId(), WM_QUIT, 0, 0);
    g_bDestroyed = TRUE;

    if (g_pVoiceLinkDlg)
        CloseVoiceConnection();
    if (g_pFileLinkDlg)
        CancelChatWindowTransfer(g_pFileLinkDlg, FALSE);
    if (g_pBoardLinkDlg)
        CancelChatWindowTransfer(g_pBoardLinkDlg, TRUE);

    if (m_pChatRoomDlg) {
        if (m_pChatRoomDlg->m_hWnd)
            m_pChatRoomDlg->DestroyWindow();
        delete m_pChatRoomDlg;
        m_pChatRoomDlg = nullptr;
    }
    // Its closed report resets the window while it still exists.
    DisconnectFromServer();
    CMyDialog::OnDestroy();
    if (m_TreeFriends.m_hWnd)
        m_OwnStatusBitmap.DeleteObject();

    g_bClosing = TRUE;
    CloseServerConnection();
    StopSoundThread(SOUND_THREAD_STOP_MS);
    UpdateTrayIcon(0);

    // Requests to open a conversation still queued own a copy of a name.
    MSG pending;
    while (PeekMessageA(&pending, m_hWnd, WM_OPEN_CHAT_WINDOW, WM_OPEN_CHAT_WINDOW, PM_REMOVE))
        TakeOpenChatWindowName(pending.lParam);
}
