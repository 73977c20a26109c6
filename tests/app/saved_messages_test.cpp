// The Saved messages command: a saved conversation (*.Msg) chosen in the open box is shown in
// the main window's second offline messages window, only to the user who recorded it; a file of
// another user, a damaged one or one that cannot be opened is told to the person. Sign-out
// closes the window with the other offline window.
#include "tests/app/main_frame_fixture.h"

#include "app/MainCommandState.h"
#include "app/OfflineMessageDlg.h"
#include "app/PersianLiteral.h"
#include "app/ProgramFolder.h"
#include "app/SavedConversation.h"
#include "platform/display/paint.h"
#include "platform/framework/filedialog.h"
#include "platform/win/msgbox.h"
#include "tests/app/conversation_files_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace velor::test {
namespace {

using conversation_files_test::FakeWindow;
using conversation_files_test::WriteAll;

class SavedMessagesTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // Persian is drawn with the program's own font, as in the program.
        LoadEmbeddedFont();
        DeleteSharedFonts();
        CreateSharedFonts();
        StartServer();
        CreateFrame();
    }
    void TearDown() override
    {
        CFileDialog::SetFileDialogHandler(nullptr);
        MainFrameTest::TearDown();
        RemoveEmbeddedFont();
    }

    // Records a conversation as alice's conversation window does, into `name` in the test's
    // folder, and returns its path.
    std::string Record(const std::string& name, const std::vector<SavedConversationLine>& lines)
    {
        const std::string path = dir_ + "/" + name;
        FakeWindow window;
        CSavedConversation recording(window, CString(dir_.c_str()));
        EXPECT_TRUE(recording.StartRecording(CString(path.c_str())));
        for (const SavedConversationLine& l : lines)
            recording.WriteRecord(l.speaker, l.languageFlag, l.colourIndex, l.text);
        recording.StopRecording();
        return path;
    }

    COfflineMessageDlg* Viewer() { return dynamic_cast<COfflineMessageDlg*>(frame_->m_pSavedMessagesDlg); }
    bool ViewerShown() { return Viewer() && Viewer()->m_hWnd && Viewer()->IsWindowVisible(); }
    std::string Page(COfflineMessageDlg& dlg) { return dlg.m_View.GetDocument()->Serialize(); }

    // The command as the menu gives it; the open box answers `chosen` ("" is Cancel).
    void ChooseSavedMessages(const std::string& chosen)
    {
        CFileDialog::SetFileDialogHandler([this, chosen](const CFileDialog::Shown& shown) {
            shownBoxes_.push_back(shown);
            return CString(chosen.c_str());
        });
        frame_->SendMessage(WM_COMMAND, ID_CMD_SAVED_MESSAGES, 0);
        Drain();
    }

    std::vector<CFileDialog::Shown> shownBoxes_;
};

const std::vector<SavedConversationLine> kTalk = {
    {"alice", 1, 2, "Hello Bob <b>bold</b>"},
    {"bob", 0, -1, PersianLiteral(u"سلام آلیس")},
    {"bob", 0, 0, "\x01"},  // a typing notice that was kept
    {"alice", 1, 0, "bye"},
};

// Each kind of file, straight into a window: the result, what the page holds and the box the
// person sees.
TEST_F(SavedMessagesTest, FilesAndWhatTheWindowShows)
{
    SignIn("alice", "alice123");
    const std::string own = Record("talk.Msg", kTalk);
    const std::string ownBytes = conversation_files_test::ReadAll(own);
    // bob's recording of the same talk, in his own cipher.
    CString bobs = CSavedConversation::BuildRecord("bob", "bob", 1, 0, "hi alice");
    ARACrypt cipher;
    cipher.TransformString("bob", bobs);
    WriteAll(dir_ + "/bobs.Msg", bobs.str());
    // alice's own file cut in the middle of its last record.
    WriteAll(dir_ + "/cut.Msg", ownBytes.substr(0, ownBytes.size() - 5));
    WriteAll(dir_ + "/empty.Msg", "");
    WriteAll(dir_ + "/talk.txt", "alice;Hello Bob\r\nbob;salam\r\n");

    enum class Box { None, FileError, Skinned };
    struct Case {
        const char* what;
        std::string path;
        int result;
        std::vector<std::string> shown;   // on the page, in this order
        std::vector<std::string> absent;  // never on the page
        Box box;
        const char* boxText;              // a part of the box's text
    };
    const Case cases[] = {
        {"saved by the conversation window", own, 1,
         {"alice", "Hello Bob", "bold", "bob", "alice", "bye"}, {"<b>bold"}, Box::None, ""},
        // Deciphered with alice's name, bob's file is no saved conversation at all.
        {"recorded by bob", dir_ + "/bobs.Msg", -1, {}, {"hi alice"}, Box::Skinned, ""},
        {"cut short", dir_ + "/cut.Msg", -1, {"Hello Bob", "bob"}, {"bye"}, Box::Skinned, ""},
        {"empty", dir_ + "/empty.Msg", 1, {}, {}, Box::None, ""},
        {"the text copy", dir_ + "/talk.txt", -1, {}, {"salam", "Hello Bob"}, Box::Skinned, ""},
        {"missing", dir_ + "/gone.Msg", 0, {}, {}, Box::FileError, "could not be found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        velor::platform::ClearMessageBoxes();
        if (c.box == Box::FileError)
            velor::platform::ScriptMessageBoxAnswer(IDOK);
        COfflineMessageDlg dlg;
        ASSERT_TRUE(dlg.Create(IDD_OFFLINE_MESSAGES, nullptr));
        const std::string empty = Page(dlg);
        EXPECT_EQ(dlg.ShowSavedConversation(CString(c.path.c_str())), c.result);
        const std::string page = Page(dlg);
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
        const auto plain = velor::platform::ShownMessageBoxes();
        EXPECT_EQ(plain.size(), c.box == Box::FileError ? 1u : 0u);
        if (c.box == Box::FileError && !plain.empty()) {
            EXPECT_NE(plain[0].text.find(c.boxText), std::string::npos) << plain[0].text;
            EXPECT_NE(plain[0].text.find("gone.Msg"), std::string::npos) << plain[0].text;
        }
        EXPECT_EQ(boxes_.size(), c.box == Box::Skinned ? 1u : 0u);
        dlg.DestroyWindow();
    }
    // The Persian line comes back in the font's code as it was shown when said.
    COfflineMessageDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_OFFLINE_MESSAGES, nullptr));
    ASSERT_EQ(dlg.ShowSavedConversation(CString(own.c_str())), 1);
    EXPECT_NE(Page(dlg).find(PersianPageText(PersianLiteral(u"سلام آلیس"))), std::string::npos) << Page(dlg);
    dlg.DestroyWindow();
}

