// A webcam link whose connecting side goes through each real proxy from Debian (Dante SOCKS4
// and SOCKS5, microsocks with a password, tinyproxy's HTTP CONNECT, ssh -D as SOCKS4A). The
// listening side has a proxy set that nobody runs and still listens directly.
#include "tests/Webcam/webcam_link_support.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

using namespace webcamlink;
using velor::test::ProxyDaemon;
using velor::test::ScriptedPeer;

namespace {

class ProxiedWebcamLinkTest : public WebcamLinkTest {
protected:
    // Links a listening asker to a viewer whose data socket connects through the proxy at
    // proxyPort, sends frames both ways, then stops the viewer and expects each camera to stop
    // exactly once.
    void LinkThrough(int type, int proxyPort, const char* user = "", const char* pass = "",
                     const char* host = "127.0.0.1")
    {
        CWebcamConnector asker, viewer;
        FakeCam askerCam, viewerCam;
        asker.SetWebCam(&askerCam);
        viewer.SetWebCam(&viewerCam);
        // The asker's proxy port is borrowed from a probe that is gone by the end of the block, so
        // the asker's listening still has to work directly.
        int nobody = 0;
        {
            ScriptedPeer probe;
            nobody = probe.Port();
        }
        asker.GetListenSocket().SetProxy(type, "127.0.0.1", nobody, user, pass);
        asker.GetDataSocket().SetProxy(type, "127.0.0.1", nobody, user, pass);
        // Only the viewer's data socket goes through the running proxy.
        viewer.GetDataSocket().SetProxy(type, "127.0.0.1", proxyPort, user, pass);
        int32_t token = 0;
        ASSERT_TRUE(asker.Listen(&token));
        ASSERT_TRUE(viewer.ConnectAndWait(token, host, asker.GetPort()));
        ASSERT_TRUE(Until([&] { return asker.IsStreaming(); }));
        // Frame(1, 20000) is 20008 bytes and Frame(2, 3) is 11, so the viewer's camera must gather
        // all 20019 bytes, in order.
        const Bytes out = Frame(1, 20000) + Frame(2, 3);
        ASSERT_EQ(asker.Send(reinterpret_cast<const BYTE*>(out.data()), static_cast<int>(out.size())), S_OK);
        ASSERT_TRUE(Until([&] { return viewerCam.data.size() >= out.size(); }));
        EXPECT_EQ(viewerCam.data, out);
        const Bytes back = Frame(3, 500);
        ASSERT_EQ(viewer.Send(reinterpret_cast<const BYTE*>(back.data()), static_cast<int>(back.size())), S_OK);
        // The viewer's third copy of the token reaches the asker's camera ahead of its frame, so 4
        // + 508 = 512 bytes are awaited.
        ASSERT_TRUE(Until([&] { return askerCam.data.size() >= 4 + back.size(); }));
        EXPECT_EQ(askerCam.data, TokenOf(token) + back);
        viewer.Stop();
        // The viewer's stop reaches the asker as the end of its link.
        ASSERT_TRUE(Until([&] { return !asker.IsConnected(0); }));
        EXPECT_EQ(askerCam.stops, 1);
        EXPECT_EQ(viewerCam.stops, 1);
    }
};

TEST_F(ProxiedWebcamLinkTest, DanteSocks4AndSocks5)
{
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    // Each SOCKS type runs a full link against the same Dante daemon, with the type traced on
    // failure.
    for (int type : {PROXYTYPE_SOCKS4, PROXYTYPE_SOCKS5}) {
        SCOPED_TRACE(type);
        LinkThrough(type, dante->Port());
    }
}

TEST_F(ProxiedWebcamLinkTest, MicrosocksWithAPassword)
{
    std::string error;
    auto microsocks = ProxyDaemon::Microsocks("velor", "s3cret", &error);
    ASSERT_TRUE(microsocks) << error;
    LinkThrough(PROXYTYPE_SOCKS5, microsocks->Port(), "velor", "s3cret");
}

TEST_F(ProxiedWebcamLinkTest, TinyproxyHttpConnect)
{
    std::string error;
    auto tinyproxy = ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(tinyproxy) << error;
    LinkThrough(PROXYTYPE_HTTP11, tinyproxy->Port());
}

TEST_F(ProxiedWebcamLinkTest, SshDynamicForwardingAsSocks4a)
{
    std::string error;
    auto ssh = ProxyDaemon::SshDynamic(&error);
    ASSERT_TRUE(ssh) << error;
    // A host name rather than an address is passed, which SOCKS4A lets the proxy resolve.
    LinkThrough(PROXYTYPE_SOCKS4A, ssh->Port(), "", "", "localhost");
}

}  // namespace
