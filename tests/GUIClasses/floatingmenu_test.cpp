// CFloatingMenu driven through real key and mouse messages, as the main window's loop hands them
// to it (TranslateMenuKey first). Each row of the state machine's table is a chain of steps run
// inside whatever loop is running at the time (the popup's included), each posting its input and
// then the next step behind it; the last step looks at the bar.
#include "GUIClasses/FloatingMenu.h"

#include "GUIClasses/MyDialog.h"
#include "GUIClasses/PersianText.h"
#include "platform/gdi/surface.h"

#include "platform/controls/controls.h"
#include "platform/controls/menu.h"
#include "platform/input/keystate.h"
#include "platform/display/paint.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;
using velor::platform::Surface;

namespace {

// The menu resource written in SetUp gives kMenuId three popups; kEmptyMenuId has none, so a bar
// loaded from it has no buttons.
constexpr UINT kMenuId = 9300, kEmptyMenuId = 9301;
// kCmdOpen is the first item of the first popup, so Down then Return in keyboard mode sends it to
// the owner as WM_COMMAND.
constexpr UINT kCmdOpen = 9311, kCmdExit = 9312, kCmdCopy = 9321, kCmdAbout = 9331;
// Private message for the stepper window; its wParam is the index of the step to run.
constexpr UINT kStep = WM_APP + 7;
// Bit 29 of a key message's lParam is the context code, set while Alt is down; AltWith leaves it
// off the final WM_SYSKEYUP because that message releases Alt itself.
constexpr LPARAM kAltBit = LPARAM(1) << 29;

// The defaults differ from every expected value in the table (hot is -2, not the -1 that means no
// hot button), so if Look never runs, each comparison fails.
struct Snapshot {
    int state = -1;
    int hot = -2;
    int open = -1;  // the button whose popup is open, -1 for none
    // True while CFloatingMenu::HookTarget() is set; the table expects this only while a popup is
    // open.
    bool hook = false;
};

class FloatingMenuTest : public ::testing::Test {
public:
    void SetUp() override
    {
        velor::testing::InstallPlatformTestHooks();
        velor::platform::UseVirtualClock();
        velor::platform::UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        // Popup, beep and key-state records are cleared so the counts checked later come only from
        // this test.
        velor::controls::ClearPopupMenus();
        velor::controls::ClearBeeps();
        velor::input::ResetKeyState();
        velor::controls::SetUnscriptedPopupMenuHandler(nullptr);  // the popups run their own loop
        // The process id keeps the folder apart from any other test process running at the same
        // time.
        folder_ = fs::temp_directory_path() / ("floatingmenu-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // The third label "A&&B" escapes its ampersand, so that button has no mnemonic and
        // displays as "A&B"; the empty MENU block backs the empty-bar test.
        std::ofstream(folder_ / "velor.res")
            << "MENU " << kMenuId << "\n"
            << "    POPUP \"&File\"\n        ITEM " << kCmdOpen << " \"&Open\"\n        ITEM " << kCmdExit
            << " \"E&xit\"\n    END\n"
            << "    POPUP \"&Edit\"\n        ITEM " << kCmdCopy << " \"&Copy\"\n    END\n"
            << "    POPUP \"A&&B\"\n        ITEM " << kCmdAbout << " \"&About\"\n    END\n"
            << "END\n"
            << "MENU " << kEmptyMenuId << "\nEND\n";
        // This must come before MakeBar, because LoadMenu reads the resource file from this
        // folder.
        velor::platform::SetResourceFolder(folder_.string());
        WNDCLASSA wc{};
        // The class only gets DefWindowProcA; the bar's behaviour comes from SubclassWindow in
        // MakeBar.
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "QuillantroFloatingMenu";
        RegisterClassA(&wc);
        MakeBar(kMenuId);
    }
    void TearDown() override
    {
        // The bar and its windows go first, while the thread state they belong to still exists.
        DestroyBar();
        velor::platform::ResetCurrentThreadState();
        velor::input::ResetKeyState();
        velor::platform::SetResourceFolder("");
        std::error_code ec;
        fs::remove_all(folder_, ec);
        velor::platform::UseRealClock();
    }

    void MakeBar(UINT menuId)
    {
        // The owner records each WM_COMMAND id, which is how a chosen popup item shows up in
        // commands.
        owner_ = velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_COMMAND)
                    commands.push_back(LOWORD(w));
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        // The bar fills the 400-pixel width, which the layout test relies on for the rightmost
        // button's edge at 400 - 5.
        MoveWindow(owner_, 0, 0, 400, 200, FALSE);
        // The bar is created with the IDC_FLOATING_MENU control id as its HMENU.
        HWND child = CreateWindowExA(0, "QuillantroFloatingMenu", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 24, owner_,
                                     reinterpret_cast<HMENU>(IDC_FLOATING_MENU), nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        bar_ = new CFloatingMenu;
        ASSERT_TRUE(bar_->SubclassWindow(child));
        bar_->LoadMenu(menuId);
        // Each step runs and then posts the next one behind whatever it posted itself, so its
        // input is handled before the next step starts. This holds inside a popup's own loop too,
        // since that loop dispatches the stepper's messages.
        stepper_ = velor::testing::CreateTestWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == kStep && w < steps_.size()) {
                steps_[w]();
                if (w + 1 < steps_.size())
                    PostMessageA(h, kStep, w + 1, 0);
            }
            return DefWindowProcA(h, m, w, l);
        });
        // Only commands caused by a case's input are compared.
        commands.clear();
    }
    void DestroyBar()
    {
        // The IsWindow guard lets DestroyBar run again after the owner is already gone, as
        // TearDown does after tests that rebuilt the bar.
        if (owner_ && IsWindow(owner_))
            DestroyWindow(owner_);
        // The bar object is deleted only after its window has been destroyed along with the owner.
        delete bar_;
        bar_ = nullptr;
        owner_ = nullptr;
    }

    // The main window's loop: the bar sees every message first.
    void Pump()
    {
        MSG m;
        // The loop ends when the queue is empty. Because each step posts the next, that happens
        // only after the last step and all its input have run.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A message the bar takes is neither translated nor dispatched.
            if (bar_ && bar_->TranslateMenuKey(&m))
                continue;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    void Run()
    {
        // Only step 0 is posted; the stepper chains the rest. The list is cleared afterwards so
        // the next Run starts empty.
        if (!steps_.empty())
            PostMessageA(stepper_, kStep, 0, 0);
        Pump();
        steps_.clear();
    }

    void Step(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void Key(WPARAM key, bool alt = false)
    {
        Step([this, key, alt] {
            const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN, up = alt ? WM_SYSKEYUP : WM_KEYUP;
            // Repeat count 1; Alt variants use the WM_SYSKEY messages with the context bit set, as
            // a real Alt combination would.
            PostMessageA(owner_, down, key, 1 | (alt ? kAltBit : 0));
            PostMessageA(owner_, up, key, 1 | (alt ? kAltBit : 0));
        });
    }
    // Alt pressed and released alone.
    void Alt() { Key(VK_MENU, true); }
    // Alt held around another key.
    void AltWith(WPARAM key)
    {
        // Alt is pressed, the key goes down and up, then Alt is released. The bar sees another key
        // between Alt's press and release, which the table expects to leave keyboard mode or stay
        // idle.
        Step([this, key] {
            PostMessageA(owner_, WM_SYSKEYDOWN, VK_MENU, 1 | kAltBit);
            PostMessageA(owner_, WM_SYSKEYDOWN, key, 1 | kAltBit);
            PostMessageA(owner_, WM_SYSKEYUP, key, 1 | kAltBit);
            PostMessageA(owner_, WM_SYSKEYUP, VK_MENU, 1);
        });
    }
    POINT ButtonCentre(int index)
    {
        RECT r = bar_->GetButton(index).rc;
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The button rectangle is in bar client coordinates; InjectMouse is given the screen
        // point.
        ClientToScreen(bar_->m_hWnd, &p);
        return p;
    }
    // The point comes from a function called when the step runs, so it reflects the bar as it is
    // then, not when the case was listed.
    void MoveTo(std::function<POINT()> where)
    {
        Step([where] { velor::platform::InjectMouse(WM_MOUSEMOVE, where()); });
    }
    void ClickAt(std::function<POINT()> where)
    {
        Step([where] {
            POINT p = where();
            // The move comes first so the pointer is over the target before the button goes down.
            velor::platform::InjectMouse(WM_MOUSEMOVE, p);
            velor::platform::InjectMouse(WM_LBUTTONDOWN, p, 1);
            velor::platform::InjectMouse(WM_LBUTTONUP, p);
        });
    }
    void ClickButton(int index) { ClickAt([this, index] { return ButtonCentre(index); }); }
    // Looks at the bar once what the input caused has run: one empty step lets the messages the
    // bar posted in answer (WM_CANCELMODE to switch popups) come first.
    void Look()
    {
        // Messages the bar posted in answer to the last input are queued ahead of the next step,
        // so this empty step lets them be handled before the snapshot.
        Step([] {});
        Step([this] {
            seen.state = bar_->GetState();
            seen.hot = bar_->GetHotIndex();
            // GetOpenIndex is only trusted while a popup window exists; otherwise the snapshot
            // records -1.
            seen.open = velor::controls::OpenPopupMenuWindows().empty() ? -1 : bar_->GetOpenIndex();
            seen.hook = CFloatingMenu::HookTarget() != nullptr;
        });
    }

    fs::path folder_;
    HWND owner_ = nullptr, stepper_ = nullptr;
    CFloatingMenu* bar_ = nullptr;
    std::vector<std::function<void()>> steps_;
    std::vector<UINT> commands;
    Snapshot seen;
};

// The expected snapshot fields, the commands the owner should receive and the number of beeps for
// one row of the table.
struct BarCase {
    const char* name;
    std::function<void(FloatingMenuTest&)> input;
    int state, hot, open;
    bool hook;
    std::vector<UINT> commands;
    int beeps;
};

TEST_F(FloatingMenuTest, StateMachine)
{
    using T = FloatingMenuTest;
    // Buttons: 0 "&File" (rightmost), 1 "&Edit", 2 "A&&B" (leftmost); Right goes backwards.
    const BarCase cases[] = {
        {"Alt alone enters keyboard mode on the first button", [](T& t) { t.Alt(); }, 1, 0, -1, false, {}, 0},
        {"Alt again leaves it", [](T& t) { t.Alt(); t.Alt(); }, 0, -1, -1, false, {}, 0},
        {"Alt with another key between press and release stays idle", [](T& t) { t.AltWith('Z'); }, 0, -1, -1,
         false, {}, 0},
        {"Alt+mnemonic opens that popup", [](T& t) { t.AltWith('E'); }, 2, 1, 1, true, {}, 0},
        {"F10 enters keyboard mode", [](T& t) { t.Key(VK_F10); }, 1, 0, -1, false, {}, 0},
        {"F10 again leaves it", [](T& t) { t.Key(VK_F10); t.Key(VK_F10); }, 0, -1, -1, false, {}, 0},
        {"Right in a right-to-left bar wraps to the last button", [](T& t) { t.Alt(); t.Key(VK_RIGHT); }, 1, 2, -1,
         false, {}, 0},
        {"Left moves to the next button", [](T& t) { t.Alt(); t.Key(VK_LEFT); }, 1, 1, -1, false, {}, 0},
        {"Down opens the hot button's popup", [](T& t) { t.Alt(); t.Key(VK_DOWN); }, 2, 0, 0, true, {}, 0},
        {"Space opens it too", [](T& t) { t.Alt(); t.Key(VK_SPACE); }, 2, 0, 0, true, {}, 0},
        {"Left with a popup open opens the next button's",
         [](T& t) { t.Alt(); t.Key(VK_DOWN); t.Key(VK_LEFT); }, 2, 1, 1, true, {}, 0},
        {"Right with a popup open wraps to the last button's",
         [](T& t) { t.Alt(); t.Key(VK_DOWN); t.Key(VK_RIGHT); }, 2, 2, 2, true, {}, 0},
        {"Escape with a popup open closes it and the bar goes idle",
         [](T& t) { t.Alt(); t.Key(VK_DOWN); t.Key(VK_ESCAPE); }, 0, -1, -1, false, {}, 0},
        {"Escape in keyboard mode leaves it", [](T& t) { t.Alt(); t.Key(VK_ESCAPE); }, 0, -1, -1, false, {}, 0},
        {"Escape when idle is not the bar's", [](T& t) { t.Key(VK_ESCAPE); }, 0, -1, -1, false, {}, 0},
        {"an unknown letter in keyboard mode beeps", [](T& t) { t.Alt(); t.Key('Q'); }, 1, 0, -1, false, {}, 1},
        {"a mnemonic in keyboard mode opens its popup", [](T& t) { t.Alt(); t.Key('E'); }, 2, 1, 1, true, {}, 0},
        {"an item chosen from the popup reaches the owner; nothing stays hot",
         [](T& t) { t.Alt(); t.Key(VK_DOWN); t.Key(VK_RETURN); }, 0, -1, -1, false, {kCmdOpen}, 0},
        {"a click on a button opens its popup", [](T& t) { t.ClickButton(1); }, 2, 1, 1, true, {}, 0},
        {"a click on another button while a popup is open opens that one",
         [](T& t) { t.ClickButton(1); t.ClickButton(2); }, 2, 2, 2, true, {}, 0},
        {"a click on the open button closes its popup",
         [](T& t) { t.ClickButton(1); t.ClickButton(1); }, 0, -1, -1, false, {}, 0},
        {"the pointer over a button makes it hot", [](T& t) { t.MoveTo([&t] { return t.ButtonCentre(2); }); }, 0, 2,
         -1, false, {}, 0},
        {"WM_MOUSELEAVE clears the hot button",
         [](T& t) {
             t.MoveTo([&t] { return t.ButtonCentre(2); });
             // (200, 150) lies in the owner below the 24-pixel-high bar, so the pointer leaves the
             // bar and the hot button must clear.
             t.MoveTo([] { return POINT{200, 150}; });
         },
         0, -1, -1, false, {}, 0},
        {"a click elsewhere leaves keyboard mode",
         [](T& t) { t.Alt(); t.ClickAt([] { return POINT{200, 150}; }); }, 0, -1, -1, false, {}, 0},
        {"another key leaves keyboard mode with Alt held", [](T& t) { t.Alt(); t.AltWith('Z'); }, 0, -1, -1, false,
         {}, 0},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bar per case keeps one case's state, hot button or open popup from carrying into
        // the next.
        DestroyBar();
        MakeBar(kMenuId);
        velor::controls::ClearBeeps();
        // Reset so a case whose Look never ran cannot pass on the previous case's snapshot.
        seen = Snapshot{};
        c.input(*this);
        Look();
        // Leave every state: Escape closes a popup, then leaves keyboard mode.
        Key(VK_ESCAPE);
        Key(VK_ESCAPE);
        // One Run drives the input, the snapshot and both Escapes, all inside the loops the input
        // opens.
        Run();
        EXPECT_EQ(seen.state, c.state);
        EXPECT_EQ(seen.hot, c.hot);
        EXPECT_EQ(seen.open, c.open);
        EXPECT_EQ(seen.hook, c.hook);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(static_cast<int>(velor::controls::Beeps().size()), c.beeps);
        // Beyond the snapshot, every case must end with the hook cleared, no popup windows and the
        // bar idle.
        EXPECT_EQ(CFloatingMenu::HookTarget(), nullptr);
        EXPECT_TRUE(velor::controls::OpenPopupMenuWindows().empty());
        EXPECT_EQ(bar_->GetState(), CFloatingMenu::STATE_IDLE);
    }
}

TEST_F(FloatingMenuTest, LayoutFromTheRightAndLabels)
{
    ASSERT_EQ(bar_->GetButtonCount(), 3);
    // Right-to-left is the default: button 0 ends 5 pixels from the bar's right edge, and each
    // later button ends one pixel left of the previous one's start.
    EXPECT_EQ(bar_->GetButton(0).rc.right, 400 - 5);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(bar_->GetButton(i).rc.right, bar_->GetButton(i - 1).rc.left - 1);
    // strMenuText keeps the resource text; the display text turns "&&" into "&" and drops a single
    // "&".
    EXPECT_STREQ(bar_->GetButton(2).strMenuText, "A&&B");
    EXPECT_STREQ(bar_->GetButton(2).strDisplayText, "A&B");
    EXPECT_STREQ(bar_->GetButton(0).strDisplayText, "File");
    EXPECT_EQ(bar_->HitTest(bar_->GetButton(1).rc.left + 1, 5), 1);
    // x = 2 is left of the leftmost button and x = -1 is outside the bar, so both hit nothing.
    EXPECT_EQ(bar_->HitTest(2, 5), -1);
    EXPECT_EQ(bar_->HitTest(-1, 5), -1);

    // Changing direction takes effect only after BuildButtons lays the buttons out again; then
    // button 0 starts 5 pixels from the left.
    bar_->SetLeftToRight(TRUE);
    bar_->BuildButtons();
    EXPECT_EQ(bar_->GetButton(0).rc.left, 5);
    EXPECT_EQ(bar_->GetButton(1).rc.left, bar_->GetButton(0).rc.right + 1);
}

// The owner's callbacks give the labels, adjust each popup and map mnemonics.
TEST_F(FloatingMenuTest, Callbacks)
{
    // Static so the captureless callbacks below can write to it.
    static HMENU adjusted;
    adjusted = nullptr;
    bar_->SetTextCallback([](HWND, int index, char* buffer, int size) {
        // Button 1 gets "&Y-label" ('X' + 1), which displays as "Y-label" once the single
        // ampersand is dropped.
        snprintf(buffer, size_t(size), "&%c-label", 'X' + index);
    });
    bar_->SetPopupCallback([](HWND, HMENU menu) { adjusted = menu; });
    // K is mapped to button 2, whose "A&&B" label has no mnemonic; for any other key it returns
    // FALSE.
    bar_->SetMnemonicCallback([](HWND, UINT key, int* index) -> BOOL {
        if (key != 'K')
            return FALSE;
        *index = 2;
        return TRUE;
    });
    // Labels come from the text callback only when the buttons are rebuilt.
    bar_->BuildButtons();
    EXPECT_STREQ(bar_->GetButton(1).strDisplayText, "Y-label");
    AltWith('K');
    Look();
    Key(VK_ESCAPE);
    Run();
    // The snapshot was taken before the Escape closed the popup.
    EXPECT_EQ(seen.open, 2);
    // The popup callback got the submenu at position 2 of the bar's menu, the one the mnemonic
    // mapped to.
    EXPECT_EQ(adjusted, GetSubMenu(bar_->GetMenuHandle(), 2));
}

TEST_F(FloatingMenuTest, EmptyMenuDrawsAnEmptyBarAndOpensNothing)
{
    DestroyBar();
    MakeBar(kEmptyMenuId);
    EXPECT_EQ(bar_->GetButtonCount(), 0);
    Alt();
    Key(VK_DOWN);
    Key('F');
    // (390, 10) is inside the bar where a first button would sit if there were one.
    ClickAt([] { return POINT{390, 10}; });
    Look();
    Run();
    EXPECT_NE(seen.state, CFloatingMenu::STATE_POPUP);
    EXPECT_EQ(seen.open, -1);
    // Checks that no popup was shown at any point, not only that none is open at the end.
    EXPECT_TRUE(velor::controls::ShownPopupMenus().empty());
}

}  // namespace

