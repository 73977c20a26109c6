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
#include "platform/media/playsound.h"
#include "platform/media/wave_driver.h"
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

// Alice has two friends, one in a named group; dave and erin know nobody.
inline const std::string kAccounts =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "account carol carol123 ordinary Carol\n"
    "account dave dave123 ordinary Dave\n"
    "account erin erin123 ordinary Erin\n"
    "group alice 1 Classmates\n"
    "friend alice bob\n"
    "friend alice carol 1\n";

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
        // The single-instance rendezvous of this test alone.
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        savedRuntimeDir_ = runtime ? runtime : "";
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        app_ = std::make_unique<CVelorApp>();
        app_->SetRegistryKey("Quillantro");
        savedServerIndex_ = g_nServerIndex;

        // Registered by an earlier test of the program, or now.
        RegisterVelorWindowClasses(nullptr);
        CreateSharedFonts();

        CDialog::SetModalShownHandler([this](CDialog& d) { OnModalShown(d); });
        // Sounds are played into a file, from the committed ones, and recorded.
        velor::platform::EndSoundPlayer();
        velor::platform::SetWaveDriver(std::make_unique<velor::platform::FileWaveDriver>("", dir_ + "/sound.raw"));
        velor::platform::ClearPlayedSounds();
        ASSERT_EQ(symlink((SourceDir() + "/resources/Sound").c_str(), (dir_ + "/Sound").c_str()), 0);
        velor::platform::UseVirtualClock();
    }

    // The names of the sounds played, in order.
    std::vector<std::string> PlayedSoundPaths()
    {
        std::vector<std::string> paths;
        for (const auto& played : velor::platform::PlayedSounds())
            paths.push_back(played.path);
        return paths;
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
        velor::platform::EndSoundPlayer();
        velor::platform::SetWaveDriver(nullptr);
        velor::platform::UseRealClock();
        unsetenv("VELOR_REGISTRY_FILE");
        if (savedRuntimeDir_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", savedRuntimeDir_.c_str(), 1);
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
            // The user's input, through the dialog's own controls and buttons.
            LoginAnswer a = loginAnswers_.front();
            loginAnswers_.pop_front();
            ::SetWindowTextA(::GetDlgItem(login->m_hWnd, IDC_LOGIN_USERNAME), a.user.c_str());
            ::SetWindowTextA(::GetDlgItem(login->m_hWnd, IDC_LOGIN_PASSWORD), a.password.c_str());
            auto click = [&](RECT r) {
                const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                velor::platform::InjectMouseAt(login->m_hWnd, WM_MOUSEMOVE, centre);
                velor::platform::InjectMouseAt(login->m_hWnd, WM_LBUTTONDOWN, centre, 1);
                velor::platform::InjectMouseAt(login->m_hWnd, WM_LBUTTONUP, centre);
            };
            if (a.remember != (login->IsRememberChecked() != 0))
                click(RECT{52, 157, 193, 172});
            if (a.result == IDOK)
                click(RECT{279, 151, 308, 178});
            else
                d.EndDialog(a.result);
            return;
        }
        ADD_FAILURE() << "an unexpected modal dialog";
        d.EndDialog(IDCANCEL);
    }

    // Starts the development server on the first server's port (4010) at an address of the
    // loopback range of this test's own, which the client finds in its "QuillantroServerIP"
    // file: the login dialog's first entry then reaches it, and no other server is disturbed.
    void StartServer(std::chrono::milliseconds helloTimeout = std::chrono::seconds(30))
    {
        StartServerWith(kAccounts, helloTimeout);
    }
    void StartServerWith(const std::string& data, std::chrono::milliseconds helloTimeout = std::chrono::seconds(30))
    {
        devserver::Directory directory;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse(data, directory, error)) << error;
        std::mt19937 random(std::random_device{}());
        for (int tries = 0; tries < 100 && !server_; ++tries) {
            if (address_.empty() || tries > 0)
                address_ = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) + "." +
                           std::to_string(1 + random() % 254);
            devserver::ServerOptions options;
            options.bindAddress = address_;
            options.port = uint16_t(SERVER_BASE_PORT);
            options.helloTimeout = helloTimeout;
            options.recordReceived = true;
            options.statePath = serverStatePath_;
            if (serverClock_)
                options.clock = serverClock_;
            auto server = std::make_unique<devserver::Server>(directory, std::move(options));
            if (server->Start(error))
                server_ = std::move(server);
        }
        ASSERT_TRUE(server_) << error;
        WriteFile("QuillantroServerIP", address_ + "\n");
    }

    // Stops the server (its clients lose their connection) and starts a new one at the same
    // address.
    void RestartServer()
    {
        server_->Stop();
        server_.reset();
        StartServer();
    }

    // Frames the server received of a kind from a user.
    size_t Received(uint16_t kind, const std::u16string& user = u"alice")
    {
        size_t n = 0;
        for (const devserver::ReceivedFrame& f : server_->ReceivedFrames())
            n += f.frame.kind == kind && f.user == user;
        return n;
    }

    // Handles messages as the program's loop does until `done` holds, for at most a minute of
    // real time (only a condition that never comes takes that long). The loop sleeps in the kernel between messages; a waker looks in every 10 ms so
    // that a condition that never comes ends the wait (without it, a test must wake the loop).
    bool PumpUntil(const std::function<bool()>& done, bool wake = true)
    {
        const DWORD gui = GetCurrentThreadId();
        std::atomic<bool> stop{!wake};
        std::thread waker([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                PostThreadMessageA(gui, WM_NULL, 0, 0);
            }
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

    // Signs in through the login dialog as a user would (the hello goes out at once: "nowait"),
    // waiting for the friends list.
    void SignIn(const std::string& user, const std::string& password)
    {
        WriteFile("nowait", "");
        loginAnswers_.push_back({user, password, true, IDOK});
        frame_->PostMessage(WM_COMMAND, ID_LOGIN, 0);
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
    std::string savedRuntimeDir_;
    std::unique_ptr<CVelorApp> app_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<devserver::Server> server_;
    std::string address_;
    // For servers started from now on: their database (empty: in memory) and their clock.
    std::string serverStatePath_;
    std::function<int64_t()> serverClock_;
    int savedServerIndex_ = 0;
    std::vector<SeenBox> boxes_;
    std::deque<int> boxAnswers_;
    std::function<void(const SeenBox&)> onBox_;
    std::deque<LoginAnswer> loginAnswers_;
    LoginAnswer loginPreset_;
    int loginDialogs_ = 0;
};

}  // namespace velor::test
