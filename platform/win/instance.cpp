// The single-instance rendezvous. Wire, one exchange per connection:
//   starting instance  ->  "RAISE <class name>\n"
//   running instance   <-  "1\n" (its window came forward) or "0\n" (it has none)
#include "platform/win/instance.h"

#include "platform/win/fdwatch.h"
#include "platform/win/winuser.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kRequest[] = "RAISE ";
constexpr size_t kMaxRequest = 300;    // "RAISE " and a class name of at most 256 bytes
constexpr int kAnswerTimeoutMs = 2000;  // how long a starting instance waits for the holder
constexpr int kRequestTimeoutMs = 200;  // how long the holder waits for a request's bytes

struct Holder {
    std::mutex lock;
    int listenFd = -1;
    std::string path;
};

Holder& TheHolder()
{
    static auto* holder = new Holder;
    return *holder;
}

bool FillAddress(const std::string& path, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads until a line end, the peer's close, `limit` bytes or the deadline.
std::string ReadLine(int fd, int timeoutMs, size_t limit)
{
    std::string line;
    char c;
    while (line.size() < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            break;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    return line;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The running instance's side: the window of the class asked for comes forward.
bool RaiseWindowOfClass(const std::string& className)
{
    HWND main = FindWindowA(className.c_str(), nullptr);
    if (!main)
        return false;
    HWND popup = GetLastActivePopup(main);
    ShowWindow(popup, SW_SHOWNORMAL);
    SetActiveWindow(popup);
    SetForegroundWindow(popup);
    return true;
}

void AnswerOne(int listenFd)
{
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Only this user's own processes may ask (the folder is the user's, but say so here too).
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid()) {
        std::string request = ReadLine(fd, kRequestTimeoutMs, kMaxRequest);
        if (request.compare(0, sizeof kRequest - 1, kRequest) == 0) {
            bool raised = RaiseWindowOfClass(request.substr(sizeof kRequest - 1));
            WriteAll(fd, raised ? "1\n" : "0\n");
        }
    }
    close(fd);
}

// Asks a holder; None when nobody listens or answers in time.
velor::platform::OtherInstance Ask(const sockaddr_un& addr, const char* className, bool* someoneListens)
{
    *someoneListens = false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return velor::platform::OtherInstance::None;
    velor::platform::OtherInstance result = velor::platform::OtherInstance::None;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        *someoneListens = true;
        if (WriteAll(fd, std::string(kRequest) + className + "\n") &&
            ReadLine(fd, kAnswerTimeoutMs, 8) == "1")
            result = velor::platform::OtherInstance::BroughtForward;
    }
    close(fd);
    return result;
}

bool Listen(const std::string& path, const sockaddr_un& addr)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    unlink(path.c_str());  // a socket left by an instance that died; we hold the lock
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    Holder& h = TheHolder();
    {
        std::lock_guard<std::mutex> guard(h.lock);
        h.listenFd = fd;
        h.path = path;
    }
    velor::platform::WatchFd(fd, velor::platform::kFdRead, [fd](uint32_t) { AnswerOne(fd); });
    return true;
}

std::string RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/velor-" + std::to_string(geteuid());
    mkdir(folder.c_str(), 0700);
    // Someone else's folder (made first, under our name) is no place for our socket: without a
    // folder of our own there is no rendezvous, and every start goes on.
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077))
        return {};
    return folder;
}

}  // namespace

std::string velor::platform::InstanceRendezvousPath(const char* className)
{
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return {};
    std::string name;
    for (const char* p = className; p && *p && name.size() < 64; ++p)
        name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return folder + "/velor-" + name + ".sock";
}

velor::platform::OtherInstance velor::platform::BringOtherInstanceForward(const char* className)
{
    if (className == nullptr || std::strlen(className) > 256)
        return OtherInstance::None;
    {
        Holder& h = TheHolder();
        std::lock_guard<std::mutex> guard(h.lock);
        if (h.listenFd >= 0)
            return RaiseWindowOfClass(className) ? OtherInstance::BroughtForward : OtherInstance::None;
    }
    const std::string path = InstanceRendezvousPath(className);
    sockaddr_un addr;
    if (path.empty() || !FillAddress(path, &addr))
        return OtherInstance::None;
    // The lock makes "ask, else take over" one step among instances starting together.
    const std::string lockPath = path + ".lock";
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0)
        flock(lockFd, LOCK_EX);
    bool someoneListens = false;
    OtherInstance result = Ask(addr, className, &someoneListens);
    if (!someoneListens)
        Listen(path, addr);
    if (lockFd >= 0)
        close(lockFd);  // lets go of the lock
    return result;
}

void velor::platform::ReleaseInstanceRendezvous()
{
    Holder& h = TheHolder();
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.listenFd < 0)
        return;
    UnwatchFd(h.listenFd);
    close(h.listenFd);
    unlink(h.path.c_str());
    h.listenFd = -1;
    h.path.clear();
}
