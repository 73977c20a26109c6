// The proxy protocols' bytes as pure values: requests built from a target and credentials, and
// the handshake as a state machine fed with the proxy's reply bytes. CAsyncProxySocketLayer
// drives it over its socket; tests and the fuzz target drive it directly.
//
// SOCKS4 / SOCKS4A request             SOCKS5 greeting       SOCKS5 user/password
//   +----+----+------+--------+----+     +----+----+-------+   +----+----+------+----+------+
//   | 04 | cmd| port | addr   | 00 |     | 05 | n  | n x m |   | 01 | ul | user | pl | pass |
//   +----+----+------+--------+----+     +----+----+-------+   +----+----+------+----+------+
//   4A: addr 0.0.0.1, then name, 00      m: 00 none, 02 user/password
//
// SOCKS4 reply: 00 5A port addr (8 bytes; 5A = granted)
// SOCKS5 request and reply: 05 cmd|rep 00 atyp addr port; atyp 01 = 4 bytes,
//   03 = length byte + name, 04 = 16 bytes (reply only)
// HTTP: "CONNECT host:port HTTP/1.1" request; the reply's status line must read "HTTP/x 2.."
//   and the reply ends with an empty line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Proxy types, as stored in the setting "ProxyType".
enum {
    PROXYTYPE_NOPROXY = 0,
    PROXYTYPE_SOCKS4 = 1,
    PROXYTYPE_SOCKS4A = 2,
    PROXYTYPE_SOCKS5 = 3,
    PROXYTYPE_HTTP11 = 4,
};

// Status codes reported through OnLayerCallback (type PROXYLAYER_STATUS).
enum {
    PROXYERROR_NOCONN = 1,
    PROXYERROR_REQUESTFAILED = 2,
    PROXYERROR_AUTHTYPEUNKNOWN = 4,
    PROXYERROR_AUTHFAILED = 5,
    PROXYERROR_AUTHNOLOGON = 6,
    PROXYERROR_CANTRESOLVEHOST = 7,
    PROXYSTATUS_LISTENSOCKETCREATED = 8,
};

namespace ProxyWire {

// Replies and requests are bounded: names and credentials by their one-byte length fields,
// the HTTP request by its 4096-byte buffer, the HTTP reply by kMaxHttpReply.
constexpr size_t kMaxHttpRequest = 4096;
constexpr size_t kMaxHttpReply = 8192;
constexpr size_t kMaxSocks4Name = 255;

extern const char kNoValidHttpResponse[];  // "No valid HTTP reponse"

struct Target {
    uint32_t addr = 0;  // network order; 0 when the target is given by name
    uint16_t port = 0;  // host order
    std::string name;   // SOCKS uses it only when addr is 0; HTTP whenever it is given
};

struct Credentials {
    bool use = false;
    std::string user;
    std::string password;
};

std::optional<std::vector<uint8_t>> BuildSocks4Request(uint8_t command, const Target& target);
std::vector<uint8_t> BuildSocks5Greeting(bool withAuthentication);
std::optional<std::vector<uint8_t>> BuildSocks5Auth(const std::string& user,
                                                    const std::string& password);
std::optional<std::vector<uint8_t>> BuildSocks5Request(uint8_t command, const Target& target);
// "%d.%d.%d.%d" of an address in network order.
std::string FormatAddress(uint32_t addr);
std::optional<std::string> BuildHttpConnect(const Target& target, const Credentials& credentials);

class Handshake {
public:
    struct Result {
        enum Kind { Continue, Send, Done, Failed };
        Kind kind = Continue;
        std::vector<uint8_t> send;  // Send: bytes to send, then go on reading
        int status = 0;             // Failed: PROXYERROR_*
        std::string text;           // Failed on HTTP: the reason text
    };

    // Begins a connect through a proxy of the given type (1-4): Send with the first request, or
    // Failed when the request cannot be encoded.
    Result Start(int type, const Target& target, const Credentials& credentials);
    bool Running() const { return running_; }
    int Step() const { return step_; }
    // How many bytes to read next (0 when not running); Feed takes at most that many.
    size_t Wanted() const;
    Result Feed(const uint8_t* data, size_t length);

private:
    Result Fail(int status, std::string text = {});
    Result FeedHttp(const uint8_t* data, size_t length);

    int type_ = 0;
    int step_ = 0;
    bool running_ = false;
    Target target_;
    Credentials credentials_;
    std::vector<uint8_t> reply_;
    size_t expected_ = 0;
    std::string http_;
    bool httpFirstRead_ = true;
};

}  // namespace ProxyWire
