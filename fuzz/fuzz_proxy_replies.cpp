// fuzz-deps: network
//
// Fuzz target: the proxy handshakes (SOCKS4, SOCKS4A, SOCKS5 with and without credentials,
// HTTP CONNECT) fed with arbitrary reply bytes in arbitrary pieces.
// Input: byte 0 picks the type and options, byte 1 the piece size pattern, the rest is the
// proxy's side of the conversation.
#include "network/AsyncProxySocketLayerWire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int type = 1 + data[0] % 4;
    ProxyWire::Target target;
    target.port = 4321;
    if (data[0] & 0x10)
        target.name = "peer.test";
    else
        target.addr = 0x0100007f;
    ProxyWire::Credentials credentials;
    if (data[0] & 0x20)
        credentials = {true, "user", "password"};
    const size_t pattern = data[1];
    data += 2;
    size -= 2;

    ProxyWire::Handshake h;
    ProxyWire::Handshake::Result r = h.Start(type, target, credentials);
    if (r.kind != ProxyWire::Handshake::Result::Send)
        std::abort();
    size_t pos = 0, piece = 0;
    while (h.Running() && pos < size) {
        size_t wanted = h.Wanted();
        // The layer never asks for more than a SOCKS5 reply with the longest name.
        if (wanted == 0 || wanted > 262)
            std::abort();
        size_t n = 1 + (pattern >> (piece++ % 8)) % wanted;
        if (n > size - pos)
            n = size - pos;
        r = h.Feed(data + pos, n);
        pos += n;
        switch (r.kind) {
        case ProxyWire::Handshake::Result::Failed:
            if (h.Running() || (r.status != PROXYERROR_REQUESTFAILED && r.status != PROXYERROR_AUTHTYPEUNKNOWN &&
                                r.status != PROXYERROR_AUTHFAILED && r.status != PROXYERROR_AUTHNOLOGON))
                std::abort();
            if (type != PROXYTYPE_HTTP11 && !r.text.empty())
                std::abort();
            if (r.text.size() > ProxyWire::kMaxHttpReply)
                std::abort();
            break;
        case ProxyWire::Handshake::Result::Done:
            if (h.Running())
                std::abort();
            break;
        case ProxyWire::Handshake::Result::Send:
            if (type != PROXYTYPE_SOCKS5 || r.send.empty())
                std::abort();
            break;
        case ProxyWire::Handshake::Result::Continue:
            break;
        }
    }
    return 0;
}
