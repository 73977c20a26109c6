// The chat room window.
#include "app/rooms/PMDlg.h"

#include "GUIClasses/FarsiEdit.h"
#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/MyAppMessages.h"
#include "Webcam/WebcamConnector.h"
#include "app/MainFrame.h"
#include "app/OpenChatRequest.h"
#include "app/PersianLiteral.h"
#include "app/rooms/RoomVoiceLink.h"
#include "network/MessageKinds.h"
#include "network/ServerConnection.h"

namespace {

// The skins shared by all room windows: the first initialisation loads them, the last
// destructor deletes them.
struct RoomSkin {
    CBitmap background, hover, pressed, grayed;
    // Counts the room objects that set m_bSkinLoaded. Each object adds itself only once, however
    // often its window is made.
    int uses = 0;
} g_skin;

// Null when the bitmap has no handle, so a failed load hands the skin no bitmap.
CBitmap* Loaded(CBitmap& bitmap) { return bitmap.m_hObject ? &bitmap : nullptr; }

constexpr COLORREF kBackground = RGB(218, 218, 210);
constexpr RECT kCaptionRect{76, 14, 400, 29};
constexpr RECT kViewRect{7, 40, 440, 270};
constexpr RECT kMicrophoneMeter{345, 301, 436, 306};
constexpr RECT kSpeakerMeter{345, 309, 436, 314};
// LayoutSkin uses this as the first no-drag rectangle and empties the second.
constexpr RECT kNoDrag{7, 32, 571, 341};

// The skin buttons: command, place, toggle, hover look, fires on press, starts grayed, tip.
struct ButtonRow {
    UINT command;
    RECT rect;
    BOOL toggle;
    BOOL hoverable;
    BOOL fireOnPress;
    BOOL startsGrayed;
    const char16_t* tip;
};
// Read in order by LayoutSkin. Only push to talk fires on press. Push to talk and minimize start
// grayed. Persian, English, both record buttons and the talk lock are toggles.
const ButtonRow kButtons[] = {
    {ID_PUSH_TO_TALK, {341, 296, 440, 319}, FALSE, TRUE, TRUE, TRUE, u"برای صحبت نگه دارید"},
    {ID_PERSIAN_MODE, {386, 405, 433, 420}, TRUE, FALSE, FALSE, FALSE, u"فارسی"},
    {ID_ENGLISH_MODE, {323, 405, 379, 420}, TRUE, FALSE, FALSE, FALSE, u"انگلیسی"},
    {ID_RECORD_CONVERSATION, {167, 300, 246, 317}, TRUE, FALSE, FALSE, FALSE, u"ذخیره گفتگو"},
    {ID_SEND, {365, 321, 442, 398}, FALSE, TRUE, FALSE, FALSE, u"فرستادن"},
    {ID_SKIN_MINIMIZE, {536, 14, 551, 28}, FALSE, TRUE, FALSE, TRUE, u"کوچک کردن"},
    {IDCANCEL, {552, 14, 566, 28}, FALSE, TRUE, FALSE, FALSE, u"بستن"},
    {ID_TEXT_COLOR, {160, 400, 209, 423}, FALSE, TRUE, FALSE, FALSE, u"رنگ متن"},
    {ID_RECORD_VOICE, {93, 300, 160, 317}, TRUE, FALSE, FALSE, FALSE, u"ضبط صدا"},
    {ID_TALK_LOCK, {16, 300, 83, 317}, TRUE, FALSE, FALSE, FALSE, u"قفل صحبت"},
    {ID_ROOM_SHARE_WEBCAM, {19, 275, 38, 291}, FALSE, TRUE, FALSE, FALSE, u"نمایش وب کم"},
    {ID_EMOTICON, {212, 400, 238, 423}, FALSE, TRUE, FALSE, FALSE, u"شکلک"},
};
// The talk button keeps the source places of its meters' looks.
constexpr RECT kTalkSpare[4] = {{258, 311, 294, 317}, {296, 311, 335, 317}, {258, 311, 294, 317}, {296, 311, 335, 317}};

}  // namespace

