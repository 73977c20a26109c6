// The conversation view in a real window (Xvfb, the SDL backend): the Persian lines it received,
// as the X server shows them, agree with what pango-view draws for the sentences, and its scroll
// bar, pressed and dragged with xdotool's mouse, brings back the lines that ran off the top.
#include "tests/GUIClasses/chat_view_fixture.h"

#include "GUIClasses/PersianText.h"
#include "platform/controls/controls.h"
#include "tests/GUIClasses/pango_drawing.h"
#include "tests/platform/display/xvfb_session.h"

#include <SDL.h>

#include <functional>
#include <map>
#include <poll.h>

namespace velor::testing {
namespace {

// Received lines: a sentence ending in a mark, a quotation at the end, a Latin name with a
// number, and numbers with commas.
const char* const kReceived[] = {
    "من یک گوشی iPhone 13 خریدم.",
    "او گفت «فردا می‌آیم»",
    "اعداد ۱,۲,۳ هستند",
};

class ChatViewWindowTest : public ChatViewTest {
protected:
    void TearDown() override
    {
        views_.clear();
        if (window_)
            DestroyWindow(window_);
        session_.reset();
        ChatViewTest::TearDown();
    }

    // Pumps until `done`, looking again every 20 ms (what it waits for may come as no message:
    // the X server's pixels), for at most ten seconds.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000; ++i) {  // a minute: reached only when it never comes
            Pump();
            if (done())
                return true;
            poll(nullptr, 0, 20);
        }
        return done();
    }

    // The screen as the X server shows it.
    platform::Surface Screen()
    {
        const std::string file = dir_ + "/screen.ppm";
        EXPECT_EQ(RunQuiet({"import", "-window", "root", "-depth", "8", "ppm:" + file}), 0);
        return SurfaceOfPpm(ReadAll(file));
    }

    static void Mouse(const std::vector<std::string>& actions)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), actions.begin(), actions.end());
        ASSERT_EQ(RunQuiet(argv), 0);
    }

    std::unique_ptr<XvfbSession> session_;
    HWND window_ = nullptr;
};

TEST_F(ChatViewWindowTest, ReceivedLinesOnTheScreenAndTheBarThatBringsThemBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
    for (const char* tool : {"pango-view", "pngtopnm", "xdotool", "import"})
        ASSERT_TRUE(persian_test::HaveTool(tool)) << tool << " is installed by scripts/setup (scripts/packages.txt)";
    session_ = std::make_unique<XvfbSession>();
    if (!session_->Start())
        GTEST_SKIP() << "no Xvfb, or SDL cannot use it: " << SDL_GetError();

    constexpr POINT kWindowAt{40, 30};
    constexpr int kWidth = 400, kHeight = 140;
    window_ = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE);
    MoveWindow(window_, kWindowAt.x, kWindowAt.y, kWidth, kHeight, TRUE);
    auto owned = std::make_unique<CWebBrowser2>();
    ASSERT_TRUE(owned->Create(nullptr, "", WS_CHILD | WS_VISIBLE, {0, 0, kWidth, kHeight}, CWnd::FromHandle(window_),
                              1069));
    CWebBrowser2& view = *owned;
    views_.push_back(std::move(owned));
    WriteChatTemplateFile();
    InitChatView(&view);

    std::vector<Sentence> sentences;
    for (const char* s : kReceived) {
        sentences.push_back({"received", s});
        const std::u16string wire = WireOf(s);
        CString narrowed;
        ConvertWideText(narrowed, reinterpret_cast<const WCHAR*>(wire.c_str()), TRUE);
        AppendChatLine(" 10:04 ", "sara", ReorderForDisplay(narrowed), FALSE, 0, &view, TRUE);
    }
    // More lines than the window holds: the Persian ones run off the top.
    for (int i = 0; i < 12; ++i)
        AppendChatLine(" 10:05 ", "ali", ("and one more line, number " + std::to_string(i)).c_str(), TRUE, 4, &view,
                       TRUE);
    ASSERT_TRUE(PumpUntil([&] { return controls::GetStandardScrollBar(view, SB_VERT) != nullptr; }));
    const HWND bar = controls::GetStandardScrollBar(view, SB_VERT);
    const int last = web::ViewPageHeight(view) - kHeight;
    ASSERT_GT(last, 0);
    EXPECT_EQ(web::ViewScrollY(view), last);

    // The thumb, at the bottom of the bar while the end shows, dragged to its top with the mouse.
    RECT barRect{};
    GetWindowRect(bar, &barRect);
    const std::string barX = std::to_string((barRect.left + barRect.right) / 2);
    const int barWidth = barRect.right - barRect.left;
    // A person's hand is slower than xdotool: each step is taken in before the next.
    Mouse({"mousemove", barX, std::to_string(barRect.bottom - barWidth - 3), "mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() == bar; })) << "the bar never took the mouse";
    Mouse({"mousemove", barX, std::to_string(barRect.top + kHeight / 2)});
    EXPECT_TRUE(PumpUntil([&] { return web::ViewScrollY(view) < last; })) << "the page did not follow the thumb";
    // Let go above the window, as a hand that overshoots does.
    Mouse({"mousemove", barX, std::to_string(barRect.top - 30), "mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return web::ViewScrollY(view) == 0 && GetCapture() != bar; }))
        << "the thumb did not take the page up, or was never let go";
    // The arrows, clicked: down a step and up again.
    Mouse({"mousemove", barX, std::to_string(barRect.bottom - 3), "click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return web::ViewScrollY(view) > 0; })) << "the down arrow moved nothing";
    EXPECT_LT(web::ViewScrollY(view), kHeight / 2) << "one step, not a page";
    Mouse({"mousemove", barX, std::to_string(barRect.top + 3), "click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return web::ViewScrollY(view) == 0; }))
        << "the up arrow moved nothing: " << web::ViewScrollY(view);

    // Each received line as the screen shows it, against pango-view's drawing of the sentence.
    const std::vector<PangoLine> pango = PangoDrawings(sentences, dir_);
    std::map<LONG, std::vector<const web::LaidOutText*>> byRow;  // the message pieces of each row
    for (const web::LaidOutText* piece : PersianPieces(view))
        if (piece->pixelHeight == 16)
            byRow[piece->box.bottom].push_back(piece);
    ASSERT_EQ(byRow.size(), std::size(kReceived));
    RECT viewRect{};
    GetWindowRect(view, &viewRect);
    const int pageLeft = barWidth;  // the bar stands at the left of the right-to-left page
    const COLORREF background = web::ViewLayout(view)->background;
    // The screen is read again until it shows the page as it stands (for about five seconds).
    std::string why = "never read";
    for (int attempt = 0; attempt < 25 && !why.empty(); ++attempt) {
        Pump();
        const platform::Surface screen = Screen();
        why.clear();
        size_t i = 0;
        for (const auto& [row, pieces] : byRow) {
            const Ink shown =
                InkOfPieces(screen, pieces, viewRect.left + pageLeft, viewRect.top - web::ViewScrollY(view), background);
            const std::string line = Disagreement(shown, pango[i].picture);
            if (!line.empty())
                why += std::string(kReceived[i]) + ": " + line + "\n";
            ++i;
        }
        if (!why.empty())
            poll(nullptr, 0, 200);
    }
    EXPECT_EQ(why, "") << "the received lines on the screen";
}

}  // namespace
}  // namespace velor::testing
