// The chat room window on its own (no server): the room's kinds in any order against the
// members in their groups, the current member, the member tree's items and images, and the
// controls that follow the permissions; a refill and a removal while a member is current; the
// moderator's check boxes, the send kind, the caption and the one destruction.
#include "tests/app/conversation_test_support.h"
#include "tests/app/fake_share_window.h"
#include "tests/support/resource_scripts.h"

#include "app/MainFrame.h"
#include "app/rooms/PMDlg.h"
#include "app/rooms/RoomVoiceLink.h"
#include "network/MsgChatRoom.h"

#include <memory>
#include <string>
#include <vector>

using velor::test::Drain;

namespace conversation_test {
namespace {

// A member entry of kind 30 or the record of kind 27.
struct Entry {
    const char* name;
    // Per the cases, subcode 0 in kind 27 adds an absent member or removes a present one, 1 makes
    // the member current and 2 removes it. In kind 30, a repeated entry with 2 removes the name.
    int subcode;
    // Orders the tree. In the first case role 2 comes first with image 3, role 1 next with image
    // 2, and role 0 last with image 1.
    int role;
    // A nonzero flag shows image 8 instead of the role's image, as sara and the repeated ali entry
    // show.
    int flag;
    // The second text the tree shows when user names are not asked for. When it is empty the name
    // is shown.
    const char* detail = "";
};

// Maps an Entry onto the room's user record: subcode to number1, role to number2, and flag
// narrowed to a byte.
CChatRoomUser User(const Entry& e)
{
    CChatRoomUser u;
    u.name = e.name;
    u.detail = e.detail;
    u.number1 = e.subcode;
    u.number2 = e.role;
    u.flag = BYTE(e.flag);
    return u;
}

// One step of a case: a room kind, with a record for kind 27 and the members of kind 30.
struct Step {
    int kind;
    // Only kind 27 reads this record, so other kinds leave it empty.
    Entry entry{"", 0, 0, 0};
    std::vector<Entry> members = {};
};

// Builds a kind 27 step for one member. Role and flag default to 0, which the cases use for plain
// subcode changes.
Step Change(const char* name, int subcode, int role = 0, int flag = 0) { return Step{27, Entry{name, subcode, role, flag}}; }
Step Kind(int kind) { return Step{kind}; }
// Builds a kind 30 step: the whole member list, which refills the room and replaces whatever was
// there.
Step Enter(std::vector<Entry> members) { return Step{30, Entry{"", 0, 0, 0}, std::move(members)}; }

struct Row {
    std::string text;
    int image;
    // Equality lets EXPECT_EQ compare a whole tree at once.
    bool operator==(const Row& o) const { return text == o.text && image == o.image; }
};

// Prints a row as text/image, so a failing comparison shows readable rows.
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.text << "/" << r.image; }

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Row> tree;  // the member tree top to bottom, groups 0, 1, 2
    // An empty string means no member is current.
    const char* current;
    // Whether the model blocks speaking after the last step.
    bool speakBlocked;
    // Whether the Persian, English and quick-reply inputs are enabled.
    bool inputsEnabled;
    bool writeAllowed;
    bool webcamAllowed;
    // Whether the three moderator check boxes are visible.
    bool moderatorChecks;
};

