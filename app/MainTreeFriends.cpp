/*
 * Shows the friend list of a shared holder in a tree control that rebuilds itself while painting.
 * The draw callback calls Rebuild, which, when the holder is marked changed, clears all items and
 * inserts two top items: a server root with one child per group from index 1 on, and an
 * own-account item holding group 0's friends. With no groups it inserts only the status line. Each
 * item handle is written back into its record or group header, and item data are checked against
 * the holder before use. Expansion flags are reapplied after each rebuild, presence images refresh
 * on every paint, and selection changes flow back to the holder.
 */
#include "app/MainTreeFriends.h"

#include "GUIClasses/PersianText.h"
#include "app/PersianLiteral.h"
#include "network/ServerConnection.h"
#include "platform/display/paint.h"

namespace {

// One title per server index.
const WCHAR* const kServerTitles[FRIEND_TREE_SERVER_TITLES] = {
    u"سرور اصلی", u"سرور دوم", u"سرور سوم", u"سرور چهارم",
    u"سرور پنجم", u"سرور ششم", u"سرور هفتم",
};
// The own item's role: an ordinary account, a privileged one.
const WCHAR kRoleOrdinary[] = u"معمولی";
// Chosen by OwnItemText when the own account's groupId is above 0; kRoleOrdinary otherwise.
const WCHAR kRolePrivileged[] = u"حساب کاربری ویژه";

// The rebuild runs inside the tree's paint; what it does may paint again.
bool g_bRebuildRunning = false;

}  // namespace

BEGIN_MESSAGE_MAP(CMainTreeFriends, CTreeCtrlPro)
    ON_MESSAGE(OCM_NOTIFY, &CMainTreeFriends::OnTreeNotify)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CMainTreeFriends::CMainTreeFriends(CUserInfoHolder& holder) : m_holder(holder)
{
}

// Frees the two bitmaps CreateTree loaded; the image list itself was handed to SetOwnedImageList.
CMainTreeFriends::~CMainTreeFriends()
{
    if (m_hImages)
        DeleteObject(m_hImages);
    if (m_hMask)
        DeleteObject(m_hMask);
}

// With both bitmaps loaded, the mask is used; with only the image bitmap, m_crTransparent is the
// colour key; with neither, the list stays empty. Returns FALSE only when the window itself is not
// created. The draw callback ties every paint to Rebuild.
BOOL CMainTreeFriends::CreateTree(const RECT& rect, CWnd* mainWnd, BOOL bNewerWindows, CFont* font)
{
    m_bNewerWindows = bNewerWindows;
    if (!Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_SHOWSELALWAYS, rect, mainWnd,
                IDC_MAIN_TREE_FRIENDS))
        return FALSE;
    auto* images = new CImageList;
    images->Create(16, 16, ILC_COLOR8 | ILC_MASK, 0, 1);
    m_hImages = LoadBitmapA(nullptr, MAKEINTRESOURCEA(IDB_FRIEND_TREE_IMAGES));
    m_hMask = LoadBitmapA(nullptr, MAKEINTRESOURCEA(IDB_FRIEND_TREE_MASK));
    if (m_hImages && m_hMask)
        images->Add(m_hImages, m_hMask);
    else if (m_hImages)
        images->Add(m_hImages, m_crTransparent);
    SetImageList(*images, TVSIL_NORMAL);
    SetOwnedImageList(images);
    if (font)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), FALSE);
    SetDrawCallback(&CMainTreeFriends::OnPrePaint, reinterpret_cast<LPARAM>(this));
    SetOwnerWnd(mainWnd);
    SetContextMenu(IDR_FRIEND_MENU);
    EnableContextMenu(TRUE);
    return TRUE;
}

// Forgets the root and own handles so nothing compares against or expands items of a destroyed
// tree.
void CMainTreeFriends::OnDestroy()
{
    m_hRoot = m_hOwn = nullptr;
    CTreeCtrlPro::OnDestroy();
}

