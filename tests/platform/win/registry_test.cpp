/*
 * Checks the file-backed registry through the Reg* calls. Each test points VELOR_REGISTRY_FILE at
 * a store in a fresh temporary folder, creates or opens keys under the user and machine hives, and
 * writes and reads values through small helpers. The tests check byte-exact data and types, key
 * and value names matched without regard to ASCII case, the two hives kept apart, rewrites seen
 * after reopening, sizes and error codes, and deletion order. They also check that a damaged store
 * reads as empty and is moved aside, and that the default store goes under XDG_CONFIG_HOME with
 * owner-only permissions.
 */
#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test gets its own store file through VELOR_REGISTRY_FILE.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX and creates a folder with a unique name, so runs never share
        // a store.
        char templ[] = "/tmp/velor-reg-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        // The store lives inside m_dir, so TearDown's removal of the folder also takes any
        // ".corrupt" copy with it.
        m_file = m_dir + "/registry";
        ::setenv("VELOR_REGISTRY_FILE", m_file.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("VELOR_REGISTRY_FILE");
        // The single quotes keep the shell from splitting the path; names made from this template
        // contain no quote.
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Any failure is recorded by EXPECT rather than ending the test, and the key then comes back
    // null.
    static HKEY Create(HKEY root, const char* path, DWORD access = KEY_READ | KEY_WRITE)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &key, nullptr), ERROR_SUCCESS);
        return key;
    }
    static void Set(HKEY key, const char* name, DWORD type, const std::string& data)
    {
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())), ERROR_SUCCESS) << name;
    }
    // The value's bytes, or "<missing>".
    static std::string Get(HKEY key, const char* name, DWORD* type = nullptr)
    {
        // The first query passes no buffer and only learns the size, so "<missing>" tells an
        // absent value apart from an empty one, which returns "".
        DWORD size = 0;
        if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
            return "<missing>";
        std::string data(size, '\0');
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<LPBYTE>(data.data()),
                                   &size), ERROR_SUCCESS);
        // The string is trimmed to the size the second query reports.
        data.resize(size);
        return data;
    }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        // A folder that cannot be opened gives an empty list.
        if (DIR* d = ::opendir(m_dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            }
            ::closedir(d);
        }
        // readdir returns entries in no set order, so they are sorted before being compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // m_dir is the temporary folder made in SetUp; m_file is the store path inside it, which is
    // also given to VELOR_REGISTRY_FILE.
    std::string m_dir;
    std::string m_file;
};

TEST_F(RegistryTest, EveryByteValueRoundTrips)
{
    std::string all;
    // all holds each byte from 0 to 255 once, NUL included, so value data cannot be handled as C
    // strings.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);

    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor\\Settings");
    for (int b = 0; b < 256; ++b) {
        std::string name = "v" + std::to_string(b);
        // Odd bytes are stored as REG_SZ and even ones as REG_BINARY, e.g. byte 0 as binary and
        // byte 1 as a string; each value is one byte with no terminator.
        Set(key, name.c_str(), b % 2 ? REG_SZ : REG_BINARY, std::string(1, static_cast<char>(b)));
    }
    Set(key, "SecSettings", REG_SZ, all);
    Set(key, "Empty", REG_SZ, "");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // A new handle reads the file afresh.
    HKEY again = nullptr;
    // This path differs from the created one only in letter case, so key lookup must fold ASCII
    // case.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\QUILLANTRO\\velor\\settings", 0, KEY_READ,
                            &again), ERROR_SUCCESS);
    for (int b = 0; b < 256; ++b) {
        std::string name = "V" + std::to_string(b);  // names fold ASCII letters
        DWORD type = 0;
        EXPECT_EQ(Get(again, name.c_str(), &type), std::string(1, static_cast<char>(b))) << b;
        EXPECT_EQ(type, static_cast<DWORD>(b % 2 ? REG_SZ : REG_BINARY));
    }
    EXPECT_EQ(Get(again, "SecSettings"), all);
    // An empty REG_SZ value must read back as zero bytes, not as missing.
    EXPECT_EQ(Get(again, "Empty"), "");
    RegCloseKey(again);
}

