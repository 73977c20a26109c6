/*
 * Provides loopback helpers for network tests. ScriptedPeer listens on one port and holds at most
 * one accepted, nonblocking connection, whose reads and writes the test drives step by step.
 * ProxyDaemon factories create a temporary folder, reserve ports, write a config, start a proxy
 * program with posix_spawn and wait until its port accepts connections. On any failure they fill
 * *error and return nullptr, and the partly built daemon's destructor stops whatever it started.
 * Destruction terminates the processes in reverse start order and deletes the folder.
 */
#include "tests/support/proxy_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test's own environment is handed unchanged to every spawned program.
extern char** environ;

namespace velor::test {
namespace {

// Listens on *port, or on a free port when it is 0 (then stored in *port).
int ListenLoopback(uint16_t* port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(*port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the socket is closed, -1 is returned and *port is left untouched.
    if (::bind(fd, (sockaddr*)&a, sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    // When *port was 0, the port the kernel chose is read back here.
    socklen_t len = sizeof a;
    ::getsockname(fd, (sockaddr*)&a, &len);
    *port = ntohs(a.sin_port);
    return fd;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // True only when the file opened and every write succeeded; an existing file is truncated
    // first.
    return (bool)out;
}

std::string MakeTempDir(const char* tag)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("velor-") + tag + "-XXXXXX")).string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // An empty string means the folder could not be created.
    if (!::mkdtemp(buf.data()))
        return {};
    ::chmod(buf.data(), 0755);
    return buf.data();
}

bool Exists(const char* path)
{
    // Checks execute permission, so a file that exists but cannot be run counts as missing.
    return ::access(path, X_OK) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ScriptedPeer::ScriptedPeer(uint16_t port) : port_(port)
{
    // A port of 0 yields a free one, stored in port_ for the caller to read.
    listenFd_ = ListenLoopback(&port_);
    if (listenFd_ < 0)
        throw std::runtime_error("scripted peer: cannot listen on loopback");
}

ScriptedPeer::~ScriptedPeer()
{
    CloseConnection();
    ::close(listenFd_);
}

bool ScriptedPeer::Accept(int timeoutMs)
{
    // Any earlier connection and its unread bytes are dropped first. A negative timeout makes poll
    // wait indefinitely; false means timeout, a poll error or a failed accept.
    CloseConnection();
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    fd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd_ >= 0;
}

std::string ScriptedPeer::ReadAvailable()
{
    std::string out;
    // Leftover bytes in unread_ come first, and the swap leaves unread_ empty.
    out.swap(unread_);
    char buf[4096];
    // Drains the nonblocking socket until recv returns 0 or fails (including EAGAIN); a close by
    // the peer is not reported here and fd_ stays open.
    while (fd_ >= 0) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, (size_t)n);
    }
    return out;
}

std::string ScriptedPeer::ReadAtLeast(size_t count, int timeoutMs)
{
    std::string out = ReadAvailable();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // May return more than count bytes, and fewer when the deadline passes or no connection
    // exists. The 10 ms poll slices keep the deadline checked often; for example, with count 5 and
    // 3 bytes already read, it keeps polling until 2 more arrive.
    while (out.size() < count && fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 10);
        out += ReadAvailable();
    }
    return out;
}

bool ScriptedPeer::Write(const std::string& bytes)
{
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // EAGAIN waits up to 100 ms for room and retries with no overall bound; any other error
        // returns false at once.
        if (n < 0) {
            if (errno != EAGAIN)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        done += (size_t)n;
    }
    // True for empty input; false whenever there is no connection and bytes remain.
    return done == bytes.size();
}

bool ScriptedPeer::ReadUntilClosed(std::string& out, int timeoutMs)
{
    // Whatever out held before is moved into unread_ and then discarded, so out starts with only
    // the leftover bytes.
    out.swap(unread_);
    unread_.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // An orderly close by the peer; fd_ stays open until CloseConnection.
        if (n == 0)
            return true;
        if (n > 0) {
            out.append(buf, (size_t)n);
        } else if (errno == EAGAIN) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 10);
        } else {
            return true;  // reset: closed as well
        }
    }
    // Reached at the deadline or when no connection exists.
    return false;
}

void ScriptedPeer::CloseConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Safe to call repeatedly; it is also the first step of Accept and of the destructor.
    unread_.clear();
}

// ---------------------------------------------------------------------------------------------

