// The progress window of a file link, driven by the link's own messages over loopback: the
// direction picture of each side, the bars of the current file and of the list, the path, the
// cancel button, and the save question of the receiving side (answered, cancelled, or a disk
// that fills up).
#include "tests/filetransfer/claims_fixture.h"
#include "tests/filetransfer/posix_side.h"

#include "platform/display/paint.h"
#include "platform/win/msgbox.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace velor::test;

namespace {

constexpr RECT kReceivingRows{0, 12, 105, 40};
constexpr RECT kSendingRows{0, 40, 105, 68};

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

CFileProgressDlg* ProgressOf(CFileConnector& c)
{
    return dynamic_cast<CFileProgressDlg*>(c.m_pProgressWnd);
}

struct Bar {
    int low, high, pos;
};

Bar BarOf(CUltraProgressCtrl& bar)
{
    PBRANGE range{};
    bar.SendMessage(PBM_GETRANGE, 0, (LPARAM)&range);
    return {range.iLow, range.iHigh, (int)bar.SendMessage(PBM_GETPOS)};
}

// The program's file link receives (claimed for an offer, so it asks where to save), a link of
// the peer's program sends with its own progress window.
class FileProgressTest : public ClaimsTest {
protected:
    void SetUp() override
    {
        ClaimsTest::SetUp();
        // Windows are made after the fixture cleaned the thread's state.
        m_senderOwnerWindow = std::make_unique<RecordingOwner>();
        m_receiverOwnerWindow = std::make_unique<RecordingOwner>();
        m_sender.m_pOwnerWnd = &SenderOwner().wnd;
        m_sender.m_bHandshake = TRUE;
        m_sender.m_bStopOnFailure = TRUE;
        m_sender.m_bNoProgressWindow = FALSE;
        m_sender.m_Hooks.createProgressWindow = CreateFileProgressWindow;
        m_sender.m_Hooks.destroyProgressWindow = DestroyFileProgressWindow;
    }
    void TearDown() override
    {
        m_sender.Disconnect();
        ClaimsTest::TearDown();
        m_senderOwnerWindow.reset();
        m_receiverOwnerWindow.reset();
    }
    CFileConnector& Receiver() { return GetFileConnector(); }
    RecordingOwner& SenderOwner() { return *m_senderOwnerWindow; }
    RecordingOwner& ReceiverOwner() { return *m_receiverOwnerWindow; }

    // The sender listens (its window opens), the receiver takes the offer and connects.
    void Link()
    {
        AnswerBoxes(6);
        ASSERT_EQ(ClaimFileConnector("maryam", &ReceiverOwner().wnd, "x", 1, FALSE), 6);
        CDialog::SetModalShownHandler(nullptr);
        m_sender.m_pOwnerWnd = &SenderOwner().wnd;  // a link forgets its owner when it ends
        int32_t token = 0;
        ASSERT_TRUE(m_sender.Listen(0, token));
        ASSERT_TRUE(Receiver().Connect(token, "127.0.0.1", m_sender.GetLocalPort(), TRUE));
        ASSERT_TRUE(PumpUntil([&] { return SenderOwner().Has(WM_FILE_STARTED, 1, 0); }));
    }
    bool SendAndWait(const std::filesystem::path& source)
    {
        m_sender.StartSending(source.string().c_str());
        return PumpUntil([&] {
            return (SenderOwner().Count(WM_FILE_FINISHED) && ReceiverOwner().Count(WM_FILE_FINISHED)) ||
                   m_sender.m_nState == FLS_IDLE;
        });
    }

