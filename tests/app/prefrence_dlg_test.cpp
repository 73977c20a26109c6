// The proxy preferences dialog through real input: what the stored settings show when it opens,
// how a click on one choice enables and clears the others, and what OK makes of what was typed
// (the three refusals, or the values the caller reads back).
#include "app/PrefrenceDlg.h"

#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/win/msgbox.h"
#include "platform/win/testing.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace velor::platform;
using velor::test::Drain;
using velor::test::SourceDir;

namespace {

// The dialog's controls in id order, 32789 to 32809; the state strings below have one
// character per control ('x' checked or enabled), in groups: the two radios; HTTP (check box,
// group box, label, host, label, port); SOCKS (the same); the two versions; authentication
// (check box, two labels, user, password). The group boxes stay enabled.
constexpr int kFirst = IDC_PROXY_NONE;
// Checked and Enabled walk every id from kFirst to kLast, so both produce 21 characters, and each
// expected state string must squeeze to exactly that length: 2 radios + 6 HTTP + 6 SOCKS + 2
// versions + 5 authentication = 21.
constexpr int kLast = IDC_PROXY_PASSWORD;

// Drops the spaces that group the tables' state strings, so "x. ...... ...... x. ....." compares
// as the 21 characters Checked and Enabled return.
std::string Squeeze(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != ' ')
            out += c;
    return out;
}

// Real mouse input, not BM_CLICK, so the dialog gets the same messages a user's click would give;
// for an edit field the click also gives it the focus.
void ClickControl(CDialog& dlg, int control)
{
    RECT r{};
    GetWindowRect(GetDlgItem(dlg.m_hWnd, control), &r);
    const POINT at{r.left + 6, (r.top + r.bottom) / 2};  // on the box of a check box or radio
    InjectMouse(WM_LBUTTONDOWN, at, 1);
    InjectMouse(WM_LBUTTONUP, at);
    // The injected messages are only queued; draining runs the dialog's handlers before the caller
    // reads any state.
    Drain();
}

// Replaces the field's text as a user does: a click, the whole text selected, the new typed.
void Type(CDialog& dlg, int control, const std::string& text)
{
    ClickControl(dlg, control);
    // Selecting the whole text lets the first typed character replace the old value instead of
    // being added to it.
    SendMessageA(GetDlgItem(dlg.m_hWnd, control), EM_SETSEL, 0, -1);
    // With nothing to type, Delete clears the selection; otherwise the old text would stay.
    if (text.empty())
        InjectKey(dlg.m_hWnd, WM_KEYDOWN, VK_DELETE);
    for (char c : text)
        InjectKey(dlg.m_hWnd, WM_CHAR, WPARAM(BYTE(c)));
    Drain();
}

// One 'x' or '.' per id; the tables expect '.' at every label, group box and field, so only the
// radios and check boxes can show 'x'.
std::string Checked(CDialog& dlg)
{
    std::string s;
    for (int id = kFirst; id <= kLast; ++id)
        s += SendMessageA(GetDlgItem(dlg.m_hWnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 'x' : '.';
    return s;
}

std::string Enabled(CDialog& dlg)
{
    std::string s;
    for (int id = kFirst; id <= kLast; ++id)
        s += IsWindowEnabled(GetDlgItem(dlg.m_hWnd, id)) ? 'x' : '.';
    return s;
}

// A 256-byte buffer: longer text comes back cut to 255 characters, and a control without text
// gives an empty string.
std::string Text(CDialog& dlg, int id)
{
    char buffer[256] = {};
    GetWindowTextA(GetDlgItem(dlg.m_hWnd, id), buffer, sizeof buffer);
    return buffer;
}

// The dialog's five public settings. Type codes as the cases use them: 0 none, 1 SOCKS4, 2
// SOCKS4A, 3 SOCKS5, 4 HTTP CONNECT; any other value opens as no proxy.
struct Stored {
    int type;
    const char* host;
    int port;
    const char* user;
    const char* password;
};

class PrefrenceDlgTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::testing::InstallPlatformTestHooks();
        UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        SetResourceFolder(SourceDir() + "/resources");
        // The modal loop only reaches idle when the input script returned without closing the
        // dialog; that is reported, and -1 ends it so the test cannot hang.
        CDialog::SetModalIdleHandler([](CDialog& d) {
            ADD_FAILURE() << "the dialog was left open";
            d.EndDialog(-1);
        });
    }
    void TearDown() override
    {
        // Both handlers hold closures that reach into this test's locals, so they are cleared
        // before the next test can trigger them.
        CDialog::SetModalIdleHandler(nullptr);
        CDialog::SetModalShownHandler(nullptr);
        WinThreadTest::TearDown();
    }
    // Opens the dialog with the stored values; `act` gives the input once it is shown.
    INT_PTR Run(CPrefrenceDlg& dlg, const Stored& s, std::function<void(CPrefrenceDlg&)> act)
    {
        // The fields are set before DoModal because the dialog fills its controls from them when
        // it opens.
        dlg.m_nProxyType = s.type;
        dlg.m_strHost = s.host;
        dlg.m_nPort = s.port;
        dlg.m_strUser = s.user;
        dlg.m_strPassword = s.password;
        CDialog::SetModalShownHandler([act](CDialog& d) { act(dynamic_cast<CPrefrenceDlg&>(d)); });
        // Returns the EndDialog code: IDCANCEL from the scripts, IDOK when OK is accepted, or -1
        // from the idle handler.
        return dlg.DoModal();
    }
};

