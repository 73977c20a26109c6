#include "Webcam/WebcamWindows.h"

#include "Webcam/ShareMyWebcamDlg.h"
#include "Webcam/WebCam.h"
#include "Webcam/WebcamConnector.h"
#include "Webcam/WebcamDlg.h"
#include "platform/display/paint.h"
#include "platform/framework/winapp.h"

namespace {

// The camera object's hold on its webcam window: by handle, since the window may go first (its
// conversation window closed); deleting the hold destroys the window, whose object deletes itself
// after its last message, so a stop from inside one of its own handlers is safe.
class CWebcamViewerWindow : public CWebcamViewerPort {
public:
    explicit CWebcamViewerWindow(HWND hWnd) : m_hWnd(hWnd) {}
    ~CWebcamViewerWindow() override
    {
        if (::IsWindow(m_hWnd))
            ::DestroyWindow(m_hWnd);
    }
    BOOL IsWindowVisible() override { return ::IsWindow(m_hWnd) && ::IsWindowVisible(m_hWnd); }
    BOOL IsFullSize() override
    {
        CWebcamDlg* dlg = WebcamDlgFromHandle(m_hWnd);
        return dlg && dlg->IsFullSize();
    }
    int GetQuality() override
    {
        CWebcamDlg* dlg = WebcamDlgFromHandle(m_hWnd);
        return dlg ? dlg->GetQuality() : 50;
    }
    void ShowFrame(DWORD dwFrameSize, BOOL bReceived) override
    {
        if (CWebcamDlg* dlg = WebcamDlgFromHandle(m_hWnd))
            dlg->ShowFrame(dwFrameSize, bReceived);
    }

private:
    HWND m_hWnd;
};

}  // namespace

CWebcamDlg* WebcamDlgFromHandle(HWND hWnd)
{
    if (!hWnd || !::IsWindow(hWnd))
        return nullptr;
    return dynamic_cast<CWebcamDlg*>(CWnd::FromHandlePermanent(hWnd));
}

std::unique_ptr<CWebcamViewerPort> CWebcamWindows::CreateViewer(CWebCam* pWebCam, BOOL bIsSender, HRESULT* phrGraph)
{
    *phrGraph = E_FAIL;
    // The window that holds the link owns the webcam window.
    CWnd* parent = g_pWebcamLinkDlg && ::IsWindow(g_pWebcamLinkDlg) ? CWnd::FromHandle(g_pWebcamLinkDlg) : nullptr;
    auto* dlg = new CWebcamDlg(pWebCam, bIsSender, parent);
    if (!dlg->Create(IDD_WEBCAM_DIALOG, parent)) {
        delete dlg;  // never had a window, or lost it before it could delete itself
        return nullptr;
    }
    dlg->m_bAutoDelete = true;
    const HWND hWnd = dlg->m_hWnd;
    *phrGraph = dlg->GetGraphResult();
    dlg->ShowWindow(SW_SHOW);
    if (bIsSender)
        ::UpdateWindow(hWnd);
    return std::make_unique<CWebcamViewerWindow>(hWnd);
}

BOOL CWebcamWindows::ShareWindowExists() { return GetShareMyWebcamDlg().Exists(); }

BOOL CWebcamWindows::IsShareWindowVisible()
{
    CShareMyWebcamDlg& share = GetShareMyWebcamDlg();
    return share.Exists() && share.IsWindowVisible();
}

int CWebcamWindows::GetShareQuality() { return GetShareMyWebcamDlg().GetQuality(); }

void CWebcamWindows::UpdateSharedWebcamView() { ::UpdateSharedWebcamView(); }

HWND CWebcamWindows::GetMainWindow()
{
    CWinApp* app = AfxGetApp();
    return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}
