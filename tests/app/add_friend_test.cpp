// The Add new friend command as a user runs it: a name typed into the add-friend box and OK (or
// Cancel) pressed on its skin, against the development server. Names that cannot be sent get
// their box and send nothing; a new name goes out as kind 104 in lower case and the server's
// answer reaches the friends list.
#include "app/AddFriendDlg.h"
#include "app/MainCommandState.h"
#include "app/PersianLiteral.h"
#include "network/MessageKinds.h"
#include "tests/app/main_frame_fixture.h"
#include "tests/app/peer_client.h"

#include "platform/win/msgbox.h"

namespace velor::test {
namespace {

constexpr RECT kOk{272, 152, 301, 180};
constexpr RECT kCancel{241, 152, 272, 180};

class AddFriendTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        velor::testing::InstallPlatformTestHooks();
        CDialog::SetModalShownHandler([this](CDialog& d) {
            auto* box = dynamic_cast<CAddFriendDlg*>(&d);
            if (!box) {
                OnModalShown(d);
                return;
            }
            ++addDialogs_;
            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, IDC_ADD_FRIEND_NAME), typed_.c_str());
            const RECT r = pressOk_ ? kOk : kCancel;
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            velor::platform::InjectMouseAt(d.m_hWnd, WM_MOUSEMOVE, centre);
            velor::platform::InjectMouseAt(d.m_hWnd, WM_LBUTTONDOWN, centre, 1);
            velor::platform::InjectMouseAt(d.m_hWnd, WM_LBUTTONUP, centre);
        });
    }

    // Runs the command with the name typed; returns when the command is done.
    void AddFriend(const std::string& name, bool ok = true)
    {
        typed_ = name;
        pressOk_ = ok;
        addDialogs_ = 0;
        frame_->PostMessage(WM_COMMAND, ID_CMD_ADD_FRIEND, 0);
        ASSERT_TRUE(PumpUntil([&] { return addDialogs_ == 1; }));
    }

    // The names alice sent as kind 104, in order.
    std::vector<std::u16string> AddRequests()
    {
        std::vector<std::u16string> names;
        for (const devserver::ReceivedFrame& f : server_->ReceivedFrames())
            if (f.frame.kind == MSG_ADD_ME && f.user == u"alice")
                names.push_back(devserver::DecodeText(f.frame.payload));
        return names;
    }

    std::string typed_;
    bool pressOk_ = true;
    int addDialogs_ = 0;
};

TEST_F(AddFriendTest, TypedNames)
{
    const std::string refused = PersianLiteral(u"نام کاربری نوشته نشده یا نشانه‌ای دارد که در نام کاربری نمی‌آید.").str();
    const std::string guest =
        PersianLiteral(u"نام‌هایی که با user آغاز می‌شوند مهمان‌اند و به دوستان افزوده نمی‌شوند.").str();
    struct Case {
        const char* what;
        std::string typed;
        bool ok;
        const char* plainBox;    // the standard box's text
        std::string skinnedBox;  // the program's box's text
    } cases[] = {
        {"cancelled", "dave", false, nullptr, ""},
        {"an existing friend", "bob", true, "User already exist", ""},
        {"an existing friend in capitals", "CaRoL", true, "User already exist", ""},
        {"the own name", "alice", true, nullptr, ""},
        {"the own name in capitals", "ALICE", true, nullptr, ""},
        {"a guest name", "user12", true, nullptr, guest},
        {"a guest name in capitals", "USERx", true, nullptr, guest},
        {"a guest name, mixed case", "User", true, nullptr, guest},
        {"empty", "", true, nullptr, refused},
        {"a semicolon", "da;ve", true, nullptr, refused},
        {"a bar", "da|ve", true, nullptr, refused},
        {"an equals sign", "da=ve", true, nullptr, refused},
        {"a colon", "da:ve", true, nullptr, refused},
        {"a comma", "da,ve", true, nullptr, refused},
        {"a tab", "da\tve", true, nullptr, refused},
        {"an escape", "da\x1bve", true, nullptr, refused},
        {"a delete", "da\x7fve", true, nullptr, refused},
    };
    StartServer();
    CreateFrame();
    SignIn("alice", "alice123");
    ASSERT_TRUE(IsMainCommandEnabled(frame_->CommandState(), ID_CMD_ADD_FRIEND));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        velor::platform::ClearMessageBoxes();
        if (c.plainBox)
            velor::platform::ScriptMessageBoxAnswer(IDOK);
        AddFriend(c.typed, c.ok);
        const auto plain = velor::platform::ShownMessageBoxes();
        if (c.plainBox) {
            ASSERT_EQ(plain.size(), 1u);
            EXPECT_EQ(plain[0].text, c.plainBox);
        } else {
            EXPECT_TRUE(plain.empty());
        }
        if (!c.skinnedBox.empty()) {
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0].text, c.skinnedBox);
        } else {
            EXPECT_TRUE(boxes_.empty());
        }
    }

    // A new name typed with capitals goes out in lower case; dave is asked, accepts, and alice's
    // list shows him. A name nobody has is sent too, and the server's answer is shown.
    auto dave = PeerClient::SignIn(address_, SERVER_BASE_PORT, u"dave", u"dave123");
    ASSERT_TRUE(dave);
    boxes_.clear();
    AddFriend("DaVe");
    ASSERT_TRUE(dave->WaitFor(MSG_ADD_FRIEND_REQUEST));
    ASSERT_TRUE(dave->Send(MSG_ACCEPT_FRIEND, u"alice"));
    ASSERT_TRUE(PumpUntil([&] { return Friend("dave") != nullptr; }));
    AddFriend("zoe");
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }));
    EXPECT_EQ(boxes_[0].caption, "Add friend...");
    // Only the two names went out, each once: nothing of the refused or quiet cases came late.
    ASSERT_TRUE(PumpUntil([&] { return AddRequests().size() >= 2; }));
    EXPECT_EQ(AddRequests(), (std::vector<std::u16string>{u"dave;", u"zoe;"}));
}

// A guest account cannot add friends: the command is greyed and its accelerator does nothing.
TEST_F(AddFriendTest, GreyedForGuestAccounts)
{
    StartServerWith(kAccounts + "account user7 pw ordinary Guest\n");
    CreateFrame();
    SignIn("user7", "pw");
    EXPECT_FALSE(IsMainCommandEnabled(frame_->CommandState(), ID_CMD_ADD_FRIEND));
    frame_->PostMessage(WM_COMMAND, ID_CMD_ADD_FRIEND, 0);
    Drain();
    EXPECT_EQ(addDialogs_, 0);
}

}  // namespace
}  // namespace velor::test
