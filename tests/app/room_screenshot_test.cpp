// The room list and a chat room in real windows (Xvfb and SDL's X11 driver), for people to look
// at: scripts/screenshots-rooms writes docs/screenshots/chat_room_list.png and chat_room.png (a
// room seen by its moderator, with a member of each role, a flagged one and the current one).
#include "tests/app/conversation_test_support.h"

#include "app/PersianLiteral.h"
#include "app/rooms/ChatRoomListDlg.h"
#include "app/rooms/PMDlg.h"
#include "tests/platform/display/xvfb_session.h"

#include <filesystem>

namespace conversation_test {
namespace {

class RoomScreenshot : public ConversationTest {
protected:
    // Windows are destroyed and their messages drained before the base teardown. The SDL display
    // is detached and headless restored before the Xvfb server goes, so later tests never draw to
    // a closed X display.
    void TearDown() override
    {
        if (room_ && room_->m_hWnd)
            room_->DestroyWindow();
        if (list_ && list_->m_hWnd)
            list_->DestroyWindow();
        velor::test::Drain();
        room_.reset();
        list_.reset();
        ConversationTest::TearDown();
        velor::platform::DetachDisplay();
        velor::platform::UseHeadlessDisplay();
        x_.reset();
    }

    // Crops the root window to the window's rectangle as WIDTHxHEIGHT+LEFT+TOP, e.g.
    // 320x400+20+20; +repage drops the page offset the crop leaves in the PNG.
    static void Shoot(HWND window, const std::string& path)
    {
        RECT r;
        GetWindowRect(window, &r);
        const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                     std::to_string(r.left) + "+" + std::to_string(r.top);
        ASSERT_EQ(velor::testing::XvfbServer::Run({"import", "-window", "root", "-crop", geometry, "+repage", path}), 0);
        // A file of 3000 bytes or less is taken as a capture with almost nothing drawn.
        EXPECT_GT(std::filesystem::file_size(path), 3000u);
    }

    std::unique_ptr<velor::testing::XvfbServer> x_;
    std::unique_ptr<CPMDlg> room_;
    std::unique_ptr<CChatRoomListDlg> list_;
};

// Role goes in number2 (the test uses 2 for the moderator and 1 and 0 for the others), and a
// nonzero flag marks the flagged member.
CChatRoomUser Member(const char* name, const char16_t* detail, int role, int flag = 0)
{
    CChatRoomUser u;
    u.name = name;
    u.detail = PersianLiteral(detail);
    u.number2 = role;
    u.flag = BYTE(flag);
    return u;
}

TEST_F(RoomScreenshot, RoomListAndARoomWithEveryRole)
{
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    // Skipped unless the screenshot folder is given, so ordinary runs never need an X server.
    if (!dir || !*dir)
        GTEST_SKIP() << "VELOR_SCREENSHOT_DIR not set";
    x_ = std::make_unique<velor::testing::XvfbServer>();
    if (!x_->Running())
        GTEST_SKIP() << "no Xvfb";
    velor::platform::UseRealClock();
    ASSERT_TRUE(velor::platform::UseSdlDisplay());
    g_OwnUserInfo.name = "teacher";

    list_ = std::make_unique<CChatRoomListDlg>();
    ASSERT_TRUE(list_->Create(IDD_CHATROOM_LIST, nullptr));
    CChatRoomInfo lobby, persian, music;
    lobby.name = "Lobby";
    lobby.roomNumber = 1;
    persian.name = PersianLiteral(u"کلاس فارسی");
    persian.roomNumber = 2;
    music.name = "Music";
    music.roomNumber = 3;
    list_->FillRooms({lobby, persian, music});
    // Selects the second room, the Persian one, so the list shows a selection.
    list_->m_RoomTree.SelectItem(list_->m_RoomTree.GetNextSiblingItem(list_->m_RoomTree.GetRootItem()));
    SetWindowPos(list_->m_hWnd, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    list_->ShowWindow(SW_SHOW);

    room_ = std::make_unique<CPMDlg>();
    room_->m_hMainWindow = main_.window;
    ASSERT_TRUE(room_->CreateRoom());
    room_->SetWindowText(PersianLiteral(u"کلاس فارسی"));
    room_->SetRoomUsers({Member("teacher", u"استاد", 2), Member("ali", u"علی", 1), Member("roya", u"رویا", 0),
                         Member("sara", u"سارا", 0, 1)});
    SetWindowPos(room_->m_hWnd, nullptr, 360, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    room_->ShowWindow(SW_SHOW);
    auto current = std::make_unique<MsgHolderStruct>();
    ASSERT_TRUE(current->CreateByKind(27));
    CChatRoomUser speaking = Member("ali", u"علی", 1);
    speaking.number1 = 1;
    dynamic_cast<CMsgChatroomUserChangeState*>(current->message.get())->user = speaking;
    room_->OnMessageReceived(current.get());
    auto persianLine = Received("roya", PersianLiteral(u"سلام استاد، صدای شما می‌رسد"), 0, -1, 28);
    room_->OnMessageReceived(persianLine.get());
    auto englishLine = Received("ali", "<font face=\"Arial\" size=3>Good morning everyone</font>", 1, 2, 28);
    room_->OnMessageReceived(englishLine.get());
    velor::test::Drain();
    // Forces painting after the queued messages are handled, so import captures the finished
    // windows.
    RedrawWindow(list_->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RedrawWindow(room_->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    velor::test::Drain();

    const std::string folder = dir;
    Shoot(list_->m_hWnd, folder + "/chat_room_list.png");
    Shoot(room_->m_hWnd, folder + "/chat_room.png");
}

}  // namespace
}  // namespace conversation_test
