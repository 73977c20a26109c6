// The help window and the daily start page, on the real main window: the start page once per user
// and day (the clock pinned), its page fetched from the development server's start pages directly
// and through SOCKS proxies, the failure page with its link, sign-out closing it; the help window
// with its page, and a missing page that gives the box and no window.
#include "app/PageDialogs.h"
#include "app/StartPage.h"
#include "devserver/start_pages.h"
#include "network/AsyncProxySocketLayerWire.h"
#include "platform/web/html_view.h"
#include "tests/app/main_frame_fixture.h"
#include "tests/support/proxy_servers.h"

#include <filesystem>
#include <fstream>

namespace velor::test {
namespace {

// "server" in Persian (UTF-8): on every served start page, never on the failure page.
constexpr const char* kServedText = "\xD8\xB3\xD8\xB1\xD9\x88\xD8\xB1";

class PageWindowsTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        velor::web::SetBrowserLaunchHook([this](const std::vector<std::string>& argv) { launched_.push_back(argv); });
    }
    void TearDown() override
    {
        MainFrameTest::TearDown();
        velor::web::SetBrowserLaunchHook(nullptr);
    }

    // The start pages on the test's own loopback address, named by the deployment file.
    void StartPages()
    {
        std::string error;
        ASSERT_TRUE(pages_.Start(address_, 0, error)) << error;
        WriteFile(START_PAGE_BASE_FILE, "http://" + address_ + ":" + std::to_string(pages_.Port()) + "\n");
    }

    CPalvornDlg* StartPage() { return dynamic_cast<CPalvornDlg*>(frame_->m_pPalvornDlg); }
    bool StartPageShown() { return StartPage() && StartPage()->m_hWnd && StartPage()->IsWindowVisible(); }

    // The page shown once the view's fetch ended.
    std::string FetchedPage(CPageDialog& dlg)
    {
        EXPECT_TRUE(PumpUntil([&] { return !velor::web::ViewIsFetching(dlg.m_View.m_hWnd); }));
        velor::web::HtmlDocument* document = dlg.m_View.GetDocument();
        return document ? document->Serialize() : std::string();
    }

    void SignOut()
    {
        frame_->SendMessage(WM_COMMAND, ID_CMD_DISCONNECT, 0);
        ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    }

    devserver::StartPages pages_;
    std::vector<std::vector<std::string>> launched_;
};

