// The desktop's file chooser as CFileDialog starts it: a recording "zenity" or "kdialog" first on
// PATH (the only folder on it) writes the argument vector it was given and answers as a person would.
// Where none can be started, the layer's own box asks, answered here through its controls.
#include "platform/controls/controls.h"
#include "platform/framework/filebox.h"
#include "platform/framework/filedialog.h"
#include "platform/win/msgbox.h"
#include "platform/win/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// PATH holds only a fresh temporary folder, so the only choosers found are the scripts
// InstallChooser writes there. TearDown restores PATH and removes the folder.
class FileChooserTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so templ becomes the folder's name.
        char templ[] = "/tmp/velor-chooser-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        const char* path = std::getenv("PATH");
        // An unset PATH is saved as empty, so TearDown then sets PATH to an empty string rather
        // than unsetting it.
        m_oldPath = path ? path : "";
        // Only the recording choosers are found, whatever the machine has installed.
        ::setenv("PATH", m_dir.c_str(), 1);
        // Clears the file dialog handler so no handler set by an earlier test stays in place.
        CFileDialog::SetFileDialogHandler(nullptr);
    }
    void TearDown() override
    {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        // The folder name is wrapped in single quotes to keep the shell command whole.
        ASSERT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
    }

    // A chooser that records each argument on a line of its own, prints `answer` and exits
    // with `status`.
    void InstallChooser(const std::string& name, const std::string& answer, int status) const
    {
        const std::string script = m_dir + "/" + name;
        // The script overwrites the args file with one argument per line, prints the answer line
        // the file dialog reads, and exits with status. The answer sits in single quotes, so it
        // must hold none.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << m_dir << "/args'\n"
                              << "printf '%s\\n' '" << answer << "'\n"
                              << "exit " << status << "\n";
        // Mode 0700 makes the script executable, so it can be started from PATH.
        ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    }
    // Reads back the last chooser run's arguments, one per line; an argument holding a newline
    // would split in two.
    std::vector<std::string> Args() const
    {
        std::ifstream in(m_dir + "/args");
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
        return args;
    }

    std::string m_dir;
    std::string m_oldPath;
};

