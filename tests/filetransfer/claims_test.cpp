// Which conversation window may use the file link and the blackboard link: one holder at a
// time, a question when a transfer runs or an offer comes in, never asking again once told so,
// and the flags each claim gives its link.
#include "tests/filetransfer/claims_fixture.h"

#include "GUIClasses/PersianText.h"

#include <gtest/gtest.h>

using namespace velor::test;

namespace {

// A conversation window stand-in titled with its peer's name.
struct Conversation {
    // Makes a test window titled with the peer's name. Its window procedure records every message
    // in the file range and in the board range (the file messages shifted by
    // kBlackboardMessageOffset), then hands the message on to the default handling.
    explicit Conversation(const char* peer)
    {
        wnd.Attach(velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) {
                if (m >= WM_FILE_STARTED && m <= WM_FILE_COUNT + kBlackboardMessageOffset)
                    posted.push_back(m);
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, 0, 0, peer));
    }
    // A window that holds a link cancels it before it goes, so that the global holder pointer is
    // cleared and never left pointing at a destroyed window.
    ~Conversation()
    {
        // A conversation window that goes ends the links it holds.
        if (g_pFileLinkDlg == &wnd)
            CancelFileTransfer();
        if (g_pBoardLinkDlg == &wnd)
            CancelBlackboardTransfer();
        // The handle is detached first so that the CWnd no longer refers to it once it is
        // destroyed.
        DestroyWindow(wnd.Detach());
    }
    // Counts how many times the message reached this window; messages only arrive here after
    // PumpPending.
    int Count(UINT message) const { return (int)std::count(posted.begin(), posted.end(), message); }
    CWnd wnd;
    std::vector<UINT> posted;
};

// Whether another window already holds the link before the tested claim.
enum Holder { Free, HeldByOther };
enum Link { Files, Board };

struct ClaimCase {
    const char* what;
    Link link;
    BOOL outgoing;
    Holder holder;
    BOOL neverAskBefore;
    int answer;        // the box's answer; 0: no box may be shown
    int boxKind;       // 4 two answers, 6 three
    // The claim's return value; in the table it equals the box's answer when a box is shown, and
    // is 6 when the link is taken at once.
    int result;
    bool taken;        // the claimer holds the link afterwards
    // The link's m_bNeverAsk afterwards.
    BOOL neverAskAfter;
};

// Outgoing claims of a free link are taken without a question, even with never-ask set. Outgoing
// claims over a running transfer get a two-answer box, and incoming offers get a three-answer box.
// With never-ask set, an offer shows no box and takes nothing, and answering "never ask" (10) sets
// the flag.
const ClaimCase kClaims[] = {
    {"file out, free: taken at once", Files, TRUE, Free, FALSE, 0, 0, 6, true, FALSE},
    {"file out, free, never-ask set: still at once", Files, TRUE, Free, TRUE, 0, 0, 6, true, TRUE},
    {"file out, running: yes ends it", Files, TRUE, HeldByOther, FALSE, 6, 4, 6, true, FALSE},
    {"file out, running: no", Files, TRUE, HeldByOther, FALSE, 7, 4, 7, false, FALSE},
    {"file in, free: yes", Files, FALSE, Free, FALSE, 6, 6, 6, true, FALSE},
    {"file in, free: no", Files, FALSE, Free, FALSE, 7, 6, 7, false, FALSE},
    {"file in, free: never ask", Files, FALSE, Free, FALSE, 10, 6, 10, false, TRUE},
    {"file in, free: closed", Files, FALSE, Free, FALSE, 2, 6, 2, false, FALSE},
    {"file in, running: yes ends it", Files, FALSE, HeldByOther, FALSE, 6, 6, 6, true, FALSE},
    {"file in, running: never ask", Files, FALSE, HeldByOther, FALSE, 10, 6, 10, false, TRUE},
    {"file in, never ask set, free", Files, FALSE, Free, TRUE, 0, 0, 2, false, TRUE},
    {"file in, never ask set, running", Files, FALSE, HeldByOther, TRUE, 0, 0, 2, false, TRUE},
    {"board out, free: taken at once", Board, TRUE, Free, FALSE, 0, 0, 6, true, FALSE},
    {"board out, running: yes ends it", Board, TRUE, HeldByOther, FALSE, 6, 4, 6, true, FALSE},
    {"board out, running: no", Board, TRUE, HeldByOther, FALSE, 7, 4, 7, false, FALSE},
    {"board in, free: yes", Board, FALSE, Free, FALSE, 6, 6, 6, true, FALSE},
    {"board in, free: never ask", Board, FALSE, Free, FALSE, 10, 6, 10, false, TRUE},
    {"board in, running: yes ends it", Board, FALSE, HeldByOther, FALSE, 6, 6, 6, true, FALSE},
    {"board in, running: never ask", Board, FALSE, HeldByOther, FALSE, 10, 6, 10, false, TRUE},
    {"board in, never ask set, free", Board, FALSE, Free, TRUE, 0, 0, 0, false, TRUE},
    {"board in, never ask set, running", Board, FALSE, HeldByOther, TRUE, 0, 0, 2, false, TRUE},
};