TEST_F(PrefrenceDlgTest, StoredSettingsShowAsTheyOpen)
{
    struct Case {
        const char* what;
        Stored stored;
        const char* checked;  // 'x' checked
        const char* enabled;  // 'x' enabled
        const char* httpHost;
        const char* httpPort;
        const char* socksHost;
        const char* socksPort;
        const char* user;
        const char* password;
    } cases[] = {
        {"no proxy", {0, "", -1, "", ""},
         "x. ...... ...... x. .....", "xx xx.... .x.... .. .....", "", "80", "", "1080", "", ""},
        {"HTTP CONNECT", {4, "proxy.example", 3128, "", ""},
         ".x x..... ...... x. .....", "xx xxxxxx xx.... .. .....", "proxy.example", "3128", "", "1080", "", ""},
        {"SOCKS4A", {2, "10.0.0.1", 1081, "", ""},
         ".x ...... x..... x. .....", "xx xx.... xxxxxx xx .....", "", "80", "10.0.0.1", "1081", "", ""},
        {"plain SOCKS4 shows as version 4", {1, "h", 9050, "", ""},
         ".x ...... x..... x. .....", "xx xx.... xxxxxx xx .....", "", "80", "h", "9050", "", ""},
        {"SOCKS5 without a user", {3, "h5", 1085, "", ""},
         ".x ...... x..... .x .....", "xx xx.... xxxxxx xx x....", "", "80", "h5", "1085", "", ""},
        {"SOCKS5 with a user", {3, "h5", 1085, "ali", "pw"},
         ".x ...... x..... .x x....", "xx xx.... xxxxxx xx xxxxx", "", "80", "h5", "1085", "ali", "pw"},
        {"an unknown type shows as no proxy", {9, "h", 77, "u", "p"},
         "x. ...... ...... x. .....", "xx xx.... .x.... .. .....", "", "80", "", "1080", "", ""},
    };
    // Worked case "SOCKS5 with a user": the Use radio, the SOCKS box, version 5 and authentication
    // are checked, every SOCKS and authentication control is enabled, and the HTTP port shows its
    // default of 80.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPrefrenceDlg dlg;
        Run(dlg, c.stored, [&](CPrefrenceDlg& d) {
            EXPECT_EQ(Checked(d), Squeeze(c.checked));
            EXPECT_EQ(Enabled(d), Squeeze(c.enabled));
            EXPECT_EQ(Text(d, IDC_PROXY_HTTP_HOST), c.httpHost);
            EXPECT_EQ(Text(d, IDC_PROXY_HTTP_PORT), c.httpPort);
            EXPECT_EQ(Text(d, IDC_PROXY_SOCKS_HOST), c.socksHost);
            EXPECT_EQ(Text(d, IDC_PROXY_SOCKS_PORT), c.socksPort);
            EXPECT_EQ(Text(d, IDC_PROXY_USER), c.user);
            EXPECT_EQ(Text(d, IDC_PROXY_PASSWORD), c.password);
            // Cancel closes without writing the fields back, so the next case starts from its own
            // stored values.
            d.EndDialog(IDCANCEL);
        });
    }
}

