// The sign-in panel: its ring on the virtual clock, the wait before the hello with and without
// "nowait" and each way it ends early, the click that asks to sign in again, and its cursor.
#include "app/ConnectingDlg.h"

#include "GUIClasses/MyDialog.h"
#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

using namespace velor::platform;
using velor::test::Drain;
using velor::test::SourceDir;
namespace fs = std::filesystem;

namespace {

constexpr UINT kReloginCommand = 33028;

// One timer tick of the panel: the clock moves on 20 ms and the queue is handled.
void Tick(int count = 1)
{
    for (int i = 0; i < count; ++i) {
        AdvanceClock(CONNECTING_TIMER_MS);
        Drain();
    }
}

// The current directory for the test's scope (where the panel looks for "nowait").
class ScopedFolder {
public:
    ScopedFolder() : old_(fs::current_path())
    {
        dir_ = fs::path(::testing::TempDir()) / ("velor_nowait_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    ~ScopedFolder()
    {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    void AddNoWait() { std::ofstream(dir_ / "nowait") << ""; }

private:
    fs::path old_, dir_;
};

size_t OpenDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The main window as the panel and the wait see it: a top-level window holding the friends
// tree, which holds the panel. It records the commands it gets.
class ConnectingDlgTest : public velor::testing::WinThreadTest, public IConnectingWaitHost {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        UseHeadlessDisplay();
        SetResourceFolder(SourceDir() + "/resources");
        g_hHandCursor = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(219));
        main_ = velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_COMMAND)
                    commands_.push_back(UINT(LOWORD(w)));
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        SetWindowPos(main_, nullptr, 0, 0, 300, 400, SWP_NOZORDER);
        tree_ = velor::testing::CreateTestWindow(nullptr, main_, WS_CHILD | WS_VISIBLE, 1001);
        SetWindowPos(tree_, nullptr, 10, 40, 280, 340, SWP_NOZORDER);
        treeWnd_.Attach(tree_);
        panel_ = std::make_unique<CConnectingDlg>(&treeWnd_, kReloginCommand, main_);
        ASSERT_TRUE(panel_->CreatePanel());
        panel_->ShowWindow(SW_SHOWNORMAL);
        Drain();
    }
    void TearDown() override
    {
        if (panel_ && panel_->m_hWnd)
            panel_->DestroyWindow();
        panel_.reset();
        treeWnd_.Detach();
        DestroyWindow(main_);
        g_hHandCursor = nullptr;
        WinThreadTest::TearDown();
    }

    CConnectingDlg* GetSignInPanel() override { return panel_ && panel_->m_hWnd ? panel_.get() : nullptr; }
    BOOL IsClosing() override
    {
        // The wait asks this first, before each message: what happens "at the tenth tick" is
        // seen by the wait's next look, as a handler of the nested loop would make it.
        if (atTick10_ && panel_ && panel_->m_hWnd && panel_->GetTotalTicks() >= 10)
            std::exchange(atTick10_, nullptr)();
        return closing_;
    }
    BOOL IsConnecting() override { return connecting_; }

    // Runs the wait while another thread plays the clock: each time the GUI thread sleeps in
    // its loop, 20 ms pass. Returns how it ended; the panel's ticks then are in ticksAtEnd_.
    ConnectingWaitEnd WaitWithClock()
    {
        std::atomic<bool> done{false};
        const DWORD gui = GetCurrentThreadId();
        uint64_t since = BlockingWaitsBegun(gui);  // before the wait can block
        std::thread clock([&, since]() mutable {
            for (;;) {
                if (!WaitUntilBlocked(gui, since))
                    return;
                since = BlockingWaitsBegun(gui);
                const bool last = done;
                AdvanceClock(CONNECTING_TIMER_MS);
                if (last)
                    return;
            }
        });
        ConnectingWaitEnd end = WaitForConnectingAnimation(*this);
        ticksAtEnd_ = panel_ && panel_->m_hWnd ? panel_->GetTotalTicks() : -1;
        done = true;
        Sleep(1);  // the clock thread's last step wakes this and ends
        clock.join();
        Drain();
        return end;
    }

    // Whether the panel shows exactly the bitmap.
    bool Shows(UINT bitmapId)
    {
        UpdateWindow(panel_->m_hWnd);
        HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(bitmapId));
        auto expected = BitmapSurface(bitmap);
        auto shown = CaptureWindow(panel_->m_hWnd);
        DeleteObject(bitmap);
        return expected && shown && shown->pixels == expected->pixels;
    }

