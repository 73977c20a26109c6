/*
 * Runs CMyAppMessages boxes modally through ShowAppMessage and answers each one from a
 * shown-handler with injected clicks, keys or close requests. The tests then check the answer
 * returned. The fixture sets up a headless display, the resource folder, the Iran System character
 * map and the shared font. It also installs an idle handler that fails the test and ends any box
 * still open once its input is used up. Tests cover each kind's answers and grayed buttons,
 * per-kind skin sets and their use counts when boxes nest, and the caption default. They also
 * check text layout and right-to-left drawing judged from captured pixels, growth for long text,
 * and saved screenshots.
 */
#include "GUIClasses/MyAppMessages.h"

#include "GUIClasses/PersianText.h"
#include "platform/display/paint.h"
#include "platform/framework/winapp.h"
#include "platform/gdi/surface.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace velor::platform;

namespace {

// Resources are found under VELOR_SOURCE_DIR, or under the working directory when it is unset.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

// Integer midpoint; clicks land at a button's centre.
POINT Centre(RECT r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The close box's rectangle in client coordinates, the same for every kind.
const RECT kClose{288, 12, 303, 26};

class AppMessagesTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        UseHeadlessDisplay();
        SetResourceFolder(SourceDir() + "/resources");
        InstallIranSystemCharacterMap();
        // Height -13 asks for a 13-pixel character height. The handle lives in the global
        // g_hFirstSharedFont and is deleted and cleared in TearDown.
        g_hFirstSharedFont = CreateFontA(-13, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Iran System");
        // A box that nothing answers fails the test instead of waiting for a user.
        CDialog::SetModalIdleHandler([](CDialog& d) {
            ADD_FAILURE() << "a message box was left open";
            d.EndDialog(-1);
        });
    }
    void TearDown() override
    {
        CDialog::SetModalIdleHandler(nullptr);
        CDialog::SetModalShownHandler(nullptr);
        DeleteObject(g_hFirstSharedFont);
        g_hFirstSharedFont = nullptr;
        WinThreadTest::TearDown();
    }
    // Runs a box; `answer` acts on it once it is shown.
    int Run(int kind, BOOL allowClose, std::function<void(CMyAppMessages&)> answer, const CString& text = "text")
    {
        // Runs once the modal box is up. The reference dynamic_cast throws std::bad_cast if the
        // dialog is not a CMyAppMessages.
        CDialog::SetModalShownHandler([answer](CDialog& d) { answer(dynamic_cast<CMyAppMessages&>(d)); });
        // There is no parent and the caption is fixed; the return value is the box's answer.
        return CMyAppMessages::ShowAppMessage(nullptr, text, "caption", kind, allowClose);
    }
    static void Click(CMyAppMessages& box, RECT button)
    {
        // A move comes first so the button takes its hover state, then a press with wParam 1 (left
        // button held) and a release at the same point.
        InjectMouseAt(box.m_hWnd, WM_MOUSEMOVE, Centre(button));
        InjectMouseAt(box.m_hWnd, WM_LBUTTONDOWN, Centre(button), 1);
        InjectMouseAt(box.m_hWnd, WM_LBUTTONUP, Centre(button));
    }
    // Posted rather than sent, so the key is handled by the box's own modal loop.
    static void Key(CMyAppMessages& box, WPARAM key) { PostMessageA(box.m_hWnd, WM_KEYDOWN, key, 0); }
};

}  // namespace

