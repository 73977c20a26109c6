// The tree view ("SysTreeView32").
//
// Geometry, the same for painting, hit testing and item rectangles: every visible item is one
// row of the item height; an item at level L starts at x0 = 2 + L * indent (indent 15 unless
// set) less the horizontal scroll position; its image, when the tree has a normal image list,
// covers [x0, x0 + image width); its label starts 5 pixels after the image and is the text's
// width + 5 wide, the text itself drawn 2 pixels in. No lines and no expand buttons are drawn;
// items expand by double click, by the Right and Left keys and by TVM_EXPAND. Bold items draw
// and measure with a bold version of the tree's font, selected into the DC before the item's
// custom-draw notification. A tree whose rows are wider than its client area gets WS_HSCROLL
// and a horizontal scroll range in pixels, with its bar along the bottom edge (rows end above
// it).
//
// A right-to-left tree (WS_EX_LAYOUTRTL, as Persian names ask for) is the mirror image: x
// measured from the right edge, the image to the right of the label, the label's text against
// its right end; scrolling right (a growing position) moves the rows to the right, so that the
// left ends of the widest rows come into view.
//
// Notifications (TVN_*, NM_CLICK, NM_DBLCLK, NM_RCLICK, NM_RETURN, NM_CUSTOMDRAW) are offered
// to the tree's own window first (reflection) and then to its parent.
#include "platform/controls/internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velor::controls {

using namespace detail;

namespace {

// One tree item. It is owned by its parent's children vector, so erasing it frees its whole
// subtree. Only the hidden root in TreeData has a null parent.
struct Item {
    // Taken from TreeData::nextHandle, which only increments, so a deleted item's handle is not
    // reused within the same tree.
    HTREEITEM handle = nullptr;
    Item* parent = nullptr;
    std::vector<std::unique_ptr<Item>> children;
    std::string text;
    int image = 0;
    int selectedImage = 0;
    // TVIS_* bits. TVIS_SELECTED is set only by Select and by the caret move in Expand, so it
    // marks the caret alone.
    UINT state = 0;
    LPARAM lParam = 0;
    int cChildren = 0;  // TVIF_CHILDREN as the program set it
};

// The whole tree. Its hidden root holds the top-level items, and byHandle holds every live item,
// which lets each handler check handles that may have gone stale during a notification.
struct TreeData {
    Item root;
    std::map<HTREEITEM, Item*> byHandle;
    ULONG_PTR nextHandle = 1;
    // The selected item, or null when there is none.
    Item* caret = nullptr;
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    HFONT font = nullptr;
    // Owned here: deleted by the destructor, and by BoldFont when it rebuilds the font from a
    // different base.
    HFONT boldFont = nullptr;
    HFONT boldOf = nullptr;  // the font boldFont was made from
    // CLR_NONE in either colour means the system window or window-text colour is used.
    COLORREF back = CLR_NONE;
    COLORREF textColor = CLR_NONE;
    int indent = 15;
    int itemHeight = 0;  // 0: from the font and the images
    int top = 0;         // the first visible row
    bool focused = false;

    ~TreeData()
    {
        if (boldFont)
            DeleteObject(boldFont);
    }
};

// Handlers compare this with their own TreeData after each notification to learn whether the
// window was destroyed or recreated meanwhile.
TreeData* T(HWND hwnd) { return Data<TreeData>(hwnd); }

// The root and null both give nullptr, as do handles no longer in byHandle, so a stale handle is
// rejected rather than followed.
Item* Lookup(TreeData& d, HTREEITEM h)
{
    if (h == TVI_ROOT || h == nullptr)
        return nullptr;
    auto it = d.byHandle.find(h);
    return it == d.byHandle.end() ? nullptr : it->second;
}

// Counts ancestors but not the hidden root, so a top-level item is level 0 and its child level 1.
int Level(const Item* item)
{
    int level = 0;
    for (const Item* p = item->parent; p && p->parent; p = p->parent)
        ++level;
    return level;
}

// A positive cChildren lets an item expand before any children are inserted.
bool HasChildren(const Item* item) { return !item->children.empty() || item->cChildren > 0; }
bool Expanded(const Item* item) { return (item->state & TVIS_EXPANDED) != 0; }

// Pre-order walk that descends only into expanded items. A row's index in the result is its row
// number counted from the first row, not from the top of the view.
void CollectVisible(const Item& parent, std::vector<Item*>& out)
{
    for (const auto& child : parent.children) {
        out.push_back(child.get());
        if (Expanded(child.get()))
            CollectVisible(*child, out);
    }
}

// Rebuilt on every call; nothing caches the visible rows.
std::vector<Item*> VisibleRows(TreeData& d)
{
    std::vector<Item*> rows;
    CollectVisible(d.root, rows);
    return rows;
}

// The bold font is cached until the base font changes, either through WM_SETFONT or through what
// ControlFont returns for a null font, and is then rebuilt from the base's LOGFONT with the weight
// set to bold.
HFONT BoldFont(TreeData& d)
{
    HFONT base = ControlFont(d.font);
    if (d.boldFont && d.boldOf == base)
        return d.boldFont;
    if (d.boldFont)
        DeleteObject(d.boldFont);
    LOGFONTA lf{};
    GetObjectA(base, sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    d.boldFont = CreateFontIndirectA(&lf);
    d.boldOf = base;
    return d.boldFont;
}

HFONT ItemFont(TreeData& d, const Item* item)
{
    return (item->state & TVIS_BOLD) ? BoldFont(d) : ControlFont(d.font);
}

void ImageSize(const TreeData& d, int* cx, int* cy)
{
    *cx = *cy = 0;
    if (d.images)
        ImageList_GetIconSize(d.images, cx, cy);
}

// An explicit TVM_SETITEMHEIGHT value wins. Otherwise the height is the larger of the font's
// height plus 3 and the image height plus 2; for example, a 13-pixel font and 16-pixel images give
// max(16, 18) = 18.
int RowHeight(TreeData& d)
{
    if (d.itemHeight > 0)
        return d.itemHeight;
    int cx, cy;
    ImageSize(d, &cx, &cy);
    return std::max(FontHeight(d.font) + 3, cy + 2);
}

// The position counts only while WS_HSCROLL is set, so a position left behind after the bar was
// removed does not shift the rows.
int HScroll(HWND hwnd)
{
    if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_HSCROLL))
        return 0;
    return GetScrollPos(hwnd, SB_HORZ);
}

