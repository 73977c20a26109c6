#include "network/AsyncProxySocketLayerWire.h"

#include "network/Base64Coding.h"

#include <cstdio>

namespace ProxyWire {

const char kNoValidHttpResponse[] = "No valid HTTP reponse";

namespace {

void PutPort(std::vector<uint8_t>& out, uint16_t port)
{
    out.push_back((uint8_t)(port >> 8));
    out.push_back((uint8_t)(port & 0xff));
}

void PutAddr(std::vector<uint8_t>& out, uint32_t addrNetworkOrder)
{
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
    std::vector<uint8_t> out{4, command};
    PutPort(out, target.port);
    if (target.addr) {
        PutAddr(out, target.addr);
        out.push_back(0);  // empty user id
        return out;
    }
    if (target.name.empty() || target.name.size() > kMaxSocks4Name ||
        target.name.find('\0') != std::string::npos)
        return std::nullopt;
    out.insert(out.end(), {0, 0, 0, 1, 0});
    out.insert(out.end(), target.name.begin(), target.name.end());
    out.push_back(0);
    return out;
}

std::vector<uint8_t> BuildSocks5Greeting(bool withAuthentication)
{
    if (withAuthentication)
        return {5, 2, 0, 2};
    return {5, 1, 0};
}

std::optional<std::vector<uint8_t>> BuildSocks5Auth(const std::string& user,
                                                    const std::string& password)
{
    if (user.size() > 255 || password.size() > 255)
        return std::nullopt;
    std::vector<uint8_t> out{1, (uint8_t)user.size()};
    out.insert(out.end(), user.begin(), user.end());
    out.push_back((uint8_t)password.size());
    out.insert(out.end(), password.begin(), password.end());
    return out;
}

std::optional<std::vector<uint8_t>> BuildSocks5Request(uint8_t command, const Target& target)
{
    std::vector<uint8_t> out{5, command, 0};
    if (target.addr) {
        out.push_back(1);
        PutAddr(out, target.addr);
    } else {
        if (target.name.empty() || target.name.size() > 255)
            return std::nullopt;
        out.push_back(3);
        out.push_back((uint8_t)target.name.size());
        out.insert(out.end(), target.name.begin(), target.name.end());
    }
    PutPort(out, target.port);
    return out;
}

std::optional<std::string> BuildHttpConnect(const Target& target, const Credentials& credentials)
{
    std::string host = target.name.empty() ? FormatAddress(target.addr) : target.name;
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
        request += "Authorization: Basic " + encoded + "\r\nProxy-Authorization: Basic " +
                   encoded + "\r\n";
    }
    request += "\r\n";
    if (request.size() >= kMaxHttpRequest)
        return std::nullopt;
    return request;
}

Handshake::Result Handshake::Fail(int status, std::string text)
{
    running_ = false;
    reply_.clear();
    http_.clear();
    Result r;
    r.kind = Result::Failed;
    r.status = status;
    r.text = std::move(text);
    return r;
}

Handshake::Result Handshake::Start(int type, const Target& target, const Credentials& credentials)
{
    type_ = type;
    target_ = target;
    credentials_ = credentials;
    reply_.clear();
    http_.clear();
    httpFirstRead_ = true;
    step_ = 1;
    running_ = true;
    Result r;
    r.kind = Result::Send;
    switch (type) {
    case PROXYTYPE_SOCKS4:
    case PROXYTYPE_SOCKS4A: {
        auto request = BuildSocks4Request(1, target);
        if (!request)
            return Fail(PROXYERROR_REQUESTFAILED);
        r.send = std::move(*request);
        expected_ = 8;
        return r;
    }
    case PROXYTYPE_SOCKS5:
        r.send = BuildSocks5Greeting(credentials.use);
        expected_ = 2;
        return r;
    case PROXYTYPE_HTTP11: {
        auto request = BuildHttpConnect(target, credentials);
        if (!request)
            return Fail(PROXYERROR_REQUESTFAILED, kNoValidHttpResponse);
        r.send.assign(request->begin(), request->end());
        step_ = 0;
        return r;
    }
    default:
        return Fail(PROXYERROR_REQUESTFAILED);
    }
}

size_t Handshake::Wanted() const
{
    if (!running_)
        return 0;
    if (type_ == PROXYTYPE_HTTP11)
        return httpFirstRead_ ? 8 : 1;
    return expected_ - reply_.size();
}

Handshake::Result Handshake::FeedHttp(const uint8_t* data, size_t length)
{
    httpFirstRead_ = false;
    http_.append(reinterpret_cast<const char*>(data), length);
    static const char kPrefix[] = "HTTP/";
    if (http_.compare(0, std::min<size_t>(http_.size(), 5), kPrefix, std::min<size_t>(http_.size(), 5)) != 0)
        return Fail(PROXYERROR_REQUESTFAILED, kNoValidHttpResponse);
    size_t lineEnd = http_.find("\r\n");
    if (lineEnd != std::string::npos) {
        size_t blank = http_.find(' ');
        if (blank == std::string::npos || blank > lineEnd || http_[blank + 1] != '2')
            return Fail(PROXYERROR_REQUESTFAILED, http_.substr(0, lineEnd));
    }
    if (http_.size() >= 4 && http_.compare(http_.size() - 4, 4, "\r\n\r\n") == 0) {
        running_ = false;
        http_.clear();
        Result r;
        r.kind = Result::Done;
        return r;
    }
    if (http_.size() >= kMaxHttpReply) {
        // Headers without end: the status line (checked above) says what the proxy meant.
        return Fail(PROXYERROR_REQUESTFAILED,
                    lineEnd == std::string::npos ? std::string(kNoValidHttpResponse)
                                                 : http_.substr(0, lineEnd));
    }
    return {};
}

Handshake::Result Handshake::Feed(const uint8_t* data, size_t length)
{
    if (!running_ || length == 0)
        return {};
    if (type_ == PROXYTYPE_HTTP11)
        return FeedHttp(data, length);
    length = std::min(length, Wanted());
    reply_.insert(reply_.end(), data, data + length);
    if (reply_.size() < expected_)
        return {};

    Result r;
    if (type_ == PROXYTYPE_SOCKS4 || type_ == PROXYTYPE_SOCKS4A) {
        if (reply_[0] != 0 || reply_[1] != 90)
            return Fail(PROXYERROR_REQUESTFAILED);
        running_ = false;
        reply_.clear();
        r.kind = Result::Done;
        return r;
    }

    // SOCKS5.
    auto sendRequest = [&]() -> Result {
        auto request = BuildSocks5Request(1, target_);
        if (!request)
            return Fail(PROXYERROR_REQUESTFAILED);
        step_ = 3;
        reply_.clear();
        expected_ = 5;
        Result s;
        s.kind = Result::Send;
        s.send = std::move(*request);
        return s;
    };
    switch (step_) {
    case 1:
        if (reply_[0] != 5)
            return Fail(PROXYERROR_REQUESTFAILED);
        if (reply_[1] == 0)
            return sendRequest();
        if (reply_[1] == 2) {
            if (!credentials_.use)
                return Fail(PROXYERROR_AUTHNOLOGON);
            auto auth = BuildSocks5Auth(credentials_.user, credentials_.password);
            if (!auth)
                return Fail(PROXYERROR_REQUESTFAILED);
            step_ = 2;
            reply_.clear();
            expected_ = 2;
            r.kind = Result::Send;
            r.send = std::move(*auth);
            return r;
        }
        return Fail(PROXYERROR_AUTHTYPEUNKNOWN);
    case 2:
        if (reply_[1] != 0)
            return Fail(PROXYERROR_AUTHFAILED);
        return sendRequest();
    case 3:
        if (expected_ == 5) {
            if (reply_[0] != 5 || reply_[1] != 0)
                return Fail(PROXYERROR_REQUESTFAILED);
            switch (reply_[3]) {
            case 1: expected_ = 10; break;
            case 3: expected_ = (size_t)reply_[4] + 7; break;
            case 4: expected_ = 22; break;
            default: return Fail(PROXYERROR_REQUESTFAILED);
            }
            if (reply_.size() < expected_)
                return {};
        }
        running_ = false;
        reply_.clear();
        r.kind = Result::Done;
        return r;
    default:
        return Fail(PROXYERROR_REQUESTFAILED);
    }
}

}  // namespace ProxyWire
