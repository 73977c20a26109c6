// One http or https page fetched on a worker thread with libcurl, for the view: through the
// proxy the program's settings hold, bounded in size and time, following no redirect and
// loading nothing the page names. The result is posted to the window that asked; the fetch is
// stopped and its thread joined when the object goes, so a closed window never waits long.
#pragma once

#include "platform/win/winuser.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velor::web {

// The proxy a page goes through, in the kinds the program's settings know. An HTTP proxy is
// asked with CONNECT and never given the user and password (as the program's own links do).
struct WebProxy {
    enum class Kind { None, Socks4, Socks4a, Socks5, Http };
    Kind kind = Kind::None;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
};

struct FetchLimits {
    // A start page is a few kilobytes; anything far bigger is not one.
    std::size_t maxBytes = 1 << 20;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{20000};
};

struct FetchedPage {
    bool ok = false;
    std::string body;         // the page as it came (ok only)
    std::string contentType;  // the server's Content-Type, as it came
    std::string error;        // why it failed, in English, for the trace and the failure page
};

class PageFetch {
public:
    // Starts at once. When the fetch ends, (message, token, 0) is posted to `notify`.
    PageFetch(std::string url, WebProxy proxy, FetchLimits limits, HWND notify, UINT message, WPARAM token);
    ~PageFetch();  // stops the transfer and joins the thread
    PageFetch(const PageFetch&) = delete;
    PageFetch& operator=(const PageFetch&) = delete;

    bool Done() const { return m_done.load(); }
    // The result once Done(); empty before.
    FetchedPage Result() const;

private:
    void Run();

    std::string m_url;
    WebProxy m_proxy;
    FetchLimits m_limits;
    HWND m_notify;
    UINT m_message;
    WPARAM m_token;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    mutable std::mutex m_lock;
    FetchedPage m_result;
    void* m_multi = nullptr;  // the curl multi handle, woken by the destructor
    std::thread m_thread;
};

}  // namespace velor::web
