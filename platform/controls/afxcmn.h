// The framework's control classes: thin CWnd wrappers over the layer's controls, with the
// member functions the program calls. Each is created with Create or bound to a dialog's
// control with SubclassDlgItem/DDX_Control.
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/controls/controls.h"
#include "platform/controls/menu.h"
#include "platform/controls/richedit.h"
#include "platform/display/afxgdi.h"
#include "platform/framework/wnd.h"

#include <cstring>
#include <string>
#include <vector>

// A static control. Every call is a message to m_hWnd, so the window must first be created or
// bound to a dialog item.
class CStatic : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF)
    {
        // Every Create registers the layer's control classes first, so the class name is known
        // even if nothing registered it earlier.
        velor::controls::RegisterControlClasses();
        return CWnd::Create(WC_STATICA, text, style, rect, parent, id);
    }
    HBITMAP SetBitmap(HBITMAP bitmap)
    {
        // The bitmap goes in lParam with IMAGE_BITMAP as its type. The control's reply is cast
        // back to a bitmap handle.
        return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0)); }
};

// A push, check or radio button, depending on its style. The check and state setters pass their
// value in wParam.
class CButton : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        velor::controls::RegisterControlClasses();
        return CWnd::Create(WC_BUTTONA, text, style, rect, parent, id);
    }
    // Returns BM_GETCHECK's reply as an int, such as BST_CHECKED or BST_UNCHECKED.
    int GetCheck() { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
    HBITMAP SetBitmap(HBITMAP bitmap)
    {
        return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
};

// An edit control. The const members send through ::SendMessageA with m_hWnd, and the others go
// through CWnd::SendMessage.
class CEdit : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        velor::controls::RegisterControlClasses();
        // The control always starts with empty text.
        return CWnd::Create(WC_EDITA, "", style, rect, parent, id);
    }
    // EM_GETSEL writes the start and end offsets through the two DWORD pointers, which are then
    // narrowed to int.
    void GetSel(int& start, int& end) const
    {
        DWORD s = 0, e = 0;
        ::SendMessageA(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        start = static_cast<int>(s);
        end = static_cast<int>(e);
    }
    // The packed form has the start in the low word and the end in the high word, so offsets above
    // 65535 do not fit.
    DWORD GetSel() const { return static_cast<DWORD>(::SendMessageA(m_hWnd, EM_GETSEL, 0, 0)); }
    void SetSel(int start, int end, BOOL noScroll = FALSE)
    {
        // For example, SetSel(0, -1) selects all the text. Unless noScroll is set, EM_SCROLLCARET
        // follows so the selection comes into view.
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
        if (!noScroll)
            SendMessage(EM_SCROLLCARET);
    }
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE)
    {
        // canUndo goes in wParam. The text replaces the selection, or is inserted at the caret
        // when nothing is selected.
        SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
    }
    void Clear() { SendMessage(WM_CLEAR); }
    void Copy() { SendMessage(WM_COPY); }
    void Cut() { SendMessage(WM_CUT); }
    void Paste() { SendMessage(WM_PASTE); }
    BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
    BOOL CanUndo() const { return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_CANUNDO, 0, 0)); }
    void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
    // SetLimitText and LimitText send the same message, with the limit in wParam.
    void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
    void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
    UINT GetLimitText() const { return static_cast<UINT>(::SendMessageA(m_hWnd, EM_GETLIMITTEXT, 0, 0)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly))); }
    int GetLineCount() const { return static_cast<int>(::SendMessageA(m_hWnd, EM_GETLINECOUNT, 0, 0)); }
    // A line of -1 asks for the line that holds the caret.
    int LineIndex(int line = -1) const { return static_cast<int>(::SendMessageA(m_hWnd, EM_LINEINDEX, static_cast<WPARAM>(line), 0)); }
    int LineFromChar(int index = -1) const { return static_cast<int>(::SendMessageA(m_hWnd, EM_LINEFROMCHAR, static_cast<WPARAM>(index), 0)); }
    // EM_LINESCROLL takes characters in wParam and lines in lParam, so the arguments swap places
    // here.
    void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), lines); }
    int GetFirstVisibleLine() const { return static_cast<int>(::SendMessageA(m_hWnd, EM_GETFIRSTVISIBLELINE, 0, 0)); }
    // The character goes through unsigned char, so a character with the high bit set is not
    // sign-extended into a huge wParam.
    void SetPasswordChar(TCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, static_cast<unsigned char>(ch)); }
    BOOL GetModify() const { return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_GETMODIFY, 0, 0)); }
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, static_cast<WPARAM>(modified)); }
};

