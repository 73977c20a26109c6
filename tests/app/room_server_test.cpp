// Chat rooms through the development server: alice is the program, bob and the teacher are raw
// clients of the server. alice opens the room list with Rooms, enters a room from it, sees the
// others come and go in the member tree, reads their Persian and English lines once each in the
// view and in the room's daily logs, writes to the room herself, and sees what the moderator
// switches (speaking and writing). The room's voice endpoint is a silent listener of the test:
// the link is made, but never reaches the room.
#include "tests/app/main_frame_fixture.h"

#include "app/ProgramFolder.h"
#include "app/rooms/ChatRoomListDlg.h"
#include "app/rooms/PMDlg.h"
#include "tests/app/peer_client.h"

#include "tests/app/silent_listener.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

namespace velor::test {
namespace {

class RoomServerTest : public MainFrameTest {
protected:
    void StartRoomServer()
    {
        ASSERT_NE(voice_.Port(), 0);
        const std::string endpoint = "127.0.0.1:" + std::to_string(voice_.Port());
        StartServerWith("account alice alice123 privileged Alice\n"
                        "account bob bob123 ordinary Bob\n"
                        "account teacher teach123 privileged Teacher\n"
                        "room 1 " + endpoint + " - Lobby\n"
                        "room 2 " + endpoint + " teacher Persian class\n");
    }

    CChatRoomListDlg* List() { return dynamic_cast<CChatRoomListDlg*>(frame_->m_pChatRoomListDlg); }
    CPMDlg* Room() { return dynamic_cast<CPMDlg*>(frame_->m_pChatRoomDlg); }
    bool RoomOpen() { return Room() && Room()->m_hWnd && Room()->IsWindowVisible(); }

    std::vector<std::string> Rooms()
    {
        std::vector<std::string> names;
        CTreeCtrlPro& tree = List()->m_RoomTree;
        for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
            names.push_back(tree.GetItemText(i).str());
        return names;
    }

    std::vector<std::string> Members()
    {
        std::vector<std::string> names;
        CTreeCtrlPro& tree = Room()->m_MemberTree;
        for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
            names.push_back(tree.GetItemText(i).str());
        return names;
    }