TEST_F(AppMessagesTest, EveryKindAnswersByItsButtonsTheCloseBoxAndKeys)
{
    // Rectangles are named by button count and answer, all on rows 152..178. One answer button
    // sits alone; with two or three buttons the answers run right to left, so the rightmost gives
    // 6 and the leftmost of three gives 10.
    const RECT one6{131, 152, 184, 178};
    const RECT two6{158, 152, 211, 178}, two7{105, 152, 158, 178};
    const RECT three6{184, 152, 237, 178}, three7{131, 152, 184, 178}, three10{78, 152, 131, 178};
    struct Case {
        const char* what;
        int kind;
        BOOL allowClose;
        std::function<void(CMyAppMessages&)> act;
        int expected;
    } cases[] = {
        {"kind 0, its button", 0, TRUE, [&](auto& b) { Click(b, one6); }, 6},
        {"kind 0, Enter", 0, FALSE, [](auto& b) { Key(b, 0x0D); }, 6},
        {"kind 0, close box", 0, TRUE, [](auto& b) { Click(b, kClose); }, 2},
        {"kind 0, Escape", 0, TRUE, [](auto& b) { Key(b, 0x1B); }, 2},
        {"kind 4, first", 4, TRUE, [&](auto& b) { Click(b, two6); }, 6},
        {"kind 4, second", 4, TRUE, [&](auto& b) { Click(b, two7); }, 7},
        {"kind 6, first", 6, FALSE, [&](auto& b) { Click(b, three6); }, 6},
        {"kind 6, second", 6, FALSE, [&](auto& b) { Click(b, three7); }, 7},
        {"kind 6, third", 6, FALSE, [&](auto& b) { Click(b, three10); }, 10},
        {"kind 6, close box", 6, TRUE, [](auto& b) { Click(b, kClose); }, 2},
        {"kind 1, first", 1, TRUE, [&](auto& b) { Click(b, two6); }, 6},
        {"kind 3, first", 3, TRUE, [&](auto& b) { Click(b, three6); }, 6},
        {"kind 2 (no skin), Enter", 2, TRUE, [](auto& b) { Key(b, 0x0D); }, 6},
        {"kind 5 (no skin), Escape", 5, TRUE, [](auto& b) { Key(b, 0x1B); }, 2},
        {"kind 4, the window's close request", 4, TRUE, [](auto& b) { PostMessageA(b.m_hWnd, WM_CLOSE, 0, 0); }, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.kind, c.allowClose, c.act), c.expected) << c.what;
        // After each box closes, its kind's skin set has no users left.
        EXPECT_EQ(CMyAppMessages::SkinSetUses(c.kind), 0) << c.what;
    }
}

