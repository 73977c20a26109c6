// The desktop's file chooser as CFileDialog starts it: a recording "zenity" or "kdialog" first on
// PATH (the only folder on it) writes the argument vector it was given and answers as a person would.
#include "platform/framework/filedialog.h"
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

class FileChooserTest : public testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/velor-chooser-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        // Only the recording choosers are found, whatever the machine has installed.
        ::setenv("PATH", m_dir.c_str(), 1);
        CFileDialog::SetFileDialogHandler(nullptr);
    }
    void TearDown() override
    {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        ASSERT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
    }

    // A chooser that records each argument on a line of its own, prints `answer` and exits
    // with `status`.
    void InstallChooser(const std::string& name, const std::string& answer, int status) const
    {
        const std::string script = m_dir + "/" + name;
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << m_dir << "/args'\n"
                              << "printf '%s\\n' '" << answer << "'\n"
                              << "exit " << status << "\n";
        ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    }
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
        InstallChooser("zenity", m_dir + "/chosen", 0);
        std::ofstream(m_dir + "/chosen") << "x";
        CFileDialog box(c.open, nullptr, c.proposed, c.flags, c.filter);
        const std::string folder = velor::platform::ShowPath(m_dir);
        box.m_ofn.lpstrInitialDir = folder.c_str();
        ASSERT_EQ(box.DoModal(), IDOK);
        EXPECT_EQ(std::string(box.GetPathName()), m_dir + "/chosen");
        std::vector<std::string> expected = {"--file-selection"};
        for (std::string e : c.expected) {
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
    const std::string proposed = velor::platform::ShowPath(m_dir) + "\\a.Msg";
    CFileDialog box(FALSE, "Msg", proposed.c_str(), OFN_HIDEREADONLY);
    box.m_ofn.lpstrInitialDir = "\\elsewhere";
    ASSERT_EQ(box.DoModal(), IDOK);
    EXPECT_EQ(Args().at(1), "--filename=" + m_dir + "/a.Msg");
}

TEST_F(FileChooserTest, CancelAndAMissingFileToOpenAnswerCancel)
{
    InstallChooser("zenity", "", 1);
    CFileDialog cancelled(FALSE, nullptr, "a.txt");
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(std::string(cancelled.GetPathName()), "a.txt");

    InstallChooser("zenity", m_dir + "/not-there.wav", 0);
    CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
}

TEST_F(FileChooserTest, KdialogGetsTheStartPathWithTheProposedName)
{
    InstallChooser("kdialog", m_dir + "/c.Msg", 0);
    CFileDialog box(FALSE, "Msg", "c.Msg", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Messages|*.Msg||");
    const std::string folder = velor::platform::ShowPath(m_dir);
    box.m_ofn.lpstrInitialDir = folder.c_str();
    ASSERT_EQ(box.DoModal(), IDOK);
    EXPECT_EQ(Args(), (std::vector<std::string>{"--getsavefilename", m_dir + "/c.Msg", "*.Msg"}));
}

}  // namespace