// A rich edit that reuses CEdit's messages. Its Create uses the rich edit class, and its LimitText
// hides CEdit's and sends EM_EXLIMITTEXT with a long in lParam.
class CRichEditCtrl : public CEdit {
public:
    using CEdit::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        velor::controls::RegisterControlClasses();
        return CWnd::Create(RICHEDIT_CLASS10A, "", style, rect, parent, id);
    }
    COLORREF SetBackgroundColor(BOOL system, COLORREF color)
    {
        // When system is TRUE, the system window colour is used and color is ignored. The previous
        // background colour is returned.
        return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, static_cast<WPARAM>(system), static_cast<LPARAM>(color)));
    }
    DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask))); }
    DWORD GetEventMask() const { return static_cast<DWORD>(::SendMessageA(m_hWnd, EM_GETEVENTMASK, 0, 0)); }
    void LimitText(long max = 0) { SendMessage(EM_EXLIMITTEXT, 0, max); }
    BOOL SetDefaultCharFormat(CHARFORMAT& cf)
    {
        // SCF_DEFAULT makes cf the format for new text rather than for the selection.
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf)));
    }
};

// A combo box. String indexes travel in wParam and text pointers in lParam, and the replies are
// returned as ints.
class CComboBox : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        velor::controls::RegisterControlClasses();
        return CWnd::Create(WC_COMBOBOXA, "", style, rect, parent, id);
    }
    int AddString(LPCTSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, LPCTSTR text)
    {
        return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)); }
    int SetItemData(int index, DWORD_PTR data)
    {
        return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    // Works in two steps. CB_GETLBTEXTLEN gives the length, or a negative CB_ERR for a bad index,
    // which empties text. The buffer holds one extra byte for the terminator, and only n
    // characters are kept.
    void GetLBText(int index, CString& text) const
    {
        const int n = static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
        if (n < 0) {
            text.Empty();
            return;
        }
        std::string buffer(static_cast<size_t>(n) + 1, '\0');
        ::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
        text = CString(buffer.data(), n);
    }
    int SetItemHeight(int index, UINT height) { return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(index), height)); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
};

// A combo box with images. It inherits the plain CB_ messages, and its items with images go
// through the ANSI CBEM_ messages.
class CComboBoxEx : public CComboBox {
public:
    using CComboBox::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        velor::controls::RegisterControlClasses();
        return CWnd::Create(WC_COMBOBOXEXA, "", style, rect, parent, id);
    }
    int InsertItem(const COMBOBOXEXITEM* item)
    {
        return static_cast<int>(SendMessage(CBEM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    int DeleteItem(int index) { return static_cast<int>(SendMessage(CBEM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL GetItem(COMBOBOXEXITEM* item) { return static_cast<BOOL>(SendMessage(CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(item))); }
    HIMAGELIST SetImageList(HIMAGELIST list)
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)));
    }
};

// Owns its image list. Create destroys any old list before making a new one, the destructor
// destroys the list, and Detach hands the handle out so that it is not destroyed here. Copying is
// deleted, so two wrappers never destroy the same list.
class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow)
    {
        DeleteImageList();
        m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
        return m_hImageList != nullptr;
    }
    BOOL DeleteImageList()
    {
        if (!m_hImageList)
            return FALSE;
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
        return TRUE;
    }
    HIMAGELIST Detach()
    {
        HIMAGELIST h = m_hImageList;
        m_hImageList = nullptr;
        return h;
    }
    // The overloads differ only in their second argument: a mask bitmap, or a colour that becomes
    // transparent.
    int Add(HBITMAP image, HBITMAP mask) { return ImageList_Add(m_hImageList, image, mask); }
    int Add(HBITMAP image, COLORREF maskColor) { return ImageList_AddMasked(m_hImageList, image, maskColor); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    // Draws image number image at point p, with style flags such as ILD_NORMAL.
    BOOL Draw(HDC dc, int image, POINT p, UINT style) { return ImageList_Draw(m_hImageList, image, dc, p.x, p.y, style); }
};