// File claims always pass notes.pdf and 5121 so that the question texts can be searched for them.
int Claim(Link link, const char* peer, CWnd* owner, BOOL outgoing)
{
    return link == Files ? ClaimFileConnector(peer, owner, "notes.pdf", 5121, outgoing)
                         : ClaimBlackboardConnector(peer, owner, outgoing);
}

TEST_F(ClaimsTest, ClaimTable)
{
    for (const ClaimCase& c : kClaims) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        CFileConnector& connector = c.link == Files ? GetFileConnector() : GetBoardConnector();
        // A reference to the link's global holder pointer, compared with the expected holder after
        // the claim.
        CWnd*& holderSlot = c.link == Files ? g_pFileLinkDlg : g_pBoardLinkDlg;
        // The windows are created anew for each case and destroyed at the end of the iteration,
        // which releases any link they still hold.
        Conversation maryam("maryam"), reza("reza");
        if (c.holder == HeldByOther) {
            // maryam's outgoing claim of a free link is taken at once.
            ASSERT_EQ(Claim(c.link, "maryam", &maryam.wnd, TRUE), 6);
            int32_t token = 0;
            // Listening gives the link a socket, so reza's claim finds a transfer in progress.
            ASSERT_TRUE(connector.Listen(0, token));  // a transfer waiting for its peer
        }
        // Set only after maryam's claim, so that it affects reza's claim alone.
        connector.m_bNeverAsk = c.neverAskBefore;
        // Without AnswerBoxes the fixture's handler stays in place and fails the test if any box
        // is shown.
        if (c.answer)
            AnswerBoxes(c.answer);
        EXPECT_EQ(Claim(c.link, "reza", &reza.wnd, c.outgoing), c.result);
        // Delivers the posted notices, so maryam's window has counted the disconnect before it is
        // checked.
        PumpPending();

        ASSERT_EQ(m_boxes.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(m_boxes[0].caption, c.link == Files ? "File transfer" : "Blackboard send request result");
            EXPECT_EQ(m_boxes[0].kind, c.boxKind);
        }
        // After the claim the holder is reza if the link was taken; otherwise maryam keeps it, or
        // it stays empty.
        CWnd* expectedHolder = c.taken ? &reza.wnd : c.holder == HeldByOther ? &maryam.wnd : nullptr;
        EXPECT_EQ(holderSlot, expectedHolder);
        if (c.taken) {
            EXPECT_EQ(connector.m_pOwnerWnd, &reza.wnd);
        }
        EXPECT_EQ(connector.m_bNeverAsk, c.neverAskAfter);
        // Taking a running link away ends that transfer and tells its window; anything else
        // leaves it running.
        const bool ended = c.holder == HeldByOther && c.taken;
        // Board notices are the file notices shifted by kBlackboardMessageOffset.
        const UINT disconnected = WM_FILE_DISCONNECTED + (c.link == Board ? kBlackboardMessageOffset : 0);
        EXPECT_EQ(maryam.Count(disconnected), ended ? 1 : 0);
        // A socket remains only while maryam's transfer was left running.
        EXPECT_EQ(connector.HasSocket(), c.holder == HeldByOther && !ended);
        // The failing handler is put back because AnswerBoxes replaced it and the next case may
        // expect no box.
        ResetLinks();
        CDialog::SetModalShownHandler([](CDialog& d) {
            ADD_FAILURE() << "no question was expected";
            d.EndDialog(2);
        });
    }
}

TEST_F(ClaimsTest, QuestionsNameThePeersInTheirOrder)
{
    Conversation maryam("maryam"), reza("reza");
    // Every box is answered 7 ("no"), so maryam keeps both links until ResetLinks.
    AnswerBoxes(7);
    ASSERT_EQ(ClaimFileConnector("maryam", &maryam.wnd, "a.txt", 1, TRUE), 6);
    ASSERT_EQ(ClaimBlackboardConnector("maryam", &maryam.wnd, TRUE), 6);
    // Box 0: an outgoing file claim over maryam's running transfer, asked in English.
    ClaimFileConnector("reza", &reza.wnd, "notes.pdf", 5121, TRUE);
    // Box 1: reza offers a blackboard while maryam holds that link.
    ClaimBlackboardConnector("reza", &reza.wnd, FALSE);
    // Box 2: reza offers a file while maryam holds the file link.
    ClaimFileConnector("reza", &reza.wnd, "notes.pdf", 5121, FALSE);
    ResetLinks();
    // Boxes 3 and 4: the same offers with both links free.
    ClaimFileConnector("reza", &reza.wnd, "notes.pdf", 5121, FALSE);
    ClaimBlackboardConnector("reza", &reza.wnd, FALSE);
    ASSERT_EQ(m_boxes.size(), 5u);
    EXPECT_EQ(m_boxes[0].text, "If you send file to user reza you fail\nsending file to user maryam\n\n\tDo you "
                               "want to continue?");
    EXPECT_EQ(m_boxes[1].text, "user reza want to send you his/her blackboard,\nThis will close your blackboard "
                               "connection with user maryam\n\n\tDo you want to continue?");
    // The Persian questions carry the size, the file's name and the peers.
    for (size_t i : {2u, 3u}) {
        // The digits are converted with FontDigitsToAscii before the search for 5121.
        const std::string text = (LPCSTR)FontDigitsToAscii(CString(m_boxes[i].text.c_str()));
        EXPECT_NE(text.find("reza"), std::string::npos) << i;
        EXPECT_NE(text.find("notes.pdf"), std::string::npos) << i;
        EXPECT_NE(text.find("5121"), std::string::npos) << i;
    }
    // Only box 2 was asked while maryam's file transfer ran, so only it names her.
    EXPECT_NE(m_boxes[2].text.find("maryam"), std::string::npos);
    EXPECT_NE(m_boxes[4].text.find("reza"), std::string::npos);
}

