// Proxy protocol bytes: Base64, the requests, and the handshake fed with replies.
#include "network/AsyncProxySocketLayerWire.h"
#include "network/Base64Coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ProxyWire::Credentials;
using ProxyWire::Handshake;
using ProxyWire::Target;

namespace {

// Turns bytes into a string, so a comparison can use literals with embedded zero bytes and a
// failing check prints both sides as text.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> Vec(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The name is left empty, so the builders encode addr; the SOCKS4 and SOCKS5 byte strings below
// show the address form.
Target ByAddress(uint16_t port)
{
    Target t;
    t.addr = 0x0100007f;  // 127.0.0.1 in network order
    t.port = port;
    return t;
}

// Only the name and port are set; with a name, SOCKS4 takes the SOCKS4A form and SOCKS5 takes
// address type 3.
Target ByName(const std::string& name, uint16_t port)
{
    Target t;
    t.name = name;
    t.port = port;
    return t;
}

TEST(Base64Coding, Vectors)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"user:pass", "dXNlcjpwYXNz"},
        {std::string("\0\xff\x10", 3), "AP8Q"},
        // 54 bytes make exactly 72 characters: no break at the very end.
        {std::string(54, 'x'), std::string(72, ' ')},
        // 55 bytes: a line break after the 72nd character.
        {std::string(55, 'x'), std::string(72, ' ') + "\r\neA=="},
    };
    CBase64Coding coder;
    for (const Case& c : cases) {
        std::string expected = c.out;
        // The 54- and 55-byte cases start from 72 spaces that are overwritten here with 18 groups
        // of "eHh4", because 54 bytes make 18 three-byte groups of four characters each.
        if (c.in.size() >= 54) {
            // Every three 'x' encode to "eHh4".
            for (size_t i = 0; i < 72; i += 4)
                expected.replace(i, 4, "eHh4");
        }
        std::string out;
        EXPECT_TRUE(coder.Encode(c.in.data(), c.in.size(), out));
        EXPECT_EQ(out, expected) << "input length " << c.in.size();
        // The length must count the inserted line break too: 55 bytes give 72 + 2 + 4 = 78
        // characters.
        EXPECT_EQ(CBase64Coding::EncodedLength(c.in.size()), expected.size());
        // The buffer form writes the same text with its terminator, and refuses a short buffer.
        std::vector<char> buf(expected.size() + 1, '#');
        // The buffer is filled with '#' and is exactly one byte longer than the text, so a missing
        // terminator makes the string comparison fail.
        EXPECT_TRUE(coder.Encode(c.in.data(), c.in.size(), buf.data(), buf.size()));
        EXPECT_STREQ(buf.data(), expected.c_str());
        // This size leaves no room for the terminator, so the call must refuse.
        EXPECT_FALSE(coder.Encode(c.in.data(), c.in.size(), buf.data(), expected.size()));
    }
}

TEST(ProxyRequests, Socks4)
{
    // Port 4321 is 0x10E1, sent high byte first, then the four address bytes, then a zero byte
    // that ends the empty user id: 9 bytes in all.
    EXPECT_EQ(Bytes(*ProxyWire::BuildSocks4Request(1, ByAddress(4321))),
              std::string("\x04\x01\x10\xe1\x7f\x00\x00\x01\x00", 9));
    // SOCKS4A: address 0.0.0.1, empty user id, the name and a zero byte.
    EXPECT_EQ(Bytes(*ProxyWire::BuildSocks4Request(1, ByName("echo.test", 80))),
              std::string("\x04\x01\x00\x50\x00\x00\x00\x01\x00", 9) + "echo.test" + std::string(1, '\0'));
    // A 256-character name is refused.
    EXPECT_FALSE(ProxyWire::BuildSocks4Request(1, ByName(std::string(256, 'n'), 80)));
    // The name is sent ending in a zero byte, so a name with a zero byte inside it is refused.
    EXPECT_FALSE(ProxyWire::BuildSocks4Request(1, ByName(std::string("a\0b", 3), 80)));
}