TEST(StartPageAddress, TheServerIndexPicksTheFolder)
{
    for (const auto& [index, folder] : std::vector<std::pair<int, std::string>>{
             {0, "news0/"}, {3, "news3/"}, {6, "news6/"}, {7, "news0/"}, {-1, "news0/"}, {1000, "news0/"}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(StartPageAddress(index), std::string(DEFAULT_START_PAGE_BASE) + folder);
    }
}

// The first sign-in of a day for each user opens the start page with its server's page; the same
// user again that day does not; the next day, or another user, does again. Sign-out closes it.
TEST_F(PageWindowsTest, StartPageOncePerUserAndDay)
{
    StartServer();
    StartPages();
    CreateFrame();
    SignIn("alice", "alice123");
    ASSERT_TRUE(StartPageShown());
    EXPECT_EQ(StartPage()->GetWindowTextString(), "News");
    EXPECT_EQ(StartPage()->m_strAddress,
              "http://" + address_ + ":" + std::to_string(pages_.Port()) + "/news" + std::to_string(g_nServerIndex) + "/");
    const std::string page = FetchedPage(*StartPage());
    EXPECT_NE(page.find(kServedText), std::string::npos) << page;
    EXPECT_EQ(pages_.Served(), 1);

    // Sign-out closes it; signing in again that day shows nothing new.
    SignOut();
    EXPECT_FALSE(StartPageShown());
    SignIn("alice", "alice123");
    EXPECT_FALSE(StartPageShown());
    EXPECT_EQ(pages_.Served(), 1);

    // Another user the same day gets it, and the first one again afterwards (one key is kept).
    SignOut();
    SignIn("bob", "bob123");
    EXPECT_TRUE(StartPageShown());
    StartPage()->SendMessage(WM_COMMAND, IDCANCEL, 0);  // the close box: the window goes
    EXPECT_FALSE(StartPage() && StartPage()->m_hWnd);
    SignOut();

    // The next day.
    SignIn("bob", "bob123");
    EXPECT_FALSE(StartPageShown());
    SignOut();
    velor::platform::AdvanceClock(24ull * 60 * 60 * 1000);
    SignIn("bob", "bob123");
    EXPECT_TRUE(StartPageShown());
    EXPECT_NE(FetchedPage(*StartPage()).find("news"), std::string::npos);
    EXPECT_EQ(frame_->GetSetting("LastConnectionDate"), "26\\01\\02bob");
    EXPECT_TRUE(launched_.empty());
}

// The page comes through the proxy of the settings, or not at all: a proxy that does not answer
// gives the failure page, and the start pages never see a request.
TEST_F(PageWindowsTest, StartPageThroughTheProxyOfTheSettings)
{
    StartServer();
    StartPages();
    CreateFrame();
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    if (!dante)
        GTEST_SKIP() << "Dante: " << error;
    auto microsocks = ProxyDaemon::Microsocks("reader", "s3cret", &error);
    if (!microsocks)
        GTEST_SKIP() << "microsocks: " << error;
    auto tinyproxy = ProxyDaemon::Tinyproxy("", "", &error);
    if (!tinyproxy)
        GTEST_SKIP() << "tinyproxy: " << error;
    const uint16_t dead = [] {
        ScriptedPeer gone;
        return gone.Port();
    }();
    struct Case {
        const char* what;
        int type;
        uint16_t port;
        const char* user;
        const char* password;
        bool shown;
    };
    const Case cases[] = {
        {"no proxy", PROXYTYPE_NOPROXY, 0, "", "", true},
        {"SOCKS 4 (Dante)", PROXYTYPE_SOCKS4, dante->Port(), "", "", true},
        {"SOCKS 5 (Dante)", PROXYTYPE_SOCKS5, dante->Port(), "", "", true},
        {"SOCKS 5 with a password (microsocks)", PROXYTYPE_SOCKS5, microsocks->Port(), "reader", "s3cret", true},
        {"SOCKS 5, a wrong password", PROXYTYPE_SOCKS5, microsocks->Port(), "reader", "wrong", false},
        {"HTTP CONNECT (tinyproxy)", PROXYTYPE_HTTP11, tinyproxy->Port(), "", "", true},
        {"a proxy that does not answer", PROXYTYPE_SOCKS5, dead, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetProxyAll(c.user, "127.0.0.1", c.type, c.port, c.password);
        const int served = pages_.Served();
        CPalvornDlg dlg;
        ASSERT_TRUE(dlg.Create(IDD_PALVORN_DIALOG, nullptr));
        const std::string page = FetchedPage(dlg);
        EXPECT_EQ(page.find(kServedText) != std::string::npos, c.shown)
            << page << dante->Logs() << microsocks->Logs() << tinyproxy->Logs();
        EXPECT_EQ(pages_.Served(), served + (c.shown ? 1 : 0));
        dlg.DestroyWindow();
    }
    SetProxyAll("", "", PROXYTYPE_NOPROXY, 0, "");
}

// When nothing listens, the window says so and holds the address as a link, which goes to the
// desktop's browser when it is pressed.
TEST_F(PageWindowsTest, StartPageThatCannotBeFetchedHoldsItsAddressAsALink)
{
    CreateFrame();
    const uint16_t closed = [] {
        ScriptedPeer gone;
        return gone.Port();
    }();
    WriteFile(START_PAGE_BASE_FILE, "http://127.0.0.1:" + std::to_string(closed));  // the '/' is added
    CPalvornDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_PALVORN_DIALOG, nullptr));
    dlg.ShowWindow(SW_SHOWNORMAL);
    const std::string address = "http://127.0.0.1:" + std::to_string(closed) + "/news" + std::to_string(g_nServerIndex) + "/";
    EXPECT_EQ(dlg.m_strAddress, address);
    EXPECT_NE(FetchedPage(dlg).find("href=\"" + address + "\""), std::string::npos);
    const velor::web::PageLayout* layout = velor::web::ViewLayout(dlg.m_View.m_hWnd);
    ASSERT_NE(layout, nullptr);
    const velor::web::LaidOutText* link = nullptr;
    for (const auto& piece : layout->pieces)
        if (piece.href == address)
            link = &piece;
    ASSERT_NE(link, nullptr);
    const POINT at{(link->box.left + link->box.right) / 2, (link->box.top + link->box.bottom) / 2};
    velor::platform::InjectMouseAt(dlg.m_View.m_hWnd, WM_LBUTTONDOWN, at, 1);
    velor::platform::InjectMouseAt(dlg.m_View.m_hWnd, WM_LBUTTONUP, at);
    Drain();
    ASSERT_EQ(launched_.size(), 1u);
    EXPECT_EQ(launched_[0], (std::vector<std::string>{"xdg-open", address}));
    dlg.DestroyWindow();
}

// Help: without its page, the box and no window, and the next Help looks again; with it, the
// window shows the page; the command while it is open shows the same window.
TEST_F(PageWindowsTest, HelpWindowShowsItsPageOrSaysItIsMissing)
{
    CreateFrame();
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Help";
    std::filesystem::remove_all(folder);
    frame_->SendMessage(WM_COMMAND, ID_CMD_HELP, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Error");
    ASSERT_NE(frame_->m_pHelpDlg, nullptr);
    EXPECT_EQ(frame_->m_pHelpDlg->m_hWnd, nullptr);

    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(SourceDir() + "/resources/Help/WEL_COME.HTM", folder / "WEL_COME.HTM");
    // This time by the main window's Help button, pressed and released.
    const POINT button{(17 + 59) / 2, (66 + 107) / 2};
    velor::platform::InjectMouseAt(frame_->m_hWnd, WM_MOUSEMOVE, button);
    velor::platform::InjectMouseAt(frame_->m_hWnd, WM_LBUTTONDOWN, button, 1);
    velor::platform::InjectMouseAt(frame_->m_hWnd, WM_LBUTTONUP, button);
    Drain();
    EXPECT_EQ(boxes_.size(), 1u);
    auto* help = dynamic_cast<CHelpDialog*>(frame_->m_pHelpDlg);
    ASSERT_TRUE(help && help->m_hWnd && help->IsWindowVisible());
    EXPECT_EQ(help->GetWindowTextString(), "Help");
    velor::web::HtmlDocument* document = help->m_View.GetDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTextCode(), velor::web::TextCode::Utf8);
    // Persian lines are drawn in the program's Persian face.
    const velor::web::PageLayout* layout = velor::web::ViewLayout(help->m_View.m_hWnd);
    ASSERT_NE(layout, nullptr);
    int persian = 0;
    for (const auto& piece : layout->pieces)
        persian += piece.face == "Iran System";
    EXPECT_GT(persian, 20);

    const HWND first = help->m_hWnd;
    help->ShowWindow(SW_HIDE);
    frame_->SendMessage(WM_COMMAND, ID_CMD_HELP, 0);
    EXPECT_EQ(frame_->m_pHelpDlg->m_hWnd, first);
    EXPECT_TRUE(frame_->m_pHelpDlg->IsWindowVisible());
    help->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(first));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velor::test