    TempFolder m_folder;
    std::unique_ptr<RecordingOwner> m_senderOwnerWindow, m_receiverOwnerWindow;
    CFileConnector m_sender;
};

TEST_F(FileProgressTest, EachSideShowsItsDirectionAndTheBarsFollowTheTransfer)
{
    int32_t token = 0;
    ASSERT_TRUE(m_sender.Listen(0, token));
    CFileProgressDlg* sending = ProgressOf(m_sender);
    ASSERT_NE(sending, nullptr);
    // Before any file is chosen: the sending picture, and no path.
    EXPECT_TRUE(IsWindowVisible(sending->m_hWnd));
    EXPECT_TRUE(IsWindowVisible(sending->m_FileProgress.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(sending->m_ListProgress.m_hWnd));
    EXPECT_TRUE(SameRect(sending->GetPictureSource(), kSendingRows));
    EXPECT_EQ(m_sender.GetCurrentPath(), "");
    m_sender.Disconnect();
    PumpPending();

    Link();
    sending = ProgressOf(m_sender);
    CFileProgressDlg* receiving = ProgressOf(Receiver());
    ASSERT_NE(receiving, nullptr);
    EXPECT_TRUE(SameRect(receiving->GetPictureSource(), kReceivingRows));
    EXPECT_EQ(::GetParent(receiving->m_hWnd), ReceiverOwner().wnd.m_hWnd);

    const std::string bytes = PatternBytes(3 * kFileBlockSize + 7, 5);
    const auto source = m_folder.Path() / "notes.bin";
    WriteWholeFile(source, bytes);
    const auto target = m_folder.Path() / "saved.bin";
    std::vector<CFileDialog::Shown> asked;
    CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown& shown) {
        asked.push_back(shown);
        return CString(target.string().c_str());
    });
    // The path shows while the file is open.
    CString pathWhileOpen;
    m_sender.StartSending(source.string().c_str());
    ASSERT_TRUE(PumpUntil([&] {
        if (pathWhileOpen.IsEmpty())
            pathWhileOpen = Receiver().GetCurrentPath();
        return SenderOwner().Count(WM_FILE_FINISHED) && ReceiverOwner().Count(WM_FILE_FINISHED);
    }));
    PumpPending();
    EXPECT_EQ(ReadWholeFile(target), bytes);
    EXPECT_EQ(std::string(pathWhileOpen), target.string());

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].open);
    EXPECT_EQ(asked[0].fileName, "notes.bin");
    EXPECT_EQ(asked[0].defaultExt, "bin");
    EXPECT_EQ(asked[0].flags, (DWORD)(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
    EXPECT_EQ(asked[0].filter, "");

    const int size = (int)bytes.size();
    for (CFileProgressDlg* window : {sending, receiving}) {
        const Bar file = BarOf(window->m_FileProgress), list = BarOf(window->m_ListProgress);
        EXPECT_EQ((std::vector<int>{file.low, file.high, file.pos}), (std::vector<int>{0, size, size}));
        EXPECT_EQ((std::vector<int>{list.low, list.high, list.pos}), (std::vector<int>{0, 1, 1}));
        // The finished link still shows its direction.
        EXPECT_FALSE(SameRect(window->GetPictureSource(), RECT{0, 0, 0, 0}));
    }
    EXPECT_EQ(m_sender.GetCurrentPath(), "");
}

TEST_F(FileProgressTest, CancelEndsTheLinkAndClosesTheWindow)
{
    struct Case {
        const char* what;
        POINT click;  // 0, 0: Escape
    } cases[] = {{"cancel button", {293, 164}}, {"close box", {298, 19}}, {"Escape", {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Link());
        CFileProgressDlg* receiving = ProgressOf(Receiver());
        ASSERT_NE(receiving, nullptr);
        const HWND hwnd = receiving->m_hWnd;
        EXPECT_EQ(CFileProgressDlg::LiveCount(), 2);
        if (c.click.x) {
            const LPARAM at = MAKELPARAM(c.click.x, c.click.y);
            SendMessageA(hwnd, WM_MOUSEMOVE, 0, at);
            SendMessageA(hwnd, WM_LBUTTONDOWN, 1, at);  // the left button down
            SendMessageA(hwnd, WM_LBUTTONUP, 0, at);
        } else {
            SendMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
            SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        }
        PumpPending();
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_FALSE(Receiver().HasSocket());
        EXPECT_EQ(Receiver().m_nState, FLS_IDLE);
        EXPECT_EQ(g_pFileLinkDlg, nullptr);
        EXPECT_TRUE(ReceiverOwner().Has(WM_FILE_DISCONNECTED, 0, 0));
        // The peer sees the link close.
        EXPECT_TRUE(PumpUntil([&] { return m_sender.m_nState == FLS_IDLE; }));
        EXPECT_EQ(CFileProgressDlg::LiveCount(), 0);
        ReceiverOwner().posted.clear();
        SenderOwner().posted.clear();
    }
}

TEST_F(FileProgressTest, AWindowDestroyedWithItsOwnerIsForgottenByTheLink)
{
    ASSERT_NO_FATAL_FAILURE(Link());
    ASSERT_NE(ProgressOf(Receiver()), nullptr);
    DestroyWindow(Receiver().m_pProgressWnd->m_hWnd);
    PumpPending();
    EXPECT_EQ(Receiver().m_pProgressWnd, nullptr);
    // Messages of the link go on to its owner alone.
    const auto source = m_folder.Path() / "a.bin";
    WriteWholeFile(source, "abc");
    CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown&) {
        return CString((m_folder.Path() / "b.bin").string().c_str());
    });
    ASSERT_TRUE(SendAndWait(source));
    EXPECT_TRUE(ReceiverOwner().Has(WM_FILE_FINISHED, 1, 0));
}

