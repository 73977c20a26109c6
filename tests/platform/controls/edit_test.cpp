/*
 * Drives edit and rich edit controls the way a person and a program would, then checks their text,
 * selection, caret, scrolling, colours and the notices their parent receives. The fixture turns
 * short key scripts into key messages and reads the control's state back through GetEditState. The
 * table test makes a fresh edit for each case, plays its script, and compares the result, the
 * EN_CHANGE and EN_MAXTEXT counts and, where given, the clipboard. The remaining tests cover
 * program-side messages, selection clamping, multi-line indexing, horizontal scrolling,
 * parent-supplied colours and the rich edit subset.
 */
#include "platform/controls/richedit.h"
#include "tests/platform/controls/controls_fixture.h"

#include <cstring>
#include <sstream>

using namespace velor::controls;
using velor::testing::ControlsTest;

namespace {

class EditTest : public ControlsTest {
protected:
    // Plays a small key script on the focused edit, through the queue:
    //   'x   types x          <  >  Left, Right      S<  S>  with Shift
    //   H E  Home, End        B  Backspace           D  Delete
    //   R    Enter            ^C ^V ^X ^Z ^A  Ctrl+letter (WM_CHAR 3, 22, 24, 26, 1)
    void Play(HWND edit, const std::string& script)
    {
        std::istringstream in(script);
        std::string t;
        // Tokens are split on whitespace, so a script is a space-separated list such as "'a S<
        // ^C"; a malformed token is reported as a test failure, and playing goes on with the next
        // token.
        while (in >> t) {
            bool shift = false;
            // The Shift prefix is accepted before H and E as well as before the arrows; the prefix
            // is stripped so the rest of the dispatch sees the plain key token.
            if (t.size() == 2 && t[0] == 'S' && (t[1] == '<' || t[1] == '>' || t[1] == 'H' || t[1] == 'E')) {
                shift = true;
                t = t.substr(1);
            }
            if (shift)
                Key(edit, WM_KEYDOWN, VK_SHIFT);
            // A quote must be followed by exactly one character; "'" alone matches no branch and
            // is reported as bad.
            if (t[0] == '\'' && t.size() == 2) {
                Key(edit, WM_CHAR, static_cast<unsigned char>(t[1]));
            } else if (t == "<" || t == ">" || t == "H" || t == "E" || t == "D") {
                // Movement and Delete get both a key-down and a key-up, while Backspace and Enter
                // below go through WM_CHAR only.
                const WPARAM vk = t == "<" ? VK_LEFT : t == ">" ? VK_RIGHT : t == "H" ? VK_HOME : t == "E" ? VK_END : VK_DELETE;
                Key(edit, WM_KEYDOWN, vk);
                Key(edit, WM_KEYUP, vk);
            } else if (t == "B") {
                Key(edit, WM_CHAR, 8);
            } else if (t == "R") {
                Key(edit, WM_CHAR, 13);
            } else if (t.size() == 2 && t[0] == '^') {
                Key(edit, WM_KEYDOWN, VK_CONTROL);
                // Ctrl+letter becomes its control code, counting from A as 1: 'C' gives 3 and 'V'
                // gives 22.
                Key(edit, WM_CHAR, static_cast<WPARAM>(t[1] - 'A' + 1));
                Key(edit, WM_KEYUP, VK_CONTROL);
            } else {
                ADD_FAILURE() << "bad script token " << t;
            }
            if (shift)
                Key(edit, WM_KEYUP, VK_SHIFT);
        }
    }
    EditState State(HWND edit)
    {
        EditState s;
        // A failed read is reported but does not stop the test, so the caller then compares a
        // default-constructed state.
        EXPECT_TRUE(GetEditState(edit, s));
        return s;
    }
};

struct EditCase {
    const char* name;
    DWORD style;
    int limit;          // 0: the default
    const char* clipboardBefore;  // null: empty
    const char* script;
    const char* text;
    // The expected selection after the script; equal start and end means a bare caret at that
    // index.
    int selStart;
    int selEnd;
    int changes;        // EN_CHANGE to the parent
    int maxText;        // EN_MAXTEXT
    const char* clipboardAfter;  // null: not checked
};

// Each row is traced from an empty edit. In the first, 'a 'b 'c leaves "abc" with the caret at 3,
// two Lefts bring it to 1, and 'x gives "axbc" with the caret at 2, with four changes, one per
// typed character. In "the limit cuts a paste", a limit of 4 after 'a leaves room for only "123"
// of "12345", giving one EN_MAXTEXT and two changes.
const EditCase kCases[] = {
    {"typing inserts at the caret", 0, 0, nullptr, "'a 'b 'c < < 'x", "axbc", 2, 2, 4, 0, nullptr},
    {"shift extends, typing replaces", 0, 0, nullptr, "'a 'b 'c S< S< 'z", "az", 2, 2, 4, 0, nullptr},
    {"home and end", 0, 0, nullptr, "'a 'b H 'x E 'y", "xaby", 4, 4, 4, 0, nullptr},
    {"backspace and delete", 0, 0, nullptr, "'a 'b 'c < B H D", "c", 0, 0, 5, 0, nullptr},
    {"backspace at the start changes nothing", 0, 0, nullptr, "'a H B", "a", 0, 0, 1, 0, nullptr},
    {"copy leaves the text", 0, 0, nullptr, "'a 'b 'c S< S< ^C", "abc", 1, 3, 3, 0, "bc"},
    {"cut takes the selection", 0, 0, nullptr, "'a 'b 'c S< ^X", "ab", 2, 2, 4, 0, "c"},
    {"paste at the caret", 0, 0, "XY", "'a 'b < ^V", "aXYb", 3, 3, 3, 0, "XY"},
    {"paste of an empty clipboard changes nothing", 0, 0, nullptr, "'a ^V", "a", 1, 1, 1, 0, nullptr},
    {"single line pastes the first line only", 0, 0, "one\r\ntwo", "^V", "one", 3, 3, 1, 0, nullptr},
    {"multi line pastes every line", ES_MULTILINE, 0, "one\r\ntwo", "^V", "one\r\ntwo", 8, 8, 1, 0, nullptr},
    {"undo takes back a typed run at once", 0, 0, nullptr, "'a 'b 'c ^Z", "", 0, 0, 4, 0, nullptr},
    {"undo twice redoes", 0, 0, nullptr, "'a 'b ^Z ^Z", "ab", 2, 2, 4, 0, nullptr},
    {"undo after a move undoes only the new run", 0, 0, nullptr, "'a 'b < 'x ^Z", "ab", 1, 1, 4, 0, nullptr},
    {"undo of a paste", 0, 0, "QQ", "'a ^V ^Z", "a", 1, 1, 3, 0, nullptr},
    {"the limit refuses a typed key", 0, 3, nullptr, "'a 'b 'c 'd", "abc", 3, 3, 3, 1, nullptr},
    {"the limit cuts a paste", 0, 4, "12345", "'a ^V", "a123", 4, 4, 2, 1, nullptr},
    {"the limit counts the replaced selection", 0, 3, "xy", "'a 'b 'c S< S< ^V", "axy", 3, 3, 4, 0, nullptr},
    {"read-only refuses typing, cut and paste", ES_READONLY, 0, "p", "'a ^V ^X B", "", 0, 0, 0, 0, "p"},
    {"password hides from copy", ES_PASSWORD, 0, "keep", "'s 'e S< ^C ^X", "se", 1, 2, 2, 0, "keep"},
    {"number only takes digits", ES_NUMBER, 0, nullptr, "'1 'x '2", "12", 2, 2, 2, 0, nullptr},
    {"enter breaks a multi-line text", ES_MULTILINE, 0, nullptr, "'a R 'b < B", "ab", 1, 1, 4, 0, nullptr},
    {"enter does nothing on one line", 0, 0, nullptr, "'a R", "a", 1, 1, 1, 0, nullptr},
    {"ctrl+a selects all", 0, 0, nullptr, "'a 'b ^A 'z", "z", 1, 1, 3, 0, nullptr},
};

TEST_F(EditTest, UserEditingTable)
{
    for (const EditCase& c : kCases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        // The clipboard is emptied for every case so that one case's cut or copy cannot feed the
        // next case's paste or clipboard check.
        ClearClipboard();
        if (c.clipboardBefore)
            SetClipboardText(c.clipboardBefore);
        HWND edit = Make(WC_EDITA, c.style, 100, {10, 10, 300, 60});
        if (c.limit)
            SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
        SetFocus(edit);
        // Notices are cleared again after focusing, so only what the script causes is counted
        // against the expected values.
        notices.clear();
        Play(edit, c.script);
        const EditState s = State(edit);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.selStart, c.selStart);
        EXPECT_EQ(s.selEnd, c.selEnd);
        EXPECT_EQ(Count(WM_COMMAND, EN_CHANGE), c.changes);
        EXPECT_EQ(Count(WM_COMMAND, EN_MAXTEXT), c.maxText);
        if (c.clipboardAfter) {
            std::string clip;
            EXPECT_TRUE(GetClipboardText(&clip));
            EXPECT_EQ(clip, c.clipboardAfter);
        }
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, ProgramChangesSendNoChangeNotice)
{
    HWND edit = Make(WC_EDITA, 0, 7);
    SetWindowTextA(edit, "hello");
    // Selecting 0..2 covers "he", so replacing it with "J" leaves "Jllo".
    SendMessageA(edit, EM_SETSEL, 0, 2);
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("J"));
    EXPECT_EQ(State(edit).text, "Jllo");
    EXPECT_EQ(Count(WM_COMMAND, EN_CHANGE), 0);
    // EM_REPLACESEL with undo allowed can be taken back by the user, which is a user change.
    EXPECT_TRUE(SendMessageA(edit, EM_CANUNDO, 0, 0));
    SendMessageA(edit, WM_UNDO, 0, 0);
    EXPECT_EQ(State(edit).text, "hello");
    EXPECT_EQ(Count(WM_COMMAND, EN_CHANGE), 1);
    // WM_SETTEXT empties the undo step.
    SetWindowTextA(edit, "x");
    EXPECT_FALSE(SendMessageA(edit, EM_CANUNDO, 0, 0));
}

