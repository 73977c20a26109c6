// The socket records: the registry of live handles, the send queue, the edge-trigger
// bookkeeping, and posting the collected events.
#include "platform/net/socket_record.h"

#include "platform/net/net_errors.h"
#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"
#include "platform/win/winuser.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unordered_map>

namespace velor::net::impl {
namespace {

// Our reasons for a RecheckFd: a recv that empties the socket withdraws only its own.
enum : uint32_t { kRecheckRead = 1, kRecheckOther = 2 };

// Handles start at 0x100 and step by 4, so the first three are 0x100, 0x104 and 0x108, and none is
// handed out twice.
struct Registry {
    std::mutex m;
    std::unordered_map<uintptr_t, SockPtr> socks;
    uintptr_t nextHandle = 0x100;
};

Registry& Reg()
{
    static Registry* r = new Registry;  // outlives every static destructor that closes sockets
    return *r;
}

}  // namespace

// Names for the phase trace; a value outside the enum gives "?".
const char* PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Fresh: return "fresh";
    case Phase::Listening: return "listening";
    case Phase::Connecting: return "connecting";
    case Phase::Connected: return "connected";
    case Phase::Ended: return "ended";
    case Phase::Failed: return "failed";
    case Phase::Closing: return "closing";
    }
    return "?";
}

void Sock::SetPhase(Phase next)
{
    // Setting the same phase again traces nothing.
    if (next == phase.value_)
        return;
    // snprintf cuts a longer line to 95 characters; a line reads like "socket 0x104: fresh ->
    // connecting".
    char line[96];
    std::snprintf(line, sizeof line, "socket %#lx: %s -> %s\n", static_cast<unsigned long>(handle),
                  PhaseName(phase.value_), PhaseName(next));
    OutputDebugStringA(line);
    phase.value_ = next;
}

void EdgeRechecks::Rearmed(bool readArmed)
{
    // With both flags set, Apply asks for a read look if FD_READ is armed and for an other look if
    // FD_WRITE is armed.
    readMaybe_ = true;
    writeMaybe_ = true;
    RearmClose(readArmed);
}

void EdgeRechecks::AfterRecv(bool drained, bool readArmed)
{
    // A drained recv clears readMaybe_ and sets readDrained_, so Apply withdraws a pending read
    // look instead of asking for one.
    readMaybe_ = !drained;
    readDrained_ = drained;
    RearmClose(readArmed);
}

void EdgeRechecks::RearmClose(bool readArmed)
{
    // The close look becomes due only while FD_READ is armed, since the read path is what reports
    // the hang-up; until then closeMaybe_ waits for a later call.
    if (closeMaybe_ && readArmed) {
        closeMaybe_ = false;
        closeDue_ = true;
    }
}

void EdgeRechecks::Reported(bool hangup)
{
    // A reported edge already shows write readiness, so no write look is needed.
    writeMaybe_ = false;
    if (hangup)
        closeMaybe_ = true;  // until FD_CLOSE reports it
}

void EdgeRechecks::Apply(int fd, const OneShot& armed)
{
    // The withdrawal comes first, so it cannot cancel a read look that is asked for later in the
    // same call.
    if (readDrained_) {
        readDrained_ = false;
        platform::CancelRecheck(fd, kRecheckRead);
    }
    if (armed.read && readMaybe_) {
        readMaybe_ = false;
        platform::RecheckFd(fd, kRecheckRead);
    }
    // Write and close looks share kRecheckOther, so one look serves both.
    if ((armed.write && writeMaybe_) || closeDue_) {
        writeMaybe_ = false;
        closeDue_ = false;
        platform::RecheckFd(fd, kRecheckOther);
    }
}

