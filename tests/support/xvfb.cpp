// An X server of a test's own (see xvfb.h).
#include "tests/support/xvfb.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velor::testing {

namespace {

// Builds the null-terminated argument array that posix_spawnp takes. The strings stay owned by
// argv, which must outlive the call. Returns -1 when the spawn fails.
pid_t Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

}  // namespace

XvfbServer::XvfbServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    // Xvfb writes the display number it chose to the descriptor once it takes connections.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child closes the read end but keeps the write end, whose number it is given through
    // -displayfd.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets read see end-of-file if Xvfb exits without writing a
    // number.
    close(fds[1]);
    std::string number;
    char c;
    // Reads one byte at a time up to the newline; e.g. the digits 99 give DISPLAY :99.
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // Xvfb started but never reported a display, so it is stopped and reaped and Running() stays
    // false.
    if (pid_ > 0 && number.empty()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (pid_ <= 0)
        return;
    // Saved so the destructor can put back or remove each variable exactly as it was.
    if (const char* display = getenv("DISPLAY")) {
        hadDisplay_ = true;
        savedDisplay_ = display;
    }
    if (const char* driver = getenv("SDL_VIDEODRIVER")) {
        hadDriver_ = true;
        savedDriver_ = driver;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

XvfbServer::~XvfbServer()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (hadDisplay_)
        setenv("DISPLAY", savedDisplay_.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (hadDriver_)
        setenv("SDL_VIDEODRIVER", savedDriver_.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

int XvfbServer::Run(const std::vector<std::string>& argv, std::string* output)
{
    int fds[2] = {-1, -1};
    if (output && pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        // The child's standard output becomes the pipe's write end, and the child closes the read
        // end.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    const pid_t pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(fds[1]);
        output->clear();
        char buffer[256];
        ssize_t n;
        // Drained to end-of-file before waitpid, so a child that writes a lot never blocks on a
        // full pipe.
        while (pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, size_t(n));
        close(fds[0]);
    }
    if (pid <= 0)
        return -1;
    int status = 0;
    // A child that ends by a signal also gives -1 below, like one that could not start.
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // posix_spawnp reports a missing program through the child's exit status 127.
    return WIFEXITED(status) ? (WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status)) : -1;
}

}  // namespace velor::testing