TEST_F(FileProgressTest, SaveQuestionFailures)
{
    struct Case {
        const char* what;
        bool cancel;    // else the disk fills up while writing
    } cases[] = {{"save cancelled", true}, {"disk full", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Link());
        const auto source = m_folder.Path() / "big.bin";
        WriteWholeFile(source, PatternBytes(4 * kFileBlockSize, 9));
        const auto target = m_folder.Path() / "kept.bin";
        std::filesystem::remove(target);
        CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown&) {
            return c.cancel ? CString() : CString(target.string().c_str());
        });
        if (!c.cancel) {
            velor::platform::ScriptMessageBoxAnswer(IDOK);
            LimitFileSize(kFileBlockSize + 10);
        }
        const bool finished = SendAndWait(source);
        if (!c.cancel)
            LiftFileSizeLimit();
        ASSERT_TRUE(finished);
        // With the stop flag of a claimed link both sides end the transfer early; the link
        // stays for another one.
        EXPECT_TRUE(SenderOwner().Has(WM_FILE_FINISHED, 0, 1));
        EXPECT_TRUE(ReceiverOwner().Has(WM_FILE_FINISHED, 0, 0));
        EXPECT_EQ(Receiver().m_nState, FLS_LINKED);
        if (c.cancel) {
            EXPECT_FALSE(std::filesystem::exists(target));
            EXPECT_TRUE(velor::platform::ShownMessageBoxes().empty());
        } else {
            // The path and the system's own words for the error; what was written is kept cut
            // short under a name that says it is not the whole file.
            ASSERT_EQ(velor::platform::ShownMessageBoxes().size(), 1u);
            const std::string shown = velor::platform::ShownMessageBoxes()[0].text;
            EXPECT_NE(shown.find(target.string()), std::string::npos) << shown;
            EXPECT_NE(shown.find("There is not enough space on the disk."), std::string::npos) << shown;
            EXPECT_NE(shown.find("Error code: 112"), std::string::npos) << shown;
            EXPECT_FALSE(std::filesystem::exists(target));
            EXPECT_LE(std::filesystem::file_size(target.string() + ".part"), (uintmax_t)kFileBlockSize + 10);
        }
        velor::platform::ClearMessageBoxes();
        m_sender.Disconnect();
        CancelFileTransfer();
        PumpPending();
        ReceiverOwner().posted.clear();
        SenderOwner().posted.clear();
    }
}