bool Mirrored(HWND hwnd)
{
    return (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
}

// Client coordinates of an item's parts. Left to right: the indent, the image, 5 pixels, the
// label; a mirrored tree has them from the right.
struct ItemGeometry {
    bool mirrored = false;
    int indentEdge = 0;  // where the indent ends and the item begins
    int imageLeft = 0;   // the image's left edge (with an image list)
    int labelLeft = 0;
    int labelRight = 0;

    bool InIndent(int x) const { return mirrored ? x >= indentEdge : x < indentEdge; }
    bool InImage(int x, int imageWidth) const { return x >= imageLeft && x < imageLeft + imageWidth; }
};

ItemGeometry Geometry(HWND hwnd, TreeData& d, const Item* item)
{
    int cx, cy;
    ImageSize(d, &cx, &cy);
    // Measured from the leading edge: the left, or the right when mirrored.
    const int x0 = 2 + d.indent * Level(item) - HScroll(hwnd);
    const int labelStart = x0 + (d.images ? cx + 5 : 0);
    const int labelEnd = labelStart + TextWidth(ItemFont(d, item), item->text) + 5;
    ItemGeometry g;
    g.mirrored = Mirrored(hwnd);
    if (!g.mirrored) {
        g.indentEdge = g.imageLeft = x0;
        g.labelLeft = labelStart;
        g.labelRight = labelEnd;
        return g;
    }
    RECT rc{};
    GetClientRect(hwnd, &rc);
    g.indentEdge = rc.right - x0;
    g.imageLeft = rc.right - x0 - cx;
    g.labelLeft = rc.right - labelEnd;
    g.labelRight = rc.right - labelStart;
    return g;
}

// Keeps WS_HSCROLL and the horizontal range in step with the widest row.
// Sets or clears a standard bar's style, and its range, page and position.
void SetBar(HWND hwnd, int bar, bool shown, int count, int page, int pos)
{
    // The style bit is written only when it differs from the wanted state. A hidden bar gets an
    // all-zero SCROLLINFO.
    const LONG flag = static_cast<LONG>(bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL);
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    if (shown != ((style & flag) != 0))
        SetWindowLongA(hwnd, GWL_STYLE, shown ? style | flag : style & ~flag);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    if (shown)
        si = SCROLLINFO{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, count - 1, static_cast<UINT>(std::max(page, 0)), pos, 0};
    SetScrollInfo(hwnd, bar, &si, FALSE);
}

// Keeps WS_HSCROLL, WS_VSCROLL and their bars in step with the rows: a horizontal bar in pixels
// when the widest row is wider than the tree, a vertical one in rows when they do not all fit.
void UpdateScrollBars(HWND hwnd, TreeData& d)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const auto visible = VisibleRows(d);
    int widest = 0;
    for (Item* item : visible) {
        int cx, cy;
        ImageSize(d, &cx, &cy);
        // Widths are measured without the scroll offset, so they are content widths from the
        // leading edge.
        const int right = 2 + d.indent * Level(item) + (d.images ? cx + 5 : 0) +
                          TextWidth(ItemFont(d, item), item->text) + 5;
        widest = std::max(widest, right);
    }
    // TVS_NOSCROLL keeps both bars off whatever the content size.
    const bool allowed = !(GetWindowLongA(hwnd, GWL_STYLE) & TVS_NOSCROLL);
    const int rows = static_cast<int>(visible.size());
    const int h = RowHeight(d);
    // Each bar takes room from the other's direction, so the second look settles it.
    bool horizontal = false, vertical = false;
    for (int pass = 0; pass < 2; ++pass) {
        const int height = rc.bottom - (horizontal ? GetSystemMetrics(SM_CYHSCROLL) : 0);
        vertical = allowed && rows * h > height;
        const int width = rc.right - (vertical ? GetSystemMetrics(SM_CXVSCROLL) : 0);
        horizontal = allowed && widest > width;
    }
    const int width = std::max<int>(0, rc.right - (vertical ? GetSystemMetrics(SM_CXVSCROLL) : 0));
    const int height = std::max<int>(0, rc.bottom - (horizontal ? GetSystemMetrics(SM_CYHSCROLL) : 0));
    const int page = std::max(1, height / h);
    // top is clamped so that the last page is full; for example, 20 rows with a page of 8 allow a
    // top of 0..12. Every handler that moves top relies on this clamp.
    d.top = std::clamp(d.top, 0, std::max(0, rows - page));
    // The horizontal bar measures in pixels, with the client width as its page, and keeps its
    // current position.
    SetBar(hwnd, SB_HORZ, horizontal, widest, width, GetScrollPos(hwnd, SB_HORZ));
    SetBar(hwnd, SB_VERT, vertical, rows, page, d.top);
    SyncStandardBars(hwnd);
}

