// The private conversation window on its own (no server): its controls and modes, the quick
// replies, placement by screen quarter, its life in g_OpenChatWindows, received lines and
// typing notices, the ExitUser rule, and what a send does when it cannot go out.
#include "tests/app/conversation_test_support.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "app/PersianLiteral.h"
#include "app/SavedConversationReader.h"
#include "GUIClasses/MyAppMessages.h"
#include "platform/input/keymap.h"
#include "platform/display/paint.h"
#include "platform/win/paths.h"
#include "platform/win/msgbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velor::platform;
using velor::test::Drain;

namespace conversation_test {
namespace {

bool IsVisible(CIMDlg* dlg, int id) { return (GetWindowLongA(GetDlgItem(dlg->m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0; }
bool IsEnabled(CIMDlg* dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg->m_hWnd, id)); }

std::vector<std::string> QuickReplies(CIMDlg* dlg)
{
    std::vector<std::string> items;
    for (HTREEITEM i = dlg->m_QuickReplies.GetRootItem(); i; i = dlg->m_QuickReplies.GetNextItem(i, TVGN_NEXT))
        items.push_back(dlg->m_QuickReplies.GetItemText(i).str());
    return items;
}

class IMDlgTest : public ConversationTest {};

TEST_F(IMDlgTest, OpensInEnglishModeAndSwitchesModesWithItsButtons)
{
    AddFriend("ali");
    CIMDlg* dlg = Open("ali");
    char cls[64] = {};
    GetClassNameA(dlg->m_hWnd, cls, sizeof cls);
    EXPECT_STREQ(cls, "QuillantroVelorIM");
    EXPECT_EQ(g_OpenChatWindows.GetSize(), 1);

    // The English mode that the window posts to itself at its start.
    EXPECT_EQ(dlg->m_nInputMode, INPUT_MODE_ENGLISH);
    EXPECT_TRUE(IsVisible(dlg, IDC_ENGLISH_INPUT));
    EXPECT_FALSE(IsVisible(dlg, IDC_PERSIAN_INPUT));
    EXPECT_TRUE(IsEnabled(dlg, IDC_FONT_FACE));
    EXPECT_EQ(QuickReplies(dlg), (std::vector<std::string>{"Hello", "You're well come", "Any question?", "bye",
                                                            "excuse me!", "Please wait", "I have a question",
                                                            "next session"}));
    EXPECT_EQ(dlg->m_nKeyboardLanguage, KEYBOARD_LATIN);
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_TEXT_COLOR));
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_SEND)) << "nothing typed yet";
    // File, webcam and the emoticon button of a private window stay disabled, and the talk
    // buttons until a voice link is ready; the voice button offers a call to a friend online.
    for (UINT id : {ID_FILE_BUTTON, ID_WEBCAM_BUTTON, ID_EMOTICON, ID_PUSH_TO_TALK, ID_TALK_LOCK})
        EXPECT_FALSE(dlg->IsCommandEnabled(id)) << id;
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_VOICE_BUTTON));
    EXPECT_FALSE(IsVisible(dlg, IDC_EXIT_USER)) << "an ordinary account cannot end another's program";

    dlg->SendMessage(WM_COMMAND, ID_PERSIAN_MODE, 0);
    EXPECT_EQ(dlg->m_nInputMode, INPUT_MODE_PERSIAN);
    EXPECT_TRUE(IsVisible(dlg, IDC_PERSIAN_INPUT));
    EXPECT_FALSE(IsVisible(dlg, IDC_ENGLISH_INPUT));
    EXPECT_FALSE(IsEnabled(dlg, IDC_FONT_FACE));
    EXPECT_FALSE(IsEnabled(dlg, IDC_FONT_SIZE));
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_TEXT_COLOR));
    EXPECT_EQ(dlg->m_nKeyboardLanguage, KEYBOARD_PERSIAN);
    const auto persian = QuickReplies(dlg);
    ASSERT_EQ(persian.size(), 12u);
    EXPECT_EQ(persian[0], PersianLiteral(u"سلام").str());
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg->m_hWnd, IDC_PERSIAN_INPUT));
}