// The status line is an item only Rebuild inserts, so a new text marks the holder changed and
// invalidates, and the next paint rebuilds. The same text does nothing.
void CMainTreeFriends::SetStatusLine(const CString& text)
{
    if (text == m_strStatusLine)
        return;
    m_strStatusLine = text;
    m_holder.SetChanged();
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Out-of-range indexes fall back to the first title: -1 gives title 0.
CString CMainTreeFriends::ServerTitle(int serverIndex)
{
    if (serverIndex < 0 || serverIndex >= FRIEND_TREE_SERVER_TITLES)
        serverIndex = 0;
    return PersianLiteral(kServerTitles[serverIndex]);
}

CString CMainTreeFriends::OwnItemText(const CUserInfo& own)
{
    return own.info1 + " " + PersianLiteral(own.groupId > 0 ? kRolePrivileged : kRoleOrdinary);
}

// Shows info1, or the name when info1 is empty, with info2 in parentheses when present: name N,
// empty info1 and info2 X give "N (X)".
CString CMainTreeFriends::RecordText(const CUserInfo& record)
{
    CString text = record.info1.IsEmpty() ? record.name : record.info1;
    if (!record.info2.IsEmpty())
        text += " (" + record.info2 + ")";
    return text;
}

// Item data may point at a friend record, a group or nothing. Only a pointer the holder still
// holds as a friend is returned, so root, own, group and status items, and a null item, give null.
CUserInfo* CMainTreeFriends::GetItemFriend(HTREEITEM item) const
{
    auto* record = reinterpret_cast<CUserInfo*>(item ? GetItemData(item) : 0);
    return m_holder.HoldsFriend(record) ? record : nullptr;
}

UserGroupStruct* CMainTreeFriends::GetItemGroup(HTREEITEM item) const
{
    auto* group = reinterpret_cast<UserGroupStruct*>(item ? GetItemData(item) : 0);
    return m_holder.HoldsGroup(group) ? group : nullptr;
}

// Returns -1 when the item cannot be read.
int CMainTreeFriends::GetItemImage(HTREEITEM item) const
{
    TVITEMA tv{};
    tv.mask = TVIF_IMAGE;
    tv.hItem = item;
    if (!::SendMessageA(m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv)))
        return -1;
    return tv.iImage;
}

// Runs Rebuild at the start of the tree's paint unless a rebuild is already running, and always
// lets the default drawing go on.
LRESULT CMainTreeFriends::OnPrePaint(LPARAM self)
{
    if (!g_bRebuildRunning) {
        g_bRebuildRunning = true;
        reinterpret_cast<CMainTreeFriends*>(self)->Rebuild();
        g_bRebuildRunning = false;
    }
    return CDRF_DODEFAULT;
}

// When m_bNewerWindows is set, the text is converted to visual order first. The data pointer is
// stored only when insertion succeeds; a failed insert returns null.
HTREEITEM CMainTreeFriends::Insert(const CString& text, int image, HTREEITEM parent, const void* data)
{
    const CString shown = m_bNewerWindows ? ConvertToVisualText(text) : text;
    HTREEITEM item = InsertItem(shown, image, image, parent, TVI_LAST);
    if (item)
        SetItemData(item, reinterpret_cast<DWORD_PTR>(data));
    return item;
}

// An empty tree starts with root and own marked expanded. Items are rebuilt only when the holder
// is marked changed; m_bRebuilding makes OnSelectionChanged ignore the notifications of
// DeleteAllItems and SelectItem, so the holder's selection survives. Expansion is reapplied only
// after a rebuild; presence is refreshed on every paint.
void CMainTreeFriends::Rebuild()
{
    if (GetCount() == 0)
        m_bRootExpanded = m_bOwnExpanded = TRUE;
    if (m_holder.IsChanged()) {
        m_holder.ClearChanged();
        m_bRebuilding = TRUE;
        DeleteAllItems();
        m_hRoot = m_hOwn = nullptr;
        if (m_holder.GetGroupCount() > 0) {
            m_hRoot = Insert(ServerTitle(g_nServerIndex), FRIEND_IMAGE_FOLDER_CLOSED, TVI_ROOT, nullptr);
            Expand(m_hRoot, TVE_EXPAND);
            m_hOwn = Insert(OwnItemText(g_OwnUserInfo), FRIEND_IMAGE_FOLDER_CLOSED, TVI_ROOT, nullptr);
            Expand(m_hOwn, TVE_EXPAND);
            for (int index = 1; index < m_holder.GetGroupCount(); ++index) {
                UserGroupStruct* group = m_holder.GetGroup(index);
                // The group's item handle is kept in its header so ApplyExpansion and
                // RefreshPresence can reach it.
                group->header.treeItem =
                    Insert(RecordText(group->header), FRIEND_IMAGE_FOLDER_CLOSED, m_hRoot, group);
                InsertFriends(*group, static_cast<HTREEITEM>(group->header.treeItem),
                              FRIEND_IMAGE_GROUP_ONLINE, FRIEND_IMAGE_GROUP_OFFLINE, group);
            }
            InsertFriends(*m_holder.GetGroup(0), m_hOwn, FRIEND_IMAGE_ONLINE, FRIEND_IMAGE_OFFLINE, nullptr);
        } else if (!m_strStatusLine.IsEmpty()) {
            // The line carries nothing: selecting or opening it finds no friend.
            Insert(m_strStatusLine, FRIEND_IMAGE_OFFLINE, TVI_ROOT, nullptr);
        }
        m_bItemsRebuilt = TRUE;
        // The selection stays on its friend across the rebuild when the friend is still held.
        CUserInfo* selected = m_holder.GetSelectedUser();
        if (selected && selected->treeItem)
            SelectItem(static_cast<HTREEITEM>(selected->treeItem));
        m_bRebuilding = FALSE;
    }
    if (m_bItemsRebuilt) {
        m_bItemsRebuilt = FALSE;
        ApplyExpansion();
    }
    RefreshPresence();
}

