// CFarsiEdit inside a dialog, driven by the key messages the keyboard mapping makes from SDL key
// events, through the queue, the pre-translate chain and TranslateMessage, as the program's
// message loop does.
#include "GUIClasses/FarsiEdit.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "platform/controls/keymap.h"
#include "platform/display/paint.h"
#include "platform/framework/dialog.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velor::controls;

namespace {

constexpr int kEditId = 1002;

class CTypingDialog : public CDialog {
public:
    CFarsiEdit m_edit;
    int m_changes = 0;
    std::vector<DWORD> m_modes;
    int m_oks = 0;  // Enter and Escape pressing the dialog's buttons; it stays open
    int m_cancels = 0;

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_edit.SubclassDlgItem(kEditId, this);
        return TRUE;
    }
    void OnOK() override { ++m_oks; }
    void OnCancel() override { ++m_cancels; }

protected:
    afx_msg void OnEditChange() { ++m_changes; }
    afx_msg void OnLangChange(NMHDR* hdr, LRESULT* result)
    {
        m_modes.push_back(reinterpret_cast<NMFARSILANGCHANGE*>(hdr)->dwMode);
        *result = 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTypingDialog, CDialog)
    ON_EN_CHANGE(kEditId, &CTypingDialog::OnEditChange)
    ON_NOTIFY(FEN_LANGCHANGE, kEditId, &CTypingDialog::OnLangChange)
END_MESSAGE_MAP()

// Stored text in key notation: every character that is a key of the Persian keyboard stands
// for the letter (or digit) that key types, in its unjoined form; others stand for themselves.
// The control stores the text reshaped.
std::string Keys(const std::string& keys)
{
    std::string out;
    for (char k : keys) {
        const char* at = k ? std::strchr(g_szFarsiKeys, k) : nullptr;
        out += at ? static_cast<char>(g_FarsiForms[FARSI_FORM_UNJOINED][at - g_szFarsiKeys]) : k;
    }
    return out;
}
std::string Stored(const std::string& keys)
{
    return std::string(ReshapePersianText(CString(Keys(keys))).str());
}

class FarsiEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor::testing::InstallPlatformTestHooks();
        velor::platform::UseVirtualClock();
        velor::platform::UseHeadlessDisplay();
        RegisterControlClasses();
        ClearBeeps();
        ClearClipboard();
        ResetKeyState();
        dialog_ = std::make_unique<CTypingDialog>();
        // The dialog's template names the control by the class CFarsiEdit registers.
        tmpl_.caption = "typing";
        tmpl_.style = WS_POPUP | WS_VISIBLE;
        tmpl_.cx = 300;
        tmpl_.cy = 80;
        velor::platform::DialogItem item;
        item.id = kEditId;
        item.className = CFarsiEdit::kClassName;
        item.style = editStyle_;
        item.x = 10;
        item.y = 10;
        item.cx = 280;
        item.cy = 24;
        tmpl_.items.push_back(item);
        ASSERT_TRUE(dialog_->CreateIndirect(&tmpl_, nullptr, nullptr, nullptr));
        edit_ = dialog_->m_edit.m_hWnd;
        ASSERT_NE(edit_, nullptr);
        SetFocus(edit_);
    }
    void TearDown() override
    {
        if (dialog_ && dialog_->m_hWnd)
            dialog_->DestroyWindow();
        dialog_.reset();
        velor::platform::ResetCurrentThreadState();
        ResetKeyState();
        velor::platform::UseRealClock();
    }

    // The program's loop: pre-translate chain, then translation (which makes WM_CHAR) and
    // dispatch.
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
    }
    static void Send(int32_t keycode, uint16_t mods, bool down)
    {
        for (const KeyMessage& k : KeyMessagesForSdlEvent({keycode, mods, down, false})) {
            HWND focus = GetFocus();
            PostMessageA(focus, k.message, k.wParam, k.lParam);
        }
        Pump();
    }
    static void Press(int32_t keycode, uint16_t mods = KMOD_NONE)
    {
        Send(keycode, mods, true);
        Send(keycode, mods, false);
    }
    static void Chord(int32_t modifierKey, uint16_t modifierBit, int32_t keycode)
    {
        Send(modifierKey, modifierBit, true);
        Press(keycode, modifierBit);
        Send(modifierKey, KMOD_NONE, false);
    }

    // Plays keys: a character types its key (an upper-case letter with Shift held); {BS},
    // {ENTER}, {C-ENTER}, {HOME}, {END}, {TAB}, {^X} (Ctrl+X and so on), {ALT-SHIFT}; {CHAR n}
    // is a WM_CHAR n that no key makes but another program may post.
    void Type(const std::string& script)
    {
        for (size_t i = 0; i < script.size(); ++i) {
            const char c = script[i];
            if (c == '{') {
                const size_t close = script.find('}', i);
                const std::string name = script.substr(i + 1, close - i - 1);
                i = close;
                if (name == "BS")
                    Press(SDLK_BACKSPACE);
                else if (name == "ENTER")
                    Press(SDLK_RETURN);
                else if (name == "C-ENTER")
                    Chord(SDLK_LCTRL, KMOD_LCTRL, SDLK_RETURN);
                else if (name == "HOME")
                    Press(SDLK_HOME);
                else if (name == "END")
                    Press(SDLK_END);
                else if (name == "TAB")
                    Press(SDLK_TAB);
                else if (name.rfind("CHAR ", 0) == 0) {
                    PostMessageA(GetFocus(), WM_CHAR, std::stoul(name.substr(5)), 1);
                    Pump();
                }
                else if (name == "ALT-SHIFT") {
                    Send(SDLK_LALT, KMOD_NONE, true);
                    Send(SDLK_LSHIFT, KMOD_LALT, true);
                    Send(SDLK_LSHIFT, KMOD_LALT, false);
                    Send(SDLK_LALT, KMOD_NONE, false);
                } else if (name.size() == 2 && name[0] == '^')
                    Chord(SDLK_LCTRL, KMOD_LCTRL, SDLK_a + (name[1] - 'A'));
                else
                    ADD_FAILURE() << "unknown key " << name;
                continue;
            }
            if (c >= 'A' && c <= 'Z') {
                Chord(SDLK_LSHIFT, KMOD_LSHIFT, SDLK_a + (c - 'A'));
            } else if (c >= 'a' && c <= 'z') {
                Press(SDLK_a + (c - 'a'));
            } else if (c >= '0' && c <= '9') {
                Press(SDLK_0 + (c - '0'));
            } else if (c == ' ') {
                Press(SDLK_SPACE);
            } else if (c == '.') {
                Press(SDLK_PERIOD);
            } else if (c == '?') {
                Chord(SDLK_LSHIFT, KMOD_LSHIFT, SDLK_SLASH);
            } else {
                ADD_FAILURE() << "no key for " << c;
            }
        }
    }
    std::string Text()
    {
        CString s;
        dialog_->m_edit.GetWindowText(s);
        return s.str();
    }
    int Caret()
    {
        int start = 0, end = 0;
        dialog_->m_edit.GetSel(start, end);
        EXPECT_EQ(start, end);
        return start;
    }

    velor::platform::DialogTemplate tmpl_;
    std::unique_ptr<CTypingDialog> dialog_;
    HWND edit_ = nullptr;
    // A multi-line input that wants Enter, as a conversation's: Enter and Ctrl+Enter reach the
    // control instead of the dialog's buttons.
    DWORD editStyle_ = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_MULTILINE | ES_WANTRETURN;
};