TEST_F(IMDlgTest, ExitUserButtonOnlyForAPrivilegedAccount)
{
    g_OwnUserInfo.groupId = 1;
    CIMDlg* dlg = Open("ali");
    EXPECT_TRUE(IsVisible(dlg, IDC_EXIT_USER));
}

TEST_F(IMDlgTest, TheSendButtonFollowsTheLengthOfTheShownInput)
{
    CIMDlg* dlg = Open("ali");
    HWND english = GetDlgItem(dlg->m_hWnd, IDC_ENGLISH_INPUT);
    SetFocus(english);
    for (char c : std::string("hi"))
        InjectKey(english, WM_CHAR, WPARAM(c));
    Drain();
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_SEND));
    EXPECT_EQ(dlg->m_SkinButtons.size() > 0, true);
    SetWindowTextA(english, std::string(256, 'x').c_str());
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_SEND)) << "256 characters are too many";
    SetWindowTextA(english, std::string(255, 'x').c_str());
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_SEND));
    // The hidden input does not count.
    dlg->SendMessage(WM_COMMAND, ID_PERSIAN_MODE, 0);
    EXPECT_FALSE(dlg->IsCommandEnabled(ID_SEND));
}

TEST_F(IMDlgTest, WindowsTakeTheEmptiestQuarterAndGiveItBackWhenClosed)
{
    SetConversationWindowSize(450, 460);
    std::vector<CIMDlg*> windows;
    for (const char* peer : {"a1", "a2", "a3", "a4", "a5"})
        windows.push_back(Open(peer));
    const int expected[] = {0, 1, 2, 3, 0};
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i]->m_nScreenQuarter, expected[i]);
        RECT r;
        GetWindowRect(windows[i]->m_hWnd, &r);
        const POINT at = PlaceInScreenQuarter(expected[i]);
        EXPECT_EQ(r.left, at.x);
        EXPECT_EQ(r.top, at.y);
        EXPECT_EQ(r.right - r.left, 450);
        EXPECT_EQ(r.bottom - r.top, 460);
    }
    EXPECT_EQ(g_QuarterWindowCount[0], 2);
    EXPECT_EQ(g_OpenChatWindows.GetSize(), 5);

    // Closing the one in the bottom-left quarter frees it for the next window; the list keeps
    // every other window.
    windows[2]->SendMessage(WM_COMMAND, IDCANCEL, 0);
    Drain();
    EXPECT_EQ(g_OpenChatWindows.GetSize(), 4);
    for (INT_PTR i = 0; i < g_OpenChatWindows.GetSize(); ++i)
        EXPECT_NE(g_OpenChatWindows[i], windows[2]);
    EXPECT_EQ(g_QuarterWindowCount[2], 0);
    CIMDlg* next = Open("a6");
    EXPECT_EQ(next->m_nScreenQuarter, 2);
}

TEST_F(IMDlgTest, ReceivedLinesShowWithTheirColourAndFlashAnInactiveWindow)
{
    AddFriend("ali");
    CIMDlg* dlg = Open("ali");
    HWND other = velor::testing::CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE);
    SetActiveWindow(other);

    auto english = Received("ali", "<font face=\"Arial\" size=3>hi there :)</font>", 1, 2);
    dlg->OnMessageReceived(english.get());
    Drain();
    const std::string page = Page(dlg);
    EXPECT_NE(page.find("hi there"), std::string::npos) << page;
    EXPECT_NE(page.find("ali"), std::string::npos);
    EXPECT_NE(FlashFlags(dlg->m_hWnd), 0u) << "an inactive window flashes";

    SetActiveWindow(dlg->m_hWnd);
    Drain();
    EXPECT_EQ(FlashFlags(dlg->m_hWnd), 0u) << "activation stops the flashing";
    const CString persian = ReorderForDisplay(CString("\xD3\xE1\xC7\xE3"));
    auto line = Received("ali", persian, 0, -1);
    dlg->OnMessageReceived(line.get());
    Drain();
    EXPECT_EQ(FlashFlags(dlg->m_hWnd), 0u) << "an active window does not flash";
    DestroyWindow(other);
}

