// A message box nobody scripted is a real modal window: its buttons, the keys a person uses on
// it, its owner blocked while it is open, and the button pressed as the answer. On the headless
// screen the keys are posted; on an X server of the test's own (Xvfb, the SDL2 backend) every
// button of every kind of box is clicked with xdotool through the real pump.
#include "tests/platform/controls/controls_fixture.h"
#include "tests/platform/display/xvfb_session.h"

#include "platform/win/msgbox.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using velor::testing::ControlsTest;

constexpr char kBoxClass[] = "VelorMessageBox";
constexpr UINT kMarker = WM_APP + 41;

// Runs `act` inside the box's loop, once the box is open: a marker posted to the owner reaches
// the loop's message filter, where the box exists and waits for the person.
std::function<void()>* g_act = nullptr;

LRESULT CALLBACK MarkerFilter(int code, WPARAM, LPARAM lParam)
{
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    if (code != MSGF_DIALOGBOX || m->message != kMarker || !g_act)
        return 0;
    (*g_act)();
    return 1;
}

int ShowBoxAndAct(HWND owner, const char* text, const char* caption, UINT type, std::function<void()> act)
{
    g_act = &act;
    HHOOK hook = SetWindowsHookExA(WH_MSGFILTER, MarkerFilter, nullptr, GetCurrentThreadId());
    PostMessageA(owner, kMarker, 0, 0);
    const int answer = MessageBoxA(owner, text, caption, type);
    UnhookWindowsHookEx(hook);
    g_act = nullptr;
    return answer;
}

HWND ButtonOf(HWND box, int id) { return GetDlgItem(box, id); }

class MessageBoxWindowTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        velor::platform::UseRealClock();
        velor::platform::SetUnscriptedMessageBoxHandler(nullptr);
    }
    void TearDown() override
    {
        velor::testing::FailOnUnscriptedMessageBoxes();
        ControlsTest::TearDown();
    }
};

struct KeyCase {
    const char* name;
    UINT type;
    std::vector<WPARAM> keys;
    int answer;
};

