// The edit control ("Edit") and the rich edit subset built on it ("RICHEDIT", "RichEdit20A").
//
// The text is 8-bit and byte-exact. The selection is an anchor and a caret, both always within
// the text. Lines of a multi-line control end at "\r\n" (a lone '\n' ends one as well); there is
// no word wrap. EN_CHANGE goes to the parent whenever the user changed the text: typing,
// Backspace and Delete, cut, paste, clear and undo (the messages WM_CUT, WM_PASTE, WM_CLEAR and
// WM_UNDO count as the user's, as a context menu sends them); WM_SETTEXT and EM_REPLACESEL are
// the program's own changes and send none. Undo keeps one step, and undoing again redoes it;
// a run of typed characters is one step.
#include "platform/controls/internal.h"
#include "platform/controls/richedit.h"
#include "platform/input/keymap.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace velor::controls {

using namespace detail;

namespace {

constexpr int kMargin = 2;

std::u16string Utf16Of(char32_t c)
{
    if (c < 0x10000)
        return std::u16string(1, char16_t(c));
    c -= 0x10000;
    return {char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
}

// State of one edit or rich edit window, fetched from its window through ControlProc and DataOf
// with EditProc. Copying is deleted because the object owns ownFont and deletes it on destruction.
// The anchor and the caret are byte offsets into text, with 0 <= anchor, caret <= Len().
struct EditData {
    bool rich = false;
    std::string text;
    // The fixed end of the selection. The caret is the moving end, and the two may come in either
    // order; SelMin and SelMax put them in order.
    int anchor = 0;
    int caret = 0;
    // The length that Replace holds a user's change to. WM_CREATE, WM_SETTEXT and EM_REPLACESEL
    // set text without checking it, so the text can be longer than the limit.
    int limit = EDIT_DEFAULT_LIMIT;
    bool modified = false;
    HFONT font = nullptr;
    // The byte drawn for every byte of a password control. Zero falls back to '*' in Shown.
    char passwordChar = '*';
    // Index of the line drawn at the top of a multi-line control. ScrollCaret, EM_LINESCROLL and
    // EM_SCROLL move it.
    int firstLine = 0;
    // Pixels of every line scrolled out at the left. It is subtracted from each x in PosFromChar,
    // CharFromPos and Paint, and ScrollCaret keeps it at 0 or more.
    int scrollX = 0;
    bool focused = false;
    // Set on WM_LBUTTONDOWN so that WM_MOUSEMOVE drags the caret. It is cleared on button up and
    // on focus loss.
    bool selecting = false;  // left button held

    // One undo step: the state before the change.
    bool canUndo = false;
    // The text, anchor and caret before the last undoable change. SaveUndo overwrites them, so
    // only one step is ever held.
    std::string undoText;
    int undoAnchor = 0;
    int undoCaret = 0;
    // Replace joins a typed character to the current undo step only while this is set and the new
    // character lands at runEnd. Any move or other edit clears it.
    bool typingRun = false;  // the last change was a typed character at `runEnd`
    int runEnd = 0;

    // Rich edit.
    COLORREF richBackground = 0;
    // While true, the background follows COLOR_WINDOW and richBackground is ignored.
    bool richSystemBackground = true;
    // Only ENM_CHANGE is consulted here: without it, Changed sends a rich edit no EN_CHANGE.
    DWORD eventMask = 0;
    std::string face;
    // Character height in twips from EM_SETCHARFORMAT; 0 means none was given. SetFontFromFormat
    // turns it into pixels.
    LONG heightTwips = 0;
    COLORREF textColor = 0;
    // While true, text draws in COLOR_WINDOWTEXT and textColor is ignored.
    bool autoColor = true;
    bool bold = false;
    // The font built by SetFontFromFormat, owned here. It is deleted when the next one is built
    // and in the destructor. font may point at it or at a font set by WM_SETFONT.
    HFONT ownFont = nullptr;

    EditData() = default;
    EditData(const EditData&) = delete;
    EditData& operator=(const EditData&) = delete;
    ~EditData()
    {
        if (ownFont)
            DeleteObject(ownFont);
    }

    int Len() const { return static_cast<int>(text.size()); }
    int SelMin() const { return std::min(anchor, caret); }
    int SelMax() const { return std::max(anchor, caret); }
};

// The style is read from the window on every call, so EM_SETREADONLY and EM_SETPASSWORDCHAR, which
// rewrite the style bits, take effect at once everywhere.
DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }
bool Multi(HWND hwnd) { return (Style(hwnd) & ES_MULTILINE) != 0; }
bool ReadOnly(HWND hwnd) { return (Style(hwnd) & ES_READONLY) != 0; }
// ES_PASSWORD is honoured only on a single-line control; a multi-line one shows and copies its
// text as is.
bool Password(HWND hwnd) { return !Multi(hwnd) && (Style(hwnd) & ES_PASSWORD) != 0; }

// Holds a position to [0, Len()]. In 10-byte text, -5 gives 0 and 99 gives 10.
int Clamp(const EditData& d, LONG_PTR pos)
{
    if (pos < 0)
        return 0;
    return pos > d.Len() ? d.Len() : static_cast<int>(pos);
}

// ---- Lines ----

struct Line {
    // Byte offset of the line's first character in the text.
    int start;
    int length;  // without the line end
};

// A single-line control is one line even if it holds line ends. A multi-line control splits after
// each '\n', leaving a '\r' before it out of the length. For "ab\r\ncd\n" this gives {0,2}, {4,2},
// {7,0}. There is always at least one line, and a trailing line end yields an empty last line.
std::vector<Line> Lines(const std::string& text, bool multi)
{
    std::vector<Line> lines;
    if (!multi) {
        lines.push_back({0, static_cast<int>(text.size())});
        return lines;
    }
    int start = 0;
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n; ++i) {
        if (text[size_t(i)] == '\n') {
            int end = i;
            // The end > start test keeps an empty line from looking back into the previous line,
            // or before the text when it starts with '\n'.
            if (end > start && text[size_t(end - 1)] == '\r')
                --end;
            lines.push_back({start, end - start});
            start = i + 1;
        }
    }
    lines.push_back({start, n - start});
    return lines;
}