BEGIN_MESSAGE_MAP(CPMDlg, CMessageDlg)
    ON_WM_DESTROY()
    ON_NOTIFY(NM_DBLCLK, IDC_ROOM_MEMBERS, &CPMDlg::OnMemberDoubleClick)
    ON_BN_CLICKED(IDC_ALLOW_SPEAK, &CPMDlg::OnAllowSpeak)
    ON_BN_CLICKED(IDC_ALLOW_WRITE, &CPMDlg::OnAllowWrite)
    ON_BN_CLICKED(IDC_ALLOW_WEBCAM, &CPMDlg::OnAllowWebcam)
    ON_COMMAND(ID_ROOM_SHARE_WEBCAM, &CPMDlg::OnShareWebcam)
END_MESSAGE_MAP()

CPMDlg::CPMDlg() : CMessageDlg(IDD_CHATROOM, nullptr)
{
    m_clrControlBack = kBackground;
    m_clrFill = kBackground;
}

CPMDlg::~CPMDlg()
{
    // Only an object that counted itself in OnInitDialog gives its count back. A room whose window
    // was never made leaves the shared bitmaps alone.
    if (m_bSkinLoaded && --g_skin.uses == 0) {
        g_skin.background.DeleteObject();
        g_skin.hover.DeleteObject();
        g_skin.pressed.DeleteObject();
        g_skin.grayed.DeleteObject();
    }
    // OnDestroy deletes the image list and nulls the pointer. This delete covers an object whose
    // window never went through OnDestroy.
    delete m_pImages;
}

// Creates the room's window from template IDD_CHATROOM.
BOOL CPMDlg::CreateRoom() { return Create(IDD_CHATROOM, nullptr); }

void CPMDlg::DoDataExchange(CDataExchange* dx)
{
    CMessageDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_ROOM_MEMBERS, m_MemberTree);
    DDX_Check(dx, IDC_ALLOW_SPEAK, m_nSpeakCheck);
    DDX_Check(dx, IDC_ALLOW_WRITE, m_nWriteCheck);
    DDX_Check(dx, IDC_ALLOW_WEBCAM, m_nWebcamCheck);
    ExchangeComboText(dx, m_hWnd, IDC_FONT_FACE, m_strFontFace);
    ExchangeComboText(dx, m_hWnd, IDC_FONT_SIZE, m_strFontSize);
}

RECT CPMDlg::ChatViewRect() { return kViewRect; }

// Index 0 gives the microphone meter; any other value gives the speaker meter.
RECT CPMDlg::MeterRect(int which) { return which == 0 ? kMicrophoneMeter : kSpeakerMeter; }

BOOL CPMDlg::OnInitDialog()
{
    CMessageDlg::OnInitDialog();
    // The window counts as ready only after every control below is set up. m_bClosing is reset so
    // that a window made again can close normally.
    m_bReady = FALSE;
    m_bInitialising = TRUE;
    m_bClosing = FALSE;

    // m_bSkinLoaded makes each object count itself in the shared skin once, even when its window
    // is created again.
    if (!m_bSkinLoaded) {
        m_bSkinLoaded = true;
        if (g_skin.uses++ == 0) {
            g_skin.background.LoadBitmap(IDB_ROOM_BACKGROUND);
            g_skin.hover.LoadBitmap(IDB_ROOM_HOVER);
            g_skin.pressed.LoadBitmap(IDB_ROOM_PRESSED);
            g_skin.grayed.LoadBitmap(IDB_ROOM_GRAYED);
        }
    }

    // The member tree: the friends tree's images, rebuilt by the window when the members change.
    if (m_MemberTree.m_hWnd) {
        m_pImages = new CImageList;
        m_pImages->Create(16, 16, ILC_COLOR8 | ILC_MASK, 0, 1);
        // The images are added only when both bitmaps load. The handles are kept so that OnDestroy
        // can delete them.
        m_hTreeImages = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(IDB_ROOM_TREE_IMAGES));
        m_hTreeMask = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(IDB_ROOM_TREE_MASK));
        if (m_hTreeImages && m_hTreeMask)
            m_pImages->Add(m_hTreeImages, m_hTreeMask);
        m_MemberTree.SetImageList(*m_pImages, TVSIL_NORMAL);
        m_MemberTree.SetBkColor(kBackground);
        m_MemberTree.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(CFarsiEdit::SharedFont()), FALSE);
    }
    // Both flags are cleared first, so the SetSpeakBlocked call below sees a change from not
    // blocked.
    m_Model.m_bSpeakBlocked = false;
    m_Model.m_bWebcamAllowed = false;

    static constexpr struct {
        int control, bitmap;
    } kChecks[] = {{IDC_ALLOW_SPEAK, IDB_ROOM_CHECK_SPEAK}, {IDC_ALLOW_WRITE, IDB_ROOM_CHECK_WRITE}, {IDC_ALLOW_WEBCAM, IDB_ROOM_CHECK_WEBCAM}};
    // Each check box gets its own bitmap and starts hidden; ShowModeratorChecks shows them only to
    // a moderator.
    for (size_t i = 0; i < 3; ++i) {
        m_CheckBitmaps[i].LoadBitmap(kChecks[i].bitmap);
        if (HWND check = ::GetDlgItem(m_hWnd, kChecks[i].control)) {
            ::SendMessageA(check, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_CheckBitmaps[i].m_hObject));
            ::ShowWindow(check, SW_HIDE);
        }
    }
    // When the model's group 2 has members, the room starts with speaking blocked.
    if (!m_Model.Group(2).empty())
        SetSpeakBlocked(1);
    // The Persian input mode starts selected.
    if (structSkinButton* b = FindSkinButton(ID_PERSIAN_MODE))
        b->bChecked = 1;
    // DM_SETDEFID with 0 leaves the dialog without a default button.
    SendMessage(DM_SETDEFID, 0, 0);
    m_bReady = TRUE;
    m_bInitialising = FALSE;
    return TRUE;
}