struct TypingCase {
    const char* name;
    const char* initial;   // key notation, stored reshaped; "" for an empty control
    int selStart, selEnd;  // of the initial text
    const char* keys;
    std::string stored;    // key notation of the expected text (before reshaping)
    int caret;
    int digitRun;
    std::vector<UINT> beeps;
    int changes;           // EN_CHANGE at the dialog
    std::vector<DWORD> modes;  // FEN_LANGCHANGE modes at the dialog
    BOOL readOnly = FALSE;
};

const std::string k255(255, 'A');

// Letters grow to the left of a caret that stays in front of them; digits run to the right.
const TypingCase kTyping[] = {
    {"h and Shift+H are two letters", "", 0, 0, "hH", "hH", 0, 0, {}, 2, {}},
    {"Shift changes no other letter", "", 0, 0, "aA", "AA", 0, 0, {}, 2, {}},
    {"a word grows to the left", "", 0, 0, "abc", "CBA", 0, 0, {}, 3, {}},
    {"digits run left to right", "", 0, 0, "12", "12", 2, 2, {}, 2, {}},
    {"a letter goes in front of the digit run", "", 0, 0, "12a", "A12", 0, 0, {}, 3, {}},
    {"a word, then a number to its left", "", 0, 0, "ab12", "12BA", 2, 2, {}, 4, {}},
    {"a blank keeps the digit run", "", 0, 0, "1 2", "1 2", 3, 3, {}, 3, {}},
    {"a key outside the keyboard is typed as it is", "", 0, 0, "a.", ".A", 0, 0, {}, 2, {}},
    {"question mark is the font's", "", 0, 0, "?", "?", 0, 0, {}, 1, {}},
    {"backspace takes the letter after the caret", "", 0, 0, "abc{BS}", "BA", 0, 0, {}, 4, {}},
    {"backspace at the end takes two", "CBA", 3, 3, "{BS}", "C", 1, 0, {}, 1, {}},
    {"backspace at the end of one letter", "A", 1, 1, "{BS}", "", 0, 0, {}, 1, {}},
    {"backspace in a digit run takes the digit before", "", 0, 0, "12{BS}", "1", 1, 1, {}, 3, {}},
    {"backspace takes the selection", "CBA", 0, 2, "{BS}", "A", 0, 0, {}, 1, {}},
    {"backspace on nothing", "", 0, 0, "{BS}", "", 0, 0, {}, 1, {}},
    {"ctrl+enter breaks at the end of the line", "BA", 0, 0, "{C-ENTER}", "BA\r\n", 4, 0, {}, 1, {}},
    {"ctrl+enter before a following line", "BA\r\nC", 1, 1, "{C-ENTER}", "BA\r\n\r\nC", 4, 0, {}, 1, {}},
    {"enter types nothing", "", 0, 0, "a{ENTER}", "A", 0, 0, {}, 2, {}},
    {"enter in a digit run keeps the caret in the text", "", 0, 0, "1{ENTER}", "1", 1, 2, {}, 2, {}},
    {"tab types nothing", "", 0, 0, "a{TAB}", "A", 0, 0, {}, 1, {}},
    // A window text ends at its first NUL: typing one would drop everything behind it.
    {"a NUL character types nothing", "CBA", 1, 1, "{CHAR 0}", "CBA", 1, 0, {}, 0, {}},
    {"a NUL character in latin mode types nothing", "CBA", 1, 1, "{ALT-SHIFT}{CHAR 0}", "CBA", 1, 0, {}, 0,
     {FARSIEDIT_MODE_LATIN}},
    // The window's characters are bytes: only the low byte of a wider value counts.
    {"a character of 256 is a NUL", "CBA", 1, 1, "{CHAR 256}", "CBA", 1, 0, {}, 0, {}},
    {"a character of 353 is the a key", "CB", 1, 1, "{CHAR 353}", "CAB", 1, 0, {}, 1, {}},
    {"the 256th character is refused", k255.c_str(), 0, 0, "b", k255, 0, 0, {0}, 0, {}},
    {"a refused digit leaves the digit run", k255.c_str(), 0, 0, "1", k255, 0, 0, {0}, 0, {}},
    {"the 255th character is taken", k255.c_str() + 1, 0, 0, "b", "B" + k255.substr(1), 0, 0, {}, 1, {}},
    {"shortening a text at the limit is allowed", k255.c_str(), 0, 0, "{BS}", k255.substr(1), 0, 0, {}, 1, {}},
    {"ctrl+b types nothing", "BA", 0, 0, "{^B}", "BA", 0, 0, {}, 0, {}},
    {"read-only ignores keys", "BA", 0, 0, "c{BS}", "BA", 0, 0, {}, 0, {}, TRUE},
    {"read-only beeps at paste and cut", "BA", 0, 2, "{^V}{^X}", "BA", -1, 0, {MB_ICONHAND, MB_ICONHAND}, 0, {}, TRUE},
    {"latin mode types as an edit control", "", 0, 0, "{ALT-SHIFT}ab", "ab", 2, 0, {}, 2, {FARSIEDIT_MODE_LATIN}},
    {"back to persian at the remembered place", "", 0, 0, "{ALT-SHIFT}ab{ALT-SHIFT}c", "Cab", 0, 0, {}, 3,
     {FARSIEDIT_MODE_LATIN, FARSIEDIT_MODE_PERSIAN}},
    {"home goes to the end and end to the start", "CBA", 1, 1, "{HOME}", "CBA", 3, 0, {}, 0, {}},
    {"end goes to the start", "CBA", 1, 1, "{END}", "CBA", 0, 0, {}, 0, {}},
};

