// The view fetches an http page itself: on a worker thread, through the view's proxy, bounded,
// following nothing; a page that cannot be fetched is replaced by the view's own failure page,
// whose link goes to the desktop's browser.
#include "platform/web/html_view.h"

#include "platform/display/paint.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/reserved_port.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace velor::web {
namespace {

using velor::test::ProxyDaemon;
using velor::test::ScriptedPeer;

std::string Response(const std::string& status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

const std::string kPage = "<html dir=\"rtl\"><head><meta charset=\"utf-8\"></head><body><div id=news>"
                          "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 hello</div></body></html>";

class PageFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::InstallPlatformTestHooks();
        platform::UseHeadlessDisplay();
        RegisterHtmlViewClass();
        SetBrowserLaunchHook([this](const std::vector<std::string>& argv) { launched.push_back(argv); });
        view_ = MakeView();
    }
    void TearDown() override
    {
        if (view_)
            DestroyWindow(view_);
        platform::ResetCurrentThreadState();
        SetBrowserLaunchHook(nullptr);
    }
    static HWND MakeView()
    {
        return CreateWindowExA(0, kHtmlViewClass, "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    }

    // Runs the loop until the view's fetch ended and its page is in, for at most 30 real seconds.
    bool PumpUntilFetched()
    {
        const DWORD gui = GetCurrentThreadId();
        std::atomic<bool> stop{false};
        std::thread waker([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                PostThreadMessageA(gui, WM_NULL, 0, 0);
            }
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ViewIsFetching(view_) && std::chrono::steady_clock::now() < until) {
            WaitMessage();
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
        }
        stop = true;
        waker.join();
        return !ViewIsFetching(view_);
    }

    // The peer takes the request and answers it; returns the request's head.
    static std::string Serve(ScriptedPeer& peer, const std::string& response)
    {
        if (!peer.Accept(10000))
            return "(no connection)";
        std::string request = peer.ReadAtLeast(1, 60000);
        while (request.find("\r\n\r\n") == std::string::npos) {
            const std::string more = peer.ReadAtLeast(request.size() + 1, 60000);
            if (more.size() <= request.size())
                return "(incomplete request) " + request;
            request = more;
        }
        peer.Write(response);
        peer.CloseConnection();
        return request;
    }

    // The link of the failure page, pressed and released: what the browser hook got.
    void PressFailureLink(const std::string& url)
    {
        const PageLayout* page = ViewLayout(view_);
        ASSERT_NE(page, nullptr);
        const LaidOutText* link = nullptr;
        for (const LaidOutText& piece : page->pieces)
            if (piece.href == url)
                link = &piece;
        ASSERT_NE(link, nullptr) << HtmlDocument::OuterHtml(*ViewDocument(view_)->Root());
        const POINT centre{(link->box.left + link->box.right) / 2, (link->box.top + link->box.bottom) / 2};
        platform::InjectMouseAt(view_, WM_LBUTTONDOWN, centre);
        platform::InjectMouseAt(view_, WM_LBUTTONUP, centre);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }

    HWND view_ = nullptr;
    std::vector<std::vector<std::string>> launched;
};

TEST_F(PageFetchTest, ServedPageIsShownAsUtf8Text)
{
    ScriptedPeer peer;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/news3/";
    ASSERT_EQ(NavigateView(view_, url), NavigateResult::Fetching);
    const std::string request = Serve(peer, Response("200 OK", "Content-Type: text/html; charset=utf-8\r\n", kPage));
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /news3/ HTTP/1.1");
    ASSERT_TRUE(PumpUntilFetched());
    HtmlDocument* doc = ViewDocument(view_);
    ASSERT_NE(doc->GetElementById("news"), nullptr);
    EXPECT_EQ(doc->GetTextCode(), TextCode::Utf8);
    EXPECT_TRUE(doc->IsRightToLeft());
    EXPECT_TRUE(launched.empty());
}

// Whatever went wrong, the view shows its own page naming the address as a link, which opens
// the desktop's browser; a redirect is not followed (nothing more is fetched).
TEST_F(PageFetchTest, PageThatCannotBeFetchedShowsTheFailurePage)
{
    struct Case {
        const char* what;
        std::string response;  // empty: nothing listens
        std::string reason;    // a part of the reason the page names
    };
    const Case cases[] = {
        {"not found", Response("404 Not Found", "", "gone"), "404"},
        {"redirect", Response("302 Found", "Location: http://127.0.0.1:9/elsewhere\r\n", ""), "302"},
        {"too big", Response("200 OK", "", std::string((1 << 20) + 1, 'x')), "larger than"},
        {"nothing listens", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        launched.clear();
        // Nothing listens on a reserved port: the connection is refused.
        const velor::test::ReservedPort nobody;
        auto peer = c.response.empty() ? nullptr : std::make_unique<ScriptedPeer>();
        const uint16_t port = peer ? peer->Port() : nobody.Port();
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/news0/";
        ASSERT_EQ(NavigateView(view_, url), NavigateResult::Fetching);
        std::thread server;
        if (peer)
            server = std::thread([&] { Serve(*peer, c.response); });
        ASSERT_TRUE(PumpUntilFetched());
        if (server.joinable())
            server.join();
        const std::string shown = HtmlDocument::OuterHtml(*ViewDocument(view_)->Root());
        EXPECT_EQ(ViewDocument(view_)->GetElementById("news"), nullptr);
        EXPECT_NE(shown.find("href=\"" + url + "\""), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
        EXPECT_TRUE(launched.empty());
        PressFailureLink(url);
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", url}));
    }
}

// A window closed while its server has not answered goes at once: the fetch is stopped and its
// thread joined, and no result arrives afterwards.
TEST_F(PageFetchTest, ClosingTheWindowStopsAFetchThatHangs)
{
    ScriptedPeer peer;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/news1/";
    ASSERT_EQ(NavigateView(view_, url), NavigateResult::Fetching);
    ASSERT_TRUE(peer.Accept(10000));
    EXPECT_FALSE(peer.ReadAtLeast(1, 60000).empty());
    EXPECT_TRUE(ViewIsFetching(view_));
    EXPECT_TRUE(DestroyWindow(view_));
    view_ = nullptr;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    EXPECT_TRUE(launched.empty());
}

// The page goes through the proxy the view was given: SOCKS 4 and 5 (Dante). A proxy that does
// not answer ends the fetch; the page is never fetched directly instead.
TEST_F(PageFetchTest, PageComesThroughASocksProxy)
{
    {
        ScriptedPeer origin;
        auto closed = std::make_unique<ScriptedPeer>();
        WebProxy proxy;
        proxy.kind = WebProxy::Kind::Socks5;
        proxy.host = "127.0.0.1";
        proxy.port = closed->Port();
        closed.reset();
        SetViewProxy(view_, proxy);
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/news2/";
        ASSERT_EQ(NavigateView(view_, url), NavigateResult::Fetching);
        ASSERT_TRUE(PumpUntilFetched());
        EXPECT_EQ(ViewDocument(view_)->GetElementById("news"), nullptr);
        EXPECT_FALSE(origin.Accept(0));
    }

    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    if (!dante)
        GTEST_SKIP() << "Dante: " << error;
    for (const WebProxy::Kind kind : {WebProxy::Kind::Socks4, WebProxy::Kind::Socks5}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ScriptedPeer peer;
        WebProxy proxy;
        proxy.kind = kind;
        proxy.host = "127.0.0.1";
        proxy.port = dante->Port();
        SetViewProxy(view_, proxy);
        const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/news2/";
        ASSERT_EQ(NavigateView(view_, url), NavigateResult::Fetching);
        std::thread server([&] { Serve(peer, Response("200 OK", "Content-Type: text/html\r\n", kPage)); });
        ASSERT_TRUE(PumpUntilFetched());
        server.join();
        EXPECT_NE(ViewDocument(view_)->GetElementById("news"), nullptr)
            << HtmlDocument::OuterHtml(*ViewDocument(view_)->Root()) << dante->Logs();
    }
}

}  // namespace
}  // namespace velor::web
