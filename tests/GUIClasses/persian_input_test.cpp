// Persian text against the desktop: Windows-1256 against Unicode (with python3's cp1256 codec as
// the oracle), the clipboard of a CFarsiEdit through SDL's clipboard, and Persian typing by key
// position whatever the desktop's layout, through the program's loop.
#include "GUIClasses/Cp1256.h"
#include "GUIClasses/FarsiEdit.h"
#include "GUIClasses/PersianInput.h"
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"
#include "platform/controls/controls.h"
#include "platform/input/keymap.h"
#include "platform/input/keystate.h"
#include "platform/display/paint.h"
#include "platform/framework/dialog.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"
#include "tests/support/xvfb.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace velor::controls;
using namespace velor::input;

namespace {

// Every byte's character as python3's cp1256 codec gives it, one code point per line.
std::vector<unsigned> PythonCp1256()
{
    std::vector<unsigned> out;
    FILE* p = popen("python3 -c \"import sys; [print(ord(bytes([b]).decode('cp1256'))) for b in range(256)]\"", "r");
    if (!p)
        return out;
    unsigned v = 0;
    while (fscanf(p, "%u", &v) == 1)
        out.push_back(v);
    pclose(p);
    return out;
}

std::string Bytes(const CString& s) { return std::string(static_cast<const char*>(s), size_t(s.GetLength())); }

TEST(Cp1256Test, EveryByteWidensAsPythonsCodecSaysAndNarrowsBackToItself)
{
    const std::vector<unsigned> oracle = PythonCp1256();
    ASSERT_EQ(oracle.size(), 256u) << "python3 gave no cp1256 table";
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(unsigned(WidenCp1256Byte(BYTE(b))), oracle[b]);
        EXPECT_EQ(unsigned(NarrowCp1256Char(oracle[b])), b);
    }
}

TEST(Cp1256Test, WhatTheCodePageLacksNarrowsToTheNearestItHas)
{
    struct {
        const char* name;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {"farsi yeh, keheh, heh with yeh above, ZWNJ", u"\u06CC\u06A9\u06C0\u200C", "\xED\x98\xE5\x9D"},
        {"hamza on waw and the Persian question mark are the code page's", u"\u0624\u061F\u061B\u00AB\u00BB", "\xC4\xBF\xBA\xAB\xBB"},
        {"Persian and Arabic-Indic digits", u"\u06F1\u06F4\u06F0\u06F2 \u0661\u0669", "1402 19"},
        {"Arabic signs", u"\u066A\u066B\u066C", "%.,"},
        {"presentation forms", u"\uFEB3\uFEE0\uFE8E\uFEE1", "\xD3\xE1\xC7\xE3"},
        {"lam-alef ligatures give two letters", u"\uFEFB\uFEF5", "\xE1\xC7\xE1\xC2"},
        {"a byte-order mark is dropped", u"\uFEFFa", "a"},
        {"beyond the code page: one '?' a character", u"\u4E2D\U0001F600\xD800", "???"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bytes(NarrowToCp1256(c.text)), c.bytes);
    }
}

constexpr int kEditId = 1002;

class CEditDialog : public CDialog {
public:
    CFarsiEdit m_edit;
    std::vector<DWORD> m_modes;  // FEN_LANGCHANGE modes heard
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_edit.SubclassDlgItem(kEditId, this);
        return TRUE;
    }
    void OnLangChange(NMHDR* header, LRESULT*) { m_modes.push_back(reinterpret_cast<NMFARSILANGCHANGE*>(header)->dwMode); }
    DECLARE_MESSAGE_MAP()
};

}  // namespace

BEGIN_MESSAGE_MAP(CEditDialog, CDialog)
    ON_NOTIFY(FEN_LANGCHANGE, kEditId, &CEditDialog::OnLangChange)
END_MESSAGE_MAP()

namespace {

// Makes the dialog with its CFarsiEdit, drawing (and so copying and pasting) in the Persian face.
void CreateEditDialog(CEditDialog& dialog, velor::platform::DialogTemplate& tmpl, int height)
{
    tmpl.caption = "typing";
    tmpl.style = WS_POPUP | WS_VISIBLE;
    tmpl.cx = 300;
    tmpl.cy = height;
    velor::platform::DialogItem item;
    item.id = kEditId;
    item.className = CFarsiEdit::kClassName;
    item.style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    item.x = 10;
    item.y = 10;
    item.cx = 280;
    item.cy = 24;
    tmpl.items.push_back(item);
    ASSERT_TRUE(dialog.CreateIndirect(&tmpl, nullptr, nullptr, nullptr));
    dialog.m_edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(CFarsiEdit::SharedFont()), FALSE);
    dialog.m_edit.SetFocus();
}

