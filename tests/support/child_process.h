// Programs of the project run as a person runs them, for end-to-end tests and benchmarks: start
// one in a folder with extra environment, wait for it to end, read what it wrote, and poll for a
// condition with a bound.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velor::testing {

// Starts a program (searched in PATH) in `folder` with the extra environment ("NAME=value"),
// its output and errors to the file `log`.
inline pid_t SpawnIn(const std::vector<std::string>& argv, const std::string& folder,
                     const std::vector<std::string>& env, const std::string& log)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (chdir(folder.c_str()) != 0)
        _exit(127);
    for (const std::string& e : env)
        putenv(const_cast<char*>(e.c_str()));
    if (!std::freopen(log.c_str(), "w", stdout))
        _exit(127);
    dup2(1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// The exit status once the process ended within the time (128 + signal for a killed one), else
// -1 and the process is killed.
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls until `condition` holds; false when it did not within `limit` (by default a bound that
// only a condition that never comes reaches, even with sanitized programs on a loaded machine).
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace velor::testing