TEST_F(RegistryTest, AValueOnAHiveRootKeepsTheRestOfTheStore)
{
    HKEY settings = Create(HKEY_CURRENT_USER, "Software\\Quillantro\\velor\\Settings");
    // The data keeps its trailing NUL, 5 bytes in all, and all 5 must survive.
    Set(settings, "SecSettings", REG_SZ, std::string("kept\0", 5));
    // A write straight to the hive root must not drop the Settings key written just before it.
    Set(HKEY_CURRENT_USER, "Probe", REG_BINARY, "x");
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Probe"), "x");
    EXPECT_EQ(Get(settings, "SecSettings"), std::string("kept\0", 5));
    RegCloseKey(settings);
}

TEST_F(RegistryTest, TwoKeysInBothHivesStayApart)
{
    HKEY user = Create(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor");
    HKEY machine = Create(HKEY_LOCAL_MACHINE, "Software\\Quillantro\\Velor");
    // A null name and an empty name both address the key's default value; each is read back below
    // with the other form.
    Set(user, nullptr, REG_SZ, std::string("user\0", 5));
    Set(machine, "", REG_SZ, std::string("\\tmp\\Qui1.TMP\0", 14));
    Set(machine, "QuVelor_FNT", REG_EXPAND_SZ, std::string("font\0", 5));
    // The DWORD goes in as its 4 raw bytes; the test expects them back low byte first (0x78
    // first).
    DWORD value = 0x12345678;
    ASSERT_EQ(RegSetValueExA(user, "Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              ERROR_SUCCESS);

    EXPECT_EQ(Get(user, ""), std::string("user\0", 5));
    EXPECT_EQ(Get(machine, nullptr), std::string("\\tmp\\Qui1.TMP\0", 14));
    // The machine key's value must not show through the user key that has the same path.
    EXPECT_EQ(Get(user, "QuVelor_FNT"), "<missing>");
    DWORD type = 0;
    EXPECT_EQ(Get(machine, "qUvElOr_fnt", &type), std::string("font\0", 5));
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(Get(user, "Count", &type), std::string("\x78\x56\x34\x12", 4));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

    // Opening an existing key reports so.
    HKEY same = nullptr;
    DWORD disposition = 0;
    // A path in other letter case, with options 0, still reaches the existing key, and the
    // disposition says it was opened rather than made.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillantro\\Velor", 0, nullptr, 0,
                              KEY_READ, nullptr, &same, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(Get(same, "QuVelor_FNT"), std::string("font\0", 5));
    RegCloseKey(same);
    RegCloseKey(user);
    RegCloseKey(machine);
}

TEST_F(RegistryTest, RewritesAreSeenAfterReopen)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor\\Settings");
    Set(key, "SecSettings", REG_SZ, "first");
    Set(key, "Other", REG_SZ, "kept");
    // The longer second value must fully replace the first, with no part of the old data kept.
    Set(key, "SecSettings", REG_SZ, "second, longer than the first");
    RegCloseKey(key);

    key = Create(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor\\Settings");
    EXPECT_EQ(Get(key, "SecSettings"), "second, longer than the first");
    EXPECT_EQ(Get(key, "Other"), "kept");
    // Setting a value to empty keeps it present with zero bytes.
    Set(key, "SecSettings", REG_SZ, "");
    EXPECT_EQ(Get(key, "SecSettings"), "");
    RegCloseKey(key);

    // Every change replaced the file whole; no temporary file stays behind.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"registry"});
}

TEST_F(RegistryTest, QuerySizesAndErrors)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor");
    Set(key, "Name", REG_SZ, std::string("abcdef\0", 7));

    DWORD size = 0, type = 0;
    // A null buffer only reports the size, 7 bytes with the NUL.
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);
    char small[3] = {'x', 'x', 'x'};
    size = sizeof small;
    // A 3-byte buffer is too small, so the call gives ERROR_MORE_DATA and sets size to the 7 bytes
    // needed.
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<LPBYTE>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nobody", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    // A failed open leaves the output handle null.
    EXPECT_EQ(missing, nullptr);

    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor", 0, KEY_READ, &readOnly),
              ERROR_SUCCESS);
    // A handle opened with only KEY_READ refuses writes, and the stored value stays as it was.
    EXPECT_EQ(RegSetValueExA(readOnly, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("z"), 2),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get(readOnly, "Name"), std::string("abcdef\0", 7));

    // Deleting: values, then keys, never a key that still has subkeys.
    EXPECT_EQ(RegDeleteValueA(key, "Name"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Name"), ERROR_FILE_NOT_FOUND);
    // The parent still has Velor as a subkey, so it cannot be deleted yet; once Velor is gone, the
    // same call succeeds.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quillantro"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quillantro"), ERROR_SUCCESS);
    // key still refers to the deleted Velor key, so a write through it must fail.
    EXPECT_NE(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("z"), 2),
              ERROR_SUCCESS) << "a deleted key takes no values";

    RegCloseKey(readOnly);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Closing the same handle a second time gives ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DamagedFileReadsEmptyAndIsKeptAside)
{
    // Each text must be rejected by the reader: a wrong header, a last line with no newline, a bad
    // hex digit, a value before any key, an unknown hive, an out-of-range number, and raw binary.
    const std::string damaged[] = {
        std::string("not a store at all\n"),
        std::string("VELOR-REGISTRY 1\nK 484b43555c61\nV 6e 1 616263"),  // cut mid-line
        std::string("VELOR-REGISTRY 1\nK 484b43555c61\nV 6e 1 6g\n"),      // bad hex digit
        std::string("VELOR-REGISTRY 1\nV 6e 1 61\n"),                      // value before any key
        std::string("VELOR-REGISTRY 1\nK 5a5a\n"),                         // no such hive
        std::string("VELOR-REGISTRY 1\nK 484b43555c61\nV 6e 99999999999 61\n"),
        std::string("\x00\xFF\x00\x10junk", 8),
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the registry reads them.
        std::ofstream(m_file, std::ios::binary) << text;
        HKEY key = nullptr;
        // A damaged store reads as empty, so even this key is not found.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "a", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

        // Writes after the damage must work and must not overwrite the damaged bytes.
        key = Create(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor");
        Set(key, "After", REG_SZ, "fine");
        EXPECT_EQ(Get(key, "After"), "fine");
        RegCloseKey(key);

        // The damaged bytes are expected unchanged in a file named like the store plus ".corrupt";
        // both files are removed after the check so the next case starts fresh.
        std::ifstream aside(m_file + ".corrupt", std::ios::binary);
        std::stringstream ss;
        ss << aside.rdbuf();
        EXPECT_EQ(ss.str(), text) << "the damaged file is moved aside, not overwritten";
        ::unlink((m_file + ".corrupt").c_str());
        ::unlink(m_file.c_str());
    }
}

TEST_F(RegistryTest, DefaultFileIsUnderTheConfigFolder)
{
    ::unsetenv("VELOR_REGISTRY_FILE");
    // setenv may invalidate the pointer from getenv, so the old value is copied before it is
    // changed.
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved = oldXdg ? oldXdg : "";
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    // With VELOR_REGISTRY_FILE unset, the store is written to velor/registry under
    // XDG_CONFIG_HOME.
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor");
    Set(key, "x", REG_SZ, "y");
    RegCloseKey(key);
    // The environment is restored before any assertion, so a failed ASSERT cannot leave it changed
    // for later tests.
    if (oldXdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");

    struct stat st;
    ASSERT_EQ(::stat((m_dir + "/velor/registry").c_str(), &st), 0);
    // Masking with 077 checks that no group or other permission bits are set.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the store is private to its user";
}

}  // namespace
