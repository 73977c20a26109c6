// A private conversation in a real window (Xvfb and SDL's X11 driver), for people to look at:
// scripts/screenshots-conversation writes docs/screenshots/conversation.png (the window as the X
// server shows it) and conversation-pango.png (pango-view's drawing of the same Persian lines,
// to compare the Persian with).
#include "tests/app/conversation_test_support.h"

#include "GUIClasses/PersianText.h"
#include "app/PersianLiteral.h"
#include "tests/platform/display/xvfb_session.h"

#include <filesystem>
#include <fstream>

namespace conversation_test {
namespace {

class ConversationScreenshot : public ConversationTest {
protected:
    // The windows go, and the display lets go of the X server, before the server stops.
    void TearDown() override
    {
        ConversationTest::TearDown();
        velor::platform::DetachDisplay();
        velor::platform::UseHeadlessDisplay();
        x_.reset();
    }

    std::unique_ptr<velor::testing::XvfbServer> x_;
};

// The Persian lines of the conversation, in reading order.
const char16_t* const kPersianFromSara = u"سلام علی، امروز ساعت ۱۰:۳۰ کلاس داریم؟";
const char16_t* const kPersianFromAli = u"بله، در اتاق ۱۲ می‌بینمت";

TEST_F(ConversationScreenshot, PersianAndEnglishLinesInARealWindow)
{
    // Pictures for people: made by scripts/screenshots-conversation only, since a real display
    // (and the system libraries behind SDL's) has no place in the ordinary runs.
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    if (!dir || !*dir)
        GTEST_SKIP() << "VELOR_SCREENSHOT_DIR not set";
    x_ = std::make_unique<velor::testing::XvfbServer>();
    if (!x_->Running())
        GTEST_SKIP() << "no Xvfb";
    velor::platform::UseRealClock();
    ASSERT_TRUE(velor::platform::UseSdlDisplay());

    g_OwnUserInfo.name = "ali";
    AddFriend("sara", 0, 0, "Sara");
    CIMDlg* dlg = Open("sara");
    SetWindowPos(dlg->m_hWnd, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

    auto persian = Received("sara", PersianLiteral(kPersianFromSara), 0, -1);
    dlg->OnMessageReceived(persian.get());
    dlg->AddMessageLine("ali", PersianLiteral(kPersianFromAli), 0, -1, TRUE);
    auto english = Received("sara",
                            "<font face=\"Times New Roman\" size=4>Great, see you there :-) and read "
                            "<a target=\"_blank\"href=\"http://www.example.org\">www.example.org</a></font>",
                            1, 12);
    dlg->OnMessageReceived(english.get());
    dlg->AddMessageLine("ali", dlg->ConvertToHtml("Thanks! :-* www.example.org/notes"), 1, 2, TRUE);
    // sara is typing again; ali answers in Persian.
    auto typing = Received("sara", CString("\x01"), 0, -1);
    dlg->OnMessageReceived(typing.get());
    dlg->SendMessage(WM_COMMAND, ID_PERSIAN_MODE, 0);
    SetWindowTextA(GetDlgItem(dlg->m_hWnd, IDC_PERSIAN_INPUT), PersianLiteral(u"تا فردا"));
    dlg->OnInputChanged();
    velor::test::Drain();
    RedrawWindow(dlg->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    velor::test::Drain();

    RECT r;
    GetWindowRect(dlg->m_hWnd, &r);
    const std::string folder = dir;
    const std::string shot = folder + "/conversation.png";
    const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                 std::to_string(r.left) + "+" + std::to_string(r.top);
    // What the X server shows, not what the program believes it drew.
    ASSERT_EQ(velor::testing::XvfbServer::Run({"import", "-window", "root", "-crop", geometry, "+repage", shot}), 0);
    EXPECT_GT(std::filesystem::file_size(shot), 5000u);

    // The same Persian lines as a standard shaper draws them.
    const std::string text = folder + "/conversation-pango.txt";
    auto utf8 = [](const char16_t* s) {
        std::string out;
        for (; *s; ++s) {
            const char32_t c = *s;
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    };
    std::ofstream(text) << utf8(kPersianFromSara) << "\n" << utf8(kPersianFromAli) << "\n";
    const std::string pango = folder + "/conversation-pango.png";
    EXPECT_EQ(velor::testing::XvfbServer::Run({"pango-view", "-q", "--dpi=96", "--font=Nazli 11.25", "--rtl",
                                               "--align=right", "--width=400", "--margin=8", "-o", pango, text}),
              0);
    std::filesystem::remove(text);
}

}  // namespace
}  // namespace conversation_test