void SendQueue::Append(const char* data, size_t length)
{
    // The sent front is erased only once it is at least half the buffer: with 1000 bytes and off_
    // 600, 600 bytes are erased and off_ becomes 0; with off_ 400 nothing moves.
    if (off_ > 0 && off_ >= bytes_.size() / 2) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + (ptrdiff_t)off_);
        off_ = 0;
    }
    bytes_.insert(bytes_.end(), data, data + length);
}

int SendQueue::Flush(int fd)
{
    while (!Empty()) {
        // A partial send advances off_, and the loop tries again with what remains.
        ssize_t n = ::send(fd, bytes_.data() + off_, Size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN keeps the rest queued and counts as success; any other errno is returned and
            // the bytes stay queued.
            return errno == EAGAIN ? 0 : errno;
        }
        off_ += (size_t)n;
    }
    Clear();
    // A shutdown(SD_SEND) deferred by Shutdown happens here, once every byte is out.
    if (shutdownAfterFlush) {
        shutdownAfterFlush = false;
        ::shutdown(fd, SHUT_WR);
    }
    return 0;
}

void SendQueue::Clear()
{
    bytes_.clear();
    // shrink_to_fit hands back the buffer's memory, so a burst up to the bound does not stay
    // allocated.
    bytes_.shrink_to_fit();
    off_ = 0;
}

Sock::~Sock()
{
    if (fd >= 0)
        ::close(fd);
}

void Deliver(const Posts& posts)
{
    posts.ForEach([](const Post& p) {
        // lParam carries the event in its low 16 bits and the error in its high 16 bits: FD_READ
        // with no error gives 0x1.
        PostMessageA(p.hwnd, p.msg, (WPARAM)p.handle,
                     (LPARAM)(DWORD)((p.event & 0xffff) | ((DWORD)(p.error & 0xffff) << 16)));
    });
}

void Queue(Sock& s, Posts& posts, long event, int error)
{
    // An event is collected only while a window is set and the mask asks for it.
    if (s.hwnd && (s.mask & event))
        posts.push_back({s.hwnd, s.msg, s.handle, event, error});
}

uintptr_t Register(int fd, SockPtr* out)
{
    auto s = std::make_shared<Sock>();
    s->fd = fd;
    // The creating thread becomes the owner, whose pump will watch the fd.
    s->owner = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(Reg().m);
    s->handle = Reg().nextHandle;
    Reg().nextHandle += 4;
    Reg().socks[s->handle] = s;
    if (out)
        *out = s;
    return s->handle;
}

SockPtr Find(uintptr_t handle)
{
    // A thread mostly works one socket at a time (an event, then its recv() and send() calls):
    // the last record it found answers again without the registry's lock while its handle lives.
    thread_local SockPtr t_last;
    // The acquire load pairs with Unregister's release store, so a closed handle no longer answers
    // from the cache.
    if (t_last && t_last->handle == handle && t_last->registered.load(std::memory_order_acquire))
        return t_last;
    SockPtr s;
    {
        std::lock_guard<std::mutex> lock(Reg().m);
        auto it = Reg().socks.find(handle);
        if (it != Reg().socks.end())
            s = it->second;
    }
    // A miss leaves t_last as it was.
    if (s)
        t_last = s;
    return s;
}

SockPtr FindOrFail(uintptr_t handle)
{
    SockPtr s = Find(handle);
    if (!s)
        Fail(kWsaENotSock);
    return s;
}

SockPtr Unregister(uintptr_t handle)
{
    std::lock_guard<std::mutex> lock(Reg().m);
    auto it = Reg().socks.find(handle);
    if (it == Reg().socks.end())
        return nullptr;
    SockPtr s = std::move(it->second);
    Reg().socks.erase(it);
    // The flag is cleared after the erase, under the registry lock, so from now on both the map
    // and every thread's cache miss.
    s->registered.store(false, std::memory_order_release);
    return s;
}

size_t RegisteredCount()
{
    std::lock_guard<std::mutex> lock(Reg().m);
    return Reg().socks.size();
}

}  // namespace velor::net::impl