TEST_F(FileProgressTest, TheDesktopChooserIsAskedWithTheNameAndAnswersThePath)
{
    // A chooser of our own in the place of zenity: it keeps its arguments and answers a path.
    const auto bin = m_folder.Path() / "bin";
    std::filesystem::create_directories(bin);
    const auto args = m_folder.Path() / "args.txt";
    const auto target = m_folder.Path() / "chosen.txt";
    WriteWholeFile(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.string() + "'\necho '" +
                                       target.string() + "'\n");
    chmod((bin / "zenity").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

    ASSERT_NO_FATAL_FAILURE(Link());
    const auto source = m_folder.Path() / "report.txt";
    WriteWholeFile(source, "hello");
    const bool finished = SendAndWait(source);
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(finished);
    EXPECT_EQ(ReadWholeFile(target), "hello");
    EXPECT_EQ(ReadWholeFile(args), "--file-selection\n--filename=report.txt\n--save\n--confirm-overwrite\n");
}

TEST_F(FileProgressTest, TheBlackboardShowsNoWindowAndAsksNothing)
{
    RecordingOwner& owner = ReceiverOwner();
    AnswerBoxes(6);
    ASSERT_EQ(ClaimBlackboardConnector("maryam", &owner.wnd, FALSE), 6);
    CFileConnector& board = GetBoardConnector();
    const CString savedBase = board.m_strBaseFolder;
    board.m_strBaseFolder = m_folder.ProgramPath("board");
    CFileDialog::SetFileDialogHandler([](const CFileDialog::Shown&) {
        ADD_FAILURE() << "the blackboard asked where to save";
        return CString();
    });
    m_sender.m_bBlackboard = TRUE;
    m_sender.m_pOwnerWnd = &SenderOwner().wnd;
    int32_t token = 0;
    ASSERT_TRUE(m_sender.Listen(0, token));
    ASSERT_TRUE(board.Connect(token, "127.0.0.1", m_sender.GetLocalPort(), TRUE));
    EXPECT_EQ(board.m_pProgressWnd, nullptr);
    const UINT offset = kBlackboardMessageOffset;
    ASSERT_TRUE(PumpUntil([&] { return SenderOwner().Has(WM_FILE_STARTED + offset, 1, 0); }));
    const auto source = m_folder.Path() / "page.bmp";
    WriteWholeFile(source, PatternBytes(7000, 3));
    m_sender.StartSending(source.string().c_str());
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_FILE_FINISHED + offset) > 0; }));
    EXPECT_TRUE(owner.Has(WM_FILE_FINISHED + offset, 1, 0));
    EXPECT_EQ(owner.Count(WM_FILE_FINISHED), 0);
    EXPECT_EQ(ReadWholeFile(m_folder.Path() / "board" / "page.bmp"), ReadWholeFile(source));
    EXPECT_EQ(CFileProgressDlg::LiveCount(), 1);  // the sender's own window only
    CancelBlackboardTransfer();
    board.m_strBaseFolder = savedBase;
}

// A desktop with neither zenity nor kdialog: the layer's own save box comes up as a real window on
// an X server of the test's own, a person types where the file goes (xdotool) and presses Enter,
// and the file lands there.
TEST_F(FileProgressTest, WithoutAChooserProgramTheLayersOwnBoxAsksOnTheScreen)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer";
#endif
    velor::testing::XvfbServer x;
    if (!x.Running() || !velor::platform::UseSdlDisplay())
        GTEST_SKIP() << "no Xvfb, or SDL cannot use it";
    ASSERT_NO_FATAL_FAILURE(Link());
    const auto source = m_folder.Path() / "notes.bin";
    WriteWholeFile(source, PatternBytes(3 * kFileBlockSize + 5, 11));
    const auto target = m_folder.Path() / "typed on screen.bin";
    // No chooser can be started: the only folder on PATH is empty.
    const auto emptyBin = m_folder.Path() / "bin";
    std::filesystem::create_directories(emptyBin);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", emptyBin.c_str(), 1);

    // The person: waits for the box by its title, gives it the keyboard, types the path over the
    // proposed name and presses Enter.
    std::atomic<bool> typed{false}, stop{false};
    std::string boxWindow;
    std::thread person([&] {
        const auto xdotool = [](std::vector<std::string> args, std::string* out = nullptr) {
            args.insert(args.begin(), "/usr/bin/xdotool");
            return velor::testing::XvfbServer::Run(args, out);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string found;
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            xdotool({"search", "--onlyvisible", "--name", "^Save As$"}, &found);
            if (!found.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        found = found.substr(0, found.find('\n'));
        if (found.empty())
            return;
        boxWindow = found;
        xdotool({"windowfocus", "--sync", found});
        xdotool({"key", "--window", found, "End"});
        xdotool({"key", "--delay", "10", "--repeat", "20", "BackSpace"});
        xdotool({"type", "--delay", "10", target.string()});
        xdotool({"key", "Return"});
        typed = true;
    });
    const bool finished = SendAndWait(source);
    stop = true;
    person.join();
    setenv("PATH", savedPath.c_str(), 1);
    velor::platform::DetachDisplay();
    velor::platform::UseHeadlessDisplay();

    ASSERT_TRUE(finished);
    EXPECT_FALSE(boxWindow.empty()) << "no window titled \"Save As\" came up";
    EXPECT_TRUE(typed);
    EXPECT_TRUE(ReceiverOwner().Has(WM_FILE_FINISHED, 1, 0));
    EXPECT_EQ(ReadWholeFile(target), ReadWholeFile(source));
}

}  // namespace