    HWND main_ = nullptr;
    HWND tree_ = nullptr;
    CWnd treeWnd_;
    std::unique_ptr<CConnectingDlg> panel_;
    std::vector<UINT> commands_;
    int ticksAtEnd_ = -1;
    std::function<void()> atTick10_;  // done once the panel has ticked ten times
    BOOL closing_ = FALSE;
    BOOL connecting_ = TRUE;
};

TEST_F(ConnectingDlgTest, RestsOnTheStillPictureInTheMiddleOfTheTree)
{
    EXPECT_FALSE(panel_->IsRunning());
    EXPECT_EQ(panel_->GetCurrentFrame(), CONNECTING_STILL_FRAME);
    RECT r{};
    GetWindowRect(panel_->m_hWnd, &r);
    RECT tree{};
    GetWindowRect(tree_, &tree);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 100);
    EXPECT_EQ(r.left - tree.left, (280 - 100) / 2);
    EXPECT_EQ(r.top - tree.top, (340 - 100) / 2);
    Tick(10);
    EXPECT_EQ(panel_->GetCurrentFrame(), CONNECTING_STILL_FRAME);  // frame 28 leads to itself
    EXPECT_TRUE(Shows(218));  // the still picture
    // Nothing changes at rest, so no timer wakes the program.
    EXPECT_FALSE(KillTimer(panel_->m_hWnd, CONNECTING_TIMER_ID));
}

TEST_F(ConnectingDlgTest, TheRingTurnsEveryFourTicksAndWrapsAround)
{
    panel_->Start();
    EXPECT_TRUE(panel_->IsRunning());
    EXPECT_FALSE(IsWindowEnabled(main_));  // the tree's parent waits while the ring turns
    EXPECT_EQ(panel_->GetCurrentFrame(), 0);
    // The first tick leaves frame 0 at once; then each frame shows for four ticks; frame 27
    // leads back to frame 0, never to the still picture.
    struct Step {
        int ticks;  // since Start
        int frame;
    } steps[] = {{1, 1}, {4, 1}, {5, 2}, {9, 3}, {105, 27}, {108, 27}, {109, 0}, {113, 1}};
    int done = 0;
    for (const Step& s : steps) {
        Tick(s.ticks - done);
        done = s.ticks;
        EXPECT_EQ(panel_->GetCurrentFrame(), s.frame) << s.ticks << " ticks";
        EXPECT_EQ(panel_->GetTotalTicks(), s.ticks);
    }
    EXPECT_TRUE(Shows(242));  // frame 1's bitmap

    panel_->Start();  // already running: nothing restarts
    EXPECT_EQ(panel_->GetTotalTicks(), 113);
    panel_->Stop();
    EXPECT_TRUE(IsWindowEnabled(main_));
    EXPECT_EQ(panel_->GetCurrentFrame(), CONNECTING_STILL_FRAME);
    Tick(8);
    EXPECT_EQ(panel_->GetCurrentFrame(), CONNECTING_STILL_FRAME);
    EXPECT_FALSE(KillTimer(panel_->m_hWnd, CONNECTING_TIMER_ID));  // stopped with the ring

    panel_->Start();  // and turns again when started again
    Tick(1);
    EXPECT_EQ(panel_->GetCurrentFrame(), 1);
}

TEST_F(ConnectingDlgTest, TheWaitLastsFiftyTicksWithoutNowait)
{
    ScopedFolder folder;
    EXPECT_EQ(WaitWithClock(), ConnectingWaitEnd::AnimationDone);
    EXPECT_EQ(ticksAtEnd_, CONNECTING_WAIT_TICKS);
    // The ring goes on after the wait until the main window stops it.
    EXPECT_TRUE(panel_->IsRunning());
    EXPECT_NE(panel_->GetCurrentFrame(), CONNECTING_STILL_FRAME);
}