TEST_F(AppMessagesTest, GrayedButtonsAndAForbiddenCloseDoNothing)
{
    const RECT two7{105, 152, 158, 178};
    const RECT three7{131, 152, 184, 178}, three10{78, 152, 131, 178};
    struct Case {
        const char* what;
        int kind;
        BOOL allowClose;
        std::function<void(CMyAppMessages&)> act;
    } cases[] = {
        {"kind 1, grayed second", 1, TRUE, [&](auto& b) { Click(b, two7); }},
        {"kind 3, grayed second", 3, TRUE, [&](auto& b) { Click(b, three7); }},
        {"kind 3, grayed third", 3, TRUE, [&](auto& b) { Click(b, three10); }},
        {"close box when closing is not allowed", 0, FALSE, [](auto& b) { Click(b, kClose); }},
        {"Escape when closing is not allowed", 6, FALSE, [](auto& b) { Key(b, 0x1B); }},
        {"the window's close request when closing is not allowed", 4, FALSE,
         [](auto& b) { PostMessageA(b.m_hWnd, WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : cases) {
        // Replaces the fixture's failing idle handler. Reaching idle once means the input did
        // nothing and the box is still open, and the handler then ends it with 99, an answer no
        // button gives.
        int idle = 0;
        CDialog::SetModalIdleHandler([&](CDialog& d) {
            ++idle;  // still open once the input is used up
            d.EndDialog(99);
        });
        EXPECT_EQ(Run(c.kind, c.allowClose, c.act), 99) << c.what;
        EXPECT_EQ(idle, 1) << c.what;
    }
}

TEST_F(AppMessagesTest, ButtonsAndLooksOfAKind)
{
    Run(4, FALSE, [](CMyAppMessages& box) {
        // Kind 4 has three records: the close box first with answer 2, then the two answer
        // buttons.
        ASSERT_EQ(box.m_SkinButtons.size(), 3u);
        EXPECT_EQ(box.m_SkinButtons[0].nCommandId, 2u);
        EXPECT_EQ(box.m_SkinButtons[1].nCommandId, 6u);
        EXPECT_EQ(box.m_SkinButtons[2].nCommandId, 7u);
        RECT client;
        GetClientRect(box.m_hWnd, &client);
        // The skin gives a client area of 317 by 190 pixels.
        EXPECT_EQ(client.right, 317);
        EXPECT_EQ(client.bottom, 190);
        UpdateWindow(box.m_hWnd);
        EXPECT_EQ(box.m_SkinButtons[0].nState, SKIN_STATE_GRAYED);  // the close box grays when closing is not allowed
        // Persian tips of six and five letters, each between the two marks of a right-to-left line.
        EXPECT_EQ(std::string(box.m_SkinButtons[0].szTipText).size(), 6u + 2u);
        EXPECT_EQ(std::string(box.m_SkinButtons[1].szTipText).size(), 5u + 2u);
        EXPECT_EQ(box.m_SkinButtons[2].szTipText[0], 0);
        // Hovering the first button shows its look from bitmap 226 at its place.
        HBITMAP hover = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(226));
        auto look = BitmapSurface(hover);
        // (180,165) lies inside the first answer button {158,152,211,178}, and the pump handles
        // the move before the capture.
        InjectMouseAt(box.m_hWnd, WM_MOUSEMOVE, POINT{180, 165});
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        auto shown = CaptureWindow(box.m_hWnd);
        // (170,160) is inside the hovered button, so it shows bitmap 226. (110,160) lies in the
        // unhovered second button, so it still matches the background bitmap.
        EXPECT_EQ(shown->At(170, 160), look->At(170, 160));
        EXPECT_EQ(shown->At(110, 160), BitmapSurface(box.GetBackgroundBitmap()->operator HBITMAP())->At(110, 160));
        DeleteObject(hover);
        box.EndDialog(6);
    });
}

TEST_F(AppMessagesTest, TwoBoxesOpenAtOnceKeepTheirOwnSets)
{
    int inner = -1;
    int outer = Run(0, TRUE, [&](CMyAppMessages& first) {
        // The outer kind-0 box holds one use of its set for as long as it is open.
        EXPECT_EQ(CMyAppMessages::SkinSetUses(0), 1);
        inner = Run(6, TRUE, [&](CMyAppMessages& second) {
            EXPECT_EQ(CMyAppMessages::SkinSetUses(0), 1);
            EXPECT_EQ(CMyAppMessages::SkinSetUses(6), 1);
            // Different kinds get distinct background bitmaps. Kind 6 has four records: the close
            // box and three answer buttons.
            EXPECT_NE(first.GetBackgroundBitmap(), second.GetBackgroundBitmap());
            EXPECT_EQ(second.m_SkinButtons.size(), 4u);
            // The third button {78..131} ends the inner box with 10 before the outer box goes on.
            Click(second, RECT{78, 152, 131, 178});
        });
        EXPECT_EQ(CMyAppMessages::SkinSetUses(6), 0);
        EXPECT_EQ(CMyAppMessages::SkinSetUses(0), 1);
        EXPECT_NE(first.GetBackgroundBitmap(), nullptr);  // the first box's set is still there
        Click(first, RECT{131, 152, 184, 178});
    });
    EXPECT_EQ(inner, 10);
    EXPECT_EQ(outer, 6);
    // With both boxes closed, kind 0's use count is back to zero.
    EXPECT_EQ(CMyAppMessages::SkinSetUses(0), 0);
}

TEST_F(AppMessagesTest, EmptyCaptionTakesTheMainWindowsTitle)
{
    // The main window is titled "Velor Main". An empty caption must take this title, while a given
    // caption is kept as is.
    CWinApp app("test");
    CWnd main;
    main.Attach(velor::testing::CreateTestWindow(nullptr, nullptr, WS_POPUP, 0, "Velor Main"));
    app.m_pMainWnd = &main;
    CString caption;
    CDialog::SetModalShownHandler([&](CDialog& d) {
        // The caption is captured while the box is shown, then the box is ended at once with 6.
        caption = dynamic_cast<CMyAppMessages&>(d).m_strCaption;
        d.EndDialog(6);
    });
    CMyAppMessages::ShowAppMessage(nullptr, "text", "", 0, TRUE);
    EXPECT_EQ(caption, "Velor Main");
    CMyAppMessages::ShowAppMessage(nullptr, "text", "given", 0, TRUE);
    EXPECT_EQ(caption, "given");
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

namespace {

// The rows and columns of dark pixels inside the box's text area.
RECT TextInk(const Surface& s)
{
    // Starts inverted, left and top at 1000 and right and bottom at 0, so the first dark pixel
    // sets all four sides. If none is found, left stays greater than right.
    RECT r{1000, 1000, 0, 0};
    // Scans only the text area, x 13..303 and y 37..143, leaving out the frame above and the
    // button row below.
    for (int y = 37; y < 144; ++y)
        for (int x = 13; x < 304; ++x) {
            uint32_t p = s.At(x, y);
            // A pixel counts as ink when its red, green and blue add up to less than 650 of 765.
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 650) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
        }
    return r;
}

}  // namespace

TEST_F(AppMessagesTest, ThreeLinesAreCentredAsIfTheyWereFour)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, g_hFirstSharedFont);
    SIZE h;
    GetTextExtentPoint32A(dc, "H", 1, &h);
    SelectObject(dc, old);
    DeleteDC(dc);
    int lineHeight = h.cy + 10;
    int top = 36 + (144 - lineHeight * 4 - 36) / 2 + 20;
    struct Case {
        const char* what;
        CString text;
    } cases[] = {
        {"plain", CString("AAA\nBBB\nCCC")},
        // A zero byte (a peer's text may hold one) hides nothing after it.
        {"zero byte in the first line", CString("AAA\0\nBBB\nCCC", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(0, TRUE, [&](CMyAppMessages& box) {
            UpdateWindow(box.m_hWnd);
            RECT ink = TextInk(*CaptureWindow(box.m_hWnd));
            // The first line's ink must start within one font height of the computed top.
            EXPECT_GE(ink.top, top);
            EXPECT_LT(ink.top, top + h.cy);
            // DrawText stacks the lines at the font's height.
            EXPECT_GE(ink.bottom, top + 2 * h.cy);
            EXPECT_LE(ink.bottom, top + 3 * h.cy);
            box.EndDialog(6);
        }, c.text);
    }
}

TEST_F(AppMessagesTest, PersianTextIsDrawnRightToLeft)
{
    // Alef then beh in reading order: alef must stand at the right, beh (with its dot below the
    // line) at the left.
    CString text = ReorderForDisplay(CString("\xC7 \xC8"));
    Run(0, TRUE, [&](CMyAppMessages& box) {
        UpdateWindow(box.m_hWnd);
        auto s = CaptureWindow(box.m_hWnd);
        RECT ink = TextInk(*s);
        ASSERT_LT(ink.left, ink.right);
        // Splits the ink at its horizontal middle and records how high and how low dark pixels
        // reach in each half.
        int middle = (ink.left + ink.right) / 2;
        RECT left{1000, 1000, 0, 0}, right{1000, 1000, 0, 0};
        for (int y = ink.top; y < ink.bottom; ++y)
            for (int x = ink.left; x < ink.right; ++x) {
                uint32_t p = s->At(x, y);
                if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) >= 650)
                    continue;
                RECT& half = x < middle ? left : right;
                half.top = std::min<LONG>(half.top, y);
                half.bottom = std::max<LONG>(half.bottom, y + 1);
            }
        EXPECT_LT(right.top, left.top) << "the tall alef is not on the right";
        EXPECT_GT(left.bottom, right.bottom) << "the beh's dot is not on the left";
        // Saved for viewing only; nothing checks this file.
        SaveWindowPng(box.m_hWnd, ::testing::TempDir() + "/velor_box_rtl.png");
        box.EndDialog(6);
    }, text);
}