// A CFarsiEdit in a dialog, on SDL's dummy driver so that the clipboard is SDL's.
class PersianInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor::testing::InstallPlatformTestHooks();
        velor::platform::UseVirtualClock();
        RegisterControlClasses();
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(velor::platform::UseSdlDisplay()) << SDL_GetError();
        ResetKeyState();
        InstallPersianInput();
        dialog_ = std::make_unique<CEditDialog>();
        CreateEditDialog(*dialog_, tmpl_, 80);
        edit_ = dialog_->m_edit.m_hWnd;
    }
    void TearDown() override
    {
        if (dialog_ && dialog_->m_hWnd)
            dialog_->DestroyWindow();
        dialog_.reset();
        UninstallPersianInput();
        velor::platform::DetachDisplay();
        velor::platform::UseHeadlessDisplay();
        velor::platform::ResetCurrentThreadState();
        ResetKeyState();
        velor::platform::UseRealClock();
    }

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
    // One key as SDL reports it: what the desktop's layout puts on it, and where it is.
    static void Key(int32_t keycode, int32_t place, uint16_t mods, bool down)
    {
        for (const KeyMessage& k : KeyMessagesForSdlEvent({keycode, mods, down, false, place}))
            PostMessageA(GetFocus(), k.message, k.wParam, k.lParam);
        Pump();
    }
    static void Press(int32_t keycode, int32_t place, bool shift = false)
    {
        if (shift)
            Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, true);
        Key(keycode, place, shift ? KMOD_LSHIFT : KMOD_NONE, true);
        Key(keycode, place, shift ? KMOD_LSHIFT : KMOD_NONE, false);
        if (shift)
            Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_NONE, false);
    }
    static void AltShift()
    {
        Key(SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, true);
        Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LALT | KMOD_LSHIFT, true);
        Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LALT, false);
        Key(SDLK_LALT, SDL_SCANCODE_LALT, KMOD_NONE, false);
    }

    CString WindowText() const
    {
        CString text;
        dialog_->m_edit.GetWindowText(text);
        return text;
    }
    // The logical text of what the control holds, as it goes to the wire.
    std::u16string Logical() const
    {
        const CBstr wide = ConvertToBstr(WindowText());
        return std::u16string(wide.Data(), wide.LengthToFirstZero());
    }
    static std::string SystemClipboard()
    {
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        SDL_free(text);
        return out;
    }

    std::unique_ptr<CEditDialog> dialog_;
    velor::platform::DialogTemplate tmpl_;
    HWND edit_ = nullptr;
};

TEST_F(PersianInputTest, PersianModeTypesTheStandardKeyboardByPlaceWhateverTheLayout)
{
    // "سلام" is s, g, h, l on the standard Persian keyboard.
    const int32_t places[] = {SDL_SCANCODE_S, SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_L};
    struct {
        const char* layout;
        int32_t keycodes[4];
    } layouts[] = {
        {"US", {SDLK_s, SDLK_g, SDLK_h, SDLK_l}},
        {"Persian", {0x0633, 0x0644, 0x0627, 0x0645}},
        {"French", {SDLK_s, SDLK_g, SDLK_h, SDLK_l}},
        {"Russian", {0x044B, 0x043F, 0x0440, 0x0434}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.layout);
        dialog_->m_edit.SetWindowText("");
        for (int i = 0; i < 4; ++i)
            Press(layout.keycodes[i], places[i]);
        EXPECT_EQ(Logical(), u"\u0633\u0644\u0627\u0645");
    }

    // Letters that the desktop's Persian layout puts where the program's own keys differ: pe on
    // m, zhe on Shift+C, and the kashida on Shift+minus.
    dialog_->m_edit.SetWindowText("");
    Press(0x067E, SDL_SCANCODE_M);
    Press(0x0698, SDL_SCANCODE_C, true);
    Press(0x0640, SDL_SCANCODE_MINUS, true);
    EXPECT_EQ(Logical(), u"\u067E\u0698\u0640");
}

