// CFarsiEdit: Persian typing over the first installed keyboard layout.
#include "GUIClasses/FarsiEdit.h"

#include "GUIClasses/Cp1256.h"
#include "platform/input/keymap.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"
#include "platform/gdi/wingdi.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<LONG> g_instances{0};

// The installed layouts asked for at construction; the first one is the one kept.
constexpr int kLayoutListSize = 5;

void RegisterFarsiEditClass()
{
    velor::controls::RegisterControlClasses();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExA(nullptr, WC_EDITA, &wc))
        return;
    wc.cbSize = sizeof wc;
    wc.lpszClassName = CFarsiEdit::kClassName;
    wc.hInstance = GetModuleHandleA(nullptr);
    RegisterClassExA(&wc);
}

int ClampTo(int pos, int length) { return std::clamp(pos, 0, length); }

}  // namespace

BEGIN_MESSAGE_MAP(CFarsiEdit, CEdit)
    ON_WM_SETFOCUS()
    ON_WM_CHAR()
    ON_WM_CREATE()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_STYLECHANGING, &CFarsiEdit::OnStyleChanging)
END_MESSAGE_MAP()

CFarsiEdit::CFarsiEdit()
{
    if (++g_instances == 1) {
        WNDCLASSEXA existing{};
        if (!GetClassInfoExA(GetModuleHandleA(nullptr), kClassName, &existing))
            RegisterFarsiEditClass();
    }
    HKL layouts[kLayoutListSize] = {};
    if (GetKeyboardLayoutList(kLayoutListSize, layouts) > 0)
        m_hFirstLayout = layouts[0];
    if (m_hFirstLayout)
        ActivateKeyboardLayout(m_hFirstLayout, 0);
}

CFarsiEdit::~CFarsiEdit()
{
    --g_instances;
}

HFONT CFarsiEdit::SharedFont()
{
    static HFONT font = CreateFontA(-15, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
    return font;
}

int CFarsiEdit::ClassifyChar(unsigned char ch)
{
    if (IsFarsiLetterCode(ch))
        return kPersianLetter;
    if (ch >= FONT_CODE_DIGIT_ZERO && ch < FONT_CODE_DIGIT_ZERO + 10)
        return kPersianDigit;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
        return kLatinLetter;
    if (ch >= '0' && ch <= '9')
        return kAsciiDigit;
    return kOtherChar;
}

void CFarsiEdit::ReshapeText(CString& text)
{
    // The same rule as the received texts, over the same program-wide tables.
    text = ReshapePersianText(text);
}

int CFarsiEdit::OnCreate(LPCREATESTRUCT cs)
{
    if (CEdit::OnCreate(cs) == -1)
        return -1;
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(SharedFont()), TRUE);
    return 0;
}

void CFarsiEdit::OnSetFocus(CWnd* oldWnd)
{
    if (m_hFirstLayout)
        ActivateKeyboardLayout(m_hFirstLayout, 0);
    CEdit::OnSetFocus(oldWnd);
}

void CFarsiEdit::OnMouseMove(UINT flags, CPoint point)
{
    CEdit::OnMouseMove(flags, point);
}

LRESULT CFarsiEdit::OnStyleChanging(WPARAM, LPARAM)
{
    return Default();
}

LRESULT CFarsiEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Delete, and cut, copy and paste from a menu, work on the reading order like the keys.
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_DELETE) {
            if (!IsReadOnly())
                DeleteForward();
            return 0;
        }
        if (wParam == VK_LEFT || wParam == VK_RIGHT)
            return MoveOverMarks(message, wParam, lParam);
        break;
    case WM_COPY:
        CopyLogical();
        return 0;
    case WM_CUT:
        if (!IsReadOnly())
            CutLogical();
        return 0;
    case WM_PASTE:
        if (!IsReadOnly())
            PasteLogical();
        return 0;
    default:
        break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}

