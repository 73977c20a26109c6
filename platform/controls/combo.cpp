// The combo box ("ComboBox", drop-down list and drop-down kinds, plain or owner-drawn with item
// data) and the extended combo box ("ComboBoxEx32": items with images from an image list and
// indents, drawn by the extended box over an owner-drawn combo box inside it).
//
// The user changes the selection with a click in the dropped list or with the arrow keys; each
// such change sends CBN_SELCHANGE to the parent. CB_SETCURSEL, the program's own change, sends
// none. The dropped list is a popup window of the class "ComboLBox" under the box.
#include "platform/controls/internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace velor::controls {

using namespace detail;

namespace {

// Keeps each combo box's items, their item data and the selection in a ComboData, which
// ComboMessage edits in answer to CB_* messages and user input; Paint draws the closed box with
// the current item in its field. DropDown creates a popup of kListClass that finds the box through
// the handle passed at creation, and it draws and hit-tests items from the same ComboData; CloseUp
// destroys it. The extended box creates an owner-drawn inner combo box without strings and keeps
// text, images and indents in a parallel ExItem list at the same indexes. It answers the inner
// box's measure and draw requests and passes notifications and most CB_* messages through.
// GetComboState reports either kind.
constexpr char kListClass[] = "ComboLBox";

// items and data run in parallel, one entry per item; in a box without strings, items holds empty
// strings and data holds the values.
struct ComboData {
    std::vector<std::string> items;
    std::vector<LPARAM> data;
    // Holds -1 when nothing is selected; inserts and deletes keep it on the same item.
    int curSel = -1;
    int itemHeight = 0;  // 0 until measured
    HFONT font = nullptr;
    bool dropped = false;
    // Holds the popup while dropped is true, and null otherwise.
    HWND list = nullptr;
    bool focused = false;
};

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }
bool OwnerDraw(HWND hwnd) { return (Style(hwnd) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
// Plain boxes always hold strings; an owner-drawn box holds them only with CBS_HASSTRINGS.
bool HasStrings(HWND hwnd) { return !OwnerDraw(hwnd) || (Style(hwnd) & CBS_HASSTRINGS) != 0; }
// Counts from data, which always has the same size as items.
int Count(const ComboData& d) { return static_cast<int>(d.data.size()); }

LRESULT ComboMessage(HWND, ComboData&, UINT, WPARAM, LPARAM);
constexpr WNDPROC ComboProc = ControlProc<ComboData, ComboMessage>;

// Computes the row height once and caches it until CB_SETITEMHEIGHT replaces it. The default is
// the font height plus 2; an owner-drawn box then asks the parent through WM_MEASUREITEM, which
// starts from that default, and uses any nonzero height written back.
int ItemHeight(HWND hwnd, ComboData& d)
{
    if (d.itemHeight > 0)
        return d.itemHeight;
    d.itemHeight = FontHeight(d.font) + 2;
    if (OwnerDraw(hwnd)) {
        MEASUREITEMSTRUCT mis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, 0,
                              static_cast<UINT>(d.itemHeight), 0};
        if (HWND parent = GetParent(hwnd))
            SendMessageA(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        if (mis.itemHeight > 0)
            d.itemHeight = static_cast<int>(mis.itemHeight);
    }
    return d.itemHeight;
}

void DrawItem(HWND combo, ComboData& d, HDC dc, int index, RECT rc, bool selected, bool editPart)
{
    // An owner-drawn item is left wholly to the parent; the item data is 0 when index is out of
    // range, as with -1 when the field shows no selection.
    if (OwnerDraw(combo)) {
        DRAWITEMSTRUCT dis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(combo)), static_cast<UINT>(index),
                           ODA_DRAWENTIRE,
                           static_cast<UINT>((selected ? ODS_SELECTED : 0) | (editPart ? ODS_COMBOBOXEDIT : 0) |
                                             (IsWindowEnabled(combo) ? 0 : ODS_DISABLED)),
                           combo, dc, rc,
                           index >= 0 && index < Count(d) ? static_cast<ULONG_PTR>(d.data[size_t(index)]) : 0};
        if (HWND parent = GetParent(combo))
            SendMessageA(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    FillSolid(dc, rc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // Out-of-range indexes, such as -1 for an empty field, get only the background.
    if (index < 0 || index >= Count(d))
        return;
    HGDIOBJ old = SelectObject(dc, ControlFont(d.font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text{rc.left + 2, rc.top, rc.right - 2, rc.bottom};
    const std::string& s = d.items[size_t(index)];
    DrawTextA(dc, s.data(), static_cast<int>(s.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
}

// dropped and list are cleared before DestroyWindow, so a CloseUp reached again while the popup is
// being destroyed returns at once, and CBN_CLOSEUP goes out only once.
void CloseUp(HWND hwnd, ComboData& d)
{
    if (!d.dropped)
        return;
    d.dropped = false;
    HWND list = d.list;
    d.list = nullptr;
    if (list)
        DestroyWindow(list);
    NotifyParent(hwnd, CBN_CLOSEUP);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The parent gets CBN_DROPDOWN before the popup exists. The popup sits under the box in the screen
// coordinates from GetWindowRect, as wide as the box, with room for 1 to 8 rows plus 2 border
// pixels: 20 items of height 18 give 8 * 18 + 2 = 146.
void DropDown(HWND hwnd, ComboData& d)
{
    if (d.dropped)
        return;
    NotifyParent(hwnd, CBN_DROPDOWN);
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    const int rows = std::clamp(Count(d), 1, 8);
    // The box handle goes in as both owner and creation parameter; ListProc reads the parameter to
    // reach the ComboData.
    d.list = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kListClass, "", WS_POPUP | WS_BORDER | WS_VISIBLE,
                             rc.left, rc.bottom, rc.right - rc.left, rows * ItemHeight(hwnd, d) + 2, hwnd, nullptr,
                             nullptr, hwnd);
    d.dropped = true;
}

// A selection the user made.
void UserSelect(HWND hwnd, ComboData& d, int index)
{
    // Out-of-range indexes and reselecting the current item do nothing, so neither sends
    // CBN_SELCHANGE.
    if (index < 0 || index >= Count(d) || index == d.curSel)
        return;
    d.curSel = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyParent(hwnd, CBN_SELCHANGE);
}

// Returns the index used. An index below 0 or past the end appends. A sorted box with strings
// ignores the given index and inserts before the first item that compares greater: into a, c, c it
// puts b at 1 and another c at 3.
int Insert(HWND hwnd, ComboData& d, int index, LPARAM lParam)
{
    std::string text;
    LPARAM data = 0;
    if (HasStrings(hwnd)) {
        const char* s = reinterpret_cast<const char*>(lParam);
        text = s ? s : "";
    } else {
        data = lParam;  // an owner-drawn box without strings keeps the value as item data
    }
    if (index < 0 || index > Count(d))
        index = Count(d);
    if ((Style(hwnd) & CBS_SORT) && HasStrings(hwnd)) {
        index = 0;
        while (index < Count(d) && d.items[size_t(index)] <= text)
            ++index;
    }
    d.items.insert(d.items.begin() + index, text);
    d.data.insert(d.data.begin() + index, data);
    // A selection at or after the insert point moves down with its item.
    if (d.curSel >= index)
        ++d.curSel;
    InvalidateRect(hwnd, nullptr, TRUE);
    return index;
}

// Searches every item once, starting just after the index after and wrapping around: with 5 items
// and after = 3 the order is 4, 0, 1, 2, 3, and after = -1 starts at 0. ASCII letters compare
// without case. exact needs equal length; otherwise s must be a prefix, and an empty s matches the
// first item searched. count is the divisor, so the list must not be empty.
int Find(const ComboData& d, int after, const char* s, bool exact)
{
    if (!s)
        return CB_ERR;
    const size_t n = std::strlen(s);
    const int count = Count(d);
    for (int k = 1; k <= count; ++k) {
        const int i = (after + k + count) % count;
        const std::string& item = d.items[size_t(i)];
        bool match = exact ? item.size() == n : item.size() >= n;
        for (size_t c = 0; match && c < n; ++c) {
            auto lower = [](char x) { return (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x; };
            match = lower(item[c]) == lower(s[c]);
        }
        if (match)
            return i;
    }
    return CB_ERR;
}

// Draws the closed box: a frame, the selected item in the field left of a 16-pixel arrow button,
// highlighted only while focused and not dropped.
void Paint(HWND hwnd, ComboData& d)
{
    PaintScope paint(hwnd);
    if (!paint)
        return;
    HDC dc = paint.Dc();
    const RECT rc = paint.Client();
    FillSolid(dc, rc, GetSysColor(COLOR_WINDOW));
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
    const int button = 16;
    RECT field{rc.left + 1, rc.top + 1, rc.right - button - 1, rc.bottom - 1};
    DrawItem(hwnd, d, dc, d.curSel, field, d.focused && !d.dropped, true);
    RECT arrow{rc.right - button - 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    FillSolid(dc, arrow, GetSysColor(COLOR_BTNFACE));
    const int cx = (arrow.left + arrow.right) / 2;
    const int cy = (arrow.top + arrow.bottom) / 2 - 2;
    // Four rows narrowing by one pixel on each side, with widths 8, 6, 4 and 2, form the down
    // arrow.
    for (int row = 0; row < 4; ++row)
        FillSolid(dc, RECT{cx - 4 + row, cy + row, cx + 4 - row, cy + row + 1}, GetSysColor(COLOR_BTNTEXT));
}

// Window procedure of the dropped list. It keeps no state of its own: the box handle stored at
// creation leads to the ComboData, and row height, selection and items all come from there. If the
// box or its data is gone, messages go to DefWindowProcA.
LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetData(hwnd, reinterpret_cast<HWND__*>(cs->lpCreateParams));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    HWND combo = reinterpret_cast<HWND>(GetWindowLongPtrA(hwnd, kDataSlot));
    ComboData* d = combo ? DataOf<ComboData>(combo, ComboProc) : nullptr;
    if (!d)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    const int h = ItemHeight(combo, *d);
    switch (message) {
    case WM_PAINT: {
        PaintScope paint(hwnd);
        if (!paint)
            return 0;
        const RECT rc = paint.Client();
        FillSolid(paint.Dc(), rc, GetSysColor(COLOR_WINDOW));
        for (int i = 0; i < Count(*d); ++i)
            DrawItem(combo, *d, paint.Dc(), i, RECT{0, i * h, rc.right, (i + 1) * h}, i == d->curSel, false);
        return 0;
    }
    case WM_ERASEBKGND:
        // The background is left to WM_PAINT, which fills it.
        return 1;
    case WM_CANCELMODE:
        // A click somewhere else (another program's window, the desktop): the list closes
        // and nothing is chosen.
        CloseUp(combo, *d);
        return 0;
    case WM_LBUTTONUP: {
        const int y = GET_Y_LPARAM(lParam);
        // The row is the pointer's y divided by the row height: with h = 18, y = 40 is row 2. Rows
        // past the last item and points above the list select nothing but still close it.
        const int index = y >= 0 ? y / h : -1;
        // The list goes before the parent hears of the choice, as the user sees it close.
        UserSelect(combo, *d, index);
        // The parent's CBN_SELCHANGE handler may have destroyed the box, so the window and its
        // data are looked up again before closing.
        if (IsWindow(combo) && (d = Data<ComboData>(combo)) != nullptr)
            CloseUp(combo, *d);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Keeps ComboData in step with CB_* requests, which never send CBN_SELCHANGE, and with mouse and
// key input, which notifies through UserSelect, DropDown and CloseUp.
LRESULT ComboMessage(HWND hwnd, ComboData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // An open popup is destroyed with the box; the fields are cleared first and no CBN_CLOSEUP
        // is sent.
        if (d.list) {
            HWND list = d.list;
            d.list = nullptr;
            d.dropped = false;
            DestroyWindow(list);
        }
        return 0;
    case WM_SETFONT:
        return KeepFont(hwnd, d.font, wParam, lParam);
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(d.font);
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        const int size = static_cast<int>(wParam);
        if (!buffer || size <= 0)
            return 0;
        // The text is the selected item's, or empty when there is no selection.
        const std::string s = d.curSel >= 0 ? d.items[size_t(d.curSel)] : std::string();
        // Copies at most size - 1 characters and terminates: a size of 4 and the item Hello give
        // Hel and a return of 3.
        const int n = std::min(size - 1, static_cast<int>(s.size()));
        std::memcpy(buffer, s.data(), size_t(n));
        buffer[n] = '\0';
        return n;
    }
    case WM_GETTEXTLENGTH:
        return d.curSel >= 0 ? static_cast<LRESULT>(d.items[size_t(d.curSel)].size()) : 0;
    case CB_ADDSTRING:
        return Insert(hwnd, d, -1, lParam);
    case CB_INSERTSTRING:
        return Insert(hwnd, d, static_cast<int>(wParam), lParam);
    case CB_DELETESTRING: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= Count(d))
            return CB_ERR;
        d.items.erase(d.items.begin() + i);
        d.data.erase(d.data.begin() + i);
        // Deleting the selected item leaves no selection; a selection after it moves up one.
        if (d.curSel == i)
            d.curSel = -1;
        else if (d.curSel > i)
            --d.curSel;
        InvalidateRect(hwnd, nullptr, TRUE);
        // Returns the number of items left.
        return Count(d);
    }
    case CB_RESETCONTENT:
        d.items.clear();
        d.data.clear();
        d.curSel = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case CB_GETCOUNT:
        return Count(d);
    case CB_GETCURSEL:
        return d.curSel;
    case CB_SETCURSEL: {
        const int i = static_cast<int>(wParam);
        // An index out of range clears the selection. The return is the new index, -1 for an
        // explicit -1, and CB_ERR otherwise, as for 7 in a box of 3 items.
        d.curSel = i >= 0 && i < Count(d) ? i : -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return d.curSel >= 0 || i == -1 ? d.curSel : CB_ERR;
    }
    case CB_GETLBTEXT: {
        const int i = static_cast<int>(wParam);
        char* buffer = reinterpret_cast<char*>(lParam);
        if (i < 0 || i >= Count(d) || !buffer)
            return CB_ERR;
        // Without strings, the bytes of the item data are copied and their size returned.
        if (!HasStrings(hwnd)) {
            std::memcpy(buffer, &d.data[size_t(i)], sizeof(LPARAM));
            return sizeof(LPARAM);
        }
        const std::string& s = d.items[size_t(i)];
        // Copies the text with its terminator, so the buffer must hold the CB_GETLBTEXTLEN result
        // plus one characters.
        std::memcpy(buffer, s.c_str(), s.size() + 1);
        return static_cast<LRESULT>(s.size());
    }
    case CB_GETLBTEXTLEN: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= Count(d))
            return CB_ERR;
        return HasStrings(hwnd) ? static_cast<LRESULT>(d.items[size_t(i)].size()) : sizeof(LPARAM);
    }
    case CB_GETITEMDATA: {
        const int i = static_cast<int>(wParam);
        return i >= 0 && i < Count(d) ? d.data[size_t(i)] : CB_ERR;
    }
    case CB_SETITEMDATA: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= Count(d))
            return CB_ERR;
        d.data[size_t(i)] = lParam;
        return 0;
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        // Without strings, both messages look for item data equal to lParam from the first item
        // on, ignoring wParam.
        if (!HasStrings(hwnd)) {
            for (int i = 0; i < Count(d); ++i)
                if (d.data[size_t(i)] == lParam)
                    return i;
            return CB_ERR;
        }
        // Count is checked first because Find divides by it.
        return Count(d) == 0 ? CB_ERR
                             : Find(d, static_cast<int>(wParam), reinterpret_cast<const char*>(lParam),
                                    message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
        // Selects the first prefix match after wParam without sending CBN_SELCHANGE; CB_ERR leaves
        // the selection alone.
        const int i = Count(d) == 0 ? CB_ERR : Find(d, static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), false);
        if (i != CB_ERR) {
            d.curSel = i;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return i;
    }
    case CB_SETITEMHEIGHT:
        if (static_cast<int>(lParam) <= 0)
            return CB_ERR;
        // A positive height replaces the cached one, which is then never measured again.
        d.itemHeight = static_cast<int>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case CB_GETITEMHEIGHT:
        return ItemHeight(hwnd, d);
    case CB_SHOWDROPDOWN:
        if (wParam)
            DropDown(hwnd, d);
        else
            CloseUp(hwnd, d);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return d.dropped ? TRUE : FALSE;
    case WM_LBUTTONDOWN:
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // A click on the box opens the list or closes it.
        if (d.dropped)
            CloseUp(hwnd, d);
        else
            DropDown(hwnd, d);
        return 0;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_DOWN:
            // Down from no selection picks the first item and stops at the last; UserSelect
            // ignores staying put, so pressing it at the end sends nothing.
            UserSelect(hwnd, d, d.curSel < 0 ? 0 : std::min(d.curSel + 1, Count(d) - 1));
            break;
        case VK_UP:
            // Up from no selection or from the first item lands on item 0.
            UserSelect(hwnd, d, std::max(d.curSel - 1, 0));
            break;
        case VK_HOME:
            UserSelect(hwnd, d, 0);
            break;
        case VK_END:
            // End in an empty box asks for -1, which UserSelect rejects.
            UserSelect(hwnd, d, Count(d) - 1);
            break;
        case VK_F4:
            if (d.dropped)
                CloseUp(hwnd, d);
            else
                DropDown(hwnd, d);
            break;
        case VK_ESCAPE:
        // Escape and Enter both only close the list and keep the selection made so far.
        case VK_RETURN:
            CloseUp(hwnd, d);
            break;
        default:
            break;
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        d.focused = message == WM_SETFOCUS;
        // Losing focus closes an open list before CBN_KILLFOCUS goes out.
        if (!d.focused)
            CloseUp(hwnd, d);
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, d.focused ? CBN_SETFOCUS : CBN_KILLFOCUS);
        return 0;
    case WM_PAINT:
        Paint(hwnd, d);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// ---- The extended combo box ----

struct ExItem {
    std::string text;
    // Indexes into the image list of the extended box; -1 draws no image, and a selectedImage of
    // -1 falls back to image.
    int image = -1;
    int selectedImage = -1;
    // Indent levels of 10 pixels each, applied in the dropped list but not in the field.
    int indent = 0;
    LPARAM lParam = 0;
};

struct ComboExData {
    // The inner owner-drawn combo box; items has one entry for each inner item, at the same index.
    HWND combo = nullptr;
    HIMAGELIST images = nullptr;
    std::vector<ExItem> items;
    HFONT font = nullptr;
};


// Draws one row for the inner box's WM_DRAWITEM: the background, an optional image centred
// vertically, then the text 4 pixels past the image. With an indent of 2 and 16-pixel icons, the
// text starts at left + 2 + 20 + 16 + 4.
void DrawExItem(ComboExData& d, const DRAWITEMSTRUCT& dis)
{
    const int index = static_cast<int>(dis.itemID);
    const bool selected = (dis.itemState & ODS_SELECTED) != 0;
    FillSolid(dis.hDC, dis.rcItem, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    if (index < 0 || index >= static_cast<int>(d.items.size()))
        return;
    const ExItem& item = d.items[size_t(index)];
    int x = dis.rcItem.left + 2 + ((dis.itemState & ODS_COMBOBOXEDIT) ? 0 : item.indent * 10);
    const int image = selected && item.selectedImage >= 0 ? item.selectedImage : item.image;
    if (d.images && image >= 0) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(d.images, &cx, &cy);
        ImageList_Draw(d.images, image, dis.hDC, x, dis.rcItem.top + (dis.rcItem.bottom - dis.rcItem.top - cy) / 2,
                       ILD_TRANSPARENT);
        x += cx + 4;
    }
    HGDIOBJ old = SelectObject(dis.hDC, ControlFont(d.font));
    SetBkMode(dis.hDC, TRANSPARENT);
    SetTextColor(dis.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text{x, dis.rcItem.top, dis.rcItem.right, dis.rcItem.bottom};
    DrawTextA(dis.hDC, item.text.data(), static_cast<int>(item.text.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dis.hDC, old);
}

LRESULT ComboExMessage(HWND hwnd, ComboExData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        // The two low style bits pick the inner box kind, and zero makes it a drop-down list. The
        // inner box is always owner-drawn fixed without CBS_HASSTRINGS, so it keeps only item data
        // and this window draws the rows.
        const DWORD kind = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & 3;
        d.combo = CreateWindowExA(0, WC_COMBOBOXA, "", WS_CHILD | WS_VISIBLE | (kind ? kind : CBS_DROPDOWNLIST) | CBS_OWNERDRAWFIXED,
                                  0, 0, rc.right, rc.bottom, hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(GetDlgCtrlID(hwnd))),
                                  nullptr, nullptr);
        // Returning -1 when the inner box could not be made makes creation fail.
        return d.combo ? 0 : -1;
    }
    case WM_SIZE:
        if (d.combo)
            MoveWindow(d.combo, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFONT:
        // The font is kept for measuring and drawing here and is passed on to the inner box.
        d.font = reinterpret_cast<HFONT>(wParam);
        if (d.combo)
            SendMessageA(d.combo, WM_SETFONT, wParam, lParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(d.font);
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        int cy = 0, cx = 0;
        if (d.images)
            ImageList_GetIconSize(d.images, &cx, &cy);
        // Rows fit both the font and the icons: a 16-pixel font and 20-pixel icons give max(18,
        // 22) = 22.
        mis->itemHeight = static_cast<UINT>(std::max(FontHeight(d.font) + 2, cy + 2));
        return TRUE;
    }
    case WM_DRAWITEM:
        DrawExItem(d, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_COMMAND:
        // The inner box's notifications reach the parent as the extended box's own.
        if (reinterpret_cast<HWND>(lParam) == d.combo && d.combo)
            NotifyParent(hwnd, HIWORD(wParam));
        return 0;
    case CBEM_GETCOMBOCONTROL:
        return reinterpret_cast<LRESULT>(d.combo);
    case CBEM_SETIMAGELIST: {
        HIMAGELIST old = d.images;
        d.images = reinterpret_cast<HIMAGELIST>(lParam);
        if (d.combo) {
            int cx = 0, cy = 0;
            if (d.images)
                ImageList_GetIconSize(d.images, &cx, &cy);
            // The new height is pushed to the inner box, whose cached height would otherwise keep
            // the old value.
            SendMessageA(d.combo, CB_SETITEMHEIGHT, 0, std::max(FontHeight(d.font) + 2, cy + 2));
        }
        // Returns the previous image list.
        return reinterpret_cast<LRESULT>(old);
    }
    case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(d.images);
    case CBEM_INSERTITEMA: {
        const auto* in = reinterpret_cast<const COMBOBOXEXITEMA*>(lParam);
        if (!in)
            return -1;
        ExItem item;
        // A text callback pointer is not stored, so that item keeps an empty text.
        if ((in->mask & CBEIF_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKA)
            item.text = in->pszText;
        if (in->mask & CBEIF_IMAGE)
            item.image = in->iImage;
        if (in->mask & CBEIF_SELECTEDIMAGE)
            item.selectedImage = in->iSelectedImage;
        if (in->mask & CBEIF_INDENT)
            item.indent = in->iIndent;
        if (in->mask & CBEIF_LPARAM)
            item.lParam = in->lParam;
        int index = static_cast<int>(in->iItem);
        // A negative index or one past the end appends; the inner box gets the same index, so the
        // two lists stay aligned.
        if (index < 0 || index > static_cast<int>(d.items.size()))
            index = static_cast<int>(d.items.size());
        d.items.insert(d.items.begin() + index, item);
        // Without strings, the inner box stores lParam as the item's data.
        SendMessageA(d.combo, CB_INSERTSTRING, static_cast<WPARAM>(index), item.lParam);
        return index;
    }
    case CBEM_GETITEMA:
    case CBEM_SETITEMA: {
        auto* io = reinterpret_cast<COMBOBOXEXITEMA*>(lParam);
        if (!io)
            return FALSE;
        // An iItem of -1 means the inner box's current selection; with no selection the call
        // fails.
        const int index = io->iItem == -1 ? static_cast<int>(SendMessageA(d.combo, CB_GETCURSEL, 0, 0))
                                          : static_cast<int>(io->iItem);
        if (index < 0 || index >= static_cast<int>(d.items.size()))
            return FALSE;
        ExItem& item = d.items[size_t(index)];
        if (message == CBEM_SETITEMA) {
            if ((io->mask & CBEIF_TEXT) && io->pszText && io->pszText != LPSTR_TEXTCALLBACKA)
                item.text = io->pszText;
            if (io->mask & CBEIF_IMAGE)
                item.image = io->iImage;
            if (io->mask & CBEIF_SELECTEDIMAGE)
                item.selectedImage = io->iSelectedImage;
            if (io->mask & CBEIF_INDENT)
                item.indent = io->iIndent;
            if (io->mask & CBEIF_LPARAM) {
                item.lParam = io->lParam;
                SendMessageA(d.combo, CB_SETITEMDATA, static_cast<WPARAM>(index), item.lParam);
            }
            // Only the inner box is repainted, since it shows the rows.
            InvalidateRect(d.combo, nullptr, TRUE);
            return TRUE;
        }
        // A get fills the text up to cchTextMax - 1 characters and copies the image, selected
        // image, indent and lParam whatever the mask says.
        if ((io->mask & CBEIF_TEXT) && io->pszText && io->cchTextMax > 0) {
            const size_t n = std::min(item.text.size(), static_cast<size_t>(io->cchTextMax - 1));
            std::memcpy(io->pszText, item.text.data(), n);
            io->pszText[n] = '\0';
        }
        io->iImage = item.image;
        io->iSelectedImage = item.selectedImage;
        io->iIndent = item.indent;
        io->lParam = item.lParam;
        return TRUE;
    }
    case CBEM_DELETEITEM: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= static_cast<int>(d.items.size()))
            return CB_ERR;
        d.items.erase(d.items.begin() + i);
        // Returns the inner box's count of remaining items.
        return SendMessageA(d.combo, CB_DELETESTRING, wParam, 0);
    }
    case CB_RESETCONTENT:
        // Clears both lists, so they stay aligned.
        d.items.clear();
        return SendMessageA(d.combo, message, wParam, lParam);
    case CB_GETCOUNT:
    case CB_GETCURSEL:
    case CB_SETCURSEL:
    case CB_GETITEMDATA:
    case CB_SETITEMDATA:
    case CB_SHOWDROPDOWN:
    case CB_GETDROPPEDSTATE:
    case CB_SETITEMHEIGHT:
    case CB_GETITEMHEIGHT:
        // These go straight to the inner box, and CB_ERR comes back when there is none.
        return d.combo ? SendMessageA(d.combo, message, wParam, lParam) : CB_ERR;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Only validates the area; the inner box covers it and draws itself.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

constexpr WNDPROC ComboExProc = ControlProc<ComboExData, ComboExMessage>;

}  // namespace

namespace detail {

void RegisterCombo()
{
    RegisterControlClass(WC_COMBOBOXA, ComboProc, COLOR_WINDOW);
    // The list class is registered with the box because DropDown creates the popup by class name.
    RegisterControlClass(kListClass, ListProc, COLOR_WINDOW);
}

void RegisterComboEx()
{
    RegisterControlClass(WC_COMBOBOXEXA, ComboExProc, COLOR_WINDOW);
}

}  // namespace detail

// For an extended box, reads the inner box, whose item texts are empty, then fills in the texts
// from the ExItem list by index. For a plain box, copies the items, data, selection, dropped state
// and list handle. Any other window returns false.
bool GetComboState(HWND combo, ComboState& state)
{
    if (const ComboExData* ex = DataOf<ComboExData>(combo, ComboExProc)) {
        if (!ex->combo)
            return false;
        if (!GetComboState(ex->combo, state))
            return false;
        for (size_t i = 0; i < ex->items.size() && i < state.items.size(); ++i)
            state.items[i] = ex->items[i].text;
        return true;
    }
    const ComboData* d = DataOf<ComboData>(combo, ComboProc);
    if (!d)
        return false;
    state.items = d->items;
    state.data = d->data;
    state.curSel = d->curSel;
    state.dropped = d->dropped;
    state.list = d->list;
    return true;
}

}  // namespace velor::controls
