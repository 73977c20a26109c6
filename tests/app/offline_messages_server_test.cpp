// Messages written to a user who is away: the development server keeps them (on disk, across a
// restart), and at the next sign-in the program shows them in the offline messages window, in
// order, each with the time it was sent, and writes them to the day's log of their sender.
// dana is a raw client that speaks the server's own frame code; alice is the program.
#include "tests/app/main_frame_fixture.h"

#include "app/OfflineMessageDlg.h"
#include "app/ProgramFolder.h"
#include "devserver/wire.h"
#include "tests/app/peer_client.h"
#include "tests/support/resource_scripts.h"

#include <atomic>
#include <filesystem>
#include <fstream>

namespace velor::test {
namespace {

using namespace std::chrono_literals;

// alice is privileged: the program keeps daily logs only for an own group id of 0 or more.
const std::string kOfflineAccounts =
    "account alice alice123 privileged Alice\n"
    "account dana dana123 ordinary Dana\n"
    "friend alice dana\n";

constexpr int64_t kFirstSent = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC

class OfflineMessagesTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // The labels are the local time: the test pins the zone.
        const char* zone = getenv("TZ");
        savedZone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
        serverStatePath_ = dir_ + "/devserver.db";
        // One second between the messages, so that their labels tell them apart.
        serverClock_ = [this] { return kFirstSent + sent_++; };
    }

    void TearDown() override
    {
        MainFrameTest::TearDown();
        if (!log_.empty())
            std::filesystem::remove(log_);
        if (savedZone_)
            setenv("TZ", savedZone_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Today's log of alice's lines with dana, beside the program. Only the test that reads it
    // owns it: ctest runs the other tests of this fixture at the same time, in the same folder.
    static std::string LogPath()
    {
        SYSTEMTIME today{};
        GetLocalTime(&today);
        std::string path = CDividedMessageLog(ProgramFolder()).LogFilePath(today, "alice", "dana").str();
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }

    COfflineMessageDlg* Window() { return dynamic_cast<COfflineMessageDlg*>(frame_->m_pOfflineMessageDlg); }
    bool WindowShown() { return Window() && Window()->m_hWnd && Window()->IsWindowVisible(); }
    std::string Page() { return Window()->m_View.GetDocument()->Serialize(); }

    void RestartServer()
    {
        server_->Stop();
        server_.reset();
        StartServerWith(kOfflineAccounts);
    }

    std::optional<std::string> savedZone_;
    std::atomic<int64_t> sent_{0};
    std::string log_;
};

TEST_F(OfflineMessagesTest, LinesWrittenWhileAwayAppearInTheWindowAndTheLogAfterARestart)
{
    log_ = LogPath();
    std::filesystem::remove(log_);
    StartServerWith(kOfflineAccounts);
    {
        auto dana = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"dana", u"dana123");
        ASSERT_TRUE(dana);
        ASSERT_TRUE(dana->Send(102, u"alice;FA سلام آلیس"));
        ASSERT_TRUE(dana->Send(102, u"alice;FA \x01"));  // typing: nothing to keep
        ASSERT_TRUE(dana->Send(102, u"alice;EN C=4 <font face=\"Arial\" size=3>See you at 10</font>"));
        ASSERT_TRUE(dana->Send(102, u"alice;FA فردا ساعت ۱۰"));
        ASSERT_TRUE(server_->WaitOfflineCount(u"alice", 3, 60s));
    }
    RestartServer();  // what was kept is on disk

    CreateFrame();
    SignIn("alice", "alice123");
    ASSERT_TRUE(PumpUntil([&] { return WindowShown() && Page().find("22:13:22") != std::string::npos; }));
    EXPECT_EQ(Window()->GetWindowTextString(), "OffLine Messages");

    // In the order they were written, each with its time: before the name of a Persian line,
    // after the name of an English one.
    const std::string page = Page();
    const size_t first = page.find("(Tue Nov 14 22:13:20 2023)-dana");
    const size_t second = page.find("-dana(Tue Nov 14 22:13:21 2023)");
    const size_t third = page.find("(Tue Nov 14 22:13:22 2023)-dana");
    ASSERT_NE(first, std::string::npos) << page;
    ASSERT_NE(second, std::string::npos) << page;
    ASSERT_NE(third, std::string::npos) << page;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(page.find("<font face=\"Arial\" size=\"3\">See you at 10</font>"), std::string::npos) << page;

    // The day's log: the plain text of each line, Persian in reading order.
    std::ifstream in(log_, std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "dana;سلام آلیس\r\n"
                      "dana;<font face=\"Arial\" size=3>See you at 10</font>\r\n"
                      "dana;فردا ساعت 10\r\n");
    // Shown and acknowledged: the server keeps them no longer.
    EXPECT_TRUE(server_->WaitOfflineCount(u"alice", 0, 60s));

    // Cancel destroys the window; the next messages make a new one, with its buttons.
    const HWND before = Window()->m_hWnd;
    Window()->SendMessage(WM_COMMAND, IDCANCEL, 0);
    Drain();
    EXPECT_FALSE(WindowShown());
    EXPECT_FALSE(::IsWindow(before));
    const std::u16string record = devserver::FormatOfflineRecord({u"dana", u"EN C=0 once more", kFirstSent});
    ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(31, devserver::EncodeText(record))));
    ASSERT_TRUE(PumpUntil([&] { return WindowShown(); }));
    EXPECT_NE(Page().find("once more"), std::string::npos);
    EXPECT_EQ(Page().find("See you"), std::string::npos) << "a new window starts empty";
    EXPECT_EQ(Window()->m_SkinButtons.size(), 3u);
    // A further frame (what did not fit the first) goes on in the same window.
    const HWND open = Window()->m_hWnd;
    const std::u16string rest = devserver::FormatOfflineRecord({u"dana", u"EN C=0 and the rest", kFirstSent});
    ASSERT_TRUE(server_->SendRaw(u"alice", devserver::EncodeFrame(31, devserver::EncodeText(rest))));
    ASSERT_TRUE(PumpUntil([&] { return Page().find("and the rest") != std::string::npos; }));
    EXPECT_EQ(Window()->m_hWnd, open);
    EXPECT_LT(Page().find("once more"), Page().find("and the rest"));

    // Signing out closes it.
    DisconnectFromServer();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    Drain();
    EXPECT_FALSE(WindowShown());
}

