/*
 * Encodes the SOCKS4, SOCKS4A, SOCKS5 and HTTP CONNECT requests as byte vectors and runs the proxy
 * handshake as a state machine that never touches a socket. Start picks the protocol and returns
 * the first request. The caller then asks Wanted how many bytes to read and hands them to Feed,
 * which answers Continue, bytes to send, Done or Failed. Each stage change goes through SetStage,
 * which sets how many reply bytes the next stage waits for and which buffers it keeps.
 */
#include "network/AsyncProxySocketLayerWire.h"

#include "network/Base64Coding.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace ProxyWire {

const char kNoValidHttpResponse[] = "No valid HTTP reponse";

namespace {

void PutPort(std::vector<uint8_t>& out, uint16_t port)
{
    // Big-endian, as the protocols send it: port 1080 becomes 0x04 0x38.
    out.push_back((uint8_t)(port >> 8));
    out.push_back((uint8_t)(port & 0xff));
}

void PutAddr(std::vector<uint8_t>& out, uint32_t addrNetworkOrder)
{
    // The address is already in network order, so its bytes are copied in memory order.
    const auto* b = reinterpret_cast<const uint8_t*>(&addrNetworkOrder);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

std::string FormatAddress(uint32_t addr)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

std::optional<std::vector<uint8_t>> BuildSocks4Request(uint8_t command, const Target& target)
{
    std::vector<uint8_t> out{kSocks4Version, command};
    PutPort(out, target.port);
    // A known address gives the 9-byte SOCKS4 form: version, command, two port bytes, four address
    // bytes and the empty user id.
    if (target.addr) {
        PutAddr(out, target.addr);
        out.push_back(kSocks4EmptyUserId);
        return out;
    }
    // A name must be non-empty, fit the length limit and hold no NUL, since a NUL would end it
    // early on the wire.
    if (target.name.empty() || target.name.size() > kMaxSocksName ||
        target.name.find('\0') != std::string::npos)
        return std::nullopt;
    // SOCKS4A form: the placeholder address, the empty user id, then the name and its 0.
    out.insert(out.end(), std::begin(kSocks4aNameFollows), std::end(kSocks4aNameFollows));
    out.push_back(kSocks4EmptyUserId);
    out.insert(out.end(), target.name.begin(), target.name.end());
    out.push_back(0);  // the name's terminator
    return out;
}

std::vector<uint8_t> BuildSocks5Greeting(bool withAuthentication)
{
    // Offers either no authentication alone or both no authentication and user/password; the proxy
    // picks one.
    if (withAuthentication)
        return {kSocks5Version, 2, kSocks5MethodNone, kSocks5MethodUserPassword};
    return {kSocks5Version, 1, kSocks5MethodNone};
}

std::optional<std::vector<uint8_t>> BuildSocks5Auth(const std::string& user,
                                                    const std::string& password)
{
    // Each length must fit its one-byte field; empty values are allowed and send a length of 0.
    if (user.size() > kMaxSocks5Credential || password.size() > kMaxSocks5Credential)
        return std::nullopt;
    std::vector<uint8_t> out{kSocks5AuthVersion, (uint8_t)user.size()};
    out.insert(out.end(), user.begin(), user.end());
    out.push_back((uint8_t)password.size());
    out.insert(out.end(), password.begin(), password.end());
    return out;
}

std::optional<std::vector<uint8_t>> BuildSocks5Request(uint8_t command, const Target& target)
{
    std::vector<uint8_t> out{kSocks5Version, command, kSocks5Reserved};
    // For example, the name "a.b" with port 80 gives 05 01 00 03 03 'a' '.' 'b' 00 50, which is 10
    // bytes.
    if (target.addr) {
        out.push_back(kSocks5AddressIPv4);
        PutAddr(out, target.addr);
    } else {
        if (target.name.empty() || target.name.size() > kMaxSocksName)
            return std::nullopt;
        out.push_back(kSocks5AddressName);
        out.push_back((uint8_t)target.name.size());
        out.insert(out.end(), target.name.begin(), target.name.end());
    }
    PutPort(out, target.port);
    return out;
}

std::optional<std::string> BuildHttpConnect(const Target& target, const Credentials& credentials)
{
    std::string host = target.name.empty() ? FormatAddress(target.addr) : target.name;
    // A CR or LF in the host would end the request line early, so such a host is refused.
    if (host.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    std::string port = std::to_string(target.port);
    std::string request = "CONNECT " + host + ":" + port + " HTTP/1.1\r\nHost: " + host + ":" +
                          port + "\r\n";
    if (credentials.use) {
        std::string plain = credentials.user + ":" + credentials.password;
        std::string encoded;
        // One header line: a line break inside a header value would end the header early.
        CBase64Coding().Encode(plain.data(), plain.size(), encoded, false);
        // The same Basic credentials go into both headers.
        request += "Authorization: Basic " + encoded + "\r\nProxy-Authorization: Basic " +
                   encoded + "\r\n";
    }
    request += "\r\n";
    // The limit counts the finished request, including its closing empty line.
    if (request.size() >= kMaxHttpRequest)
        return std::nullopt;
    return request;
}

void Handshake::SetStage(Stage next, size_t replyLength)
{
    stage_ = next;
    // The rest of a SOCKS5 reply is read behind its head; every other stage waits for a reply
    // of its own.
    if (next != Stage::Socks5ReplyRest)
        reply_.clear();
    // For Socks5ReplyRest, replyLength is the length of the whole reply, head included, because
    // the head's bytes stay in reply_.
    expected_ = replyLength;
    if (next == Stage::Done || next == Stage::Failed) {
        reply_.clear();
        http_.clear();
    }
}

bool Handshake::Running() const
{
    // Idle, Done and Failed count as not running; every other stage is waiting for bytes.
    return stage_ != Stage::Idle && stage_ != Stage::Done && stage_ != Stage::Failed;
}

Handshake::Result Handshake::Fail(int status, std::string text)
{
    SetStage(Stage::Failed);
    Result r;
    r.kind = Result::Failed;
    r.status = status;
    r.text = std::move(text);
    return r;
}

Handshake::Result Handshake::SendAndAwait(std::vector<uint8_t> bytes, Stage next,
                                          size_t replyLength)
{
    SetStage(next, replyLength);
    Result r;
    r.kind = Result::Send;
    r.send = std::move(bytes);
    return r;
}

Handshake::Result Handshake::Succeed()
{
    SetStage(Stage::Done);
    Result r;
    r.kind = Result::Done;
    return r;
}

Handshake::Result Handshake::Start(int type, const Target& target, const Credentials& credentials)
{
    // The inputs are copied, so later stages such as the SOCKS5 authentication and request can use
    // them after the caller's objects are gone.
    type_ = type;
    target_ = target;
    credentials_ = credentials;
    // http_ is reset here and reply_ by SetStage, so a Handshake can be started again after it has
    // ended.
    http_.clear();
    switch (type) {
    case PROXYTYPE_SOCKS4:
    // Both types share the builder; whether the address is set, not the type, decides between the
    // SOCKS4 and SOCKS4A form.
    case PROXYTYPE_SOCKS4A: {
        auto request = BuildSocks4Request(kSocksCommandConnect, target);
        if (!request)
            return Fail(PROXYERROR_REQUESTFAILED);
        return SendAndAwait(std::move(*request), Stage::Socks4Reply, kSocks4ReplyLength);
    }
    case PROXYTYPE_SOCKS5:
        // SOCKS5 starts with the greeting alone; the request follows once the proxy has chosen a
        // method.
        return SendAndAwait(BuildSocks5Greeting(credentials.use), Stage::Socks5Method,
                            kSocks5MethodReplyLength);
    case PROXYTYPE_HTTP11: {
        auto request = BuildHttpConnect(target, credentials);
        if (!request)
            return Fail(PROXYERROR_REQUESTFAILED, kNoValidHttpResponse);
        // An HTTP reply has no fixed length, so replyLength stays 0 and FeedHttp decides when it
        // ends.
        return SendAndAwait(std::vector<uint8_t>(request->begin(), request->end()),
                            Stage::HttpReply);
    }
    default:
        // An unknown type, PROXYTYPE_NOPROXY included, fails at once.
        return Fail(PROXYERROR_REQUESTFAILED);
    }
}

size_t Handshake::Wanted() const
{
    if (!Running())
        return 0;
    if (stage_ == Stage::HttpReply)
        return http_.empty() ? kHttpFirstRead : 1;
    // For example, a SOCKS4 reply expects 8 bytes; with 3 received, 5 are wanted.
    return expected_ - reply_.size();
}

Handshake::Result Handshake::FeedHttp(const uint8_t* data, size_t length)
{
    http_.append(reinterpret_cast<const char*>(data), length);
    static const char kPrefix[] = "HTTP/";
    // With fewer than 5 bytes only what has arrived is compared, so "HT" still passes while "HX"
    // fails at once.
    const size_t prefix = std::min<size_t>(http_.size(), sizeof kPrefix - 1);
    if (http_.compare(0, prefix, kPrefix, prefix) != 0)
        return Fail(PROXYERROR_REQUESTFAILED, kNoValidHttpResponse);
    size_t lineEnd = http_.find("\r\n");
    if (lineEnd != std::string::npos) {
        // "HTTP/x.y 2xx ...": the status code begins after the first blank.
        size_t blank = http_.find(' ');
        // For example, "HTTP/1.1 200 OK" has its first blank at index 8 and '2' at index 9;
        // "HTTP/1.1 407 Proxy Authentication Required" fails with that line as the text.
        if (blank == std::string::npos || blank > lineEnd || http_[blank + 1] != '2')
            return Fail(PROXYERROR_REQUESTFAILED, http_.substr(0, lineEnd));
    }
    // Because bytes arrive one at a time after the first 8, this check sees the empty line as soon
    // as its last byte arrives.
    if (http_.size() >= 4 && http_.compare(http_.size() - 4, 4, "\r\n\r\n") == 0)
        return Succeed();
    if (http_.size() >= kMaxHttpReply) {
        // Headers without end: the status line (checked above) says what the proxy meant.
        return Fail(PROXYERROR_REQUESTFAILED,
                    lineEnd == std::string::npos ? std::string(kNoValidHttpResponse)
                                                 : http_.substr(0, lineEnd));
    }
    // Continue: keep reading.
    return {};
}

Handshake::Result Handshake::SendSocks5Request()
{
    // Uses the stored target, so it serves both the path without authentication and the
    // authenticated one.
    auto request = BuildSocks5Request(kSocksCommandConnect, target_);
    if (!request)
        return Fail(PROXYERROR_REQUESTFAILED);
    return SendAndAwait(std::move(*request), Stage::Socks5ReplyHead, kSocks5ReplyHeadLength);
}

Handshake::Result Handshake::OnSocks4Reply()
{
    // Only the version and status bytes are checked; the port and address that follow are ignored.
    if (reply_[0] != kSocks4ReplyVersion || reply_[1] != kSocks4Granted)
        return Fail(PROXYERROR_REQUESTFAILED);
    return Succeed();
}

Handshake::Result Handshake::OnSocks5Method()
{
    if (reply_[0] != kSocks5Version)
        return Fail(PROXYERROR_REQUESTFAILED);
    // When no authentication is chosen the request goes out at once, even if credentials were
    // offered.
    if (reply_[1] == kSocks5MethodNone)
        return SendSocks5Request();
    if (reply_[1] != kSocks5MethodUserPassword)
        return Fail(PROXYERROR_AUTHTYPEUNKNOWN);
    if (!credentials_.use)
        return Fail(PROXYERROR_AUTHNOLOGON);
    // Credentials longer than their one-byte length fields can never be sent: the proxy
    // cannot accept them, so authentication fails.
    auto auth = BuildSocks5Auth(credentials_.user, credentials_.password);
    if (!auth)
        return Fail(PROXYERROR_AUTHFAILED);
    return SendAndAwait(std::move(*auth), Stage::Socks5Auth, kSocks5AuthReplyLength);
}

Handshake::Result Handshake::OnSocks5Auth()
{
    // Only the status byte is checked; byte 0, the sub-negotiation version, is not.
    if (reply_[1] != kSocks5AuthGranted)
        return Fail(PROXYERROR_AUTHFAILED);
    return SendSocks5Request();
}

Handshake::Result Handshake::OnSocks5ReplyHead()
{
    if (reply_[0] != kSocks5Version || reply_[1] != kSocks5Succeeded)
        return Fail(PROXYERROR_REQUESTFAILED);
    // Byte 3 is the address type and byte 4 the first address byte; for a name that byte is its
    // length, so 12 gives 19 bytes in all, 5 of which are already held.
    switch (reply_[3]) {
    case kSocks5AddressIPv4:
        SetStage(Stage::Socks5ReplyRest, kSocks5ReplyIPv4Length);
        break;
    case kSocks5AddressName:
        SetStage(Stage::Socks5ReplyRest, (size_t)reply_[4] + kSocks5ReplyNameLengthBase);
        break;
    case kSocks5AddressIPv6:
        SetStage(Stage::Socks5ReplyRest, kSocks5ReplyIPv6Length);
        break;
    default:
        return Fail(PROXYERROR_REQUESTFAILED);
    }
    // Continue: the rest of the reply is read before Succeed.
    return {};
}

Handshake::Result Handshake::Feed(const uint8_t* data, size_t length)
{
    // There is nothing to do before Start or after the end, and an empty read changes nothing.
    if (!Running() || length == 0)
        return {};
    if (stage_ == Stage::HttpReply)
        return FeedHttp(data, length);
    // Bytes beyond the current reply are dropped, so a caller must pass no more than Wanted.
    length = std::min(length, Wanted());
    reply_.insert(reply_.end(), data, data + length);
    if (reply_.size() < expected_)
        return {};
    switch (stage_) {
    case Stage::Socks4Reply:
        return OnSocks4Reply();
    case Stage::Socks5Method:
        return OnSocks5Method();
    case Stage::Socks5Auth:
        return OnSocks5Auth();
    case Stage::Socks5ReplyHead:
        return OnSocks5ReplyHead();
    case Stage::Socks5ReplyRest:
        // The bound address and port in the rest of the reply are not examined.
        return Succeed();
    default:
        return Fail(PROXYERROR_REQUESTFAILED);
    }
}

}  // namespace ProxyWire