TEST_F(IMDlgTest, TypingNoticeShowsTheIndicatorForFiveSecondsAfterTheLastNotice)
{
    CIMDlg* dlg = Open("ali");
    const std::string before = Page(dlg);
    auto notice = Received("ali", CString("\x01"), 0, -1);
    ASSERT_TRUE(CIMDlg::IsTypingNotice(notice.get()));
    dlg->OnMessageReceived(notice.get());
    EXPECT_TRUE(dlg->m_bTypingIndicator);
    EXPECT_EQ(Page(dlg), before) << "a notice shows no line";

    AdvanceClock(4000);
    Drain();
    dlg->OnMessageReceived(notice.get());  // the peer still types: five seconds from now
    AdvanceClock(4000);
    Drain();
    EXPECT_TRUE(dlg->m_bTypingIndicator);
    AdvanceClock(1000);
    Drain();
    EXPECT_FALSE(dlg->m_bTypingIndicator);

    // A real message turns it off at once.
    dlg->OnMessageReceived(notice.get());
    EXPECT_TRUE(dlg->m_bTypingIndicator);
    auto line = Received("ali", "done", 1, 4);
    dlg->OnMessageReceived(line.get());
    EXPECT_FALSE(dlg->m_bTypingIndicator);
    EXPECT_FALSE(CIMDlg::IsTypingNotice(line.get()));
}

// Received lines go to the day's log (for a user of group 0 or more) and, while recording, to
// the saved conversation, as the plain text that arrived.
TEST_F(IMDlgTest, ReceivedLinesAreLoggedAndRecorded)
{
    g_OwnUserInfo.name = "roya-received";
    g_OwnUserInfo.groupId = 0;
    CIMDlg* dlg = Open("ali");
    const std::string msgPath = dir_ + "/talk.Msg";
    ASSERT_TRUE(dlg->Recording().StartRecording(msgPath.c_str()));
    auto line = Received("ali", "<font face=\"Arial\" size=3>hello</font>", 1, 6);
    dlg->OnMessageReceived(line.get());
    const CString persian = PersianLiteral(u"سلام");
    auto second = Received("ALI", persian, 0, -1);
    dlg->OnMessageReceived(second.get());

    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::string log = dlg->DailyLog().LogFilePath(now, g_OwnUserInfo.name, "ali").str();
    std::replace(log.begin(), log.end(), '\\', '/');
    std::ifstream in(log, std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "ali;<font face=\"Arial\" size=3>hello</font>\r\nALI;سلام\r\n") << "one file, whatever the case";
    std::filesystem::remove(log);

    dlg->DestroyWindow();  // ends the recording
    std::vector<SavedConversationLine> lines;
    ASSERT_EQ(ReadSavedConversation(msgPath.c_str(), "roya-received", lines), SavedConversationResult::Read);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].speaker, "ali");
    EXPECT_EQ(lines[0].colourIndex, 6);
    EXPECT_EQ(lines[1].text, persian);
    EXPECT_EQ(lines[1].languageFlag, 0);
}