// What a line looks like in the window, whatever a peer put in it: a typing notice gives no line,
// a time that cannot be converted gives "()", and names and text reach the page only escaped
// (the conversation view's own sanitiser).
TEST_F(OfflineMessagesTest, LinesAsThePageHoldsThem)
{
    struct Case {
        const char* name;
        COfflineMessage message;
        std::vector<std::string> shown;   // parts of the page, in this order
        std::vector<std::string> absent;  // never on the page
    };
    const auto message = [](int64_t time, int language, int colour, const char* text, const char* sender) {
        COfflineMessage m;
        m.time = time;
        m.language = language;
        m.colour = colour;
        m.messageText = text;
        m.sender = sender;
        return m;
    };
    const Case cases[] = {
        {"English: the time after the name", message(kFirstSent, 1, 2, "hello", "dana"),
         {"dana(Tue Nov 14 22:13:20 2023)", "hello"}, {}},
        {"a time the calendar cannot hold", message(INT64_MAX, 1, 0, "late", "dana"), {"dana()", "late"}, {"(Tue"}},
        {"Persian: the time before the name", message(kFirstSent, 0, -1, "salam", "dana"),
         {"(Tue Nov 14 22:13:20 2023)-dana"}, {}},
        {"a typing notice", message(kFirstSent, 0, -1, "\x01", "dana"), {}, {"dana"}},
        {"markup in the name", message(kFirstSent, 1, 0, "x", "<img src=x onerror=alert(1)>"),
         {"&lt;img src=x onerror=alert(1)&gt;"}, {"<img src=x"}},
        {"a script in an English line", message(kFirstSent, 1, 0, "<script>alert(1)</script>hi", "dana"),
         {"hi"}, {"<script>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COfflineMessageDlg dlg;
        ASSERT_TRUE(dlg.Create(IDD_OFFLINE_MESSAGES, nullptr));
        const std::string empty = dlg.m_View.GetDocument()->Serialize();
        dlg.ShowOfflineMessages({c.message});
        const std::string page = dlg.m_View.GetDocument()->Serialize();
        size_t at = 0;
        for (const std::string& part : c.shown) {
            at = page.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << " in " << page;
        }
        for (const std::string& part : c.absent)
            EXPECT_EQ(page.find(part), std::string::npos) << part << " in " << page;
        if (c.shown.empty()) {
            EXPECT_EQ(page, empty);
        }
        dlg.DestroyWindow();
    }
}

TEST(OfflineMessageResources, CommittedSkinsAreWhatTheScriptDraws)
{
    velor::testing::ExpectScriptMakesCommittedFiles("draw_offline_skins.py", "",
                                                    {"skins/213.bmp", "skins/214.bmp", "skins/215.bmp"});
}

}  // namespace
}  // namespace velor::test