namespace {

// The Persian labels of the picture, in Windows-1256 and logical order.
const char* const kPersianBar[] = {"\xDD\xC7\xED\xE1", "\xE6\xED\xD1\xC7\xED\xD4", "\xD1\xC7\xE5\xE4\xE3\xC7"};
// Item data for the owner-drawn items. With MF_OWNERDRAW, ModifyMenuA stores the pointer as the
// item's data, and WM_DRAWITEM reads it back.
const char* const kPersianItems[] = {"\xC8\xC7\xD2 \x98\xD1\xCF\xE4", "\xCE\xD1\xE6\xCC"};

// Copies a window's pixels onto a picture of the screen at the window's place.
void Paste(Surface& screen, HWND hwnd)
{
    // The window rectangle places the capture on the screen picture; pixels falling outside the
    // picture are skipped.
    auto pixels = velor::platform::CaptureWindow(hwnd);
    RECT r;
    GetWindowRect(hwnd, &r);
    for (int y = 0; y < pixels->height; ++y)
        for (int x = 0; x < pixels->width; ++x)
            if (r.left + x >= 0 && r.left + x < screen.width && r.top + y >= 0 && r.top + y < screen.height)
                screen.Row(r.top + y)[r.left + x] = pixels->At(x, y);
}

}  // namespace

