// The start pages of the development server: seven small Persian pages over HTTP, one folder per
// server of the client's login list ("news0/" ... "news6/"), on a port of their own. The client
// shows the page of its server once per user and day after sign-in.
//
// One thread serves one request at a time: each connection sends one GET (the head at most
// 8 KiB, within two seconds) and gets one answer, then it is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace devserver {

inline constexpr int kStartPageFolders = 7;

// The page of a folder index (0-6; any other counts as 0), UTF-8, with its Persian text and
// the index in it; with a host ("127.0.0.1:4080"), also a link to the page itself, for the
// desktop's browser.
std::string StartPageHtml(int index, const std::string& host);

class StartPages {
public:
    StartPages() = default;
    ~StartPages();
    StartPages(const StartPages&) = delete;
    StartPages& operator=(const StartPages&) = delete;

    // Listens on the address and port (0: a free one); false with the reason when it cannot.
    bool Start(const std::string& bindAddress, uint16_t port, std::string& error);
    void Stop();
    uint16_t Port() const { return m_port; }
    // Requests answered so far (any status), for tests.
    int Served() const { return m_served.load(); }

private:
    void Run();
    void ServeOne(int fd);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<int> m_served{0};
    std::thread m_thread;
};

}  // namespace devserver
