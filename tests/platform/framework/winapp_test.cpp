// CWinApp: the application object, its start and loop, and its profile settings.
#include "platform/framework/afx.h"

#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets its own profile store file, named with the process id, so parallel test processes
// don't share settings and no run reads values left by an earlier one.
class WinAppTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        // The profile store of these tests is a file of their own.
        store_ = fs::temp_directory_path() /
                 ("velor-winapp-test-" + std::to_string(::getpid()) + ".registry");
        // This clears a file left behind by an earlier run that stopped before TearDown. Removing
        // a path that does not exist just returns false.
        fs::remove(store_);
        // The variable is set with overwrite 1, so an inherited value is replaced. It is set
        // before any CWinApp in the test body is built.
        setenv("VELOR_REGISTRY_FILE", store_.c_str(), 1);
    }
    void TearDown() override
    {
        // Teardown runs in this order: the store variable is cleared, its file is removed,
        // temporary objects are dropped, and then the base fixture tears down.
        unsetenv("VELOR_REGISTRY_FILE");
        fs::remove(store_);
        AfxDeleteTempMap();
        WinThreadTest::TearDown();
    }

    fs::path store_;
};

// Constructing a CWinApp makes it the object AfxGetApp returns, and destroying it clears that
// again. Without a name argument, both the application name and the executable name come from the
// test binary.
TEST_F(WinAppTest, ApplicationRegistersItselfAndTakesTheExecutableName)
{
    EXPECT_EQ(AfxGetApp(), nullptr);
    {
        CWinApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_STREQ(app.m_pszAppName, "platform_framework_test");
        EXPECT_STREQ(AfxGetAppName(), "platform_framework_test");
        // A name passed to the constructor replaces only m_pszAppName; m_pszExeName still comes
        // from the executable.
        CWinApp named("Other");
        EXPECT_STREQ(named.m_pszAppName, "Other");
        EXPECT_STREQ(named.m_pszExeName, "platform_framework_test");
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

TEST_F(WinAppTest, ProfileStringsKeepEveryByte)
{
    CWinApp app;
    app.SetRegistryKey("TestMaker");

    // Byte 0 is left out because the value is passed as a C string and a zero would end it early.
    std::string every;
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    // The values cover every byte 1..255, the empty string, bytes above 0x7F, CR, LF and
    // punctuation. Each write overwrites the same entry, so each read checks only the latest
    // value.
    const std::string values[] = {every, "", "Tolvenar#x$", "\xe1\xc7 \x80\x89\r\n;$#"};
    for (const std::string& value : values) {
        ASSERT_TRUE(app.WriteProfileString("Settings", "SecSettings", value.c_str()));
        EXPECT_EQ(app.GetProfileString("Settings", "SecSettings").str(), value);
    }

    // The value lives under the maker's and the application's key.
    HKEY key = nullptr;
    // The path is Software, then the SetRegistryKey name, then the application name, then the
    // section. Opening it through the registry API shows the profile calls reach that store.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                            "Software\\TestMaker\\platform_framework_test\\Settings", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // A null data pointer asks only for the value's type and size.
    EXPECT_EQ(RegQueryValueExA(key, "SecSettings", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    RegCloseKey(key);
}

TEST_F(WinAppTest, ProfileDefaultsDeletionAndKinds)
{
    CWinApp app;
    // Without a registry key nothing is stored and defaults come back.
    EXPECT_FALSE(app.WriteProfileString("S", "a", "x"));
    EXPECT_EQ(app.GetProfileString("S", "a", "dflt"), "dflt");
    // GetProfileInt returns a UINT, which is why the default is compared as 9u.
    EXPECT_EQ(app.GetProfileInt("S", "n", 9), 9u);

    app.SetRegistryKey("TestMaker");
    EXPECT_EQ(app.GetProfileString("S", "missing", "dflt"), "dflt");
    EXPECT_EQ(app.GetProfileString("S", "missing"), "");

    ASSERT_TRUE(app.WriteProfileInt("S", "n", -5));
    // -5 written as an int reads back as its UINT bit pattern, 4294967291 for a 32-bit UINT.
    EXPECT_EQ(app.GetProfileInt("S", "n", 0), static_cast<UINT>(-5));
    // A value of another kind reads as missing.
    EXPECT_EQ(app.GetProfileString("S", "n", "dflt"), "dflt");
    ASSERT_TRUE(app.WriteProfileString("S", "a", "text"));
    EXPECT_EQ(app.GetProfileInt("S", "a", 4), 4u);

    // The blob contains zero bytes, so its length comes from the byte count and not from a
    // terminator.
    const BYTE blob[] = {0, 1, 0xFF, 0, 0x80};
    ASSERT_TRUE(app.WriteProfileBinary("S", "b", const_cast<BYTE*>(blob), sizeof blob));
    LPBYTE data = nullptr;
    UINT bytes = 0;
    // GetProfileBinary allocates the buffer it hands back, and the caller frees it with delete[].
    ASSERT_TRUE(app.GetProfileBinary("S", "b", &data, &bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), bytes),
              std::string(reinterpret_cast<const char*>(blob), sizeof blob));
    delete[] data;
    // For a missing entry, both outputs are reset to null and 0, even though they held earlier
    // values.
    EXPECT_FALSE(app.GetProfileBinary("S", "missing", &data, &bytes));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(bytes, 0u);

    // A null value deletes the entry; a null entry deletes the section.
    ASSERT_TRUE(app.WriteProfileString("S", "a", nullptr));
    EXPECT_EQ(app.GetProfileString("S", "a", "gone"), "gone");
    // Deleting entry "a" leaves the other entries of the section in place.
    EXPECT_EQ(app.GetProfileInt("S", "n", 0), static_cast<UINT>(-5));
    ASSERT_TRUE(app.WriteProfileString("S", nullptr, nullptr));
    EXPECT_EQ(app.GetProfileInt("S", "n", 3), 3u);
}

// CLoopApp counts the loop's calls. Its first idle pass posts quit code 3, which then becomes the
// return value of Run.
class CLoopApp : public CWinApp {
public:
    int idleCalls = 0;
    int exitCalls = 0;
    bool initResult = true;
    bool ranLoop = false;
    // initResult decides whether the start succeeds, and so whether AfxWinMain enters Run.
    BOOL InitInstance() override { return initResult ? TRUE : FALSE; }
    int ExitInstance() override
    {
        ++exitCalls;
        return CWinApp::ExitInstance();
    }
    int Run() override
    {
        ranLoop = true;
        return CWinApp::Run();
    }
    BOOL OnIdle(LONG count) override
    {
        ++idleCalls;
        // A quit is posted only on the very first call with count 0, so the loop is ended exactly
        // once.
        if (count == 0 && idleCalls == 1)
            PostQuitMessage(3);  // the first idle time ends the loop
        return CWinApp::OnIdle(count);
    }
};

// AfxWinMain returns Run's result, 3, after a successful InitInstance. It returns 0 without
// running the loop when InitInstance fails, and -1 when no application object exists. ExitInstance
// runs once in both started cases.
TEST_F(WinAppTest, AfxWinMainRunsTheLoopOnlyAfterASuccessfulStart)
{
    {
        CLoopApp app;
        EXPECT_EQ(AfxWinMain(), 3);
        EXPECT_TRUE(app.ranLoop);
        EXPECT_EQ(app.idleCalls, 1);
        EXPECT_EQ(app.exitCalls, 1);
    }
    {
        CLoopApp app;
        app.initResult = false;
        EXPECT_EQ(AfxWinMain(), 0);
        EXPECT_FALSE(app.ranLoop);
        EXPECT_EQ(app.exitCalls, 1);
    }
    EXPECT_EQ(AfxWinMain(), -1);  // no application object
}

TEST_F(WinAppTest, RunDispatchesQueuedMessagesBeforeIdleTime)
{
    CLoopApp app;
    int seen = 0;
    HWND hwnd = velor::testing::CreateTestWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_USER + 1) {
            // Both posted messages are dispatched before the first idle pass, so idleCalls is
            // still 0 inside this handler.
            EXPECT_EQ(app.idleCalls, 0);
            ++seen;
        }
        return DefWindowProcA(h, m, w, l);
    });
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    // Run is called directly here, without InitInstance, and ends with the quit code that OnIdle
    // posted.
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(seen, 2);
}

}  // namespace
