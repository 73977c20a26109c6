// TranslateMessage and a keyboard device's key messages: the character of a key down, made
// from the modifier state the device recorded for the very message the loop took, else from
// GetKeyState, and queued ahead of the device's messages still waiting.
#include "platform/input/keyboard.h"
#include "platform/input/keystate.h"
#include "platform/input/vkeys.h"
#include "platform/win/windows.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using velor::input::KeyModifiers;
using velor::input::PostKeyboardMessage;
using velor::testing::CreateTestWindow;

namespace {

class KeyboardTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::input::ResetKeyState();
    }
    void TearDown() override
    {
        velor::input::ResetKeyState();
        WinThreadTest::TearDown();
    }
};

TEST_F(KeyboardTest, TranslateMessagePostsCharactersForCharacterKeys)
{
    HWND hwnd = CreateTestWindow(nullptr);
    struct Case {
        WPARAM key;
        int ch;  // -1: no WM_CHAR
    };
    const Case cases[] = {{'A', 'a'}, {'7', '7'}, {0x0D, '\r'}, {0x20, ' '}, {0x25, -1}, {0x70, -1}};
    for (const Case& c : cases) {
        MSG key{hwnd, WM_KEYDOWN, c.key, 1, 0, {}};
        EXPECT_TRUE(TranslateMessage(&key));
        MSG out;
        if (c.ch < 0) {
            EXPECT_FALSE(PeekMessageA(&out, nullptr, 0, 0, PM_REMOVE)) << c.key;
            continue;
        }
        ASSERT_TRUE(PeekMessageA(&out, nullptr, 0, 0, PM_REMOVE)) << c.key;
        EXPECT_EQ(out.message, static_cast<UINT>(WM_CHAR));
        EXPECT_EQ(out.wParam, static_cast<WPARAM>(c.ch));
        EXPECT_EQ(out.hwnd, hwnd);
    }
    MSG other{hwnd, WM_USER, 0, 0, 0, {}};
    EXPECT_FALSE(TranslateMessage(&other));
}

// WM_CHAR is made by TranslateMessage alone, from the key message the loop took: one that a
// keyboard device posted types what the modifier state recorded for it calls for, and sets
// Shift, Ctrl and Alt to that state for GetKeyState; one posted by anyone else, or one the
// loop took before another message, goes by GetKeyState (nothing held here).
TEST_F(KeyboardTest, TranslateMessageUsesTheKeyboardRecordOfTheMessageJustTaken)
{
    HWND hwnd = CreateTestWindow(nullptr);
    enum class Then { Translate, TakeAnotherThenTranslate, DispatchOnly, ChangeKeyThenTranslate };
    struct Case {
        const char* name;
        bool fromKeyboard;
        KeyModifiers modifiers;
        UINT message;
        Then then;
        int ch;  // -1: no WM_CHAR
        bool shiftDown, ctrlDown, altDown;  // GetKeyState after
    } cases[] = {
        {"keyboard key down", true, {true, false, false, false}, WM_KEYDOWN, Then::Translate, 'A', true, false, false},
        {"keyboard key down, caps lock", true, {false, false, false, true}, WM_KEYDOWN, Then::Translate, 'A', false,
         false, false},
        {"keyboard key down, ctrl", true, {false, true, false, false}, WM_KEYDOWN, Then::Translate, 1, false, true,
         false},
        {"keyboard key up", true, {false, true, true, false}, WM_KEYUP, Then::Translate, -1, false, true, true},
        {"posted key down", false, {}, WM_KEYDOWN, Then::Translate, 'a', false, false, false},
        {"another message taken in between", true, {true, false, false, false}, WM_KEYDOWN,
         Then::TakeAnotherThenTranslate, 'a', false, false, false},
        {"a pre-translation changed the key", true, {true, false, false, false}, WM_KEYDOWN,
         Then::ChangeKeyThenTranslate, 'B', true, false, false},
        {"a key down the loop does not translate types nothing", true, {true, false, false, false}, WM_KEYDOWN,
         Then::DispatchOnly, -1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velor::input::ResetKeyState();
        if (c.fromKeyboard)
            ASSERT_TRUE(PostKeyboardMessage(hwnd, c.message, 'A', 1, c.modifiers));
        else
            ASSERT_TRUE(PostMessageA(hwnd, c.message, 'A', 1));
        MSG key;
        ASSERT_TRUE(PeekMessageA(&key, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(key.message, c.message);
        EXPECT_EQ(key.lParam, 1);  // the record is not in the message
        if (c.then == Then::TakeAnotherThenTranslate) {
            PostMessageA(hwnd, WM_USER, 0, 0);
            MSG other;
            ASSERT_TRUE(PeekMessageA(&other, nullptr, 0, 0, PM_REMOVE));
        }
        if (c.then == Then::ChangeKeyThenTranslate)
            key.wParam = 'B';
        if (c.then == Then::DispatchOnly)
            DispatchMessageA(&key);
        else
            EXPECT_TRUE(TranslateMessage(&key));
        EXPECT_EQ(GetKeyState(VK_SHIFT) < 0, c.shiftDown);
        EXPECT_EQ(GetKeyState(VK_CONTROL) < 0, c.ctrlDown);
        EXPECT_EQ(GetKeyState(VK_MENU) < 0, c.altDown);
        MSG out;
        const bool posted = PeekMessageA(&out, nullptr, 0, 0, PM_REMOVE);
        EXPECT_EQ(posted, c.ch >= 0);
        if (posted) {
            EXPECT_EQ(out.message, static_cast<UINT>(WM_CHAR));
            EXPECT_EQ(out.wParam, static_cast<WPARAM>(c.ch));
            EXPECT_EQ(out.lParam, 1);
        }
    }

    // A keyboard message for a window that is gone is refused as a post is.
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostKeyboardMessage(hwnd, WM_KEYDOWN, 'A', 1, {}));
}

// The character goes where a posted message goes on the original system, ahead of the keyboard's
// input: behind what was posted before it, in front of the keyboard's messages still queued (the
// key's release), so the window reads it with the key state of its key down.
TEST_F(KeyboardTest, TheCharacterGoesAheadOfTheKeyboardsQueuedMessages)
{
    std::vector<std::pair<UINT, WPARAM>> order;
    HWND hwnd = CreateTestWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        order.emplace_back(m, w);
        return DefWindowProcA(h, m, w, l);
    });
    order.clear();  // creation's messages
    PostKeyboardMessage(hwnd, WM_KEYDOWN, 'A', 1, {});
    PostMessageA(hwnd, WM_USER, 1, 0);
    PostKeyboardMessage(hwnd, WM_KEYUP, 'A', 1, {});
    PostMessageA(hwnd, WM_USER, 2, 0);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(order, (std::vector<std::pair<UINT, WPARAM>>{
                         {WM_KEYDOWN, 'A'}, {WM_USER, 1}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}, {WM_USER, 2}}));
}

}  // namespace