// A tree view. Items are HTREEITEM handles, and most item calls fill a TVITEMA with a mask that
// names the only fields read or written.
class CTreeCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        velor::controls::RegisterControlClasses();
        return CWnd::Create(WC_TREEVIEWA, "", style, rect, parent, id);
    }
    HTREEITEM InsertItem(LPTVINSERTSTRUCTA insert)
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(insert)));
    }
    // Fills a TVINSERTSTRUCTA for text plus normal and selected images. pszText is a non-const
    // field, hence the cast.
    HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCTA in{};
        in.hParent = parent;
        in.hInsertAfter = after;
        in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        in.item.pszText = const_cast<LPSTR>(text);
        in.item.iImage = image;
        in.item.iSelectedImage = selectedImage;
        return InsertItem(&in);
    }
    HTREEITEM InsertItem(LPCTSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCTA in{};
        in.hParent = parent;
        in.hInsertAfter = after;
        in.item.mask = TVIF_TEXT;
        in.item.pszText = const_cast<LPSTR>(text);
        return InsertItem(&in);
    }
    BOOL DeleteItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // Deleting TVI_ROOT removes every item.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL Expand(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item))); }
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const
    {
        return reinterpret_cast<HTREEITEM>(::SendMessageA(m_hWnd, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    // The code picks the relation to follow. TVGN_ROOT and TVGN_CARET ignore the item, so null is
    // passed.
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    BOOL SelectItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item))); }
    CString GetItemText(HTREEITEM item) const
    {
        // The buffer grows until the whole text fits, as long as an item's text may be.
        std::vector<char> buffer(256);
        for (;;) {
            // The text counts as whole only when it leaves at least one spare byte. A
            // 300-character text fills a 256-byte buffer to 255 characters, so the buffer grows to
            // 512, and then 300 + 1 < 512 returns it.
            buffer.assign(buffer.size(), '\0');
            TVITEMA tv{};
            tv.mask = TVIF_TEXT;
            tv.hItem = item;
            tv.pszText = buffer.data();
            tv.cchTextMax = static_cast<int>(buffer.size());
            ::SendMessageA(m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
            const size_t length = std::strlen(buffer.data());
            if (length + 1 < buffer.size())
                return CString(buffer.data(), static_cast<int>(length));
            buffer.resize(buffer.size() * 2);
        }
    }
    BOOL SetItemText(HTREEITEM item, LPCTSTR text)
    {
        TVITEMA tv{};
        // TVIF_TEXT alone means only the text changes.
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = const_cast<LPSTR>(text);
        return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv)));
    }
    DWORD_PTR GetItemData(HTREEITEM item) const
    {
        TVITEMA tv{};
        // Reads only lParam. A failed query returns 0 from the zeroed struct.
        tv.mask = TVIF_PARAM;
        tv.hItem = item;
        ::SendMessageA(m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
        return static_cast<DWORD_PTR>(tv.lParam);
    }
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data)
    {
        TVITEMA tv{};
        tv.mask = TVIF_PARAM;
        tv.hItem = item;
        tv.lParam = static_cast<LPARAM>(data);
        return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv)));
    }
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage)
    {
        TVITEMA tv{};
        tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        tv.hItem = item;
        tv.iImage = image;
        tv.iSelectedImage = selectedImage;
        return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv)));
    }
    // Only the bits in mask change. For example, state TVIS_BOLD with mask TVIS_BOLD makes the
    // item bold and leaves its selection alone.
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask)
    {
        TVITEMA tv{};
        tv.mask = TVIF_STATE;
        tv.hItem = item;
        tv.state = state;
        tv.stateMask = mask;
        return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv)));
    }
    UINT GetItemState(HTREEITEM item, UINT mask) const
    {
        TVITEMA tv{};
        tv.mask = TVIF_STATE;
        tv.hItem = item;
        // Only the bits in mask are asked for. A failed query gives 0 from the zeroed struct.
        tv.stateMask = mask;
        ::SendMessageA(m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
        return tv.state;
    }
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const
    {
        // TVM_GETITEMRECT takes the item handle in the first bytes of the RECT it fills, so the
        // handle is copied there before sending. textOnly picks the text's rectangle instead of
        // the whole row.
        std::memcpy(rect, &item, sizeof item);
        return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(rect)));
    }
    HTREEITEM HitTest(POINT p, UINT* flags = nullptr) const
    {
        // hItem starts null, so a reply that sets nothing returns null.
        TVHITTESTINFO info{p, 0, nullptr};
        ::SendMessageA(m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
        if (flags)
            *flags = info.flags;
        return info.hItem;
    }
    // kind picks which list to set, such as TVSIL_NORMAL or TVSIL_STATE. The previous list is
    // returned.
    HIMAGELIST SetImageList(HIMAGELIST list, int kind)
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list)));
    }
    HIMAGELIST GetImageList(int kind) const
    {
        return reinterpret_cast<HIMAGELIST>(::SendMessageA(m_hWnd, TVM_GETIMAGELIST, static_cast<WPARAM>(kind), 0));
    }
    COLORREF SetBkColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(::SendMessageA(m_hWnd, TVM_GETBKCOLOR, 0, 0)); }
    UINT GetCount() const { return static_cast<UINT>(::SendMessageA(m_hWnd, TVM_GETCOUNT, 0, 0)); }
    BOOL EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item))); }
};

