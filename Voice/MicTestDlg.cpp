/*
 * Runs a skinned, modeless microphone test that moves through the MicTestStep values by SetStep.
 * SetStep stops any audio, sets which skin buttons are enabled and shows the level bar and volume
 * slider only for the two steps that play sound. At most one audio object is live, in m_pAudio.
 * Play makes a file player for the greeting or an output fed from the temp file; Record makes an
 * input whose blocks are appended to the temp file as length-prefixed records. Audio callbacks
 * reach the dialog through m_pUserData. The skin bitmaps are shared by reference count, and from
 * OnInitDialog on the window deletes itself.
 */
#include "Voice/MicTestDlg.h"

#include "GUIClasses/PersianText.h"
#include "Voice/VoicePlayerDlg.h"
#include "platform/display/paint.h"

namespace {

// ShowMicTestDialog searches for a window of this class so that only one test is open at a time.
const char kMicTestClass[] = "QuillantroVelorMicTestDlg";
constexpr COLORREF kControlBack = 0x717172;

// uses counts the open tests: the first OnInitDialog loads the bitmaps and the last OnDestroy
// frees them.
struct MicSkin {
    CBitmap background, hover, pressed, grayed, disabled;
    int uses = 0;
} g_skin;

// Tooltips, Windows-1256 in logical order: "بستن", "ضبط", "پخش", "توقف", "قبلي", "بعدي",
// "پايان".
struct Button {
    UINT command;
    RECT rect;
    const char* tip;
};
// Lookups go through ButtonIndex by command, so the order of this table does not matter.
const Button kButtons[] = {
    {IDCANCEL, {335, 7, 348, 19}, "\xC8\xD3\xCA\xE4"},
    {ID_MIC_RECORD, {57, 87, 77, 107}, "\xD6\xC8\xD8"},
    {ID_MIC_PLAY, {57, 109, 77, 129}, "\x81\xCE\xD4"},
    {ID_MIC_STOP, {57, 131, 77, 151}, "\xCA\xE6\xDE\xDD"},
    {ID_MIC_BACK, {218, 178, 276, 199}, "\xDE\xC8\xE1\xED"},
    {ID_MIC_NEXT, {279, 178, 339, 199}, "\xC8\xDA\xCF\xED"},
    {ID_MIC_FINISH, {154, 178, 215, 199}, "\x81\xC7\xED\xC7\xE4"},
};

// Where each step's picture lies in bitmap 233 (its top) and how far down the window it reaches.
struct StepPicture {
    int sourceTop, bottom;
};
// Indexed by the MicTestStep value, 0 to 3; DrawExtra returns before indexing when the step is
// None.
const StepPicture kStepPictures[4] = {{0, 169}, {124, 167}, {246, 177}, {378, 159}};

// Returns null for a bitmap that was never loaded or has already been freed.
CBitmap* Loaded(CBitmap& bitmap)
{
    return bitmap.m_hObject ? &bitmap : nullptr;
}

// The callbacks are static; Wire stores the dialog in m_pUserData.
CMicTestDlg* DialogOf(CWaveAudioIO* io)
{
    return static_cast<CMicTestDlg*>(io->m_pUserData);
}

}  // namespace

BEGIN_MESSAGE_MAP(CMicTestDlg, CMyDialog)
    ON_COMMAND(ID_MIC_PLAY, &CMicTestDlg::OnPlay)
    ON_COMMAND(ID_MIC_RECORD, &CMicTestDlg::OnRecord)
    ON_COMMAND(ID_MIC_STOP, &CMicTestDlg::OnStop)
    ON_WM_DESTROY()
    ON_COMMAND(ID_MIC_NEXT, &CMicTestDlg::OnNext)
    ON_COMMAND(ID_MIC_BACK, &CMicTestDlg::OnBack)
    ON_COMMAND(ID_MIC_FINISH, &CMicTestDlg::OnFinish)
    ON_WM_HSCROLL()