// A picture for people: the bar with Persian labels and the first popup open, its items drawn
// by the owner in the Persian font, as the main window does. scripts/screenshots runs it with
// VELOR_SCREENSHOT_DIR set to docs/screenshots; otherwise it goes to a temporary folder.
TEST_F(FloatingMenuTest, Screenshot)
{
    InstallIranSystemCharacterMap();
    HFONT persian = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
    bar_->SetMenuFont(persian, TRUE);
    bar_->SetTextCallback([](HWND, int index, char* buffer, int size) {
        if (index >= 0 && index < 3)
            snprintf(buffer, size_t(size), "%s", static_cast<const char*>(ReorderForDisplay(CString(kPersianBar[index]))));
    });
    bar_->SetPopupCallback([](HWND, HMENU menu) {
        // The owner draws the items: their data is the Persian text.
        for (int i = 0; i < GetMenuItemCount(menu) && i < 2; ++i)
            ModifyMenuA(menu, UINT(i), MF_BYPOSITION | MF_OWNERDRAW, GetMenuItemID(menu, i), kPersianItems[i]);
    });
    // Rebuilt so the bar takes the new font and the callback's labels.
    bar_->BuildButtons();
    // Static, like the other state below, because the window procedure and the hook are
    // captureless lambdas turned into function pointers.
    static HFONT itemFont;
    HFONT persianItemsFont = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
    itemFont = persianItemsFont;
    // Replacing the owner's procedure drops the WM_COMMAND recorder, which this test does not
    // check.
    SetWindowLongPtrA(owner_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_MEASUREITEM) {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
            mis->itemWidth = 90;
            mis->itemHeight = 22;
            return TRUE;
        }
        if (m == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            const bool selected = dis->itemState & ODS_SELECTED;
            HBRUSH b = CreateSolidBrush(selected ? RGB(49, 106, 197) : RGB(255, 255, 255));
            FillRect(dis->hDC, &dis->rcItem, b);
            DeleteObject(b);
            HGDIOBJ old = SelectObject(dis->hDC, itemFont);
            SetBkMode(dis->hDC, TRANSPARENT);
            SetTextColor(dis->hDC, selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
            // itemData is the text pointer given to ModifyMenuA, reordered for display like the
            // bar's labels.
            CString text = ReorderForDisplay(CString(reinterpret_cast<const char*>(dis->itemData)));
            RECT r = dis->rcItem;
            // Right-aligned text with an 8-pixel margin from the item's right edge.
            r.right -= 8;
            DrawTextA(dis->hDC, text, text.GetLength(), &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dis->hDC, old);
            return TRUE;
        }
        return DefWindowProcA(h, m, w, l);
    }));
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    // An empty VELOR_SCREENSHOT_DIR counts as unset.
    const std::string path = std::string(dir && *dir ? dir : ::testing::TempDir().c_str()) + "/floating_menu_open.png";
    // Alt, Down: the first popup opens with its first item selected. The picture is taken
    // inside the popup's loop, whose filter hook sees the marker message, then Escape closes it.
    constexpr UINT kMarker = WM_APP + 9;
    static bool saved;
    static std::string* s_path;
    static HWND s_owner;
    static CFloatingMenu* s_bar;
    saved = false;
    // The hook reaches the local path through this pointer; that works because the hook is removed
    // before the function returns.
    s_path = const_cast<std::string*>(&path);
    s_owner = owner_;
    s_bar = bar_;
    // A WH_MSGFILTER hook on this thread sees messages pulled by the popup's modal loop. Returning
    // 1 swallows the marker, and returning 0 lets every other message through.
    HHOOK filter = SetWindowsHookExA(
        WH_MSGFILTER,
        [](int, WPARAM, LPARAM l) -> LRESULT {
            const MSG* m = reinterpret_cast<const MSG*>(l);
            if (m->message != kMarker)
                return 0;
            // If the popup has not selected its first item yet, the marker is re-posted to try
            // again on a later pass.
            if (velor::controls::SelectedPopupMenuItem() < 0) {
                PostMessageA(s_owner, kMarker, 0, 0);  // the first item is not selected yet
                return 1;
            }
            auto popups = velor::controls::OpenPopupMenuWindows();
            // Pending paints are flushed so the captures show current pixels.
            for (HWND p : popups)
                UpdateWindow(p);
            UpdateWindow(s_bar->m_hWnd);
            // A 400×110 light-grey picture holds the bar at the top and the popup below it.
            Surface screen(400, 110, 0xF0F0F0);
            Paste(screen, s_bar->m_hWnd);
            for (HWND p : popups)
                Paste(screen, p);
            saved = velor::platform::WritePng(screen, *s_path);
            PostMessageA(s_owner, WM_KEYDOWN, VK_ESCAPE, 1);
            return 1;
        },
        nullptr, 0);
    PostMessageA(owner_, WM_SYSKEYDOWN, VK_MENU, 1 | kAltBit);
    PostMessageA(owner_, WM_SYSKEYUP, VK_MENU, 1);
    PostMessageA(owner_, WM_KEYDOWN, VK_DOWN, 1);
    // The marker is queued behind the keys, so it arrives once the popup's loop is already
    // running.
    PostMessageA(owner_, kMarker, 0, 0);
    Pump();
    UnhookWindowsHookEx(filter);
    DeleteObject(persianItemsFont);
    EXPECT_TRUE(saved);
    // A file over 1000 bytes shows that more than an empty header was written.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    EXPECT_TRUE(velor::controls::OpenPopupMenuWindows().empty());
}

