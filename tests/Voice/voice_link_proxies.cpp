// A call between two connectors whose caller goes through each real proxy from Debian
// (Dante SOCKS4 and SOCKS5, microsocks with a password, tinyproxy's HTTP CONNECT, ssh -D as
// SOCKS4A), and through a relay that passes one byte at a time. The listener has the same
// proxy settings and still listens directly.
#include "tests/Voice/voice_link_support.h"
#include "tests/support/proxy_servers.h"

#include <gtest/gtest.h>

using namespace voicetest;
using velor::test::ProxyDaemon;

namespace {

class ProxiedCallTest : public VoiceLinkTest {
protected:
    void TearDown() override
    {
        m_caller.Close();
        m_listener.Close();
        VoiceLinkTest::TearDown();
    }
    // One call: connect through whatever the caller's socket is set to, talk three buffers,
    // and the listener plays them.
    void Call(const char* host, int port)
    {
        OwnerLog listenerLog, callerLog;
        m_events.events.clear();
        m_listener.m_hOwnerWnd = OwnerWindow(&listenerLog);
        m_caller.m_hOwnerWnd = OwnerWindow(&callerLog, "ali");
        HookEvents(m_listener);
        LinkPair(m_listener, m_caller, host, port);
        int sent = 0;
        CountSent(m_caller, &sent);
        ASSERT_TRUE(m_caller.StartCapture());
        ASSERT_TRUE(Until([&] { return sent >= 3; }));
        const int talked = sent;
        m_caller.StopCapture();
        StopCounting(m_caller);
        ASSERT_TRUE(Until([&] { return m_events.Joined().find("end") != std::string::npos; }));
        std::string plays;
        for (int i = 0; i < talked - 2; ++i)
            plays += " play";
        EXPECT_TRUE(m_events.Joined().starts_with("connected talk" + plays + " end")) << m_events.Joined();
        m_caller.Close();
        EXPECT_TRUE(Until([&] { return listenerLog.closed == 1; }));
        m_listener.Close();
    }
    void CallThrough(int type, int proxyPort, const char* user = "", const char* pass = "", const char* host = "127.0.0.1")
    {
        m_caller.GetSocketA().SetProxy(type, "127.0.0.1", proxyPort, user, pass);
        // A proxy no one runs, on both of the listener's sockets: a listener that used it
        // would never be reached.
        const velor::test::ReservedPort nobody;
        m_listener.GetSocketA().SetProxy(type, "127.0.0.1", nobody.Port(), user, pass);
        m_listener.GetSocketB().SetProxy(type, "127.0.0.1", nobody.Port(), user, pass);
        Call(host, -1);
    }

    CSoundConnector m_listener, m_caller;
};

TEST_F(ProxiedCallTest, DanteSocks4AndSocks5)
{
    WriteAll(m_in, Samples(Sine(8000 * 10, 440)));
    std::string error;
    auto dante = ProxyDaemon::Dante(&error);
    ASSERT_TRUE(dante) << error;
    for (int type : {PROXYTYPE_SOCKS4, PROXYTYPE_SOCKS5}) {
        SCOPED_TRACE(type);
        CallThrough(type, dante->Port());
    }
}

TEST_F(ProxiedCallTest, MicrosocksWithAPassword)
{
    WriteAll(m_in, Samples(Sine(8000 * 10, 440)));
    std::string error;
    auto microsocks = ProxyDaemon::Microsocks("velor", "s3cret", &error);
    ASSERT_TRUE(microsocks) << error;
    CallThrough(PROXYTYPE_SOCKS5, microsocks->Port(), "velor", "s3cret");
}

TEST_F(ProxiedCallTest, TinyproxyHttpConnect)
{
    WriteAll(m_in, Samples(Sine(8000 * 10, 440)));
    std::string error;
    auto tinyproxy = ProxyDaemon::Tinyproxy("", "", &error);
    ASSERT_TRUE(tinyproxy) << error;
    CallThrough(PROXYTYPE_HTTP11, tinyproxy->Port());
}

TEST_F(ProxiedCallTest, SshDynamicForwardingAsSocks4a)
{
    WriteAll(m_in, Samples(Sine(8000 * 10, 440)));
    std::string error;
    auto ssh = ProxyDaemon::SshDynamic(&error);
    ASSERT_TRUE(ssh) << error;
    CallThrough(PROXYTYPE_SOCKS4A, ssh->Port(), "", "", "localhost");
}

TEST_F(ProxiedCallTest, ARelayThatPassesOneByteAtATime)
{
    WriteAll(m_in, Samples(Sine(8000 * 10, 440)));
    auto relay = ByteRelay::Start(g_nVoicePort);
    ASSERT_TRUE(relay);
    Call("127.0.0.1", relay->Port());
}

}  // namespace
