// Helpers of the file link tests: a window that records what a link posts, a temporary folder,
// the packets of the link's wire as strings for a scripted peer.
#pragma once

#include "filetransfer/FileConnector.h"
#include "platform/win/paths.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace velor::test {

struct PostedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A window that owns a link and keeps every message the link posts to it.
class RecordingOwner {
public:
    RecordingOwner()
    {
        HWND hwnd = velor::testing::CreateTestWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) {
            if (m >= WM_FILE_STARTED && m <= WM_FILE_COUNT + kBlackboardMessageOffset)
                posted.push_back({m, w, l});
            return DefWindowProcA(h, m, w, l);
        });
        wnd.Attach(hwnd);
    }
    ~RecordingOwner()
    {
        HWND hwnd = wnd.Detach();
        DestroyWindow(hwnd);
    }
    bool Has(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        for (const PostedMessage& p : posted)
            if (p.message == message && p.wParam == wParam && p.lParam == lParam)
                return true;
        return false;
    }
    int Count(UINT message) const
    {
        int n = 0;
        for (const PostedMessage& p : posted)
            n += p.message == message;
        return n;
    }
    CWnd wnd;
    std::vector<PostedMessage> posted;
};

class TempFolder {
public:
    TempFolder()
    {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("velor-files-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path Path() const { return path_; }
    // The folder the program's way, with a trailing backslash.
    CString ProgramPath(const std::string& sub = "") const
    {
        std::filesystem::path p = sub.empty() ? path_ : path_ / sub;
        std::filesystem::create_directories(p);
        return CString(velor::platform::ShowPath(p.string()).c_str()) + "\\";
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from block to block, so a lost or repeated block shows.
inline std::string PatternBytes(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    std::mt19937 gen(seed);
    for (char& c : s)
        c = (char)gen();
    return s;
}

inline void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline std::string Le32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = (char)((uint32_t)v >> (8 * i));
    return s;
}

inline std::string Packet(WORD kind, const std::string& payload = "")
{
    std::string f;
    f += (char)(payload.size() & 0xff);
    f += (char)(payload.size() >> 8);
    f += (char)(kind & 0xff);
    f += (char)(kind >> 8);
    return f + payload;
}

}  // namespace velor::test