int LineOf(const std::vector<Line>& lines, int pos)
{
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
        if (pos >= lines[size_t(i)].start)
            return i;
    return 0;
}

// What is drawn: the text, or the password character in its place.
std::string Shown(HWND hwnd, const EditData& d)
{
    // Keeps the byte count of the text, so every offset means the same position in what is drawn
    // as in the text.
    if (Password(hwnd))
        return std::string(d.text.size(), d.passwordChar ? d.passwordChar : '*');
    return d.text;
}

int LineHeight(const EditData& d) { return FontHeight(d.font); }

RECT Client(HWND hwnd)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return rc;
}

// The x of the start of a line before scrolling, for the alignment styles.
int LineOrigin(HWND hwnd, const EditData& d, const std::string& shown, const Line& line)
{
    const DWORD style = Style(hwnd);
    const RECT rc = Client(hwnd);
    const int avail = rc.right - rc.left - 2 * kMargin;
    const int width = TextWidth(d.font, shown.data() + line.start, line.length);
    // Alignment applies only when the line is narrower than the room between the margins. A wider
    // line starts at the margin and is reached by scrolling. With avail 100 and width 40, ES_RIGHT
    // gives 2+60 = 62 and ES_CENTER gives 2+30 = 32. When both bits are set, the right alignment
    // wins.
    if (width < avail) {
        if (style & ES_RIGHT)
            return kMargin + avail - width;
        if (style & ES_CENTER)
            return kMargin + (avail - width) / 2;
    }
    return kMargin;
}

// Client position of the left edge of the character at pos. The column is capped at the line
// length, so an offset inside a "\r\n" maps to the end of the visible line. A single-line control
// sits one pixel lower, as Paint draws it.
POINT PosFromChar(HWND hwnd, const EditData& d, int pos)
{
    const std::string shown = Shown(hwnd, d);
    const auto lines = Lines(shown, Multi(hwnd));
    const int li = LineOf(lines, pos);
    const Line& line = lines[size_t(li)];
    const int col = std::min(pos - line.start, line.length);
    POINT p;
    p.x = LineOrigin(hwnd, d, shown, line) + TextWidth(d.font, shown.data() + line.start, col) - d.scrollX;
    p.y = (li - d.firstLine) * LineHeight(d) + (Multi(hwnd) ? 0 : 1);
    return p;
}

int CharFromPos(HWND hwnd, const EditData& d, int x, int y)
{
    const std::string shown = Shown(hwnd, d);
    const auto lines = Lines(shown, Multi(hwnd));
    // A negative y is mapped to -1 explicitly, since integer division would round -3/16 to 0. The
    // clamp below then keeps the line index in range.
    int li = Multi(hwnd) ? d.firstLine + (y < 0 ? -1 : y / LineHeight(d)) : 0;
    li = std::clamp(li, 0, static_cast<int>(lines.size()) - 1);
    const Line& line = lines[size_t(li)];
    const int origin = LineOrigin(hwnd, d, shown, line) - d.scrollX;
    // The boundary nearest to x.
    int prev = origin;
    for (int col = 1; col <= line.length; ++col) {
        const int right = origin + TextWidth(d.font, shown.data() + line.start, col);
        if (x < (prev + right) / 2)
            return line.start + col - 1;
        prev = right;
    }
    return line.start + line.length;
}

// Vertically, moves firstLine just far enough to bring the caret's line into view. Horizontally,
// when the caret leaves the view it jumps a third of the width past it, so typing does not scroll
// on every character. For a client 100 wide (right = 98) and a caret x of 130 with scrollX 0: 130
// > 98, so scrollX = 130 - 98 + 32 = 64.
void ScrollCaret(HWND hwnd, EditData& d)
{
    const RECT rc = Client(hwnd);
    const std::string shown = Shown(hwnd, d);
    const auto lines = Lines(shown, Multi(hwnd));
    if (Multi(hwnd)) {
        const int li = LineOf(lines, d.caret);
        const int visible = std::max(1, (rc.bottom - rc.top) / LineHeight(d));
        if (li < d.firstLine)
            d.firstLine = li;
        else if (li >= d.firstLine + visible)
            d.firstLine = li - visible + 1;
    }
    const int li = LineOf(lines, d.caret);
    const Line& line = lines[size_t(li)];
    const int x = LineOrigin(hwnd, d, shown, line) +
                  TextWidth(d.font, shown.data() + line.start, d.caret - line.start);
    const int right = rc.right - kMargin;
    if (x - d.scrollX < kMargin)
        d.scrollX = std::max(0, x - kMargin - (right - kMargin) / 3);
    else if (x - d.scrollX > right)
        d.scrollX = x - right + (right - kMargin) / 3;
    if (d.scrollX < 0)
        d.scrollX = 0;
}

