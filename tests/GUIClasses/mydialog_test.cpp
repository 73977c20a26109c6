/*
 * Tests CMyDialog's skin through CSkinTestDialog, a subclass whose bitmaps encode where each pixel
 * was cut from, so a captured pixel tells which look was painted at a place. The fixture creates
 * the dialog modeless from an in-memory template on a headless display. It fills the hand-cursor
 * and tooltip-window globals and pumps through AfxPreTranslateMessage after every injected mouse
 * event. Tests walk the button state machine, with capture loss and double clicks, then the
 * cursor, hover and mouse-leave, and command states read at each move. Others cover dragging and
 * the right-click system menu, painting and its failure paths, tooltips, control colours,
 * destruction, and a run under SDL's dummy or offscreen driver.
 */
#include "GUIClasses/MyDialog.h"

#include "platform/controls/menu.h"
#include "platform/display/paint.h"
#include "platform/win/backend.h"
#include "platform/gdi/surface.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

using namespace velor::platform;

namespace {

// Resources are found under VELOR_SOURCE_DIR, or under the working directory when it is unset.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

// Whole-dialog bitmaps whose pixels tell where they were cut from: (x, y) holds (r, g, x + y).
void MakeLook(CBitmap& bitmap, BYTE r, BYTE g)
{
    // Each look is 120x90, the size the dialog takes from its background. x + y peaks at 119+89 =
    // 208, so the mask never changes a value here.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    bitmap.Attach(CreateCompatibleBitmap(screen, 120, 90));
    HGDIOBJ old = SelectObject(dc, bitmap.m_hObject);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            SetPixel(dc, x, y, RGB(r, g, (x + y) & 0xFF));
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

// The expected colour at (x, y) of the look made with red r and green g.
COLORREF Look(BYTE r, BYTE g, int x, int y) { return RGB(r, g, (x + y) & 0xFF); }

// Indexes of the five records in the order LayoutSkin adds them, shared by kIds and kRects.
enum Button { kNormal, kFireOnPress, kCheckedToggle, kGrayed, kDisabledRecord };
const UINT kIds[] = {101, 102, 103, 104, 105};
// Every button is 20x20, and the rectangles exclude their right and bottom edges.
const RECT kRects[] = {{10, 10, 30, 30}, {40, 10, 60, 30}, {70, 10, 90, 30}, {10, 40, 30, 60}, {40, 40, 60, 60}};

class CSkinTestDialog : public CMyDialog {
public:
    CSkinTestDialog() : CMyDialog(0, nullptr)
    {
        MakeLook(background, 10, 10);
        MakeLook(hover, 0, 200);
        MakeLook(pressed, 200, 0);
        MakeLook(grayed, 90, 90);
        MakeLook(disabled, 0, 0);
    }
    // The looks differ only in red and green: background 10/10, hover 0/200, pressed 200/0, grayed
    // 90/90 and disabled 0/0.
    CBitmap background, hover, pressed, grayed, disabled;
    bool withBackground = true;
    bool withLooks = true;
    // Command 104 starts disabled, so the kGrayed record paints grayed while the record itself
    // stays enabled.
    std::set<UINT> disabledCommands{104};
    std::vector<UINT> commands;
    // destroys counts WM_NCDESTROY; the drawExtra fields record what DrawExtra saw and how often
    // it ran.
    int destroys = 0;
    bool drawExtraSawFrame = false;
    int drawExtraCalls = 0;

    // The flags, set by Open before creation, let a test take away the background or all four
    // button looks.
    CBitmap* GetBackgroundBitmap() override { return withBackground ? &background : nullptr; }
    CBitmap* GetHoverBitmap() override { return withLooks ? &hover : nullptr; }
    CBitmap* GetPressedBitmap() override { return withLooks ? &pressed : nullptr; }
    CBitmap* GetGrayedBitmap() override { return withLooks ? &grayed : nullptr; }
    CBitmap* GetDisabledBitmap() override { return withLooks ? &disabled : nullptr; }
    // A test edits disabledCommands, and the change shows at the next mouse move, when command
    // states are read again.
    BOOL IsCommandEnabled(UINT id) override { return !disabledCommands.count(id); }
    void LayoutSkin() override
    {
        // kFireOnPress passes TRUE as the sixth argument and sends its command at press and again
        // at release. kCheckedToggle passes TRUE as the second and fourth and shows the pressed
        // look with no hover. The two nullptr tips leave those records without a tooltip tool.
        AddSkinButton(kIds[kNormal], FALSE, kRects[kNormal], FALSE, TRUE, FALSE, 0, "first");
        AddSkinButton(kIds[kFireOnPress], FALSE, kRects[kFireOnPress], FALSE, TRUE, TRUE, 0, nullptr);
        AddSkinButton(kIds[kCheckedToggle], TRUE, kRects[kCheckedToggle], TRUE, TRUE, FALSE, 0, nullptr);
        AddSkinButton(kIds[kGrayed], FALSE, kRects[kGrayed], FALSE, TRUE, FALSE, 0, "grayed");
        AddSkinButton(kIds[kDisabledRecord], FALSE, kRects[kDisabledRecord], FALSE, TRUE, FALSE, 0, "off");
        // Disables the record itself, unlike a disabled command: the record shows the disabled
        // look and registers no tool.
        m_SkinButtons[kDisabledRecord].Enable(FALSE);
        // Presses in these rectangles neither drag the window nor open its system menu, though no
        // button is there.
        m_rcNoDrag1 = RECT{70, 40, 110, 80};
        m_rcNoDrag2 = RECT{0, 70, 20, 90};
    }
    void DrawExtra(CDC*, CDC* memoryDC) override
    {
        ++drawExtraCalls;
        // Last before the copy: the frame is already drawn.
        drawExtraSawFrame = memoryDC->GetPixel(1, 40) == RGB(255, 255, 255);
        // A mark that the paint and SDL tests find in the window, proving DrawExtra draws into the
        // memory DC that gets copied.
        memoryDC->SetPixel(100, 60, RGB(1, 2, 3));
    }
    std::function<void(UINT)> onCommand;  // acts on a command, e.g. ends the window
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // Logged before the base handles it, so the log also holds commands whose handler destroys
        // the dialog.
        commands.push_back(LOWORD(wParam));
        if (onCommand)
            onCommand(LOWORD(wParam));
        return CMyDialog::OnCommand(wParam, lParam);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // WM_NCDESTROY comes once per destruction, so destroys exposes a double destroy.
        if (message == WM_NCDESTROY)
            ++destroys;  // one per real destruction
        return CMyDialog::WindowProc(message, wParam, lParam);
    }
};

class MyDialogTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        UseHeadlessDisplay();
        SetResourceFolder(SourceDir() + "/resources");
        // Resource 219 is the hand shown over live buttons. The global tooltip window receives the
        // dialog's tools.
        g_hHandCursor = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(219));
        velor::controls::RegisterTooltipClass();
        g_hToolTipWnd = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                        0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // Drops popup menus recorded by earlier tests.
        velor::controls::ClearPopupMenus();
        // A visible 50x50 popup template at (100,100). With a background the dialog takes the
        // bitmap's 120x90 size instead.
        t_.x = 100;
        t_.y = 100;
        t_.cx = 50;
        t_.cy = 50;
        t_.style = WS_POPUP | WS_VISIBLE;
    }
    void TearDown() override
    {
        // The dialog goes before the tooltip window it registered tools with.
        dlg_.reset();
        DestroyWindow(g_hToolTipWnd);
        g_hToolTipWnd = nullptr;
        WinThreadTest::TearDown();
    }
    CSkinTestDialog& Open(bool background = true, bool looks = true)
    {
        dlg_ = std::make_unique<CSkinTestDialog>();
        dlg_->withBackground = background;
        dlg_->withLooks = looks;
        // Builds the modeless dialog from t_; the pump then delivers the creation-time messages.
        EXPECT_TRUE(dlg_->CreateIndirect(&t_, nullptr));
        Pump();
        return *dlg_;
    }
    void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Each message passes AfxPreTranslateMessage first, and only those it leaves are
            // translated and dispatched.
            if (!AfxPreTranslateMessage(&m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
    }
    void Mouse(UINT message, int x, int y)
    {
        // wParam 1 marks the left button held, both for presses and for moves while some window
        // has the capture.
        WPARAM keys = message == WM_LBUTTONDOWN || (message == WM_MOUSEMOVE && GetCapture()) ? 1 : 0;
        InjectMouseAt(dlg_->m_hWnd, message, POINT{x, y}, keys);
        Pump();
    }
    COLORREF Pixel(int x, int y)
    {
        auto s = CaptureWindow(dlg_->m_hWnd);
        // Captures the whole window on each call, so the pixel reflects the latest paint.
        return ColorFromPixel(s->At(x, y));
    }
    int State(Button b) { return dlg_->m_SkinButtons[b].nState; }
    velor::controls::TooltipState Tips()
    {
        velor::controls::TooltipState s;
        // Reads the tools currently registered with the global tooltip window.
        velor::controls::GetTooltipState(g_hToolTipWnd, s);
        return s;
    }
    DialogTemplate t_;
    std::unique_ptr<CSkinTestDialog> dlg_;
};

}  // namespace

