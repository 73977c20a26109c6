// CFarsiEdit inside a dialog, driven by the key messages the keyboard mapping makes from SDL key
// events, through the queue, the pre-translate chain and TranslateMessage, as the program's
// message loop does.
#include "GUIClasses/FarsiEdit.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"
#include "platform/input/keymap.h"
#include "platform/input/keystate.h"
#include "platform/display/paint.h"
#include "platform/framework/dialog.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"
#include "tests/GUIClasses/persian_test_util.h"
#include "tests/GUIClasses/persian_typing_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velor::controls;
using namespace velor::input;

namespace {

using persian_test::CTypingDialog;
using persian_test::FarsiEditTest;
using persian_test::kEditId;
using persian_test::Keys;
using persian_test::Hex;
using persian::LogicalToDisplay;

}  // namespace

namespace persian_test {
BEGIN_MESSAGE_MAP(CTypingDialog, CDialog)
    ON_EN_CHANGE(kEditId, &CTypingDialog::OnEditChange)
    ON_NOTIFY(FEN_LANGCHANGE, kEditId, &CTypingDialog::OnLangChange)
END_MESSAGE_MAP()
}  // namespace persian_test

namespace {

// Key notation (see Keys) of a text as the window holds it: display order, left to right.
std::string Shown(const std::string& keys) { return Keys(keys); }

struct TypingCase {
    const char* name;
    const char* initial;   // display order, key notation; "" for an empty control
    int selStart, selEnd;  // of the initial text
    const char* keys;
    std::string shown;     // the window's text afterwards: display order, key notation
    std::string logical;   // what goes on the wire: reading order, key notation
    int caret;             // in the window's text
    int digitRun;
    std::vector<UINT> beeps;
    int changes;           // EN_CHANGE at the dialog
    std::vector<DWORD> modes;  // FEN_LANGCHANGE modes at the dialog
    BOOL readOnly = FALSE;
};

const std::string k255(255, 'A');
const std::string k254(254, 'A');

// Every key goes into the text in reading order at the caret; the window shows the text as a
// right-to-left paragraph. Key notation: s sin, g lam, h alef, l mim, f be, U eyn, D ye, ...
// The first block is the typing faults once seen: each row names what went wrong.
const TypingCase kTyping[] = {
    {"a letter after a number and Home goes to the reading start", "", 0, 0, "sghl 12{HOME}f",
     "|12 LHGSF|", "FSGHL 12", 8, 0, {}, 8, {}},
    {"a letter after Ctrl+Enter is on the new line", "", 0, 0, "sghl{C-ENTER}f", "|LHGS|\r\n|F|", "SGHL\r\nF", 9,
     0, {}, 6, {}},
    {"Enter inside a number does not split it", "", 0, 0, "12{ENTER}3", "|123|", "123", 4, 3, {}, 3, {}},
    {"word, number, word keep their blanks", "", 0, 0, "shg 1402 lfhv;", "|;VHFL 1402 GHS|", "SHG 1402 LFHV;", 1, 0,
     {}, 14, {}},
    {"parentheses face the reader and travel as typed", "", 0, 0, "(sghl)", "|(LHGS)|", "(SGHL)", 1, 0, {}, 6, {}},
    {"Persian, Latin, Persian keep their order", "", 0, 0, "sghl {ALT-SHIFT}abc{ALT-SHIFT} ugd",
     "|DGU abc LHGS|", "SGHL abc UGD", 1, 0, {}, 12, {FARSIEDIT_MODE_LATIN, FARSIEDIT_MODE_PERSIAN}},
    {"Backspace removes the last letter typed", "", 0, 0, "sghl{BS}", "|HGS|", "SGH", 1, 0, {}, 5, {}},
    {"Backspace at the reading start removes nothing", "", 0, 0, "sghl{HOME}{BS}", "|LHGS|", "SGHL", 6, 0, {}, 4, {}},
    {"Delete removes the one letter after the caret", "", 0, 0, "sghl{HOME}{DEL}", "|LHG|", "GHL", 4, 0, {}, 5, {}},
    {"a number typed after a letter in a number stays one number", "", 0, 0, "12{LEFT}5", "|152|", "152", 3, 2, {},
     3, {}},
    {"arrows move over the screen: Left goes on reading a Persian word", "", 0, 0, "sgl{HOME}{LEFT}h", "|LGHS|",
     "SHGL", 3, 0, {}, 4, {}},

    {"Home before a leading Latin word goes to the reading start", "", 0, 0,
     "{ALT-SHIFT}ok{ALT-SHIFT} fhai{HOME}(", "|IAHF ok)|", "(ok FHAI", 8, 0, {}, 8,
     {FARSIEDIT_MODE_LATIN, FARSIEDIT_MODE_PERSIAN}},

    {"h and Shift+H are two letters", "", 0, 0, "hH", "|hH|", "Hh", 1, 0, {}, 2, {}},
    {"Shift changes no other letter", "", 0, 0, "aA", "|AA|", "AA", 1, 0, {}, 2, {}},
    {"a word grows to the left", "", 0, 0, "abc", "|CBA|", "ABC", 1, 0, {}, 3, {}},
    {"digits run left to right", "", 0, 0, "12", "|12|", "12", 3, 2, {}, 2, {}},
    {"a letter after a number stands to its left", "", 0, 0, "12a", "|A12|", "12A", 1, 0, {}, 3, {}},
    {"a word, then a number to its left", "", 0, 0, "ab12", "|12BA|", "AB12", 3, 2, {}, 4, {}},
    {"a key outside the keyboard is typed as it is", "", 0, 0, "a.", "|.A|", "A.", 1, 0, {}, 2, {}},
    {"question mark is the font's", "", 0, 0, "?", "|?|", "?", 1, 0, {}, 1, {}},
    {"backspace takes the selection", "|CBA|", 1, 3, "{BS}", "|A|", "A", 1, 0, {}, 1, {}},
    {"backspace on nothing", "", 0, 0, "{BS}", "", "", 0, 0, {}, 0, {}},
    {"ctrl+enter breaks the line at the caret", "|BA|", 2, 2, "{C-ENTER}", "|A|\r\n|B|", "A\r\nB", 7, 0, {}, 1, {}},
    {"enter types nothing", "", 0, 0, "a{ENTER}", "|A|", "A", 1, 0, {}, 1, {}},
    {"tab types nothing", "", 0, 0, "a{TAB}", "|A|", "A", 1, 0, {}, 1, {}},
    // A window text ends at its first NUL: typing one would drop everything behind it.
    {"a NUL character types nothing", "|CBA|", 2, 2, "{CHAR 0}", "|CBA|", "ABC", 2, 0, {}, 0, {}},
    {"a NUL character in latin mode types nothing", "|CBA|", 2, 2, "{ALT-SHIFT}{CHAR 0}", "|CBA|", "ABC", 2, 0, {}, 0,
     {FARSIEDIT_MODE_LATIN}},
    // The window's characters are bytes: only the low byte of a wider value counts.
    {"a character of 256 is a NUL", "|CBA|", 2, 2, "{CHAR 256}", "|CBA|", "ABC", 2, 0, {}, 0, {}},
    {"a character of 353 is the a key", "|CB|", 2, 2, "{CHAR 353}", "|CAB|", "BAC", 2, 0, {}, 1, {}},
    // A Windows-1256 character that no key types (a left guillemet) goes in as that character.
    {"a Windows-1256 character types itself", "", 0, 0, "{CHAR 171}sghl", "|LHGS\xBB|", "\xBCSGHL", 1, 0, {}, 5, {}},
    {"the 256th character is refused", k255.c_str(), 0, 0, "b", k255, k255, 0, 0, {0}, 0, {}},
    {"a refused digit changes nothing", k255.c_str(), 0, 0, "1", k255, k255, 0, 0, {0}, 0, {}},
    {"the 255th character is taken", k254.c_str(), 0, 0, "b", "|B" + k254 + "|", k254 + "B", 1, 0, {}, 1, {}},
    {"shortening a text at the limit is allowed", k255.c_str(), 0, 0, "{BS}", "|" + k254 + "|", k254, 1, 0, {}, 1,
     {}},
    {"ctrl+b types nothing", "|BA|", 0, 0, "{^B}", "|BA|", "AB", 0, 0, {}, 0, {}},
    {"read-only ignores keys", "|BA|", 0, 0, "c{BS}{DEL}", "|BA|", "AB", 0, 0, {}, 0, {}, TRUE},
    {"read-only beeps at paste and cut", "|BA|", 0, 2, "{^V}{^X}", "|BA|", "AB", -1, 0, {MB_ICONHAND, MB_ICONHAND}, 0, {},
     TRUE},
    {"latin mode types left to right", "", 0, 0, "{ALT-SHIFT}ab", "ab", "ab", 2, 0, {}, 2, {FARSIEDIT_MODE_LATIN}},
    {"back to persian where the caret is", "", 0, 0, "{ALT-SHIFT}ab{ALT-SHIFT}c", "|Cab|", "abC", 1, 0, {}, 3,
     {FARSIEDIT_MODE_LATIN, FARSIEDIT_MODE_PERSIAN}},
    {"home goes to the end and end to the start", "|CBA|", 2, 2, "{HOME}", "|CBA|", "ABC", 5, 0, {}, 0, {}},
    {"end goes to the start", "|CBA|", 2, 2, "{END}", "|CBA|", "ABC", 0, 0, {}, 0, {}},
};

std::string Wire(const std::string& shown)
{
    CString narrow;
    ConvertWideText(narrow, ConvertToBstr(CString(shown)).Data(), FALSE);
    return narrow.str();
}

TEST_F(FarsiEditTest, TypingTable)
{
    for (const TypingCase& c : kTyping) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        dialog_->m_edit.SetReadOnlyFlag(c.readOnly);
        if (*c.initial) {
            dialog_->m_edit.SetWindowText(CString(Shown(c.initial)));
            dialog_->m_edit.SetSel(c.selStart, c.selEnd);
        }
        ClearBeeps();
        dialog_->m_changes = 0;
        Type(c.keys);
        EXPECT_EQ(Hex(Text()), Hex(Shown(c.shown)));
        // Digits go on the wire as ASCII digits, and every Persian character as its
        // Windows-1256 character.
        EXPECT_EQ(Hex(Wire(Text())), Hex(Wire(LogicalToDisplay(Keys(c.logical))))) << "the wire text";
        EXPECT_EQ(Hex(persian::DisplayToLogical(Text()).logical), Hex(Keys(c.logical))) << "the reading order";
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

TEST_F(FarsiEditTest, PasteGoesInReadingOrderAndIsCutToTheLimit)
{
    dialog_->m_edit.SetWindowText(CString(Shown(std::string(250, 'A'))));
    dialog_->m_edit.SetSel(10, 10);
    // The clipboard holds Windows-1256 text in reading order: a word and a number.
    SetClipboardText("\xD3\xE1\xC7\xE3 0123456789");
    Type("{^V}");
    const std::string text = Text();
    ASSERT_EQ(persian::DisplayToLogical(text).logical.size(), 255u);
    // Five characters fitted, the word and its blank, at the caret in reading order.
    EXPECT_EQ(Hex(persian::DisplayToLogical(text).logical),
              Hex(std::string(240, Keys("A")[0]) + Keys("SGHL ") + std::string(10, Keys("A")[0])));
    EXPECT_EQ(Caret(), 11);  // behind the pasted word, which reads to the left (past the mark)
    EXPECT_EQ(dialog_->m_changes, 1);
}

TEST_F(FarsiEditTest, CutCopyAndUndoWorkInReadingOrder)
{
    dialog_->m_edit.SetWindowText(CString(Shown("CBA")));
    const std::string whole = Text();
    dialog_->m_edit.SetSel(0, 2);
    Type("{^X}");
    std::string clip;
    ASSERT_TRUE(GetClipboardText(&clip));
    EXPECT_EQ(Hex(clip), Hex(Wire(Shown("CB"))));  // ze, zal: in reading order zal first
    EXPECT_EQ(Text(), Shown("|A|"));
    Type("{^Z}");
    EXPECT_EQ(Text(), whole);
    // Pasting what was cut gives it back in the same order.
    dialog_->m_edit.SetSel(0, 0);
    Type("{^V}");
    EXPECT_EQ(Hex(persian::DisplayToLogical(Text()).logical), Hex(Keys("ABCBC")));
    Type("{^C}");
    EXPECT_EQ(dialog_->m_changes, 3);  // the cut, the undo and the paste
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
        {"escape cancels", {a, escape, b}, "|BA|", 2, 0, 1},
        {"enter presses ok", {a, enter, b}, "|BA|", 2, 1, 0},
        {"ctrl+enter in a single-line input is the dialog's too",
         {a, {SDLK_RETURN, SDLK_LCTRL, KMOD_LCTRL}}, "|A|", 1, 1, 0},
        {"shift+h and h", {{SDLK_h, SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_h, SDLK_UNKNOWN, KMOD_NONE}}, "|Hh|", 2, 0, 0},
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
        EXPECT_EQ(Text(), Shown(c.stored));
        EXPECT_EQ(dialog_->m_changes, c.changes);
        EXPECT_EQ(dialog_->m_oks, c.oks);
        EXPECT_EQ(dialog_->m_cancels, c.cancels);
    }

    // Ctrl held since before the window had the keyboard (no message of the Ctrl key): Ctrl+C
    // still copies, and types no byte 3.
    dialog_->m_edit.SetWindowText(CString(Shown("BA")));
    dialog_->m_edit.SetSel(0, -1);
    dialog_->m_changes = 0;
    ClearClipboard();
    PushKey(SDLK_c, KMOD_LCTRL, true);
    PushKey(SDLK_c, KMOD_LCTRL, false);
    Pump();
    EXPECT_EQ(Text(), Shown("BA"));
    EXPECT_EQ(dialog_->m_changes, 0);
    std::string clip;
    ASSERT_TRUE(GetClipboardText(&clip));
    EXPECT_EQ(clip, Wire(Shown("BA")));  // the reading order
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
    EXPECT_EQ(typed.GetLength(), 8 + 2);  // and the two marks of a right-to-left line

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