// Every change scrolls to the caret and redraws. modified is set only when the text really
// changed, and EN_CHANGE goes out only when the user made that change. For a rich edit, EN_CHANGE
// also needs ENM_CHANGE in the event mask.
void Changed(HWND hwnd, EditData& d, bool user, bool textChanged)
{
    ScrollCaret(hwnd, d);
    InvalidateRect(hwnd, nullptr, TRUE);
    if (!textChanged)
        return;
    d.modified = true;
    if (!user)
        return;
    if (d.rich && !(d.eventMask & ENM_CHANGE))
        return;
    NotifyParent(hwnd, EN_CHANGE);
}

// Called before a change. The text as it stands becomes the only undo step.
void SaveUndo(EditData& d)
{
    d.canUndo = true;
    d.undoText = d.text;
    d.undoAnchor = d.anchor;
    d.undoCaret = d.caret;
}

// Replaces the selection. A user's change is held to the limit (the inserted text is cut so
// that the whole fits, and EN_MAXTEXT tells the parent when it had to be cut). Returns whether
// the text changed.
bool Replace(HWND hwnd, EditData& d, std::string insert, bool user, bool undoable, bool typing = false)
{
    const int start = d.SelMin();
    const int end = d.SelMax();
    if (user) {
        // room is the limit minus the text that will remain. With limit 10 and 8 bytes of text of
        // which 2 are selected, room = 10 - 6 = 4, so a paste of "abcdef" keeps "abcd". Text
        // already over the limit gives negative room, and the insert is cut to nothing.
        const int room = d.limit - (d.Len() - (end - start));
        if (static_cast<int>(insert.size()) > std::max(0, room)) {
            insert.resize(static_cast<size_t>(std::max(0, room)));
            // A line end is never split.
            if (!insert.empty() && insert.back() == '\r')
                insert.pop_back();
            NotifyParent(hwnd, EN_MAXTEXT);
        }
    }
    // Deleting an empty selection changes nothing and returns early, before any undo snapshot is
    // taken or the typing run is ended.
    if (start == end && insert.empty())
        return false;
    if (undoable) {
        // A typed character placed, with no selection, just where the previous typed character
        // ended keeps the snapshot taken before the run. Undo therefore removes the whole run.
        const bool continues = typing && d.typingRun && start == end && start == d.runEnd;
        if (!continues)
            SaveUndo(d);
    }
    d.text.replace(size_t(start), size_t(end - start), insert);
    d.anchor = d.caret = start + static_cast<int>(insert.size());
    // Any replace that is not typing ends the run, so the next typed character starts a new undo
    // step.
    d.typingRun = typing;
    d.runEnd = d.caret;
    return true;
}

// Swaps the current state with the saved one, so a second undo redoes. The saved positions are
// clamped to the restored text. The swap counts as the user's change, so EN_CHANGE is sent when
// the text differs.
void Undo(HWND hwnd, EditData& d)
{
    if (!d.canUndo)
        return;
    std::string text = d.undoText;
    const int anchor = d.undoAnchor;
    const int caret = d.undoCaret;
    const bool textChanged = text != d.text;
    SaveUndo(d);  // undoing again redoes
    d.text = std::move(text);
    d.anchor = Clamp(d, anchor);
    d.caret = Clamp(d, caret);
    d.typingRun = false;
    Changed(hwnd, d, true, textChanged);
}

// A password control never copies, and an empty selection leaves the clipboard untouched. The
// font's face goes with the bytes so that a paste into a control of the same code gets them back.
void Copy(HWND hwnd, const EditData& d)
{
    if (Password(hwnd) || d.SelMin() == d.SelMax())
        return;
    SetClipboardText(d.text.substr(size_t(d.SelMin()), size_t(d.SelMax() - d.SelMin())), FaceOfFont(d.font));
}

// The clipboard's Unicode text is first offered to OfferForeignText; if it is taken, nothing is
// inserted here. Otherwise the 8-bit text is cut at its first NUL and, in a single-line control,
// at its first line end: "one\r\ntwo" pastes as "one". The insert is then held to the limit as a
// user's undoable change.
void Paste(HWND hwnd, EditData& d)
{
    if (ReadOnly(hwnd))
        return;
    // What the font's code cannot hold (Persian in a Latin edit) may have a place elsewhere.
    std::u16string unicode;
    if (GetClipboardUnicode(&unicode) && OfferForeignText(hwnd, d.font, unicode, true))
        return;
    std::string text;
    if (!GetClipboardText(&text, FaceOfFont(d.font)))
        return;
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    if (!Multi(hwnd)) {
        // A single line takes the clipboard up to its first line end.
        const size_t eol = text.find_first_of("\r\n");
        if (eol != std::string::npos)
            text.resize(eol);
    }
    const bool changed = Replace(hwnd, d, text, true, true);
    Changed(hwnd, d, true, changed);
}

// Shared by WM_CLEAR, WM_CUT and Shift+Delete. It does nothing in a read-only control or with no
// selection.
void Clear(HWND hwnd, EditData& d)
{
    if (ReadOnly(hwnd) || d.SelMin() == d.SelMax())
        return;
    const bool changed = Replace(hwnd, d, std::string(), true, true);
    Changed(hwnd, d, true, changed);
}