TEST_F(PrefrenceDlgTest, ClicksEnableAndClearTheLinkedChoices)
{
    struct Case {
        const char* what;
        Stored stored;
        std::vector<int> clicks;
        const char* checked;
        const char* enabled;
    } cases[] = {
        {"using a proxy selects SOCKS", {0, "", -1, "", ""}, {IDC_PROXY_USE},
         ".x ...... x..... x. .....", "xx xx.... xxxxxx xx ....."},
        {"HTTP clears SOCKS", {0, "", -1, "", ""}, {IDC_PROXY_USE, IDC_PROXY_HTTP},
         ".x x..... ...... x. .....", "xx xxxxxx xx.... .. ....."},
        {"SOCKS clears HTTP", {4, "h", 8080, "", ""}, {IDC_PROXY_SOCKS},
         ".x ...... x..... x. .....", "xx xx.... xxxxxx xx ....."},
        {"no proxy clears both kinds and disables SOCKS", {3, "h", 1080, "u", "p"}, {IDC_PROXY_NONE},
         "x. ...... ...... .x x....", "xx xx.... .x.... .. xxxxx"},
        {"HTTP stays clickable without a proxy", {0, "", -1, "", ""}, {IDC_PROXY_HTTP},
         "x. x..... ...... x. .....", "xx xxxxxx .x.... .. ....."},
        {"version 5 enables authentication", {2, "h", 1080, "", ""}, {IDC_PROXY_SOCKS_V5},
         ".x ...... x..... .x .....", "xx xx.... xxxxxx xx x...."},
        {"authentication enables the user and password", {3, "h", 1080, "", ""}, {IDC_PROXY_AUTH},
         ".x ...... x..... .x x....", "xx xx.... xxxxxx xx xxxxx"},
        {"version 4 clears and disables authentication", {3, "h", 1080, "u", "p"}, {IDC_PROXY_SOCKS_V4},
         ".x ...... x..... x. .....", "xx xx.... xxxxxx xx ....."},
        {"SOCKS unchecked disables its fields", {3, "h", 1080, "u", "p"}, {IDC_PROXY_SOCKS},
         ".x ...... ...... .x x....", "xx xx.... xx.... .. xxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPrefrenceDlg dlg;
        Run(dlg, c.stored, [&](CPrefrenceDlg& d) {
            // Clicks run in order. For "HTTP clears SOCKS", Use first checks SOCKS, then HTTP
            // moves the check away and disables the SOCKS fields.
            for (int id : c.clicks)
                ClickControl(d, id);
            EXPECT_EQ(Checked(d), Squeeze(c.checked));
            EXPECT_EQ(Enabled(d), Squeeze(c.enabled));
            d.EndDialog(IDCANCEL);
        });
    }
}

TEST_F(PrefrenceDlgTest, OkRefusesOrGivesTheValues)
{
    // The expected box texts are compared character for character with what the dialog shows.
    const char* const kName = "Please enter a server name";
    const char* const kPort = "Please enter a valid port number beetween 1 and 65535";
    const char* const kType = "Please select proxy type";
    struct Case {
        const char* what;
        Stored stored;
        std::vector<int> clicks;              // before typing
        std::map<int, std::string> typed;     // field: text
        const char* box;                      // the refusal, or null when OK closes the dialog
        int focus;                            // the field that has the focus after the refusal
        Stored result;                        // what the caller reads back after IDOK
    } cases[] = {
        {"no proxy", {3, "h", 1080, "u", "p"}, {IDC_PROXY_NONE}, {}, nullptr, 0, {0, "", 1080, "", ""}},
        {"HTTP", {0, "", -1, "", ""}, {IDC_PROXY_USE, IDC_PROXY_HTTP},
         {{IDC_PROXY_HTTP_HOST, "proxy.lan"}, {IDC_PROXY_HTTP_PORT, "3128"}}, nullptr, 0, {4, "proxy.lan", 3128, "", ""}},
        {"HTTP never carries credentials", {3, "h", 1080, "u", "p"}, {IDC_PROXY_HTTP},
         {{IDC_PROXY_HTTP_HOST, "p"}, {IDC_PROXY_HTTP_PORT, "8080"}}, nullptr, 0, {4, "p", 8080, "", ""}},
        {"SOCKS version 4", {0, "", -1, "", ""}, {IDC_PROXY_USE}, {{IDC_PROXY_SOCKS_HOST, "s"}}, nullptr, 0,
         {2, "s", 1080, "", ""}},
        {"stored SOCKS4 comes back as SOCKS4A", {1, "s", 1080, "", ""}, {}, {}, nullptr, 0, {2, "s", 1080, "", ""}},
        {"SOCKS version 5 without authentication", {0, "", -1, "", ""}, {IDC_PROXY_USE, IDC_PROXY_SOCKS_V5},
         {{IDC_PROXY_SOCKS_HOST, "s5"}, {IDC_PROXY_SOCKS_PORT, "65535"}}, nullptr, 0, {3, "s5", 65535, "", ""}},
        {"SOCKS version 5 with a user", {0, "", -1, "", ""}, {IDC_PROXY_USE, IDC_PROXY_SOCKS_V5, IDC_PROXY_AUTH},
         {{IDC_PROXY_SOCKS_HOST, "s5"}, {IDC_PROXY_SOCKS_PORT, "1"}, {IDC_PROXY_USER, "ali"}, {IDC_PROXY_PASSWORD, "s3"}},
         nullptr, 0, {3, "s5", 1, "ali", "s3"}},
        {"a user typed before version 4 is dropped", {3, "s", 1080, "ali", "pw"}, {IDC_PROXY_SOCKS_V4}, {}, nullptr, 0,
         {2, "s", 1080, "", ""}},
        {"HTTP without a host", {0, "", -1, "", ""}, {IDC_PROXY_USE, IDC_PROXY_HTTP}, {}, kName, IDC_PROXY_HTTP_HOST,
         {}},
        {"SOCKS without a host", {0, "", -1, "", ""}, {IDC_PROXY_USE}, {}, kName, IDC_PROXY_SOCKS_HOST, {}},
        {"neither kind", {0, "", -1, "", ""}, {IDC_PROXY_USE, IDC_PROXY_SOCKS}, {}, kType, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case counts only its own message boxes.
        ClearMessageBoxes();
        CPrefrenceDlg dlg;
        bool stayedOpen = false;
        const INT_PTR result = Run(dlg, c.stored, [&](CPrefrenceDlg& d) {
            for (int id : c.clicks)
                ClickControl(d, id);
            for (const auto& [field, text] : c.typed)
                Type(d, field, text);
            // The refusal box is modal and opens during the OK click, so its answer is scripted
            // before the click to let that click return.
            if (c.box)
                ScriptMessageBoxAnswer(IDOK);
            ClickControl(d, IDOK);
            // On acceptance the click already closed the dialog, so its window can no longer be
            // inspected.
            if (!c.box)
                return;
            // Read inside the shown handler, straight after the refusal, while the dialog still
            // exists.
            stayedOpen = IsWindow(d.m_hWnd) && IsWindowVisible(d.m_hWnd);
            // A focus of 0 marks the "neither kind" case, where the test expects no particular
            // field to take the focus.
            if (c.focus)
                EXPECT_EQ(GetFocus(), GetDlgItem(d.m_hWnd, c.focus));
            d.EndDialog(IDCANCEL);
        });
        if (c.box) {
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(result, IDCANCEL);
            ASSERT_EQ(ShownMessageBoxes().size(), 1u);
            EXPECT_EQ(ShownMessageBoxes()[0].text, c.box);
            continue;
        }
        // Worked case "no proxy": stored SOCKS5 "h":1080 with a user gives back type 0 with host,
        // user and password emptied, while the port stays 1080.
        EXPECT_TRUE(ShownMessageBoxes().empty());
        ASSERT_EQ(result, IDOK);
        EXPECT_EQ(dlg.m_nProxyType, c.result.type);
        EXPECT_EQ(dlg.m_strHost.str(), c.result.host);
        EXPECT_EQ(dlg.m_nPort, c.result.port);
        EXPECT_EQ(dlg.m_strUser.str(), c.result.user);
        EXPECT_EQ(dlg.m_strPassword.str(), c.result.password);
    }
}

// The port fields: each text typed into the HTTP and then the SOCKS port.
TEST_F(PrefrenceDlgTest, PortTexts)
{
    // Refused texts include a leading zero, a leading space, a sign, 0, 65536, and 4294967376
    // (2^32 + 80), which must not wrap around to port 80.
    struct Case {
        const char* text;
        int port;  // 0: refused
    } cases[] = {
        {"1", 1}, {"65535", 65535}, {"8080", 8080},
        {"0", 0}, {"080", 0}, {"12a", 0}, {"65536", 0}, {"", 0}, {"-1", 0}, {" 80", 0},
        {"999999", 0}, {"4294967376", 0}, {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        for (const bool http : {true, false}) {
            SCOPED_TRACE(std::string(c.text) + (http ? " (HTTP)" : " (SOCKS)"));
            ClearMessageBoxes();
            CPrefrenceDlg dlg;
            // The stored type enables the field being typed into, and host "h" is never empty, so
            // only the port can cause a refusal.
            const INT_PTR result = Run(dlg, {http ? 4 : 2, "h", 1, "", ""}, [&](CPrefrenceDlg& d) {
                Type(d, http ? IDC_PROXY_HTTP_PORT : IDC_PROXY_SOCKS_PORT, c.text);
                if (!c.port)
                    ScriptMessageBoxAnswer(IDOK);
                ClickControl(d, IDOK);
                // A refused port leaves the dialog open, so the script ends it itself.
                if (!c.port)
                    d.EndDialog(IDCANCEL);
            });
            if (c.port) {
                EXPECT_EQ(result, IDOK);
                EXPECT_EQ(dlg.m_nPort, c.port);
            } else {
                EXPECT_EQ(result, IDCANCEL);
                ASSERT_EQ(ShownMessageBoxes().size(), 1u);
                EXPECT_EQ(ShownMessageBoxes()[0].text, "Please enter a valid port number beetween 1 and 65535");
            }
        }
    }
}

}  // namespace