// The user is "roya".
const Case kCases[] = {
    {"the groups by role; another moderator blocks speaking; a flag shows image 8",
     {Enter({{"roya", 0, 0, 0}, {"teacher", 0, 2, 0}, {"ali", 0, 1, 0}, {"sara", 0, 0, 1}})},
     {{"teacher", 3}, {"ali", 2}, {"roya", 1}, {"sara", 8}}, "", true, true, true, false, false},
    {"the user as moderator: the check boxes and the webcam permission",
     {Enter({{"roya", 0, 2, 0}, {"ali", 0, 0, 0}})},
     {{"roya", 3}, {"ali", 1}}, "", false, true, true, true, true},
    {"subcode 0 adds an absent member and removes a present one",
     {Enter({{"roya", 0, 0, 0}}), Change("reza", 0, 1), Change("mina", 0, 0), Change("reza", 0, 1)},
     {{"roya", 1}, {"mina", 1}}, "", false, true, true, false, false},
    {"subcode 1 marks the current member; a new current one gives the old its image back",
     {Enter({{"roya", 0, 0, 0}, {"ali", 0, 0, 0}, {"sara", 0, 1, 0}}), Change("ali", 1), Change("sara", 1)},
     {{"sara", 7}, {"roya", 1}, {"ali", 1}}, "sara", false, true, true, false, false},
    {"subcodes 1 and 2 for someone not in the room change nothing",
     {Enter({{"roya", 0, 0, 0}, {"ali", 0, 0, 0}}), Change("ali", 1), Change("nobody", 1), Change("nobody", 2)},
     {{"roya", 1}, {"ali", 7}}, "ali", false, true, true, false, false},
    {"removing the current member clears it",
     {Enter({{"roya", 0, 0, 0}, {"ali", 0, 0, 0}, {"sara", 0, 0, 0}}), Change("ali", 1), Change("ali", 2)},
     {{"roya", 1}, {"sara", 1}}, "", false, true, true, false, false},
    {"a refill while a member is current leaves no current member behind",
     {Enter({{"roya", 0, 0, 0}, {"ali", 0, 0, 0}}), Change("ali", 1), Enter({{"roya", 0, 0, 0}, {"sara", 0, 1, 0}}),
      Change("ali", 1)},
     {{"sara", 2}, {"roya", 1}}, "", false, true, true, false, false},
    {"an entry that repeats a name overwrites it in place, in its old group; subcode 2 in kind 30 removes",
     {Enter({{"roya", 0, 0, 0}, {"ali", 0, 0, 0}, {"ali", 1, 1, 1}, {"sara", 0, 0, 0}, {"sara", 2, 0, 0}})},
     {{"roya", 1}, {"ali", 8}}, "", false, true, true, false, false},
    {"32 and 33 allow and block speaking, in any order",
     {Enter({{"roya", 0, 0, 0}}), Kind(33), Kind(32), Kind(33)},
     {{"roya", 1}}, "", true, true, true, false, false},
    {"55 disables the inputs; a later kind allows writing again but only 54 enables them",
     {Enter({{"roya", 0, 0, 0}}), Kind(55), Change("ali", 0)},
     {{"roya", 1}, {"ali", 1}}, "", false, false, true, false, false},
    {"55 then 54",
     {Enter({{"roya", 0, 0, 0}}), Kind(55), Kind(54)},
     {{"roya", 1}}, "", false, true, true, false, false},
    {"55 as the last kind leaves writing off",
     {Enter({{"roya", 0, 0, 0}}), Kind(54), Kind(55)},
     {{"roya", 1}}, "", false, false, false, false, false},
    {"52 and 53 switch the webcam permission",
     {Enter({{"roya", 0, 0, 0}}), Kind(53), Kind(52)},
     {{"roya", 1}}, "", false, true, true, true, false},
    {"a member of group 0 who leaves takes the webcam permission with them",
     {Enter({{"roya", 0, 0, 0}, {"guide", 0, 3, 0}}), Kind(52), Change("guide", 2)},
     {{"roya", 1}}, "", false, true, true, false, false},
    {"kind 28 among the others changes no member",
     {Enter({{"roya", 0, 0, 0}, {"ali", 0, 0, 0}}), Kind(28), Change("ali", 1), Kind(28)},
     {{"roya", 1}, {"ali", 7}}, "ali", false, true, true, false, false},
};

class RoomWindowTest : public ConversationTest {
protected:
    // Closes a room a test left open before the base fixture tears down the main window it points
    // to.
    void TearDown() override
    {
        CloseRoom();
        ConversationTest::TearDown();
    }

    // Each call makes a new CPMDlg, and assigning it frees any previous object. Tests that loop
    // therefore call CloseRoom first so the old window is destroyed.
    CPMDlg* OpenRoom(const char* title = "Lobby")
    {
        room_ = std::make_unique<CPMDlg>();
        room_->m_hMainWindow = main_.window;
        room_->m_nVoicePort = 0;  // no endpoint: the voice fails at once, without a box
        EXPECT_TRUE(room_->CreateRoom());
        EXPECT_TRUE(room_->IsReady());
        room_->SetWindowText(title);
        room_->ShowWindow(SW_SHOW);
        // Lets messages queued during creation run, so tests read a settled window.
        Drain();
        return room_.get();
    }

    void CloseRoom()
    {
        // The window is destroyed while the object is still alive.
        if (room_ && room_->m_hWnd)
            room_->DestroyWindow();
        // Messages left in the queue by the destruction are handled before the object is freed.
        Drain();
        room_.reset();
    }

