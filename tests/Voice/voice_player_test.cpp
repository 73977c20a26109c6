// The voice clip player over clips written here, on the file driver and the virtual clock.
#include "Voice/VoicePlayerDlg.h"

#include "platform/display/paint.h"
#include "platform/framework/filedialog.h"
#include "platform/win/msgbox.h"
#include "tests/support/wave_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace velor::platform;

namespace {

using Bytes = std::vector<unsigned char>;

// Every clip written here starts with these bytes, copied as they are. After them come records,
// each a four-byte little-endian payload length followed by that payload, as AddRecord writes
// them.
const Bytes kClipHeader = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};

// One 250 ms record per entry, each a tone of its own pitch, so records tell apart.
struct Clip {
    // file grows by one length-prefixed record per AddRecord. payloads keeps each record's encoded
    // bytes on their own, so Played can decode them without parsing file again.
    Bytes file = kClipHeader;
    std::vector<Bytes> payloads;

    // Each record is 2000 samples, and the 8000 divisor makes that 250 ms. Its pitch is 300 + 100
    // * index Hz, so record 0 is 300 Hz and record 3 is 600 Hz.
    void AddRecord(int index)
    {
        std::vector<short> samples(2000);
        for (int i = 0; i < 2000; ++i)
            samples[i] = static_cast<short>(8000 * std::sin(2 * M_PI * (300 + 100 * index) * i / 8000.0));
        // Each record gets a fresh encoder, so every payload is encoded from a clean state. Only
        // the decoding in Played carries state across records.
        CGsmCodec codec;
        // The codec decides the buffer size for 2000 samples. The length field written below is
        // that size, not a number chosen here.
        Bytes payload(CGsmCodec::EncodedLength(2000));
        codec.EncodePacket(samples.data(), payload.data(), 2000);
        // The four length bytes go out low byte first. A size of 0x0104, for example, is written
        // as 04 01 00 00.
        for (int k = 0; k < 4; ++k)
            file.push_back(static_cast<unsigned char>(payload.size() >> (8 * k)));
        file.insert(file.end(), payload.begin(), payload.end());
        payloads.push_back(payload);
    }
    // The sound of these records played in this order: one decoder carries its state from
    // record to record, as the player's does from the output's opening.
    Bytes Played(std::initializer_list<int> records) const
    {
        // Each decoded sample is written as two bytes, low then high. So 2000 samples make 4000
        // bytes per record, the figure the dialog test checks as 3u * 4000.
        Bytes out;
        CGsmCodec decoder;
        for (int r : records) {
            std::vector<short> samples(2000);
            decoder.DecodePacket(payloads[r].data(), samples.data(), static_cast<int>(payloads[r].size()));
            for (short s : samples) {
                out.push_back(static_cast<unsigned char>(s & 0xFF));
                out.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
            }
        }
        return out;
    }
};

// Records are numbered 0 to records - 1, each with its own pitch. MakeClip(0) would be the bare
// header.
Clip MakeClip(int records)
{
    Clip clip;
    for (int i = 0; i < records; ++i)
        clip.AddRecord(i);
    return clip;
}

// The fixture gets the file driver and virtual clock from WaveFileDriverTest. Here m_in serves
// only as the base of the clip's name, and m_out holds what the output device played.
class VoicePlayerTest : public WaveFileDriverTest {
protected:
    void SetUp() override
    {
        WaveFileDriverTest::SetUp();
        m_clip = m_in + ".qvc";
        // The volume is set to 100, as in the other tests that compare played bytes exactly with
        // their source.
        m_pPlayer = std::make_unique<CVoicePlayer>();  // its hidden window on the clean thread
        m_pPlayer->GetOutput()->SetVolume(100);
    }
    void TearDown() override
    {
        // The player is destroyed before the clip is removed and before the base TearDown. That
        // way it lets go of the file and the device while the driver still exists.
        m_pPlayer.reset();
        std::remove(m_clip.c_str());
        WaveFileDriverTest::TearDown();
    }
    void PlayToEnd()
    {
        // PlayUntil runs the virtual clock until the predicate holds. The ASSERT fails the test if
        // that never happens.
        ASSERT_TRUE(PlayUntil([&] { return !m_pPlayer->IsPlaying(); }));
    }

    std::string m_clip;
    std::unique_ptr<CVoicePlayer> m_pPlayer;
};