// Called after every change to the rows, their sizes or the fonts, so the bars and top are clamped
// before the next paint.
void Relayout(HWND hwnd, TreeData& d)
{
    UpdateScrollBars(hwnd, d);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// A null item leaves only the mask and a null handle. stateMask 0xFFFF reports every state bit.
// pszText points into the item's own string, so it is valid only while the item lives and its text
// is unchanged.
void FillItem(const Item* item, TVITEMA& out, UINT mask)
{
    out.mask = mask | TVIF_HANDLE;
    out.hItem = item ? item->handle : nullptr;
    if (!item)
        return;
    out.state = item->state;
    out.stateMask = 0xFFFF;
    out.iImage = item->image;
    out.iSelectedImage = item->selectedImage;
    out.lParam = item->lParam;
    out.cChildren = HasChildren(item) ? 1 : 0;
    out.pszText = const_cast<LPSTR>(item->text.c_str());
}

// Both itemOld and itemNew are always filled, null items giving a null handle. ReflectNotify's
// result is returned so callers can read a veto.
LRESULT NotifyTree(HWND hwnd, UINT code, UINT action, const Item* oldItem, const Item* newItem, POINT pt = {0, 0})
{
    NMTREEVIEWA nm{};
    nm.action = action;
    FillItem(oldItem, nm.itemOld, TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM);
    FillItem(newItem, nm.itemNew, TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM);
    nm.ptDrag = pt;
    return ReflectNotify(hwnd, code, &nm.hdr);
}

LRESULT NotifySimple(HWND hwnd, UINT code)
{
    NMHDR hdr{};
    return ReflectNotify(hwnd, code, &hdr);
}

void EnsureVisible(HWND hwnd, TreeData& d, Item* item);

// The notifications may destroy the tree; the caller re-checks the window afterwards.
bool Select(HWND hwnd, TreeData& d, Item* item, UINT action)
{
    if (item == d.caret)
        return true;
    if (NotifyTree(hwnd, TVN_SELCHANGINGA, action, d.caret, item) != 0)
        return false;
    if (!IsWindow(hwnd) || T(hwnd) != &d)
        return false;
    Item* old = d.caret;
    // The item may have gone while the parent was asked.
    if (item && Lookup(d, item->handle) != item)
        return false;
    if (old)
        old->state &= ~static_cast<UINT>(TVIS_SELECTED);
    // The old item loses TVIS_SELECTED before the new one gains it, which keeps one selected item.
    // TVN_SELCHANGED follows the change, with the same action code.
    d.caret = item;
    if (item) {
        item->state |= TVIS_SELECTED;
        EnsureVisible(hwnd, d, item);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyTree(hwnd, TVN_SELCHANGEDA, action, old, item);
    return true;
}

// Returns false for a null item, an unknown code or an item with no children. An item already in
// the requested state returns true without notifying.
bool Expand(HWND hwnd, TreeData& d, Item* item, UINT code)
{
    if (!item)
        return false;
    bool expand;
    // Only the low two bits choose the action; any other bits in code are ignored.
    switch (code & 3) {
    case TVE_EXPAND: expand = true; break;
    case TVE_COLLAPSE: expand = false; break;
    case TVE_TOGGLE: expand = !Expanded(item); break;
    default: return false;
    }
    if (!HasChildren(item))
        return false;
    if (expand == Expanded(item))
        return true;
    const UINT action = expand ? TVE_EXPAND : TVE_COLLAPSE;
    // A nonzero answer to TVN_ITEMEXPANDING cancels, and the item is looked up again in case the
    // handler deleted it.
    if (NotifyTree(hwnd, TVN_ITEMEXPANDINGA, action, nullptr, item) != 0)
        return false;
    if (!IsWindow(hwnd) || T(hwnd) != &d || Lookup(d, item->handle) != item)
        return false;
    // TVIS_EXPANDEDONCE is set with the first expansion and is kept through later collapses.
    if (expand)
        item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else
        item->state &= ~static_cast<UINT>(TVIS_EXPANDED);
    // A caret hidden under a collapsed item moves up to it, as the user would expect.
    if (!expand && d.caret) {
        for (Item* p = d.caret->parent; p; p = p->parent) {
            if (p == item) {
                // No selection notifications are sent for this move.
                d.caret->state &= ~static_cast<UINT>(TVIS_SELECTED);
                d.caret = item;
                item->state |= TVIS_SELECTED;
                break;
            }
        }
    }
    Relayout(hwnd, d);
    NotifyTree(hwnd, TVN_ITEMEXPANDEDA, action, nullptr, item);
    return true;
}

// Collapsed ancestors are opened by setting their state directly, with no TVN_ITEMEXPANDING or
// TVN_ITEMEXPANDED notifications.
void EnsureVisible(HWND hwnd, TreeData& d, Item* item)
{
    for (Item* p = item->parent; p && p->parent; p = p->parent)
        if (!Expanded(p))
            p->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    const auto rows = VisibleRows(d);
    const int row = static_cast<int>(std::find(rows.begin(), rows.end(), item) - rows.begin());
    RECT rc{};
    rc = ContentRect(hwnd);
    const int page = std::max(1, static_cast<int>(rc.bottom) / RowHeight(d));
    // A row above the view becomes the top row; a row below it becomes the last full row. For
    // example, with a page of 10, top 0 and the item on row 14, top becomes 5.
    if (row < d.top)
        d.top = row;
    else if (row >= d.top + page)
        d.top = row - page + 1;
    Relayout(hwnd, d);
}

Item* Insert(HWND hwnd, TreeData& d, const TVINSERTSTRUCTA& in)
{
    // An unknown parent handle fails the insert and returns null.
    Item* parent = in.hParent == TVI_ROOT || in.hParent == nullptr ? &d.root : Lookup(d, in.hParent);
    if (!parent)
        return nullptr;
    auto item = std::make_unique<Item>();
    item->parent = parent;
    item->handle = reinterpret_cast<HTREEITEM>(d.nextHandle++);
    const TVITEMA& src = in.item;
    // LPSTR_TEXTCALLBACKA is not stored, so such an item's text stays empty.
    if ((src.mask & TVIF_TEXT) && src.pszText && src.pszText != LPSTR_TEXTCALLBACKA)
        item->text = src.pszText;
    if (src.mask & TVIF_IMAGE)
        item->image = src.iImage;
    if (src.mask & TVIF_SELECTEDIMAGE)
        item->selectedImage = src.iSelectedImage;
    if (src.mask & TVIF_PARAM)
        item->lParam = src.lParam;
    if (src.mask & TVIF_CHILDREN)
        item->cChildren = src.cChildren;
    if (src.mask & TVIF_STATE)
        item->state = src.state & src.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
    auto& siblings = parent->children;
    // The default, including TVI_LAST, null and an insert-after handle not among the siblings, is
    // the end of the list.
    size_t at = siblings.size();
    if (in.hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (in.hInsertAfter == TVI_SORT) {
        at = 0;
        // Sorted insertion goes after the last sibling whose text is less than or equal to the new
        // text by byte comparison, so equal texts keep insertion order.
        while (at < siblings.size() && siblings[at]->text <= item->text)
            ++at;
    } else if (in.hInsertAfter != TVI_LAST && in.hInsertAfter != nullptr) {
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i]->handle == in.hInsertAfter)
                at = i + 1;
    }
    Item* raw = item.get();
    // The item is registered before Relayout, so the handle is valid as soon as Insert returns.
    d.byHandle[raw->handle] = raw;
    siblings.insert(siblings.begin() + std::ptrdiff_t(at), std::move(item));
    Relayout(hwnd, d);
    return raw;
}

// Post-order: children come before their parent, so the item Forget starts from is always the last
// entry.
void Forget(TreeData& d, Item* item, std::vector<Item*>& gone)
{
    for (auto& child : item->children)
        Forget(d, child.get(), gone);
    gone.push_back(item);
}

bool Delete(HWND hwnd, TreeData& d, HTREEITEM h)
{
    std::vector<Item*> doomed;
    if (h == TVI_ROOT || h == nullptr) {
        for (auto& child : d.root.children)
            Forget(d, child.get(), doomed);
    } else {
        Item* item = Lookup(d, h);
        if (!item)
            return false;
        Forget(d, item, doomed);
    }
    // Each item is announced before any goes; the handles stay valid during the notices.
    for (Item* item : doomed) {
        NotifyTree(hwnd, TVN_DELETEITEMA, 0, item, nullptr);
        if (!IsWindow(hwnd) || T(hwnd) != &d)
            return false;
    }
    // The caret is cleared without TVN_SELCHANGED when it is among the deleted items.
    for (Item* item : doomed) {
        d.byHandle.erase(item->handle);
        if (d.caret == item)
            d.caret = nullptr;
    }
    if (h == TVI_ROOT || h == nullptr) {
        d.root.children.clear();
    } else if (Item* item = doomed.empty() ? nullptr : doomed.back(); item && item->parent) {
        auto& siblings = item->parent->children;
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                      [&](const std::unique_ptr<Item>& p) { return p.get() == item; }),
                       siblings.end());
    }
    Relayout(hwnd, d);
    return true;
}