TEST(ProxyRequests, Socks5)
{
    // The greeting offers method 0 alone, or methods 0 and 2 when credentials will be given.
    EXPECT_EQ(Bytes(ProxyWire::BuildSocks5Greeting(false)), std::string("\x05\x01\x00", 3));
    EXPECT_EQ(Bytes(ProxyWire::BuildSocks5Greeting(true)), std::string("\x05\x02\x00\x02", 4));
    // Version 1, then the user and the password, each after a one-byte length: 1 + 1 + 4 + 1 + 2 =
    // 9 bytes.
    EXPECT_EQ(Bytes(*ProxyWire::BuildSocks5Auth("user", "pw")), std::string("\x01\x04user\x02pw", 9));
    EXPECT_EQ(Bytes(*ProxyWire::BuildSocks5Auth("", "")), std::string("\x01\x00\x00", 3));
    // 256 does not fit in the one-byte length field, so either credential at that length is
    // refused.
    EXPECT_FALSE(ProxyWire::BuildSocks5Auth(std::string(256, 'u'), "pw"));
    EXPECT_FALSE(ProxyWire::BuildSocks5Auth("user", std::string(256, 'p')));
    EXPECT_EQ(Bytes(*ProxyWire::BuildSocks5Request(1, ByAddress(4321))),
              std::string("\x05\x01\x00\x01\x7f\x00\x00\x01\x10\xe1", 10));
    // The name goes with type 3 and its length, 9, and port 443 is sent as 0x01 0xBB.
    EXPECT_EQ(Bytes(*ProxyWire::BuildSocks5Request(1, ByName("echo.test", 443))),
              std::string("\x05\x01\x00\x03\x09", 5) + "echo.test" + std::string("\x01\xbb", 2));
    EXPECT_FALSE(ProxyWire::BuildSocks5Request(1, ByName(std::string(256, 'n'), 80)));
}