TEST_F(ConnectingDlgTest, NowaitEndsTheWaitAtOnceAndLeaksNothing)
{
    ScopedFolder folder;
    folder.AddNoWait();
    EXPECT_EQ(WaitForConnectingAnimation(*this), ConnectingWaitEnd::AnimationDone);
    EXPECT_EQ(panel_->GetTotalTicks(), 0);
    EXPECT_TRUE(panel_->IsRunning());  // started all the same: the user sees the attempt
    const size_t before = OpenDescriptors();
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(panel_->IsAnimationDone());
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ConnectingDlgTest, TheWaitEndsEarly)
{
    struct Case {
        const char* what;
        std::function<void()> atTick10;
        ConnectingWaitEnd end;
    } cases[] = {
        {"the connection is no longer being made", [this] { connecting_ = FALSE; },
         ConnectingWaitEnd::NotConnecting},
        {"the program is closing", [this] { closing_ = TRUE; }, ConnectingWaitEnd::Closing},
        {"the panel is hidden", [this] { panel_->DestroyWindow(); }, ConnectingWaitEnd::PanelGone},
        {"the panel is stopped", [this] { panel_->Stop(); }, ConnectingWaitEnd::PanelGone},
    };
    ScopedFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!panel_->m_hWnd) {
            panel_ = std::make_unique<CConnectingDlg>(&treeWnd_, kReloginCommand, main_);
            ASSERT_TRUE(panel_->CreatePanel());
        }
        panel_->Stop();
        closing_ = FALSE;
        connecting_ = TRUE;
        // Ten ticks into the wait, something else happens in the nested loop. (Tied to the
        // panel's own ticks, not to a second timer due at the same moment, whose order against
        // the panel's timer the test cannot know.)
        atTick10_ = c.atTick10;
        EXPECT_EQ(WaitWithClock(), c.end);
        if (panel_->m_hWnd) {
            EXPECT_EQ(ticksAtEnd_, 10);
        }
        EXPECT_TRUE(IsWindowEnabled(main_) || panel_->IsRunning());
    }
}

TEST_F(ConnectingDlgTest, WithNoConnectionTheWaitEndsAtOnce)
{
    // The connection module's own state: nothing is connecting in this program.
    struct RealConnection : IConnectingWaitHost {
        CConnectingDlg* panel;
        CConnectingDlg* GetSignInPanel() override { return panel; }
        BOOL IsClosing() override { return FALSE; }
    } host;
    host.panel = panel_.get();
    ScopedFolder folder;
    EXPECT_EQ(WaitForConnectingAnimation(host), ConnectingWaitEnd::NotConnecting);
}

TEST_F(ConnectingDlgTest, AClickOnThePanelAsksToSignInAgain)
{
    struct Case {
        const char* what;
        POINT release;  // client point of the panel
        bool posted;
    } cases[] = {
        {"middle", {50, 50}, true},
        {"top left corner", {0, 0}, true},
        {"bottom right edge", {100, 100}, true},
        {"left of it", {-1, 50}, false},
        {"below it", {50, 101}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commands_.clear();
        // The press on the panel holds the mouse, so the release comes to the panel wherever it is.
        InjectMouseAt(panel_->m_hWnd, WM_LBUTTONDOWN, POINT{50, 50}, 1);
        SetCapture(panel_->m_hWnd);
        InjectMouseAt(panel_->m_hWnd, WM_LBUTTONUP, c.release);
        ReleaseCapture();
        Drain();
        EXPECT_EQ(commands_, c.posted ? std::vector<UINT>{kReloginCommand} : std::vector<UINT>{});
    }
}

TEST_F(ConnectingDlgTest, TheHandShowsOnlyAtRest)
{
    SetCursor(nullptr);
    SendMessageA(panel_->m_hWnd, WM_SETCURSOR, WPARAM(panel_->m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), g_hHandCursor);
    panel_->Start();
    SetCursor(nullptr);
    SendMessageA(panel_->m_hWnd, WM_SETCURSOR, WPARAM(panel_->m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_NE(GetCursor(), g_hHandCursor);
}

TEST_F(ConnectingDlgTest, DestroyingARunningPanelGivesTheWindowBack)
{
    panel_->Start();
    Tick(3);
    EXPECT_FALSE(IsWindowEnabled(main_));
    panel_->DestroyWindow();
    EXPECT_TRUE(IsWindowEnabled(main_));
    EXPECT_FALSE(panel_->IsRunning());
    EXPECT_EQ(panel_->GetTotalTicks(), 0);
    Tick(3);  // its timer is gone with it
}

TEST_F(ConnectingDlgTest, EnterClosesThePanel)
{
    SetFocus(panel_->m_hWnd);
    InjectKey(panel_->m_hWnd, WM_KEYDOWN, VK_RETURN);
    Drain();
    EXPECT_FALSE(IsWindow(panel_->m_hWnd));
}

TEST_F(ConnectingDlgTest, Screenshots)
{
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string folder = dir && *dir ? dir : ::testing::TempDir();
    UpdateWindow(panel_->m_hWnd);
    EXPECT_TRUE(SaveWindowPng(panel_->m_hWnd, folder + "/sign_in_panel.png"));
    panel_->Start();
    Tick(30);
    UpdateWindow(panel_->m_hWnd);
    EXPECT_TRUE(SaveWindowPng(panel_->m_hWnd, folder + "/sign_in_panel_connecting.png"));
}

}  // namespace
