/*
 * Serves the start pages over plain HTTP on a thread of its own. Start binds a blocking IPv4
 * listener and opens a wake pipe, then starts Run, which polls both, accepts one connection at a
 * time and passes it to ServeOne. ServeOne reads the request head under a deadline, picks a folder
 * from the path and writes one answer; Run then closes the socket. Stop writes a byte into the
 * pipe, which both Run's poll and ServeOne's poll watch, so the thread returns and is joined
 * before any descriptor is closed.
 */
#include "devserver/start_pages.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace devserver {

namespace {

// The buffered head may reach 8192 bytes; the check follows each append, so a 2048-byte read that
// takes it past this gets the 431 answer.
constexpr size_t kMaxRequestHead = 8 * 1024;
// The deadline covers the whole head, not each read: a client sending a byte at a time is still
// cut off two seconds after its first poll.
constexpr int kRequestTimeoutMs = 2000;

// Content-Length counts bytes, so the UTF-8 Persian body is measured correctly.
std::string Answer(const std::string& status, const std::string& type, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
}

// "/news3/" or "/news3/index.html": 3; anything else -1.
int FolderOf(const std::string& path)
{
    // Only digits 0 to 6 pass, one per folder: "/news7/" and "/news3" (six characters) both give
    // -1.
    if (path.size() < 7 || path.compare(0, 5, "/news") != 0 || path[5] < '0' || path[5] > '6' || path[6] != '/')
        return -1;
    const std::string rest = path.substr(7);
    // The rest must match exactly, so "/news3/?a" or "/news3/INDEX.html" give -1.
    return (rest.empty() || rest == "index.html") ? path[5] - '0' : -1;
}

// Loops over partial sends and gives up on an error or a zero return, leaving the answer cut
// short; MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
void WriteAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// The Host header's value when it is a plain host[:port] (letters, digits, '.', '-', ':', '[',
// ']'); empty otherwise, and then the page holds no link to itself.
std::string HostOf(const std::string& head)
{
    size_t at = 0;
    // The search starts after the first CRLF, so the request line is never read as a header, and
    // only the first Host line counts.
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (head.size() - at >= 5 && ::strncasecmp(head.c_str() + at, "host:", 5) == 0) {
            const size_t end = head.find("\r\n", at);
            std::string value = head.substr(at + 5, end - at - 5);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of(' ') + 1);
            if (value.empty() || value.size() > 255)
                return {};
            // The character list keeps the value from ending the href attribute it is pasted into.
            for (const char c : value)
                if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(".-:[]", c))
                    return {};
            return value;
        }
    }
    return {};
}

}  // namespace

// The Persian digit and the link's ASCII index come from the same clamped index: an index of 9
// gives page 0 and "/news0/".
std::string StartPageHtml(int index, const std::string& host)
{
    // Persian digits for the server's number, as a reader expects them in Persian text.
    static const char* const kDigits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶"};
    index = index < 0 || index >= kStartPageFolders ? 0 : index;
    const std::string number = kDigits[index];
    return "<html dir=\"rtl\"><head><meta charset=\"utf-8\"><title>news</title></head>"
           "<body bgcolor=\"#F4F7F2\">"
           "<p><font size=\"5\" color=\"#2F5A35\">خبرهای امروز</font></p>"
           "<p>به ولور خوش آمدید. این صفحه آغاز سرور " + number + " است.</p>"
           "<p>دوستان خود را از فهرست سمت راست پنجره اصلی انتخاب کنید و برای آنها پیام بفرستید.</p>"
           "<p>پیامهایی که در نبود شما رسیده است پس از ورود نشان داده می شود.</p>"
           + (host.empty() ? std::string()
                           : "<p><a href=\"http://" + host + "/news" + std::to_string(index) +
                                 "/\">این صفحه در مرورگر</a></p>") +
           "</body></html>";
}

// Stop joins the thread before the members it uses are destroyed.
StartPages::~StartPages() { Stop(); }

// On any failure Stop closes what was opened; with port 0, m_port takes the port the kernel chose
// before the thread starts.
bool StartPages::Start(const std::string& bindAddress, uint16_t port, std::string& error)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
        error = "start pages: not an IPv4 address: " + bindAddress;
        return false;
    }
    // The listener is blocking; Run only accepts after poll reports it readable.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (m_listen < 0 || ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 16) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        error = "start pages: cannot listen on " + bindAddress + ":" + std::to_string(port) + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void StartPages::Stop()
{
    // The byte is never drained, so the pipe stays readable and wakes both Run's poll and
    // ServeOne's poll.
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)!::write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    // Descriptors are closed after the join and reset to -1, so a second Stop from the destructor
    // closes nothing twice.
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

void StartPages::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked before accept, so a connection waiting at stop time gets no
        // answer.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Requests are served one after another; a slow client can hold the others back for up to
        // two seconds.
        ServeOne(fd);
        ::close(fd);
    }
}

void StartPages::ServeOne(int fd)
{
    std::string head;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0 || fds[1].revents)
            return;  // too slow, or the server stops: closed without an answer
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
        if (head.size() > kMaxRequestHead) {
            WriteAll(fd, Answer("431 Request Header Fields Too Large", "text/plain", "request head too large\n"));
            ++m_served;
            return;
        }
    }
    // "GET /news2/ HTTP/1.1" gives method "GET" and path "/news2/"; a line with no second space
    // gives an empty path, answered with 404.
    const std::string line = head.substr(0, head.find("\r\n"));
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    const std::string method = line.substr(0, first);
    const std::string path = second == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
    std::string answer;
    // The method check is exact and case-sensitive, so HEAD also gets 405.
    if (method != "GET")
        answer = Answer("405 Method Not Allowed", "text/plain", "only GET\n");
    else if (const int folder = FolderOf(path); folder >= 0)
        answer = Answer("200 OK", "text/html; charset=utf-8", StartPageHtml(folder, HostOf(head)));
    else
        answer = Answer("404 Not Found", "text/plain", "no such page\n");
    // Counted after the write whether or not every byte went out.
    WriteAll(fd, answer);
    ++m_served;
}

}  // namespace devserver