BOOL CFarsiEdit::PreTranslateMessage(MSG* msg)
{
    if (CEdit::PreTranslateMessage(msg))
        return TRUE;
    switch (msg->message) {
    case WM_INPUTLANGCHANGEREQUEST:
        // The keyboard stays on the first layout; the request only switches the mode.
        msg->lParam = reinterpret_cast<LPARAM>(m_hFirstLayout);
        SetMode(m_mode == Mode::Persian ? Mode::Latin : Mode::Persian);
        break;
    case WM_KEYDOWN:
        // The caret moves by display order: Home goes to the end of the stored text.
        if (msg->wParam == VK_HOME)
            msg->wParam = VK_END;
        else if (msg->wParam == VK_END)
            msg->wParam = VK_HOME;
        break;
    case WM_STYLECHANGING:
        if (msg->hwnd == m_hWnd && msg->lParam) {
            auto* styles = reinterpret_cast<STYLESTRUCT*>(msg->lParam);
            styles->styleNew = styles->styleOld;
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

void CFarsiEdit::SetMode(Mode mode)
{
    if (mode == m_mode)
        return;
    // Both modes type at the caret in reading order, so the caret stays where it is: the next
    // word follows the one typed in the other mode.
    m_mode = mode;
    NMFARSILANGCHANGE nm{};
    nm.hdr.hwndFrom = m_hWnd;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    nm.hdr.code = static_cast<UINT>(FEN_LANGCHANGE);
    nm.dwMode = m_mode == Mode::Persian ? FARSIEDIT_MODE_PERSIAN : FARSIEDIT_MODE_LATIN;
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

bool CFarsiEdit::IsReadOnly() const
{
    return m_bReadOnly || (GetStyle() & ES_READONLY) != 0;
}

void CFarsiEdit::NotifyOwnerChange()
{
    HWND target = ::GetWindow(m_hWnd, GW_OWNER);
    if (!target)
        target = ::GetParent(m_hWnd);
    if (!target)
        return;
    ::SendMessageA(target, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), EN_CHANGE), reinterpret_cast<LPARAM>(m_hWnd));
}

namespace {

// Line ends and the other paragraph separators, as display order takes them.
bool IsLineBreak(char c) { return c == '\r' || c == '\n' || (c >= '\x1C' && c <= '\x1E'); }
bool IsMark(char c)
{
    return static_cast<BYTE>(c) == FONT_CODE_PARAGRAPH_MARK || static_cast<BYTE>(c) == FONT_CODE_RUN_MARK;
}

// The line of a display text around a position, [start, end), and whether it reads right to
// left (it stands between paragraph marks).
struct LineSpan {
    int start = 0, end = 0;
    bool rightToLeft = false;
};
LineSpan LineAround(const std::string& display, int pos)
{
    LineSpan line{pos, pos, false};
    while (line.start > 0 && !IsLineBreak(display[size_t(line.start - 1)]))
        --line.start;
    while (line.end < int(display.size()) && !IsLineBreak(display[size_t(line.end)]))
        ++line.end;
    for (int i = line.start; i < line.end; ++i)
        line.rightToLeft |= static_cast<BYTE>(display[size_t(i)]) == FONT_CODE_PARAGRAPH_MARK;
    return line;
}
bool OnlyMarks(const std::string& display, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (!IsMark(display[size_t(i)]))
            return false;
    return true;
}

// The caret in reading order for a caret on screen. At the right end of a right-to-left line
// it is the line's start, at its left end the line's end; elsewhere the character at its left
// decides when it is on the same line (the caret stands behind it when it reads left to right,
// in front of it when it reads right to left), else the one at its right.
int LogicalCaretOf(const persian::DisplayLayout& layout, const std::string& display, int pos)
{
    const int n = int(display.size());
    const LineSpan line = LineAround(display, pos);
    if (line.rightToLeft && !OnlyMarks(display, line.start, line.end)) {
        int first = INT32_MAX, last = -1;
        for (int i = line.start; i < line.end; ++i) {
            const int k = layout.logicalOf[size_t(i)];
            if (k >= 0) {
                first = std::min(first, k);
                last = std::max(last, k);
            }
        }
        if (OnlyMarks(display, pos, line.end))
            return first;
        if (OnlyMarks(display, line.start, pos))
            return last + 1;
    }
    int left = pos - 1;
    while (left >= 0 && layout.logicalOf[size_t(left)] < 0)
        --left;
    if (left >= 0 && !IsLineBreak(display[size_t(left)]))
        return layout.logicalOf[size_t(left)] + (layout.rightToLeft[size_t(left)] ? 0 : 1);
    int right = pos;
    while (right < n && layout.logicalOf[size_t(right)] < 0)
        ++right;
    if (right < n && !IsLineBreak(display[size_t(right)]))
        return layout.logicalOf[size_t(right)] + (layout.rightToLeft[size_t(right)] ? 1 : 0);
    return left >= 0 ? layout.logicalOf[size_t(left)] + 1 : 0;
}

// The caret on screen for a caret in reading order: at the start of a right-to-left line, its
// right end; else beside the character before it on its line (on that character's reading
// end), else beside the character after it.
int DisplayCaretOf(const persian::DisplayLayout& layout, const std::string& display, int caret)
{
    const std::string& logical = layout.logical;
    std::vector<int> displayOf(logical.size(), 0);
    for (size_t j = 0; j < layout.logicalOf.size(); ++j)
        if (layout.logicalOf[j] >= 0)
            displayOf[size_t(layout.logicalOf[j])] = int(j);
    const bool lineStart = caret == 0 || IsLineBreak(logical[size_t(caret - 1)]);
    if (lineStart && caret < int(logical.size()) && !IsLineBreak(logical[size_t(caret)])) {
        const LineSpan line = LineAround(display, displayOf[size_t(caret)]);
        if (line.rightToLeft) {
            int end = line.end;
            while (end > line.start && IsMark(display[size_t(end - 1)]))
                --end;
            return end;
        }
    }
    if (caret > 0 && !IsLineBreak(logical[size_t(caret - 1)])) {
        const int j = displayOf[size_t(caret - 1)];
        return layout.rightToLeft[size_t(j)] ? j : j + 1;
    }
    if (caret < int(logical.size())) {
        const int j = displayOf[size_t(caret)];
        return layout.rightToLeft[size_t(j)] ? j + 1 : j;
    }
    return int(layout.logicalOf.size());
}

// The control keys the edit handles itself: Ctrl+letter arrives as the letter's control code.
enum ControlChar : UINT {
    kCtrlC = 'C' - '@',
    kBackspace = '\b',
    kTab = '\t',
    kCtrlEnter = '\n',  // a line break
    kEnter = '\r',      // types nothing: the window's Send takes it
    kCtrlV = 'V' - '@',
    kCtrlX = 'X' - '@',
    kCtrlZ = 'Z' - '@',
};

}  // namespace

CFarsiEdit::Editing CFarsiEdit::Read() const
{
    CString window;
    GetWindowText(window);
    const std::string display = window.str();
    const persian::DisplayLayout layout = persian::DisplayToLogical(display);
    Editing e;
    e.logical = layout.logical;
    int start = 0, end = 0;
    GetSel(start, end);
    const int n = int(display.size());
    start = ClampTo(start, n);
    end = ClampTo(end, n);
    if (start > end)
        std::swap(start, end);
    if (start != end) {
        for (int j = start; j < end; ++j)
            if (layout.logicalOf[size_t(j)] >= 0)
                e.selected.push_back(layout.logicalOf[size_t(j)]);
        std::sort(e.selected.begin(), e.selected.end());
        e.caret = e.selected.empty() ? LogicalCaretOf(layout, display, start) : e.selected.front();
    } else if (m_caretHint.displayCaret == start && m_caretHint.display == window) {
        e.caret = m_caretHint.logicalCaret;
    } else {
        e.caret = LogicalCaretOf(layout, display, start);
    }
    e.caret = ClampTo(e.caret, int(e.logical.size()));
    return e;
}

bool CFarsiEdit::Write(const Editing& e)
{
    CString before;
    GetWindowText(before);
    const size_t oldLength = persian::DisplayToLogical(before.str()).logical.size();
    // Only a change that lengthens the text to the limit is refused.
    if (int(e.logical.size()) >= m_nMaxLength && e.logical.size() > oldLength) {
        MessageBeep(0);
        return false;
    }
    const std::string display = persian::LogicalToDisplay(e.logical);
    const persian::DisplayLayout layout = persian::DisplayToLogical(display);
    const int caret = DisplayCaretOf(layout, display, ClampTo(e.caret, int(e.logical.size())));
    // A limit set on the control counts characters; the invisible marks must fit as well.
    if (GetLimitText() < display.size())
        SetLimitText(static_cast<UINT>(display.size()));
    // Replacing the whole text as one step keeps undo working.
    SendMessage(EM_SETSEL, 0, -1);
    SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(display.c_str()));
    SendMessage(EM_SETSEL, static_cast<WPARAM>(caret), caret);
    m_caretHint = {CString(display), caret, e.caret};
    NotifyOwnerChange();
    return true;
}

LRESULT CFarsiEdit::MoveOverMarks(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The marks of a display text are invisible: an arrow key moves on until it has passed a
    // character that shows.
    CString window;
    GetWindowText(window);
    const std::string display = window.str();
    LRESULT result = 0;
    for (size_t step = 0; step <= display.size(); ++step) {
        int before = 0, end = 0;
        GetSel(before, end);
        const int from = (wParam == VK_LEFT) ? before : end;
        result = CEdit::WindowProc(message, wParam, lParam);
        int start = 0;
        GetSel(start, end);
        const int to = (wParam == VK_LEFT) ? start : end;
        if (to == from || to < 0 || to > int(display.size()))
            break;
        const int crossed = (wParam == VK_LEFT) ? to : to - 1;
        const BYTE c = static_cast<BYTE>(display[size_t(crossed)]);
        if (c != FONT_CODE_RUN_MARK && c != FONT_CODE_PARAGRAPH_MARK)
            break;
    }
    return result;
}

int CFarsiEdit::GetDigitRunCount() const
{
    if (!m_hWnd)
        return 0;
    const Editing e = Read();
    int count = 0;
    for (int i = e.caret - 1; i >= 0; --i) {
        const int cls = ClassifyChar(static_cast<unsigned char>(e.logical[size_t(i)]));
        if (cls != kPersianDigit && cls != kAsciiDigit)
            break;
        ++count;
    }
    return count;
}

void CFarsiEdit::OnChar(UINT ch, UINT, UINT)
{
    // The window's characters are bytes, as the edit control underneath reads them; only a sign
    // of the Persian keyboard that has no byte comes as itself (InstallPersianInput).
    if (ch > 0xFF && !IsPersianCharacter(ch))
        ch &= 0xFF;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (ctrl && ch != kCtrlEnter) {
        switch (ch) {
        case kCtrlC:
            CopyLogical();
            break;
        case kCtrlV:
            if (IsReadOnly())
                MessageBeep(MB_ICONHAND);
            else
                PasteLogical();
            break;
        case kCtrlX:
            if (IsReadOnly())
                MessageBeep(MB_ICONHAND);
            else
                CutLogical();
            break;
        case kCtrlZ:
            Undo();
            break;
        default:
            break;  // other Ctrl combinations type nothing
        }
        return;
    }
    // A window text ends at its first NUL, so a typed NUL would drop everything behind it.
    if (IsReadOnly() || ch == kTab || ch == 0)
        return;
    // Keys reach this window by their place on the Persian keyboard; the Latin mode types what
    // the desktop's layout has on that key instead. A Persian letter from the desktop's layout
    // means the writer types Persian: the edit goes to Persian mode and types it there.
    if (m_mode == Mode::Latin) {
        if (IsPersianCharacter(velor::input::LayoutUnicodeFor(m_hWnd, ch))) {
            velor::input::LayoutCharacterFor(m_hWnd, ch);  // the key is used up
            SetMode(Mode::Persian);
        } else if (const int layout = velor::input::LayoutCharacterFor(m_hWnd, ch); layout > 0) {
            ch = UINT(layout) & 0xFF;
        }
    }
    if (ch > 0xFF) {
        TypeText(std::u16string(1, char16_t(ch)));
        return;
    }
    TypeChar(ch);
}

void CFarsiEdit::TypeChar(UINT ch)
{
    Editing e = Read();
    if (ch == kEnter)
        return;
    if (ch == kBackspace) {
        if (!e.selected.empty())
            e.RemoveSelection();
        else if (e.caret > 0)
            e.logical.erase(size_t(--e.caret), 1);
        else
            return;
        Write(e);
        return;
    }
    if (ch == kCtrlEnter) {
        e.Insert("\r\n");
        Write(e);
        return;
    }
    std::string typed(1, static_cast<char>(ch));
    if (m_mode == Mode::Persian) {
        // Shift matters for h only: every other letter types the same with or without it.
        char key = static_cast<char>(ch);
        if (key >= 'a' && key <= 'z')
            key = static_cast<char>(key - 'a' + 'A');
        else if (key == 'H')
            key = 'h';
        if (const char* at = std::strchr(g_szFarsiKeys, key); at && key != '\0')
            typed.assign(1, static_cast<char>(g_FarsiForms[FARSI_FORM_UNJOINED][at - g_szFarsiKeys]));
        else if (ch >= 0x80)
            typed = persian::Cp1256ToLogical(typed);  // a Windows-1256 character no key types
    } else if (ch >= 0x80) {
        typed = persian::Cp1256ToLogical(typed);
    }
    e.Insert(typed);
    Write(e);
}

void CFarsiEdit::DeleteForward()
{
    Editing e = Read();
    if (!e.selected.empty())
        e.RemoveSelection();
    else if (e.caret < int(e.logical.size()))
        e.logical.erase(size_t(e.caret), 1);
    else
        return;
    Write(e);
}