// A long Persian message: "Your friend sent you a file. To receive it, press the first button;
// to refuse it, press the second." several times over, in the font's code and display order.
CString LongPersianMessage(int sentences)
{
    // Sentences are joined by single spaces in logical order, and the whole text is then reordered
    // once for display.
    std::string cp1256;
    for (int i = 0; i < sentences; ++i)
        cp1256 += std::string(i ? " " : "") +
                  "\xCF\xE6\xD3\xCA \xD4\xE3\xC7 \x81\xD1\xE6\xE4\xCF\xE5 \xC7\xED \xC8\xD1\xC7\xED \xD4\xE3\xC7 "
                  "\xDD\xD1\xD3\xCA\xC7\xCF. \xC8\xD1\xC7\xED \xCF\xD1\xED\xC7\xDD\xCA \xC2\xE4 \xCF\xDF\xE3\xE5 "
                  "\xC7\xE6\xE1 \xD1\xC7 \xC8\xD2\xE4\xED\xCF.";
    return ReorderForDisplay(CString(cp1256.c_str()));
}

TEST_F(AppMessagesTest, ALongMessageGrowsTheBoxWithinTheScreenAndItsButtonsMoveDown)
{
    const RECT one6{131, 152, 184, 178};
    const int screen = GetSystemMetrics(SM_CYSCREEN);
    struct {
        const char* what;
        int sentences;
    } cases[] = {{"a few lines more than the panel holds", 7}, {"more than the screen holds", 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CString text = LongPersianMessage(c.sentences);
        int extra = -1;
        const int answer = Run(0, TRUE, [&](CMyAppMessages& box) {
            // ExtraHeight is how far the box grew past its 190-pixel skin height. The window's
            // height must equal that sum and stay on screen.
            extra = box.ExtraHeight();
            RECT w{};
            GetWindowRect(box.m_hWnd, &w);
            EXPECT_EQ(w.bottom - w.top, 190 + extra);
            EXPECT_GE(w.top, 0);
            EXPECT_LE(w.bottom, screen);
            // The whole text fits between the panel's top and its moved bottom, unless the
            // screen is too short for it.
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, g_hFirstSharedFont);
            // DrawText with DT_CALCRECT at the text area's width, 292, measures the wrapped
            // height. For 7 sentences it must fill exactly the space from y 36 to the moved panel
            // bottom, 144 + extra; for 60 it is taller than that space.
            RECT calc{0, 0, 292, 0};
            DrawTextA(dc, text, text.GetLength(), &calc, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
            SelectObject(dc, old);
            DeleteDC(dc);
            if (c.sentences < 10)
                EXPECT_EQ(calc.bottom, 144 + extra - 36);
            else
                EXPECT_GT(calc.bottom, 144 + extra - 36);
            // Nothing of the text is drawn over the skin above the panel (inside the frame the
            // dialog draws, left of the close box).
            MSG m;
            // Pending messages from the growth are handled before the capture.
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            UpdateWindow(box.m_hWnd);
            std::shared_ptr<Surface> shown = CaptureWindow(box.m_hWnd);
            HDC skin = CreateCompatibleDC(nullptr);
            // The background bitmap goes into its own memory DC so its pixels can be compared with
            // the window's.
            HGDIOBJ oldSkin = SelectObject(skin, box.GetBackgroundBitmap()->m_hObject);
            std::shared_ptr<Surface> background = DCSurface(skin);
            ASSERT_TRUE(shown && background);
            // Every pixel of the strip above the panel, y 2..35 and x 12..287, must be the skin's
            // own.
            for (int y = 2; y < 36; ++y)
                for (int x = 12; x < 288; ++x)
                    ASSERT_EQ(shown->At(x, y), background->At(x, y)) << x << "," << y;
            SelectObject(skin, oldSkin);
            DeleteDC(skin);
            // The button stands below the text and answers there.
            RECT button = one6;
            // The answer button moves down by the same extra height as the panel's bottom.
            button.top += extra;
            button.bottom += extra;
            Click(box, button);
        }, text);
        EXPECT_EQ(answer, 6);
        EXPECT_GT(extra, 0);
        // Kind 0's set is released after each long-text box too.
        EXPECT_EQ(CMyAppMessages::SkinSetUses(0), 0);
    }
}

// Pictures of the box for people: scripts/screenshots runs this with VELOR_SCREENSHOT_DIR set
// to docs/screenshots; otherwise the pictures go to a temporary folder.
TEST_F(AppMessagesTest, Screenshots)
{
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    // An empty VELOR_SCREENSHOT_DIR counts as unset.
    std::string folder = dir && *dir ? dir : ::testing::TempDir();
    struct Shot {
        const char* file;
        int kind;
        const char* cp1256;  // logical order
    } shots[] = {
        // "Your message was sent"
        {"message_box_one_button.png", 0, "\x81\xED\xC7\xE3 \xD4\xE3\xC7 \xC7\xD1\xD3\xC7\xE1 \xD4\xCF"},
        // "Do you accept the file?"
        {"message_box_two_buttons.png", 4, "\xDD\xC7\xED\xE1 \xD1\xC7 \xDE\xC8\xE6\xE1 \xE3\xED \x98\xE4\xED\xCF\xBF"},
        // "Invitation to a voice conversation"
        {"message_box_three_buttons.png", 6, "\xCF\xDA\xE6\xCA \xC8\xE5 \x90\xDD\xCA\x90\xE6\xED \xD5\xE6\xCA\xED"},
        // A long message, wrapped in reading order in a box grown to hold it.
        {"message_box_long_text.png", 4, nullptr},
    };
    for (const Shot& s : shots) {
        std::string path = folder + "/" + s.file;
        Run(s.kind, TRUE, [&](CMyAppMessages& box) {
            // Hover the first button, as a user about to answer would.
            InjectMouseAt(box.m_hWnd, WM_MOUSEMOVE, Centre(box.m_SkinButtons[1].rcPosition));
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            UpdateWindow(box.m_hWnd);
            EXPECT_TRUE(SaveWindowPng(box.m_hWnd, path));
            box.EndDialog(6);
        }, s.cp1256 ? ReorderForDisplay(CString(s.cp1256)) : LongPersianMessage(7));
        // A PNG over 1000 bytes shows the window's picture was written.
        EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
    }
}
