// The single-instance rendezvous between two real processes: this test program and
// instance_peer, which holds the rendezvous as a running instance would.
#include "platform/win/instance.h"

#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using velor::platform::OtherInstance;

constexpr char kClass[] = "VelorInstanceTestMain";

// A started instance_peer with a pipe to its standard input and one from its output.
class Peer {
public:
    explicit Peer(const char* mode)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = VELOR_INSTANCE_PEER;
        char* argv[] = {program.data(), const_cast<char*>(kClass), const_cast<char*>(mode), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~Peer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_stdin >= 0)
            close(m_stdin);
        close(m_stdout);
    }
    // The peer's next line of output, waiting at most ten seconds.
    std::string Line()
    {
        std::string line;
        char c;
        while (true) {
            pollfd p{m_stdout, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || read(m_stdout, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }
    bool Readable(int timeoutMs)
    {
        pollfd p{m_stdout, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }
    // Closes its input, which ends it, and gives its exit status.
    int End()
    {
        close(m_stdin);
        m_stdin = -1;
        return Wait();
    }
    void Kill()
    {
        kill(m_pid, SIGKILL);
        Wait();
    }

private:
    int Wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

class InstanceTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        m_runtime = std::string(::testing::TempDir()) + "velor_instance_" + std::to_string(getpid());
        std::filesystem::create_directories(m_runtime);
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    }
    void TearDown() override
    {
        velor::platform::ReleaseInstanceRendezvous();
        std::filesystem::remove_all(m_runtime);
        WinThreadTest::TearDown();
    }
    std::string m_runtime;
};

TEST_F(InstanceTest, TheRunningInstanceBringsItsLastActivePopupForward)
{
    Peer peer("window");
    ASSERT_EQ(peer.Line(), "ready");
    EXPECT_EQ(velor::platform::BringOtherInstanceForward(kClass), OtherInstance::BroughtForward);
    EXPECT_EQ(peer.Line(), "raised visible foreground");
    EXPECT_EQ(peer.End(), 0);
    // It let go when it ended: the next start is the first again, and holds the rendezvous.
    EXPECT_EQ(velor::platform::BringOtherInstanceForward(kClass), OtherInstance::None);
    EXPECT_TRUE(std::filesystem::exists(velor::platform::InstanceRendezvousPath(kClass)));
}

TEST_F(InstanceTest, AnInstanceWithoutThatWindowLetsTheNewOneStart)
{
    Peer peer("nowindow");
    ASSERT_EQ(peer.Line(), "ready");
    EXPECT_EQ(velor::platform::BringOtherInstanceForward(kClass), OtherInstance::None);
    EXPECT_EQ(peer.End(), 0);
}

TEST_F(InstanceTest, ASocketLeftByAnInstanceThatDiedIsTakenOver)
{
    {
        Peer peer("window");
        ASSERT_EQ(peer.Line(), "ready");
        peer.Kill();
    }
    const std::string path = velor::platform::InstanceRendezvousPath(kClass);
    ASSERT_TRUE(std::filesystem::exists(path));  // nobody removed it
    EXPECT_EQ(velor::platform::BringOtherInstanceForward(kClass), OtherInstance::None);

    // This process answers now, from its pump: a peer started next asks it, is told that it
    // has no such window, and goes on (holding nothing) to say it is ready.
    Peer second("window");
    MSG msg;
    for (int i = 0; i < 1000 && !second.Readable(10); ++i)
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(second.Line(), "ready");
    EXPECT_EQ(second.End(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));  // the peer's end did not take it away
    velor::platform::ReleaseInstanceRendezvous();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Without a runtime folder the socket goes to a folder of the user's own in the temporary
// folder; one that others may write to is not used at all.
TEST_F(InstanceTest, ASharedFallbackFolderIsNeverUsed)
{
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", m_runtime.c_str(), 1);
    const std::string own = m_runtime + "/velor-" + std::to_string(geteuid());
    EXPECT_EQ(velor::platform::InstanceRendezvousPath(kClass), own + "/velor-" + kClass + ".sock");
    EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    std::filesystem::permissions(own, std::filesystem::perms::all);
    EXPECT_EQ(velor::platform::InstanceRendezvousPath(kClass), "");
    EXPECT_EQ(velor::platform::BringOtherInstanceForward(kClass), OtherInstance::None);
    EXPECT_TRUE(std::filesystem::is_empty(own));
    unsetenv("TMPDIR");
}

}  // namespace
