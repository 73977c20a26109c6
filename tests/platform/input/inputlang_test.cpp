// A request to change the input language, taken from the queue and dispatched, changes the
// thread's keyboard layout through the default window procedure; a WH_GETMESSAGE hook that
// rewrites the request on its way (as the program does for its Persian entry fields) decides
// which layout that is.
#include "tests/platform/controls/controls_fixture.h"

#include <cstring>
#include <strings.h>

namespace {

using velor::testing::ControlsTest;

const HKL kFirst = reinterpret_cast<HKL>(0x04290429);   // Persian, the first installed layout
const HKL kSecond = reinterpret_cast<HKL>(0x04090409);  // US English

// The program's keyboard-layout hook: requests for "FarsiEdit" windows go to the first layout.
LRESULT CALLBACK KeepFirstLayout(int code, WPARAM wParam, LPARAM lParam)
{
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code >= 0 && msg->message == WM_INPUTLANGCHANGEREQUEST) {
        char name[256] = {};
        GetClassNameA(msg->hwnd, name, sizeof name);
        if (strcasecmp(name, "FarsiEdit") == 0)
            msg->lParam = reinterpret_cast<LPARAM>(kFirst);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class InputLanguageTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        velor::input::SetInstalledKeyboardLayouts({kFirst, kSecond});
        for (const char* name : {"FarsiEdit", "PlainWindow"}) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = name;
            RegisterClassA(&wc);
        }
    }
    void TearDown() override
    {
        UnregisterClassA("FarsiEdit", nullptr);
        UnregisterClassA("PlainWindow", nullptr);
        velor::input::SetInstalledKeyboardLayouts({kSecond});  // US English alone, as at start
        ControlsTest::TearDown();
    }
};

TEST_F(InputLanguageTest, TheHookKeepsPersianFieldsOnTheFirstLayout)
{
    const struct {
        const char* what;
        const char* windowClass;
        bool hooked;
        HKL after;
    } cases[] = {
        {"a Persian field, hooked", "farsiedit", true, kFirst},
        {"a Persian field, no hook", "FarsiEdit", false, kSecond},
        {"another window, hooked", "PlainWindow", true, kSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ActivateKeyboardLayout(kFirst, 0);
        HWND w = CreateWindowExA(0, c.windowClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        HHOOK hook = c.hooked ? SetWindowsHookExA(WH_GETMESSAGE, KeepFirstLayout, nullptr, GetCurrentThreadId()) : nullptr;
        PostMessageA(w, WM_INPUTLANGCHANGEREQUEST, INPUTLANGCHANGE_FORWARD, reinterpret_cast<LPARAM>(kSecond));
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        EXPECT_EQ(GetKeyboardLayout(0), c.after);
        if (hook)
            UnhookWindowsHookEx(hook);
        DestroyWindow(w);
    }
}

}  // namespace