// Mnemonic underlines show only in keyboard mode; "A&&B" reads "A&B" in both modes, with none.
TEST_F(FloatingMenuTest, UnderlinesOnlyInKeyboardMode)
{
    // Marks each pixel inside the button, except its one-pixel left and right edges, as dark when
    // its RGB value is below 0x606060.
    auto dark = [this](int index) {
        UpdateWindow(bar_->m_hWnd);
        auto pixels = velor::platform::CaptureWindow(bar_->m_hWnd);
        const RECT r = bar_->GetButton(index).rc;
        std::vector<bool> ink;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left + 1; x < r.right - 1; ++x)
                ink.push_back((pixels->At(x, y) & 0xFFFFFF) < 0x606060);
        return ink;
    };
    // Captured while the bar is idle, before Alt.
    const auto idleEdit = dark(1), idleAB = dark(2);
    Alt();
    Run();
    ASSERT_EQ(bar_->GetState(), CFloatingMenu::STATE_KEYBOARD);
    const auto keyboardEdit = dark(1), keyboardAB = dark(2);
    EXPECT_NE(idleEdit, keyboardEdit) << "the E of \"&Edit\" is underlined";
    EXPECT_EQ(idleAB, keyboardAB) << "\"A&&B\" has no mnemonic";
    // Counts pixels that turn dark in keyboard mode; the underline must add more than two.
    int added = 0;
    for (size_t i = 0; i < idleEdit.size(); ++i) {
        // Underlining may only add ink, never remove it, so the letters must keep their places.
        EXPECT_FALSE(idleEdit[i] && !keyboardEdit[i]) << "the letters stay where they were";
        added += !idleEdit[i] && keyboardEdit[i];
    }
    EXPECT_GT(added, 2);
}