// All four records come out back to back through one running decoder, and the player reports that
// it indexed all four.
TEST_F(VoicePlayerTest, PlaysEveryRecordInOrder)
{
    const Clip clip = MakeClip(4);
    WriteAll(m_clip, clip.file);
    m_pPlayer->Play(m_clip.c_str(), nullptr);
    // The player already counts as playing when Play returns, before any clock time has passed.
    EXPECT_TRUE(m_pPlayer->IsPlaying());
    PlayToEnd();
    EXPECT_EQ(ReadAll(m_out), clip.Played({0, 1, 2, 3}));
    EXPECT_EQ(m_pPlayer->GetIndexedRecords(), 4u);
}

// Each damaged clip plays the whole records that come before the damage, then ends as a normal
// play does.
TEST_F(VoicePlayerTest, ClipsThatEndEarly)
{
    const Clip clip = MakeClip(3);
    Bytes cutLength = clip.file;
    // Only two of the four length bytes are present after three whole records, so those three
    // still play.
    cutLength.insert(cutLength.end(), {0x10, 0x00});  // half a length field
    Bytes cutPayload = clip.file;
    // The expected output shows that the cut record is dropped whole, not played in part.
    cutPayload.resize(cutPayload.size() - 100);  // the last payload short
    Bytes tooLong = MakeClip(1).file;
    // The length 65536 is followed by that many filler bytes. The record is therefore complete in
    // the file and is refused for its size alone.
    tooLong.insert(tooLong.end(), {0x00, 0x00, 0x01, 0x00});  // 65536: no record the link sends
    tooLong.resize(tooLong.size() + 65536, 0xD0);
    struct Case {
        const char* what;
        Bytes file;
        Bytes played;
    } cases[] = {
        {"header only", kClipHeader, {}},
        {"length field cut short", cutLength, clip.Played({0, 1, 2})},
        {"payload cut short", cutPayload, clip.Played({0, 1})},
        {"record above 65535 bytes", tooLong, clip.Played({0})},
    };
    // One player and one clip path serve every case. Each comparison is exact, so m_out holds only
    // the current case's sound.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(m_clip, c.file);
        m_pPlayer->Play(m_clip.c_str(), nullptr);
        // Even the header-only clip reports playing at first.
        EXPECT_TRUE(m_pPlayer->IsPlaying());
        PlayToEnd();
        EXPECT_EQ(ReadAll(m_out), c.played);
    }
}

// Three bad files each bring one box and no playback: two with a single header byte changed, and
// one of three bytes, shorter than the header. A missing file brings a box too.
TEST_F(VoicePlayerTest, AClipThatIsNotTheLinkFormatIsRefusedWithABox)
{
    Bytes stereo = MakeClip(2).file;
    stereo[2] = 2;
    Bytes wrongRate = MakeClip(2).file;
    wrongRate[4] = 0x44;
    for (const Bytes& file : {stereo, wrongRate, Bytes{1, 0, 1}}) {
        WriteAll(m_clip, file);
        // Boxes are cleared for each file and an answer is scripted beforehand. The box is
        // answered at once, and each Play's box is counted alone.
        ClearMessageBoxes();
        ScriptMessageBoxAnswer(IDOK);
        m_pPlayer->Play(m_clip.c_str(), nullptr);
        EXPECT_FALSE(m_pPlayer->IsPlaying());
        EXPECT_EQ(ShownMessageBoxes().size(), 1u);
    }
    // The list is not cleared here, so the count of 2 is the last bad file's box plus the missing
    // file's box.
    ScriptMessageBoxAnswer(IDOK);
    m_pPlayer->Play((m_clip + ".missing").c_str(), nullptr);
    EXPECT_FALSE(m_pPlayer->IsPlaying());
    EXPECT_EQ(ShownMessageBoxes().size(), 2u);
}

TEST_F(VoicePlayerTest, BackStepsSixRecordsNeverBelowTheFirst)
{
    const Clip clip = MakeClip(8);
    WriteAll(m_clip, clip.file);
    m_pPlayer->Play(m_clip.c_str(), nullptr);
    // Back at record 0 leaves the player at 0.
    m_pPlayer->Back();
    EXPECT_EQ(m_pPlayer->GetCurrentRecord(), 0);
    // From record 3, going six back would reach -3, which is held at 0.
    ASSERT_TRUE(PlayUntil([&] { return m_pPlayer->GetCurrentRecord() == 3; }));
    m_pPlayer->Back();
    EXPECT_EQ(m_pPlayer->GetCurrentRecord(), 0);
    PlayToEnd();
    // Records 0..2 were read before Back; the two queued (1 and 2) still played, then 0 again.
    EXPECT_EQ(ReadAll(m_out), clip.Played({0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7}));
}

