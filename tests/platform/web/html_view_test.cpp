/*
 * Tests the HTML view window class: navigating to files and web addresses, the file size limit,
 * page direction and line placement, scroll bounds, the vertical scroll bar, link clicks, and
 * handing an address to the desktop browser. Each test gets a fresh 300 by 200 popup view, a
 * temporary folder for pages, a virtual clock and a headless display. The launch hook records each
 * argument list in launched instead of starting a program, so tests check what would have been
 * run. TearDown destroys the view before it resets thread state and the clock, clears the hook and
 * removes the folder.
 */
#include "platform/web/html_view.h"

#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velor::web {
namespace {

class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::InstallPlatformTestHooks();
        platform::UseVirtualClock();
        platform::UseHeadlessDisplay();
        RegisterHtmlViewClass();
        SetBrowserLaunchHook([this](const std::vector<std::string>& argv) { launched.push_back(argv); });
        // mkdtemp rewrites the six X's in place, so templ then holds the new folder's path; on
        // failure SetUp stops here with view_ still null.
        char templ[] = "/tmp/velor-htmlview-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        // The 300 by 200 size is what later numbers are derived from: 300 - 8 for the right text
        // edge, page height - 200 for the last scroll position.
        view_ = CreateWindowExA(0, kHtmlViewClass, "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(view_, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(view_);
        platform::ResetCurrentThreadState();
        platform::UseRealClock();
        SetBrowserLaunchHook(nullptr);
        std::filesystem::remove_all(dir_);
    }
    // Writes content as raw bytes and returns the file-system path; a name with a folder part
    // needs that folder made first, as the browser test does for bin.
    std::string WriteFile(const std::string& name, const std::string& content)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string dir_;
    HWND view_ = nullptr;
    // Every argument list the launch hook received, in order; empty means nothing was handed to a
    // browser.
    std::vector<std::vector<std::string>> launched;
};

struct Case {
    std::string url;
    NavigateResult result;
};

