// The fixture of the claims and the progress window: the program's resources on the headless
// display, the two global links given back and never-asking again forgotten around each test,
// and the skinned boxes answered by script.
#pragma once

#include "tests/filetransfer/file_link_support.h"

#include "GUIClasses/MyAppMessages.h"
#include "filetransfer/FileClaims.h"
#include "filetransfer/FileProgressDlg.h"
#include "platform/display/paint.h"
#include "platform/framework/filedialog.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace velor::test {

struct ShownBox {
    std::string caption;
    std::string text;
    int kind;
};

class ClaimsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No reset of the thread's windows: the global links keep their sockets, and with them the
        // socket layer's window, for the whole run, as in the program.
        velor::platform::UseRealClock();
        velor::platform::UseHeadlessDisplay();
        const char* source = std::getenv("VELOR_SOURCE_DIR");
        velor::platform::SetResourceFolder(std::string(source ? source : ".") + "/resources");
        InstallIranSystemCharacterMap();
        ResetLinks();
        CDialog::SetModalShownHandler([](CDialog& d) {
            ADD_FAILURE() << "no question was expected";
            d.EndDialog(2);
        });
    }
    void TearDown() override
    {
        ResetLinks();
        CDialog::SetModalShownHandler(nullptr);
        CFileDialog::SetFileDialogHandler(nullptr);
        PumpPending();

    }
    static void ResetLinks()
    {
        CancelFileTransfer();
        CancelBlackboardTransfer();
        GetFileConnector().m_bNeverAsk = FALSE;
        GetBoardConnector().m_bNeverAsk = FALSE;
    }
    // Every skinned box is answered with `answer` and remembered.
    void AnswerBoxes(int answer)
    {
        CDialog::SetModalShownHandler([this, answer](CDialog& d) {
            auto& box = dynamic_cast<CMyAppMessages&>(d);
            m_boxes.push_back({std::string(box.m_strCaption), std::string(box.m_strText), box.m_nKind});
            d.EndDialog(answer);
        });
    }

    std::vector<ShownBox> m_boxes;
};

}  // namespace velor::test