// A record is online when state >= 0 (-1 offline, 0 online). Each item handle is written back into
// its record, and online items are bold. In a named group, an online friend sets the group's
// expanded flag, so ApplyExpansion opens it.
void CMainTreeFriends::InsertFriends(UserGroupStruct& group, HTREEITEM parent, int onlineImage,
                                     int offlineImage, UserGroupStruct* expandOnline)
{
    for (const auto& record : group.friends) {
        const bool online = record->state >= 0;
        HTREEITEM item = Insert(RecordText(*record), online ? onlineImage : offlineImage, parent, record.get());
        record->treeItem = item;
        if (online && item) {
            SetItemState(item, TVIS_BOLD, TVIS_BOLD);
            if (expandOnline)
                expandOnline->header.expanded = TRUE;
        }
    }
}

// Root and own are only expanded here when flagged, never collapsed. Each named group is expanded
// or collapsed to its header flag.
void CMainTreeFriends::ApplyExpansion()
{
    // Expanding reports back through OnItemExpanded, which stores the same state again.
    const BOOL root = m_bRootExpanded;
    const BOOL own = m_bOwnExpanded;
    if (m_hRoot && root)
        Expand(m_hRoot, TVE_EXPAND);
    if (m_hOwn && own)
        Expand(m_hOwn, TVE_EXPAND);
    for (int index = 1; index < m_holder.GetGroupCount(); ++index) {
        UserGroupStruct* group = m_holder.GetGroup(index);
        if (group->header.treeItem)
            Expand(static_cast<HTREEITEM>(group->header.treeItem),
                   group->header.expanded ? TVE_EXPAND : TVE_COLLAPSE);
    }
}

// A friend of a named group going from offline to online opens the group: previousState -1 and
// state 2 expand it. previousState is updated even for records without an item. Image and bold
// change only when the shown image differs.
void CMainTreeFriends::RefreshPresence()
{
    for (int index = 0; index < m_holder.GetGroupCount(); ++index) {
        UserGroupStruct* group = m_holder.GetGroup(index);
        const bool named = index > 0;
        for (const auto& record : group->friends) {
            auto item = static_cast<HTREEITEM>(record->treeItem);
            const bool online = record->state >= 0;
            if (named && online && record->previousState < 0 && group->header.treeItem)
                Expand(static_cast<HTREEITEM>(group->header.treeItem), TVE_EXPAND);
            record->previousState = record->state;
            if (!item)
                continue;
            const int image = named ? (online ? FRIEND_IMAGE_GROUP_ONLINE : FRIEND_IMAGE_GROUP_OFFLINE)
                                    : (online ? FRIEND_IMAGE_ONLINE : FRIEND_IMAGE_OFFLINE);
            if (GetItemImage(item) != image) {
                SetItemImage(item, image, image);
                SetItemState(item, online ? TVIS_BOLD : 0, TVIS_BOLD);
            }
        }
    }
}

// Reflected notifications: selection and expansion changes are handled here, and a double click
// posts ID_FRIEND_CONVERSATION to the parent. Anything else goes to CTreeCtrlPro.
LRESULT CMainTreeFriends::OnTreeNotify(WPARAM wParam, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (!hdr)
        return 0;
    switch (hdr->code) {
    case TVN_SELCHANGEDA:
        OnSelectionChanged(*reinterpret_cast<const NMTREEVIEWA*>(lParam));
        return 0;
    case TVN_ITEMEXPANDEDA:
        OnItemExpanded(*reinterpret_cast<const NMTREEVIEWA*>(lParam));
        return 0;
    case NM_DBLCLK:
        if (CWnd* owner = GetParent())
            owner->PostMessage(WM_COMMAND, ID_FRIEND_CONVERSATION, 0);
        return 0;
    default:
        return CTreeCtrlPro::OnReflectedNotify(wParam, lParam);
    }
}

// Ignored during a rebuild. Otherwise the new item's friend, or null for any item that is not a
// friend, becomes the holder's selection when it differs.
void CMainTreeFriends::OnSelectionChanged(const NMTREEVIEWA& change)
{
    if (m_bRebuilding)
        return;
    CUserInfo* record = GetItemFriend(change.itemNew.hItem);
    if (record != m_holder.GetSelectedUser())
        m_holder.SetSelectedUser(record);
}

// Reads the item's actual expanded state and stores it in the root, own or group flag that
// ApplyExpansion reapplies. It then sets the folder image to match and invalidates the whole tree,
// which repaints through OnPrePaint.
void CMainTreeFriends::OnItemExpanded(const NMTREEVIEWA& change)
{
    HTREEITEM item = change.itemNew.hItem;
    const BOOL expanded = (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    if (item == m_hRoot)
        m_bRootExpanded = expanded;
    else if (item == m_hOwn)
        m_bOwnExpanded = expanded;
    else if (UserGroupStruct* group = GetItemGroup(item))
        group->header.expanded = expanded;
    SetItemImage(item, expanded ? FRIEND_IMAGE_FOLDER_OPEN : FRIEND_IMAGE_FOLDER_CLOSED,
                 expanded ? FRIEND_IMAGE_FOLDER_OPEN : FRIEND_IMAGE_FOLDER_CLOSED);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}