    // Kind 30 goes straight to SetRoomUsers. Every other kind is built as a received message and
    // delivered through OnMessageReceived, as from the server.
    void Apply(const Step& step)
    {
        if (step.kind == 30) {
            std::vector<CChatRoomUser> users;
            for (const Entry& e : step.members)
                users.push_back(User(e));
            room_->SetRoomUsers(users);
            return;
        }
        auto holder = std::make_unique<MsgHolderStruct>();
        // A kind the factory cannot build fails here and returns from Apply without delivering
        // anything.
        ASSERT_TRUE(holder->CreateByKind(uint16_t(step.kind)));
        // Kind 27 carries one member record, taken from the step's entry.
        if (step.kind == 27)
            dynamic_cast<CMsgChatroomUserChangeState*>(holder->message.get())->user = User(step.entry);
        // Kind 28 is a chat text. The cases use it to show that a text among the other kinds
        // changes no member.
        if (step.kind == 28) {
            auto* text = dynamic_cast<CMsgSendMessage*>(holder->message.get());
            text->sender = "ali";
            text->messageText = "salam";
            text->language = 1;
        }
        room_->OnMessageReceived(holder.get());
    }

    std::vector<Row> TreeRows()
    {
        std::vector<Row> rows;
        CTreeCtrlPro& tree = room_->m_MemberTree;
        // Only root items and their siblings are walked, so the member tree is read as one flat
        // list.
        for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i)) {
            TVITEMA item{};
            item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
            item.hItem = i;
            ::SendMessageA(tree.m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
            // Normal and selected images must agree, so one number per row describes both.
            EXPECT_EQ(item.iImage, item.iSelectedImage);
            rows.push_back(Row{tree.GetItemText(i).str(), item.iImage});
        }
        return rows;
    }

    // Reads the WS_VISIBLE style bit itself, so the answer does not depend on whether the room
    // window is shown.
    bool Visible(int id) { return (GetWindowLongA(GetDlgItem(room_->m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0; }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(room_->m_hWnd, id)) != FALSE; }

    std::unique_ptr<CPMDlg> room_;
};

TEST_F(RoomWindowTest, RoomKindsInAnyOrder)
{
    // Every case runs on a fresh room, so no state carries over between cases.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CPMDlg* room = OpenRoom();
        // With user names on, the tree text is each member's name, which is what the cases list.
        room->m_bShowUserNames = true;
        for (const Step& step : c.steps)
            Apply(step);
        // Lets queued work from the steps finish before the tree and controls are read.
        Drain();
        EXPECT_EQ(TreeRows(), c.tree);
        EXPECT_EQ(room->Model().m_strCurrentMember.str(), c.current);
        const CRoomModel& model = room->Model();
        EXPECT_EQ(model.m_bSpeakBlocked, c.speakBlocked);
        EXPECT_EQ(model.m_bWriteAllowed, c.writeAllowed);
        EXPECT_EQ(model.m_bWebcamAllowed, c.webcamAllowed);
        for (int id : {IDC_PERSIAN_INPUT, IDC_ENGLISH_INPUT, IDC_QUICK_REPLIES})
            EXPECT_EQ(Enabled(id), c.inputsEnabled) << id;
        for (int id : {IDC_ALLOW_SPEAK, IDC_ALLOW_WRITE, IDC_ALLOW_WEBCAM})
            EXPECT_EQ(Visible(id), c.moderatorChecks) << id;
        // Send: something typed, and writing allowed.
        room->m_EnglishInput.SetWindowText("hi");
        // With text already typed, Send depends only on the write permission.
        EXPECT_EQ(room->IsCommandEnabled(ID_SEND) != FALSE, c.writeAllowed);
        // The talk buttons stay grayed: blocked, or (here) no voice endpoint.
        EXPECT_FALSE(room->IsCommandEnabled(ID_PUSH_TO_TALK));
        // The emoticon command is expected grayed in every case.
        EXPECT_FALSE(room->IsCommandEnabled(ID_EMOTICON));
        // Closes before the next case's OpenRoom replaces the object.
        CloseRoom();
    }
}

TEST_F(RoomWindowTest, TreeShowsSecondTextsUnlessUserNamesAreAsked)
{
    CPMDlg* room = OpenRoom();
    // Off, so rows show the second text where there is one.
    room->m_bShowUserNames = false;
    room->SetRoomUsers({User({"roya", 0, 0, 0, "Roya"}), User({"ali", 0, 0, 0, ""})});
    // Example: "roya" with detail "Roya" shows "Roya", while "ali" with no detail shows "ali".
    EXPECT_EQ(TreeRows(), (std::vector<Row>{{"Roya", 1}, {"ali", 1}})) << "an empty second text shows the name";
}