void CPMDlg::LayoutSkin()
{
    for (const ButtonRow& row : kButtons) {
        const int index = AddSkinButton(row.command, row.toggle, row.rect, FALSE, row.hoverable, row.fireOnPress,
                                        row.startsGrayed ? SKIN_STATE_GRAYED : SKIN_STATE_NORMAL, PersianLiteral(row.tip));
        // Only the push-to-talk button gets the four spare rectangles, and only when AddSkinButton
        // returned a valid index.
        if (row.command == ID_PUSH_TO_TALK && index >= 0)
            std::copy(std::begin(kTalkSpare), std::end(kTalkSpare), m_SkinButtons[size_t(index)].rcSpare);
    }
    m_rcNoDrag1 = kNoDrag;
    m_rcNoDrag2 = RECT{0, 0, 0, 0};
}

CBitmap* CPMDlg::GetBackgroundBitmap() { return Loaded(g_skin.background); }
CBitmap* CPMDlg::GetHoverBitmap() { return Loaded(g_skin.hover); }
CBitmap* CPMDlg::GetPressedBitmap() { return Loaded(g_skin.pressed); }
CBitmap* CPMDlg::GetGrayedBitmap() { return Loaded(g_skin.grayed); }

CString CPMDlg::GetDialogTitle() { return GetWindowTextString(); }

int CPMDlg::GetSendKind() { return MSG_SEND_CHATROOM_MESSAGE; }

BOOL CPMDlg::IsCommandEnabled(UINT commandId)
{
    switch (commandId) {
    case ID_PUSH_TO_TALK:
    case ID_TALK_LOCK:
        // Talking also needs speaking not blocked and no failed voice link, on top of the base
        // class's rule. For example, after a refused connect m_nVoiceFailed is 1 and both talk
        // buttons gray out.
        return !m_Model.m_bSpeakBlocked && !m_nVoiceFailed && CMessageDlg::IsCommandEnabled(commandId);
    case ID_EMOTICON:
        return FALSE;
    case ID_SEND:
        // Send also needs the model's write permission.
        return m_Model.m_bWriteAllowed && CMessageDlg::IsCommandEnabled(commandId);
    case ID_ROOM_SHARE_WEBCAM:
        return CanOpenShareWindow();
    default:
        return CMessageDlg::IsCommandEnabled(commandId);
    }
}

void CPMDlg::DrawExtra(CDC* paintDC, CDC* memoryDC)
{
    CMessageDlg::DrawExtra(paintDC, memoryDC);
    HDC dc = memoryDC ? memoryDC->GetSafeHdc() : nullptr;
    if (!dc)
        return;
    // The caption is drawn into the memory DC after the base drawing, in white on a transparent
    // background. The DC's font, mode and colour are restored afterwards.
    HFONT font = g_hFirstSharedFont ? g_hFirstSharedFont : CFarsiEdit::SharedFont();
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = ::SetTextColor(dc, RGB(255, 255, 255));
    // The title, prefixed with "- ", goes at the bottom left of kCaptionRect.
    const CString caption = "- " + GetWindowTextString();
    RECT r = kCaptionRect;
    ::DrawTextA(dc, caption, caption.GetLength(), &r, DT_SINGLELINE | DT_BOTTOM | DT_LEFT | DT_NOPREFIX);
    ::SetTextColor(dc, oldColor);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
}