// Escape answers the box's way out (OK alone counts as one); a box without one ignores it,
// and the Enter after it takes the default button.
const KeyCase kKeyCases[] = {
    {"enter on OK", MB_OK, {VK_RETURN}, IDOK},
    {"escape on OK", MB_OK | MB_ICONINFORMATION, {VK_ESCAPE}, IDOK},
    {"escape on OK/Cancel", MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
    {"enter on the second default", MB_OKCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDCANCEL},
    {"escape ignored by Yes/No", MB_YESNO | MB_ICONQUESTION, {VK_ESCAPE, VK_RETURN}, IDYES},
    {"escape on Yes/No/Cancel", MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
    {"tab twice then enter", MB_YESNOCANCEL, {VK_TAB, VK_TAB, VK_RETURN}, IDCANCEL},
    {"left wraps round", MB_ABORTRETRYIGNORE | MB_ICONERROR, {VK_ESCAPE, VK_LEFT, VK_RETURN}, IDIGNORE},
    {"right then enter", MB_RETRYCANCEL | MB_ICONEXCLAMATION, {VK_RIGHT, VK_RETURN}, IDCANCEL},
    {"space on the focused button", MB_RETRYCANCEL, {VK_SPACE}, IDRETRY},
    {"third default", MB_YESNOCANCEL | MB_DEFBUTTON3, {VK_RETURN}, IDCANCEL},
};

TEST_F(MessageBoxWindowTest, KeysAnswerAsOnTheSystemAndTheOwnerIsBlockedMeanwhile)
{
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        velor::platform::ClearMessageBoxes();
        bool ownerBlocked = false;
        std::string title;
        const int answer = ShowBoxAndAct(parent_, "Enter no more than 255 characters.", "Velor", c.type, [&] {
            HWND box = FindWindowA(kBoxClass, "Velor");
            ASSERT_NE(box, nullptr);
            ownerBlocked = !IsWindowEnabled(parent_);
            char buffer[64] = {};
            GetWindowTextA(box, buffer, sizeof buffer);
            title = buffer;
            for (WPARAM key : c.keys) {
                PostMessageA(GetFocus(), WM_KEYDOWN, key, 1);
                PostMessageA(GetFocus(), WM_KEYUP, key, 1);
            }
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(ownerBlocked);
        EXPECT_EQ(title, "Velor");
        EXPECT_TRUE(IsWindowEnabled(parent_)) << "the owner is given back";
        EXPECT_EQ(FindWindowA(kBoxClass, nullptr), nullptr) << "the box is gone";
        const auto shown = velor::platform::ShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].answer, c.answer);
    }
}

TEST_F(MessageBoxWindowTest, AClickOnAButtonAnswersItOnTheHeadlessScreen)
{
    const int answer = ShowBoxAndAct(parent_, "Save the changes?", "Velor", MB_YESNOCANCEL, [&] {
        HWND no = ButtonOf(FindWindowA(kBoxClass, "Velor"), IDNO);
        ASSERT_NE(no, nullptr);
        velor::platform::InjectMouseAt(no, WM_LBUTTONDOWN, POINT{5, 5}, 0x0001);  // the left button down
        velor::platform::InjectMouseAt(no, WM_LBUTTONUP, POINT{5, 5});
    });
    EXPECT_EQ(answer, IDNO);
}

// While the box is open its owner takes no clicks or keys (the layer's screen delivers them to
// the window under the pointer whatever its state); afterwards it does again.
TEST_F(MessageBoxWindowTest, TheBlockedOwnerTakesNoInputWhileTheBoxIsOpen)
{
    std::vector<UINT> got;
    HWND owner = velor::testing::CreateTestWindow(
        [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_LBUTTONDOWN || m == WM_KEYDOWN)
                got.push_back(m);
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    MoveWindow(owner, 500, 400, 300, 200, FALSE);
    const int answer = ShowBoxAndAct(owner, "Blocked?", "Velor", MB_OK, [&] {
        velor::platform::InjectMouseAt(owner, WM_LBUTTONDOWN, POINT{3, 3}, 0x0001);
        velor::platform::InjectMouseAt(owner, WM_LBUTTONUP, POINT{3, 3});
        PostMessageA(owner, WM_KEYDOWN, 'A', 1);
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(got.empty());
    velor::platform::InjectMouseAt(owner, WM_LBUTTONDOWN, POINT{3, 3}, 0x0001);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(got, std::vector<UINT>{WM_LBUTTONDOWN});
    DestroyWindow(owner);
}

// A box the program shows while it is being closed gives way: the loop around it must still
// see WM_QUIT, and no button counts as pressed.
TEST_F(MessageBoxWindowTest, QuitEndsTheBoxWithNoButtonAndIsPassedOn)
{
    const int answer = ShowBoxAndAct(parent_, "Still there?", "Velor", MB_OKCANCEL, [] { PostQuitMessage(3); });
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(IsWindowEnabled(parent_));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

// The box grows to show its whole text: taller for many words, wider for a word longer than
// a line (a path), and stays on the screen.
TEST_F(MessageBoxWindowTest, ALongTextGrowsTheBoxAndStaysOnTheScreen)
{
    const auto boxFor = [&](const std::string& text) {
        RECT r{};
        ShowBoxAndAct(parent_, text.c_str(), "Velor", MB_OK, [&] {
            GetWindowRect(FindWindowA(kBoxClass, "Velor"), &r);
            PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
        });
        return r;
    };
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "many words ";
    const std::string path = "/home/someone/velor/DividedMessages/2026.03.04/" + std::string(40, 'n') + ".txt";
    const RECT shortBox = boxFor("Short."), wordsBox = boxFor(words), pathBox = boxFor(path);
    EXPECT_GT(wordsBox.bottom - wordsBox.top, shortBox.bottom - shortBox.top);
    EXPECT_GT(pathBox.right - pathBox.left, wordsBox.right - wordsBox.left);
    HDC dc = GetDC(nullptr);
    SIZE pathSize{};
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32A(dc, path.c_str(), static_cast<int>(path.size()), &pathSize);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    EXPECT_GE(pathBox.right - pathBox.left, pathSize.cx) << "the path is not cut off";
    for (const RECT& r : {wordsBox, pathBox}) {
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN));
    }
}

// ---- On a real X server ----

std::string Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    velor::testing::XvfbServer::Run(argv, &out);
    return out;
}

// The X window whose title is `title`, waited for (ten seconds at most); "" when none came.
std::string FindXWindow(const std::string& title)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        std::stringstream found(Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}));
        std::string id;
        if (found >> id)
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

