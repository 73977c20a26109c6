// The start pages over HTTP: each folder's page, and clear refusals of everything else.
#include "devserver/start_pages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace devserver {
namespace {

// Sends the request and reads the answer until the server closes.
std::string Ask(uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connect returns this marker instead of an answer, so the last check can tell that
    // nothing listens on the port after Stop.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "(no connection)";
    }
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t n = 0;
    // Reading stops only when recv returns zero or an error, so each case depends on the server
    // closing after its single reply.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

TEST(StartPages, EachFolderHasItsPageAndEverythingElseIsRefused)
{
    StartPages pages;
    std::string error;
    // Port 0 lets the system pick a free port, which Port() then reports.
    ASSERT_TRUE(pages.Start("127.0.0.1", 0, error)) << error;
    struct Case {
        std::string request;
        std::string status;
        std::string bodyHolds;
    };
    // Each case gives a request, the expected status after "HTTP/1.1 ", and a substring the body
    // must contain. An empty bodyHolds always matches, because find("") returns 0.
    const Case cases[] = {
        {"GET /news0/ HTTP/1.1\r\nHost: 127.0.0.1:4080\r\n\r\n", "200 OK", "سرور ۰"},
        {"GET /news3/ HTTP/1.1\r\nHost: 127.0.0.1:4080\r\n\r\n", "200 OK", "href=\"http://127.0.0.1:4080/news3/\""},
        {"GET /news6/index.html HTTP/1.0\r\n\r\n", "200 OK", "سرور ۶"},
        {"GET /news7/ HTTP/1.1\r\n\r\n", "404 Not Found", ""},
        {"GET /news3/other.html HTTP/1.1\r\n\r\n", "404 Not Found", ""},
        {"GET /../etc/passwd HTTP/1.1\r\n\r\n", "404 Not Found", ""},
        {"POST /news1/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "405 Method Not Allowed", ""},
        {"GET /news1/ HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", "431 Request Header Fields Too Large", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        const std::string answer = Ask(pages.Port(), c.request);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 " + c.status);
        const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
        // The header's length must equal the bytes actually received, so the Persian digits count
        // in UTF-8 bytes, not characters.
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
        EXPECT_NE(body.find(c.bodyHolds), std::string::npos) << body;
    }
    // A Host that is not a plain host and port gives no link rather than markup of its making.
    const std::string answer = Ask(pages.Port(), "GET /news2/ HTTP/1.1\r\nHost: x\"><script>\r\n\r\n");
    // A hostile Host header must produce no anchor at all, so neither the injected tag nor a link
    // built from it can appear.
    EXPECT_EQ(answer.find("<script>"), std::string::npos);
    EXPECT_EQ(answer.find("<a "), std::string::npos);
    pages.Stop();
    // Port() still returns the old number after Stop, so a connect there shows whether the
    // listener is closed.
    EXPECT_EQ(Ask(pages.Port(), "GET /news0/ HTTP/1.1\r\n\r\n"), "(no connection)");
}

}  // namespace
}  // namespace devserver
