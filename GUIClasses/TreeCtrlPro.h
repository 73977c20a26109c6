// CTreeCtrlPro: a tree view that draws every item itself (image, indentation, text, selection),
// scrolls horizontally by its own rules and shows a context menu from a menu resource for the
// item under a right click. The friends tree derives from it; the chat-room list, the chat
// room's member list and the conversation windows use it as it is.
#pragma once

#include "platform/controls/afxcmn.h"
#include "platform/framework/afx.h"

// Asked at the start of each paint cycle; the answer is the CDDS_PREPAINT result.
typedef LRESULT (*TREEDRAWCALLBACK)(LPARAM argument);
// Asked before a context menu opens; FALSE stops it.
typedef BOOL (*TREEVETOCALLBACK)(CWnd* owner);
// Given the loaded menu before it is shown.
typedef void (*TREEMENUCALLBACK)(CWnd* owner, HMENU menu);

class CTreeCtrlPro : public CTreeCtrl {
public:
    CTreeCtrlPro() = default;
    ~CTreeCtrlPro() override;

    // Destroys the loaded menu and stores the menu resource of the context menu.
    void SetContextMenu(UINT menuId);
    void EnableContextMenu(BOOL enable) { m_bContextMenuEnabled = enable; }
    void SetDrawCallback(TREEDRAWCALLBACK callback, LPARAM argument)
    {
        m_pfnDrawCallback = callback;
        m_lDrawCallbackArg = argument;
    }
    void SetVetoCallback(TREEVETOCALLBACK callback) { m_pfnVetoCallback = callback; }
    void SetMenuCallback(TREEMENUCALLBACK callback) { m_pfnMenuCallback = callback; }
    // The window that gets the context menu's commands and the callbacks' first argument.
    void SetOwnerWnd(CWnd* owner) { m_pOwnerWnd = owner; }
    // An image list the tree owns from now on and deletes with itself.
    void SetOwnedImageList(CImageList* list);
    CImageList* GetOwnedImageList() const { return m_pOwnedImageList; }

    HTREEITEM GetContextItem() const { return m_hContextItem; }
    const CString& GetContextName() const { return m_strContextName; }
    HMENU GetContextPopup() const { return m_hMenuPopup; }

    // Draws one item as the custom draw of the tree does; keepBackground leaves the row as it is.
    static void DrawTreeItem(NMTVCUSTOMDRAW* draw, CTreeCtrl* tree, BOOL keepBackground);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    afx_msg LRESULT OnReflectedNotify(WPARAM wParam, LPARAM lParam);
    afx_msg void OnHScroll(UINT code, UINT pos, CWnd* scrollBar);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    DECLARE_MESSAGE_MAP()

private:
    CWnd* MenuOwner();

    CPoint m_ptRightPress;
    HMENU m_hMenuPopup = nullptr;
    HTREEITEM m_hContextItem = nullptr;
    CString m_strContextName;
    LPARAM m_lDrawCallbackArg = 0;
    BOOL m_bContextMenuEnabled = FALSE;
    CImageList* m_pOwnedImageList = nullptr;
    HMENU m_hLoadedMenu = nullptr;
    TREEDRAWCALLBACK m_pfnDrawCallback = nullptr;
    TREEVETOCALLBACK m_pfnVetoCallback = nullptr;
    TREEMENUCALLBACK m_pfnMenuCallback = nullptr;
    UINT m_nMenuId = 0;
    CWnd* m_pOwnerWnd = nullptr;
};
