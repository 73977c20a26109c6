// What the tests of the daily logs and saved conversations share: a program folder of their
// own, the signed-in user, a fake conversation window and file helpers.
#pragma once

#include "app/SavedConversation.h"
#include "network/UserInfo.h"
#include "platform/framework/filedialog.h"
#include "platform/win/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace conversation_files_test {

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Plays the conversation window: its title, record button, replace question, notices and the
// files it was told cannot be written.
class FakeWindow : public IConversationFilesHost {
public:
    CString title = "ali";
    BOOL recordChecked = FALSE;
    BOOL replaceAnswer = TRUE;
    std::vector<std::string> replaceAsked;
    std::vector<std::pair<std::string, std::string>> notices;
    std::vector<std::pair<std::string, DWORD>> unwritable;  // path, error

    CString GetConversationTitle() const override { return title; }
    CWnd* GetDialogWindow() override { return nullptr; }
    void SetRecordChecked(BOOL checked) override { recordChecked = checked; }
    BOOL ConfirmReplace(const CString& path) override
    {
        replaceAsked.push_back(path.str());
        return replaceAnswer;
    }
    void ShowNoticePair(const CString& persian, const CString& english) override
    {
        notices.emplace_back(persian.str(), english.str());
    }
    void ReportUnwritableFile(const CString& path, DWORD error) override { unwritable.emplace_back(path.str(), error); }
};

// A program folder of the test's own (the program's paths use '\', which the layer maps), a
// signed-in user "Roya" of group 0, and a virtual clock on 2026-03-04 at 10:00 local time.
class ConversationFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/velor-logs-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_savedOwn = g_OwnUserInfo;
        g_OwnUserInfo.name = "Roya";
        g_OwnUserInfo.groupId = 0;
        velor::platform::UseVirtualClock(1000, kMarch4At10Utc);
    }
    void TearDown() override
    {
        CFileDialog::SetFileDialogHandler(nullptr);
        velor::platform::UseRealClock();
        g_OwnUserInfo = m_savedOwn;
        std::string cmd = "chmod -R u+w '" + m_dir + "' 2>/dev/null; rm -rf '" + m_dir + "'";
        (void)!system(cmd.c_str());
    }

    // The folder the program writes into, the program's way.
    CString ProgramDir() const { return CString(m_dir); }

    static constexpr int64_t kMarch4At10Utc = 1772618400000;  // 2026-03-04 10:00:00 UTC

    std::string m_dir;
    CUserInfo m_savedOwn;
};

}  // namespace conversation_files_test