ProxyDaemon::~ProxyDaemon()
{
    // Reverse order stops later processes first, such as the ssh client before sshd. Each gets
    // SIGTERM and is checked every 10 ms, is sent SIGKILL after about 100 checks and is abandoned
    // after 200; reaping keeps zombies from piling up.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(*it, nullptr, WNOHANG) == *it)
                break;
            if (i == 100)
                ::kill(*it, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string ProxyDaemon::Logs() const
{
    std::ostringstream out;
    std::error_code ec;
    // Concatenates every .log file under a header naming it; the order is whatever the directory
    // iteration yields, and a missing folder gives an empty string.
    for (auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        if (entry.path().extension() != ".log")
            continue;
        std::ifstream in(entry.path());
        out << "--- " << entry.path().filename().string() << "\n" << in.rdbuf() << "\n";
    }
    return out.str();
}

bool ProxyDaemon::Spawn(const std::vector<std::string>& argv, const std::string& logName,
                        std::string* error)
{
    // posix_spawn does not search PATH, so argv[0] must be a full path to an executable.
    if (!Exists(argv[0].c_str())) {
        *error = argv[0] + " is not installed (scripts/setup installs it)";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = dir_ + "/" + logName;
    // stdin reads /dev/null, while stdout is appended to the log and stderr shares it through
    // dup2.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    // Only started processes are recorded, and only they are stopped by the destructor.
    pids_.push_back(pid);
    return true;
}

uint16_t ProxyDaemon::ReservePort()
{
    // Default-constructs a new element of reserved_ and returns its Port(); the element stays in
    // reserved_ until the daemon is destroyed.
    reserved_.emplace_back();
    return reserved_.back().Port();
}

bool ProxyDaemon::WaitAccepting(uint16_t port, std::string* error)
{
    // Generous: a daemon starts slowly on a loaded machine, and the bound is only reached when
    // it never comes up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Any recorded process that has ended fails the wait, not only the one meant to listen on
        // port. It is already reaped, so it is removed and never signalled later.
        for (size_t i = 0; i < pids_.size(); ++i) {
            int status;
            if (::waitpid(pids_[i], &status, WNOHANG) == pids_[i]) {
                pids_.erase(pids_.begin() + (long)i);
                *error = "the proxy ended before it accepted connections\n" + Logs();
                return false;
            }
        }
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        // A blocking connect that is closed right away; success only shows the port accepts
        // connections.
        int rc = ::connect(fd, (sockaddr*)&a, sizeof a);
        ::close(fd);
        if (rc == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = "the proxy did not accept connections in time\n" + Logs();
    return false;
}

std::unique_ptr<ProxyDaemon> ProxyDaemon::Dante(std::string* error)
{
    std::unique_ptr<ProxyDaemon> d(new ProxyDaemon);
    d->dir_ = MakeTempDir("dante");
    d->port_ = d->ReservePort();
    // The user lines are written only when running as root.
    bool root = ::geteuid() == 0;
    std::ostringstream conf;
    conf << "logoutput: " << d->dir_ << "/danted.log\n"
         << "internal: 127.0.0.1 port = " << d->port_ << "\n"
         << "external: 127.0.0.1\n"
         << "clientmethod: none\n"
         << "socksmethod: none\n";
    if (root)
        conf << "user.privileged: root\nuser.unprivileged: nobody\n";
    // Loopback clients may connect only to loopback destinations.
    conf << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
         << "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n}\n";
    std::string confPath = d->dir_ + "/danted.conf";
    if (!WriteFile(confPath, conf.str())) {
        *error = "cannot write " + confPath;
        return nullptr;
    }
    if (!d->Spawn({"/usr/sbin/danted", "-f", confPath, "-p", d->dir_ + "/danted.pid", "-N", "1"},
                  "danted.out.log", error) ||
        !d->WaitAccepting(d->port_, error))
        return nullptr;
    return d;
}

std::unique_ptr<ProxyDaemon> ProxyDaemon::Microsocks(const std::string& user,
                                                     const std::string& password,
                                                     std::string* error)
{
    std::unique_ptr<ProxyDaemon> d(new ProxyDaemon);
    d->dir_ = MakeTempDir("microsocks");
    d->port_ = d->ReservePort();
    // The credentials are passed on the command line.
    if (!d->Spawn({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(d->port_), "-u",
                   user, "-P", password},
                  "microsocks.log", error) ||
        !d->WaitAccepting(d->port_, error))
        return nullptr;
    return d;
}

std::unique_ptr<ProxyDaemon> ProxyDaemon::Tinyproxy(const std::string& user,
                                                    const std::string& password,
                                                    std::string* error)
{
    std::unique_ptr<ProxyDaemon> d(new ProxyDaemon);
    d->dir_ = MakeTempDir("tinyproxy");
    d->port_ = d->ReservePort();
    std::ostringstream conf;
    conf << "Port " << d->port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Timeout 30\n"
         << "LogFile \"" << d->dir_ << "/tinyproxy.log\"\n"
         << "LogLevel Info\n"
         << "MaxClients 20\n"
         << "Allow 127.0.0.1\n";
    if (::geteuid() == 0)
        conf << "User root\nGroup root\n";
    // An empty user means no BasicAuth line, so the proxy requires no login.
    if (!user.empty())
        conf << "BasicAuth " << user << " " << password << "\n";
    std::string confPath = d->dir_ + "/tinyproxy.conf";
    if (!WriteFile(confPath, conf.str())) {
        *error = "cannot write " + confPath;
        return nullptr;
    }
    if (!d->Spawn({"/usr/bin/tinyproxy", "-d", "-c", confPath}, "tinyproxy.out.log", error) ||
        !d->WaitAccepting(d->port_, error))
        return nullptr;
    return d;
}

// Starts in two stages: sshd listens on one reserved port, then an ssh client logs into it with
// dynamic forwarding on a second port, which becomes port_. Both keys are generated without a
// passphrase, and the client's public key is the only authorized one.
std::unique_ptr<ProxyDaemon> ProxyDaemon::SshDynamic(std::string* error)
{
    std::unique_ptr<ProxyDaemon> d(new ProxyDaemon);
    d->dir_ = MakeTempDir("sshd");
    const std::string& dir = d->dir_;
    ::mkdir("/run/sshd", 0755);  // sshd's privilege separation folder
    for (const char* key : {"host_key", "client_key"}) {
        std::string cmd = "ssh-keygen -q -t ed25519 -N '' -f '" + dir + "/" + key + "' >/dev/null 2>&1";
        // Generating either key unsuccessfully aborts before anything has been spawned.
        if (std::system(cmd.c_str()) != 0) {
            *error = "ssh-keygen failed (openssh-client is needed)";
            return nullptr;
        }
    }
    // This overload throws std::filesystem::filesystem_error if the copy fails, unlike the steps
    // that report through *error.
    std::filesystem::copy_file(dir + "/client_key.pub", dir + "/authorized_keys");
    ::chmod((dir + "/authorized_keys").c_str(), 0600);
    uint16_t sshPort = d->ReservePort();
    std::ostringstream conf;
    // StrictModes no keeps sshd from checking the ownership and permissions of the temporary
    // folder and key files.
    conf << "Port " << sshPort << "\n"
         << "ListenAddress 127.0.0.1\n"
         << "HostKey " << dir << "/host_key\n"
         << "PidFile " << dir << "/sshd.pid\n"
         << "AuthorizedKeysFile " << dir << "/authorized_keys\n"
         << "StrictModes no\n"
         << "UsePAM no\n"
         << "PubkeyAuthentication yes\n"
         << "PasswordAuthentication no\n"
         << "KbdInteractiveAuthentication no\n"
         << "PermitRootLogin prohibit-password\n"
         << "AllowTcpForwarding yes\n"
         << "LogLevel ERROR\n";
    WriteFile(dir + "/sshd_config", conf.str());
    if (!d->Spawn({"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"}, "sshd.log", error) ||
        !d->WaitAccepting(sshPort, error))
        return nullptr;

    passwd* pw = ::getpwuid(::geteuid());
    // Logs in as the effective user, falling back to root when no passwd entry exists.
    std::string userName = pw ? pw->pw_name : "root";
    d->port_ = d->ReservePort();
    // ExitOnForwardFailure makes ssh exit when it cannot open the forward, which WaitAccepting
    // then reports as an early end; BatchMode rules out any prompt.
    if (!d->Spawn({"/usr/bin/ssh", "-N", "-F", "/dev/null", "-i", dir + "/client_key", "-o",
                   "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                   "UserKnownHostsFile=/dev/null", "-o", "ExitOnForwardFailure=yes", "-o",
                   "LogLevel=ERROR", "-p", std::to_string(sshPort), "-D",
                   "127.0.0.1:" + std::to_string(d->port_), userName + "@127.0.0.1"},
                  "ssh.log", error) ||
        !d->WaitAccepting(d->port_, error))
        return nullptr;
    return d;
}

}  // namespace velor::test