TEST_F(HtmlViewTest, NavigateOpensLocalFilesAndFetchesWebAddresses)
{
    const std::string page = WriteFile("page.html", "<html><body><div id=x>local</div></body></html>");
    // Web addresses name a closed loopback port: the fetch starts, and nothing leaves the host.
    const Case cases[] = {
        {page, NavigateResult::Opened},
        {"file://" + page, NavigateResult::Opened},
        {platform::ShowPath(page), NavigateResult::Opened},
        {"http://127.0.0.1:9/a b", NavigateResult::Refused},
        {"http://127.0.0.1:9/?q=$(reboot);x", NavigateResult::Fetching},
        {"HTTP://127.0.0.1:9", NavigateResult::Fetching},
        {"javascript:alert(1)", NavigateResult::Refused},
        {"data:text/html,<script>alert(1)</script>", NavigateResult::Refused},
        {"ftp://example.org/", NavigateResult::Refused},
        {"http://", NavigateResult::Refused},
        {dir_ + "/missing.html", NavigateResult::Refused},
        {dir_, NavigateResult::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Each case starts from the same marker document, and the checks below tell the results
        // apart by which id remains: x for an opened page, before for a refused address, neither
        // for a started fetch.
        ViewDocument(view_)->Write("<body><div id=before></div></body>");
        EXPECT_EQ(NavigateView(view_, c.url), c.result);
        EXPECT_EQ(ViewDocument(view_)->GetElementById("x") != nullptr, c.result == NavigateResult::Opened);
        EXPECT_EQ(ViewDocument(view_)->GetElementById("before") != nullptr, c.result == NavigateResult::Refused);
        EXPECT_EQ(ViewIsFetching(view_), c.result == NavigateResult::Fetching);
        EXPECT_TRUE(launched.empty());  // no browser window is thrown at the person
        if (c.result == NavigateResult::Fetching)
            NavigateView(view_, page);  // a file navigated to afterwards ends the fetch
    }
}

TEST_F(HtmlViewTest, OversizedFileIsRefused)
{
    // 4 << 20 is 4194304 bytes; one byte past that is expected to be refused.
    const std::string big = WriteFile("big.html", std::string((4 << 20) + 1, 'a'));
    EXPECT_EQ(NavigateView(view_, big), NavigateResult::Refused);
}

// A right-to-left page puts its lines at the right edge, a left-to-right one at the left.
TEST_F(HtmlViewTest, PageDirectionAlignsLines)
{
    for (const bool rtl : {true, false}) {
        SCOPED_TRACE(rtl);
        ViewDocument(view_)->Write(std::string(rtl ? "<html dir=\"rtl\">" : "<html>") +
                                   "<body><div>short</div><div>a <font size=5>bigger</font> line</div></body></html>");
        const PageLayout* page = ViewLayout(view_);
        ASSERT_NE(page, nullptr);
        // The four pieces are "short" on the first line, then "a", "bigger" and "line" on the
        // second; the indexes below rely on that order.
        ASSERT_EQ(page->pieces.size(), 4u);
        for (const LaidOutText& piece : page->pieces) {
            // 8 is the margin the checks expect: right-to-left pieces end at or before x = 292,
            // left-to-right pieces start at or after x = 8.
            if (rtl)
                EXPECT_LE(piece.box.right, 300 - 8);
            else
                EXPECT_GE(piece.box.left, 8);
        }
        const LaidOutText& shortWord = page->pieces[0];
        const LaidOutText& lastWord = page->pieces[3];
        if (rtl) {
            EXPECT_EQ(shortWord.box.right, 300 - 8);
            EXPECT_EQ(lastWord.box.right, 300 - 8);
        } else {
            EXPECT_EQ(shortWord.box.left, 8);
        }
        // The size-5 font makes "bigger" taller than "a", and the second div sits below the first.
        EXPECT_GT(page->pieces[2].pixelHeight, page->pieces[1].pixelHeight);
        EXPECT_GT(page->pieces[1].box.top, shortWord.box.top);
    }
}

TEST_F(HtmlViewTest, ScrollingStaysWithinThePage)
{
    std::string html = "<body>";
    for (int i = 0; i < 100; ++i)
        html += "<div>line " + std::to_string(i) + "</div>";
    ViewDocument(view_)->Write(html + "</body>");
    // The furthest scroll position is the page height less the 200-pixel view; it must be positive
    // for the clamping checks to mean anything.
    const int last = ViewPageHeight(view_) - 200;
    ASSERT_GT(last, 0);
    // A negative target is clamped to 0, and an overshoot of a million pixels to last.
    ScrollViewTo(view_, 0, -50);
    EXPECT_EQ(ViewScrollY(view_), 0);
    ScrollViewBy(view_, 0, 1000000);
    EXPECT_EQ(ViewScrollY(view_), last);
    // A wheel delta of +120 in the high word of wParam is one notch upward, so the position leaves
    // the bottom.
    SendMessageA(view_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_LT(ViewScrollY(view_), last);
    // A scroll to the end stays at the end while the page grows.
    ScrollViewToEnd(view_);
    HtmlNode* body = ViewDocument(view_)->Body();
    // SetInnerHtml grows the page by one line; after ScrollViewToEnd the position is expected to
    // follow the new end, not stay at the old last.
    ViewDocument(view_)->SetInnerHtml(*body, HtmlDocument::InnerHtml(*body) + "<div>one more</div>");
    EXPECT_EQ(ViewScrollY(view_), ViewPageHeight(view_) - 200);
    EXPECT_GT(ViewScrollY(view_), last);
}

// The bar is there while the page is taller than the view: at the right of a left-to-right
// page, with the page laid out beside it; it goes when the view grows or the page shrinks.
TEST_F(HtmlViewTest, BarShowsWhileThePageIsTallerThanTheView)
{
    std::string html = "<body>";
    for (int i = 0; i < 30; ++i)
        html += "<div>line " + std::to_string(i) + " with words enough to fill the view's width</div>";
    ViewDocument(view_)->Write(html + "</body>");
    UpdateWindow(view_);
    const HWND bar = controls::GetStandardScrollBar(view_, SB_VERT);
    ASSERT_NE(bar, nullptr);
    RECT barRect{}, viewRect{};
    GetWindowRect(bar, &barRect);
    GetWindowRect(view_, &viewRect);
    EXPECT_EQ(barRect.right, viewRect.right);
    // Text may reach the bar's left edge, 300 minus the system bar width, and must come within 60
    // pixels of it.
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    int right = 0;
    for (const auto& piece : ViewLayout(view_)->pieces)
        right = std::max<int>(right, piece.box.right);
    EXPECT_LE(right, 300 - barWidth);
    EXPECT_GT(right, 300 - barWidth - 60) << "the page fills the width beside the bar";

    // A view 100 pixels taller than the page needs no bar, and the old bar window is expected to
    // be destroyed, not only hidden.
    MoveWindow(view_, 0, 0, 300, ViewPageHeight(view_) + 100, TRUE);
    UpdateWindow(view_);
    EXPECT_EQ(controls::GetStandardScrollBar(view_, SB_VERT), nullptr);
    EXPECT_FALSE(IsWindow(bar));
    // Shrinking back to 200 brings a bar back; then a one-word page removes it without any resize.
    MoveWindow(view_, 0, 0, 300, 200, TRUE);
    UpdateWindow(view_);
    EXPECT_NE(controls::GetStandardScrollBar(view_, SB_VERT), nullptr);
    ViewDocument(view_)->Write("<body>short</body>");
    UpdateWindow(view_);
    EXPECT_EQ(controls::GetStandardScrollBar(view_, SB_VERT), nullptr);
}

// A press on a link and a release elsewhere opens nothing; a press and release on it does.
TEST_F(HtmlViewTest, LinkOpensOnlyOnPressAndReleaseOverIt)
{
    ViewDocument(view_)->Write("<body><a href=\"https://example.org/x\">link</a> plain text</body>");
    const PageLayout* page = ViewLayout(view_);
    ASSERT_GE(page->pieces.size(), 2u);
    const RECT link = page->pieces[0].box;
    const RECT plain = page->pieces[1].box;
    const POINT onLink{(link.left + link.right) / 2, (link.top + link.bottom) / 2};
    const POINT onPlain{(plain.left + plain.right) / 2, (plain.top + plain.bottom) / 2};
    // Injects a press at down and a release at up, then dispatches every queued message so the
    // view has handled both before the checks.
    auto click = [&](POINT down, POINT up) {
        platform::InjectMouseAt(view_, WM_LBUTTONDOWN, down);
        platform::InjectMouseAt(view_, WM_LBUTTONUP, up);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    };
    // Press on the link and release on plain text, then the reverse; neither may launch anything.
    click(onLink, onPlain);
    click(onPlain, onLink);
    EXPECT_TRUE(launched.empty());
    click(onLink, onLink);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://example.org/x"}));
}

// Without the hook the address goes to a real xdg-open: here a script of ours on PATH that
// writes down its arguments, one a line.
TEST_F(HtmlViewTest, DesktopBrowserGetsTheAddressAsItsOnlyArgument)
{
    // With the hook cleared, OpenInDesktopBrowser runs whatever xdg-open PATH finds first.
    SetBrowserLaunchHook(nullptr);
    const std::string bin = dir_ + "/bin";
    std::filesystem::create_directory(bin);
    const std::string out = dir_ + "/args";
    // The script writes one argument per line to args.part and then renames it to args, so the
    // wait loop never sees a half-written file.
    const std::string script = WriteFile("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                                             out + ".part && mv " + out + ".part " + out + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    // A missing PATH is saved as empty, and the saved value is put back right after the call.
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    // The address carries shell syntax: a command substitution using ${IFS}, both quote kinds and
    // a backquote. The checks require it to arrive as a single argument, byte for byte, and
    // require that the touch inside never runs.
    const std::string url = "http://example.org/?a=1&b=$(touch${IFS}" + dir_ + "/pwned);'\"`";
    EXPECT_TRUE(OpenInDesktopBrowser(url));
    ::setenv("PATH", savedPath.c_str(), 1);
    // The script runs detached; wait for its file with a bound.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(out));
    std::ifstream in(out);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Exactly one line: the address plus the newline that printf added.
    EXPECT_EQ(all, url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/pwned"));
}

}  // namespace
}  // namespace velor::web
