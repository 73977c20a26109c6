// An X server of a test's own (Xvfb) with the SDL2 backend on it, and the helper processes that
// such tests start (a tray host, xdotool, ImageMagick's import).
#pragma once

#include "platform/display/paint.h"
#include "platform/win/clock.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velor::testing {

// Starts a program with its output to `stdoutFd` (else nowhere) and its errors nowhere; -1
// when it cannot start.
inline pid_t SpawnQuiet(const std::vector<std::string>& args, int stdoutFd = -1)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int devnull = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(devnull);
    return pid;
}

inline void EndProcess(pid_t& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// Runs a program to its end; its exit status, or -1.
inline int RunQuiet(const std::vector<std::string>& args, int stdoutFd = -1)
{
    pid_t pid = SpawnQuiet(args, stdoutFd);
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X server of the test's own (tests/support's XvfbServer) with the SDL backend on it and the
// real clock, put back when the session ends.
class XvfbSession {
public:
    // False when there is no Xvfb (the test skips) or SDL cannot use it.
    bool Start()
    {
        m_server = std::make_unique<XvfbServer>();
        if (!m_server->Running())
            return false;
        platform::UseRealClock();
        return platform::UseSdlDisplay();
    }
    ~XvfbSession()
    {
        platform::DetachDisplay();
        platform::UseHeadlessDisplay();
    }

private:
    std::unique_ptr<XvfbServer> m_server;
};

}  // namespace velor::testing