// From record 2, Forward lands on 4. From record 5 there is nothing left, so the output closes and
// playback ends.
TEST_F(VoicePlayerTest, ForwardSkipsTwoAndClosesAtTheEnd)
{
    const Clip clip = MakeClip(6);
    WriteAll(m_clip, clip.file);
    m_pPlayer->Play(m_clip.c_str(), nullptr);
    ASSERT_TRUE(PlayUntil([&] { return m_pPlayer->GetCurrentRecord() == 2; }));
    m_pPlayer->Forward();  // records 2 and 3 skipped
    EXPECT_EQ(m_pPlayer->GetCurrentRecord(), 4);
    ASSERT_TRUE(PlayUntil([&] { return m_pPlayer->GetCurrentRecord() == 5; }));
    m_pPlayer->Forward();  // record 5, then the end: the output closes
    PlayToEnd();
    // Record 0 played whole; the close cut what was queued behind it.
    const Bytes played = ReadAll(m_out);
    const Bytes first = clip.Played({0});
    ASSERT_GE(played.size(), first.size());
    // Fewer bytes than records 0, 1 and 4 together show that the close cut off what was queued.
    EXPECT_LT(played.size(), clip.Played({0, 1, 4}).size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), played.begin()));
}

TEST_F(VoicePlayerTest, StopStopsAndPlayStartsAgainFromTheFirstRecord)
{
    const Clip clip = MakeClip(6);
    WriteAll(m_clip, clip.file);
    m_pPlayer->Play(m_clip.c_str(), nullptr);
    // Play(300) runs the clock 300 ms, a little more than one 250 ms record.
    Play(300);
    m_pPlayer->Stop();
    // Pump delivers the pending messages. After that the player reports stopped, with its record
    // back at 0.
    Pump();
    EXPECT_FALSE(m_pPlayer->IsPlaying());
    EXPECT_EQ(m_pPlayer->GetCurrentRecord(), 0);
    const size_t playedBeforeStop = ReadAll(m_out).size();
    // A full second of clock after Stop adds nothing to m_out.
    Play(1000);
    EXPECT_EQ(ReadAll(m_out).size(), playedBeforeStop);  // nothing restarted

    m_pPlayer->Play(m_clip.c_str(), nullptr);
    // Pausing before any clock time passes means 500 ms go by with nothing written, and m_out
    // starts empty for this new play.
    m_pPlayer->TogglePause();
    Play(500);
    EXPECT_TRUE(m_pPlayer->IsPaused());
    EXPECT_TRUE(ReadAll(m_out).empty());
    m_pPlayer->TogglePause();
    PlayToEnd();
    // After resuming, the whole clip plays from record 0, whatever was heard before the stop.
    EXPECT_EQ(ReadAll(m_out), clip.Played({0, 1, 2, 3, 4, 5}));
}

// The source folder comes from the environment variable, or is the current folder when that
// variable is unset.
std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

// The display is headless and resources come from the source tree, so the dialog templates and
// icons load without a screen.
class VoicePlayerDlgTest : public WaveFileDriverTest {
protected:
    void SetUp() override
    {
        WaveFileDriverTest::SetUp();
        UseHeadlessDisplay();
        SetResourceFolder(SourceDir() + "/resources");
    }
    void TearDown() override
    {
        // The file dialog handler is cleared so that a handler capturing one test's locals is
        // never called after that test ends.
        CFileDialog::SetFileDialogHandler(nullptr);
        WaveFileDriverTest::TearDown();
    }
    // SendMessageA is synchronous, so the command has been handled by the time Command returns.
    static void Command(CWnd* w, UINT id) { SendMessageA(w->m_hWnd, WM_COMMAND, id, 0); }
};

// The window carries the program's icon as its small icon, from its first moment.
TEST_F(VoicePlayerDlgTest, TheWindowGetsTheProgramsIcon)
{
    // The subclass records every WM_SETICON that passes through the window procedure, including
    // those sent while Create runs.
    struct IconRecorder : CVoicePlayerDlg {
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_SETICON)
                icons.emplace_back(wParam, reinterpret_cast<HICON>(lParam));
            return CVoicePlayerDlg::WindowProc(message, wParam, lParam);
        }
        std::vector<std::pair<WPARAM, HICON>> icons;
    };
    RegisterVoiceWindowClasses();
    // dlg is allocated with new and not deleted here; as the comment on DestroyWindow below says,
    // the window deletes itself.
    auto* dlg = new IconRecorder;
    ASSERT_TRUE(dlg->Create(IDD_VOICE_PLAYER, nullptr));
    // Exactly one icon is set, and it is the small one.
    ASSERT_EQ(dlg->icons.size(), 1u);
    EXPECT_EQ(dlg->icons[0].first, WPARAM(ICON_SMALL));
    EXPECT_NE(dlg->icons[0].second, nullptr);
    dlg->DestroyWindow();  // deletes itself
    Pump();
}