// The signs of the Persian keyboard that the program's own keys lack, each at its place: alef
// with madda, the guillemets, the Arabic semicolon, waw with hamza, and the non-joiner between
// two letters that would otherwise join.
TEST_F(PersianInputTest, EverySignOfThePersianKeyboardCanBeTyped)
{
    struct {
        const char* what;
        int32_t scancode;
        bool shift;
        std::u16string typed;
    } rows[] = {
        {"alef with madda", SDL_SCANCODE_H, true, u"\u0622"},
        {"left guillemet", SDL_SCANCODE_L, true, u"\u00AB"},
        {"right guillemet", SDL_SCANCODE_K, true, u"\u00BB"},
        {"Arabic semicolon", SDL_SCANCODE_APOSTROPHE, true, u"\u061B"},
        {"waw with hamza", SDL_SCANCODE_A, true, u"\u0624"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        dialog_->m_edit.SetWindowText("");
        Press(row.typed[0], row.scancode, row.shift);
        EXPECT_EQ(Logical(), row.typed);
    }
    // "می‌روم": mim, yeh, non-joiner (Shift+B), reh, waw, mim.
    dialog_->m_edit.SetWindowText("");
    Press(0x0645, SDL_SCANCODE_L);
    Press(0x06CC, SDL_SCANCODE_D);
    Press(0x200C, SDL_SCANCODE_B, true);
    Press(0x0631, SDL_SCANCODE_V);
    Press(0x0648, SDL_SCANCODE_COMMA);
    Press(0x0645, SDL_SCANCODE_L);
    EXPECT_EQ(Logical(), u"\u0645\u06CC\u200C\u0631\u0648\u0645");
}

TEST_F(PersianInputTest, LatinModeTypesWhatTheLayoutSays)
{
    AltShift();  // Latin mode
    // q a on a French keyboard are where a US keyboard has a q.
    Press(SDLK_a, SDL_SCANCODE_Q);
    Press(SDLK_q, SDL_SCANCODE_A);
    Press(SDLK_z, SDL_SCANCODE_W, true);
    EXPECT_EQ(std::string(WindowText().str()), "aqZ");
    EXPECT_EQ(dialog_->m_modes, std::vector<DWORD>{FARSIEDIT_MODE_LATIN});
}

// The characters the "Iran System" face draws for the window's text, left to right.
std::u16string Drawn(const CString& display)
{
    std::u16string out;
    for (const velor::platform::DrawnChar& d : persian::ShapeForDrawing(display.str()))
        out.push_back(char16_t(d.ch));
    return out;
}

// A Persian letter or digit of the desktop's layout in Latin mode is the writer typing Persian:
// the edit goes to Persian mode (telling its parent as Alt+Shift does) and types it as Persian,
// never as the US letter of the key.
TEST_F(PersianInputTest, PersianFromTheDesktopsLayoutInLatinModeSwitchesToPersian)
{
    AltShift();  // Latin mode
    Press(SDLK_o, SDL_SCANCODE_O);
    Press(SDLK_k, SDL_SCANCODE_K);
    Press(SDLK_SPACE, SDL_SCANCODE_SPACE);
    // "سلام" on the desktop's Persian layout.
    Press(0x0633, SDL_SCANCODE_S);
    Press(0x0644, SDL_SCANCODE_G);
    Press(0x0627, SDL_SCANCODE_H);
    Press(0x0645, SDL_SCANCODE_L);
    EXPECT_EQ(Logical(), u"ok \u0633\u0644\u0627\u0645");
    EXPECT_EQ(dialog_->m_edit.GetMode(), CFarsiEdit::Mode::Persian);
    EXPECT_EQ(dialog_->m_modes, (std::vector<DWORD>{FARSIEDIT_MODE_LATIN, FARSIEDIT_MODE_PERSIAN}));

    // The thousands separator (Shift+2) is the first key in Latin mode.
    dialog_->m_edit.SetWindowText("");
    AltShift();
    Press(0x06F2, SDL_SCANCODE_2, true);
    EXPECT_EQ(Logical(), u",");
    EXPECT_EQ(dialog_->m_edit.GetMode(), CFarsiEdit::Mode::Persian);
}

// "48٬500" and "6÷3" typed on the standard Persian keyboard, whatever the desktop's layout: the
// separator is carried as the ASCII comma (Windows-1256 has no byte for it) and drawn as the
// Arabic separator inside the number, never typed as the digit of its key; the division sign
// stays one.
TEST_F(PersianInputTest, SeparatorsAndTheDivisionSignKeepTheirMeaning)
{
    struct Key {
        int32_t us, persian;  // what a US and the Persian layout put on the key
        SDL_Scancode place;
        bool shift;
    };
    const Key amount[] = {{SDLK_4, 0x06F4, SDL_SCANCODE_4, false}, {SDLK_8, 0x06F8, SDL_SCANCODE_8, false},
                          {SDLK_2, 0x06F2, SDL_SCANCODE_2, true},  {SDLK_5, 0x06F5, SDL_SCANCODE_5, false},
                          {SDLK_0, 0x06F0, SDL_SCANCODE_0, false}, {SDLK_0, 0x06F0, SDL_SCANCODE_0, false}};
    const Key division[] = {{SDLK_6, 0x06F6, SDL_SCANCODE_6, false},
                            {SDLK_BACKQUOTE, 0x200D, SDL_SCANCODE_GRAVE, true},
                            {SDLK_3, 0x06F3, SDL_SCANCODE_3, false}};
    struct Case {
        const char* what;
        const Key* keys;
        size_t count;
        std::u16string sent;
        std::u16string drawn;
    } cases[] = {
        {"an amount", amount, std::size(amount), u"48,500", u"\u06F4\u06F8\u066C\u06F5\u06F0\u06F0"},
        // Read from the right: six divided by three.
        {"a division", division, std::size(division), u"6\u00F7" u"3", u"\u06F3\u00F7\u06F6"},
    };
    for (const bool persianLayout : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (persianLayout ? ", Persian layout" : ", US layout"));
            dialog_->m_edit.SetWindowText("");
            for (size_t i = 0; i < c.count; ++i)
                Press(persianLayout ? c.keys[i].persian : c.keys[i].us, c.keys[i].place, c.keys[i].shift);
            EXPECT_EQ(Logical(), c.sent);
            EXPECT_EQ(Drawn(WindowText()), c.drawn);
        }
}