TEST(ProxyRequests, HttpConnect)
{
    Credentials none;
    EXPECT_EQ(*ProxyWire::BuildHttpConnect(ByAddress(4321), none),
              "CONNECT 127.0.0.1:4321 HTTP/1.1\r\nHost: 127.0.0.1:4321\r\n\r\n");
    Credentials creds{true, "user", "pass"};
    // Both headers carry the same Base64 of "user:pass", which matches the Base64 case above.
    EXPECT_EQ(*ProxyWire::BuildHttpConnect(ByName("echo.test", 80), creds),
              "CONNECT echo.test:80 HTTP/1.1\r\nHost: echo.test:80\r\n"
              "Authorization: Basic dXNlcjpwYXNz\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
    // Long credentials stay on one header line each.
    Credentials longCreds{true, std::string(40, 'u'), std::string(40, 'p')};
    // "u" x40 + ":" + "p" x40 is 81 bytes, so 108 Base64 characters, longer than the 72 after
    // which the coder breaks lines; the only blank line must still be the final one.
    std::string request = *ProxyWire::BuildHttpConnect(ByAddress(80), longCreds);
    EXPECT_EQ(request.find("\r\n\r\n"), request.size() - 4);
    // Bounded by its 4096-byte buffer; a name cannot smuggle header lines.
    Credentials huge{true, std::string(3000, 'u'), ""};
    // A 3001-byte "user:" gives 4004 Base64 characters, and they appear in two headers, which is
    // more than the 4096-byte buffer holds.
    EXPECT_FALSE(ProxyWire::BuildHttpConnect(ByAddress(80), huge));
    // A CR LF in the name would start a new header line, so the request is refused.
    EXPECT_FALSE(ProxyWire::BuildHttpConnect(ByName("evil\r\nX: 1", 80), none));
}

// The handshake fed with whole replies; splitting is covered over real sockets.
struct HandshakeCase {
    const char* name;
    int type;
    bool byName;
    Credentials credentials;
    // Each step pairs the bytes the handshake must send with the reply fed back to it.
    std::vector<std::pair<std::string, std::string>> script;  // {request sent, reply}
    int status;  // 0: connected; otherwise PROXYERROR_*
    // The text expected with a failure: the HTTP status line, or a message when the reply is not
    // HTTP; empty for SOCKS.
    std::string text;
};

TEST(ProxyHandshake, RepliesDecideTheOutcome)
{
    const std::string s4req("\x04\x01\x10\xe1\x7f\x00\x00\x01\x00", 9);
    const std::string s5req("\x05\x01\x00\x01\x7f\x00\x00\x01\x10\xe1", 10);
    const std::string s5ok("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    const std::string httpReq = "CONNECT 127.0.0.1:4321 HTTP/1.1\r\nHost: 127.0.0.1:4321\r\n\r\n";
    const Credentials none;
    const Credentials creds{true, "u", "p"};
    // One character over the largest credential the one-byte length can hold.
    const Credentials tooLong{true, std::string(ProxyWire::kMaxSocks5Credential + 1, 'u'), "p"};
    // Replies and greetings that recur, by what they say.
    const std::string kGranted4 = {0x00, (char)ProxyWire::kSocks4Granted, 0, 0, 0, 0, 0, 0};
    const std::string kGreet5 = {ProxyWire::kSocks5Version, 1, ProxyWire::kSocks5MethodNone};
    const std::string kGreetAuth5 = {ProxyWire::kSocks5Version, 2, ProxyWire::kSocks5MethodNone,
                                     ProxyWire::kSocks5MethodUserPassword};
    const std::string kChoseNone5 = {ProxyWire::kSocks5Version, ProxyWire::kSocks5MethodNone};
    const std::string kChoseUserPassword5 = {ProxyWire::kSocks5Version,
                                             ProxyWire::kSocks5MethodUserPassword};
    const std::vector<HandshakeCase> cases = {
        {"socks4 granted", PROXYTYPE_SOCKS4, false, none, {{s4req, kGranted4}}, 0, ""},
        {"socks4 rejected 91", PROXYTYPE_SOCKS4, false, none, {{s4req, std::string("\x00\x5b\0\0\0\0\0\0", 8)}}, PROXYERROR_REQUESTFAILED, ""},
        {"socks4 identd 92", PROXYTYPE_SOCKS4, false, none, {{s4req, std::string("\x00\x5c\0\0\0\0\0\0", 8)}}, PROXYERROR_REQUESTFAILED, ""},
        {"socks4 user id 93", PROXYTYPE_SOCKS4, false, none, {{s4req, std::string("\x00\x5d\0\0\0\0\0\0", 8)}}, PROXYERROR_REQUESTFAILED, ""},
        {"socks4 bad version", PROXYTYPE_SOCKS4, false, none, {{s4req, std::string("\x04\x5a\0\0\0\0\0\0", 8)}}, PROXYERROR_REQUESTFAILED, ""},
        {"socks5 no auth", PROXYTYPE_SOCKS5, false, none, {{kGreet5, kChoseNone5}, {s5req, s5ok}}, 0, ""},
        {"socks5 domain reply", PROXYTYPE_SOCKS5, false, none,
         {{kGreet5, kChoseNone5},
          {s5req, std::string("\x05\x00\x00\x03\x04host\x00\x50", 11)}}, 0, ""},
        {"socks5 ipv6 reply", PROXYTYPE_SOCKS5, false, none,
         {{kGreet5, kChoseNone5},
          {s5req, std::string("\x05\x00\x00\x04", 4) + std::string(18, '\0')}}, 0, ""},
        {"socks5 user/password", PROXYTYPE_SOCKS5, false, creds,
         {{kGreetAuth5, kChoseUserPassword5},
          {std::string("\x01\x01u\x01p", 5), std::string("\x01\x00", 2)},
          {s5req, s5ok}}, 0, ""},
        {"socks5 auth refused", PROXYTYPE_SOCKS5, false, creds,
         {{kGreetAuth5, kChoseUserPassword5},
          {std::string("\x01\x01u\x01p", 5), std::string("\x01\x01", 2)}}, PROXYERROR_AUTHFAILED, ""},
        // Credentials that do not fit their one-byte length fields cannot be accepted.
        {"socks5 credentials too long", PROXYTYPE_SOCKS5, false, tooLong, {{kGreetAuth5, kChoseUserPassword5}}, PROXYERROR_AUTHFAILED, ""},
        {"socks5 auth asked, none set", PROXYTYPE_SOCKS5, false, none, {{kGreet5, kChoseUserPassword5}}, PROXYERROR_AUTHNOLOGON, ""},
        {"socks5 method gssapi", PROXYTYPE_SOCKS5, false, none, {{kGreet5, std::string("\x05\x01", 2)}}, PROXYERROR_AUTHTYPEUNKNOWN, ""},
        {"socks5 no method", PROXYTYPE_SOCKS5, false, none, {{kGreet5, std::string("\x05\xff", 2)}}, PROXYERROR_AUTHTYPEUNKNOWN, ""},
        {"socks5 bad version", PROXYTYPE_SOCKS5, false, none, {{kGreet5, std::string("\x04\x00", 2)}}, PROXYERROR_REQUESTFAILED, ""},
        {"socks5 refused", PROXYTYPE_SOCKS5, false, none,
         {{kGreet5, kChoseNone5}, {s5req, std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10)}}, PROXYERROR_REQUESTFAILED, ""},
        {"socks5 unknown address type", PROXYTYPE_SOCKS5, false, none,
         {{kGreet5, kChoseNone5}, {s5req, std::string("\x05\x00\x00\x07\x00", 5)}}, PROXYERROR_REQUESTFAILED, ""},
        {"http 1.1 200", PROXYTYPE_HTTP11, false, none, {{httpReq, "HTTP/1.1 200 Connection established\r\n\r\n"}}, 0, ""},
        {"http 1.0 200 with headers", PROXYTYPE_HTTP11, false, none,
         {{httpReq, "HTTP/1.0 200 OK\r\nProxy-agent: x/1.0\r\nVia: 1.1 p\r\n\r\n"}}, 0, ""},
        {"http 407", PROXYTYPE_HTTP11, false, none,
         {{httpReq, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"}},
         PROXYERROR_REQUESTFAILED, "HTTP/1.1 407 Proxy Authentication Required"},
        {"http not http", PROXYTYPE_HTTP11, false, none, {{httpReq, "SSH-2.0-OpenSSH\r\n"}}, PROXYERROR_REQUESTFAILED, "No valid HTTP reponse"},
        {"http no blank in status", PROXYTYPE_HTTP11, false, none, {{httpReq, "HTTP/1.1\r\n\r\n"}}, PROXYERROR_REQUESTFAILED, "HTTP/1.1"},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Handshake h;
        Target target = c.byName ? ByName("echo.test", 4321) : ByAddress(4321);
        // Start gives the first bytes to send; each later Send comes from the reply to the
        // previous step.
        Handshake::Result r = h.Start(c.type, target, c.credentials);
        for (size_t i = 0; i < c.script.size(); ++i) {
            // Every scripted step needs a Send; a case that ends early fails here and does not
            // read past the script.
            ASSERT_EQ(r.kind, Handshake::Result::Send);
            EXPECT_EQ(Bytes(r.send), c.script[i].first);
            std::vector<uint8_t> reply = Vec(c.script[i].second);
            size_t pos = 0;
            // The loop below runs only while r is Continue, so a Result built by {} must have kind
            // Continue for the reply to be fed.
            r = {};
            while (pos < reply.size() && h.Running() && r.kind == Handshake::Result::Continue) {
                // The reply is fed in pieces no larger than Wanted(), and feeding stops once the
                // handshake finishes, so bytes after a complete reply are never passed in.
                size_t n = std::min(h.Wanted(), reply.size() - pos);
                r = h.Feed(reply.data() + pos, n);
                pos += n;
            }
        }
        // After the last step, r holds the final result; a case that expects success must reach
        // Done with no Send still pending.
        if (c.status == 0) {
            EXPECT_EQ(r.kind, Handshake::Result::Done);
        } else {
            ASSERT_EQ(r.kind, Handshake::Result::Failed);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.text, c.text);
        }
        // Neither success nor failure leaves the handshake running.
        EXPECT_FALSE(h.Running());
    }
}

TEST(ProxyHandshake, HttpReplyWithoutEndIsBounded)
{
    Handshake h;
    h.Start(PROXYTYPE_HTTP11, ByAddress(80), {});
    // The status line is followed by kMaxHttpReply header bytes with no end of headers, more than
    // the handshake accepts.
    std::string reply = "HTTP/1.1 200 OK\r\n" + std::string(ProxyWire::kMaxHttpReply, 'h');
    Handshake::Result r;
    // One byte per call; the loop stops as soon as the handshake stops running, so r keeps the
    // failure it returned.
    for (size_t pos = 0; pos < reply.size() && h.Running(); ++pos)
        r = h.Feed(reinterpret_cast<const uint8_t*>(reply.data()) + pos, 1);
    EXPECT_EQ(r.kind, Handshake::Result::Failed);
    // Only the status line is reported, without the header bytes that overflowed.
    EXPECT_EQ(r.text, "HTTP/1.1 200 OK");
}

}  // namespace