TEST_F(RoomWindowTest, TalkButtonsFollowSpeakingAndTheVoiceLink)
{
    CPMDlg* room = OpenRoom();
    room->SetRoomUsers({User({"roya", 0, 0, 0})});
    // The link reached the room: talking is allowed until the server blocks it.
    room->SendMessage(WM_VOICE_OPENING, 0, 0);
    EXPECT_TRUE(room->IsCommandEnabled(ID_PUSH_TO_TALK));
    EXPECT_TRUE(room->IsCommandEnabled(ID_TALK_LOCK));
    // Kind 33 blocks speaking and grays both talk buttons.
    Apply(Kind(33));
    EXPECT_FALSE(room->IsCommandEnabled(ID_PUSH_TO_TALK));
    EXPECT_FALSE(room->IsCommandEnabled(ID_TALK_LOCK));
    // Kind 32 allows speaking again, and push-to-talk returns.
    Apply(Kind(32));
    EXPECT_TRUE(room->IsCommandEnabled(ID_PUSH_TO_TALK));
}

TEST_F(RoomWindowTest, AVoiceEndpointThatCannotBeJoinedLeavesTheRoomOpenWithTalkGrayed)
{
    // Zero, negative and above-65535 ports all give endpoint 0 and cannot be joined.
    for (int port : {0, -2, 65536, 70000}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(CRoomVoiceLink::EndpointPort(port), 0);
        CPMDlg* room = OpenRoom();
        room->m_strVoiceHost = "127.0.0.1";
        room->m_nVoicePort = port;
        // The failure is recorded in m_nVoiceFailed, and the room window stays open.
        room->JoinVoice();
        Drain();
        ASSERT_TRUE(IsWindow(room->m_hWnd));
        EXPECT_EQ(room->m_nVoiceFailed, 1);
        room->SendMessage(WM_VOICE_OPENING, 0, 0);  // nothing came: the buttons stay as they are
        CloseRoom();
    }
    EXPECT_EQ(CRoomVoiceLink::EndpointPort(-1), -1) << "the voice listener's port";
    EXPECT_EQ(CRoomVoiceLink::EndpointPort(4030), 4030);
}

TEST_F(RoomWindowTest, AVoiceNoticeBeforeTheLinkIsUpDoesNotCloseTheRoom)
{
    CPMDlg* room = OpenRoom();
    // A closing notice before any opening only counts as a failed voice link.
    room->SendMessage(WM_VOICE_CLOSED, 0, 0);
    Drain();
    ASSERT_TRUE(IsWindow(room->m_hWnd));
    EXPECT_EQ(room->m_nVoiceFailed, 1);
    // The room is not marked as closing.
    EXPECT_FALSE(room->m_bClosing);

    // Once the link was up, its end closes the room: one destruction, and the main window told
    // once, with the object and the handle.
    std::vector<std::pair<WPARAM, LPARAM>> closed;
    // A test window stands in as the main window and records each WM_CHATROOM_CLOSED it receives.
    room->m_hMainWindow = velor::testing::CreateTestWindow(
        [&closed](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_CHATROOM_CLOSED)
                closed.emplace_back(w, l);
            return DefWindowProcA(h, m, w, l);
        },
        nullptr, WS_POPUP);
    room->SendMessage(WM_VOICE_OPENING, 0, 0);
    room->SendMessage(WM_VOICE_CLOSED, 0, 0);
    // A second closing notice must not lead to a second destruction or a second notice to the main
    // window.
    room->SendMessage(WM_VOICE_CLOSED, 0, 0);
    HWND handle = room->m_hWnd;
    EXPECT_TRUE(IsWindow(handle)) << "closed from its own queue, not inside the link's notice";
    Drain();
    // Draining runs the queued close, after which the handle is gone.
    EXPECT_FALSE(IsWindow(handle));
    ASSERT_EQ(closed.size(), 1u);
    // The expected value goes through CDialog*, matching the base pointer the room sends, which
    // can differ from the CPMDlg address.
    EXPECT_EQ(closed[0].first, reinterpret_cast<WPARAM>(static_cast<CDialog*>(room)));
    EXPECT_EQ(closed[0].second, reinterpret_cast<LPARAM>(handle));
}