LRESULT CPMDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The link opened: the failure mark is cleared, and the message still goes on to the base
    // window procedure.
    case WM_VOICE_OPENING:
        m_bLinkUp = true;
        m_nVoiceFailed = 0;
        break;
    case WM_VOICE_CLOSED:
        OnVoiceClosed();
        return 0;
    // JoinVoice posts this message, so the connect, which runs the message loop, starts outside
    // the handler that asked for it.
    case WM_ROOM_START_VOICE:
        StartVoice();
        return 0;
    case WM_ROOM_CLOSE:
        // The one real destruction of the room, outside any handler of the link.
        if (m_hWnd)
            DestroyWindow();
        return 0;
    case WM_WEBCAM_SHARE:
        // The share window gone: the share button is enabled again.
        if (wParam == WEBCAM_SHARE_WINDOW_CLOSED)
            UpdateButtonStates();
        else
            OnWebcamShareRequest(wParam != 0);
        return 0;
    case WM_WEBCAM_CLOSED:
        OnWebcamLinkClosed();
        return 0;
    case WM_ROOM_CLOSE_SHARE:
        CloseShareWindow();
        return 0;
    default:
        break;
    }
    return CMessageDlg::WindowProc(message, wParam, lParam);
}

void CPMDlg::JoinVoice()
{
    if (m_hWnd)
        PostMessage(WM_ROOM_START_VOICE, 0, 0);
}

void CPMDlg::StartVoice()
{
    // The handle is saved before the connect because the room can be destroyed while the connect's
    // loop runs. Afterwards only ::IsWindow(self) is safe to check.
    HWND self = m_hWnd;
    if (!self || m_bClosing)
        return;
    m_bLinkUp = false;
    // m_bJoiningVoice makes a close during the connect count as a failed join in OnVoiceClosed,
    // not as the end of the room's voice.
    m_bJoiningVoice = true;
    const BOOL connected = CRoomVoiceLink::Connect(self, m_strVoiceHost, m_nVoicePort);
    // The connect ran the message loop: the room may have closed meanwhile.
    if (!::IsWindow(self))
        return;
    m_bJoiningVoice = false;
    if (!connected) {
        // The link may have opened its devices before it failed: it never reached the room.
        m_bLinkUp = false;
        SetVoiceActive(0);
        m_nVoiceFailed = 1;
        UpdateButtonStates();
        ::InvalidateRect(self, nullptr, FALSE);
    }
}

void CPMDlg::OnVoiceClosed()
{
    // A close caused by this window's own destruction, or by EnterRoom replacing the link, is
    // ignored.
    if (m_bDestroying)
        return;
    if (!m_bLinkUp || m_bJoiningVoice) {
        m_bLinkUp = false;
        // The link ended before it reached the room (a refused connect, a bad endpoint): the
        // window stays open with the talk buttons grayed.
        m_nVoiceFailed = 1;
        SetVoiceActive(0);
        UpdateButtonStates();
        return;
    }
    m_bLinkUp = false;
    // A close already requested posts no second WM_ROOM_CLOSE.
    if (m_bClosing)
        return;
    // The room's voice ended: the window closes itself and the client leaves the room.
    m_bClosing = TRUE;
    PostMessage(WM_ROOM_CLOSE, 0, 0);
}

