// A parent window that records what its controls tell it, on a fresh thread state with the
// headless display, for the control tests.
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/controls/controls.h"
#include "platform/controls/menu.h"
#include "platform/display/paint.h"
#include "platform/input/keystate.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velor::testing {

// One notification the parent received: code is the notification code and id is the sending
// control's id.
struct Notice {
    UINT message;  // WM_COMMAND or WM_NOTIFY
    UINT code;
    int id;
};

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with the virtual clock and headless display, with the control classes
        // registered, and with beeps, clipboard, popup menus and key state cleared.
        InstallPlatformTestHooks();
        platform::UseVirtualClock();
        platform::UseHeadlessDisplay();
        controls::RegisterControlClasses();
        controls::ClearBeeps();
        controls::ClearClipboard();
        controls::ClearPopupMenus();
        velor::input::ResetKeyState();
        // A popup menu shown without a scripted answer fails the test instead of waiting for
        // input; the handler then returns 0.
        controls::SetUnscriptedPopupMenuHandler([](const controls::ShownPopupMenu&) {
            ADD_FAILURE() << "a popup menu was shown with no scripted answer";
            return 0u;
        });
        parent_ = CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                // The lParam test keeps only commands from controls, since menu and accelerator
                // commands carry a zero lParam. HIWORD is the notification code and LOWORD the id.
                if (m == WM_COMMAND && l != 0)
                    notices.push_back({m, HIWORD(w), LOWORD(w)});
                if (m == WM_NOTIFY) {
                    const auto* hdr = reinterpret_cast<const NMHDR*>(l);
                    notices.push_back({m, hdr->code, static_cast<int>(hdr->idFrom)});
                    // When onNotify is set, it supplies the WM_NOTIFY result; the notice is
                    // recorded either way.
                    if (onNotify)
                        return onNotify(hdr);
                }
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(parent_, 0, 0, 400, 300, FALSE);
    }
    void TearDown() override
    {
        // This undoes SetUp: thread and key state are reset, the popup handler is removed and the
        // real clock is restored.
        platform::ResetCurrentThreadState();
        velor::input::ResetKeyState();
        controls::SetUnscriptedPopupMenuHandler(nullptr);
        platform::UseRealClock();
    }

    // The id travels in the HMENU argument, which is how a child window takes its control id. r is
    // in parent client coordinates, and the default gives a 200x30 control at 10,10.
    HWND Make(const char* cls, DWORD style, int id, RECT r = {10, 10, 210, 40}, const char* text = "")
    {
        HWND h = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                 nullptr);
        EXPECT_NE(h, nullptr);
        return h;
    }

    // Messages are dispatched without TranslateMessage, so key messages pumped here never produce
    // WM_CHAR.
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    // Key messages as the keyboard sends them, through the queue.
    static void Key(HWND h, UINT message, WPARAM key)
    {
        // An lParam of 1 is a repeat count of one, as a single key press sends.
        PostMessageA(h, message, key, 1);
        Pump();
    }

    // Counts the recorded notices that have both this message and this code.
    int Count(UINT message, UINT code) const
    {
        int n = 0;
        for (const Notice& x : notices)
            n += x.message == message && x.code == code;
        return n;
    }

    HWND parent_ = nullptr;
    std::vector<Notice> notices;
    std::function<LRESULT(const NMHDR*)> onNotify;
};

}  // namespace velor::testing
