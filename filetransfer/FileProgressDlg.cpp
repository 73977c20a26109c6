/*
 * Shows a file link's progress in a skinned window. The constructor shares three skin bitmaps
 * among all live windows, loading them for the first and freeing them with the last. WindowProc
 * turns the link's posted messages into bar ranges and positions and repaints the path area.
 * OnInitDialog picks the direction picture once from the connector's status, and DrawExtra paints
 * it with the current path. Cancel goes to the connector, and OnDestroy clears the connector's
 * pointer to this window.
 */
#include "filetransfer/FileProgressDlg.h"

#include "filetransfer/FileConnector.h"
#include "platform/controls/controls.h"

namespace {

// The background the bars and the window's controls are drawn on.
constexpr COLORREF kControlBack = 0x89A286;
// The bars' colours: background, start and end of the gradient.
constexpr COLORREF kBarBack = 0xBDC7C7;
constexpr COLORREF kBarStart = 0x00AC0C;
constexpr COLORREF kBarEnd = 0x39613C;

// Where the direction picture goes, and its two rows in bitmap 238.
constexpr POINT kPictureAt{188, 57};
constexpr RECT kReceivingPicture{0, 12, 105, 40};
constexpr RECT kSendingPicture{0, 40, 105, 68};
constexpr RECT kPathRect{32, 96, 287, 182};

// live counts constructed windows, not created ones, so the bitmaps stay loaded while any object
// exists.
struct ProgressSkin {
    CBitmap background, hover, pressed;
    int live = 0;
} g_skin;

// A bitmap that failed to load gives null rather than an empty handle.
CBitmap* Loaded(CBitmap& bitmap)
{
    return bitmap.m_hObject ? &bitmap : nullptr;
}

// Status 3 and 5 are the sending side, without and with a file open; the offering side is the one
// that listens.
bool IsListeningSide(int status)
{
    return status == 3 || status == 5;
}

// Status 2 and 4 are the receiving side, without and with a file open.
bool IsConnectingSide(int status)
{
    return status == 2 || status == 4;
}

}  // namespace

BEGIN_MESSAGE_MAP(CFileProgressDlg, CMyDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CFileProgressDlg::CFileProgressDlg(CFileConnector* connector)
    : CMyDialog(IDD_FILE_PROGRESS, connector ? connector->m_pOwnerWnd : nullptr), m_pConnector(connector)
{
    // Post-increment: only the object that moves live from 0 to 1 loads the skin.
    if (g_skin.live++ == 0) {
        g_skin.background.LoadBitmap(IDB_FILE_PROGRESS_BACKGROUND);
        g_skin.hover.LoadBitmap(IDB_FILE_PROGRESS_HOVER);
        g_skin.pressed.LoadBitmap(IDB_FILE_PROGRESS_PRESSED);
    }
    m_bmDirection.LoadBitmap(IDB_FILE_PROGRESS_DIRECTION);
    for (CUltraProgressCtrl* bar : {&m_ListProgress, &m_FileProgress}) {
        bar->SetBkColor(kBarBack);
        bar->SetStartColor(kBarStart);
        bar->SetEndColor(kBarEnd);
    }
}

CFileProgressDlg::~CFileProgressDlg()
{
    // Only the last object, as live returns to 0, frees the shared bitmaps.
    if (--g_skin.live == 0) {
        g_skin.background.DeleteObject();
        g_skin.hover.DeleteObject();
        g_skin.pressed.DeleteObject();
    }
}

int CFileProgressDlg::LiveCount()
{
    return g_skin.live;
}

void CFileProgressDlg::DoDataExchange(CDataExchange* dx)
{
    CMyDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_FILE_PROGRESS_LIST, m_ListProgress);
    DDX_Control(dx, IDC_FILE_PROGRESS_CURRENT, m_FileProgress);
}

LRESULT CFileProgressDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A message can arrive before DoDataExchange has attached the bars or after they are gone, so
    // the bars are touched only when both have windows.
    const bool bars = m_FileProgress.m_hWnd && m_ListProgress.m_hWnd;
    switch (message) {
    case WM_FILE_NEWFILE:
        if (bars) {
            // wParam is the new file's size in bytes, so the file bar runs from 0 to that size and
            // restarts at 0.
            m_FileProgress.SendMessage(PBM_SETRANGE32, 0, (LPARAM)(int32_t)wParam);
            m_FileProgress.SendMessage(PBM_SETPOS, 0);
            // The files before this one are behind us, whichever way they ended.
            m_ListProgress.SendMessage(PBM_SETPOS, (WPARAM)lParam);
        }
        InvalidateRect(m_hWnd, &kPathRect, FALSE);
        break;
    case WM_FILE_PROGRESS:
        if (bars)
            m_FileProgress.SendMessage(PBM_SETPOS, wParam);
        break;
    case WM_FILE_COUNT:
        // The count is kept so that WM_FILE_FINISHED can fill the list bar.
        m_nFileCount = (int)wParam;
        if (bars)
            m_ListProgress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, (int)wParam));
        break;
    case WM_FILE_DONE:
        if (bars)
            m_ListProgress.SendMessage(PBM_SETPOS, wParam + 1);
        InvalidateRect(m_hWnd, &kPathRect, FALSE);
        break;
    case WM_FILE_FINISHED:
        // A zero wParam, a transfer that ended early, leaves the list bar where the files got to.
        if (bars && wParam)
            m_ListProgress.SendMessage(PBM_SETPOS, (WPARAM)m_nFileCount);
        InvalidateRect(m_hWnd, &kPathRect, FALSE);
        break;
    default:
        break;
    }
    // Every message still reaches the base window after the bars are updated.
    return CMyDialog::WindowProc(message, wParam, lParam);
}