// The command: greyed while signed out; signed in, the open box starts in "Saved messages"
// beside the program with the saved-messages filter, and each chosen file gets a new window;
// Cancel changes nothing; sign-out closes it.
TEST_F(SavedMessagesTest, TheCommandOpensTheChosenFileAndSignOutClosesIt)
{
    ASSERT_FALSE(IsMainCommandEnabled(frame_->CommandState(), ID_CMD_SAVED_MESSAGES));
    ChooseSavedMessages(dir_ + "/nothing.Msg");
    EXPECT_TRUE(shownBoxes_.empty());
    EXPECT_EQ(frame_->m_pSavedMessagesDlg, nullptr);

    SignIn("alice", "alice123");
    ASSERT_TRUE(IsMainCommandEnabled(frame_->CommandState(), ID_CMD_SAVED_MESSAGES));
    const std::string first = Record("first.Msg", {{"alice", 1, 0, "first file"}});
    const std::string second = Record("second.Msg", {{"alice", 1, 0, "second file"}});

    ChooseSavedMessages(first);
    ASSERT_EQ(shownBoxes_.size(), 1u);
    const CFileDialog::Shown& box = shownBoxes_[0];
    EXPECT_TRUE(box.open);
    EXPECT_EQ(box.filter, "Saved messages(*.msg)|*.msg||(*.txt)|*.txt");
    EXPECT_EQ(box.flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST), DWORD(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
    EXPECT_EQ(box.initialDir, ProgramFolder() + "\\Saved messages");
    ASSERT_TRUE(ViewerShown());
    const HWND firstWindow = Viewer()->m_hWnd;
    char title[64] = {};
    ::GetWindowTextA(firstWindow, title, sizeof title);
    EXPECT_STREQ(title, "OffLine Messages");
    EXPECT_NE(Page(*Viewer()).find("first file"), std::string::npos);

    ChooseSavedMessages("");  // Cancel
    ASSERT_TRUE(ViewerShown());
    EXPECT_EQ(Viewer()->m_hWnd, firstWindow);

    ChooseSavedMessages(second);
    ASSERT_TRUE(ViewerShown());
    EXPECT_FALSE(::IsWindow(firstWindow));
    EXPECT_EQ(Page(*Viewer()).find("first file"), std::string::npos);
    EXPECT_NE(Page(*Viewer()).find("second file"), std::string::npos);

    // Another user's file still opens the window, empty, after the box. The command chosen
    // again while that box is up does nothing: the window being filled stays.
    WriteAll(dir_ + "/foreign.Msg", "garbage that is no saved conversation of alice");
    boxes_.clear();
    onBox_ = [this](const SeenBox&) { frame_->SendMessage(WM_COMMAND, ID_CMD_SAVED_MESSAGES, 0); };
    ChooseSavedMessages(dir_ + "/foreign.Msg");
    onBox_ = nullptr;
    EXPECT_TRUE(ViewerShown());
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(shownBoxes_.size(), 4u);  // not asked again from inside the box

    if (const char* keep = std::getenv("VELOR_SCREENSHOT_DIR")) {
        boxes_.clear();
        const std::string picture = Record("picture.Msg", kTalk);
        ChooseSavedMessages(picture);
        ASSERT_TRUE(ViewerShown());
        ::UpdateWindow(Viewer()->m_hWnd);
        EXPECT_TRUE(velor::platform::SaveWindowPng(Viewer()->m_hWnd, std::string(keep) + "/saved_messages.png"));
    }

    frame_->SendMessage(WM_COMMAND, ID_CMD_DISCONNECT, 0);
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsSignedIn(); }));
    Drain();
    EXPECT_FALSE(ViewerShown());
}

}  // namespace
}  // namespace velor::test
