/*
 * Test helpers that need POSIX headers: a blocking loopback TCP client, a socat relay run as its
 * own process group, a file-size limit, the start and control of child programs, and screen reads
 * through ImageMagick's import. LimitFileSize and LiftFileSizeLimit share the saved limit in
 * g_savedFileSize, so each lift should follow one limit. StartByteRelay's child leads a new
 * process group, which is how StopByteRelay reaches every process socat forks.
 */
#include "tests/filetransfer/posix_side.h"
#include "tests/support/reserved_port.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace velor::test {

namespace {

sockaddr_in Loopback(unsigned port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Filled by LimitFileSize and put back by LiftFileSizeLimit.
rlimit g_savedFileSize{};

}  // namespace

int RawConnect(unsigned port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    if (::connect(fd, (sockaddr*)&a, sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RawSend(int fd, const std::string& bytes)
{
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; a partial send
    // also counts as failure.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size();
}

bool RawPeerClosed(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // A timeout or poll error reports "not closed"; after this, recv returns 0 only at the peer's
    // orderly end, while a pending data byte gives 1 and so also false.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

void RawClose(int fd)
{
    ::close(fd);
}

unsigned StartByteRelay(unsigned targetPort, int* pid)
{
    // The port stays ours until socat listens on it; then its listener holds it.
    const ReservedPort reserved;
    const unsigned port = reserved.Port();
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string target = "TCP:127.0.0.1:" + std::to_string(targetPort);
    *pid = ::fork();
    if (*pid < 0)
        return 0;
    // The child leads a new process group so that kill(-pid) also reaches the children socat forks
    // for each connection.
    if (*pid == 0) {
        ::setpgid(0, 0);
        ::execl("/usr/bin/socat", "socat", "-b", "1", listen.c_str(), target.c_str(), (char*)nullptr);
        ::_exit(127);
    }
    // Ready once it listens (a probing connection would reach the link behind it); the bound
    // is only reached when socat never listens.
    for (int i = 0; i < 3000; ++i) {
        // At most 3000 tries of 20 ms each, about 60 seconds.
        if (reserved.Listening())
            return port;
        int status = 0;
        // The child has already exited, for example with 127 when execl failed, so socat will
        // never listen.
        if (::waitpid(*pid, &status, WNOHANG) == *pid)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// Signals the whole process group, then reaps only the group's leader.
void StopByteRelay(int pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

void LimitFileSize(long bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &g_savedFileSize);
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard limit stays as saved.
    rlimit limit = g_savedFileSize;
    limit.rlim_cur = (rlim_t)bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

void LiftFileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &g_savedFileSize);
    ::signal(SIGXFSZ, SIG_DFL);
}

int StartProgram(const std::vector<std::string>& args, const std::string& errorFile)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error (fd 2) of the child goes to errorFile, which is created or truncated.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // argv[0] is used as the path with no PATH search; the pointers in argv borrow from args,
    // which outlives the call.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool ProgramEnded(int pid, int* status)
{
    int raw = 0;
    // WNOHANG returns at once; while the program runs, status is left untouched.
    if (::waitpid(pid, &raw, WNOHANG) != pid)
        return false;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

void StopProgram(int pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

void PauseProgram(int pid, bool pause)
{
    if (pid > 0)
        ::kill(pid, pause ? SIGSTOP : SIGCONT);
}

namespace {

int RunToEnd(const std::vector<std::string>& args)
{
    const int pid = StartProgram(args, "/dev/null");
    int raw = 0;
    if (pid <= 0 || ::waitpid(pid, &raw, 0) != pid)
        return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

std::string ScreenPixel(int x, int y)
{
    // mkstemp replaces the X's and creates the file; it is closed at once so import can write
    // under that name.
    char name[] = "/tmp/velor-pixel-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return "";
    ::close(fd);
    RunToEnd({"/usr/bin/env", "import", "-window", "root", "-depth", "8", "-crop",
              "1x1+" + std::to_string(x) + "+" + std::to_string(y), std::string("txt:") + name});
    std::ifstream in(name);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(name);
    // Takes 7 characters from the last '#', e.g. "#FF0000"; an empty or failed output gives "".
    const size_t hash = text.rfind('#');  // "0,0: (255,0,0)  #FF0000  red"
    return hash == std::string::npos ? "" : text.substr(hash, 7);
}

bool SaveScreenArea(int x, int y, int width, int height, const std::string& path)
{
    // +repage drops the crop's page offset from the PNG; true only for exit status 0.
    return RunToEnd({"/usr/bin/env", "import", "-window", "root", "-crop",
                     std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                         std::to_string(y),
                     "+repage", "png:" + path}) == 0;
}

}  // namespace velor::test