BOOL CFileProgressDlg::OnInitDialog()
{
    // Set first, so any window that reached initialisation deletes itself in PostNcDestroy.
    m_bCreated = TRUE;
    CMyDialog::OnInitDialog();
    const int status = m_pConnector ? m_pConnector->GetStatus() : 0;
    // Status 0 or 1 matches neither side, so the rectangle stays empty and no picture is drawn.
    if (IsListeningSide(status))
        m_rcPicture = kSendingPicture;
    else if (IsConnectingSide(status))
        m_rcPicture = kReceivingPicture;
    return TRUE;
}

void CFileProgressDlg::OnCancel()
{
    // The link destroys this window as it ends.
    if (m_pConnector)
        m_pConnector->Cancel();
    else
        CMyDialog::OnCancel();
}

void CFileProgressDlg::DrawExtra(CDC* paintDC, CDC* memoryDC)
{
    if (m_rcPicture.right > m_rcPicture.left && m_bmDirection.m_hObject) {
        const POINT source{m_rcPicture.left, m_rcPicture.top};
        // The target is the source row's size placed at kPictureAt; for the 105 by 28 rows that is
        // 188,57 to 293,85.
        const RECT target{kPictureAt.x, kPictureAt.y, kPictureAt.x + (m_rcPicture.right - m_rcPicture.left),
                          kPictureAt.y + (m_rcPicture.bottom - m_rcPicture.top)};
        BlitBitmap(&source, target, paintDC, memoryDC, &m_bmDirection);
    }
    if (!m_pConnector)
        return;
    const CString path = m_pConnector->GetCurrentPath();
    RECT r = kPathRect;
    // The template's font, when it has one.
    const HGDIOBJ font = (HGDIOBJ)SendMessage(WM_GETFONT);
    // The template font is selected only when there is one, and the old font is put back
    // afterwards.
    const HGDIOBJ oldFont = font ? ::SelectObject(*memoryDC, font) : nullptr;
    memoryDC->SetBkMode(TRANSPARENT);
    memoryDC->DrawText(path, path.GetLength(), &r, DT_WORDBREAK);
    if (oldFont)
        ::SelectObject(*memoryDC, oldFont);
}

CBitmap* CFileProgressDlg::GetBackgroundBitmap() { return Loaded(g_skin.background); }
CBitmap* CFileProgressDlg::GetHoverBitmap() { return Loaded(g_skin.hover); }
CBitmap* CFileProgressDlg::GetPressedBitmap() { return Loaded(g_skin.pressed); }
CBitmap* CFileProgressDlg::GetGrayedBitmap() { return nullptr; }
CBitmap* CFileProgressDlg::GetDisabledBitmap() { return nullptr; }

void CFileProgressDlg::LayoutSkin()
{
    // Two buttons carry IDCANCEL: this close box and the larger cancel button below.
    AddSkinButton(IDCANCEL, FALSE, RECT{291, 12, 306, 26}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, nullptr);
    AddSkinButton(ID_SKIN_MINIMIZE, FALSE, RECT{275, 12, 291, 26}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, nullptr);
    AddSkinButton(IDCANCEL, FALSE, RECT{280, 150, 307, 178}, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, nullptr);
    m_clrControlBack = kControlBack;
}

BOOL CFileProgressDlg::IsCommandEnabled(UINT commandId)
{
    // The close box, the minimise box and the cancel button are the window's only commands, and
    // a transfer must be possible to stop from here.
    return commandId == IDCANCEL || commandId == ID_SKIN_MINIMIZE;
}

void CFileProgressDlg::OnDestroy()
{
    // The link must not post to, or destroy, a window that is gone.
    if (m_pConnector && m_pConnector->m_pProgressWnd == this)
        m_pConnector->m_pProgressWnd = nullptr;
    CMyDialog::OnDestroy();
}

void CFileProgressDlg::PostNcDestroy()
{
    // A window that never got made is deleted by whoever created it.
    if (m_bCreated)
        delete this;
}

CWnd* CreateFileProgressWindow(CFileConnector& connector)
{
    velor::controls::RegisterControlClasses();  // the template's progress bars
    auto* dialog = new CFileProgressDlg(&connector);
    if (!dialog->Create(IDD_FILE_PROGRESS, connector.m_pOwnerWnd)) {
        // Once OnInitDialog has run, the window deletes itself; deleting it here as well would
        // free it twice.
        if (!dialog->WasInitialised())
            delete dialog;
        return nullptr;
    }
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

void DestroyFileProgressWindow(CWnd* window)
{
    if (window && window->m_hWnd)
        ::DestroyWindow(window->m_hWnd);
}