// Steps of the state machine that are not mouse messages: another window of the thread takes
// the capture (as a box opened over the dialog or a drag elsewhere does) or gives it back, or
// the next command takes it from inside its own handler (a box opened by push-to-talk).
constexpr UINT kOtherTakesCapture = WM_APP + 1;
constexpr UINT kOtherReleasesCapture = WM_APP + 2;
constexpr UINT kNextCommandTakesCapture = WM_APP + 3;

// The button state machine, driven by mouse messages through the pump.
TEST_F(MyDialogTest, ButtonStateMachine)
{
    struct Step {
        UINT message;
        int x, y;
    };
    // Each case lists steps, the state the button must end in and the exact commands sent. A
    // fire-on-press button logs its id at press and at release, so a full click gives it twice.
    struct Case {
        const char* what;
        Button button;
        std::vector<Step> steps;
        int finalState;
        std::vector<UINT> commands;
    } cases[] = {
        {"press, move out, release outside: nothing", kNormal,
         {{WM_LBUTTONDOWN, 20, 20}, {WM_MOUSEMOVE, 100, 85}, {WM_LBUTTONUP, 100, 85}}, SKIN_STATE_NORMAL, {}},
        {"press, release elsewhere with no move between: normal look again, nothing", kNormal,
         {{WM_LBUTTONDOWN, 20, 20}, {WM_LBUTTONUP, 100, 85}}, SKIN_STATE_NORMAL, {}},
        {"press, out, back in, release: one command", kNormal,
         {{WM_LBUTTONDOWN, 20, 20}, {WM_MOUSEMOVE, 100, 85}, {WM_MOUSEMOVE, 21, 21}, {WM_LBUTTONUP, 21, 21}}, SKIN_STATE_NORMAL, {101}},
        {"fire on press: on press and again on release outside", kFireOnPress,
         {{WM_LBUTTONDOWN, 50, 20}, {WM_MOUSEMOVE, 100, 85}, {WM_LBUTTONUP, 100, 85}}, SKIN_STATE_NORMAL, {102, 102}},
        // The program's classes ask for double clicks: a quick second press is a press too.
        {"a double click: two commands", kNormal,
         {{WM_LBUTTONDOWN, 20, 20}, {WM_LBUTTONUP, 20, 20}, {WM_LBUTTONDBLCLK, 20, 20}, {WM_LBUTTONUP, 20, 20}}, SKIN_STATE_NORMAL,
         {101, 101}},
        {"fire on press, a double click: press and release twice", kFireOnPress,
         {{WM_LBUTTONDOWN, 50, 20}, {WM_LBUTTONUP, 50, 20}, {WM_LBUTTONDBLCLK, 50, 20}, {WM_LBUTTONUP, 50, 20}}, SKIN_STATE_NORMAL,
         {102, 102, 102, 102}},
        {"hover look", kNormal, {{WM_MOUSEMOVE, 15, 15}}, SKIN_STATE_HOVER, {}},
        {"hover ends when the pointer leaves the button", kNormal, {{WM_MOUSEMOVE, 15, 15}, {WM_MOUSEMOVE, 100, 5}}, SKIN_STATE_NORMAL, {}},
        {"checked toggle takes no hover", kCheckedToggle, {{WM_MOUSEMOVE, 80, 20}}, SKIN_STATE_NORMAL, {}},
        {"checked toggle click fires", kCheckedToggle, {{WM_LBUTTONDOWN, 80, 20}, {WM_LBUTTONUP, 80, 20}}, SKIN_STATE_NORMAL, {103}},
        {"grayed: neither hovered nor pressed", kGrayed,
         {{WM_MOUSEMOVE, 20, 50}, {WM_LBUTTONDOWN, 20, 50}, {WM_LBUTTONUP, 20, 50}}, SKIN_STATE_GRAYED, {}},
        {"disabled record: no hover, no press", kDisabledRecord,
         {{WM_MOUSEMOVE, 50, 50}, {WM_LBUTTONDOWN, 50, 50}, {WM_LBUTTONUP, 50, 50}}, SKIN_STATE_NORMAL, {}},
        // Losing the capture while held ends the press as a release away from the button would.
        {"capture taken while held, release goes to the taker: normal look, nothing", kNormal,
         {{WM_LBUTTONDOWN, 20, 20}, {kOtherTakesCapture, 0, 0}, {WM_LBUTTONUP, 20, 20}, {kOtherReleasesCapture, 0, 0}}, SKIN_STATE_NORMAL, {}},
        {"capture taken while held, then a release over the button: nothing", kNormal,
         {{WM_LBUTTONDOWN, 20, 20}, {kOtherTakesCapture, 0, 0}, {kOtherReleasesCapture, 0, 0}, {WM_LBUTTONUP, 20, 20}}, SKIN_STATE_NORMAL, {}},
        {"capture taken while held, then the pointer over the button: hover look again", kNormal,
         {{WM_LBUTTONDOWN, 20, 20}, {kOtherTakesCapture, 0, 0}, {kOtherReleasesCapture, 0, 0}, {WM_MOUSEMOVE, 15, 15}}, SKIN_STATE_HOVER, {}},
        {"fire on press, capture taken while held: its release once, at the loss", kFireOnPress,
         {{WM_LBUTTONDOWN, 50, 20}, {kOtherTakesCapture, 0, 0}, {WM_LBUTTONUP, 50, 20}, {kOtherReleasesCapture, 0, 0}}, SKIN_STATE_NORMAL,
         {102, 102}},
        {"fire on press, capture taken while held, then a release over it: no second release", kFireOnPress,
         {{WM_LBUTTONDOWN, 50, 20}, {kOtherTakesCapture, 0, 0}, {kOtherReleasesCapture, 0, 0}, {WM_LBUTTONUP, 50, 20}}, SKIN_STATE_NORMAL,
         {102, 102}},
        {"fire on press whose press command takes the capture: its release once", kFireOnPress,
         {{kNextCommandTakesCapture, 0, 0}, {WM_LBUTTONDOWN, 50, 20}, {WM_LBUTTONUP, 50, 20}, {kOtherReleasesCapture, 0, 0}},
         0, {102, 102}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        // Stands in as the thread's other window, which takes and gives back the capture.
        HWND other = velor::testing::CreateTestWindow(nullptr);
        bool commandTookCapture = false;
        for (const Step& s : c.steps) {
            if (s.message == kOtherTakesCapture) {
                SetCapture(other);
            } else if (s.message == kOtherReleasesCapture) {
                ASSERT_EQ(GetCapture(), other);
                ReleaseCapture();
            } else if (s.message == kNextCommandTakesCapture) {
                // Installed as a step so it acts from the next command on, and it takes the
                // capture only once.
                dlg_->onCommand = [&commandTookCapture, other](UINT) {
                    if (!commandTookCapture) {
                        commandTookCapture = true;
                        SetCapture(other);
                    }
                };
            } else {
                Mouse(s.message, s.x, s.y);
            }
        }
        // Whatever took the capture, nothing stays pressed and no window holds the capture at the
        // end.
        EXPECT_EQ(State(c.button), c.finalState);
        EXPECT_EQ(dlg_->commands, c.commands);
        EXPECT_EQ(dlg_->m_nPressedButton, -1);
        EXPECT_EQ(GetCapture(), nullptr);
        // Each case runs in a new dialog, so states and logs start clean.
        dlg_.reset();
        DestroyWindow(other);
    }
}

TEST_F(MyDialogTest, PressedLookFollowsThePointerWhileCaptured)
{
    Open();
    Mouse(WM_LBUTTONDOWN, 20, 20);
    EXPECT_EQ(State(kNormal), SKIN_STATE_PRESSED);
    // A press captures the mouse to the dialog, so moves outside still reach it.
    EXPECT_EQ(GetCapture(), dlg_->m_hWnd);
    EXPECT_EQ(Pixel(20, 20), Look(200, 0, 20, 20));
    Mouse(WM_MOUSEMOVE, 100, 85);
    EXPECT_EQ(State(kNormal), SKIN_STATE_NORMAL);
    // Moving off while held gives back the normal state and the background's pixels. Moving in
    // again restores the pressed look.
    EXPECT_EQ(Pixel(20, 20), Look(10, 10, 20, 20));
    Mouse(WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(State(kNormal), SKIN_STATE_PRESSED);
    // A mouse-leave while a button is held changes nothing.
    SendMessageA(dlg_->m_hWnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(State(kNormal), SKIN_STATE_PRESSED);
    Mouse(WM_LBUTTONUP, 20, 20);
    EXPECT_EQ(dlg_->commands, std::vector<UINT>{101});
}

TEST_F(MyDialogTest, CursorIsTheHandOverLiveButtonsOnly)
{
    Open();
    Mouse(WM_MOUSEMOVE, 15, 15);
    // Hand over a live button, arrow over free space.
    EXPECT_EQ(GetCursor(), g_hHandCursor);
    Mouse(WM_MOUSEMOVE, 100, 5);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
    Mouse(WM_MOUSEMOVE, 80, 20);  // checked toggle: hand, no hover look
    EXPECT_EQ(GetCursor(), g_hHandCursor);
    Mouse(WM_MOUSEMOVE, 100, 5);
    Mouse(WM_MOUSEMOVE, 20, 50);  // grayed
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
    // The hovered button's command turns disabled under a resting pointer: grayed, no hand.
    Mouse(WM_MOUSEMOVE, 100, 5);
    Mouse(WM_MOUSEMOVE, 15, 15);
    ASSERT_EQ(GetCursor(), g_hHandCursor);
    dlg_->disabledCommands.insert(101);
    Mouse(WM_MOUSEMOVE, 16, 16);
    // The one-pixel move re-reads command states: button 0 grays and loses the hand.
    EXPECT_EQ(State(kNormal), SKIN_STATE_GRAYED);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
}

TEST_F(MyDialogTest, MouseLeaveGivesTheHoverButtonItsStateBack)
{
    Open();
    Mouse(WM_MOUSEMOVE, 15, 15);
    ASSERT_EQ(State(kNormal), SKIN_STATE_HOVER);
    EXPECT_EQ(dlg_->m_nHoverButton, 0);
    EXPECT_TRUE(MouseTrackingFlags(dlg_->m_hWnd) & TME_LEAVE);
    // A move reported off every window triggers the leave. Hover drops to -1 and the tracking flag
    // clears.
    InjectMouse(WM_MOUSEMOVE, POINT{900, 700});  // off every window
    Pump();
    EXPECT_EQ(State(kNormal), SKIN_STATE_NORMAL);
    EXPECT_EQ(dlg_->m_nHoverButton, -1);
    EXPECT_EQ(dlg_->m_bTrackingMouseLeave, 0);
}

TEST_F(MyDialogTest, CommandStatesAreReadAtEveryMove)
{
    Open();
    // Replacing the set also re-enables 104, so at the next move kGrayed returns to normal while
    // button 0 grays.
    dlg_->disabledCommands = {101};
    Mouse(WM_MOUSEMOVE, 100, 5);
    EXPECT_EQ(State(kNormal), SKIN_STATE_GRAYED);
    EXPECT_EQ(State(kGrayed), SKIN_STATE_NORMAL);
    dlg_->disabledCommands.clear();
    Mouse(WM_MOUSEMOVE, 100, 6);
    EXPECT_EQ(State(kNormal), SKIN_STATE_NORMAL);

    // A held button whose command turns disabled grays at the next move and fires nothing.
    Mouse(WM_LBUTTONDOWN, 20, 20);
    ASSERT_EQ(State(kNormal), SKIN_STATE_PRESSED);
    dlg_->disabledCommands = {101};
    Mouse(WM_MOUSEMOVE, 21, 21);
    EXPECT_EQ(State(kNormal), SKIN_STATE_GRAYED);
    // The grayed look comes from the grayed bitmap. The release then sends nothing and frees the
    // capture.
    EXPECT_EQ(Pixel(20, 20), Look(90, 90, 20, 20));
    Mouse(WM_LBUTTONUP, 21, 21);
    EXPECT_EQ(State(kNormal), SKIN_STATE_GRAYED);
    EXPECT_TRUE(dlg_->commands.empty());
    EXPECT_EQ(GetCapture(), nullptr);
    // So does a held button whose record is disabled.
    dlg_->disabledCommands.clear();
    Mouse(WM_MOUSEMOVE, 100, 5);
    Mouse(WM_LBUTTONDOWN, 20, 20);
    ASSERT_EQ(State(kNormal), SKIN_STATE_PRESSED);
    // A record disabled while held ends in the normal state, not grayed, and fires nothing.
    dlg_->m_SkinButtons[kNormal].Enable(FALSE);
    Mouse(WM_MOUSEMOVE, 21, 21);
    Mouse(WM_LBUTTONUP, 21, 21);
    EXPECT_EQ(State(kNormal), SKIN_STATE_NORMAL);
    EXPECT_TRUE(dlg_->commands.empty());
    // A fire-on-press button still sends its release: it ends what the press began.
    Mouse(WM_LBUTTONDOWN, 50, 20);
    // Disabling 102 while held grays the button, but its release is still logged, after the press.
    dlg_->disabledCommands = {101, 102};
    Mouse(WM_MOUSEMOVE, 51, 21);
    EXPECT_EQ(State(kFireOnPress), SKIN_STATE_GRAYED);
    Mouse(WM_LBUTTONUP, 51, 21);
    EXPECT_EQ(dlg_->commands, (std::vector<UINT>{102, 102}));
}

TEST_F(MyDialogTest, LeftPressDragsOnlyFromFreeSpots)
{
    struct Case {
        const char* what;
        int x, y;
        // moves is how many window moves a left press must request; only free space gives one.
        int moves;
    } cases[] = {
        {"free spot", 100, 5, 1},
        {"first no-drag rectangle", 80, 50, 0},
        {"second no-drag rectangle", 5, 80, 0},
        {"a button", 20, 20, 0},
        {"a grayed button", 20, 50, 0},
        {"a disabled record", 50, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        Mouse(WM_LBUTTONDOWN, c.x, c.y);
        Mouse(WM_LBUTTONUP, c.x, c.y);
        // MoveRequests counts the moves the dialog started for the press.
        EXPECT_EQ(MoveRequests(dlg_->m_hWnd), c.moves);
        dlg_.reset();
    }
}

TEST_F(MyDialogTest, RightClickShowsTheTrimmedSystemMenuOnFreeSpotsOnly)
{
    Open();
    // Right clicks on a button and on a no-drag rectangle show no menu.
    Mouse(WM_RBUTTONDOWN, 20, 20);
    Mouse(WM_RBUTTONUP, 20, 20);
    Mouse(WM_RBUTTONDOWN, 80, 50);
    Mouse(WM_RBUTTONUP, 80, 50);
    EXPECT_TRUE(velor::controls::ShownPopupMenus().empty());

    // The scripted answer becomes the menu's result; with TPM_RETURNCMD the dialog then carries
    // out the chosen command.
    velor::controls::ScriptPopupMenuAnswer(SC_MINIMIZE);
    Mouse(WM_RBUTTONDOWN, 100, 5);
    Mouse(WM_RBUTTONUP, 100, 5);
    auto shown = velor::controls::ShownPopupMenus();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].flags, UINT(TPM_RETURNCMD | TPM_RIGHTBUTTON));
    // The shown system menu keeps minimize and move enabled and grays restore and size.
    HMENU menu = GetSystemMenu(dlg_->m_hWnd, FALSE);
    EXPECT_EQ(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(menu, SC_MOVE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    EXPECT_EQ(GetMenuState(menu, SC_SIZE, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    EXPECT_TRUE(IsIconic(dlg_->m_hWnd));  // the chosen command was carried out
    // The flag set by the right press on free space is cleared once the menu is done.
    EXPECT_EQ(dlg_->m_bRightPressOnFreeSpot, 0);
}

// Unscripted, the system menu is a real popup: the keyboard drives it (a posted Down selects
// Restore, which is grayed; Down again Move, Escape closes), and nothing aborts for a missing script.
TEST_F(MyDialogTest, RightClickOnAFreeSpotRunsTheRealSystemMenu)
{
    Open();
    // With no unscripted handler, the real popup runs its own keyboard loop.
    velor::controls::SetUnscriptedPopupMenuHandler(nullptr);
    auto rightClickThen = [this](std::initializer_list<WPARAM> keys) {
        // wParam 2 marks the right button held during the press.
        InjectMouseAt(dlg_->m_hWnd, WM_RBUTTONDOWN, POINT{100, 5}, 2);
        InjectMouseAt(dlg_->m_hWnd, WM_RBUTTONUP, POINT{100, 5});
        for (WPARAM k : keys)
            PostMessageA(dlg_->m_hWnd, WM_KEYDOWN, k, 1);
        Pump();
    };
    rightClickThen({VK_DOWN, VK_ESCAPE});
    auto shown = velor::controls::ShownPopupMenus();
    ASSERT_EQ(shown.size(), 1u);
    // Escape gives answer 0, so nothing is carried out and no menu window stays open.
    EXPECT_EQ(shown[0].answer, 0u);
    EXPECT_FALSE(IsIconic(dlg_->m_hWnd));
    EXPECT_TRUE(velor::controls::OpenPopupMenuWindows().empty());

    // Minimize by its mnemonic.
    rightClickThen({'N'});
    EXPECT_TRUE(IsIconic(dlg_->m_hWnd));
}

TEST_F(MyDialogTest, NextDialogControlHasNoEffect)
{
    Open();
    HWND focus = GetFocus();
    // WM_NEXTDLGCTL returns 0 and moves no focus.
    EXPECT_EQ(SendMessageA(dlg_->m_hWnd, WM_NEXTDLGCTL, 0, 0), 0);
    EXPECT_EQ(GetFocus(), focus);
}

TEST_F(MyDialogTest, PaintCutsEveryLookFromItsBitmapAndDrawsTheFrameThenTheExtra)
{
    Open();
    RECT client;
    GetClientRect(dlg_->m_hWnd, &client);
    EXPECT_EQ(client.right, 120);  // the window took the background's size
    EXPECT_EQ(client.bottom, 90);
    Mouse(WM_MOUSEMOVE, 15, 15);   // hover look on the first button
    // Each expected pixel names the look by its red and green. The coordinates are the same in
    // every look, so a look is cut from its bitmap at the button's own place.
    EXPECT_EQ(Pixel(105, 30), Look(10, 10, 105, 30));   // background
    EXPECT_EQ(Pixel(15, 15), Look(0, 200, 15, 15));      // hover, from the same place
    EXPECT_EQ(Pixel(29, 29), Look(0, 200, 29, 29));
    EXPECT_EQ(Pixel(30, 30), Look(10, 10, 30, 30));      // right and bottom edges excluded
    EXPECT_EQ(Pixel(75, 15), Look(200, 0, 75, 15));      // checked toggle: pressed look
    EXPECT_EQ(Pixel(15, 45), Look(90, 90, 15, 45));      // grayed
    EXPECT_EQ(Pixel(45, 45), Look(0, 0, 45, 45));        // disabled record
    EXPECT_EQ(Pixel(45, 15), Look(10, 10, 45, 15));      // state 0: the background's picture
    // The inset frame: white left and top, then the shadow on the right and bottom.
    const COLORREF white = RGB(255, 255, 255), shadow = 0x5D735A;
    EXPECT_EQ(Pixel(1, 50), white);
    EXPECT_EQ(Pixel(50, 1), white);
    EXPECT_EQ(Pixel(1, 89), white);
    EXPECT_EQ(Pixel(118, 50), shadow);
    EXPECT_EQ(Pixel(50, 88), shadow);
    EXPECT_EQ(Pixel(50, 87), shadow);
    EXPECT_EQ(Pixel(1, 87), shadow);
    EXPECT_EQ(Pixel(119, 87), Look(10, 10, 119, 87));
    EXPECT_EQ(Pixel(0, 0), Look(10, 10, 0, 0));
    // DrawExtra saw the finished frame, and its mark reached the window.
    EXPECT_TRUE(dlg_->drawExtraSawFrame);
    EXPECT_EQ(Pixel(100, 60), RGB(1, 2, 3));
}

TEST_F(MyDialogTest, WithoutLooksButtonsStillFireAndWithoutBackgroundTheFillShows)
{
    Open(false, false);
    RECT client;
    GetClientRect(dlg_->m_hWnd, &client);
    // Without a background the template's 50-pixel width is kept.
    EXPECT_EQ(client.right, 50);  // keeps the template's size
    // The fill is the system button-face colour, and with no looks every button state shows it
    // too.
    EXPECT_EQ(Pixel(20, 20), GetSysColor(COLOR_BTNFACE));
    Mouse(WM_MOUSEMOVE, 45, 45);
    EXPECT_EQ(Pixel(45, 45), GetSysColor(COLOR_BTNFACE));  // no disabled look either
    Mouse(WM_LBUTTONDOWN, 20, 20);
    EXPECT_EQ(Pixel(20, 20), GetSysColor(COLOR_BTNFACE));
    Mouse(WM_LBUTTONUP, 20, 20);
    EXPECT_EQ(dlg_->commands, std::vector<UINT>{101});
}

TEST_F(MyDialogTest, APaintWhoseBitmapCannotBeMadeIsSkipped)
{
    Open();
    GdiObjectCounts before = CountGdiObjects();
    int calls = dlg_->drawExtraCalls;
    // One bitmap creation fails, so the whole paint is skipped: DrawExtra does not run and no GDI
    // object is left behind. The next paint runs normally.
    FailNextGdiCreations(GdiFailure::kBitmap, 1);
    InvalidateRect(dlg_->m_hWnd, nullptr, FALSE);
    Pump();
    EXPECT_TRUE(IsWindow(dlg_->m_hWnd));
    EXPECT_EQ(dlg_->drawExtraCalls, calls);
    EXPECT_EQ(CountGdiObjects().Total(), before.Total());
    InvalidateRect(dlg_->m_hWnd, nullptr, FALSE);
    Pump();
    EXPECT_EQ(dlg_->drawExtraCalls, calls + 1);
}

TEST_F(MyDialogTest, ABlitWithoutMemoryDCReportsAndPaintingGoesOn)
{
    Open();
    namespace fs = std::filesystem;
    char exe[1024];
    // Reports go to an ErrorReport folder beside the executable; backslashes are turned into '/'
    // for std::filesystem.
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string path(exe);
    for (char& ch : path)
        if (ch == '\\')
            ch = '/';
    fs::path reports = fs::path(path).parent_path() / "ErrorReport";
    // Counts the existing reports so the check needs exactly one new one.
    size_t before = fs::exists(reports) ? size_t(std::distance(fs::directory_iterator(reports), {})) : 0;
    // The paint's own memory DC is made; the background blit's is not.
    FailNextGdiCreations(GdiFailure::kDC, 1, 2);
    int calls = dlg_->drawExtraCalls;
    InvalidateRect(dlg_->m_hWnd, nullptr, FALSE);
    Pump();
    // The failed blit writes one report, yet the paint still reaches DrawExtra.
    EXPECT_EQ(dlg_->drawExtraCalls, calls + 1);
    ASSERT_TRUE(fs::exists(reports));
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(reports), {})), before + 1);
}

TEST_F(MyDialogTest, BadIndexesAreIgnored)
{
    Open();
    // -1, -7, 5 (one past the last of five records) and 100 are out of range, and every call is a
    // no-op.
    for (int index : {-1, -7, 5, 100}) {
        EXPECT_EQ(dlg_->SetButtonState(index, SKIN_STATE_HOVER, SKIN_SAVE_OLD), 0);
        dlg_->SetHoverButton(index);
        dlg_->PressButton(index);
    }
    EXPECT_EQ(dlg_->m_nHoverButton, -1);
    EXPECT_EQ(dlg_->m_nPressedButton, -1);
    // SetButtonState returns 0 when nothing changed and 1 when the state changed.
    EXPECT_EQ(dlg_->SetButtonState(0, SKIN_STATE_NORMAL, SKIN_KEEP_SAVED), 0);  // same state: no change
    EXPECT_EQ(dlg_->SetButtonState(0, SKIN_STATE_HOVER, SKIN_SAVE_OLD), 1);
}

TEST_F(MyDialogTest, TooltipToolsFollowTheRecords)
{
    Open();
    auto tips = Tips();
    ASSERT_EQ(tips.tools.size(), 2u);  // "first" and "grayed"; the disabled record has none
    EXPECT_EQ(tips.tools[0].id, 101u);
    EXPECT_EQ(tips.tools[0].text, "first");
    EXPECT_EQ(tips.tools[0].hwnd, dlg_->m_hWnd);
    // A tool's id and lParam are both the command id, and its window is the dialog.
    EXPECT_EQ(tips.tools[0].lParam, 101);
    // A record with no tip gets no owner and registers no tool.
    EXPECT_EQ(dlg_->m_SkinButtons[kFireOnPress].hOwnerWnd, nullptr);
    EXPECT_FALSE(dlg_->m_SkinButtons[kFireOnPress].bToolRegistered);

    // Enabling a record registers its tool; disabling one removes it.
    dlg_->m_SkinButtons[kDisabledRecord].Enable(TRUE);
    EXPECT_EQ(Tips().tools.size(), 3u);
    dlg_->m_SkinButtons[kNormal].Enable(FALSE);
    EXPECT_EQ(Tips().tools.size(), 2u);

    // The dialog answers the tooltip's text request with an enabled button's tip.
    NMTTDISPINFOA info{};
    info.hdr = NMHDR{g_hToolTipWnd, 104, TTN_GETDISPINFOA};
    info.lParam = 104;
    // The request is answered by the lParam id. Record 104 is enabled, so its tip comes back and
    // the message returns TRUE, though the command itself is disabled.
    EXPECT_EQ(SendMessageA(dlg_->m_hWnd, WM_NOTIFY, 104, reinterpret_cast<LPARAM>(&info)), TRUE);
    EXPECT_STREQ(info.lpszText, "grayed");
    info.lParam = 101;
    SendMessageA(dlg_->m_hWnd, WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&info));
    // Record 101 is now disabled, so its text is empty.
    EXPECT_STREQ(info.lpszText, "");

    // A copy registers its own tool; destroying a record removes it.
    {
        structSkinButton copy(dlg_->m_SkinButtons[kGrayed]);
        EXPECT_TRUE(copy.bToolRegistered);
    }
    // A disabled record has no tool, and neither has its copy.
    {
        size_t before = Tips().tools.size();
        structSkinButton copy(dlg_->m_SkinButtons[kNormal]);
        EXPECT_FALSE(copy.bToolRegistered);
        EXPECT_EQ(Tips().tools.size(), before);
    }
    dlg_->DestroyWindow();
    // Destroying the dialog removes every tool.
    EXPECT_TRUE(Tips().tools.empty());
}

TEST_F(MyDialogTest, LongTipsAreCutToTheRecord)
{
    Open();
    std::string longTip(400, 'x');
    int index = dlg_->AddSkinButton(200, FALSE, RECT{0, 0, 5, 5}, FALSE, TRUE, FALSE, 0, longTip.c_str());
    // A 400-character tip is cut to 261 characters.
    EXPECT_EQ(std::string(dlg_->m_SkinButtons[size_t(index)].szTipText).size(), 261u);
}

TEST_F(MyDialogTest, MinimiseFlashAndControlColours)
{
    Open();
    dlg_->FlashDialogWindow(TRUE);
    // Flashing uses the tray and timer flags, and activation stops it.
    EXPECT_EQ(FlashFlags(dlg_->m_hWnd), DWORD(FLASHW_TRAY | FLASHW_TIMER));
    SendMessageA(dlg_->m_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(FlashFlags(dlg_->m_hWnd), 0u);

    GdiObjectCounts before = CountGdiObjects();
    dlg_->m_clrControlBack = 0xD1CBC7;
    HDC dc = CreateCompatibleDC(nullptr);
    // WM_CTLCOLOREDIT sets the DC's background to m_clrControlBack and returns a brush. A static
    // control gets the same brush while the colour is unchanged, and a new colour yields a new
    // brush.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(dlg_->m_hWnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), 0));
    EXPECT_EQ(GetBkColor(dc), COLORREF(0xD1CBC7));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(SendMessageA(dlg_->m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0)), brush);
    dlg_->m_clrControlBack = 0xCDCCCB;
    EXPECT_NE(reinterpret_cast<HBRUSH>(SendMessageA(dlg_->m_hWnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), 0)), brush);
    DeleteDC(dc);

    SendMessageA(dlg_->m_hWnd, WM_COMMAND, ID_SKIN_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(dlg_->m_hWnd));
    dlg_->DestroyWindow();
    // After destroy the GDI count is no higher than before, so the colour brushes are freed.
    EXPECT_LE(CountGdiObjects().Total(), before.Total());
}

TEST_F(MyDialogTest, CancelOfAModelessWindowDestroysItOnce)
{
    Open();
    HWND hwnd = dlg_->m_hWnd;
    // OnCancel on a modeless dialog destroys the window once and empties the records with it.
    dlg_->OnCancel();
    Pump();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(dlg_->destroys, 1);
    EXPECT_TRUE(dlg_->m_SkinButtons.empty());
}

TEST_F(MyDialogTest, ModelessCreationFromATemplateResource)
{
    dlg_ = std::make_unique<CSkinTestDialog>();
    // Create loads template 191 from the resources.
    ASSERT_TRUE(dlg_->Create(191, nullptr));
    HWND hwnd = dlg_->m_hWnd;
    // Both bits of 0x000A0000 are set in the style, and the user data is left zero.
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & 0x000A0000, 0x000A0000);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0);
    // GetMenuState gives -1 for a missing item, so the system menu has no maximize but keeps
    // minimize.
    EXPECT_EQ(GetMenuState(GetSystemMenu(hwnd, FALSE), SC_MAXIMIZE, MF_BYCOMMAND), UINT(-1));
    EXPECT_NE(GetMenuState(GetSystemMenu(hwnd, FALSE), SC_MINIMIZE, MF_BYCOMMAND), UINT(-1));
    // m_nIDHelp takes the template's id.
    EXPECT_EQ(dlg_->m_nIDHelp, 191u);
    EXPECT_EQ(dlg_->m_SkinButtons.size(), 5u);  // LayoutSkin ran once
}