TEST_F(ClaimsTest, EachClaimGivesItsLinkItsBehaviour)
{
    Conversation reza("reza");
    ASSERT_EQ(ClaimFileConnector("reza", &reza.wnd, "a", 1, TRUE), 6);
    ASSERT_EQ(ClaimBlackboardConnector("reza", &reza.wnd, TRUE), 6);
    struct Flags {
        BOOL handshake, noProgressWindow, blackboard, stop, saveWithoutAsking;
    };
    // Reads the five behaviour flags that a claim sets on its connector.
    auto flags = [](const CFileConnector& c) {
        return Flags{c.m_bHandshake, c.m_bNoProgressWindow, c.m_bBlackboard, c.m_bStopOnFailure,
                     c.m_bSaveWithoutAsking};
    };
    const Flags file = flags(GetFileConnector()), board = flags(GetBoardConnector());
    // The file link sets only the handshake and stop-on-failure flags.
    EXPECT_EQ((std::vector<BOOL>{file.handshake, file.noProgressWindow, file.blackboard, file.stop,
                                 file.saveWithoutAsking}),
              (std::vector<BOOL>{1, 0, 0, 1, 0}));
    // The blackboard link sets all five.
    EXPECT_EQ((std::vector<BOOL>{board.handshake, board.noProgressWindow, board.blackboard, board.stop,
                                 board.saveWithoutAsking}),
              (std::vector<BOOL>{1, 1, 1, 1, 1}));
}

TEST_F(ClaimsTest, EachLinkClearsOnlyItsOwnHolder)
{
    Conversation maryam("maryam"), reza("reza");
    ASSERT_EQ(ClaimFileConnector("maryam", &maryam.wnd, "a", 1, TRUE), 6);
    ASSERT_EQ(ClaimBlackboardConnector("reza", &reza.wnd, TRUE), 6);
    // Disconnecting the board link clears the board holder and leaves the file holder alone.
    GetBoardConnector().Disconnect();
    EXPECT_EQ(g_pBoardLinkDlg, nullptr);
    EXPECT_EQ(g_pFileLinkDlg, &maryam.wnd);
    // A holder set by another hand is not the link's owner: its end leaves it.
    g_pBoardLinkDlg = &reza.wnd;
    GetFileConnector().Disconnect();
    EXPECT_EQ(g_pFileLinkDlg, nullptr);
    EXPECT_EQ(g_pBoardLinkDlg, &reza.wnd);
    // Cancelling the file transfer leaves the board holder as it is.
    CancelFileTransfer();
    EXPECT_EQ(g_pBoardLinkDlg, &reza.wnd);
    // Cancelling the blackboard transfer clears the board holder even though it was set by hand.
    CancelBlackboardTransfer();
    EXPECT_EQ(g_pBoardLinkDlg, nullptr);
}

TEST_F(ClaimsTest, AWindowThatGoesWhileTheQuestionIsOpenTakesNothing)
{
    // Allocated on the heap so that the handler can destroy the window while the question is open.
    auto* reza = new Conversation("reza");
    // The handler destroys the window while the box is shown and then answers 6 ("yes").
    CDialog::SetModalShownHandler([&](CDialog& d) {
        delete reza;
        reza = nullptr;
        d.EndDialog(6);
    });
    // The owner pointer is taken before the claim because the handler sets reza to null.
    CWnd* owner = &reza->wnd;
    // Despite the "yes", the claim returns 2 and leaves the holder and the owner empty.
    EXPECT_EQ(ClaimFileConnector("reza", owner, "a", 1, FALSE), 2);
    EXPECT_EQ(g_pFileLinkDlg, nullptr);
    EXPECT_EQ(GetFileConnector().m_pOwnerWnd, nullptr);
}

}  // namespace
