// The same transfers through the real proxies of Debian (Dante, microsocks with a password,
// tinyproxy, ssh -D) and through a relay that splits every read to one byte.
#include "network/AsyncProxySocketLayer.h"
#include "tests/filetransfer/link_pair.h"
#include "tests/filetransfer/posix_side.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

using namespace velor::test;

namespace {

// Sends files of the sizes one after the other over a link made by `link`.
void TransferSizes(const std::vector<size_t>& sizes, std::function<bool(LinkPair&)> link)
{
    // Each size gets a fresh LinkPair and folder, so one transfer's files and link state cannot
    // reach the next.
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        LinkPair pair;
        // The seed follows the size, e.g. 5121 gives seed 5132, so files of different sizes carry
        // different patterns.
        const std::string bytes = PatternBytes(size, (uint32_t)size + 11);
        const auto source = pair.folder.Path() / ("p" + std::to_string(size));
        WriteWholeFile(source, bytes);
        // An ASSERT here returns only from TransferSizes, so a failed link skips the remaining
        // sizes while the calling test goes on.
        ASSERT_TRUE(link(pair));
        ASSERT_TRUE(pair.SendAndWait(source.string().c_str()));
        EXPECT_TRUE(pair.receiverOwner.Has(WM_FILE_FINISHED, 1, 0));
        // The received copy is looked up by the source's file name and must match byte for byte.
        EXPECT_TRUE(ReadWholeFile(pair.Received(source.filename().string())) == bytes);
    }
}

// The sizes are empty, one past 5120, three times 5120 plus 7, and 1 MiB.
const std::vector<size_t> kSizes = {0, 5121, 3 * 5120 + 7, 1u << 20};

std::function<bool(LinkPair&)> Through(int type, uint16_t port, const char* user = nullptr,
                                       const char* pass = nullptr)
{
    // Everything is captured by value because the returned function outlives this call; user and
    // pass are copied only as pointers, so they must point at storage that lives as long, such as
    // the literals used below.
    return [=](LinkPair& pair) {
        return pair.Link([=](CConnectionSocket& s) { s.SetProxy(type, "127.0.0.1", port, user, pass); });
    };
}

TEST(FileLinkProxies, Dante)
{
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    // Dante is exercised once as SOCKS4 and once as SOCKS5, with the same sizes each time.
    for (int type : {PROXYTYPE_SOCKS4, PROXYTYPE_SOCKS5}) {
        SCOPED_TRACE(type);
        TransferSizes(kSizes, Through(type, dante->Port()));
    }
}

TEST(FileLinkProxies, MicrosocksWithPassword)
{
    std::string error;
    auto proxy = ProxyDaemon::Microsocks("velor", "s3cret", &error);
    ASSERT_TRUE(proxy) << error;
    TransferSizes(kSizes, Through(PROXYTYPE_SOCKS5, proxy->Port(), "velor", "s3cret"));
}

TEST(FileLinkProxies, Tinyproxy)
{
    std::string error;
    auto proxy = ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(proxy) << error;
    TransferSizes(kSizes, Through(PROXYTYPE_HTTP11, proxy->Port()));
}

TEST(FileLinkProxies, SshDynamicForwarding)
{
    std::string error;
    auto ssh = ProxyDaemon::SshDynamic(&error);
    ASSERT_TRUE(ssh) << error;
    // ssh -D is reached as SOCKS4A.
    TransferSizes(kSizes, Through(PROXYTYPE_SOCKS4A, ssh->Port()));
}

TEST(FileLinkProxies, OneByteRelay)
{
    int pid = -1;
    // The relay runs are capped at 64 KiB instead of 1 MiB.
    TransferSizes({0, 5120, 3 * 5120 + 7, 64u << 10}, [&](LinkPair& pair) {
        // Link takes a port callback: it stops the relay left by the previous size, starts a new
        // one forwarding to the given port, and hands back the relay's port for the connection.
        return pair.Link(nullptr, "127.0.0.1", [&](UINT port) {
            StopByteRelay(pid);
            return (UINT)StartByteRelay(port, &pid);
        });
    });
    // The relay from the last size is still running after the loop and is stopped here.
    StopByteRelay(pid);
}

}  // namespace
