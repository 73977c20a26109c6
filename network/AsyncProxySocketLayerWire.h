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
//
// Every byte and length of these layouts is named below.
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

// The protocols' bytes.
constexpr uint8_t kSocks4Version = 0x04;
constexpr uint8_t kSocks4ReplyVersion = 0x00;
constexpr uint8_t kSocks4Granted = 0x5A;
constexpr uint8_t kSocks4EmptyUserId = 0x00;    // the user id's terminator, as the name's
constexpr uint8_t kSocks4aNameFollows[4] = {0, 0, 0, 1};  // the address 0.0.0.1
constexpr uint8_t kSocksCommandConnect = 0x01;
constexpr uint8_t kSocksCommandBind = 0x02;
constexpr uint8_t kSocks5Version = 0x05;
constexpr uint8_t kSocks5MethodNone = 0x00;
constexpr uint8_t kSocks5MethodUserPassword = 0x02;
constexpr uint8_t kSocks5AuthVersion = 0x01;
constexpr uint8_t kSocks5AuthGranted = 0x00;
constexpr uint8_t kSocks5Succeeded = 0x00;
constexpr uint8_t kSocks5Reserved = 0x00;
constexpr uint8_t kSocks5AddressIPv4 = 0x01;
constexpr uint8_t kSocks5AddressName = 0x03;
constexpr uint8_t kSocks5AddressIPv6 = 0x04;

// Reply lengths. A SOCKS5 reply is read in two parts: its head, up to the first byte of the
// address (which, for a name, is the name's length), then the rest.
constexpr size_t kSocks4ReplyLength = 8;
constexpr size_t kSocks5MethodReplyLength = 2;
constexpr size_t kSocks5AuthReplyLength = 2;
constexpr size_t kSocks5ReplyHeadLength = 5;
constexpr size_t kSocks5ReplyIPv4Length = 10;
constexpr size_t kSocks5ReplyIPv6Length = 22;
constexpr size_t kSocks5ReplyNameLengthBase = 7;  // plus the name's length
// An HTTP reply is read 8 bytes first, then byte by byte, so nothing behind it is taken.
constexpr size_t kHttpFirstRead = 8;

// Replies and requests are bounded: names and credentials by their one-byte length fields,
// the HTTP request by its 4096-byte buffer, the HTTP reply by kMaxHttpReply.
constexpr size_t kMaxHttpRequest = 4096;
constexpr size_t kMaxHttpReply = 8192;
constexpr size_t kMaxSocksName = 255;
constexpr size_t kMaxSocks5Credential = 255;

// The reason text of an HTTP proxy whose reply could not be read as one.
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

    // What the handshake waits for.
    enum class Stage {
        Idle,             // not started
        Socks4Reply,      // the answer to a SOCKS4 or SOCKS4A request
        Socks5Method,     // the method the SOCKS5 proxy chose from the greeting
        Socks5Auth,       // the answer to the user name and password
        Socks5ReplyHead,  // the head of the answer to the request (it tells the length)
        Socks5ReplyRest,  // the rest of that answer
        HttpReply,        // the status line and headers, up to the empty line
        Done,
        Failed,
    };

    // Begins a connect through a proxy of the given type (1-4): Send with the first request, or
    // Failed when the request cannot be encoded.
    Result Start(int type, const Target& target, const Credentials& credentials);
    Stage GetStage() const { return stage_; }
    bool Running() const;
    // How many bytes to read next (0 when not running); Feed takes at most that many.
    size_t Wanted() const;
    Result Feed(const uint8_t* data, size_t length);

private:
    // Every change of stage goes through here; a stage that waits for a new reply starts it
    // empty and waits for replyLength bytes of it.
    void SetStage(Stage next, size_t replyLength = 0);
    Result Fail(int status, std::string text = {});
    // Send with the bytes, then wait in `next` for its reply.
    Result SendAndAwait(std::vector<uint8_t> bytes, Stage next, size_t replyLength = 0);
    Result Succeed();
    Result SendSocks5Request();
    Result OnSocks4Reply();
    Result OnSocks5Method();
    Result OnSocks5Auth();
    Result OnSocks5ReplyHead();
    Result FeedHttp(const uint8_t* data, size_t length);

    int type_ = 0;
    Stage stage_ = Stage::Idle;
    Target target_;
    Credentials credentials_;
    std::vector<uint8_t> reply_;
    size_t expected_ = 0;
    std::string http_;
};

}  // namespace ProxyWire
