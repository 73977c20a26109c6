// The application object: its start-up runs the main window modally and undoes everything on
// the way out; the keyboard-layout hook keeps Persian fields on the first layout; the
// executable's folder.
#include "tests/app/main_frame_fixture.h"

#include "GUIClasses/FarsiEdit.h"
#include "app/NotificationSounds.h"
#include "app/WebcamObjects.h"
#include "Webcam/ShareMyWebcamDlg.h"
#include "Webcam/WebCam.h"
#include "Webcam/WebcamConnector.h"
#include "platform/controls/controls.h"

#include <cstdio>
#include <fstream>

using namespace velor::platform;

namespace velor::test {
namespace {

TEST_F(MainFrameTest, StartUpRunsTheMainWindowAndUndoesItsWorkAtTheEnd)
{
    UnregisterVelorWindowClasses();
    DeleteSharedFonts();
    CMainFrame* running = nullptr;
    CDialog::SetModalShownHandler([&](CDialog& d) {
        if (auto* frame = dynamic_cast<CMainFrame*>(&d)) {
            running = frame;
            EXPECT_EQ(GetMainFrame(), frame);
            EXPECT_EQ(AfxGetApp()->m_pMainWnd, frame);
            EXPECT_NE(g_hHandCursor, nullptr);
            EXPECT_NE(static_cast<HFONT>(g_PersianFontB), nullptr);
            EXPECT_STREQ(AfxGetApp()->m_pszRegistryKey, "Quillantro");
            EXPECT_NE(g_pWebCam, nullptr);
            // The camera object is registered with the webcam link.
            EXPECT_EQ(GetWebcamConnector().SetWebCam(nullptr), g_pWebCam);
            GetWebcamConnector().SetWebCam(g_pWebCam);
            // A link that starts gets its webcam window; the room's share window drives the
            // same camera object.
            EXPECT_EQ(GetShareMyWebcamDlg().GetWebCam(), g_pWebCam);
            EXPECT_EQ(g_pWebCam->Start(FALSE, FALSE), S_OK);
            const HWND webcamWindow = FindWindowA(nullptr, "Webcam");
            EXPECT_NE(webcamWindow, nullptr);
            EXPECT_TRUE(IsWindowVisible(webcamWindow));
            g_pWebCam->Stop();
            EXPECT_FALSE(IsWindow(webcamWindow));
            frame->PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
            return;
        }
        OnModalShown(d);
    });
    EXPECT_FALSE(app_->InitInstance());
    EXPECT_NE(running, nullptr);
    EXPECT_EQ(GetMainFrame(), nullptr);
    EXPECT_EQ(app_->m_pMainWnd, nullptr);
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(GetSoundThreadId(), 0u);
    EXPECT_EQ(g_pWebCam, nullptr);  // the webcam objects are deleted at exit
    // The classes are gone again: they can be registered anew.
    EXPECT_TRUE(RegisterVelorWindowClasses(nullptr));
    app_->ExitInstance();
    EXPECT_EQ(g_hHandCursor, nullptr);
}

TEST_F(MainFrameTest, APersianFieldKeepsTheFirstKeyboardLayout)
{
    const HKL english = reinterpret_cast<HKL>(0x04090409), persian = reinterpret_cast<HKL>(0x04290429);
    velor::input::SetInstalledKeyboardLayouts({english, persian});
    ReadKeyboardLayouts();
    ASSERT_EQ(g_nKeyboardLayouts, 2);
    HWND owner = velor::testing::CreateTestWindow(nullptr, nullptr, WS_POPUP);
    CFarsiEdit registersItsClass;
    HWND farsi = CreateWindowExA(0, CFarsiEdit::kClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, owner, nullptr, nullptr, nullptr);
    ASSERT_NE(farsi, nullptr);
    HWND plain = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 30, 100, 20, owner, nullptr, nullptr, nullptr);

    for (HWND target : {farsi, plain}) {
        MSG msg{};
        msg.hwnd = target;
        msg.message = WM_INPUTLANGCHANGEREQUEST;
        msg.lParam = reinterpret_cast<LPARAM>(persian);
        KeyboardLayoutHookProc(0, PM_REMOVE, reinterpret_cast<LPARAM>(&msg));
        EXPECT_EQ(reinterpret_cast<HKL>(msg.lParam), target == plain ? persian : english);
    }
    // Other messages pass as they are.
    MSG key{};
    key.hwnd = farsi;
    key.message = WM_KEYDOWN;
    key.wParam = 'A';
    key.lParam = 7;
    KeyboardLayoutHookProc(0, PM_REMOVE, reinterpret_cast<LPARAM>(&key));
    EXPECT_EQ(key.lParam, 7);
    DestroyWindow(owner);
    velor::input::SetInstalledKeyboardLayouts({english});
}

TEST(AppFolderTest, IsTheExecutablesFolderWithoutASeparator)
{
    const CString folder = GetAppFolder();
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    EXPECT_EQ(folder + "\\app_test", CString(path));
    EXPECT_EQ(GetAppFolder(), folder);
}

}  // namespace
}  // namespace velor::test

namespace velor::test {
namespace {

// "QuillantroMulti" beside the executable lets another instance start.
TEST(MultipleInstancesTest, AFileBesideTheProgramAllowsThem)
{
    std::string folder = GetAppFolder().str();
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    const std::string path = folder + "/QuillantroMulti";
    std::remove(path.c_str());
    EXPECT_FALSE(MultipleInstancesAllowed());
    std::ofstream(path) << "";
    EXPECT_TRUE(MultipleInstancesAllowed());
    std::remove(path.c_str());
    EXPECT_FALSE(MultipleInstancesAllowed());
}

}  // namespace
}  // namespace velor::test