TEST_F(EditTest, SelectionIsClampedAndReported)
{
    HWND edit = Make(WC_EDITA, 0, 7);
    SetWindowTextA(edit, "abcdef");
    struct {
        WPARAM start;
        LPARAM end;
        DWORD wantStart, wantEnd;
    } cases[] = {{2, 4, 2, 4}, {4, 2, 2, 4}, {0, -1, 0, 6}, {3, 99, 3, 6}, {WPARAM(-5), 1, 0, 1}};
    for (const auto& c : cases) {
        SendMessageA(edit, EM_SETSEL, c.start, c.end);
        // Both outputs start at 99, so a value that is never written shows up as a mismatch.
        DWORD s = 99, e = 99;
        const LRESULT packed = SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        EXPECT_EQ(s, c.wantStart);
        EXPECT_EQ(e, c.wantEnd);
        // EM_GETSEL also returns the pair packed, with the start in the low word and the end in
        // the high word.
        EXPECT_EQ(LOWORD(packed), c.wantStart);
        EXPECT_EQ(HIWORD(packed), c.wantEnd);
    }
    // -1 as the start drops the selection and keeps the caret.
    SendMessageA(edit, EM_SETSEL, 1, 5);
    // Unlike -5 above, a start of -1 is not clamped; the comment above gives its effect.
    SendMessageA(edit, EM_SETSEL, WPARAM(-1), 0);
    EXPECT_EQ(State(edit).selStart, 5);
    EXPECT_EQ(State(edit).selEnd, 5);
}

