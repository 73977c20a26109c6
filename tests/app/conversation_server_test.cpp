// Private conversations between two users of the development server: the program (its main
// window and conversation windows) signed in as alice, and other users as raw clients that
// speak the server's own frame code. Messages both ways in both input modes, colours and
// emoticons, typing notices on the virtual clock, a friend who is offline, and ExitUser.
#include "tests/app/main_frame_fixture.h"

#include "GUIClasses/PersianText.h"
#include "app/IMDlg.h"
#include "app/OpenChatRequest.h"
#include "app/PersianLiteral.h"
#include "devserver/wire.h"
#include "network/MsgText.h"
#include "tests/app/peer_client.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velor::test {
namespace {

// alice's friends: bob and carol in no group, teacher (a privileged account) in her group 1.
const std::string kConversationAccounts =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "account carol carol123 ordinary Carol\n"
    "account teacher teach123 privileged Teacher\n"
    "group alice 1 Teachers\n"
    "friend alice bob\n"
    "friend alice carol\n"
    "friend alice teacher 1\n";

class ConversationServerTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        StartServerWith(kConversationAccounts);
        CreateFrame();
        SignIn("alice", "alice123");
    }

    std::unique_ptr<PeerClient> Peer(const char16_t* user, const char16_t* password)
    {
        auto peer = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), user, password);
        EXPECT_TRUE(peer);
        return peer;
    }

    CIMDlg* Window(const char* peer)
    {
        for (INT_PTR i = 0; i < g_OpenChatWindows.GetSize(); ++i)
            if (g_OpenChatWindows[i]->GetWindowTextString() == peer)
                return g_OpenChatWindows[i];
        return nullptr;
    }

    static std::string Page(CIMDlg* dlg) { return dlg->m_ChatView.GetDocument()->Serialize(); }

    // The texts of the private messages (kind 102) that alice sent, as the server decoded them.
    std::vector<std::u16string> SentByAlice()
    {
        std::vector<std::u16string> texts;
        for (const devserver::ReceivedFrame& f : server_->ReceivedFrames())
            if (f.frame.kind == 102 && f.user == u"alice")
                texts.push_back(devserver::DecodeText(f.frame.payload));
        return texts;
    }

    size_t TypingNoticesTo(const std::u16string& peer)
    {
        size_t n = 0;
        for (const std::u16string& text : SentByAlice())
            n += text == peer + u";FA \x01";
        return n;
    }

    // Sends what the window's input holds by Enter, as the user does; the virtual clock is
    // moved on while the window throws away the keys of its 700 ms.
    void PressEnter(CIMDlg* dlg)
    {
        HWND input = GetDlgItem(dlg->m_hWnd, dlg->m_nInputMode == INPUT_MODE_ENGLISH ? IDC_ENGLISH_INPUT : IDC_PERSIAN_INPUT);
        SetFocus(input);
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                velor::platform::AdvanceClock(20);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        velor::platform::InjectKey(input, WM_KEYDOWN, VK_RETURN);
        Drain();
        done = true;
        clock.join();
    }

    void Type(CIMDlg* dlg, char c)
    {
        HWND input = GetDlgItem(dlg->m_hWnd, IDC_ENGLISH_INPUT);
        SetFocus(input);
        velor::platform::InjectKey(input, WM_CHAR, WPARAM(BYTE(c)));
        Drain();
    }
};

