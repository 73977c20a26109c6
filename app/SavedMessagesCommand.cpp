#include "app/SavedMessagesCommand.h"

#include "app/OfflineMessageDlg.h"
#include "app/ProgramFolder.h"
#include "platform/framework/filedialog.h"

namespace {

// Only the first pair takes effect: the empty entry after it ends the list, as the recording's
// save box has it.
constexpr char kFilter[] = "Saved messages(*.msg)|*.msg||(*.txt)|*.txt";

}  // namespace

void ShowSavedMessages(CWnd* parent, CDialog*& viewer)
{
    // The boxes of the open box and of a file the window cannot show run messages meanwhile; the
    // command chosen again then would destroy the window that is being filled.
    static bool running = false;
    if (running)
        return;
    running = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running};

    const CString folder = ProgramFolder() + "\\Saved messages";
    CFileDialog box(TRUE, nullptr, nullptr, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, kFilter, parent);
    box.m_ofn.lpstrInitialDir = folder;
    if (box.DoModal() != IDOK)
        return;

    if (viewer) {
        if (viewer->m_hWnd)
            viewer->DestroyWindow();
        delete viewer;
        viewer = nullptr;
    }
    auto* dlg = new COfflineMessageDlg();
    if (!dlg->Create(IDD_OFFLINE_MESSAGES, nullptr)) {
        delete dlg;
        return;
    }
    viewer = dlg;
    dlg->ShowSavedConversation(box.GetPathName());
    if (dlg->m_hWnd)  // not closed by a sign-out while its box was up
        dlg->ShowWindow(SW_SHOWNORMAL);
}
