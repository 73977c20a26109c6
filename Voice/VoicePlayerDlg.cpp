/*
 * Runs the skinned voice clip player window. ShowVoicePlayer registers the window classes, refuses
 * to open a second player it can find by class, and creates the modeless dialog. OnInitDialog
 * loads the skin bitmaps, which every player window shares and counts in g_skin.uses, and creates
 * the CVoicePlayer. LayoutSkin places one skin button per kButtons entry, and each button's
 * command drives that player. OnDestroy stops and deletes the player and frees the bitmaps when
 * the last window goes; PostNcDestroy then deletes the object itself.
 */
#include "Voice/VoicePlayerDlg.h"

#include "GUIClasses/PersianText.h"
#include "platform/display/paint.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/winapp.h"

namespace {

// Both classes are registered with DefDlgProcA and DLGWINDOWEXTRA, which a class needs to serve
// dialog windows; ShowVoicePlayer finds an open player by the first name.
const char kPlayerClass[] = "QuillantroVelorVoicePlayer";
const char kMicTestClass[] = "QuillantroVelorMicTestDlg";
constexpr WPARAM kKeyF3 = 0x72;

// The skin bitmaps, loaded by the first window and deleted with the last.
struct PlayerSkin {
    // Shared by every player window; uses counts the windows, so the first OnInitDialog loads the
    // bitmaps and the last OnDestroy deletes them.
    CBitmap background, hover, pressed, grayed;
    int uses = 0;
} g_skin;

// Tooltips, Windows-1256 in logical order: "بستن", "عقب", "پخش", "مکث", "توقف", "جلو",
// "انتخاب فايل".
struct Button {
    UINT command;
    RECT rect;
    BOOL toggle;
    const char* tip;
};
// Only the pause entry is a toggle; LayoutSkin keeps its index so OnPlay can uncheck it. The tips
// pass through ReorderForDisplay before they are shown.
const Button kButtons[] = {
    {IDCANCEL, {292, 8, 307, 22}, FALSE, "\xC8\xD3\xCA\xE4"},
    {ID_VOICE_BACK, {17, 116, 50, 133}, FALSE, "\xDA\xDE\xC8"},
    {ID_VOICE_PLAY, {51, 116, 84, 133}, FALSE, "\x81\xCE\xD4"},
    {ID_VOICE_PAUSE, {85, 116, 118, 133}, TRUE, "\xE3\x98\xCB"},
    {ID_VOICE_STOP, {119, 116, 152, 133}, FALSE, "\xCA\xE6\xDE\xDD"},
    {ID_VOICE_FORWARD, {153, 116, 187, 133}, FALSE, "\xCC\xE1\xE6"},
    {ID_VOICE_OPEN, {251, 116, 299, 133}, FALSE, "\xC7\xE4\xCA\xCE\xC7\xC8 \xDD\xC7\xED\xE1"},
};

// Gives null for a bitmap whose load failed or that was deleted, rather than a CBitmap with no
// handle.
CBitmap* Loaded(CBitmap& bitmap)
{
    return bitmap.m_hObject ? &bitmap : nullptr;
}

}  // namespace

CString GetProgramFolder()
{
    // A path longer than the buffer comes back truncated, and its folder is cut at the last
    // separator that fits.
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    CString folder(path);
    const int slash = folder.ReverseFind('\\');
    // For a module path such as "C:\App\prog.exe" this gives "C:\App"; a path with no backslash
    // gives ".".
    return slash < 0 ? CString(".") : folder.Left(slash);
}

void RegisterVoiceWindowClasses()
{
    // A process-wide flag, so the classes are registered once; a failed RegisterClassA is neither
    // reported nor retried.
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* name : {kPlayerClass, kMicTestClass}) {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DefDlgProcA;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = name;
        RegisterClassA(&wc);  // start-up may have registered it already
    }
}

BEGIN_MESSAGE_MAP(CVoicePlayerDlg, CMyDialog)
    ON_COMMAND(ID_VOICE_BACK, &CVoicePlayerDlg::OnBack)
    ON_COMMAND(ID_VOICE_PLAY, &CVoicePlayerDlg::OnPlay)
    ON_COMMAND(ID_VOICE_PAUSE, &CVoicePlayerDlg::OnPause)
    ON_COMMAND(ID_VOICE_STOP, &CVoicePlayerDlg::OnStop)
    ON_COMMAND(ID_VOICE_FORWARD, &CVoicePlayerDlg::OnForward)
    ON_COMMAND(ID_VOICE_OPEN, &CVoicePlayerDlg::OnChooseClip)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CVoicePlayerDlg::CVoicePlayerDlg() : CMyDialog(IDD_VOICE_PLAYER, nullptr) {}

CVoicePlayerDlg::~CVoicePlayerDlg()
{
    delete m_pPlayer;
    if (m_hIcon)
        DestroyIcon(m_hIcon);
}

CVoicePlayerDlg* ShowVoicePlayer()
{
    RegisterVoiceWindowClasses();
    if (FindWindowA(kPlayerClass, nullptr))
        return nullptr;
    auto* dialog = new CVoicePlayerDlg;
    if (!dialog->Create(IDD_VOICE_PLAYER, nullptr)) {
        if (!dialog->m_bInitialised)
            delete dialog;
        return nullptr;
    }
    // Paints the skin at once instead of waiting for the next paint cycle.
    InvalidateRect(dialog->m_hWnd, nullptr, TRUE);
    UpdateWindow(dialog->m_hWnd);
    return dialog;
}