TEST_F(VoicePlayerDlgTest, OneWindowItsButtonsFollowThePlayer)
{
    // While a player window exists, a second ShowVoicePlayer returns nullptr.
    CVoicePlayerDlg* dlg = ShowVoicePlayer();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ShowVoicePlayer(), nullptr);  // one at a time
    const HWND hwnd = dlg->m_hWnd;
    char title[64];
    GetWindowTextA(hwnd, title, sizeof(title));
    EXPECT_STREQ(title, "Play Sound");

    struct State {
        const char* when;
        BOOL back, play, pause, stop, forward, open;
    };
    // This checks all six commands at once against one expected row, with the row's label in any
    // failure.
    auto expect = [&](const State& s) {
        SCOPED_TRACE(s.when);
        EXPECT_EQ(dlg->IsCommandEnabled(ID_VOICE_BACK), s.back);
        EXPECT_EQ(dlg->IsCommandEnabled(ID_VOICE_PLAY), s.play);
        EXPECT_EQ(dlg->IsCommandEnabled(ID_VOICE_PAUSE), s.pause);
        EXPECT_EQ(dlg->IsCommandEnabled(ID_VOICE_STOP), s.stop);
        EXPECT_EQ(dlg->IsCommandEnabled(ID_VOICE_FORWARD), s.forward);
        EXPECT_EQ(dlg->IsCommandEnabled(ID_VOICE_OPEN), s.open);
    };
    expect({"no clip chosen", FALSE, FALSE, FALSE, FALSE, FALSE, TRUE});

    const std::string clip = m_in + ".qvc";
    WriteAll(clip, MakeClip(3).file);
    CFileDialog::Shown seen{};
    // The handler stands in for the file dialog. It records how the dialog was asked to show and
    // returns the clip's path as the chosen file.
    CFileDialog::SetFileDialogHandler([&](const CFileDialog::Shown& shown) {
        seen = shown;
        return CString(clip.c_str());
    });
    PostMessageA(hwnd, WM_KEYUP, 0x72, 0);  // F3 chooses a clip too
    Pump();
    EXPECT_EQ(std::string(static_cast<LPCTSTR>(dlg->m_strClipPath)), clip);
    EXPECT_TRUE(seen.open);
    EXPECT_EQ(std::string(static_cast<LPCTSTR>(seen.filter)), "(*.qvc)|*.qvc||");
    EXPECT_EQ(seen.flags, static_cast<DWORD>(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
    EXPECT_EQ(std::string(static_cast<LPCTSTR>(seen.initialDir)),
              std::string(static_cast<LPCTSTR>(GetProgramFolder())) + "\\Saved sounds");
    // Once a clip is chosen, only Play and Open are enabled.
    expect({"clip chosen", FALSE, TRUE, FALSE, FALSE, FALSE, TRUE});

    Command(dlg, ID_VOICE_PLAY);
    expect({"playing", TRUE, FALSE, TRUE, TRUE, TRUE, TRUE});
    Command(dlg, ID_VOICE_STOP);
    Pump();
    // After the stop, the buttons go back to the clip-chosen state.
    expect({"stopped", FALSE, TRUE, FALSE, FALSE, FALSE, TRUE});
    Command(dlg, ID_VOICE_PLAY);
    ASSERT_TRUE(PlayUntil([&] { return !dlg->m_pPlayer->IsPlaying(); }));
    // Three records of 2000 two-byte samples make 12000 bytes.
    EXPECT_EQ(ReadAll(m_out).size(), 3u * 4000);

    Command(dlg, ID_VOICE_PLAY);
    Play(100);
    // The window is closed while playing. Afterwards it is gone, and ShowVoicePlayer can open a
    // new one.
    Command(dlg, IDCANCEL);  // closing while playing lets the device go
    Pump();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_NE(ShowVoicePlayer(), nullptr);
    std::remove(clip.c_str());
}

}  // namespace