TEST_F(EditTest, MultiLineLinesAndScrolling)
{
    HWND edit = Make(WC_EDITA, ES_MULTILINE, 7, {0, 0, 200, 40});
    SetWindowTextA(edit, "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix");
    EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 6);
    EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, 2, 0), 10);
    // EM_LINELENGTH takes a character index; index 10 lies on "three", whose length is 5.
    EXPECT_EQ(SendMessageA(edit, EM_LINELENGTH, 10, 0), 5);
    EXPECT_EQ(SendMessageA(edit, EM_LINEFROMCHAR, 12, 0), 2);
    // The caret at the end scrolls the last line into the 40-pixel view.
    SendMessageA(edit, EM_SETSEL, 100, 100);
    SendMessageA(edit, EM_SCROLLCARET, 0, 0);
    const int first = static_cast<int>(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    EXPECT_GT(first, 0);
    const POINT caret = State(edit).caretPos;
    EXPECT_GE(caret.y, 0);
    EXPECT_LT(caret.y, 40);
    // Up from the last line reaches the line above it.
    SetFocus(edit);
    Key(edit, WM_KEYDOWN, VK_UP);
    EXPECT_EQ(SendMessageA(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 4);
}

TEST_F(EditTest, LongSingleLineScrollsToTheCaret)
{
    HWND edit = Make(WC_EDITA, ES_AUTOHSCROLL, 7, {0, 0, 60, 20});
    SetFocus(edit);
    // Forty 'w' characters are wider than the 60-pixel control, so the view must scroll to keep
    // the caret inside it.
    for (int i = 0; i < 40; ++i)
        Key(edit, WM_CHAR, 'w');
    EditState s = State(edit);
    EXPECT_GT(s.scrollX, 0);
    EXPECT_LE(s.caretPos.x, 60);
    EXPECT_GE(s.caretPos.x, 0);
    Key(edit, WM_KEYDOWN, VK_HOME);
    s = State(edit);
    EXPECT_EQ(s.scrollX, 0);
    EXPECT_EQ(s.caret, 0);
}

TEST_F(EditTest, ColoursComeFromTheParentUnlessReadOnly)
{
    UINT asked = 0;
    HWND parent = velor::testing::CreateTestWindow(
        [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC) {
                asked = m;
                SetBkColor(reinterpret_cast<HDC>(w), RGB(0, 0, 255));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_HIGHLIGHT));
            }
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    MoveWindow(parent, 0, 0, 100, 50, FALSE);
    HWND edit = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, parent, nullptr, nullptr, nullptr);
    UpdateWindow(edit);
    EXPECT_EQ(asked, static_cast<UINT>(WM_CTLCOLOREDIT));
    auto shot = velor::platform::CaptureWindow(edit);
    ASSERT_TRUE(shot);
    // Point (70, 10) lies inside the 80-by-20 edit, right of its empty text, where only the
    // brush's colour is painted.
    EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(70, 10)), GetSysColor(COLOR_HIGHLIGHT));
    SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
    UpdateWindow(edit);
    // Once the edit is read-only the parent is asked with WM_CTLCOLORSTATIC instead of
    // WM_CTLCOLOREDIT.
    EXPECT_EQ(asked, static_cast<UINT>(WM_CTLCOLORSTATIC));
}

