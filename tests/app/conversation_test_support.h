// What the conversation window tests share: a headless screen on the virtual clock, the
// conversation view's page and registry in a folder of the test's own, a main window that
// answers the window's questions from a friends list, and helpers to make private windows.
#pragma once

#include "GUIClasses/ChatView.h"
#include "GUIClasses/MyAppMessages.h"
#include "app/IMDlg.h"
#include "app/UserInfoHolder.h"
#include "app/VelorApp.h"
#include "network/MsgText.h"
#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "platform/web/html_view.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace conversation_test {

// The main window as the conversation windows see it: the friends list, a window that records
// the commands sent to it, and the exit codes asked for.
class FakeMainWindow : public IConversationMainWindow {
public:
    CUserInfoHolder friends;
    HWND window = nullptr;
    std::vector<UINT> commands;
    std::vector<int> exitCodes;

    CUserInfo* FindFriend(LPCSTR name) override { return friends.FindUser(name); }
    HWND GetMainWindowHandle() override { return window; }
    void ExitProgram(int exitCode) override { exitCodes.push_back(exitCode); }
};

class ConversationTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::platform::UseHeadlessDisplay();
        RegisterVelorWindowClasses(nullptr);  // the program's classes, registered once
        velor::platform::SetResourceFolder(velor::test::SourceDir() + "/resources");
        InstallIranSystemCharacterMap();
        char templ[] = "/tmp/velor-conversation-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        savedRuntime_ = Read("XDG_RUNTIME_DIR");
        savedRegistry_ = Read("VELOR_REGISTRY_FILE");
        const std::string runtime = dir_ + "/run";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("VELOR_REGISTRY_FILE", (dir_ + "/registry").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        velor::web::SetBrowserLaunchHook([](const std::vector<std::string>&) {});
        WriteChatTemplateFile();

        savedOwn_ = g_OwnUserInfo;
        g_OwnUserInfo = CUserInfo{};
        g_OwnUserInfo.name = "roya";
        g_OwnUserInfo.groupId = -1;  // an ordinary account: no daily logs unless a test wants them
        main_.window = velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_COMMAND)
                    main_.commands.push_back(UINT(LOWORD(w)));
                return DefWindowProcA(h, m, w, l);
            },
            nullptr, WS_POPUP);
        SetConversationMainWindow(&main_);
        for (int& count : g_QuarterWindowCount)
            count = 0;
    }

    void TearDown() override
    {
        while (g_OpenChatWindows.GetSize() > 0)
            g_OpenChatWindows[0]->DestroyWindow();
        velor::test::Drain();
        SetConversationMainWindow(nullptr);
        g_OwnUserInfo = savedOwn_;
        CloseChatTemplateFile();
        velor::web::SetBrowserLaunchHook(nullptr);
        Restore("VELOR_REGISTRY_FILE", savedRegistry_);
        Restore("XDG_RUNTIME_DIR", savedRuntime_);
        WinThreadTest::TearDown();
        std::filesystem::remove_all(dir_);
    }

    // A friend in the list: online (state 0) unless told.
    CUserInfo* AddFriend(const char* name, int state = 0, int groupId = 0, const char* display = "")
    {
        CUserInfo record;
        record.name = name;
        record.info1 = display;
        record.state = state;
        record.groupId = groupId;
        record.userFlag = 1;
        main_.friends.AddUser(record, FALSE);
        return main_.friends.FindUser(name);
    }

    // A private window as the main window makes it: created, titled with the peer, shown; the
    // switch to English mode that it posts to itself is handled.
    CIMDlg* Open(const char* peer)
    {
        auto* dlg = new CIMDlg(main_.friends.FindUser(peer));
        EXPECT_TRUE(dlg->CreateConversation());
        dlg->SetWindowText(peer);
        dlg->ShowWindow(SW_SHOWNORMAL);
        velor::test::Drain();
        return dlg;
    }

    // A received text message, as the connection hands it over.
    static std::unique_ptr<MsgHolderStruct> Received(const char* sender, const CString& text, int language, int colour,
                                                     int kind = 5)
    {
        auto holder = std::make_unique<MsgHolderStruct>();
        holder->CreateByKind(uint16_t(kind));
        auto* message = dynamic_cast<CMsgSendMessage*>(holder->message.get());
        message->sender = sender;
        message->messageText = text;
        message->language = language;
        message->colour = colour;
        return holder;
    }

    // The HTML of the window's conversation view.
    static std::string Page(CIMDlg* dlg)
    {
        velor::web::HtmlDocument* doc = dlg->m_ChatView.GetDocument();
        return doc ? doc->Serialize() : std::string();
    }

    // Runs the send while a second thread moves the virtual clock past the key drain once the
    // window sleeps in it; `during` runs on that thread first (keys a user types meanwhile).
    void SendAndDrain(CMessageDlg* dlg, std::function<void()> during = {})
    {
        std::thread clock([&] {
            if (velor::platform::WaitForClockWaiters(1)) {
                if (during)
                    during();
                velor::platform::AdvanceClock(SEND_KEY_DRAIN_MS);
            }
        });
        dlg->OnSend();
        clock.join();
    }

    static std::optional<std::string> Read(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // Puts an environment variable back as the test found it.
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::string dir_;
    std::optional<std::string> savedRuntime_, savedRegistry_;
    FakeMainWindow main_;
    CUserInfo savedOwn_;
};

}  // namespace conversation_test
