// The settings map: its stored bytes, its parsing, what cannot be stored, and the answers to
// the server connection's setting requests.
#include "app/SettingsMap.h"

#include "GUIClasses/ARACrypt.h"
#include "network/ServerConnection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// TransformString rewrites the CString in place with a fixed key; the output has the same length
// as the input, as the 34-byte check below shows.
std::string Decipher(std::string text)
{
    CString data(text);
    ARACrypt crypt;
    crypt.TransformString("Tolvenar", data);
    return data.str();
}

std::string Encipher(const std::string& text) { return Decipher(text); }  // a stream cipher

// Each test gets its own profile store and an application under the maker's key.
class SettingsMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char dir[] = "/tmp/velor-settings-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // The variable points the registry at a file inside this test's own temporary folder, so
        // no two tests share stored values.
        setenv("VELOR_REGISTRY_FILE", (m_dir + "/registry").c_str(), 1);
        m_app = std::make_unique<CWinApp>("Velor");
        m_app->SetRegistryKey("Quillantro");
    }
    void TearDown() override
    {
        // The application goes first, while the registry file still exists, then the variable and
        // the folder.
        m_app.reset();
        unsetenv("VELOR_REGISTRY_FILE");
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)!system(cmd.c_str());
    }

    // The raw bytes of the stored value (terminator included) and its type.
    std::string StoredBytes(DWORD* pType = nullptr)
    {
        HKEY key = nullptr;
        // The path is built from the registry key and application name set in SetUp plus the
        // section name used by WriteProfileString.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillantro\\Velor\\Settings", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return "<no key>";
        DWORD type = 0, size = 0;
        std::string bytes;
        // A first query with no buffer returns the type and size; the second fills a buffer of
        // exactly that size.
        if (RegQueryValueExA(key, "SecSettings", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            bytes.resize(size);
            RegQueryValueExA(key, "SecSettings", nullptr, &type,
                             reinterpret_cast<BYTE*>(bytes.data()), &size);
        } else {
            bytes = "<no value>";
        }
        RegCloseKey(key);
        if (pType)
            *pType = type;
        return bytes;
    }

    void Store(const std::string& plain)
    {
        std::string cipher = Encipher(plain);
        // WriteProfileString takes a C string, so a zero byte in the cipher would cut the stored
        // value short.
        ASSERT_EQ(cipher.find('\0'), std::string::npos) << "pick a text without a zero";
        ASSERT_TRUE(m_app->WriteProfileString("Settings", "SecSettings", cipher.c_str()));
    }

    std::string m_dir;
    std::unique_ptr<CWinApp> m_app;
};

TEST_F(SettingsMapTest, StoredBytesOfTwoSettings)
{
    CSettingsMap settings;
    settings.SetSetting("ali", "LastUser");
    settings.SetSetting("2", "LastSelectedServer");

    const std::string plain = "LastSelectedServer#2$LastUser#ali$";
    ASSERT_EQ(plain.size(), 34u);
    // These 34 bytes under the settings key, enciphered once and kept here, so that a change of
    // the cipher, the key or the stored form shows.
    const unsigned char golden[] = {
        0x66, 0xad, 0xcb, 0x12, 0xba, 0x6d, 0x59, 0xe5, 0x06, 0x5d, 0xaa, 0xaa,
        0x46, 0xe4, 0x63, 0x39, 0x70, 0x10, 0xcf, 0xdb, 0xd9, 0x76, 0xbc, 0xc3,
        0xb5, 0x85, 0x77, 0x7a, 0x56, 0x31, 0x6f, 0x9f, 0x7f, 0x37,
    };
    std::string expected(reinterpret_cast<const char*>(golden), sizeof golden);
    EXPECT_EQ(expected, Encipher(plain));

    DWORD type = 0;
    std::string stored = StoredBytes(&type);
    // The stored size includes the terminator, so 35 bytes come back, and the last one is stripped
    // before deciphering.
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(stored, expected + std::string(1, '\0'));
    EXPECT_EQ(Decipher(stored.substr(0, stored.size() - 1)), plain);
}

TEST_F(SettingsMapTest, EverySetRewritesTheWholeValue)
{
    CSettingsMap settings;
    settings.SetSetting("x", "B");
    // Names come out in map order, so "A" comes before "B" in the second check even though it was
    // set later.
    EXPECT_EQ(Decipher(m_app->GetProfileString("Settings", "SecSettings").str()), "B#x$");
    settings.SetSetting("y", "A");
    EXPECT_EQ(Decipher(m_app->GetProfileString("Settings", "SecSettings").str()), "A#y$B#x$");
    settings.SetSetting(nullptr, "B");  // null is stored as ""
    EXPECT_EQ(Decipher(m_app->GetProfileString("Settings", "SecSettings").str()), "A#y$B#$");
    BOOL absent = TRUE;
    // An empty value still counts as present, so absent is cleared.
    EXPECT_EQ(settings.GetSetting("B", &absent), "");
    EXPECT_FALSE(absent);
}

