// A dialog with a CFarsiEdit, typed into by the key messages the keyboard mapping makes from SDL
// key events, through the queue, the pre-translate chain and TranslateMessage, as the program's
// message loop does.
#pragma once

#include "GUIClasses/FarsiEdit.h"

#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "platform/input/keymap.h"
#include "platform/input/keystate.h"
#include "platform/display/paint.h"
#include "platform/framework/dialog.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace persian_test {

using namespace velor::controls;
using namespace velor::input;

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

// The message map is in farsiedit_test.cpp.

// Text in key notation: every character that is a key of the Persian keyboard stands for the
// letter (or digit) that key types, in its unjoined form; '|' stands for the paragraph mark and
// others for themselves.
inline std::string Keys(const std::string& keys)
{
    std::string out;
    for (char k : keys) {
        if (k == '|') {
            out += static_cast<char>(FONT_CODE_PARAGRAPH_MARK);
            continue;
        }
        const char* at = k ? std::strchr(g_szFarsiKeys, k) : nullptr;
        out += at ? static_cast<char>(g_FarsiForms[FARSI_FORM_UNJOINED][at - g_szFarsiKeys]) : k;
    }
    return out;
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

    // Plays keys: a character types its key (an upper-case letter or a shifted sign with Shift
    // held); {BS}, {DEL}, {LEFT}, {RIGHT}, {ENTER}, {C-ENTER}, {HOME}, {END}, {TAB}, {^X}
    // (Ctrl+X and so on), {ALT-SHIFT}; {CHAR n}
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
                else if (name == "DEL")
                    Press(SDLK_DELETE);
                else if (name == "LEFT")
                    Press(SDLK_LEFT);
                else if (name == "RIGHT")
                    Press(SDLK_RIGHT);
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
            TypeAscii(c);
        }
    }
    // One printable ASCII character on a US keyboard: shifted symbols with Shift held.
    static void TypeAscii(char c)
    {
        static const char kShifted[] = "~`!1@2#3$4%5^6&7*8(9)0_-+={[}]|\\:;\"'<,>.?/";
        if (c >= 'A' && c <= 'Z') {
            Chord(SDLK_LSHIFT, KMOD_LSHIFT, SDLK_a + (c - 'A'));
            return;
        }
        for (size_t k = 0; kShifted[k]; k += 2)
            if (kShifted[k] == c) {
                Chord(SDLK_LSHIFT, KMOD_LSHIFT, static_cast<unsigned char>(kShifted[k + 1]));
                return;
            }
        if (c >= ' ' && c < 0x7F)
            Press(static_cast<unsigned char>(c));  // SDL's key code of a plain key is its character
        else
            ADD_FAILURE() << "no key for " << int(c);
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

}  // namespace persian_test