TEST_F(FarsiEditTest, TypingTable)
{
    for (const TypingCase& c : kTyping) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        dialog_->m_edit.SetReadOnlyFlag(c.readOnly);
        if (*c.initial) {
            dialog_->m_edit.SetWindowText(CString(Stored(c.initial)));
            dialog_->m_edit.SetSel(c.selStart, c.selEnd);
        }
        ClearBeeps();
        dialog_->m_changes = 0;
        Type(c.keys);
        EXPECT_EQ(Text(), Stored(c.stored));
        if (c.caret >= 0) {
            EXPECT_EQ(Caret(), c.caret);
        }
        EXPECT_EQ(dialog_->m_edit.GetDigitRunCount(), c.digitRun);
        EXPECT_EQ(Beeps(), c.beeps);
        EXPECT_EQ(dialog_->m_changes, c.changes);
        EXPECT_EQ(dialog_->m_modes, c.modes);
        // The keyboard layout never changes.
        HKL first = nullptr;
        GetKeyboardLayoutList(1, &first);
        EXPECT_EQ(GetKeyboardLayout(0), first);
    }
}

TEST_F(FarsiEditTest, PasteIsCutToTheLimitAndTheCaretStaysInFront)
{
    const std::string before(250, 'A');
    dialog_->m_edit.SetWindowText(CString(Stored(before)));
    dialog_->m_edit.SetSel(10, 10);
    SetClipboardText("0123456789");
    Type("{^V}");
    const std::string text = Text();
    ASSERT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(10, 5), "01234");
    EXPECT_EQ(Caret(), 10);
    EXPECT_EQ(dialog_->m_changes, 1);
}

