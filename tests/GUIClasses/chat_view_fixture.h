// A headless conversation view for the view tests: its own registry file and private page
// folder, a parent window, and a CWebBrowser2 started with InitChatView.
#pragma once

#include "GUIClasses/ChatView.h"
#include "GUIClasses/MyDialog.h"
#include "GUIClasses/WebBrowser2.h"
#include "platform/display/paint.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "platform/web/html_view.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velor::testing {

// Each test gets a fresh temporary folder holding the registry file and a runtime folder, and
// environment variables point the program at both. Tests that use a view call
// WriteChatTemplateFile and then NewView. TearDown destroys the views, closes the template file
// and removes the folder.
class ChatViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallPlatformTestHooks();
        platform::UseVirtualClock();
        platform::UseHeadlessDisplay();
        InstallIranSystemCharacterMap();
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the template
        // must be a writable array and not a literal.
        char templ[] = "/tmp/velor-chatview-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        runtime_ = dir_ + "/run";
        std::filesystem::create_directory(runtime_);
        // The runtime folder is left with owner-only access.
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        ::setenv("VELOR_REGISTRY_FILE", (dir_ + "/registry").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // No browser process is started; each launch's argument list is recorded in launched, so a
        // test can check what would have been opened.
        web::SetBrowserLaunchHook([this](const std::vector<std::string>& argv) { launched.push_back(argv); });
        parent_ = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(parent_, 0, 0, 500, 400, FALSE);
    }
    void TearDown() override
    {
        // Views are destroyed first, before the template file is closed and the thread state is
        // reset.
        views_.clear();
        CloseChatTemplateFile();
        platform::ResetCurrentThreadState();
        platform::UseRealClock();
        web::SetBrowserLaunchHook(nullptr);
        ::unsetenv("VELOR_REGISTRY_FILE");
        ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(dir_);
    }

    // A started view, child of the test window.
    CWebBrowser2& NewView(RECT rect = {0, 0, 400, 300})
    {
        auto view = std::make_unique<CWebBrowser2>();
        // The child id is 1069 plus the number of views already made, so several views under one
        // parent each get their own id.
        EXPECT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, CWnd::FromHandle(parent_),
                                 1069 + static_cast<UINT>(views_.size())));
        InitChatView(view.get());
        views_.push_back(std::move(view));
        // views_ owns the view; the returned reference stays valid until views_ is cleared.
        return *views_.back();
    }

    // Dispatches queued messages until the queue is empty, without waiting, so posted work such as
    // click and scroll handling has run before the test checks its effect.
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }

    std::string dir_;
    std::string runtime_;
    HWND parent_ = nullptr;
    std::vector<std::unique_ptr<CWebBrowser2>> views_;
    std::vector<std::vector<std::string>> launched;
};

// What a reader sees of a node: its text, without any markup.
inline std::string VisibleText(const web::HtmlNode& node)
{
    // A text node gives its own text, and an element gives the concatenation of its children,
    // depth first, so tag names and attribute values never appear.
    if (node.kind == web::HtmlNode::Kind::Text)
        return node.text;
    std::string out;
    for (const auto& child : node.children)
        out += VisibleText(*child);
    return out;
}

}  // namespace velor::testing