HTREEITEM NextItem(TreeData& d, Item* item, UINT code)
{
    auto handle = [](Item* i) { return i ? i->handle : nullptr; };
    // Linear scan of the parent's children. Returns null for the root, for an item not found, or
    // for a step past either end.
    auto siblingAt = [](Item* i, int delta) -> Item* {
        if (!i || !i->parent)
            return nullptr;
        auto& s = i->parent->children;
        for (size_t k = 0; k < s.size(); ++k)
            if (s[k].get() == i) {
                const std::ptrdiff_t j = std::ptrdiff_t(k) + delta;
                return j >= 0 && j < std::ptrdiff_t(s.size()) ? s[size_t(j)].get() : nullptr;
            }
        return nullptr;
    };
    switch (code) {
    case TVGN_ROOT:
        return d.root.children.empty() ? nullptr : d.root.children.front()->handle;
    case TVGN_CARET:
        return handle(d.caret);
    case TVGN_NEXT:
        return handle(siblingAt(item, 1));
    case TVGN_PREVIOUS:
        return handle(siblingAt(item, -1));
    case TVGN_PARENT:
        return item && item->parent && item->parent != &d.root ? item->parent->handle : nullptr;
    case TVGN_CHILD: {
        // A null item asks for the first top-level item.
        Item* p = item ? item : &d.root;
        return p->children.empty() ? nullptr : p->children.front()->handle;
    }
    case TVGN_FIRSTVISIBLE: {
        const auto rows = VisibleRows(d);
        // The item on the top row of the view, or null when top is past the rows.
        return d.top < static_cast<int>(rows.size()) ? rows[size_t(d.top)]->handle : nullptr;
    }
    case TVGN_NEXTVISIBLE:
    // Both are positions in the visible-row list, so an item inside a collapsed branch has neither
    // neighbour.
    case TVGN_PREVIOUSVISIBLE: {
        const auto rows = VisibleRows(d);
        auto it = std::find(rows.begin(), rows.end(), item);
        if (it == rows.end())
            return nullptr;
        if (code == TVGN_NEXTVISIBLE)
            return it + 1 == rows.end() ? nullptr : (*(it + 1))->handle;
        return it == rows.begin() ? nullptr : (*(it - 1))->handle;
    }
    case TVGN_LASTVISIBLE: {
        const auto rows = VisibleRows(d);
        return rows.empty() ? nullptr : rows.back()->handle;
    }
    default:
        return nullptr;
    }
}