TEST_F(FarsiEditTest, CutAndUndo)
{
    dialog_->m_edit.SetWindowText(CString(Stored("CBA")));
    const std::string whole = Text();
    dialog_->m_edit.SetSel(0, 2);
    Type("{^X}");
    std::string clip;
    ASSERT_TRUE(GetClipboardText(&clip));
    EXPECT_EQ(clip, whole.substr(0, 2));
    EXPECT_EQ(Text(), whole.substr(2));
    Type("{^Z}");
    EXPECT_EQ(Text(), whole);
    Type("{^C}");
    EXPECT_EQ(dialog_->m_changes, 2);  // the cut and the undo
}

// Real key presses from SDL into a dialog whose Persian input is a single-line control: Enter
// and Escape press the dialog's buttons, and as their key downs were taken before translation
// they type nothing (Escape typed the byte 27 into the text, Enter a change); other keys type
// once.
class FarsiEditSdlTest : public FarsiEditTest {
protected:
    void SetUp() override
    {
        editStyle_ = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
        FarsiEditTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(velor::platform::UseSdlDisplay()) << SDL_GetError();
        SetActiveWindow(dialog_->m_hWnd);
        SetFocus(edit_);
    }
    void TearDown() override
    {
        velor::platform::DetachDisplay();
        velor::platform::UseHeadlessDisplay();
        FarsiEditTest::TearDown();
    }
    static void PushKey(SDL_Keycode key, Uint16 mods, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mods;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
};

TEST_F(FarsiEditSdlTest, EnterAndEscapeTheDialogTakesTypeNothing)
{
    struct Key {
        SDL_Keycode key;
        SDL_Keycode modifierKey;  // pressed around the key, SDLK_UNKNOWN for none
        Uint16 mods;
    };
    constexpr Key a{SDLK_a, SDLK_UNKNOWN, KMOD_NONE}, b{SDLK_b, SDLK_UNKNOWN, KMOD_NONE};
    constexpr Key escape{SDLK_ESCAPE, SDLK_UNKNOWN, KMOD_NONE}, enter{SDLK_RETURN, SDLK_UNKNOWN, KMOD_NONE};
    struct Case {
        const char* name;
        std::vector<Key> keys;
        const char* stored;  // key notation
        int changes;
        int oks, cancels;
    } cases[] = {
        {"escape cancels", {a, escape, b}, "BA", 2, 0, 1},
        {"enter presses ok", {a, enter, b}, "BA", 2, 1, 0},
        {"ctrl+enter in a single-line input is the dialog's too",
         {a, {SDLK_RETURN, SDLK_LCTRL, KMOD_LCTRL}}, "A", 1, 1, 0},
        {"shift+h and h", {{SDLK_h, SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_h, SDLK_UNKNOWN, KMOD_NONE}}, "Hh", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog_->m_edit.SetWindowText("");
        dialog_->m_changes = dialog_->m_oks = dialog_->m_cancels = 0;
        // Every key is in SDL's queue before the loop runs.
        for (const Key& k : c.keys) {
            if (k.modifierKey != SDLK_UNKNOWN)
                PushKey(k.modifierKey, k.mods, true);
            PushKey(k.key, k.mods, true);
            PushKey(k.key, k.mods, false);
            if (k.modifierKey != SDLK_UNKNOWN)
                PushKey(k.modifierKey, KMOD_NONE, false);
        }
        Pump();
        EXPECT_EQ(Text(), Stored(c.stored));
        EXPECT_EQ(dialog_->m_changes, c.changes);
        EXPECT_EQ(dialog_->m_oks, c.oks);
        EXPECT_EQ(dialog_->m_cancels, c.cancels);
    }

    // Ctrl held since before the window had the keyboard (no message of the Ctrl key): Ctrl+C
    // still copies, and types no byte 3.
    dialog_->m_edit.SetWindowText(CString(Stored("BA")));
    dialog_->m_edit.SetSel(0, -1);
    dialog_->m_changes = 0;
    ClearClipboard();
    PushKey(SDLK_c, KMOD_LCTRL, true);
    PushKey(SDLK_c, KMOD_LCTRL, false);
    Pump();
    EXPECT_EQ(Text(), Stored("BA"));
    EXPECT_EQ(dialog_->m_changes, 0);
    std::string clip;
    ASSERT_TRUE(GetClipboardText(&clip));
    EXPECT_EQ(clip, Stored("BA"));
}

TEST_F(FarsiEditTest, ClassifyChar)
{
    struct {
        unsigned char ch;
        int cls;
    } cases[] = {{'a', 2}, {'Z', 2}, {'0', 4}, {'9', 4}, {0x80, 3}, {0x89, 3}, {' ', 0}, {'.', 0}, {'\r', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CFarsiEdit::ClassifyChar(c.ch), c.cls) << int(c.ch);
    // Every letter a key types is class 1; digits are class 3.
    for (int i = 0; i < FARSI_KEY_COUNT; ++i) {
        const unsigned char code = g_FarsiForms[FARSI_FORM_UNJOINED][i];
        const int want = i < 10 ? 3 : IsFarsiLetterCode(code) ? 1 : 0;
        EXPECT_EQ(CFarsiEdit::ClassifyChar(code), want) << "key " << g_szFarsiKeys[i];
    }
}

TEST_F(FarsiEditTest, CreationGivesTheSharedFontAndClassComesFromEdit)
{
    // A control made by the object itself gets the font at WM_CREATE; one from a template was
    // made before the object took it over.
    CFarsiEdit made;
    ASSERT_TRUE(made.CWnd::Create(CFarsiEdit::kClassName, "", WS_CHILD | WS_VISIBLE, CRect(0, 40, 100, 60), dialog_.get(), 7));
    EXPECT_EQ(reinterpret_cast<HFONT>(made.SendMessage(WM_GETFONT)), CFarsiEdit::SharedFont());
    made.DestroyWindow();
    LOGFONTA lf{};
    ASSERT_GT(GetObjectA(CFarsiEdit::SharedFont(), sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, -15);
    EXPECT_EQ(lf.lfWeight, 100);
    EXPECT_STREQ(lf.lfFaceName, "Iran System");
    char cls[32] = {};
    GetClassNameA(edit_, cls, sizeof cls);
    EXPECT_STREQ(cls, "FarsiEdit");
    EditState state;
    EXPECT_TRUE(GetEditState(edit_, state));  // an edit control underneath
}

TEST_F(FarsiEditTest, StyleChangesThroughTheLoopAreRefused)
{
    STYLESTRUCT styles{ES_LEFT, ES_RIGHT};
    MSG m{edit_, WM_STYLECHANGING, static_cast<WPARAM>(GWL_STYLE), reinterpret_cast<LPARAM>(&styles), 0, {0, 0}};
    EXPECT_TRUE(dialog_->m_edit.PreTranslateMessage(&m));
    EXPECT_EQ(styles.styleNew, static_cast<DWORD>(ES_LEFT));
}

}  // namespace

// ---- The screenshot of the controls ----
// A dialog holding a Persian edit with typed text, a tree with images and a progress bar. The
// test checks that each control drew itself; with VELOR_SCREENSHOT_DIR set (the screenshot
// script) it also writes the pictures there.
#include "GUIClasses/TreeCtrlPro.h"
#include "GUIClasses/UltraProgressCtrl.h"
#include "platform/gdi/surface.h"

namespace {

class CShowcaseDialog : public CTypingDialog {
public:
    CTreeCtrlPro m_tree;
    CUltraProgressCtrl m_progress;
    BOOL OnInitDialog() override
    {
        CTypingDialog::OnInitDialog();
        m_tree.SubclassDlgItem(1006, this);
        m_progress.SubclassDlgItem(1011, this);
        return TRUE;
    }
};

HBITMAP ShowcaseIcons()
{
    // Two 16x16 faces: a green "online" and a grey "offline", magenta outside the circle.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 32, 16);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int i = 0; i < 2; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int dx = 2 * x - 15, dy = 2 * y - 15;
                const bool inside = dx * dx + dy * dy <= 15 * 15;
                SetPixel(dc, i * 16 + x, y, !inside ? RGB(255, 0, 255) : i == 0 ? RGB(40, 170, 60) : RGB(150, 150, 150));
            }
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

TEST(ControlsScreenshot, DialogWithPersianEditTreeAndProgress)
{
    velor::testing::InstallPlatformTestHooks();
    velor::platform::UseVirtualClock();
    velor::platform::UseHeadlessDisplay();
    RegisterControlClasses();
    ResetKeyState();
    char32_t map[256];
    for (int code = 0; code < 256; ++code)
        map[code] = char32_t(FontCodeToUnicode(BYTE(code)));
    velor::platform::SetFaceCharacterMap("Iran System", map);

    velor::platform::DialogTemplate tmpl;
    tmpl.caption = "controls";
    tmpl.style = WS_POPUP | WS_VISIBLE;
    tmpl.cx = 320;
    tmpl.cy = 200;
    auto item = [&](int id, const char* cls, DWORD style, int x, int y, int cx, int cy) {
        velor::platform::DialogItem it;
        it.id = id;
        it.className = cls;
        it.style = WS_VISIBLE | style;
        it.x = x, it.y = y, it.cx = cx, it.cy = cy;
        tmpl.items.push_back(it);
    };
    item(kEditId, CFarsiEdit::kClassName, ES_AUTOHSCROLL | ES_RIGHT, 10, 10, 300, 26);
    item(1006, WC_TREEVIEWA, 0, 10, 44, 300, 110);
    item(1011, PROGRESS_CLASSA, 0, 10, 166, 300, 18);
    CShowcaseDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&tmpl, nullptr, nullptr, nullptr));
    dialog.m_edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(CFarsiEdit::SharedFont()), TRUE);
    dialog.m_tree.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(CFarsiEdit::SharedFont()), TRUE);