// A progress bar. Positions and steps go in wParam, and the replies are returned as ints.
class CProgressCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        velor::controls::RegisterControlClasses();
        return CWnd::Create(PROGRESS_CLASSA, "", style, rect, parent, id);
    }
    // SetRange packs both bounds into the 16-bit halves of lParam. SetRange32 passes full ints in
    // wParam and lParam.
    void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange(int& lower, int& upper) const
    {
        PBRANGE range{0, 0};
        ::SendMessageA(m_hWnd, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        lower = range.iLow;
        upper = range.iHigh;
    }
    int GetPos() const { return static_cast<int>(::SendMessageA(m_hWnd, PBM_GETPOS, 0, 0)); }
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

// A trackbar slider whose position and range are read and set by message.
class CSliderCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        velor::controls::RegisterControlClasses();
        return CWnd::Create(TRACKBAR_CLASSA, "", style, rect, parent, id);
    }
    int GetPos() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETPOS, 0, 0)); }
    // wParam TRUE redraws the slider at once.
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    // MAKELPARAM keeps only 16 bits of each bound, so a range outside a WORD is cut.
    void SetRange(int lower, int upper, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGE, static_cast<WPARAM>(redraw), MAKELPARAM(lower, upper)); }
    int GetRangeMin() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETRANGEMIN, 0, 0)); }
    int GetRangeMax() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETRANGEMAX, 0, 0)); }
};

// Owns m_hMenu. LoadMenu and CreatePopupMenu destroy the old menu first, the destructor destroys
// the menu, and Detach gives up the handle without destroying it. Copying is deleted.
class CMenu {
public:
    CMenu() = default;
    ~CMenu() { DestroyMenu(); }
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    BOOL LoadMenu(UINT id)
    {
        DestroyMenu();
        // The id becomes an integer resource name, as MAKEINTRESOURCE would make it.
        m_hMenu = ::LoadMenuA(nullptr, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id)));
        return m_hMenu != nullptr;
    }
    BOOL CreatePopupMenu()
    {
        DestroyMenu();
        m_hMenu = ::CreatePopupMenu();
        return m_hMenu != nullptr;
    }
    BOOL Attach(HMENU menu)
    {
        m_hMenu = menu;
        return menu != nullptr;
    }
    HMENU Detach()
    {
        HMENU h = m_hMenu;
        m_hMenu = nullptr;
        return h;
    }
    BOOL DestroyMenu()
    {
        if (!m_hMenu)
            return FALSE;
        // The handle is cleared even if ::DestroyMenu fails, so the destructor never tries it
        // again.
        const BOOL ok = ::DestroyMenu(m_hMenu);
        m_hMenu = nullptr;
        return ok;
    }
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr) { return ::AppendMenuA(m_hMenu, flags, id, text); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr)
    {
        // A null owner passes a null window. The 0 is TrackPopupMenu's reserved argument.
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
    }
};