TEST_F(SettingsMapTest, LoadParsesTheStoredText)
{
    struct Case {
        const char* name;
        std::string stored;
        std::vector<std::pair<std::string, std::string>> pairs;  // in map order
    };
    // Each pair ends at '$' and text after the last '$' is dropped; the name ends at the first
    // '#', so "P#a#b#$" gives P with "a#b#". Map order compares bytes: 'B' (0x42) comes before 'a'
    // (0x61) and 'b' (0x62).
    const Case cases[] = {
        {"empty store", "", {}},
        {"one pair", "LastUser#ali$", {{"LastUser", "ali"}}},
        {"missing last dollar", "A#1$B#2", {{"A", "1"}}},
        {"name without hash", "A#1$trailing", {{"A", "1"}}},
        {"hash inside a value", "P#a#b#$Q#$", {{"P", "a#b#"}, {"Q", ""}}},
        {"duplicate names: the later wins", "A#1$A#2$", {{"A", "2"}}},
        {"byte order, not case order", "b#1$B#2$a#3$", {{"B", "2"}, {"a", "3"}, {"b", "1"}}},
        {"empty name", "#v$", {{"", "v"}}},
        {"Latin-1 bytes", "N#\xe1\xc7\x80$", {{"N", "\xe1\xc7\x80"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same stored value, and a fresh map loads it.
        Store(c.stored);
        CSettingsMap settings;
        settings.Load();
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& [name, value] : settings.GetMap())
            got.emplace_back(name.str(), value.str());
        EXPECT_EQ(got, c.pairs);
    }
}

TEST_F(SettingsMapTest, MissingValueGivesAnEmptyMap)
{
    CSettingsMap settings;
    settings.Load();
    EXPECT_TRUE(settings.GetMap().empty());
    BOOL absent = FALSE;
    EXPECT_EQ(settings.GetSetting("LastSelectedServer", &absent), "");
    EXPECT_TRUE(absent);
}

TEST_F(SettingsMapTest, SaveAndLoadKeepEveryValue)
{
    CSettingsMap settings;
    // A '#' inside a value survives the round trip because only the first '#' of a pair ends the
    // name.
    settings.SetSetting("a#b", "ProxyPassword");
    settings.SetSetting("", "LastUser");
    settings.SetSetting("\x01\xff\x80 ;", "Other");
    CSettingsMap loaded;
    loaded.Load();
    EXPECT_EQ(loaded.GetMap(), settings.GetMap());
}

TEST_F(SettingsMapTest, DollarValueIsKeptForTheSessionButNotStored)
{
    CSettingsMap settings;
    std::vector<std::string> told;
    settings.SetUnstorableNotice([&](const CString& name) { told.push_back(name.str()); });
    settings.SetSetting("ali", "LastUser");
    settings.SetSetting("pa$$", "LastPassword");
    settings.SetSetting("x$y", "ProxyPassword");
    // Told once, for the first one.
    EXPECT_EQ(told, std::vector<std::string>{"LastPassword"});
    EXPECT_TRUE(settings.HasUnstorableValue());
    EXPECT_EQ(settings.GetSetting("LastPassword"), "pa$$");
    // The stored text leaves both out; the rest stays readable.
    EXPECT_EQ(Decipher(m_app->GetProfileString("Settings", "SecSettings").str()), "LastUser#ali$");
    CSettingsMap loaded;
    loaded.Load();
    BOOL absent = FALSE;
    loaded.GetSetting("LastPassword", &absent);
    EXPECT_TRUE(absent);
    EXPECT_EQ(loaded.GetSetting("LastUser"), "ali");
}

TEST_F(SettingsMapTest, ConnectionRequestsReadAndWrite)
{
    CSettingsMap settings;
    ConnectionWriteSettingStruct write = {"ProxyHost", "proxy.example"};
    // The LPARAM carries a pointer to the request; a write both updates the map and rewrites the
    // stored value.
    settings.OnWriteSettingEvent((LPARAM)&write);
    EXPECT_EQ(settings.GetSetting("ProxyHost"), "proxy.example");
    EXPECT_EQ(Decipher(m_app->GetProfileString("Settings", "SecSettings").str()),
              "ProxyHost#proxy.example$");

    ConnectionReadSettingStruct read = {"ProxyHost", nullptr};
    // A found value comes back as a new copy the caller frees with LocalFree; an unknown name
    // leaves out null.
    settings.OnReadSettingEvent((LPARAM)&read);
    ASSERT_NE(read.out, nullptr);
    EXPECT_STREQ(read.out, "proxy.example");
    LocalFree(read.out);

    ConnectionReadSettingStruct missing = {"ProxyPort", nullptr};
    settings.OnReadSettingEvent((LPARAM)&missing);
    EXPECT_EQ(missing.out, nullptr);

    // An empty value is a value: an empty copy, not NULL.
    ConnectionWriteSettingStruct empty = {"ProxyUsername", ""};
    settings.OnWriteSettingEvent((LPARAM)&empty);
    ConnectionReadSettingStruct readEmpty = {"ProxyUsername", nullptr};
    settings.OnReadSettingEvent((LPARAM)&readEmpty);
    ASSERT_NE(readEmpty.out, nullptr);
    EXPECT_STREQ(readEmpty.out, "");
    LocalFree(readEmpty.out);
}

}  // namespace