// Steps back over a "\r\n" as one unit, so the caret never rests between the two bytes. In
// "a\r\nb", 3 gives 1. 0 stays 0.
int PrevPos(const EditData& d, int pos)
{
    if (pos <= 0)
        return 0;
    if (pos >= 2 && d.text[size_t(pos - 1)] == '\n' && d.text[size_t(pos - 2)] == '\r')
        return pos - 2;
    return pos - 1;
}

// The forward counterpart: in "a\r\nb", 1 gives 3. Len() stays Len().
int NextPos(const EditData& d, int pos)
{
    if (pos >= d.Len())
        return d.Len();
    if (d.text[size_t(pos)] == '\r' && pos + 1 < d.Len() && d.text[size_t(pos + 1)] == '\n')
        return pos + 2;
    return pos + 1;
}

// With extend, the anchor stays put and the move grows or shrinks the selection. Any move ends the
// typing run.
void MoveCaret(HWND hwnd, EditData& d, int pos, bool extend)
{
    d.caret = Clamp(d, pos);
    if (!extend)
        d.anchor = d.caret;
    d.typingRun = false;
    ScrollCaret(hwnd, d);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Handles only navigation and Delete; printable keys, Enter and Backspace arrive as WM_CHAR in
// OnChar. The lines come from the raw text, whose offsets match the password display.
void OnKeyDown(HWND hwnd, EditData& d, WPARAM key)
{
    // GetKeyState is negative while the key is down, because the high bit is set.
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const auto lines = Lines(d.text, Multi(hwnd));
    const int li = LineOf(lines, d.caret);
    const Line& line = lines[size_t(li)];
    switch (key) {
    case VK_LEFT:
        // Left without Shift collapses a selection to its low end instead of moving; Right does
        // the same to the high end.
        if (!shift && d.anchor != d.caret)
            MoveCaret(hwnd, d, d.SelMin(), false);
        else
            MoveCaret(hwnd, d, PrevPos(d, d.caret), shift);
        break;
    case VK_RIGHT:
        if (!shift && d.anchor != d.caret)
            MoveCaret(hwnd, d, d.SelMax(), false);
        else
            MoveCaret(hwnd, d, NextPos(d, d.caret), shift);
        break;
    case VK_HOME:
        MoveCaret(hwnd, d, ctrl ? 0 : line.start, shift);
        break;
    case VK_END:
        MoveCaret(hwnd, d, ctrl ? d.Len() : line.start + line.length, shift);
        break;
    case VK_UP:
    // Keeps the caret's x and asks CharFromPos for the boundary nearest it on the line above or
    // below. Nothing happens on the first or last line, or in a single-line control.
    case VK_DOWN: {
        if (!Multi(hwnd))
            break;
        const int target = key == VK_UP ? li - 1 : li + 1;
        if (target < 0 || target >= static_cast<int>(lines.size()))
            break;
        const POINT p = PosFromChar(hwnd, d, d.caret);
        const int y = (target - d.firstLine) * LineHeight(d);
        MoveCaret(hwnd, d, CharFromPos(hwnd, d, p.x, y), shift);
        break;
    }
    case VK_DELETE: {
        if (ReadOnly(hwnd))
            break;
        // Shift+Delete with a selection cuts it.
        if (shift && d.anchor != d.caret) {
            Copy(hwnd, d);
            Clear(hwnd, d);
            break;
        }
        // With no selection, the caret is pushed one character forward (the whole "\r\n" at a line
        // end) so that Replace deletes it. At the end of the text the selection stays empty and
        // nothing changes.
        if (d.anchor == d.caret)
            d.caret = NextPos(d, d.caret);
        const bool changed = Replace(hwnd, d, std::string(), true, true);
        Changed(hwnd, d, true, changed);
        break;
    }
    default:
        break;
    }
}

// Only the low byte of the character is used. The Ctrl combinations A, C, V, X and Z (1, 3, 22,
// 24, 26) come before the read-only check. Select all and copy therefore work in a read-only
// control, while paste, cut and undo are refused by their own message handlers.
void OnChar(HWND hwnd, EditData& d, WPARAM wParam)
{
    const unsigned ch = static_cast<unsigned>(wParam) & 0xFF;
    switch (ch) {
    case 1:  // Ctrl+A
        d.anchor = 0;
        d.caret = d.Len();
        ScrollCaret(hwnd, d);
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    case 3:
        SendMessageA(hwnd, WM_COPY, 0, 0);
        return;
    case 22:
        SendMessageA(hwnd, WM_PASTE, 0, 0);
        return;
    case 24:
        SendMessageA(hwnd, WM_CUT, 0, 0);
        return;
    case 26:
        SendMessageA(hwnd, WM_UNDO, 0, 0);
        return;
    default:
        break;
    }
    if (ReadOnly(hwnd))
        return;
    // Backspace with no selection pulls the anchor back one character (a whole "\r\n"), so Replace
    // deletes it. At 0 nothing changes.
    if (ch == 8) {
        if (d.anchor == d.caret)
            d.anchor = PrevPos(d, d.caret);
        const bool changed = Replace(hwnd, d, std::string(), true, true);
        Changed(hwnd, d, true, changed);
        return;
    }
    std::string insert;
    // Enter inserts "\r\n" in a multi-line control and is ignored in a single-line one. Being two
    // bytes, it ends any typing run and starts its own undo step.
    if (ch == 13 || ch == 10) {
        if (!Multi(hwnd))
            return;
        insert = "\r\n";
    } else if (ch < 0x20 || ch == 0x7F) {
        return;  // Tab, Escape and the other control characters
    } else {
        // ES_NUMBER lets only the digits '0' to '9' through, and beeps on anything else.
        if ((Style(hwnd) & ES_NUMBER) && (ch < '0' || ch > '9')) {
            MessageBeep(MB_OK);
            return;
        }
        insert.assign(1, static_cast<char>(ch));
    }
    const bool changed = Replace(hwnd, d, insert, true, true, insert.size() == 1);
    Changed(hwnd, d, true, changed);
}

// Draws each visible line in the normal colours, then draws the selected part of the line again
// over a highlight fill. The caret is drawn last. A rich edit takes its colours from its own
// state. A plain edit goes through FillCtlColor with WM_CTLCOLORSTATIC and the button-face default
// when it is read-only or disabled, and with WM_CTLCOLOREDIT otherwise.
void Paint(HWND hwnd, EditData& d)
{
    PaintScope paint(hwnd);
    if (!paint)
        return;
    HDC dc = paint.Dc();
    const RECT rc = paint.Client();
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    paint.SelectFont(d.font);
    COLORREF back;
    if (d.rich) {
        back = d.richSystemBackground ? GetSysColor(COLOR_WINDOW) : d.richBackground;
        FillSolid(dc, rc, back);
        SetBkColor(dc, back);
        SetTextColor(dc, d.autoColor ? GetSysColor(COLOR_WINDOWTEXT) : d.textColor);
    } else {
        const bool staticLook = ReadOnly(hwnd) || !enabled;
        const UINT msg = staticLook ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
        const COLORREF defaultBack = GetSysColor(staticLook ? COLOR_BTNFACE : COLOR_WINDOW);
        FillCtlColor(hwnd, msg, dc, rc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT), defaultBack);
        back = GetBkColor(dc);
    }
    const std::string shown = Shown(hwnd, d);
    const auto lines = Lines(shown, Multi(hwnd));
    const int lh = LineHeight(d);
    const int top = Multi(hwnd) ? 0 : 1;
    // Saved so the text colour can be restored after each highlighted run, and used to colour the
    // caret.
    const COLORREF textColor = GetTextColor(dc);
    for (int li = d.firstLine; li < static_cast<int>(lines.size()); ++li) {
        const int y = top + (li - d.firstLine) * lh;
        if (y >= rc.bottom)
            break;
        const Line& line = lines[size_t(li)];
        const int x0 = LineOrigin(hwnd, d, shown, line) - d.scrollX;
        // The selected part of this line, if any.
        const int s0 = std::clamp(d.SelMin(), line.start, line.start + line.length);
        const int s1 = std::clamp(d.SelMax(), line.start, line.start + line.length);
        const char* p = shown.data() + line.start;
        TextOutA(dc, x0, y, p, line.length);
        // The selection is shown only while the control has the focus.
        if (d.focused && s1 > s0) {
            const int xa = x0 + TextWidth(d.font, p, s0 - line.start);
            const int xb = x0 + TextWidth(d.font, p, s1 - line.start);
            FillSolid(dc, RECT{xa, y, xb, y + lh}, GetSysColor(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            const int mode = SetBkMode(dc, TRANSPARENT);
            TextOutA(dc, xa, y, shown.data() + s0, s1 - s0);
            SetBkMode(dc, mode);
            SetTextColor(dc, textColor);
        }
    }
    // The caret is a one-pixel-wide bar one line high, drawn only while focused.
    if (d.focused) {
        const POINT p = PosFromChar(hwnd, d, d.caret);
        FillSolid(dc, RECT{p.x, p.y, p.x + 1, p.y + lh}, textColor);
    }
    (void)back;
}

// Drops the owned font and builds a new one when a face or a height is set. An empty face uses
// "Arial"; without a height, the font gets height 0.
void SetFontFromFormat(HWND hwnd, EditData& d)
{
    if (d.ownFont)
        DeleteObject(d.ownFont);
    d.ownFont = nullptr;
    if (!d.face.empty() || d.heightTwips > 0) {
        // twips to pixels at 96 dpi: 1440 twips an inch.
        const int height = d.heightTwips > 0 ? -static_cast<int>((d.heightTwips * 96 + 720) / 1440) : 0;
        d.ownFont = CreateFontA(height, 0, 0, 0, d.bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                d.face.empty() ? "Arial" : d.face.c_str());
        d.font = d.ownFont;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Handles the messages only a rich edit knows. Any other message clears *handled, so EditMessage
// gives it to the plain edit handling.
LRESULT RichMessage(HWND hwnd, EditData& d, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    switch (message) {
    // A nonzero wParam selects the system colour. The return value is the background in effect
    // before the call.
    case EM_SETBKGNDCOLOR: {
        const COLORREF old = d.richSystemBackground ? GetSysColor(COLOR_WINDOW) : d.richBackground;
        d.richSystemBackground = wParam != 0;
        d.richBackground = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case EM_SETEVENTMASK: {
        const DWORD old = d.eventMask;
        d.eventMask = static_cast<DWORD>(lParam);
        return static_cast<LRESULT>(old);
    }
    case EM_GETEVENTMASK:
        return static_cast<LRESULT>(d.eventMask);
    case EM_EXLIMITTEXT:
        // Zero or a negative size resets the limit to 32767. A larger size is capped at
        // 0x7FFFFFFF.
        d.limit = lParam > 0 ? static_cast<int>(std::min<LPARAM>(lParam, 0x7FFFFFFF)) : 32767;
        return 0;
    case EM_EXGETSEL: {
        auto* range = reinterpret_cast<CHARRANGE*>(lParam);
        if (range) {
            range->cpMin = d.SelMin();
            range->cpMax = d.SelMax();
        }
        return 0;
    }
    case EM_EXSETSEL: {
        const auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
        // Goes through EM_SETSEL, so its rules for -1 and negative ends apply. The return value is
        // the upper end after the change.
        if (range)
            SendMessageA(hwnd, EM_SETSEL, static_cast<WPARAM>(range->cpMin), range->cpMax);
        return d.SelMax();
    }
    case EM_SETCHARFORMAT: {
        const auto* cf = reinterpret_cast<const CHARFORMATA*>(lParam);
        if (!cf)
            return 0;
        if (cf->dwMask & CFM_FACE)
            d.face.assign(cf->szFaceName, strnlen(cf->szFaceName, sizeof(cf->szFaceName)));
        if (cf->dwMask & CFM_SIZE)
            d.heightTwips = cf->yHeight;
        if (cf->dwMask & CFM_COLOR) {
            // CFM_COLOR sets both the auto-colour flag and the explicit colour, from the same
            // call.
            d.autoColor = (cf->dwEffects & CFE_AUTOCOLOR) != 0;
            d.textColor = cf->crTextColor;
        }
        if (cf->dwMask & CFM_BOLD)
            d.bold = (cf->dwEffects & CFE_BOLD) != 0;
        SetFontFromFormat(hwnd, d);
        return 1;
    }
    case EM_GETCHARFORMAT: {
        auto* cf = reinterpret_cast<CHARFORMATA*>(lParam);
        if (!cf)
            return 0;
        // Always reports the same four fields. The face name is cut so that a NUL always fits.
        cf->dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD;
        cf->dwEffects = (d.autoColor ? CFE_AUTOCOLOR : 0) | (d.bold ? CFE_BOLD : 0);
        cf->yHeight = d.heightTwips;
        cf->crTextColor = d.textColor;
        std::memset(cf->szFaceName, 0, sizeof(cf->szFaceName));
        std::memcpy(cf->szFaceName, d.face.data(), std::min(d.face.size(), sizeof(cf->szFaceName) - 1));
        return static_cast<LRESULT>(cf->dwMask);
    }
    default:
        *handled = false;
        return 0;
    }
}

LRESULT EditMessage(HWND hwnd, EditData& d, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (d.rich) {
        bool handled = false;
        const LRESULT r = RichMessage(hwnd, d, message, wParam, lParam, &handled);
        if (handled)
            return r;
    }
    switch (message) {
    // The class name decides whether the control is rich, since all three classes share EditProc.
    // A rich edit starts with a limit of 32767, against EDIT_DEFAULT_LIMIT for a plain one.
    case WM_NCCREATE: {
        char cls[32] = {};
        GetClassNameA(hwnd, cls, sizeof cls);
        // A class made from "Edit" keeps its data slot; rich edits are the two rich classes.
        d.rich = std::strcmp(cls, RICHEDIT_CLASS10A) == 0 || std::strcmp(cls, RICHEDIT_CLASSA) == 0;
        if (d.rich)
            d.limit = 32767;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // The initial text comes from the window name without checking the limit. The caret stays
        // at 0.
        if (cs && cs->lpszName)
            d.text = cs->lpszName;
        return 0;
    }
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        // Program text replaces everything: the selection, the scroll, the undo step and the
        // modified flag are reset. No EN_CHANGE is sent and the limit is not checked.
        d.text = text ? text : "";
        d.anchor = d.caret = 0;
        d.firstLine = 0;
        d.scrollX = 0;
        d.canUndo = false;
        d.typingRun = false;
        d.modified = false;
        DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        const int size = static_cast<int>(wParam);
        if (!buffer || size <= 0)
            return 0;
        // Copies at most size - 1 bytes and ends them with a NUL. With size 5 and "hello world",
        // the buffer gets "hell" and 4 is returned.
        const int n = std::min(size - 1, d.Len());
        std::memcpy(buffer, d.text.data(), size_t(n));
        buffer[n] = '\0';
        return n;
    }
    case WM_GETTEXTLENGTH:
        return d.Len();
    case WM_SETFONT:
        return KeepFont(hwnd, d.font, wParam, lParam);
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(d.font);
    case WM_SETFOCUS:
        d.focused = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        d.focused = false;
        d.selecting = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_PAINT:
        Paint(hwnd, d);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(hwnd, d, wParam);
        return 0;
    // The layout's Unicode character goes first to OfferForeignText; when that takes it, the key's
    // character is fetched only to use it up. Otherwise the layout's 8-bit character is typed, and
    // a negative value types nothing.
    case WM_CHAR: {
        // A character of the desktop's layout that the font's code lacks is offered to the
        // parent before the US key's character is typed for it.
        if (const char32_t typed = velor::input::LayoutUnicodeFor(hwnd, wParam);
            typed != 0 && OfferForeignText(hwnd, d.font, Utf16Of(typed), false)) {
            velor::input::LayoutCharacterFor(hwnd, wParam);  // the key is used up
            return 0;
        }
        // A window that types by key position and hands the character on here types what the
        // desktop's layout says instead.
        const int ch = velor::input::LayoutCharacterFor(hwnd, wParam);
        if (ch >= 0)
            OnChar(hwnd, d, WPARAM(ch));
        return 0;
    }
    case WM_LBUTTONDOWN: {
        // Takes the focus, places the caret (Shift extends the selection), then captures the mouse
        // so a drag keeps selecting outside the control.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const int pos = CharFromPos(hwnd, d, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        MoveCaret(hwnd, d, pos, GetKeyState(VK_SHIFT) < 0);
        d.selecting = true;
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (d.selecting)
            MoveCaret(hwnd, d, CharFromPos(hwnd, d, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), true);
        return 0;
    case WM_LBUTTONUP:
        if (d.selecting) {
            d.selecting = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
        }
        return 0;
    // A double click selects the whole text.
    case WM_LBUTTONDBLCLK:
        d.anchor = 0;
        d.caret = d.Len();
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_COPY:
        Copy(hwnd, d);
        return 0;
    case WM_CUT:
        // Cutting is refused in read-only and password controls. WM_COPY in a password control
        // also copies nothing, through Copy.
        if (ReadOnly(hwnd) || Password(hwnd))
            return 0;
        Copy(hwnd, d);
        Clear(hwnd, d);
        return 0;
    case WM_PASTE:
        Paste(hwnd, d);
        return 0;
    case WM_CLEAR:
        Clear(hwnd, d);
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        // Returns FALSE when read-only or when there is nothing to undo. Otherwise it undoes, and
        // the next undo redoes.
        if (ReadOnly(hwnd) || !d.canUndo)
            return FALSE;
        Undo(hwnd, d);
        return TRUE;
    case EM_CANUNDO:
        return d.canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
        d.canUndo = false;
        d.typingRun = false;
        return 0;
    case EM_GETSEL: {
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(d.SelMin());
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(d.SelMax());
        // The return value holds each end in 16 bits, capped at 0xFFFF, so 70000 reads as 0xFFFF.
        // The full values come only through the two pointers.
        return MAKELRESULT(std::min(d.SelMin(), 0xFFFF), std::min(d.SelMax(), 0xFFFF));
    }
    case EM_SETSEL: {
        // The WPARAM and LPARAM are narrowed to int first, so a -1 passed either way reads as -1.
        // A start of -1 removes the selection and leaves the caret. A negative end selects to the
        // end of the text, so (0, -1) selects all. The caret goes to the end given second: (5, 2)
        // leaves the caret at 2. The view is not scrolled.
        const LONG_PTR start = static_cast<LONG_PTR>(static_cast<int>(wParam));
        const LONG_PTR end = static_cast<LONG_PTR>(static_cast<int>(lParam));
        if (start == -1) {
            d.anchor = d.caret;  // no selection; the caret stays
        } else {
            d.anchor = Clamp(d, start);
            d.caret = end < 0 ? d.Len() : Clamp(d, end);
        }
        d.typingRun = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_REPLACESEL: {
        const char* text = reinterpret_cast<const char*>(lParam);
        // The program's own insert: not held to the limit and sends no EN_CHANGE, though modified
        // is set. A nonzero wParam makes it undoable.
        const bool changed = Replace(hwnd, d, text ? text : "", false, wParam != 0);
        Changed(hwnd, d, false, changed);
        return 0;
    }
    case EM_SCROLLCARET:
        ScrollCaret(hwnd, d);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case EM_LIMITTEXT:
        // Zero means the largest limit. Text already longer than the new limit is kept.
        d.limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        return 0;
    case EM_GETLIMITTEXT:
        return d.limit;
    case EM_SETREADONLY:
        // Read-only lives only in the style bit, which every ReadOnly check reads afresh.
        SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(wParam ? (Style(hwnd) | ES_READONLY) : (Style(hwnd) & ~ES_READONLY)));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case EM_GETMODIFY:
        return d.modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        d.modified = wParam != 0;
        return 0;
    case EM_SETPASSWORDCHAR:
        // Zero turns the password style off and any other byte turns it on. A multi-line control
        // still shows its text, because Password ignores the style there.
        d.passwordChar = static_cast<char>(wParam);
        if (wParam == 0)
            SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(Style(hwnd) & ~ES_PASSWORD));
        else
            SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(Style(hwnd) | ES_PASSWORD));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case EM_GETPASSWORDCHAR:
        // Reports the character only while it is in effect, and 0 otherwise.
        return Password(hwnd) ? static_cast<unsigned char>(d.passwordChar) : 0;
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(Lines(d.text, Multi(hwnd)).size());
    case EM_LINEINDEX: {
        const auto lines = Lines(d.text, Multi(hwnd));
        // -1 means the caret's line. An index past the last line gives -1.
        const int li = static_cast<int>(wParam) == -1 ? LineOf(lines, d.caret) : static_cast<int>(wParam);
        if (li < 0 || li >= static_cast<int>(lines.size()))
            return -1;
        return lines[size_t(li)].start;
    }
    case EM_LINELENGTH: {
        const auto lines = Lines(d.text, Multi(hwnd));
        // wParam is a character position here, not a line index: -1 means the caret, and anything
        // else is clamped to the text.
        const int pos = static_cast<int>(wParam) == -1 ? d.caret : Clamp(d, static_cast<int>(wParam));
        return lines[size_t(LineOf(lines, pos))].length;
    }
    case EM_LINEFROMCHAR: {
        const auto lines = Lines(d.text, Multi(hwnd));
        const int pos = static_cast<int>(wParam) == -1 ? d.caret : Clamp(d, static_cast<int>(wParam));
        return LineOf(lines, pos);
    }
    case EM_GETLINE: {
        // The first WORD of the buffer holds its size; the line is copied without a NUL.
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer)
            return 0;
        WORD size = 0;
        std::memcpy(&size, buffer, sizeof size);
        const auto lines = Lines(d.text, Multi(hwnd));
        const size_t li = static_cast<size_t>(wParam);
        if (li >= lines.size())
            return 0;
        const int n = std::min<int>(size, lines[li].length);
        std::memcpy(buffer, d.text.data() + lines[li].start, size_t(n));
        return n;
    }
    case EM_GETFIRSTVISIBLELINE:
        // A single-line control reports the first character at its left margin instead of a line.
        return Multi(hwnd) ? d.firstLine : CharFromPos(hwnd, d, kMargin, 1);
    case EM_LINESCROLL: {
        if (!Multi(hwnd))
            return FALSE;
        const int count = static_cast<int>(Lines(d.text, true).size());
        // lParam moves the top line by that many lines, kept within the text so that at least the
        // last line stays at the top. wParam is not used.
        d.firstLine = std::clamp(d.firstLine + static_cast<int>(lParam), 0, std::max(0, count - 1));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_SCROLL: {
        if (!Multi(hwnd))
            return FALSE;
        const int count = static_cast<int>(Lines(d.text, true).size());
        const RECT rc = Client(hwnd);
        const int page = std::max(1, (rc.bottom - rc.top) / LineHeight(d));
        int delta = 0;
        switch (wParam) {
        case SB_LINEUP: delta = -1; break;
        case SB_LINEDOWN: delta = 1; break;
        case SB_PAGEUP: delta = -page; break;
        case SB_PAGEDOWN: delta = page; break;
        default: return FALSE;
        }
        const int before = d.firstLine;
        d.firstLine = std::clamp(d.firstLine + delta, 0, std::max(0, count - 1));
        InvalidateRect(hwnd, nullptr, TRUE);
        return MAKELRESULT(d.firstLine - before, 1);
    }
    case EM_POSFROMCHAR: {
        // A position past the end gives -1. Otherwise x and y are packed 16 bits each.
        if (static_cast<LONG_PTR>(wParam) > d.Len())
            return -1;
        const POINT p = PosFromChar(hwnd, d, static_cast<int>(wParam));
        return MAKELRESULT(p.x, p.y);
    }
    case EM_CHARFROMPOS: {
        // The character in the low word, its line in the high word.
        const int pos = CharFromPos(hwnd, d, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        const auto lines = Lines(d.text, Multi(hwnd));
        return MAKELRESULT(pos, LineOf(lines, pos));
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// The rich edit classes run the edit's procedure as well.
constexpr WNDPROC EditProc = ControlProc<EditData, EditMessage>;

}  // namespace

namespace detail {

void RegisterEdit()
{
    RegisterControlClass(WC_EDITA, EditProc, COLOR_WINDOW);
}

void RegisterRichEdit()
{
    // Both rich class names run EditProc as well; WM_NCCREATE marks them rich by name.
    RegisterControlClass(RICHEDIT_CLASS10A, EditProc, COLOR_WINDOW);
    RegisterControlClass(RICHEDIT_CLASSA, EditProc, COLOR_WINDOW);
}

}  // namespace detail

bool GetEditState(HWND edit, EditState& state)
{
    // DataOf yields null for a window that does not run EditProc, so the call fails for any other
    // control. It also works on rich edits.
    const EditData* d = DataOf<EditData>(edit, EditProc);
    if (!d)
        return false;
    state.text = d->text;
    state.selStart = d->SelMin();
    state.selEnd = d->SelMax();
    state.caret = d->caret;
    state.limit = d->limit;
    state.readOnly = ReadOnly(edit);
    state.modified = d->modified;
    state.canUndo = d->canUndo;
    state.focused = d->focused;
    state.firstVisibleLine = d->firstLine;
    state.scrollX = d->scrollX;
    state.caretPos = PosFromChar(edit, *d, d->caret);
    return true;
}

bool GetRichEditState(HWND rich, RichEditState& state)
{
    const EditData* d = DataOf<EditData>(rich, EditProc);
    // Only a control created under a rich class name reports rich state.
    if (!d || !d->rich)
        return false;
    // The background in effect, resolving the system colour the same way Paint does.
    state.background = d->richSystemBackground ? GetSysColor(COLOR_WINDOW) : d->richBackground;
    state.eventMask = d->eventMask;
    state.face = d->face;
    state.heightTwips = d->heightTwips;
    state.textColor = d->textColor;
    state.bold = d->bold;
    return true;
}

}  // namespace velor::controls