    std::string Page() { return Room()->m_ChatView.GetDocument()->Serialize(); }

    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    // Today's log of alice's lines with a partner.
    static std::string LogPath(const char* partner)
    {
        SYSTEMTIME today{};
        GetLocalTime(&today);
        std::string path = CDividedMessageLog(ProgramFolder()).LogFilePath(today, "alice", partner).str();
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    static std::string Log(const char* partner)
    {
        std::ifstream in(LogPath(partner), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Opens the list with Rooms and enters the room of that name from it.
    void EnterFromList(const char* name)
    {
        EXPECT_TRUE(frame_->IsCommandEnabled(ID_CMD_ROOMS));
        frame_->SendMessage(WM_COMMAND, ID_CMD_ROOMS, 0);
        ASSERT_TRUE(PumpUntil([&] { return List() && List()->m_hWnd && List()->IsWindowVisible(); }));
        EXPECT_EQ(Rooms(), (std::vector<std::string>{"Lobby", "Persian class"}));
        CTreeCtrlPro& tree = List()->m_RoomTree;
        for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
            if (tree.GetItemText(i) == name)
                tree.SelectItem(i);
        List()->SendMessage(WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(PumpUntil([&] { return RoomOpen(); }));
        EXPECT_FALSE(List()->m_hWnd) << "entering destroys the list's window";
    }

    SilentListener voice_;
};

TEST_F(RoomServerTest, EnterTalkAndLeaveWithAModerator)
{
    StartRoomServer();
    CreateFrame();
    SignIn("alice", "alice123");
    for (const char* partner : {"bob", "Persian class"})
        std::filesystem::remove(LogPath(partner));

    // Enter with nothing chosen keeps the list and sends nothing.
    frame_->SendMessage(WM_COMMAND, ID_CMD_ROOMS, 0);
    ASSERT_TRUE(PumpUntil([&] { return List() && List()->m_hWnd && List()->IsWindowVisible(); }));
    List()->SendMessage(WM_COMMAND, IDOK, 0);
    Drain();
    EXPECT_TRUE(List()->IsWindowVisible());
    EXPECT_EQ(Received(117), 0u);
    List()->SendMessage(WM_COMMAND, IDCANCEL, 0);
    Drain();
    EXPECT_FALSE(List()->m_hWnd) << "Cancel destroys the list";

    EnterFromList("Persian class");
    EXPECT_EQ(Received(117), 1u);
    EXPECT_EQ(Room()->GetWindowTextString(), "Persian class");
    EXPECT_EQ(Members(), (std::vector<std::string>{"Alice"}));
    EXPECT_EQ(g_pVoiceLinkDlg, Room()->m_hWnd) << "the room holds the voice link";

    auto bob = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"bob", u"bob123");
    ASSERT_TRUE(bob);
    ASSERT_TRUE(bob->Send(117, u"2;0"));
    ASSERT_TRUE(PumpUntil([&] { return Members().size() == 2; }));
    EXPECT_EQ(Members(), (std::vector<std::string>{"Alice", "Bob"}));

    // bob writes in Persian and in English: each line once, in the view and in his log.
    ASSERT_TRUE(bob->Send(119, u"FA سلام به همه"));
    ASSERT_TRUE(bob->Send(119, u"EN C=2 <font face=\"Arial\" size=2>hello room</font>"));
    ASSERT_TRUE(PumpUntil([&] { return Page().find("hello room") != std::string::npos; }));
    EXPECT_EQ(Count(Page(), "hello room"), 1u);
    EXPECT_EQ(Log("bob"), "bob;سلام به همه\r\n"
                          "bob;<font face=\"Arial\" size=2>hello room</font>\r\n");

    // alice writes: the server hands it to bob, and her own line goes to the room's log.
    Room()->m_EnglishInput.SetWindowText("hi bob");
    {
        // The virtual clock moves on while the window throws away the keys of its 700 ms.
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                velor::platform::AdvanceClock(20);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        Room()->SendMessage(WM_COMMAND, ID_SEND, 0);
        done = true;
        clock.join();
    }
    EXPECT_TRUE(bob->WaitFor(28));
    EXPECT_EQ(Received(119), 1u);
    EXPECT_EQ(Log("Persian class"), "alice;hi bob\r\n");
    EXPECT_EQ(Count(Page(), "hi bob"), 1u);

    // The moderator comes in: speaking is blocked; then writing.
    auto teacher = PeerClient::SignIn(address_, uint16_t(SERVER_BASE_PORT), u"teacher", u"teach123");
    ASSERT_TRUE(teacher);
    ASSERT_TRUE(teacher->Send(117, u"2;0"));
    ASSERT_TRUE(PumpUntil([&] { return Members().size() == 3 && Room()->Model().m_bSpeakBlocked; }));
    EXPECT_EQ(Members(), (std::vector<std::string>{"Teacher", "Alice", "Bob"}));
    EXPECT_FALSE(Room()->IsCommandEnabled(ID_PUSH_TO_TALK));
    ASSERT_TRUE(teacher->Send(133, u""));
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindowEnabled(::GetDlgItem(Room()->m_hWnd, IDC_ENGLISH_INPUT)); }));
    EXPECT_FALSE(Room()->IsCommandEnabled(ID_SEND));
    ASSERT_TRUE(teacher->Send(134, u""));
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowEnabled(::GetDlgItem(Room()->m_hWnd, IDC_ENGLISH_INPUT)); }));

    // bob leaves; then alice closes the room, which leaves it (118) and tells the others.
    ASSERT_TRUE(bob->Send(118, u""));
    ASSERT_TRUE(PumpUntil([&] { return Members().size() == 2; }));
    EXPECT_EQ(Members(), (std::vector<std::string>{"Teacher", "Alice"}));
    Room()->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([&] { return !frame_->m_pChatRoomDlg; }));
    EXPECT_TRUE(teacher->WaitFor(27));
    EXPECT_EQ(Received(118), 1u);
    EXPECT_EQ(g_pVoiceLinkDlg, nullptr);
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().caption;
}

TEST_F(RoomServerTest, TheModeratorsCheckBoxesSendTheirKinds)
{
    StartRoomServer();
    CreateFrame();
    SignIn("teacher", "teach123");
    EnterFromList("Persian class");
    for (int id : {IDC_ALLOW_SPEAK, IDC_ALLOW_WRITE, IDC_ALLOW_WEBCAM})
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(Room()->m_hWnd, id))) << id;
    EXPECT_FALSE(Room()->Model().m_bSpeakBlocked);
    const struct {
        int control;
        uint16_t on, off;
    } kChecks[] = {{IDC_ALLOW_SPEAK, 128, 129}, {IDC_ALLOW_WRITE, 134, 133}, {IDC_ALLOW_WEBCAM, 135, 136}};
    for (const auto& c : kChecks) {
        HWND check = ::GetDlgItem(Room()->m_hWnd, c.control);
        ::SendMessageA(check, BM_CLICK, 0, 0);  // checked
        ::SendMessageA(check, BM_CLICK, 0, 0);  // cleared
        ASSERT_TRUE(PumpUntil([&] { return Received(c.off, u"teacher") == 1; })) << c.control;
        EXPECT_EQ(Received(c.on, u"teacher"), 1u) << c.control;
    }
}

}  // namespace
}  // namespace velor::test