END_MESSAGE_MAP()

CMicTestDlg::CMicTestDlg() : CMyDialog(IDD_MIC_TEST, nullptr) {}

CMicTestDlg::~CMicTestDlg()
{
    // By the time the destructor runs, OnDestroy has normally released these already;
    // RemoveTempFile does nothing on a second call.
    delete m_pAudio;
    RemoveTempFile();
}

CMicTestDlg* ShowMicTestDialog()
{
    RegisterVoiceWindowClasses();
    if (FindWindowA(kMicTestClass, nullptr))
        return nullptr;
    velor::controls::RegisterControlClasses();  // the template's trackbar and progress bar
    auto* dialog = new CMicTestDlg;
    // If OnInitDialog ran, PostNcDestroy deletes the window itself; deleting it here as well would
    // free it twice.
    if (!dialog->Create(IDD_MIC_TEST, nullptr)) {
        if (!dialog->m_bInitialised)
            delete dialog;
        return nullptr;
    }
    return dialog;
}

BOOL CMicTestDlg::OnInitDialog()
{
    m_bInitialised = TRUE;
    // The count goes up before any failure exit below; the WM_DESTROY posted on failure brings it
    // back down through OnDestroy.
    if (g_skin.uses++ == 0) {
        g_skin.background.LoadBitmap(IDB_MIC_TEST_BACKGROUND);
        g_skin.hover.LoadBitmap(IDB_MIC_TEST_HOVER);
        g_skin.pressed.LoadBitmap(IDB_MIC_TEST_PRESSED);
        g_skin.grayed.LoadBitmap(IDB_MIC_TEST_GRAYED);
        g_skin.disabled.LoadBitmap(IDB_MIC_TEST_DISABLED);
    }
    SetWindowText("Test Micro Phone");
    m_Volume.SubclassDlgItem(IDC_MIC_VOLUME, this);
    m_Level.SubclassDlgItem(IDC_MIC_LEVEL, this);
    CMyDialog::OnInitDialog();

    char folder[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    ::GetTempPathA(sizeof(folder), folder);
    CFileException error;
    // The system makes the file (private, and only if no file of that name existed).
    if (::GetTempFileNameA(folder, "QVM", 0, path) != 0)
        m_strTempPath = path;
    m_bmSteps.LoadBitmap(IDB_MIC_TEST_STEPS);
    if (m_strTempPath.IsEmpty() ||
        !m_TempFile.Open(m_strTempPath, CFile::modeReadWrite | CFile::shareExclusive, &error)) {
        if (m_strTempPath.IsEmpty())
            CFileException(CFileException::genericException, static_cast<LONG>(GetLastError()), folder).ReportError();
        else
            error.ReportError();
        EndDialog(3);
        // Nothing of a window that could not start stays behind, so the test can open again.
        RemoveTempFile();
        // Posting WM_DESTROY makes OnDestroy run, which releases the shared skin and the step
        // bitmap.
        PostMessage(WM_DESTROY);
        return FALSE;
    }
    // m_step starts at None, so this call is never skipped as a repeat of the current step.
    SetStep(MicTestStep::Intro);
    m_Level.SendMessage(PBM_SETRANGE32, 0, 100);
    m_Level.EnableWindow(FALSE);
    m_Volume.SetRange(0, 100);
    return FALSE;
}

void CMicTestDlg::LayoutSkin()
{
    for (const Button& b : kButtons)
        AddSkinButton(b.command, FALSE, b.rect, FALSE, TRUE, FALSE, 0, ReorderForDisplay(CString(b.tip)));
    // Only SetStep enables Finish, and only on the last step.
    m_SkinButtons[ButtonIndex(ID_MIC_FINISH)].Enable(FALSE);
    m_rcNoDrag1 = RECT{6, 26, 304, 246};
    m_clrControlBack = kControlBack;
}

int CMicTestDlg::ButtonIndex(UINT commandId) const
{
    for (size_t i = 0; i < m_SkinButtons.size(); ++i)
        if (m_SkinButtons[i].nCommandId == commandId)
            return static_cast<int>(i);
    return -1;
}

BOOL CMicTestDlg::IsRecordEnabled(UINT commandId) const
{
    const int index = ButtonIndex(commandId);
    return index >= 0 && m_SkinButtons[index].IsEnabled();
}

CBitmap* CMicTestDlg::GetBackgroundBitmap() { return Loaded(g_skin.background); }
CBitmap* CMicTestDlg::GetHoverBitmap() { return Loaded(g_skin.hover); }
CBitmap* CMicTestDlg::GetPressedBitmap() { return Loaded(g_skin.pressed); }
CBitmap* CMicTestDlg::GetGrayedBitmap() { return Loaded(g_skin.grayed); }
CBitmap* CMicTestDlg::GetDisabledBitmap() { return Loaded(g_skin.disabled); }

BOOL CMicTestDlg::IsCommandEnabled(UINT commandId)
{
    switch (commandId) {
    case ID_MIC_PLAY:
        // Nothing can start while an audio object exists. Microphone playback also needs a
        // recording made in the current step, because SetStep clears m_bRecorded.
        return !m_pAudio && (m_step == MicTestStep::Greeting || (m_step == MicTestStep::Microphone && m_bRecorded));
    case ID_MIC_RECORD:
        return !m_pAudio && m_step == MicTestStep::Microphone;
    case ID_MIC_STOP:
        return m_pAudio && m_pAudio->IsOpen();
    default:
        return TRUE;
    }
}

void CMicTestDlg::SetStep(MicTestStep step)
{
    if (step == m_step)
        return;
    // SendMessage runs OnStop before the step changes, so no audio carries over into the new step.
    if (m_pAudio)
        SendMessage(WM_COMMAND, ID_MIC_STOP);
    m_bRecorded = FALSE;
    const BOOL canPlay = step == MicTestStep::Greeting || step == MicTestStep::Microphone;
    const struct {
        UINT command;
        BOOL enabled;
    } records[] = {
        {ID_MIC_RECORD, step == MicTestStep::Microphone},
        {ID_MIC_PLAY, canPlay},
        {ID_MIC_STOP, canPlay},
        {ID_MIC_BACK, step != MicTestStep::Intro},
        {ID_MIC_NEXT, step != MicTestStep::Finish},
        {ID_MIC_FINISH, step == MicTestStep::Finish},
    };
    // A command that has no skin button is skipped.
    for (const auto& r : records) {
        const int index = ButtonIndex(r.command);
        if (index >= 0)
            m_SkinButtons[index].Enable(r.enabled);
    }
    m_Level.ShowWindow(canPlay ? SW_SHOW : SW_HIDE);
    m_Volume.ShowWindow(canPlay ? SW_SHOW : SW_HIDE);
    m_step = step;
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMicTestDlg::OnOK()
{
    if (m_step == MicTestStep::Finish)
        OnCancel();
    else
        OnNext();
}

// Next and Back stay within the steps: a command that reaches the window at either end, whatever
// its buttons show, leaves the step as it is.
void CMicTestDlg::OnNext()
{
    // Example: Microphone (2) moves to Finish (3); at Finish nothing happens.
    if (m_step != MicTestStep::Finish)
        SetStep(static_cast<MicTestStep>(static_cast<int>(m_step) + 1));
}

void CMicTestDlg::OnBack()
{
    // From None, subtracting one would give -2, which is not a step.
    if (m_step != MicTestStep::Intro && m_step != MicTestStep::None)
        SetStep(static_cast<MicTestStep>(static_cast<int>(m_step) - 1));
}
void CMicTestDlg::OnFinish() { OnOK(); }

void CMicTestDlg::Wire(CWaveAudioIO* audio)
{
    audio->m_pUserData = this;
    audio->m_pClosedCallback = &CMicTestDlg::PostStop;
    audio->m_pLevelCallback = &CMicTestDlg::ShowLevel;
    m_Level.EnableWindow(TRUE);
}

// Runs an audio object's start; one that fails (a box was shown) is let go at once.
BOOL CMicTestDlg::Start(CWaveAudioIO* audio, BOOL opened)
{
    // When the open fails, the object is stopped only if it is still the current one; OnStop
    // deletes it and clears m_pAudio.
    if (opened)
        return TRUE;
    if (m_pAudio == audio)
        OnStop();
    return FALSE;
}

void CMicTestDlg::OnPlay()
{
    CWaveAudioOut* output = nullptr;
    CWaveFilePlayer* player = nullptr;
    if (m_step == MicTestStep::Greeting) {
        player = new CWaveFilePlayer;
        player->SetBufferLength(100);
        output = player;
    } else if (m_step == MicTestStep::Microphone) {
        output = new CWaveAudioOut;
        output->m_bPullMode = FALSE;
        output->m_pBlockCallback = &CMicTestDlg::ReadTempRecord;
    } else {
        return;
    }
    m_pAudio = output;
    Wire(output);
    BOOL opened = FALSE;
    try {
        if (player) {
            CString path;
            path.Format(MIC_TEST_WELCOME_SOUND, static_cast<LPCTSTR>(GetProgramFolder()));
            opened = player->Open(path);
        } else {
            // Playback reads the records from the start of the file.
            m_TempFile.SeekToBegin();
            opened = output->Open();
        }
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
    // An exception leaves opened FALSE, so Start also releases the object.
    if (!Start(output, opened))
        return;
    // The slider runs the other way from the volume: a volume of 80 puts the slider at 20.
    m_Volume.SetPos(100 - output->GetVolume());
    output->SetVolume(output->GetVolume());
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMicTestDlg::OnRecord()
{
    auto* input = new CWaveAudioIn;
    m_pAudio = input;
    Wire(input);
    input->m_pDataKeepCallback = &CMicTestDlg::AppendTempRecord;
    BOOL opened = FALSE;
    try {
        // Cutting the file to zero drops the previous recording before the new one is appended.
        m_TempFile.SetLength(0);
        opened = input->Open();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
    if (!Start(input, opened))
        return;
    // Set only after a successful open; Play becomes enabled once Stop clears m_pAudio.
    m_bRecorded = TRUE;
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMicTestDlg::OnStop()
{
    // Only an open device is closed; a failed close is reported and the object is deleted anyway.
    if (m_pAudio && m_pAudio->IsOpen()) {
        try {
            m_pAudio->Close();
        } catch (CException* e) {
            e->ReportError();
            e->Delete();
        }
    }
    m_Level.EnableWindow(FALSE);
    // Deleting lets a device still handing buffers back go at once, with no callback.
    delete m_pAudio;
    m_pAudio = nullptr;
    try {
        // Rewinding lets the next playback start at the first record; an error here is dropped
        // without a message.
        if (m_TempFile.m_hFile != CFile::hFileNull)
            m_TempFile.SeekToBegin();
    } catch (CException* e) {
        e->Delete();
    }
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMicTestDlg::OnHScroll(UINT, UINT, CWnd* bar)
{
    // Only an output has a volume.
    if (auto* output = dynamic_cast<CWaveAudioOut*>(m_pAudio))
        if (bar && bar->m_hWnd == m_Volume.m_hWnd)
            output->SetVolume(100 - m_Volume.GetPos());
    // Default passes the scroll message on to the default handling.
    Default();
}

void CMicTestDlg::DrawExtra(CDC* paintDC, CDC* memoryDC)
{
    if (m_step == MicTestStep::None || !m_bmSteps.m_hObject)
        return;
    BITMAP bm{};
    m_bmSteps.GetBitmap(&bm);
    const StepPicture& picture = kStepPictures[static_cast<int>(m_step)];
    const POINT source{0, picture.sourceTop};
    // Copies the current step's picture from its top in bitmap 233 to the area starting at (99,
    // 44) and ending at that step's bottom.
    BlitBitmap(&source, RECT{99, 44, bm.bmWidth + 100, picture.bottom}, paintDC, memoryDC, &m_bmSteps);
}

DWORD CMicTestDlg::ReadTempRecord(CWaveAudioIO* io, void** data, BOOL* owned, DWORD*)
{
    CFile& file = DialogOf(io)->m_TempFile;
    try {
        unsigned char field[4];
        // Each record is a 4-byte little-endian length followed by that many bytes, as
        // AppendTempRecord writes it. A short read, a zero length or a length past the end of the
        // file returns 0, which ends the playback.
        if (file.Read(field, 4) < 4)
            return 0;
        const DWORD length = field[0] | (field[1] << 8) | (field[2] << 16) | (static_cast<DWORD>(field[3]) << 24);
        // A length past the file's end is a cut record: the recording ends there.
        if (length == 0 || length > file.GetLength() - file.GetPosition())
            return 0;
        auto* block = new char[length];
        if (file.Read(block, length) < length) {
            delete[] block;
            return 0;
        }
        *data = block;
        *owned = TRUE;
        return length;
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
        return 0;
    }
}

void CMicTestDlg::AppendTempRecord(CWaveAudioIO* io, void* data, DWORD bytes, BOOL*)
{
    CFile& file = DialogOf(io)->m_TempFile;
    try {
        const unsigned char field[4] = {static_cast<unsigned char>(bytes), static_cast<unsigned char>(bytes >> 8),
                                        static_cast<unsigned char>(bytes >> 16), static_cast<unsigned char>(bytes >> 24)};
        // Every block goes at the end of the file whatever the current position is, and a flush
        // follows each block.
        file.SeekToEnd();
        file.Write(field, 4);
        file.Write(data, bytes);
        file.Flush();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
}

void CMicTestDlg::PostStop(CWaveAudioIO* io)
{
    // The stop is posted rather than run at once, because OnStop deletes the very audio object
    // that is making this callback.
    DialogOf(io)->PostMessage(WM_COMMAND, ID_MIC_STOP);
}

void CMicTestDlg::ShowLevel(CWaveAudioIO* io, int level)
{
    // The level is doubled into the bar's 0 to 100 range: level 25 sets position 50.
    DialogOf(io)->m_Level.SendMessage(PBM_SETPOS, static_cast<WPARAM>(2 * level));
}

void CMicTestDlg::RemoveTempFile()
{
    // Abort closes the file without throwing.
    if (m_TempFile.m_hFile != CFile::hFileNull)
        m_TempFile.Abort();
    if (!m_strTempPath.IsEmpty()) {
        ::DeleteFileA(m_strTempPath);
        // Clearing the path makes later calls from OnDestroy or the destructor do nothing.
        m_strTempPath.Empty();
    }
}

void CMicTestDlg::OnDestroy()
{
    // The audio is stopped before the base class tears the window down.
    if (m_pAudio)
        OnStop();
    CMyDialog::OnDestroy();
    RemoveTempFile();
    m_bmSteps.DeleteObject();
    // The last open test frees the shared bitmaps; the next test to open loads them again.
    if (--g_skin.uses == 0) {
        g_skin.background.DeleteObject();
        g_skin.hover.DeleteObject();
        g_skin.pressed.DeleteObject();
        g_skin.grayed.DeleteObject();
        g_skin.disabled.DeleteObject();
    }
}

void CMicTestDlg::PostNcDestroy()
{
    // A window that never got through its initialisation is deleted by whoever created it.
    if (m_bInitialised)
        delete this;
}
