// Accelerators applied in a real message loop: keys go through the queue, the loop offers each
// message to TranslateAccelerator first, and only what it refuses is translated and dispatched.
#include "platform/controls/accel.h"

#include "tests/platform/controls/controls_fixture.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using velor::testing::ControlsTest;

// 'N' and 'X' are virtual-key codes equal to the uppercase letters, and kF5 matches the "0x74"
// entry in the script SetUp writes, so the F5 case maps to command 101.
constexpr WPARAM kKeyN = 'N';
constexpr WPARAM kKeyX = 'X';
constexpr WPARAM kF5 = 0x74;

class AccelTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The folder name carries the process id, so test processes running side by side never
        // share one resource file.
        m_folder = std::string(::testing::TempDir()) + "velor_accel_" + std::to_string(getpid());
        std::filesystem::create_directories(m_folder);
        // Table 187 has four entries: Ctrl+N gives 100, key 0x74 gives 101, Alt+X gives 102, and
        // the character "a" gives 103. The last has no VIRTKEY, so it matches the WM_CHAR 'a' that
        // TranslateMessage makes from the key, not the key down itself.
        std::ofstream(m_folder + "/velor.res") << "ACCELERATORS 187\n"
                                                  "    \"N\" 100 VIRTKEY CONTROL\n"
                                                  "    0x74 101 VIRTKEY\n"
                                                  "    \"X\" 102 VIRTKEY ALT\n"
                                                  "    \"a\" 103\n"
                                                  "END\n";
        // This is set after the file is written, so LoadAcceleratorsA(nullptr, 187) reads this
        // script.
        velor::platform::SetResourceFolder(m_folder);
        // The window logs each WM_COMMAND wParam and each typed character, so a case can tell what
        // became a command from what was typed.
        m_window = velor::testing::CreateTestWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_COMMAND)
                m_commands.push_back(w);
            if (m == WM_CHAR)
                m_chars += char(w);
            return DefWindowProcA(h, m, w, l);
        });
        SetFocus(m_window);
    }
    void TearDown() override
    {
        // The resource folder is cleared before the folder is removed, so later tests never look
        // in a deleted folder.
        velor::platform::SetResourceFolder("");
        std::filesystem::remove_all(m_folder);
        ControlsTest::TearDown();
    }

    // The main window's loop: accelerators first.
    void Pump(HACCEL table)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A key the table matches is sent to m_window as WM_COMMAND and skips TranslateMessage
            // and dispatch, so it types nothing. Without this continue, Ctrl+N would also type its
            // control character.
            if (TranslateAcceleratorA(m_window, table, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Each key is pumped at once, so the WM_CHAR that TranslateMessage posts is handled before the
    // next step of a case.
    void Key(UINT message, WPARAM key, HACCEL table)
    {
        velor::platform::InjectKey(m_window, message, key);
        Pump(table);
    }

    std::string m_folder;
    HWND m_window = nullptr;
    // An accelerator's wParam is MAKEWPARAM(cmd, 1); the high word 1 marks a command that came
    // from an accelerator.
    std::vector<WPARAM> m_commands;
    std::string m_chars;
};

TEST_F(AccelTest, KeysWithTheirModifiersBecomeCommands)
{
    HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(187));
    ASSERT_NE(table, nullptr);
    // With a null buffer, CopyAcceleratorTableA returns the entry count, here the four lines of
    // the script.
    EXPECT_EQ(CopyAcceleratorTableA(table, nullptr, 0), 4);

    struct Step {
        UINT message;
        WPARAM key;
    };
    const struct {
        const char* what;
        std::vector<Step> keys;
        std::vector<WPARAM> commands;
        std::string typed;
    } cases[] = {
        {"Ctrl+N", {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, kKeyN}, {WM_KEYUP, kKeyN}, {WM_KEYUP, VK_CONTROL}},
         {MAKEWPARAM(100, 1)}, ""},
        {"N alone types", {{WM_KEYDOWN, kKeyN}, {WM_KEYUP, kKeyN}}, {}, "n"},
        {"Ctrl+Shift+N is another key", {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, kKeyN},
                                         {WM_KEYUP, kKeyN}, {WM_KEYUP, VK_SHIFT}, {WM_KEYUP, VK_CONTROL}},
         {}, "\x0e"},  // the control character Ctrl+N types
        {"F5", {{WM_KEYDOWN, kF5}, {WM_KEYUP, kF5}}, {MAKEWPARAM(101, 1)}, ""},
        {"Alt+X", {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, kKeyX}, {WM_SYSKEYUP, kKeyX}, {WM_KEYUP, VK_MENU}},
         {MAKEWPARAM(102, 1)}, ""},
        {"X without Alt types", {{WM_KEYDOWN, kKeyX}, {WM_KEYUP, kKeyX}}, {}, "x"},
        {"the character a", {{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}}, {MAKEWPARAM(103, 1)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both logs are cleared for each case, so a case sees only the results of its own keys.
        m_commands.clear();
        m_chars.clear();
        for (const Step& s : c.keys)
            Key(s.message, s.key, table);
        EXPECT_EQ(m_commands, c.commands);
        EXPECT_EQ(m_chars, c.typed);
    }
    // A second destroy must fail, and TranslateAcceleratorA must reject the freed handle instead
    // of matching F5.
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    MSG msg{m_window, WM_KEYDOWN, kF5, 1, 0, {}};
    EXPECT_FALSE(TranslateAcceleratorA(m_window, table, &msg));  // a destroyed table does nothing
}

TEST_F(AccelTest, TablesFromEntriesAndMissingResources)
{
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(128)), nullptr);
    EXPECT_EQ(GetLastError(), 1814u);  // ERROR_RESOURCE_NAME_NOT_FOUND
    // A null entry array gives no table, even with a count of 1.
    EXPECT_EQ(CreateAcceleratorTableA(nullptr, 1), nullptr);

    ACCEL entries[] = {{FVIRTKEY | FSHIFT, VK_TAB, 7}};
    HACCEL table = CreateAcceleratorTableA(entries, 1);
    ASSERT_NE(table, nullptr);
    ACCEL copy{};
    // Copying one entry back returns the count copied and the command the table was made with.
    EXPECT_EQ(CopyAcceleratorTableA(table, &copy, 1), 1);
    EXPECT_EQ(copy.cmd, 7);
    // FSHIFT makes the entry match only while Shift is down, so Shift is pressed before Tab.
    Key(WM_KEYDOWN, VK_SHIFT, table);
    Key(WM_KEYDOWN, VK_TAB, table);
    Key(WM_KEYUP, VK_SHIFT, table);
    // There is exactly one command: the Shift key messages themselves match nothing in the table.
    EXPECT_EQ(m_commands, (std::vector<WPARAM>{MAKEWPARAM(7, 1)}));
    DestroyAcceleratorTable(table);
}

}  // namespace
