// What the main window's tests share: a fresh profile store and application object, the main
// window made from its template on the headless display, the program's boxes and the login
// dialog answered from a script, and a development server on loopback.
#pragma once

#include "GUIClasses/MyAppMessages.h"
#include "app/LoginDlg.h"
#include "app/MainFrame.h"
#include "app/VelorApp.h"
#include "devserver/server.h"
#include "network/ServerConnection.h"
#include "platform/display/paint.h"
#include "platform/display/shellapi.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace velor::test {

// A box of the program as the user saw it.
struct SeenBox {
    std::string caption;
    std::string text;
    int kind;
};

// The login dialog's answer: what the user types and chooses.
struct LoginAnswer {
    std::string user;
    std::string password;
    bool remember = true;
    int result = IDOK;
};

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor::platform::ResetCurrentThreadState();
        velor::platform::UseHeadlessDisplay();
        velor::platform::SetResourceFolder(SourceDir() + "/resources");
        char dir[] = "/tmp/velor-mainframe-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // The program reads "nowait" and "QuillantroServerIP" in its current folder.
        char cwd[4096] = {};
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        setenv("VELOR_REGISTRY_FILE", (dir_ + "/registry").c_str(), 1);
        app_ = std::make_unique<CVelorApp>();
        app_->SetRegistryKey("Quillantro");
        savedServerIndex_ = g_nServerIndex;

        if (!classesRegistered_) {
            ASSERT_TRUE(RegisterVelorWindowClasses(nullptr));
            classesRegistered_ = true;
        }
        CreateSharedFonts();

        CDialog::SetModalShownHandler([this](CDialog& d) { OnModalShown(d); });
    }

    void TearDown() override
    {
        CDialog::SetModalShownHandler(nullptr);
        if (frame_ && frame_->m_hWnd)
            frame_->DestroyWindow();
        Drain();
        frame_.reset();
        InitServerConnection(nullptr);
        g_nServerIndex = savedServerIndex_;
        app_.reset();
        if (server_)
            server_->Stop();
        DeleteSharedFonts();
        velor::platform::ResetCurrentThreadState();
        velor::platform::UseRealClock();
        unsetenv("VELOR_REGISTRY_FILE");
        (void)!chdir(cwd_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)!system(cmd.c_str());
    }

    // The main window, made as the application makes it but modeless, so that the test runs
    // its messages.
    void CreateFrame()
    {
        frame_ = std::make_unique<CMainFrame>();
        app_->m_pMainFrame = frame_.get();
        app_->m_pMainWnd = frame_.get();
        ASSERT_TRUE(frame_->Create(IDD_MAIN_DIALOG)) << "error " << GetLastError();
        frame_->ShowWindow(SW_SHOWNORMAL);
        Drain();
    }

    void OnModalShown(CDialog& d)
    {
        if (auto* box = dynamic_cast<CMyAppMessages*>(&d)) {
            boxes_.push_back({box->m_strCaption.str(), box->m_strText.str(), box->m_nKind});
            int answer = 6;
            if (!boxAnswers_.empty()) {
                answer = boxAnswers_.front();
                boxAnswers_.pop_front();
            }
            if (onBox_)
                onBox_(boxes_.back());
            d.EndDialog(answer);
            return;
        }
        if (auto* login = dynamic_cast<CLoginDlg*>(&d)) {
            ++loginDialogs_;
            loginPreset_ = {login->m_strUserName.str(), login->m_strPassword.str(), login->m_bRemember != 0, IDOK};
            if (loginAnswers_.empty()) {
                d.EndDialog(IDCANCEL);
                return;
            }
            LoginAnswer a = loginAnswers_.front();
            loginAnswers_.pop_front();
            login->m_strUserName = a.user.c_str();
            login->m_strPassword = a.password.c_str();
            login->m_bRemember = a.remember;
            g_nServerSelIndex = ServerSelectionFor(g_nServerIndex);
            d.EndDialog(a.result);
            return;
        }
        ADD_FAILURE() << "an unexpected modal dialog";
        d.EndDialog(IDCANCEL);
    }

    // Starts the development server on a free server index (port 4010 + 5 x index) with the
    // accounts given, and makes it the server of the client.
    void StartServer(const std::string& data =
                         "account alice alice123 ordinary Alice\n"
                         "account bob bob123 ordinary Bob\n"
                         "account carol carol123 ordinary Carol\n"
                         "friend alice bob\n"
                         "friend alice carol 1\n"
                         "group alice 1 Classmates\n",
                     std::chrono::milliseconds helloTimeout = std::chrono::seconds(30))
    {
        devserver::Directory directory;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse(data, directory, error)) << error;
        std::mt19937 random(std::random_device{}());
        for (int tries = 0; tries < 100 && !server_; ++tries) {
            const int index = 200 + int(random() % 4800);
            devserver::ServerOptions options;
            options.port = uint16_t(SERVER_BASE_PORT + 5 * index);
            options.helloTimeout = helloTimeout;
            options.recordReceived = true;
            auto server = std::make_unique<devserver::Server>(directory, std::move(options));
            if (server->Start(error)) {
                server_ = std::move(server);
                serverIndex_ = index;
            }
        }
        ASSERT_TRUE(server_) << error;
    }

    // Points the connection at the test server: the main window took the index from the
    // settings at its start, so it is set again afterwards.
    void UseTestServer() { g_nServerIndex = serverIndex_; }

    // Handles messages as the program's loop does until `done` holds, for at most ten real
    // seconds. The loop sleeps in the kernel between messages; a waker looks in every 10 ms so
    // that a condition that never comes ends the wait.
    bool PumpUntil(const std::function<bool()>& done)
    {
        const DWORD gui = GetCurrentThreadId();
        std::atomic<bool> stop{false};
        std::thread waker([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                PostThreadMessageA(gui, WM_NULL, 0, 0);
            }
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool met = true;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                met = false;
                break;
            }
            WaitMessage();
            Drain();
        }
        stop = true;
        waker.join();
        Drain();
        return met;
    }

    // Signs in through the login dialog as a user would, waiting for the friends list.
    void SignIn(const std::string& user, const std::string& password)
    {
        loginAnswers_.push_back({user, password, true, IDOK});
        frame_->SendMessage(WM_COMMAND, ID_LOGIN, 0);
        UseTestServer();
        ASSERT_TRUE(PumpUntil([&] { return frame_->IsSignedIn(); })) << "state " << GetServerConnectionState();
    }

    CUserInfo* Friend(const char* name) { return frame_->GetFriends().FindUser(name); }

    // A file in the program's current folder.
    void WriteFile(const std::string& name, const std::string& content)
    {
        FILE* f = fopen((dir_ + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }

    std::string dir_;
    std::string cwd_;
    std::unique_ptr<CVelorApp> app_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<devserver::Server> server_;
    int serverIndex_ = 0;
    int savedServerIndex_ = 0;
    std::vector<SeenBox> boxes_;
    std::deque<int> boxAnswers_;
    std::function<void(const SeenBox&)> onBox_;
    std::deque<LoginAnswer> loginAnswers_;
    LoginAnswer loginPreset_;
    int loginDialogs_ = 0;
    static inline bool classesRegistered_ = false;
};

}  // namespace velor::test