void CPMDlg::SetVoiceActive(int active)
{
    m_nVoiceActive = active;
    // Voice is ready only while it is active and the link is up. For example, SetVoiceActive(1)
    // before WM_VOICE_OPENING still leaves m_bVoiceReady at 0.
    m_bVoiceReady = active && m_bLinkUp ? 1 : 0;
    if (!m_hWnd)
        return;
    UpdateButtonStates();
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPMDlg::OnMessageReceived(MsgHolderStruct* holder)
{
    if (!holder || !holder->message)
        return;
    HWND self = m_hWnd;
    // The base class handles the line first and may destroy the window, so the saved handle is
    // checked before the model is touched.
    CMessageDlg::OnMessageReceived(holder);
    if (!self || !::IsWindow(self))
        return;  // the line closed the program (ExitUser)
    const int kind = holder->message->kind;
    // The model applies the speak flag itself, but SetSpeakBlocked acts only on a change from the
    // stored value. The old value is therefore put back before the call.
    const bool wasBlocked = m_Model.m_bSpeakBlocked;
    m_Model.ApplyMessage(*holder->message);
    switch (kind) {
    case MSG_CHATROOM_SPEAK_ALLOWED:
    case MSG_CHATROOM_SPEAK_BLOCKED: {
        const bool blocked = m_Model.m_bSpeakBlocked;
        m_Model.m_bSpeakBlocked = wasBlocked;
        SetSpeakBlocked(blocked ? 1 : 0);
        break;
    }
    case MSG_CHATROOM_WEBCAM_FLAG_ON:
    case MSG_CHATROOM_WEBCAM_FLAG_OFF:
        SetWebcamAllowed(m_Model.m_bWebcamAllowed);
        break;
    case MSG_CHATROOM_WRITE_FLAG_ON:
    case MSG_CHATROOM_WRITE_FLAG_OFF:
        SetWriteAllowed(m_Model.m_bInputsEnabled);
        break;
    default:
        // Any other kind refreshes the whole view from the model.
        ShowModel();
        break;
    }
    // A member's state change also repaints the member tree at once (RDW_UPDATENOW).
    if (kind == MSG_CHATROOM_USER_CHANGE_STATE && m_MemberTree.m_hWnd)
        ::RedrawWindow(m_MemberTree.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

const CUserInfo* CPMDlg::FindRoomUser(const CString& name) { return m_Model.FindRoomUser(name); }

void CPMDlg::AddOrUpdateUser(const CUserInfo& record)
{
    m_Model.AddOrUpdateUser(record);
    ShowModel();
}

void CPMDlg::RemoveRoomUser(const CString& name)
{
    // The view is redrawn only when the model reports that the name was there.
    if (m_Model.RemoveRoomUser(name))
        ShowModel();
}

void CPMDlg::SetRoomUsers(const std::vector<CChatRoomUser>& users)
{
    // As in OnMessageReceived, the previous flag is restored so that SetSpeakBlocked compares
    // against it.
    const bool wasBlocked = m_Model.m_bSpeakBlocked;
    m_Model.SetRoomUsers(users, g_OwnUserInfo.name);
    const bool blocked = m_Model.m_bSpeakBlocked;
    m_Model.m_bSpeakBlocked = wasBlocked;
    if (blocked != wasBlocked)
        SetSpeakBlocked(1);
    // The moderator's check boxes start cleared whenever the room is (re)filled.
    m_nSpeakCheck = m_nWriteCheck = m_nWebcamCheck = 0;
    for (int id : {IDC_ALLOW_SPEAK, IDC_ALLOW_WRITE, IDC_ALLOW_WEBCAM})
        if (HWND check = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr)
            ::SendMessageA(check, BM_SETCHECK, BST_UNCHECKED, 0);
    // The share controls follow the permission the new member list gives.
    ShowShareControls(true);
    ShowModel();
}

void CPMDlg::SetSpeakBlocked(int blocked)
{
    const bool now = blocked != 0;
    // The talk lock and the talk button are released only on a real change with a window;
    // SetVoiceActive below runs in every case.
    if (now != m_Model.m_bSpeakBlocked && m_hWnd) {
        m_Model.m_bSpeakBlocked = now;
        // The lock is unchecked before OnTalkLock runs, so that handler acts on the unlocked
        // state.
        if (structSkinButton* lock = FindSkinButton(ID_TALK_LOCK); lock && lock->bChecked) {
            lock->bChecked = 0;
            OnTalkLock();
        }
        if (m_bTalking) {
            StopTalking();
            if (structSkinButton* talk = FindSkinButton(ID_PUSH_TO_TALK)) {
                talk->bChecked = 0;
                talk->nState = SKIN_STATE_NORMAL;
            }
            m_bTalking = 0;
            RepaintButton(ID_PUSH_TO_TALK);
        }
    }
    // Blocked makes voice inactive and unblocked makes it active; it is ready only if the link is
    // also up.
    SetVoiceActive(now ? 0 : 1);
    if (m_hWnd)
        RepaintButton(ID_TALK_LOCK);
}

void CPMDlg::SetWriteAllowed(BOOL allowed)
{
    m_Model.m_bInputsEnabled = allowed != FALSE;
    // m_bShownInputsEnabled records what the controls show, so ShowModel calls this again only
    // when the model differs.
    m_bShownInputsEnabled = m_Model.m_bInputsEnabled;
    if (!m_hWnd)
        return;
    for (int id : {IDC_PERSIAN_INPUT, IDC_ENGLISH_INPUT, IDC_QUICK_REPLIES})
        if (HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, allowed);
    RepaintButton(ID_SEND);
}

void CPMDlg::ShowModeratorChecks()
{
    // m_bShownModerator tracks what the check boxes show; nothing is done while it already matches
    // the model.
    if (!m_hWnd || m_bShownModerator == m_Model.m_bModerator)
        return;
    m_bShownModerator = m_Model.m_bModerator;
    for (int id : {IDC_ALLOW_SPEAK, IDC_ALLOW_WRITE, IDC_ALLOW_WEBCAM})
        if (HWND check = ::GetDlgItem(m_hWnd, id))
            ::ShowWindow(check, m_bShownModerator ? SW_SHOW : SW_HIDE);
}

void CPMDlg::ShowModel()
{
    if (!m_hWnd)
        return;
    ShowModeratorChecks();
    ShowShareControls(false);
    if (m_bShownInputsEnabled != m_Model.m_bInputsEnabled)
        SetWriteAllowed(m_Model.m_bInputsEnabled);
    RebuildUserTree();
    UpdateButtonStates();
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPMDlg::RebuildUserTree()
{
    if (!m_MemberTree.m_hWnd)
        return;
    const std::vector<RoomTreeRow> rows = m_Model.TreeRows(!m_bShowUserNames);
    // The tree is rebuilt when the model marks it dirty or the row count changed; otherwise the
    // items stay and only their images change. For example, the same three members with one
    // changed flag update three images and insert nothing.
    if (m_Model.m_bTreeDirty || rows.size() != m_TreeNames.size()) {
        m_Model.m_bTreeDirty = false;
        m_MemberTree.DeleteAllItems();
        m_TreeNames.clear();
        for (const RoomTreeRow& row : rows) {
            const CString text = row.text.IsEmpty() ? row.name : row.text;
            HTREEITEM item = m_MemberTree.InsertItem(text, row.image, row.image, TVI_ROOT, TVI_LAST);
            m_TreeNames.push_back(row.name);
            // The item data is the 1-based index into m_TreeNames, so 0 means no entry. For
            // example, the third row stores 3, and OnMemberDoubleClick maps it to m_TreeNames[2].
            m_MemberTree.SetItemData(item, DWORD_PTR(m_TreeNames.size()));
        }
    } else {
        // The same members: only the images follow (the current member, a flag).
        size_t i = 0;
        for (HTREEITEM item = m_MemberTree.GetRootItem(); item && i < rows.size();
             item = m_MemberTree.GetNextSiblingItem(item), ++i)
            m_MemberTree.SetItemImage(item, rows[i].image, rows[i].image);
    }
    ::InvalidateRect(m_MemberTree.m_hWnd, nullptr, TRUE);
}

void CPMDlg::EnterRoom(const CMsgChatroomEnterNow& answer)
{
    // Computed before the stored endpoint is overwritten. A new host or port, or an earlier failed
    // link, leads to a fresh voice join.
    const bool newEndpoint = answer.voiceHost != m_strVoiceHost || answer.voicePort != m_nVoicePort;
    m_strVoiceHost = answer.voiceHost;
    m_nVoicePort = answer.voicePort;
    m_nRoomNumber1 = answer.roomNumber1;
    m_nRoomNumber2 = answer.roomNumber2;
    // What the last room said of this user holds no more.
    m_Model.m_bWriteAllowed = true;
    SetWriteAllowed(TRUE);
    SetWindowText(answer.title);
    SetRoomUsers(answer.users);
    if (newEndpoint || m_nVoiceFailed) {
        m_nVoiceFailed = 0;
        if (CRoomVoiceLink::Holds(m_hWnd) && m_bLinkUp) {
            // Closing the old link must not close the window.
            m_bLinkUp = false;
            // m_bDestroying makes OnVoiceClosed ignore the close this call causes, so the room
            // neither closes nor marks its voice failed.
            m_bDestroying = true;
            CRoomVoiceLink::Close(m_hWnd);
            m_bDestroying = false;
        }
        // A window not holding the link claims it under its title before the join is posted.
        if (m_hWnd && !CRoomVoiceLink::Holds(m_hWnd))
            CRoomVoiceLink::Claim(m_hWnd, GetWindowTextString());
        // JoinVoice only posts WM_ROOM_START_VOICE; the connect itself runs later in StartVoice.
        JoinVoice();
    }
    UpdateButtonStates();
}

void CPMDlg::OnMemberDoubleClick(NMHDR*, LRESULT* result)
{
    if (result)
        *result = 0;
    if (!m_MemberTree.m_hWnd)
        return;
    // The clicked item is found from the cursor position, converted to tree coordinates.
    POINT at{};
    ::GetCursorPos(&at);
    ::ScreenToClient(m_MemberTree.m_hWnd, &at);
    HTREEITEM item = m_MemberTree.HitTest(at);
    if (!item)
        return;
    const DWORD_PTR data = m_MemberTree.GetItemData(item);
    // Data outside 1..size, such as 0 or a stale index, is ignored.
    if (data == 0 || data > m_TreeNames.size())
        return;
    const CString name = m_TreeNames[data - 1];
    // Double-clicking oneself, or any member when no main window is set, does nothing.
    if (name == g_OwnUserInfo.name || !m_hMainWindow)
        return;
    // The main window opens a conversation only for a friend; it looks the name up again.
    PostOpenChatWindow(m_hMainWindow, name);
}

void CPMDlg::OnAllowSpeak()
{
    // UpdateData(TRUE) reads the check box into m_nSpeakCheck, whose new state picks the allow or
    // disallow kind.
    UpdateData(TRUE);
    SendMsg(m_nSpeakCheck ? MSG_CHATROOM_ALLOW_SPEAK : MSG_CHATROOM_DISALLOW_SPEAK);
}

void CPMDlg::OnAllowWrite()
{
    UpdateData(TRUE);
    SendMsg(m_nWriteCheck ? MSG_CHATROOM_ALLOW_WRITE : MSG_CHATROOM_DISALLOW_WRITE);
}

void CPMDlg::OnAllowWebcam()
{
    UpdateData(TRUE);
    SendMsg(m_nWebcamCheck ? MSG_CHATROOM_ALLOW_WEBCAM : MSG_CHATROOM_DISALLOW_WEBCAM);
}

void CPMDlg::OnDestroy()
{
    // A nested call made during this destruction only runs the base handler.
    if (m_bDestroying) {
        CMessageDlg::OnDestroy();
        return;
    }
    // Both flags are set before the link closes, so the WM_VOICE_CLOSED it causes is ignored and
    // no WM_ROOM_CLOSE is posted.
    m_bDestroying = true;
    m_bClosing = TRUE;
    HWND self = m_hWnd;
    CRoomVoiceLink::Close(self);
    ReleaseWebcamShare(self);
    for (CBitmap& bitmap : m_CheckBitmaps)
        bitmap.DeleteObject();
    if (m_hTreeImages)
        ::DeleteObject(m_hTreeImages);
    if (m_hTreeMask)
        ::DeleteObject(m_hTreeMask);
    m_hTreeImages = m_hTreeMask = nullptr;
    CMessageDlg::OnDestroy();
    SendMsg(MSG_CHATROOM_LEAVE);
    // The image list is detached from the tree before it is deleted.
    if (m_MemberTree.m_hWnd)
        m_MemberTree.SetImageList(nullptr, TVSIL_NORMAL);
    delete m_pImages;
    m_pImages = nullptr;
    // The main window is told with the object, as a CDialog pointer, and with the handle saved
    // before destruction began.
    if (m_hMainWindow)
        ::PostMessageA(m_hMainWindow, WM_CHATROOM_CLOSED, reinterpret_cast<WPARAM>(static_cast<CDialog*>(this)),
                       reinterpret_cast<LPARAM>(self));
}