TEST_F(FileChooserTest, ZenityIsStartedWithTheFolderProposedNameAndQuestions)
{
    // The proposed name is joined to the initial folder in --filename, and --save appears only
    // when saving. --confirm-overwrite appears only when saving with OFN_OVERWRITEPROMPT. The
    // filter's patterns are joined with spaces into one --file-filter, which is absent with no
    // filter.
    struct Case {
        const char* what;
        BOOL open;
        const char* proposed;
        DWORD flags;
        const char* filter;
        std::vector<std::string> expected;  // after "--file-selection"; @ stands for the folder
    };
    const Case cases[] = {
        {"save with the overwrite question", FALSE, "ali.Msg", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
         "Messages (*.Msg)|*.Msg||", {"--filename=@/ali.Msg", "--save", "--confirm-overwrite", "--file-filter=*.Msg"}},
        {"save without the question", FALSE, "clip.wav", OFN_HIDEREADONLY, nullptr,
         {"--filename=@/clip.wav", "--save"}},
        {"open asks nothing about replacing", TRUE, "", OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT,
         "Voice (*.wav)|*.wav|All|*.*||", {"--filename=@/", "--file-filter=*.wav *.*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The chooser answers with a file that is then made to exist, so an open with
        // OFN_FILEMUSTEXIST is accepted too.
        InstallChooser("zenity", m_dir + "/chosen", 0);
        std::ofstream(m_dir + "/chosen") << "x";
        CFileDialog box(c.open, nullptr, c.proposed, c.flags, c.filter);
        const std::string folder = velor::platform::ShowPath(m_dir);
        // The pointer is into folder, which must outlive DoModal.
        box.m_ofn.lpstrInitialDir = folder.c_str();
        ASSERT_EQ(box.DoModal(), IDOK);
        EXPECT_EQ(std::string(box.GetPathName()), m_dir + "/chosen");
        std::vector<std::string> expected = {"--file-selection"};
        for (std::string e : c.expected) {
            // Only the first @ in each entry is replaced; no entry holds more than one.
            const size_t at = e.find('@');
            if (at != std::string::npos)
                e.replace(at, 1, m_dir);
            expected.push_back(e);
        }
        EXPECT_EQ(Args(), expected);
    }
}

TEST_F(FileChooserTest, AProposedNameWithItsOwnFolderStandsForBoth)
{
    InstallChooser("zenity", m_dir + "/b.Msg", 0);
    // The proposed name carries its own folder in backslash form. The test expects that folder,
    // not the \elsewhere initial directory, in --filename, as a real path.
    const std::string proposed = velor::platform::ShowPath(m_dir) + "\\a.Msg";
    CFileDialog box(FALSE, "Msg", proposed.c_str(), OFN_HIDEREADONLY);
    box.m_ofn.lpstrInitialDir = "\\elsewhere";
    ASSERT_EQ(box.DoModal(), IDOK);
    EXPECT_EQ(Args().at(1), "--filename=" + m_dir + "/a.Msg");
}

TEST_F(FileChooserTest, CancelAndAMissingFileToOpenAnswerCancel)
{
    // A chooser exiting 1 with no answer is a Cancel, and the box keeps the proposed name as its
    // path.
    InstallChooser("zenity", "", 1);
    CFileDialog cancelled(FALSE, nullptr, "a.txt");
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(std::string(cancelled.GetPathName()), "a.txt");

    // Exit status 0 with a path that does not exist still answers Cancel when OFN_FILEMUSTEXIST is
    // set.
    InstallChooser("zenity", m_dir + "/not-there.wav", 0);
    CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
}

TEST_F(FileChooserTest, KdialogGetsTheStartPathWithTheProposedName)
{
    // kdialog is expected to get exactly three arguments: the save mode, then the start folder
    // joined with the proposed name as one path, then the filter's pattern. It gets no overwrite
    // flag.
    InstallChooser("kdialog", m_dir + "/c.Msg", 0);
    CFileDialog box(FALSE, "Msg", "c.Msg", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Messages|*.Msg||");
    const std::string folder = velor::platform::ShowPath(m_dir);
    box.m_ofn.lpstrInitialDir = folder.c_str();
    ASSERT_EQ(box.DoModal(), IDOK);
    EXPECT_EQ(Args(), (std::vector<std::string>{"--getsavefilename", m_dir + "/c.Msg", "*.Msg"}));
}

// The layer's own box, answered through its controls as a person would: the name typed into its
// edit, then OK or Cancel pressed.
class OwnFileBoxTest : public FileChooserTest {
protected:
    void SetUp() override
    {
        FileChooserTest::SetUp();
        // Registers the layer's control classes so the own box's controls can be created.
        velor::controls::RegisterControlClasses();
    }
    void TearDown() override
    {
        // Clears the shown handler, which captures this fixture, and the message box record before
        // the base removes the folder.
        CDialog::SetModalShownHandler(nullptr);
        velor::platform::ClearMessageBoxes();
        FileChooserTest::TearDown();
    }
    // Each box shown gets the name typed and the button pressed; what it showed is kept.
    void Answer(const std::string& name, int button)
    {
        // Runs once the box is shown: it records the folder and name edits and checks that focus
        // starts in the name edit. It then sends the BN_CLICKED command the pressed button would
        // send. name and button are captured by value.
        CDialog::SetModalShownHandler([this, name, button](CDialog& d) {
            auto* box = dynamic_cast<CLayerFileBox*>(&d);
            ASSERT_NE(box, nullptr);
            // GetWindowTextA cuts text longer than 511 characters to fit the buffer.
            char text[512] = {};
            ::GetWindowTextA(::GetDlgItem(box->m_hWnd, CLayerFileBox::kFolderEdit), text, sizeof text);
            m_shownFolder = text;
            ::GetWindowTextA(::GetDlgItem(box->m_hWnd, CLayerFileBox::kNameEdit), text, sizeof text);
            m_shownName = text;
            EXPECT_EQ(::GetFocus(), ::GetDlgItem(box->m_hWnd, CLayerFileBox::kNameEdit));
            // An empty name leaves the proposed name in the edit.
            if (!name.empty())
                ::SetWindowTextA(::GetDlgItem(box->m_hWnd, CLayerFileBox::kNameEdit), name.c_str());
            ++m_shown;
            ::SendMessageA(box->m_hWnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)::GetDlgItem(box->m_hWnd, button));
        });
    }
    int m_shown = 0;
    std::string m_shownFolder, m_shownName;
};

TEST_F(OwnFileBoxTest, AsksWhereNoChooserCanBeStarted)
{
    // zenity exiting 255 counts as failing before asking, so the dialog falls back to kdialog or
    // else the own box. Exit 1 is the person's Cancel and ends with IDCANCEL without the own box.
    struct Case {
        const char* what;
        const char* zenityStatus;   // null: no zenity on PATH
        const char* kdialogAnswer;  // null: no kdialog on PATH
        bool ownBox;
    } cases[] = {
        {"no chooser at all", nullptr, nullptr, true},
        {"zenity that fails before asking", "255", nullptr, true},
        {"zenity that fails, kdialog asks", "255", "/k.txt", false},
        {"zenity whose Cancel is the person's", "1", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((m_dir + "/zenity").c_str());
        ::unlink((m_dir + "/kdialog").c_str());
        // The status is kept as a string so that null can mean no zenity at all.
        if (c.zenityStatus)
            InstallChooser("zenity", "", std::atoi(c.zenityStatus));
        if (c.kdialogAnswer)
            InstallChooser("kdialog", m_dir + c.kdialogAnswer, 0);
        // m_shown is reset each case because the fixture lives across the whole loop.
        m_shown = 0;
        Answer("typed.txt", IDOK);
        CFileDialog box(FALSE, "txt", "proposed.txt", OFN_HIDEREADONLY);
        const std::string folder = velor::platform::ShowPath(m_dir);
        box.m_ofn.lpstrInitialDir = folder.c_str();
        const INT_PTR answer = box.DoModal();
        EXPECT_EQ(m_shown, c.ownBox ? 1 : 0);
        if (c.ownBox) {
            // The own box shows the real folder and the proposed name, and the typed name replaces
            // the proposed one in the returned path.
            EXPECT_EQ(m_shownFolder, m_dir);
            EXPECT_EQ(m_shownName, "proposed.txt");
            ASSERT_EQ(answer, IDOK);
            EXPECT_EQ(std::string(box.GetPathName()), m_dir + "/typed.txt");
        } else if (c.kdialogAnswer) {
            ASSERT_EQ(answer, IDOK);
            EXPECT_EQ(std::string(box.GetPathName()), m_dir + c.kdialogAnswer);
        } else {
            EXPECT_EQ(answer, IDCANCEL);
        }
    }
}

TEST_F(OwnFileBoxTest, CancelAnEmptyNameAndReplacingAFile)
{
    // Cancel answers Cancel.
    Answer("", IDCANCEL);
    CFileDialog cancelled(FALSE, nullptr, "a.txt");
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    // The box was shown once, and its Cancel ended it.
    EXPECT_EQ(m_shown, 1);

    // An existing file is replaced only when the person says so: No keeps the box, Yes ends it.
    std::ofstream(m_dir + "/old.txt") << "x";
    const std::string folder = velor::platform::ShowPath(m_dir);
    // All three presses happen inside the one shown handler. The empty name is ignored, IDNO to
    // the replace question keeps the box open, and IDYES ends it with old.txt as the path.
    CDialog::SetModalShownHandler([](CDialog& d) {
        const HWND self = d.m_hWnd;
        ::SetWindowTextA(::GetDlgItem(self, CLayerFileBox::kNameEdit), "");
        ::SendMessageA(self, WM_COMMAND, IDOK, 0);  // no name: nothing happens
        ::SetWindowTextA(::GetDlgItem(self, CLayerFileBox::kNameEdit), "old.txt");
        velor::platform::ScriptMessageBoxAnswer(IDNO);
        ::SendMessageA(self, WM_COMMAND, IDOK, 0);
        // Only the replace question has been shown so far; the empty name raised no message box.
        EXPECT_EQ(velor::platform::ShownMessageBoxes().size(), 1u);
        velor::platform::ScriptMessageBoxAnswer(IDYES);
        ::SendMessageA(self, WM_COMMAND, IDOK, 0);
    });
    CFileDialog replace(FALSE, nullptr, "new.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    replace.m_ofn.lpstrInitialDir = folder.c_str();
    ASSERT_EQ(replace.DoModal(), IDOK);
    EXPECT_EQ(std::string(replace.GetPathName()), m_dir + "/old.txt");
    const auto boxes = velor::platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The replace question names the full real path of the file it would replace.
    EXPECT_NE(boxes[0].text.find(m_dir + "/old.txt"), std::string::npos) << boxes[0].text;
}

}  // namespace