// Points outside the client area return null with their direction flags combined; for example,
// TVHT_ABOVE together with TVHT_TOLEFT.
Item* HitTest(HWND hwnd, TreeData& d, POINT p, UINT* flags)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    *flags = 0;
    if (p.y < 0)
        *flags |= TVHT_ABOVE;
    if (p.y >= rc.bottom)
        *flags |= TVHT_BELOW;
    if (p.x < 0)
        *flags |= TVHT_TOLEFT;
    if (p.x >= rc.right)
        *flags |= TVHT_TORIGHT;
    if (*flags)
        return nullptr;
    const auto rows = VisibleRows(d);
    // The row is the top row plus whole row heights down; a point below the last row is
    // TVHT_NOWHERE.
    const int row = d.top + p.y / RowHeight(d);
    if (row >= static_cast<int>(rows.size())) {
        *flags = TVHT_NOWHERE;
        return nullptr;
    }
    Item* item = rows[size_t(row)];
    const ItemGeometry g = Geometry(hwnd, d, item);
    int cx, cy;
    ImageSize(d, &cx, &cy);
    // With the geometry example of level 2, x = 20 is the indent, x = 40 the icon, x = 60 the
    // label and x = 150 right of it.
    if (g.InIndent(p.x))
        *flags = TVHT_ONITEMINDENT;
    else if (d.images && g.InImage(p.x, cx))
        *flags = TVHT_ONITEMICON;
    else if (g.mirrored ? p.x >= g.labelLeft : p.x < g.labelRight)
        *flags = TVHT_ONITEMLABEL;  // the label, or the gap before it
    else
        *flags = TVHT_ONITEMRIGHT;  // past the label's end (its left, when mirrored)
    return item;
}

void DrawItemDefault(HWND hwnd, TreeData& d, HDC dc, Item* item, const RECT& row, COLORREF text, COLORREF back)
{
    const ItemGeometry g = Geometry(hwnd, d, item);
    // The highlight shows only while focused, unless TVS_SHOWSELALWAYS is set. The selected image
    // follows the same rule.
    const bool selected = (item->state & TVIS_SELECTED) &&
                          (d.focused || (GetWindowLongA(hwnd, GWL_STYLE) & TVS_SHOWSELALWAYS));
    if (d.images) {
        const int image = selected ? item->selectedImage : item->image;
        int cx, cy;
        ImageSize(d, &cx, &cy);
        ImageList_Draw(d.images, image, dc, g.imageLeft, row.top + (row.bottom - row.top - cy) / 2, ILD_TRANSPARENT);
    }
    RECT label{g.labelLeft, row.top, g.labelRight, row.bottom};
    if (selected) {
        FillSolid(dc, label, GetSysColor(COLOR_HIGHLIGHT));
        text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    } else if (back != CLR_NONE && back != CLR_DEFAULT) {
        FillSolid(dc, label, back);
    }
    SetTextColor(dc, text);
    SetBkMode(dc, TRANSPARENT);
    // The text 2 pixels in from the label's leading edge.
    RECT r{label.left + 2, label.top, label.right, label.bottom};
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (g.mirrored) {
        r = RECT{label.left, label.top, label.right - 2, label.bottom};
        format |= DT_RIGHT;
    }
    DrawTextA(dc, item->text.data(), static_cast<int>(item->text.size()), &r, format);
}