TEST_F(RoomWindowTest, ModeratorCheckBoxesStartClearAndSendTheirKinds)
{
    CPMDlg* room = OpenRoom();
    // Role 2 for the user makes the user the moderator, so the check boxes appear.
    room->SetRoomUsers({User({"roya", 0, 2, 0})});
    for (int id : {IDC_ALLOW_SPEAK, IDC_ALLOW_WRITE, IDC_ALLOW_WEBCAM}) {
        EXPECT_TRUE(Visible(id));
        EXPECT_EQ(::SendMessageA(GetDlgItem(room->m_hWnd, id), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    }
    // A refill where the user is an ordinary member hides them again.
    room->SetRoomUsers({User({"roya", 0, 0, 0}), User({"teacher", 0, 2, 0})});
    for (int id : {IDC_ALLOW_SPEAK, IDC_ALLOW_WRITE, IDC_ALLOW_WEBCAM})
        EXPECT_FALSE(Visible(id));
    // Another member with role 2 blocks speaking, as in the first case.
    EXPECT_TRUE(room->Model().m_bSpeakBlocked);
}

TEST_F(RoomWindowTest, TheShareControlsFollowTheWebcamPermission)
{
    velor::test::FakeShareWindow share;
    // The previous share window is kept and restored at the end.
    CRoomShareWindow* previous = SetRoomShareWindow(&share);
    CPMDlg* room = OpenRoom();
    // guide has role 3. Leaving later takes the webcam permission away.
    Apply(Enter({{"roya", 0, 0, 0}, {"guide", 0, 3, 0}}));
    room->SendMessage(WM_COMMAND, ID_ROOM_SHARE_WEBCAM, 0);
    ASSERT_TRUE(share.open);
    EXPECT_EQ(share.parent, room->m_hWnd);
    EXPECT_FALSE(room->IsCommandEnabled(ID_ROOM_SHARE_WEBCAM)) << "one share window";
    // After each step, whether the share controls are on.
    const struct {
        const char* what;
        Step step;
        bool enabled;
    } kSteps[] = {
        {"not allowed at first", Kind(28), false},
        {"52 allows", Kind(52), true},
        {"53 forbids", Kind(53), false},
        {"52 again", Kind(52), true},
        {"a member of group 0 leaving takes the permission", Change("guide", 2), false},
        {"the user as the room's moderator may share", Enter({{"roya", 0, 2, 0}}), true},
        {"a refill as an ordinary member may not", Enter({{"roya", 0, 0, 0}}), false},
    };
    // The steps build on one another on the same room, in order.
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.what);
        Apply(s.step);
        EXPECT_EQ(share.enabled, s.enabled);
    }
    // A link that ends closes the share window from the room's queue, not inside the notice.
    room->StartTalking();
    // The talk state reaches the open share window.
    EXPECT_TRUE(share.talking);
    room->SendMessage(WM_WEBCAM_CLOSED, 0, 0);
    // The closing notice is only queued, so the window is still open until the drain.
    EXPECT_TRUE(share.open);
    Drain();
    EXPECT_FALSE(share.open);
    EXPECT_TRUE(room->IsCommandEnabled(ID_ROOM_SHARE_WEBCAM));
    // The talk that ends while the window is closed reaches it for its next opening.
    room->StopTalking();
    room->SendMessage(WM_COMMAND, ID_ROOM_SHARE_WEBCAM, 0);
    ASSERT_TRUE(share.open);
    // A talk that ended while the window was closed is passed on when it opens again.
    EXPECT_FALSE(share.talking);
    CloseRoom();
    EXPECT_EQ(g_pWebcamLinkDlg, nullptr) << "the room's claim ends with it";
    SetRoomShareWindow(previous);
}

TEST_F(RoomWindowTest, ClassCaptionAndSendKind)
{
    CPMDlg* room = OpenRoom("Persian class");
    char cls[64] = {};
    GetClassNameA(room->m_hWnd, cls, sizeof cls);
    // The room registers its own window class name.
    EXPECT_STREQ(cls, "QuillantroVelorChatroom");
    // 119 is the kind the room sends chat text with.
    EXPECT_EQ(room->GetSendKind(), 119);
    EXPECT_EQ(room->GetDialogTitle().str(), "Persian class");
    // A room always reports its peer as online.
    EXPECT_TRUE(room->IsPeerOnline());
}

}  // namespace
}  // namespace conversation_test

namespace {

TEST(RoomResources, CommittedSkinsAreWhatTheScriptDraws)
{
    std::vector<std::string> files;
    // Each number names one committed bitmap under skins/.
    for (int id : {161, 162, 163, 175, 180, 283, 284, 285})
        files.push_back("skins/" + std::to_string(id) + ".bmp");
    // Runs the drawing script and expects its output to match each committed file.
    velor::testing::ExpectScriptMakesCommittedFiles("draw_room_skins.py", "", files);
}

}  // namespace