// A day's log that cannot be written (here a folder holds the file's place) is told in the
// program's box, with the file's path and the system's reason, once, after the line is shown.
TEST_F(IMDlgTest, ADaysLogThatCannotBeWrittenIsToldInABox)
{
    g_OwnUserInfo.name = "roya-unwritable";
    g_OwnUserInfo.groupId = 0;
    CIMDlg* dlg = Open("ali");
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::string log = velor::platform::MapPath(dlg->DailyLog().LogFilePath(now, g_OwnUserInfo.name, "ali"));
    std::filesystem::create_directories(log);
    std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    CDialog::SetModalShownHandler([&](CDialog& d) {
        if (auto* box = dynamic_cast<CMyAppMessages*>(&d)) {
            boxes.emplace_back(box->m_strCaption.str(), box->m_strText.str());
            if (keep) {
                ::UpdateWindow(d.m_hWnd);
                SaveWindowPng(d.m_hWnd, std::string(keep) + "/file_not_written.png");
            }
        }
        d.EndDialog(6);
    });
    auto line = Received("ali", "hello", 1, 6);
    dlg->OnMessageReceived(line.get());
    EXPECT_TRUE(boxes.empty()) << "the box waits until the line is shown";
    auto second = Received("ali", "again", 1, 6);
    dlg->OnMessageReceived(second.get());
    Drain();
    CDialog::SetModalShownHandler(nullptr);
    std::filesystem::remove_all(log);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "File not written");
    // The path in lines the box can show whole (it wraps at blanks only), between the two
    // sentences.
    std::vector<std::string> lines;
    std::stringstream text(boxes[0].second);
    for (std::string l; std::getline(text, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "This file could not be written:");
    EXPECT_EQ(lines.back(), "Access is denied.");
    std::string path;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 40u) << lines[i];
        path += lines[i];
    }
    EXPECT_EQ(path, log);
}