// A skinned window as a real window under SDL's offscreen (or dummy) video driver: it opens,
// its skin reaches the SDL window's pixels, and SDL's close request ends it.
TEST_F(MyDialogTest, SdlBackendOpensPaintsAndClosesASkinnedWindow)
{
    // The dummy driver keeps window surfaces in memory and needs no graphics stack.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // setenv with overwrite 0 keeps a driver chosen outside; offscreen is tried only if that
    // display fails.
    if (!UseSdlDisplay()) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(UseSdlDisplay()) << SDL_GetError();
    }
    Open();
    HWND hwnd = dlg_->m_hWnd;
    SDL_Window* sdl = nullptr;
    // Scans SDL window ids for the one with the dialog's 120x90 size.
    for (Uint32 id = 1; id < 200 && !sdl; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) {
            int cw = 0, ch = 0;
            SDL_GetWindowSize(w, &cw, &ch);
            if (cw == 120 && ch == 90)
                sdl = w;
        }
    ASSERT_NE(sdl, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(sdl);
    ASSERT_NE(surface, nullptr);
    Uint32 px = 0;
    SDL_LockSurface(surface);
    // Reads the pixel at (100,60), taking 4 bytes per pixel within the row's pitch.
    std::memcpy(&px, static_cast<Uint8*>(surface->pixels) + 60 * surface->pitch + 100 * 4, 4);
    SDL_UnlockSurface(surface);
    Uint8 r, g, b;
    SDL_GetRGB(px, surface->format, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(1, 2, 3));  // DrawExtra's mark, copied with the skin
    std::memcpy(&px, static_cast<Uint8*>(surface->pixels) + 30 * surface->pitch + 105 * 4, 4);
    SDL_GetRGB(px, surface->format, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), Look(10, 10, 105, 30));

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(sdl);
    // A pushed SDL close event must reach the dialog through the message loop. The loop is bounded
    // at 200 messages and stops when GetMessageA returns 0 or less.
    SDL_PushEvent(&close);
    for (int i = 0; i < 200 && IsWindow(hwnd); ++i) {
        MSG m;
        if (GetMessageA(&m, nullptr, 0, 0) <= 0)
            break;
        if (!AfxPreTranslateMessage(&m))
            DispatchMessageA(&m);
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(dlg_->destroys, 1);
    // Detaches SDL and restores the headless display for the tests that follow.
    DetachDisplay();
    UseHeadlessDisplay();
}

// A command that ends the window from inside the press or the release that sent it.
TEST_F(MyDialogTest, ACommandMayDestroyTheDialogThatSentIt)
{
    struct Case {
        const char* what;
        int x, y;
    } cases[] = {
        {"fire on press, ended on press", 50, 20},
        {"normal button, ended on release", 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        HWND hwnd = dlg_->m_hWnd;
        // The command destroys the dialog from inside the press or release handler that sent it.
        dlg_->onCommand = [this](UINT) { dlg_->DestroyWindow(); };
        Mouse(WM_LBUTTONDOWN, c.x, c.y);
        // The release is injected only if the window survived the press.
        if (IsWindow(hwnd))
            Mouse(WM_LBUTTONUP, c.x, c.y);
        EXPECT_FALSE(IsWindow(hwnd));
        // The dialog is destroyed once and the capture is released.
        EXPECT_EQ(dlg_->destroys, 1);
        EXPECT_EQ(GetCapture(), nullptr);
        dlg_.reset();
    }
}