POINT XWindowOrigin(const std::string& id)
{
    POINT at{-1, -1};
    std::stringstream shell(Xdotool({"getwindowgeometry", "--shell", id}));
    for (std::string line; std::getline(shell, line);) {
        if (line.rfind("X=", 0) == 0)
            at.x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0)
            at.y = std::atoi(line.c_str() + 2);
    }
    return at;
}

class SdlMessageBoxWindowTest : public MessageBoxWindowTest {
protected:
    void SetUp() override
    {
        MessageBoxWindowTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        x_ = std::make_unique<velor::testing::XvfbSession>();
        if (!x_->Start())
            GTEST_SKIP() << "no Xvfb, or SDL cannot use it: " << SDL_GetError();
        if (velor::testing::XvfbServer::Run({"xdotool", "version"}) != 0)
            GTEST_SKIP() << "no xdotool";
        MoveWindow(parent_, 100, 100, 500, 400, FALSE);
    }
    void TearDown() override
    {
        DestroyWindow(parent_);
        x_.reset();
        MessageBoxWindowTest::TearDown();
    }

    std::unique_ptr<velor::testing::XvfbSession> x_;
};

struct BoxKind {
    const char* name;
    UINT type;
    std::vector<int> buttons;
};

const BoxKind kBoxKinds[] = {
    {"OK", MB_OK | MB_ICONINFORMATION, {IDOK}},
    {"OK Cancel", MB_OKCANCEL | MB_ICONEXCLAMATION, {IDOK, IDCANCEL}},
    {"Abort Retry Ignore", MB_ABORTRETRYIGNORE | MB_ICONERROR, {IDABORT, IDRETRY, IDIGNORE}},
    {"Yes No Cancel", MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}},
    {"Yes No", MB_YESNO, {IDYES, IDNO}},
    {"Retry Cancel", MB_RETRYCANCEL | MB_ICONERROR, {IDRETRY, IDCANCEL}},
};

// Every button of every kind of box, pressed with the X server's own mouse: the box is a
// window on the screen under its caption, and the click comes back through SDL and the pump.
TEST_F(SdlMessageBoxWindowTest, EveryButtonOfEveryKindIsClickedOnTheScreen)
{
    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    for (const BoxKind& kind : kBoxKinds) {
        for (int id : kind.buttons) {
            const std::string caption = std::string("Velor ") + kind.name + " " + std::to_string(id);
            SCOPED_TRACE(caption);
            bool clicked = false;
            const int answer = ShowBoxAndAct(parent_, "Enter no more than 255 characters.", caption.c_str(),
                                             kind.type, [&] {
                HWND box = FindWindowA(kBoxClass, caption.c_str());
                ASSERT_NE(box, nullptr);
                const std::string xid = FindXWindow(caption);
                ASSERT_FALSE(xid.empty()) << "the box is no window on the screen";
                if (keep && kind.type == (MB_YESNOCANCEL | MB_ICONQUESTION) && id == IDYES) {
                    UpdateWindow(box);
                    velor::testing::XvfbServer::Run({"import", "-window", xid, std::string(keep) + "/message_box.png"});
                }
                RECT boxRect, buttonRect;
                GetWindowRect(box, &boxRect);
                GetWindowRect(ButtonOf(box, id), &buttonRect);
                const POINT origin = XWindowOrigin(xid);
                const int x = origin.x + (buttonRect.left + buttonRect.right) / 2 - boxRect.left;
                const int y = origin.y + (buttonRect.top + buttonRect.bottom) / 2 - boxRect.top;
                Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
                Xdotool({"click", "1"});
                clicked = true;
            });
            EXPECT_TRUE(clicked);
            EXPECT_EQ(answer, id);
            EXPECT_TRUE(IsWindowEnabled(parent_));
        }
    }
}

// Enter and Escape typed on the X server's keyboard reach the box that has the focus.
TEST_F(SdlMessageBoxWindowTest, EnterAndEscapeFromTheKeyboard)
{
    const struct {
        const char* key;
        UINT type;
        int answer;
    } cases[] = {{"Return", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, {"Escape", MB_YESNOCANCEL, IDCANCEL},
                 {"Return", MB_YESNO, IDYES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const int answer = ShowBoxAndAct(parent_, "Replace the file?", "Velor keys", c.type, [&] {
            const std::string xid = FindXWindow("Velor keys");
            ASSERT_FALSE(xid.empty());
            Xdotool({"windowfocus", "--sync", xid});
            Xdotool({"key", c.key});
        });
        EXPECT_EQ(answer, c.answer);
    }
}

}  // namespace