// ExitUser ends the receiving program only when a privileged friend sends it to an ordinary
// account; otherwise it is an ordinary line.
TEST_F(IMDlgTest, ExitUserRule)
{
    struct Case {
        const char* what;
        bool senderIsFriend;
        int senderGroup;
        int ownGroup;
        bool exits;
    } cases[] = {
        {"privileged friend to an ordinary account", true, 1, -1, true},
        {"sender who is no friend", false, 1, -1, false},
        {"ordinary friend", true, 0, -1, false},
        {"to a privileged account", true, 1, 1, false},
        {"to an account of group 0", true, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main_.friends.Clear();
        main_.exitCodes.clear();
        if (c.senderIsFriend)
            AddFriend("teacher", 0, c.senderGroup);
        g_OwnUserInfo.groupId = c.ownGroup;
        CIMDlg* dlg = Open("teacher");
        HWND hwnd = dlg->m_hWnd;
        auto exitUser = Received("teacher", "ExitUser", 0, -1);
        dlg->OnMessageReceived(exitUser.get());
        Drain();
        if (c.exits) {
            EXPECT_EQ(main_.exitCodes, std::vector<int>{1});
            EXPECT_FALSE(IsWindow(hwnd));
            EXPECT_EQ(g_OpenChatWindows.GetSize(), 0);
        } else {
            EXPECT_TRUE(main_.exitCodes.empty());
            ASSERT_TRUE(IsWindow(hwnd));
            EXPECT_NE(Page(dlg).find("ExitUser"), std::string::npos);
            dlg->DestroyWindow();
        }
    }
}

TEST_F(IMDlgTest, PresenceShowsANoticeForAFriendAndNothingForAStranger)
{
    CUserInfo* ali = AddFriend("ali", 0, 0, "Ali");
    CIMDlg* dlg = Open("ali");
    ali->state = -1;
    MsgHolderStruct presence;
    presence.CreateByKind(MSG_USER_CHANGE_STATE);
    dlg->OnMessageReceived(&presence);
    EXPECT_NE(Page(dlg).find("ali is not online."), std::string::npos);
    EXPECT_FALSE(dlg->IsPeerOnline());
    ali->state = 0;
    dlg->OnMessageReceived(&presence);
    EXPECT_NE(Page(dlg).find("ali is now online."), std::string::npos);
    EXPECT_EQ(dlg->GetDialogTitle(), "(ali)Ali");

    CIMDlg* stranger = Open("nobody");
    const std::string before = Page(stranger);
    stranger->OnMessageReceived(&presence);
    EXPECT_EQ(Page(stranger), before);
    EXPECT_TRUE(stranger->IsPeerOnline()) << "a stranger counts as online";
    EXPECT_EQ(stranger->GetDialogTitle(), "nobody");
}

TEST_F(IMDlgTest, QuickReplyGoesWhereTheModeReadsFromAndKeepsTheLimit)
{
    CIMDlg* dlg = Open("ali");
    HWND english = GetDlgItem(dlg->m_hWnd, IDC_ENGLISH_INPUT);
    SetWindowTextA(english, "ok");
    dlg->m_QuickReplies.SelectItem(dlg->m_QuickReplies.GetRootItem());  // "Hello"
    NMHDR click{dlg->m_QuickReplies.m_hWnd, IDC_QUICK_REPLIES, UINT(NM_DBLCLK)};
    dlg->SendMessage(WM_NOTIFY, IDC_QUICK_REPLIES, reinterpret_cast<LPARAM>(&click));
    char text[300] = {};
    GetWindowTextA(english, text, sizeof text);
    EXPECT_STREQ(text, "okHello ");
    EXPECT_TRUE(dlg->IsCommandEnabled(ID_SEND));

    // Too long: the box, and the text stays.
    SetWindowTextA(english, std::string(250, 'x').c_str());
    ScriptMessageBoxAnswer(IDOK);
    dlg->SendMessage(WM_NOTIFY, IDC_QUICK_REPLIES, reinterpret_cast<LPARAM>(&click));
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "Please enter no more than 255 characters.");
    GetWindowTextA(english, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(250, 'x'));

    // Persian: the phrase before the text, a blank in front.
    dlg->SendMessage(WM_COMMAND, ID_PERSIAN_MODE, 0);
    const CString word = ReorderForDisplay(CString("\xE3\xE4"));
    SetWindowTextA(GetDlgItem(dlg->m_hWnd, IDC_PERSIAN_INPUT), word);
    dlg->m_QuickReplies.SelectItem(dlg->m_QuickReplies.GetRootItem());
    dlg->SendMessage(WM_NOTIFY, IDC_QUICK_REPLIES, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(dlg->m_strPersianText, " " + PersianLiteral(u"سلام") + word);
}

// The colour and emoticon pickers, clicked as a user does: the colour is kept for the next line,
// the emoticon's code goes into the English input at the caret with a blank after it.
TEST_F(IMDlgTest, PickersSetTheColourAndInsertEmoticonCodes)
{
    CIMDlg* dlg = Open("ali");
    auto clickAt = [](POINT cell) {
        CDialog::SetModalShownHandler([cell](CDialog& d) {
            InjectMouseAt(d.m_hWnd, WM_MOUSEMOVE, cell);
            InjectMouseAt(d.m_hWnd, WM_LBUTTONDOWN, cell, 1);
            InjectMouseAt(d.m_hWnd, WM_LBUTTONUP, cell);
        });
    };
    clickAt(POINT{2 + 31 * 2 + 16, 2 + 16});  // colour cell 2
    dlg->SendMessage(WM_COMMAND, ID_TEXT_COLOR, 0);
    EXPECT_EQ(dlg->m_nColorIndex, 2);

    HWND english = GetDlgItem(dlg->m_hWnd, IDC_ENGLISH_INPUT);
    SetWindowTextA(english, "hi");
    SendMessageA(english, EM_SETSEL, 2, 2);
    clickAt(POINT{18 + 9, 9});  // emoticon cell 1, ":-)"
    dlg->OnEmoticon();  // the private window's button is disabled; the operation is the base's
    CDialog::SetModalShownHandler(nullptr);
    char text[64] = {};
    GetWindowTextA(english, text, sizeof text);
    EXPECT_STREQ(text, "hi:-) ");
}

// Not signed in: the own line is still shown, with a notice that it did not go; no "Sent", no
// daily log, and the input is emptied as after any send.
TEST_F(IMDlgTest, ASendThatCannotGoOutSaysSoAndIsNotLogged)
{
    g_OwnUserInfo.name = "roya-notsent";
    g_OwnUserInfo.groupId = 0;  // a user whose lines are logged
    CIMDlg* dlg = Open("ali");
    HWND english = GetDlgItem(dlg->m_hWnd, IDC_ENGLISH_INPUT);
    SetWindowTextA(english, "see www.example.org now");
    SendAndDrain(dlg);
    Drain();
    const std::string page = Page(dlg);
    EXPECT_NE(page.find("www.example.org"), std::string::npos) << page;
    EXPECT_NE(page.find("Your message was not sent."), std::string::npos) << page;
    char text[300] = {};
    GetWindowTextA(english, text, sizeof text);
    EXPECT_STREQ(text, "");
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::string log = dlg->DailyLog().LogFilePath(now, g_OwnUserInfo.name, "ali").str();
    std::string path = log;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST_F(IMDlgTest, TextOverTheLimitIsRefusedByTheFieldsCheckAndKept)
{
    CIMDlg* dlg = Open("ali");
    HWND english = GetDlgItem(dlg->m_hWnd, IDC_ENGLISH_INPUT);
    const std::string tooLong(256, 'y');
    SetWindowTextA(english, tooLong.c_str());
    ScriptMessageBoxAnswer(IDOK);
    dlg->OnSend();  // returns before the drain: nothing is sent
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "Enter no more than 255 characters.");
    char text[300] = {};
    GetWindowTextA(english, text, sizeof text);
    EXPECT_EQ(std::string(text), tooLong);
    EXPECT_EQ(Page(dlg).find("yyyy"), std::string::npos);

    SetWindowTextA(english, "");
    const std::string empty = Page(dlg);
    dlg->OnSend();
    EXPECT_EQ(Page(dlg), empty);
}

TEST_F(IMDlgTest, KeysTypedDuringTheDrainAreThrownAway)
{
    CIMDlg* dlg = Open("ali");
    HWND english = GetDlgItem(dlg->m_hWnd, IDC_ENGLISH_INPUT);
    SetWindowTextA(english, "first");
    SetFocus(english);
    SendAndDrain(dlg, [&] {
        PostMessageA(english, WM_KEYDOWN, 'A', 0);
        PostMessageA(english, WM_CHAR, 'a', 0);
        PostMessageA(english, WM_KEYUP, 'A', 0);
    });
    Drain();
    char text[64] = {};
    GetWindowTextA(english, text, sizeof text);
    EXPECT_STREQ(text, "");

    // After the drain, typing reaches the input again.
    InjectKey(english, WM_CHAR, 'b');
    Drain();
    GetWindowTextA(english, text, sizeof text);
    EXPECT_STREQ(text, "b");
}

TEST_F(IMDlgTest, EnterSendsAndCtrlEnterDoesNot)
{
    CIMDlg* dlg = Open("ali");
    dlg->SendMessage(WM_COMMAND, ID_PERSIAN_MODE, 0);
    HWND persian = GetDlgItem(dlg->m_hWnd, IDC_PERSIAN_INPUT);
    SetFocus(persian);
    const CString word = ReorderForDisplay(CString("\xD3\xE1\xC7\xE3"));
    SetWindowTextA(persian, word);

    // Ctrl+Enter is the input's own (a line break): nothing is sent.
    const std::string before = Page(dlg);
    InjectKey(persian, WM_KEYDOWN, VK_CONTROL);
    InjectKey(persian, WM_KEYDOWN, VK_RETURN);
    InjectKey(persian, WM_KEYUP, VK_RETURN);
    InjectKey(persian, WM_KEYUP, VK_CONTROL);
    Drain();
    EXPECT_EQ(Page(dlg), before);

    SetWindowTextA(persian, word);
    std::thread clock([] {
        if (WaitForClockWaiters(1))
            AdvanceClock(SEND_KEY_DRAIN_MS);
    });
    InjectKey(persian, WM_KEYDOWN, VK_RETURN);
    InjectKey(persian, WM_KEYUP, VK_RETURN);
    Drain();
    clock.join();
    EXPECT_NE(Page(dlg), before);
    char text[64] = {};
    GetWindowTextA(persian, text, sizeof text);
    EXPECT_STREQ(text, "") << "the Enter that sent types nothing";
}

// Persian that reaches the English input, pasted from another program or typed through the
// desktop's Persian layout, is the writer writing Persian: the window goes to Persian mode as its
// mode button takes it there and the text arrives in the Persian input as Persian (the English
// input could hold it only as question marks or the US letters of the keys).
TEST_F(IMDlgTest, PersianReachingTheEnglishInputSwitchesToPersianMode)
{
    CIMDlg* dlg = Open("ali");
    HWND english = GetDlgItem(dlg->m_hWnd, IDC_ENGLISH_INPUT);
    HWND persian = GetDlgItem(dlg->m_hWnd, IDC_PERSIAN_INPUT);
    // One key as SDL reports it under the desktop's Persian layout: the layout's letter, and
    // the key's place (SDL scan codes of s, g, h and l).
    auto key = [](int32_t letter, int32_t place) {
        for (const bool down : {true, false})
            for (const auto& k : velor::input::KeyMessagesForSdlEvent({letter, 0, down, false, place}))
                PostMessageA(GetFocus(), k.message, k.wParam, k.lParam);
        Drain();
    };
    const std::u16string salam = u"\u0633\u0644\u0627\u0645";
    struct Case {
        const char* what;
        std::function<void()> give;
    } cases[] = {
        {"pasted", [&] {
             velor::controls::SetClipboardUnicode(salam);
             SendMessageA(english, WM_PASTE, 0, 0);
             Drain();
         }},
        {"typed", [&] {
             key(0x0633, 22);
             key(0x0644, 10);
             key(0x0627, 11);
             key(0x0645, 15);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->SendMessage(WM_COMMAND, ID_ENGLISH_MODE, 0);
        SetWindowTextA(english, "");
        SetWindowTextA(persian, "");
        SetFocus(english);
        c.give();
        EXPECT_EQ(dlg->m_nInputMode, INPUT_MODE_PERSIAN);
        EXPECT_EQ(dlg->m_nKeyboardLanguage, KEYBOARD_PERSIAN);
        EXPECT_TRUE(IsVisible(dlg, IDC_PERSIAN_INPUT));
        EXPECT_EQ(GetFocus(), persian);
        char text[64] = {};
        GetWindowTextA(english, text, sizeof text);
        EXPECT_STREQ(text, "") << "nothing of it in the English input";
        CString typed;
        dlg->m_PersianInput.GetWindowText(typed);
        const CBstr wire = ConvertToBstr(typed);
        EXPECT_EQ(std::u16string(wire.View()), salam);
        EXPECT_TRUE(dlg->IsCommandEnabled(ID_SEND));
    }

    // Text that is no Persian stays in the English input as it can.
    dlg->SendMessage(WM_COMMAND, ID_ENGLISH_MODE, 0);
    SetWindowTextA(english, "");
    SetFocus(english);
    velor::controls::SetClipboardUnicode(u"ok \u4E2D");
    SendMessageA(english, WM_PASTE, 0, 0);
    Drain();
    EXPECT_EQ(dlg->m_nInputMode, INPUT_MODE_ENGLISH);
    char text[64] = {};
    GetWindowTextA(english, text, sizeof text);
    EXPECT_STREQ(text, "ok ?");
}

}  // namespace
}  // namespace conversation_test