BOOL CVoicePlayerDlg::OnInitDialog()
{
    m_bInitialised = TRUE;
    // The post-increment means only the first window, where uses goes from 0 to 1, loads the
    // bitmaps.
    if (g_skin.uses++ == 0) {
        g_skin.background.LoadBitmap(IDB_VOICE_PLAYER_BACKGROUND);
        g_skin.hover.LoadBitmap(IDB_VOICE_PLAYER_HOVER);
        g_skin.pressed.LoadBitmap(IDB_VOICE_PLAYER_PRESSED);
        g_skin.grayed.LoadBitmap(IDB_VOICE_PLAYER_GRAYED);
    }
    CMyDialog::OnInitDialog();
    SetWindowText("Play Sound");
    m_pPlayer = new CVoicePlayer;
    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_VOICE_PLAYER_APP_ICON));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // FALSE tells the dialog manager not to set the default focus.
    return FALSE;
}

void CVoicePlayerDlg::LayoutSkin()
{
    for (const Button& b : kButtons) {
        const int index = AddSkinButton(b.command, b.toggle, b.rect, FALSE, TRUE, FALSE, 0,
                                        ReorderForDisplay(CString(b.tip)));
        if (b.command == ID_VOICE_PAUSE)
            m_nPauseButton = index;
    }
    m_rcNoDrag1 = RECT{4, 32, 313, 148};
}

CBitmap* CVoicePlayerDlg::GetBackgroundBitmap() { return Loaded(g_skin.background); }
CBitmap* CVoicePlayerDlg::GetHoverBitmap() { return Loaded(g_skin.hover); }
CBitmap* CVoicePlayerDlg::GetPressedBitmap() { return Loaded(g_skin.pressed); }
CBitmap* CVoicePlayerDlg::GetGrayedBitmap() { return Loaded(g_skin.grayed); }

BOOL CVoicePlayerDlg::IsCommandEnabled(UINT commandId)
{
    // A null player counts as not playing.
    const BOOL playing = m_pPlayer && m_pPlayer->IsPlaying();
    switch (commandId) {
    case ID_VOICE_BACK:
    case ID_VOICE_PAUSE:
    case ID_VOICE_STOP:
    case ID_VOICE_FORWARD:
        return playing;
    case ID_VOICE_PLAY:
        // Play needs a chosen clip and no playback: a path with the player stopped enables it,
        // while an empty path or a playing clip grays it.
        return !playing && !m_strClipPath.IsEmpty();
    default:
        return TRUE;
    }
}

LRESULT CVoicePlayerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYUP && wParam == kKeyF3) {
        OnChooseClip();
        return 0;
    }
    return CMyDialog::WindowProc(message, wParam, lParam);
}

void CVoicePlayerDlg::OnBack()
{
    if (m_pPlayer->IsPlaying())
        m_pPlayer->Back();
}

// A new playback starts unpaused, so the pause toggle is cleared to match.
void CVoicePlayerDlg::OnPlay()
{
    if (m_nPauseButton >= 0)
        m_SkinButtons[m_nPauseButton].bChecked = FALSE;
    m_pPlayer->Play(m_strClipPath, this);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVoicePlayerDlg::OnPause()
{
    if (m_pPlayer->IsPlaying())
        m_pPlayer->TogglePause();
}

void CVoicePlayerDlg::OnStop()
{
    if (!m_pPlayer->IsPlaying())
        return;
    m_pPlayer->Stop();
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVoicePlayerDlg::OnForward()
{
    if (m_pPlayer->IsPlaying())
        m_pPlayer->Forward();
}

void CVoicePlayerDlg::OnChooseClip()
{
    // Empties the path before the dialog, so a cancelled choice leaves Play grayed instead of
    // pointing at the old clip.
    m_pPlayer->Stop();
    m_strClipPath.Empty();
    // With the extension macro this is "(*.qvc)|*.qvc||", the one filter offered.
    CString filter = "(*." VOICE_CLIP_EXTENSION ")|*." VOICE_CLIP_EXTENSION "||";
    CString folder;
    folder.Format(VOICE_CLIP_FOLDER, static_cast<LPCTSTR>(GetProgramFolder()));
    CFileDialog dialog(TRUE, VOICE_CLIP_EXTENSION, nullptr, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, filter, this);
    // lpstrInitialDir points into folder's buffer, which lives until DoModal returns.
    dialog.m_ofn.lpstrInitialDir = folder;
    if (dialog.DoModal() == IDOK)
        m_strClipPath = dialog.GetPathName();
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVoicePlayerDlg::OnDestroy()
{
    if (m_pPlayer) {
        m_pPlayer->Stop();
        // The player goes before the base OnDestroy, while its owner window still exists.
        delete m_pPlayer;  // lets a device still handing buffers back go at once
        m_pPlayer = nullptr;
    }
    CMyDialog::OnDestroy();
    // The last window out frees the shared bitmaps; the next OnInitDialog loads them again.
    if (--g_skin.uses == 0) {
        g_skin.background.DeleteObject();
        g_skin.hover.DeleteObject();
        g_skin.pressed.DeleteObject();
        g_skin.grayed.DeleteObject();
    }
}

void CVoicePlayerDlg::PostNcDestroy()
{
    // A window that never got through its initialisation is deleted by whoever created it.
    if (m_bInitialised)
        delete this;
}