TEST_F(EditTest, RichEditSubset)
{
    HWND rich = Make(RICHEDIT_CLASS10A, ES_MULTILINE, 1003, {0, 0, 200, 60});
    SetFocus(rich);
    // Without ENM_CHANGE the parent hears nothing.
    Key(rich, WM_CHAR, 'a');
    EXPECT_EQ(Count(WM_COMMAND, EN_CHANGE), 0);
    // EM_SETEVENTMASK returns the mask it replaces, which starts as ENM_NONE.
    EXPECT_EQ(SendMessageA(rich, EM_SETEVENTMASK, 0, ENM_CHANGE), ENM_NONE);
    Key(rich, WM_CHAR, 'b');
    EXPECT_EQ(Count(WM_COMMAND, EN_CHANGE), 1);

    SendMessageA(rich, EM_SETBKGNDCOLOR, 0, RGB(1, 2, 3));
    CHARFORMATA cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR;
    cf.yHeight = 210;  // 10.5 points
    cf.crTextColor = RGB(200, 0, 0);
    std::strcpy(cf.szFaceName, "arial");
    EXPECT_TRUE(SendMessageA(rich, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf)));
    RichEditState rs;
    ASSERT_TRUE(GetRichEditState(rich, rs));
    EXPECT_EQ(rs.background, RGB(1, 2, 3));
    EXPECT_EQ(rs.face, "arial");
    EXPECT_EQ(rs.heightTwips, 210);
    EXPECT_EQ(rs.textColor, RGB(200, 0, 0));
    EXPECT_NE(SendMessageA(rich, WM_GETFONT, 0, 0), 0);

    // With the limit at 3 after "ab", 'c' is taken and 'd' is refused.
    SendMessageA(rich, EM_EXLIMITTEXT, 0, 3);
    Key(rich, WM_CHAR, 'c');
    Key(rich, WM_CHAR, 'd');
    EXPECT_EQ(State(rich).text, "abc");
    // Replace selection, undoable, as the emoticon picker inserts.
    SendMessageA(rich, EM_SETSEL, 0, 3);
    SendMessageA(rich, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(":)"));
    EXPECT_EQ(State(rich).text, ":)");
    SendMessageA(rich, EM_UNDO, 0, 0);
    EXPECT_EQ(State(rich).text, "abc");
    auto shot = velor::platform::CaptureWindow(rich);
    UpdateWindow(rich);
    shot = velor::platform::CaptureWindow(rich);
    ASSERT_TRUE(shot);
    // Point (190, 50) is near the lower right of the 200-by-60 control, away from the text, so it
    // shows the background colour set above.
    EXPECT_EQ(velor::platform::ColorFromPixel(shot->At(190, 50)), RGB(1, 2, 3));
}

}  // namespace
