/*
 * Supplies the shared gtest hooks, the WinThreadTest fixture and test windows whose procedure is a
 * lambda. CreateTestWindow passes a shared_ptr to the handler through the create parameters.
 * TestWindowProc stores it in an HWND-keyed map on WM_NCCREATE, calls it for later messages and
 * drops it on WM_NCDESTROY. TearDown empties every stored handler, so windows left over fall back
 * to DefWindowProcA.
 */
#include "tests/support/win_test.h"

#include "platform/win/clock.h"
#include "platform/win/msgbox.h"
#include "platform/win/testing.h"

#include <map>
#include <memory>
#include <mutex>

namespace velor::testing {

namespace {

class PlatformResetListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        velor::platform::UseRealClock();
        velor::platform::ClearMessageBoxes();
    }
};

// Guards the map, which may hold handlers of windows on any thread.
std::mutex g_handlersLock;
std::map<HWND, std::shared_ptr<WindowHandler>>& Handlers()
{
    // Allocated once and never freed, so it stays usable even while statics are being destroyed.
    static auto* handlers = new std::map<HWND, std::shared_ptr<WindowHandler>>;
    return *handlers;
}

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The handler is copied out under the lock and called after the lock is released. It may
    // create or destroy windows, which re-enters this procedure and would deadlock on the mutex.
    // The copy also keeps it alive after the erase at WM_NCDESTROY.
    std::shared_ptr<WindowHandler> handler;
    {
        std::lock_guard<std::mutex> guard(g_handlersLock);
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
            auto* given = static_cast<std::shared_ptr<WindowHandler>*>(cs->lpCreateParams);
            // The pointer refers to CreateTestWindow's local, which is valid only during
            // CreateWindowExA; this copy is what keeps the handler alive afterwards.
            Handlers()[hwnd] = *given;
        }
        auto found = Handlers().find(hwnd);
        if (found != Handlers().end())
            handler = found->second;
        if (msg == WM_NCDESTROY)
            Handlers().erase(hwnd);
    }
    if (handler && *handler)
        return (*handler)(hwnd, msg, wParam, lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

void FailOnUnscriptedMessageBoxes()
{
    velor::platform::SetUnscriptedMessageBoxHandler([](const velor::platform::ShownMessageBox& box) {
        ADD_FAILURE() << "unscripted message box: caption \"" << box.caption << "\", text \""
                      << box.text << "\"";
        return IDCANCEL;
    });
}

void InstallPlatformTestHooks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    FailOnUnscriptedMessageBoxes();
    ::testing::UnitTest::GetInstance()->listeners().Append(new PlatformResetListener);
}

void WinThreadTest::SetUp()
{
    velor::platform::ResetCurrentThreadState();
    velor::platform::UseVirtualClock();
}

void WinThreadTest::TearDown()
{
    // The test's handlers capture its locals, which are gone now: windows left over are
    // destroyed with the default procedure.
    {
        std::lock_guard<std::mutex> guard(g_handlersLock);
        // Emptied rather than erased: the windows still exist and stay in the map until their
        // WM_NCDESTROY.
        for (auto& [hwnd, handler] : Handlers())
            *handler = nullptr;
    }
    velor::platform::ResetCurrentThreadState();
    velor::platform::UseRealClock();
}

HWND CreateTestWindow(WindowHandler handler, HWND parent, DWORD style, int id, const char* title)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = "VelorTestWindow";
        RegisterClassA(&wc);
    });
    auto shared = std::make_shared<WindowHandler>(std::move(handler));
    // A window with a parent becomes a child unless it asks to be a popup.
    if (parent != nullptr && !(style & WS_POPUP))
        style |= WS_CHILD;
    return CreateWindowExA(0, "VelorTestWindow", title, style, 0, 0, 100, 100, parent,
                           reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, &shared);
}

WindowHandler MessageLog::Recorder()
{
    // Captures this, so the log must outlive the window or the test's TearDown.
    return [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        messages.push_back(msg);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    };
}

}  // namespace velor::testing