TEST_F(ConversationServerTest, MessagesBothWaysInBothModesWithColoursAndEmoticons)
{
    auto bob = Peer(u"bob", u"bob123");
    ASSERT_TRUE(PumpUntil([&] { return Friend("bob") && Friend("bob")->state >= 0; }));

    // bob writes first, in English in colour 2 with an emoticon: alice's window opens by itself.
    ASSERT_TRUE(bob->Send(102, u"alice;EN C=2 <font face=\"Arial\" size=3>hi alice :)</font>"));
    ASSERT_TRUE(PumpUntil([&] { return Window("bob") && Page(Window("bob")).find("hi alice") != std::string::npos; }));
    CIMDlg* win = Window("bob");
    EXPECT_EQ(g_OpenChatWindows.GetSize(), 1);
    EXPECT_NE(Page(win).find("hi alice :)"), std::string::npos) << "the emoticon's code stays: " << Page(win);
    const std::string colour2 = "#008000";  // chat colour 2
    EXPECT_NE(Page(win).find(colour2), std::string::npos) << Page(win);

    // ... and in Persian.
    ASSERT_TRUE(bob->Send(102, u"alice;FA سلام دوست من"));
    ASSERT_TRUE(PumpUntil([&] { return Page(win).find("msgline2") != std::string::npos; })) << Page(win);

    // alice answers in English, in colour 3, with an address and an emoticon; from now on her
    // lines are logged (a group id of 0 or more).
    g_OwnUserInfo.groupId = 0;
    EXPECT_EQ(win->m_nInputMode, INPUT_MODE_ENGLISH);
    win->m_nColorIndex = 3;
    SetWindowTextA(GetDlgItem(win->m_hWnd, IDC_ENGLISH_INPUT), "see www.example.org :-)");
    PressEnter(win);
    ASSERT_TRUE(bob->WaitFor(5));
    const std::u16string english =
        u"bob;EN C=3 <font face=\"Arial\" size=3>see <a target=\"_blank\"href=\"http://www.example.org\">"
        u"www.example.org</a> :-)</font>";
    EXPECT_EQ(SentByAlice().back(), english);
    EXPECT_NE(Page(win).find("www.example.org"), std::string::npos);

    // ... and in Persian: the font code goes out as Persian letters in reading order.
    win->SendMessage(WM_COMMAND, ID_PERSIAN_MODE, 0);
    SetWindowTextA(GetDlgItem(win->m_hWnd, IDC_PERSIAN_INPUT), PersianLiteral(u"سلام بر تو"));
    PressEnter(win);
    ASSERT_TRUE(bob->WaitFor(5));
    EXPECT_EQ(SentByAlice().back(), u"bob;FA سلام بر تو");

    // The day's log holds the plain text of both, never the HTML that went out.
    SYSTEMTIME today{};
    GetLocalTime(&today);
    std::string log = win->DailyLog().LogFilePath(today, "alice", "bob").str();
    std::replace(log.begin(), log.end(), '\\', '/');
    std::ifstream in(log, std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "alice;see www.example.org :-)\r\nalice;سلام بر تو\r\n");
    std::filesystem::remove(log);
}

TEST_F(ConversationServerTest, TypingNoticesKeepTheirPaceOnTheClock)
{
    auto bob = Peer(u"bob", u"bob123");
    ASSERT_TRUE(PumpUntil([&] { return Friend("bob") && Friend("bob")->state >= 0; }));
    frame_->OpenChatWindow(Friend("bob"), "bob", TRUE);
    CIMDlg* win = Window("bob");
    ASSERT_NE(win, nullptr);
    Drain();

    // Typing all along: one notice at the first key, then at most one per 3000 ms.
    Type(win, 'h');
    ASSERT_TRUE(PumpUntil([&] { return TypingNoticesTo(u"bob") == 1; }));
    for (int i = 0; i < 3; ++i) {
        velor::platform::AdvanceClock(1000);
        Type(win, 'e');
    }
    EXPECT_EQ(TypingNoticesTo(u"bob"), 1u) << "3000 ms have not passed since the first";
    velor::platform::AdvanceClock(1);
    Type(win, 'y');
    ASSERT_TRUE(PumpUntil([&] { return TypingNoticesTo(u"bob") == 2; }));

    // A sent message lets the next key tell at once.
    PressEnter(win);
    ASSERT_TRUE(bob->WaitFor(5));
    const size_t before = TypingNoticesTo(u"bob");
    Type(win, 'n');
    ASSERT_TRUE(PumpUntil([&] { return TypingNoticesTo(u"bob") == before + 1; }));

    // bob types: the indicator shows for 5000 ms after his last notice and makes no line.
    const std::string page = Page(win);
    ASSERT_TRUE(bob->Send(102, u"alice;FA \x01"));
    ASSERT_TRUE(PumpUntil([&] { return win->m_bTypingIndicator; }));
    EXPECT_EQ(Page(win), page);
    velor::platform::AdvanceClock(4999);
    Drain();
    EXPECT_TRUE(win->m_bTypingIndicator);
    velor::platform::AdvanceClock(1);
    ASSERT_TRUE(PumpUntil([&] { return !win->m_bTypingIndicator; }));

    // A notice from a friend without a window opens none.
    auto carol = Peer(u"carol", u"carol123");
    ASSERT_TRUE(carol->Send(102, u"alice;FA \x01"));
    ASSERT_TRUE(bob->Send(102, u"alice;EN C=0 marker"));
    ASSERT_TRUE(PumpUntil([&] { return Page(win).find("marker") != std::string::npos; }));
    EXPECT_EQ(Window("carol"), nullptr);
    EXPECT_EQ(g_OpenChatWindows.GetSize(), 1);
}