// The client area is filled and the default font and colours set before the pre-paint
// notification, so a custom-draw handler starts from them.
void Paint(HWND hwnd, TreeData& d)
{
    PaintScope paint(hwnd);
    if (!paint)
        return;
    HDC dc = paint.Dc();
    const RECT rc = paint.Client();
    const COLORREF back = d.back == CLR_NONE ? GetSysColor(COLOR_WINDOW) : d.back;
    FillSolid(dc, rc, back);
    paint.SelectFont(d.font);
    SetTextColor(dc, d.textColor == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : d.textColor);
    SetBkColor(dc, back);

    NMTVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    const LRESULT pre = ReflectNotify(hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    if (!IsWindow(hwnd) || T(hwnd) != &d)
        return;
    const int h = RowHeight(d);
    // CDRF_SKIPDEFAULT at pre-paint skips every row, but the post-paint stage is still offered.
    if (!(pre & CDRF_SKIPDEFAULT)) {
        const auto rows = VisibleRows(d);
        for (int i = d.top; i < static_cast<int>(rows.size()); ++i) {
            const int y = (i - d.top) * h;
            if (y >= rc.bottom)
                break;
            Item* item = rows[size_t(i)];
            // The handle is kept so the item can be looked up again after its notification, in
            // case the handler deleted it.
            const HTREEITEM handle = item->handle;
            const RECT row{0, y, rc.right, y + h};
            SelectObject(dc, ItemFont(d, item));
            COLORREF text = d.textColor == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : d.textColor;
            COLORREF textBack = CLR_NONE;
            LRESULT itemResult = CDRF_DODEFAULT;
            if (pre & CDRF_NOTIFYITEMDRAW) {
                cd = NMTVCUSTOMDRAW{};
                cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
                cd.nmcd.hdc = dc;
                cd.nmcd.rc = row;
                cd.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(handle);
                cd.nmcd.uItemState = ((item->state & TVIS_SELECTED) ? CDIS_SELECTED : 0) |
                                     (d.focused && item == d.caret ? CDIS_FOCUS : 0);
                cd.nmcd.lItemlParam = item->lParam;
                cd.clrText = text;
                cd.clrTextBk = back;
                cd.iLevel = Level(item);
                itemResult = ReflectNotify(hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
                // A destroyed window or deleted item ends the row loop.
                if (!IsWindow(hwnd) || T(hwnd) != &d || Lookup(d, handle) != item)
                    break;
                text = cd.clrText;
                // A background left equal to the tree's becomes CLR_NONE, so only a changed colour
                // fills the label.
                textBack = cd.clrTextBk != back ? cd.clrTextBk : CLR_NONE;
            }
            if (!(itemResult & CDRF_SKIPDEFAULT))
                DrawItemDefault(hwnd, d, dc, item, row, text, textBack);
            if (itemResult & CDRF_NOTIFYPOSTPAINT) {
                cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
                ReflectNotify(hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
                if (!IsWindow(hwnd) || T(hwnd) != &d)
                    break;
            }
        }
    }
    if (IsWindow(hwnd) && (pre & CDRF_NOTIFYPOSTPAINT)) {
        cd = NMTVCUSTOMDRAW{};
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        cd.nmcd.hdc = dc;
        cd.nmcd.rc = rc;
        ReflectNotify(hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    }
}

// A line moves 5 pixels and a page moves the bar's page, which is the client width. The standard
// bar clamps the new position to its range.
void ScrollHorizontally(HWND hwnd, UINT code, int thumb)
{
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_HORZ, &si);
    int pos = si.nPos;
    switch (code) {
    case SB_LINELEFT: pos -= 5; break;
    case SB_LINERIGHT: pos += 5; break;
    case SB_PAGELEFT: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGERIGHT: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = thumb; break;
    case SB_LEFT: pos = si.nMin; break;
    case SB_RIGHT: pos = si.nMax; break;
    default: return;
    }
    SetScrollPos(hwnd, SB_HORZ, pos, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT TreeMessage(HWND hwnd, TreeData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Deleting every item here sends a TVN_DELETEITEM for each while the window still exists.
    case WM_DESTROY:
        Delete(hwnd, d, TVI_ROOT);
        return 0;
    case WM_SIZE:
        Relayout(hwnd, d);
        return 0;
    case WM_SETFONT:
        // The redraw flag in lParam is not read; the tree always re-measures and repaints.
        d.font = reinterpret_cast<HFONT>(wParam);
        Relayout(hwnd, d);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(d.font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        d.focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifySimple(hwnd, d.focused ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case TVM_INSERTITEMA: {
        const auto* in = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
        Item* item = in ? Insert(hwnd, d, *in) : nullptr;
        return reinterpret_cast<LRESULT>(item ? item->handle : nullptr);
    }
    case TVM_DELETEITEM:
        return Delete(hwnd, d, reinterpret_cast<HTREEITEM>(lParam)) ? TRUE : FALSE;
    case TVM_EXPAND:
        return Expand(hwnd, d, Lookup(d, reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam)) ? TRUE : FALSE;
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return FALSE;
        // The handle arrives in the first bytes of the RECT and is overwritten by the result. A
        // nonzero wParam asks for the label only, otherwise the full row. Rows above the view get
        // a negative y.
        HTREEITEM h;
        std::memcpy(&h, rect, sizeof h);
        Item* item = Lookup(d, h);
        if (!item)
            return FALSE;
        const auto rows = VisibleRows(d);
        auto it = std::find(rows.begin(), rows.end(), item);
        // An item inside a collapsed branch has no row and fails.
        if (it == rows.end())
            return FALSE;
        const int y = (static_cast<int>(it - rows.begin()) - d.top) * RowHeight(d);
        RECT client{};
        GetClientRect(hwnd, &client);
        if (wParam) {
            const ItemGeometry g = Geometry(hwnd, d, item);
            *rect = RECT{g.labelLeft, y, g.labelRight, y + RowHeight(d)};
        } else {
            *rect = RECT{0, y, client.right, y + RowHeight(d)};
        }
        return TRUE;
    }
    case TVM_GETCOUNT:
        // Counts every item, hidden ones included.
        return static_cast<LRESULT>(d.byHandle.size());
    case TVM_GETINDENT:
        return d.indent;
    case TVM_SETINDENT:
        // A negative indent is clamped to 0.
        d.indent = std::max(0, static_cast<int>(wParam));
        Relayout(hwnd, d);
        return 0;
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? d.stateImages : d.images);
    case TVM_SETIMAGELIST: {
        // Any wParam other than TVSIL_STATE addresses the normal list. The previous list is
        // returned.
        HIMAGELIST& slot = wParam == TVSIL_STATE ? d.stateImages : d.images;
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        Relayout(hwnd, d);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: {
        Item* item = Lookup(d, reinterpret_cast<HTREEITEM>(lParam));
        const UINT code = static_cast<UINT>(wParam);
        // Relations from an item need a live one.
        if (!item && lParam != 0 && reinterpret_cast<HTREEITEM>(lParam) != TVI_ROOT)
            return 0;
        // These relations need a live item; TVGN_CHILD and the whole-tree codes accept a null one.
        if (!item && (code == TVGN_NEXT || code == TVGN_PREVIOUS || code == TVGN_PARENT ||
                      code == TVGN_NEXTVISIBLE || code == TVGN_PREVIOUSVISIBLE))
            return 0;
        return reinterpret_cast<LRESULT>(NextItem(d, item, code));
    }
    case TVM_SELECTITEM: {
        Item* item = Lookup(d, reinterpret_cast<HTREEITEM>(lParam));
        // A null handle with TVGN_CARET clears the selection.
        if (!item && lParam != 0)
            return FALSE;
        if (wParam == TVGN_CARET)
            return Select(hwnd, d, item, TVC_UNKNOWN) ? TRUE : FALSE;
        if (wParam == TVGN_FIRSTVISIBLE && item) {
            EnsureVisible(hwnd, d, item);
            const auto rows = VisibleRows(d);
            // The item is placed on the top row, though the clamp in Relayout moves it lower when
            // too few rows follow it to fill a page.
            d.top = static_cast<int>(std::find(rows.begin(), rows.end(), item) - rows.begin());
            Relayout(hwnd, d);
            return TRUE;
        }
        return FALSE;
    }
    case TVM_GETITEMA:
    case TVM_SETITEMA: {
        auto* io = reinterpret_cast<TVITEMA*>(lParam);
        Item* item = io ? Lookup(d, io->hItem) : nullptr;
        if (!item)
            return FALSE;
        if (message == TVM_GETITEMA) {
            // The copy is cut to cchTextMax - 1 and always terminated; for example, cchTextMax 4
            // and text "abcdef" give "abc".
            if ((io->mask & TVIF_TEXT) && io->pszText && io->cchTextMax > 0) {
                const size_t n = std::min(item->text.size(), static_cast<size_t>(io->cchTextMax - 1));
                std::memcpy(io->pszText, item->text.data(), n);
                io->pszText[n] = '\0';
            }
            if (io->mask & TVIF_IMAGE)
                io->iImage = item->image;
            if (io->mask & TVIF_SELECTEDIMAGE)
                io->iSelectedImage = item->selectedImage;
            // Only the state bits the caller names in stateMask are reported.
            if (io->mask & TVIF_STATE)
                io->state = item->state & io->stateMask;
            if (io->mask & TVIF_PARAM)
                io->lParam = item->lParam;
            if (io->mask & TVIF_CHILDREN)
                io->cChildren = HasChildren(item) ? 1 : 0;
            return TRUE;
        }
        // As in Insert, LPSTR_TEXTCALLBACKA leaves the text unchanged.
        if ((io->mask & TVIF_TEXT) && io->pszText && io->pszText != LPSTR_TEXTCALLBACKA)
            item->text = io->pszText;
        if (io->mask & TVIF_IMAGE)
            item->image = io->iImage;
        if (io->mask & TVIF_SELECTEDIMAGE)
            item->selectedImage = io->iSelectedImage;
        if (io->mask & TVIF_PARAM)
            item->lParam = io->lParam;
        if (io->mask & TVIF_CHILDREN)
            item->cChildren = io->cChildren;
        if (io->mask & TVIF_STATE) {
            // Selection moves only through TVM_SELECTITEM.
            const UINT mask = io->stateMask & ~static_cast<UINT>(TVIS_SELECTED);
            // Bits outside the mask keep their values; for example, a stateMask of TVIS_BOLD with
            // a state of 0 clears only the bold bit.
            item->state = (item->state & ~mask) | (io->state & mask);
        }
        Relayout(hwnd, d);
        return TRUE;
    }
    case TVM_GETVISIBLECOUNT: {
        RECT rc{};
        rc = ContentRect(hwnd);
        // Only whole rows count; a partly shown last row does not.
        return rc.bottom / RowHeight(d);
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        Item* item = HitTest(hwnd, d, info->pt, &info->flags);
        info->hItem = item ? item->handle : nullptr;
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_ENSUREVISIBLE: {
        Item* item = Lookup(d, reinterpret_cast<HTREEITEM>(lParam));
        if (!item)
            return FALSE;
        EnsureVisible(hwnd, d, item);
        return TRUE;
    }
    case TVM_SETITEMHEIGHT: {
        const int old = RowHeight(d);
        // wParam is read as a signed 16-bit value; zero or a negative value returns to the
        // automatic height. The height before the change is returned.
        d.itemHeight = static_cast<int>(static_cast<SHORT>(wParam)) > 0 ? static_cast<SHORT>(wParam) : 0;
        Relayout(hwnd, d);
        return old;
    }
    case TVM_GETITEMHEIGHT:
        return RowHeight(d);
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR: {
        COLORREF& slot = message == TVM_SETBKCOLOR ? d.back : d.textColor;
        const COLORREF old = slot;
        slot = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        // An unset colour is reported as -1, both here and by the getters below.
        return static_cast<LRESULT>(old == CLR_NONE ? static_cast<COLORREF>(-1) : old);
    }
    case TVM_GETBKCOLOR:
        return d.back == CLR_NONE ? -1 : static_cast<LRESULT>(d.back);
    case TVM_GETTEXTCOLOR:
        return d.textColor == CLR_NONE ? -1 : static_cast<LRESULT>(d.textColor);
    case WM_HSCROLL:
        // The thumb position arrives as a signed 16-bit value in the high word.
        ScrollHorizontally(hwnd, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
        return 0;
    case WM_VSCROLL: {
        const int rows = static_cast<int>(VisibleRows(d).size());
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --d.top; break;
        case SB_LINEDOWN: ++d.top; break;
        case SB_PAGEUP: d.top -= std::max(1, static_cast<int>(ContentRect(hwnd).bottom) / RowHeight(d)); break;
        case SB_PAGEDOWN: d.top += std::max(1, static_cast<int>(ContentRect(hwnd).bottom) / RowHeight(d)); break;
        case SB_TOP: d.top = 0; break;
        // SB_BOTTOM and the other steps may run past either end; the Relayout below clamps top to
        // the last full page.
        case SB_BOTTOM: d.top = rows; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: d.top = static_cast<SHORT>(HIWORD(wParam)); break;
        default: break;
        }
        Relayout(hwnd, d);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        // Focus is taken before hit testing, and the focus handlers' notifications may destroy the
        // tree, hence the check.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        if (!IsWindow(hwnd) || T(hwnd) != &d)
            return 0;
        UINT flags = 0;
        Item* item = HitTest(hwnd, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &flags);
        // Only TVHT_ONITEM parts select, so a click in the indent or right of the label leaves the
        // selection. NM_CLICK is sent afterwards even when nothing was hit.
        if (item && (flags & TVHT_ONITEM))
            Select(hwnd, d, item, TVC_BYMOUSE);
        if (IsWindow(hwnd))
            NotifySimple(hwnd, NM_CLICK);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        UINT flags = 0;
        Item* item = HitTest(hwnd, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &flags);
        const HTREEITEM handle = item ? item->handle : nullptr;
        // A nonzero answer to NM_DBLCLK cancels the toggle. The handle saved before it lets the
        // item be looked up again afterwards.
        if (NotifySimple(hwnd, NM_DBLCLK) != 0)
            return 0;
        if (!IsWindow(hwnd) || T(hwnd) != &d)
            return 0;
        if ((item = Lookup(d, handle)) != nullptr && (flags & TVHT_ONITEM))
            Expand(hwnd, d, item, TVE_TOGGLE);
        return 0;
    }
    // The right button's press is consumed here, so NM_RCLICK comes only with the release.
    case WM_RBUTTONDOWN:
        return 0;
    case WM_RBUTTONUP:
        NotifySimple(hwnd, NM_RCLICK);
        return 0;
    case WM_KEYDOWN: {
        const auto rows = VisibleRows(d);
        auto it = std::find(rows.begin(), rows.end(), d.caret);
        Item* target = nullptr;
        switch (wParam) {
        case VK_UP:
            if (it != rows.end() && it != rows.begin())
                target = *(it - 1);
            break;
        case VK_DOWN:
            // With no caret, or a caret in a collapsed branch, Down selects the first row while Up
            // does nothing.
            if (it == rows.end())
                target = rows.empty() ? nullptr : rows.front();
            else if (it + 1 != rows.end())
                target = *(it + 1);
            break;
        case VK_HOME:
            target = rows.empty() ? nullptr : rows.front();
            break;
        case VK_END:
            target = rows.empty() ? nullptr : rows.back();
            break;
        case VK_RIGHT:
            // The first Right press expands the caret; a press on an expanded item moves to its
            // first child.
            if (d.caret && HasChildren(d.caret)) {
                if (!Expanded(d.caret))
                    Expand(hwnd, d, d.caret, TVE_EXPAND);
                else if (!d.caret->children.empty())
                    target = d.caret->children.front().get();
            }
            break;
        case VK_LEFT:
            // Left collapses an expanded caret, otherwise it moves to the parent, except for
            // top-level items.
            if (d.caret && Expanded(d.caret))
                Expand(hwnd, d, d.caret, TVE_COLLAPSE);
            else if (d.caret && d.caret->parent != &d.root)
                target = d.caret->parent;
            break;
        case VK_RETURN:
            NotifySimple(hwnd, NM_RETURN);
            break;
        default:
            break;
        }
        // Expand may have notified the parent, so the window is checked before moving the
        // selection.
        if (target && IsWindow(hwnd) && T(hwnd) == &d)
            Select(hwnd, d, target, TVC_BYKEYBOARD);
        return 0;
    }
    case WM_PAINT:
        Paint(hwnd, d);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Pre-order snapshot of every item, hidden ones included. Each item carries its parent's handle
// (null at top level), its level, and whether every ancestor is expanded.
void Collect(const Item& parent, int level, bool visible, std::vector<TreeItemState>& out)
{
    for (const auto& child : parent.children) {
        out.push_back(TreeItemState{child->handle, parent.parent ? parent.handle : nullptr, child->text, child->image,
                                    child->selectedImage, child->state, child->lParam, level, visible});
        Collect(*child, level + 1, visible && Expanded(child.get()), out);
    }
}

// Kept as a constant so GetTreeItems can give DataOf the same procedure the class was registered
// with.
constexpr WNDPROC TreeProc = ControlProc<TreeData, TreeMessage>;

}  // namespace

namespace detail {
void RegisterTree()
{
    RegisterControlClass(WC_TREEVIEWA, TreeProc, COLOR_WINDOW);
}
}  // namespace detail

bool GetTreeItems(HWND tree, std::vector<TreeItemState>& items)
{
    // Fails for a window that does not use this tree procedure; otherwise the vector is cleared
    // before it is filled.
    const TreeData* d = DataOf<TreeData>(tree, TreeProc);
    if (!d)
        return false;
    items.clear();
    Collect(d->root, 0, true, items);
    return true;
}

}  // namespace velor::controls
