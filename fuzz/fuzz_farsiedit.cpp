// fuzz-deps: GUIClasses platform_controls
// CFarsiEdit under random keys, caret moves, mode switches, Ctrl combinations and pastes: the
// caret never leaves the text, a typed key never leaves more than 255 characters, only
// Backspace, Delete or a replaced selection makes the text shorter, and the window always shows
// a text laid out from its own reading order.
#include "GUIClasses/FarsiEdit.h"
#include "GUIClasses/PersianTextBidi.h"
#include "platform/input/keystate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HWND Parent()
{
    static HWND parent = [] {
        velor::controls::RegisterControlClasses();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "FuzzFarsiParent";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "FuzzFarsiParent", "", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    }();
    return parent;
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "CFarsiEdit: %s\n", what);
        std::abort();
    }
}

// The keys worth typing: the Persian keyboard, digits, blanks, Backspace, Enter, Ctrl+Enter, Tab.
const char kKeys[] = "0123456789&?hMHF`JE[]PONBVC\\SAWQXZUYTR;'GLK,IDabcxyz .-/()\b\r\n\t";

// Characters of the text in reading order (the window's text also holds invisible marks).
int ReadingLength(CFarsiEdit& edit)
{
    CString shown;
    edit.GetWindowText(shown);
    return int(persian::DisplayToLogical(shown.str()).logical.size());
}

}  // namespace

// Text measuring starts fontconfig, whose process-lifetime caches are still held at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HWND parent = Parent();
    velor::input::ResetKeyState();
    CFarsiEdit edit;
    if (!edit.CWnd::Create(CFarsiEdit::kClassName, "", WS_CHILD | ES_AUTOHSCROLL, CRect(0, 0, 200, 24),
                           CWnd::FromHandle(parent), 1002))
        return 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i] % 9;
        const uint8_t arg = data[i + 1];
        const int before = ReadingLength(edit);
        DWORD selStart = 0, selEnd = 0;
        edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
        bool typed = false;
        bool mayShorten = true;
        switch (op) {
        case 0:
        case 1:
        case 2: {
            // Mostly the keyboard's keys; now and then any value another program might post.
            const unsigned char key = op == 2 ? arg : static_cast<unsigned char>(kKeys[arg % (sizeof kKeys - 1)]);
            edit.SendMessage(WM_CHAR, key + ((op == 2 && (data[i] & 0x80)) ? 0x100u : 0u), 1);
            typed = true;
            // In Latin mode the edit control takes 26 for Ctrl+Z, as it does without Ctrl held.
            mayShorten = key == '\b' || key == 26 || selStart != selEnd;
            break;
        }
        case 3:
            edit.SendMessage(EM_SETSEL, arg % 64, (arg / 4) % 64);
            break;
        case 4: {
            MSG m{edit.m_hWnd, WM_KEYDOWN, (arg & 1) ? WPARAM(VK_HOME) : WPARAM(VK_END), 1, 0, {0, 0}};
            if (!edit.PreTranslateMessage(&m))
                edit.SendMessage(m.message, m.wParam, m.lParam);
            break;
        }
        case 5: {
            MSG m{edit.m_hWnd, WM_INPUTLANGCHANGEREQUEST, 0, 0, 0, {0, 0}};
            edit.PreTranslateMessage(&m);
            break;
        }
        case 6: {
            // Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z and one that types nothing.
            static const char kCtrl[] = {3, 22, 24, 26, 2};
            velor::input::NoteKeyMessage(WM_KEYDOWN, VK_CONTROL);
            edit.SendMessage(WM_CHAR, static_cast<WPARAM>(kCtrl[arg % 5]), 1);
            velor::input::NoteKeyMessage(WM_KEYUP, VK_CONTROL);
            typed = true;
            break;
        }
        case 8: {
            // Delete and the arrows.
            static const WPARAM kMoves[] = {VK_DELETE, VK_LEFT, VK_RIGHT};
            edit.SendMessage(WM_KEYDOWN, kMoves[arg % 3], 1);
            typed = arg % 3 == 0;
            break;
        }
        case 7: {
            // A clipboard of up to 255 bytes from the input that follows.
            const size_t n = std::min<size_t>(arg, size - i - 2);
            velor::controls::SetClipboardText(std::string(reinterpret_cast<const char*>(data + i + 2), n));
            break;
        }
        }
        DWORD start = 0, end = 0;
        edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        Check(start <= end && end <= static_cast<DWORD>(edit.GetWindowTextLength()), "selection outside the text");
        CString shown;
        edit.GetWindowText(shown);
        const std::string logical = persian::DisplayToLogical(shown.str()).logical;
        Check(persian::LogicalToDisplay(logical) == shown.str(), "the window shows a text not laid out from its reading order");
        const int length = int(logical.size());
        if (typed && before <= 255)
            Check(length <= 255, "a typed key left more than 255 characters");
        if (!mayShorten)
            Check(length >= before, "a typed key other than Backspace shortened an unselected text");
        Check(edit.GetDigitRunCount() >= 0, "negative digit run");
    }
    edit.DestroyWindow();
    velor::controls::ClearClipboard();
    return 0;
}