TEST_F(ConversationServerTest, AFriendWhoIsOfflineGetsTheMessageLater)
{
    ASSERT_NE(Friend("carol"), nullptr);
    ASSERT_LT(Friend("carol")->state, 0);
    ASSERT_TRUE(PostOpenChatWindow(frame_->m_hWnd, "carol"));
    ASSERT_TRUE(PumpUntil([&] { return Window("carol") != nullptr; }));
    CIMDlg* win = Window("carol");
    EXPECT_NE(Page(win).find("carol is not online."), std::string::npos) << Page(win);
    EXPECT_FALSE(win->IsPeerOnline());

    SetWindowTextA(GetDlgItem(win->m_hWnd, IDC_ENGLISH_INPUT), "call me");
    PressEnter(win);
    ASSERT_TRUE(PumpUntil([&] { return server_->OfflineCount(u"carol") == 1; }));
    EXPECT_EQ(Page(win).find("not sent"), std::string::npos);

    // When she comes, the window says so.
    auto carol = Peer(u"carol", u"carol123");
    ASSERT_TRUE(PumpUntil([&] { return Page(win).find("carol is now online.") != std::string::npos; }));
}

TEST_F(ConversationServerTest, WindowsOfThreeConversationsTakeThreeQuarters)
{
    for (const char* name : {"bob", "carol", "teacher"})
        frame_->OpenChatWindow(Friend(name), name, TRUE);
    Drain();
    ASSERT_EQ(g_OpenChatWindows.GetSize(), 3);
    EXPECT_EQ(Window("bob")->m_nScreenQuarter, 0);
    EXPECT_EQ(Window("carol")->m_nScreenQuarter, 1);
    EXPECT_EQ(Window("teacher")->m_nScreenQuarter, 2);

    // Signing out closes them all.
    DisconnectFromServer();
    ASSERT_TRUE(PumpUntil([&] { return g_OpenChatWindows.GetSize() == 0; }));
    for (int count : g_QuarterWindowCount)
        EXPECT_EQ(count, 0);
}

// A room's line goes to the open chat-room window and to no private window; with no room open
// it is dropped.
TEST_F(ConversationServerTest, RoomLinesGoToTheRoomWindowOnly)
{
    MsgHolderStruct line;
    ASSERT_TRUE(line.CreateByKind(MSG_CHATROOM_MESSAGE));
    auto* text = dynamic_cast<CMsgSendMessage*>(line.message.get());
    text->sender = "bob";
    text->messageText = "hello room";
    text->language = 1;
    text->colour = 5;
    frame_->OnServerMessage(&line);
    Drain();
    EXPECT_EQ(g_OpenChatWindows.GetSize(), 0);

    // A conversation window standing in for the room.
    CIMDlg* room = static_cast<CIMDlg*>(CreatePrivateChatWindow(nullptr, "room"));
    ASSERT_NE(room, nullptr);
    frame_->m_pChatRoomDlg = room;
    frame_->OnServerMessage(&line);
    Drain();
    EXPECT_NE(Page(room).find("hello room"), std::string::npos);
    EXPECT_EQ(g_OpenChatWindows.GetSize(), 1);
    frame_->m_pChatRoomDlg = nullptr;
    room->DestroyWindow();
}

// A privileged friend's ExitUser ends the program of an ordinary account: the window closes and
// the application ends with exit code 1.
TEST_F(ConversationServerTest, ExitUserFromAPrivilegedFriendEndsTheProgram)
{
    ASSERT_NE(Friend("teacher"), nullptr);
    ASSERT_GT(Friend("teacher")->groupId, 0);
    ASSERT_LT(g_OwnUserInfo.groupId, 0);
    auto teacher = Peer(u"teacher", u"teach123");
    ASSERT_TRUE(teacher->Send(102, u"alice;FA ExitUser"));
    ASSERT_TRUE(PumpUntil([&] { return app_->m_msgCur.message == WM_QUIT; }));
    EXPECT_EQ(app_->m_msgCur.wParam, 1u);
    EXPECT_EQ(Window("teacher"), nullptr);
}

}  // namespace
}  // namespace velor::test
