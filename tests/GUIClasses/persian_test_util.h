// Small helpers shared by the Persian text tests: Windows-1256 letters by name, font codes by
// key, running an outside tool (iconv, fribidi, python3) and bytes of a text.
#pragma once

#include "GUIClasses/FarsiTables.h"
#include "platform/framework/cstring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace persian_test {

// Windows-1256 bytes of the letters the tests spell words with.
inline constexpr char kAlef = '\xC7', kBe = '\xC8', kPe = '\x81', kTe = '\xCA', kDal = '\xCF',
                      kRe = '\xD1', kSin = '\xD3', kEyn = '\xDA', kKeheh = '\x98',
                      kArabicKaf = '\xDF', kGaf = '\x90', kLam = '\xE1', kMim = '\xE3',
                      kNun = '\xE4', kVav = '\xE6', kHeh = '\xE5', kYe = '\xED',
                      kAlefMadda = '\xC2';

// The font code of a letter's form, found through the key that types it.
inline BYTE Code(char key, int form)
{
    const char* hit = std::strchr(g_szFarsiKeys, key);
    EXPECT_NE(hit, nullptr) << "no key " << key;
    return hit ? g_FarsiForms[form][hit - g_szFarsiKeys] : 0;
}
inline BYTE Unjoined(char key) { return Code(key, FARSI_FORM_UNJOINED); }

inline CString Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return CString(s);
}
inline CString Bytes(const std::string& s) { return CString(s); }

// Hex dump for failure messages.
inline std::string Hex(const std::string& s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}
inline std::string Hex(const CString& s) { return Hex(s.str()); }

// UTF-8 to code points and back (the corpus files are UTF-8).
inline std::u32string DecodeUtf8(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

inline std::string EncodeUtf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

inline std::string SourceDir()
{
    const char* dir = std::getenv("VELOR_SOURCE_DIR");
    return dir ? dir : "";
}

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& contents)
    {
        char pattern[] = "/tmp/velor-persian-XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "";
        m_path = m_dir + "/data";
        std::ofstream(m_path, std::ios::binary) << contents;
    }
    ~TempFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir, m_path;
};

// Runs a shell command (arguments are our own fixed texts and temporary paths) and returns its
// standard output; status receives the exit status.
inline std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    int rc = pclose(pipe);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline bool HaveTool(const std::string& name)
{
    int status = 0;
    RunCommand("command -v " + name + " >/dev/null 2>&1", status);
    return status == 0;
}

}  // namespace persian_test