    // A word and a number typed on the Persian keyboard.
    SetFocus(dialog.m_edit.m_hWnd);
    for (const KeyMessage& k : [] {
             std::vector<KeyMessage> all;
             for (int32_t key : {SDLK_s, SDLK_l, SDLK_h, SDLK_m, SDLK_SPACE, SDLK_1, SDLK_2, SDLK_3}) {
                 for (bool down : {true, false})
                     for (const KeyMessage& m : KeyMessagesForSdlEvent({key, KMOD_NONE, down, false}))
                         all.push_back(m);
             }
             return all;
         }())
        PostMessageA(GetFocus(), k.message, k.wParam, k.lParam);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (!AfxPreTranslateMessage(&m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    CString typed;
    dialog.m_edit.GetWindowText(typed);
    EXPECT_EQ(typed.GetLength(), 8);

    CImageList* icons = new CImageList;
    icons->Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0);
    HBITMAP strip = ShowcaseIcons();
    icons->Add(strip, RGB(255, 0, 255));
    DeleteObject(strip);
    dialog.m_tree.SetImageList(*icons, TVSIL_NORMAL);
    dialog.m_tree.SetOwnedImageList(icons);
    dialog.m_tree.SetBkColor(RGB(250, 250, 240));
    // Persian names in display order, as the friends tree gets them.
    const HTREEITEM group = dialog.m_tree.InsertItem(ReorderForDisplay("\xE3\xCA\xD1\xE6\xE4").GetString(), 0, 0);
    dialog.m_tree.InsertItem(ReorderForDisplay("\xDA\xE1\xED").GetString(), 0, 0, group);
    const HTREEITEM sara = dialog.m_tree.InsertItem(ReorderForDisplay("\xD3\xC7\xD1\xC7").GetString(), 1, 1, group);
    dialog.m_tree.InsertItem("guest", 1, 1, group);
    dialog.m_tree.Expand(group, TVE_EXPAND);
    dialog.m_tree.SelectItem(sara);
    dialog.m_tree.SetItemState(group, TVIS_BOLD, TVIS_BOLD);

    dialog.m_progress.SetBkColor(0xBDC7C7);
    dialog.m_progress.SetStartColor(0x00AC0C);
    dialog.m_progress.SetEndColor(0x39613C);
    dialog.m_progress.SetRange32(0, 100);
    dialog.m_progress.SetPos(60);

    InvalidateRect(dialog.m_hWnd, nullptr, TRUE);
    UpdateWindow(dialog.m_hWnd);
    for (HWND child : {dialog.m_edit.m_hWnd, dialog.m_tree.m_hWnd, dialog.m_progress.m_hWnd}) {
        InvalidateRect(child, nullptr, TRUE);
        UpdateWindow(child);
    }
    auto shot = velor::platform::CaptureWindow(dialog.m_hWnd);
    ASSERT_TRUE(shot);
    auto distinct = [&](int left, int top, int right, int bottom) {
        std::vector<uint32_t> seen;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (std::find(seen.begin(), seen.end(), shot->At(x, y)) == seen.end())
                    seen.push_back(shot->At(x, y));
        return seen.size();
    };
    EXPECT_GT(distinct(10, 10, 310, 36), 2u);     // text drawn in the edit
    EXPECT_GT(distinct(10, 44, 310, 154), 4u);    // icons, names and the selection
    EXPECT_NE(shot->At(20, 175), shot->At(300, 175));  // the bar's done part and the rest

    if (const char* dir = std::getenv("VELOR_SCREENSHOT_DIR")) {
        EXPECT_TRUE(velor::platform::SaveWindowPng(dialog.m_hWnd, std::string(dir) + "/controls-dialog.png"));
        EXPECT_TRUE(velor::platform::SaveWindowPng(dialog.m_tree.m_hWnd, std::string(dir) + "/controls-tree.png"));
    }
    dialog.DestroyWindow();
    velor::platform::ResetCurrentThreadState();
    velor::platform::UseRealClock();
}

}  // namespace