TEST_F(PersianInputTest, TheClipboardCarriesTheLogicalUnicodeText)
{
    // Copy: typed Persian goes out logical, in the Persian letters a Persian keyboard types.
    Press(SDLK_k, SDL_SCANCODE_SEMICOLON);  // keheh
    Press(SDLK_d, SDL_SCANCODE_D);          // farsi yeh
    dialog_->m_edit.SetSel(0, -1);
    dialog_->m_edit.Copy();
    EXPECT_EQ(SystemClipboard(), "\xDA\xA9\xDB\x8C");

    // Paste: another program's Persian, with the standard letters, is typed as Persian; a
    // paste of our own copy gives the same text back.
    struct {
        const char* name;
        const char* pasted;   // UTF-8, from another program
        std::u16string logical;  // what the control then holds, logically
    } cases[] = {
        {"standard letters", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xDA\xA9\xDB\x8C", u"\u0633\u0644\u0627\u0645 \u06A9\u06CC"},
        {"Persian digits", "\xDB\xB1\xDB\xB4\xDB\xB0\xDB\xB2", u"1402"},
        {"an amount with the thousands separator", "\xDB\xB4\xDB\xB8\xD9\xAC\xDB\xB5\xDB\xB0\xDB\xB0", u"48,500"},
        {"Latin text stays as it is", "Hello, world?", u"Hello, world?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_SetClipboardText(c.pasted);
        dialog_->m_edit.SetWindowText("");
        dialog_->m_edit.Paste();
        if (c.logical.front() == u'H')
            EXPECT_EQ(std::string(WindowText().str()), c.pasted);
        else
            EXPECT_EQ(Logical(), c.logical);
        dialog_->m_edit.SetSel(0, -1);
        dialog_->m_edit.Copy();
        EXPECT_EQ(SystemClipboard(), c.pasted);
    }
    // An Arabic keyboard's alef maksura for a final yeh is the yeh the font can show.
    SDL_SetClipboardText("\xD8\xB9\xD9\x84\xD9\x89");
    dialog_->m_edit.SetWindowText("");
    dialog_->m_edit.Paste();
    EXPECT_EQ(Logical(), u"\u0639\u0644\u06CC");
}

// The X keys that have the given characters of the standard Persian keyboard, unshifted.
std::vector<std::string> PersianKeysFor(const std::u16string& text)
{
    struct Named {
        WPARAM vk;
        const char* name;
    };
    const Named kNames[] = {{VK_OEM_1, "semicolon"}, {VK_OEM_7, "apostrophe"}, {VK_OEM_COMMA, "comma"},
                            {VK_OEM_4, "bracketleft"}, {VK_OEM_6, "bracketright"}, {VK_SPACE, "space"}};
    std::vector<std::string> keys;
    for (const char16_t c : text) {
        std::string name;
        for (WPARAM vk = 'A'; vk <= 'Z' && name.empty(); ++vk)
            if (PersianKeyboardCharacter(vk, false) == c)
                name = std::string(1, char(vk - 'A' + 'a'));
        for (const Named& n : kNames)
            if (name.empty() && PersianKeyboardCharacter(n.vk, false) == c)
                name = n.name;
        EXPECT_FALSE(name.empty()) << int(c);
        keys.push_back(name);
    }
    return keys;
}

// The real thing: an X server, xdotool typing Persian into a Persian-mode edit in a real window.
// With the desktop's Persian layout ("ir") on the server, xdotool types the Persian text itself;
// an X server that keeps its US keymap (some Xvfb builds ignore every keymap change) gets the
// same keys pressed by name at their places, and the edit must type the same text either way.
TEST(PersianKeyboardUnderXTest, TypingPersianThroughTheXServerGivesThePersianText)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
    velor::testing::XvfbServer x;
    if (!x.Running())
        GTEST_SKIP() << "no Xvfb";
    const int layout = velor::testing::XvfbServer::Run({"setxkbmap", "ir"});
    if (layout < 0)
        GTEST_SKIP() << "no setxkbmap";
    ASSERT_EQ(layout, 0);
    std::string query;
    velor::testing::XvfbServer::Run({"setxkbmap", "-query"}, &query);
    const bool persianLayout = query.find("layout:     ir") != std::string::npos;
    ::testing::Test::RecordProperty("x_keyboard_layout", persianLayout ? "ir" : "us (the server kept it)");
    velor::testing::InstallPlatformTestHooks();
    velor::platform::UseRealClock();
    RegisterControlClasses();
    ASSERT_TRUE(velor::platform::UseSdlDisplay()) << SDL_GetError();
    ResetKeyState();
    InstallPersianInput();

    CEditDialog dialog;
    velor::platform::DialogTemplate tmpl;
    CreateEditDialog(dialog, tmpl, 60);

    // The loop runs until `done` says so, looking again at every tick of a short timer (some of
    // what it waits for, the keyboard focus, comes as no message), for at most ten seconds.
    auto pumpUntil = [&](const std::function<bool()>& done) {
        const DWORD start = GetTickCount();
        const UINT_PTR timer = SetTimer(dialog.m_hWnd, 77, 20, nullptr);
        MSG m;
        while (!done() && GetTickCount() - start < 10000 && GetMessageA(&m, nullptr, 0, 0) > 0) {
            if (m.message == WM_TIMER && m.wParam == 77)
                continue;
            if (!AfxPreTranslateMessage(&m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
        KillTimer(dialog.m_hWnd, timer);
        return done();
    };
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 100 && !window; ++id)
        if (SDL_Window* candidate = SDL_GetWindowFromID(id)) {
            int cw = 0, ch = 0;
            SDL_GetWindowSize(candidate, &cw, &ch);
            if (cw == 300 && ch == 60)
                window = candidate;
        }
    ASSERT_NE(window, nullptr);
    SDL_SetWindowInputFocus(window);
    ASSERT_TRUE(pumpUntil([&] { return SDL_GetKeyboardFocus() == window; })) << "the window never had the keyboard";

    // "Hello, dear friend, how are you, message": every letter typed at its place on the Persian
    // layout (pe is where the program's own keys had yeh with hamza).
    const std::u16string expected = u"\u0633\u0644\u0627\u0645 \u062F\u0648\u0633\u062A "
                                    u"\u06AF\u0631\u0627\u0645\u06CC \u0686\u0637\u0648\u0631\u06CC "
                                    u"\u067E\u06CC\u0627\u0645";
    if (persianLayout) {
        ASSERT_EQ(velor::testing::XvfbServer::Run({"xdotool", "type", "--delay", "15", Utf8FromUtf16(expected)}), 0);
    } else {
        std::vector<std::string> argv{"xdotool", "key", "--delay", "15"};
        for (const std::string& key : PersianKeysFor(expected))
            argv.push_back(key);
        ASSERT_EQ(velor::testing::XvfbServer::Run(argv), 0);
    }
    // What the edit holds, as its copy gives it to other programs.
    auto logical = [&] {
        CString text;
        dialog.m_edit.GetWindowText(text);
        return PersianClipboardText(text);
    };
    EXPECT_TRUE(pumpUntil([&] { return logical() == expected; }))
        << "typed with the " << (persianLayout ? "Persian" : "US") << " layout: " << Utf8FromUtf16(logical());

    dialog.DestroyWindow();
    UninstallPersianInput();
    velor::platform::DetachDisplay();
    velor::platform::UseHeadlessDisplay();
    velor::platform::ResetCurrentThreadState();
    ResetKeyState();
}

}  // namespace
