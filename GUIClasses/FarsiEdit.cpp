// CFarsiEdit: Persian typing over the first installed keyboard layout.
#include "GUIClasses/FarsiEdit.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "platform/gdi/wingdi.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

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
        return 1;
    if (ch >= 0x80 && ch <= 0x89)
        return 3;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
        return 2;
    if (ch >= '0' && ch <= '9')
        return 4;
    return 0;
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
    int start = 0, end = 0;
    GetSel(start, end);
    m_nRememberedSelStart = start;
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
    return CEdit::WindowProc(message, wParam, lParam);
}

BOOL CFarsiEdit::PreTranslateMessage(MSG* msg)
{
    if (CEdit::PreTranslateMessage(msg))
        return TRUE;
    switch (msg->message) {
    case WM_INPUTLANGCHANGEREQUEST: {
        // The keyboard stays on the first layout; the request only switches the mode.
        msg->lParam = reinterpret_cast<LPARAM>(m_hFirstLayout);
        m_nMode = m_nMode ? 0 : 1;
        if (m_nMode == 0) {
            int start = 0, end = 0;
            GetSel(start, end);
            m_nRememberedSelStart = start;
        } else {
            const int start = ClampTo(m_nRememberedSelStart, GetWindowTextLength());
            SendMessage(EM_SETSEL, static_cast<WPARAM>(start), start);
            SendMessage(EM_SCROLLCARET);
        }
        NMFARSILANGCHANGE nm{};
        nm.hdr.hwndFrom = m_hWnd;
        nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        nm.hdr.code = static_cast<UINT>(FEN_LANGCHANGE);
        nm.dwMode = m_nMode ? FARSIEDIT_MODE_PERSIAN : FARSIEDIT_MODE_LATIN;
        if (HWND parent = ::GetParent(m_hWnd))
            ::SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
        break;
    }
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

void CFarsiEdit::OnChar(UINT ch, UINT repeat, UINT flags)
{
    // The window's characters are bytes, as the edit control underneath reads them.
    ch &= 0xFF;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (ctrl && ch != 10) {
        switch (ch) {
        case 3:
            Copy();
            break;
        case 22: {
            if (IsReadOnly()) {
                MessageBeep(MB_ICONHAND);
                break;
            }
            Clear();
            int start = 0, end = 0;
            GetSel(start, end);
            // The paste is cut so that the text stays below the length limit.
            const UINT oldLimit = GetLimitText();
            const int room = std::max(0, m_nMaxLength - 1 - GetWindowTextLength());
            SetLimitText(static_cast<UINT>(GetWindowTextLength() + room));
            Paste();
            if (::IsWindow(m_hWnd)) {
                SetLimitText(oldLimit);
                SetSel(start, end);  // the caret stays in front of the pasted text
            }
            break;
        }
        case 24:
            if (IsReadOnly())
                MessageBeep(MB_ICONHAND);
            else
                Cut();
            break;
        case 26:
            Undo();
            break;
        default:
            break;  // other Ctrl combinations type nothing
        }
        return;
    }
    // A window text ends at its first NUL, so a typed NUL would drop everything behind it.
    if (IsReadOnly() || ch == 9 || ch == 0)
        return;
    if (m_nMode == 0) {
        // Latin typing keeps the same length limit as Persian typing.
        if (GetLimitText() > static_cast<UINT>(m_nMaxLength - 1))
            SetLimitText(static_cast<UINT>(m_nMaxLength - 1));
        CEdit::OnChar(ch, repeat, flags);
        return;
    }
    TypePersian(ch);
}

void CFarsiEdit::TypePersian(UINT ch)
{
    const int digitRunBefore = m_nDigitRun;
    CString window;
    GetWindowText(window);
    std::string text = window.str();

    // Shift matters for h only: every other letter types the same with or without it.
    char key = static_cast<char>(ch);
    if (key >= 'a' && key <= 'z')
        key = static_cast<char>(key - 'a' + 'A');
    else if (key == 'H')
        key = 'h';

    char insert = static_cast<char>(ch);
    int cls = 0;
    if (const char* at = std::strchr(g_szFarsiKeys, key); at && key != '\0') {
        insert = static_cast<char>(g_FarsiForms[FARSI_FORM_UNJOINED][at - g_szFarsiKeys]);
        cls = ClassifyChar(static_cast<unsigned char>(insert));
    }

    const int length = static_cast<int>(text.size());
    int start = 0, end = 0;
    GetSel(start, end);
    start = ClampTo(start, length);
    end = ClampTo(end, length);
    if (start > end)
        std::swap(start, end);

    if (text.empty()) {
        m_nDigitRun = 0;
    } else if (cls == 1) {
        // A letter goes in front of the whole digit run the caret passed.
        if (start == end) {
            start = end = ClampTo(start - m_nDigitRun, length);
        }
        m_nDigitRun = 0;
    }

    bool removed = false;
    int caret = start;
    if (ch == 8) {
        removed = true;
        if (start != end) {
            text.erase(size_t(start), size_t(end - start));
            caret = start;
        } else if (m_nDigitRun > 0) {
            if (start > 0) {
                text.erase(size_t(start - 1), 1);
                caret = start - 1;
            }
            --m_nDigitRun;
        } else if (start == length && length > 0) {
            const int n = length >= 2 ? 2 : 1;
            text.erase(size_t(length - n), size_t(n));
            caret = static_cast<int>(text.size());
        } else if (start < length) {
            text.erase(size_t(start), 1);
            caret = start;
        }
    } else if (ch == 10) {
        // A line break at the end of the line that holds the selection start.
        size_t at = text.find("\r\n", size_t(start));
        if (at == std::string::npos)
            at = text.size();
        else if (at > size_t(start) && text[at - 1] == '\r')
            --at;  // CR CR LF
        text.insert(at, "\r\n");
        caret = static_cast<int>(at) + 2;
    } else if (ch == 13) {
        caret = start;
    } else {
        text.replace(size_t(start), size_t(end - start), 1, insert);
        caret = start;  // in front of the new character
    }

    if (!removed && (m_nDigitRun > 0 || (ch >= '0' && ch <= '9'))) {
        ++m_nDigitRun;
        ++caret;  // digits run left to right
    }
    caret = ClampTo(caret, static_cast<int>(text.size()));

    // Only a change that lengthens the text to the limit is refused.
    if (static_cast<int>(text.size()) >= m_nMaxLength && static_cast<int>(text.size()) > length) {
        MessageBeep(0);
        m_nDigitRun = digitRunBefore;  // the refused key counts for nothing
        return;
    }
    CString shaped(text);
    ReshapeText(shaped);
    SetWindowText(shaped);
    SendMessage(EM_SETSEL, static_cast<WPARAM>(caret), caret);
    NotifyOwnerChange();
}
