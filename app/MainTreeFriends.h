// CMainTreeFriends: the main window's friends tree (control 1000). It rebuilds itself from the
// friends holder at the first paint after the holder changed, shows each friend's presence
// (image and bold) and opens the group of a friend who came online.
//
//   root: the server's title           own item: own display name and role
//     group (named groups, from 1)        friend of group 0 ...
//       friend ...
#pragma once

#include "GUIClasses/TreeCtrlPro.h"
#include "app/UserInfoHolder.h"

// Posted to the main window on a double click: a conversation with the selected friend.
#define ID_FRIEND_CONVERSATION 32786
// The friends tree's context menu and its images (a strip of 16 x 16, magenta transparent).
#define IDR_FRIEND_MENU 184
#define IDB_FRIEND_TREE_IMAGES 183
#define IDB_FRIEND_TREE_MASK 240

// The friends tree's images, by index in its image list.
enum FriendTreeImage {
    FRIEND_IMAGE_OFFLINE = 0,        // a friend of group 0
    FRIEND_IMAGE_ONLINE = 1,
    FRIEND_IMAGE_GROUP_ONLINE = 3,   // a friend of a named group
    FRIEND_IMAGE_GROUP_OFFLINE = 4,
    FRIEND_IMAGE_FOLDER_CLOSED = 5,  // root, own item and groups
    FRIEND_IMAGE_FOLDER_OPEN = 6,
};

// The number of servers the root item has a title for.
constexpr int FRIEND_TREE_SERVER_TITLES = 7;

class CMainTreeFriends : public CTreeCtrlPro {
public:
    explicit CMainTreeFriends(CUserInfoHolder& holder);
    ~CMainTreeFriends() override;

    // Creates the control (id 1000) in the main window, with its images and context menu.
    // bNewerWindows: item texts in visual Windows-1256 order for a right-to-left system font;
    // otherwise the Persian font code as it stands. `font` may be null (the tree's own).
    BOOL CreateTree(const RECT& rect, CWnd* mainWnd, BOOL bNewerWindows, CFont* font);

    // The tree items of the root and of the own record (null before the first rebuild).
    HTREEITEM GetServerItem() const { return m_hRoot; }
    HTREEITEM GetOwnItem() const { return m_hOwn; }
    // What an item shows: a held friend, a held group, or neither (root, own, or a record that
    // the holder no longer has).
    CUserInfo* GetItemFriend(HTREEITEM item) const;
    UserGroupStruct* GetItemGroup(HTREEITEM item) const;
    int GetItemImage(HTREEITEM item) const;

    // A line the tree shows while it holds no friends (what the connection is doing while
    // signed out); empty: none. Shown from the next paint.
    void SetStatusLine(const CString& text);
    const CString& GetStatusLine() const { return m_strStatusLine; }

    // The root item's text for a server index; an index without a title counts as 0.
    static CString ServerTitle(int serverIndex);
    // The own item's text: display name, one blank, the role.
    static CString OwnItemText(const CUserInfo& own);
    // A friend's or a header's text: info1 (or the name when it is empty), then " (info2)".
    static CString RecordText(const CUserInfo& record);

protected:
    afx_msg LRESULT OnTreeNotify(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    static LRESULT OnPrePaint(LPARAM self);
    void Rebuild();
    void InsertFriends(UserGroupStruct& group, HTREEITEM parent, int onlineImage, int offlineImage,
                       UserGroupStruct* expandOnline);
    void ApplyExpansion();
    void RefreshPresence();
    HTREEITEM Insert(const CString& text, int image, HTREEITEM parent, const void* data);
    void OnSelectionChanged(const NMTREEVIEWA& change);
    void OnItemExpanded(const NMTREEVIEWA& change);

    CUserInfoHolder& m_holder;
    HBITMAP m_hImages = nullptr;
    HBITMAP m_hMask = nullptr;
    const COLORREF m_crTransparent = RGB(255, 0, 255);
    BOOL m_bRootExpanded = TRUE;
    BOOL m_bOwnExpanded = TRUE;
    BOOL m_bItemsRebuilt = TRUE;
    BOOL m_bNewerWindows = FALSE;
    // Set while the items are replaced: the selection changes that makes are not the user's.
    BOOL m_bRebuilding = FALSE;
    HTREEITEM m_hRoot = nullptr;
    HTREEITEM m_hOwn = nullptr;
    CString m_strStatusLine;
};
