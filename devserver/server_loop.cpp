#include "devserver/server_session.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devserver {

namespace {

// Reads per connection and round: enough to drain a normal burst, small enough that a flooding
// client cannot keep the loop from the others (readiness is level-triggered, so what is left
// is reported again next round).
constexpr int kReadsPerRound = 4;
constexpr int kEventsPerWait = 256;
constexpr int kAcceptsPerRound = 256;
// The longest the loop sleeps without an event or an alarm.
constexpr int kMaxWaitMs = 1000;
// Out of file descriptors: a level-triggered listener would wake the loop for ever, so it
// rests this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr size_t kReadChunk = 64 * 1024;
// What a session that reads is watched for: its bytes, and the peer's close with them.
constexpr uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The loop

void Server::Run()
{
    epoll_event events[kEventsPerWait];
    for (;;) {
        int timeoutMs = 0;
        {
            std::lock_guard lock(mu_);
            if (stop_) {
                return;
            }
            const auto now = Clock::now();
            UpdateListener(now);
            UpdateShareListener(now);
            timeoutMs = WaitMs(now);
        }
        const int ready = epoll_wait(epollFd_, events, kEventsPerWait, timeoutMs);
        const int waitError = errno;
        std::lock_guard lock(mu_);
        if (stop_) {
            return;
        }
        if (ready < 0 && waitError != EINTR) {
            Log("epoll_wait: " + ErrnoText(waitError));
        }
        for (int i = 0; i < ready; ++i) {
            HandleEvent(events[i].data.u64, events[i].events);
        }
        RunAlarms(Clock::now());
        Flush();
        FlushShares();
        FlushVoice();
        Reap();
        ReapShares();
        ReapVoice();
        changed_.notify_all();
    }
}

// How long the loop may sleep: until the nearest alarm, or until the listener rests no more.
int Server::WaitMs(Clock::time_point now) const
{
    auto until = now + std::chrono::milliseconds(kMaxWaitMs);
    if (!alarms_.empty()) {
        until = std::min(until, alarms_.top().first);
    }
    if (acceptPausedUntil_ > now) {
        until = std::min(until, acceptPausedUntil_);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<int64_t>(left + 1, 0, kMaxWaitMs));
}

void Server::HandleEvent(uint64_t tag, uint32_t events)
{
    if (tag == kWakeTag) {
        uint64_t count = 0;
        [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
        return;
    }
    if (tag == kListenTag) {
        AcceptClients();
        return;
    }
    const auto it = sessions_.find(tag);
    if (it == sessions_.end()) {
        if (!HandleShareEvent(tag, events))
            HandleVoiceEvent(tag, events);
        return;
    }
    Session& s = *it->second;
    if (!s.dead && !s.closing && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        ReadFrom(s, (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
    }
    if (!s.dead && s.closing && (events & (EPOLLHUP | EPOLLERR)) != 0) {
        EndClosing(s);
    }
    if (!s.dead && (events & EPOLLOUT) != 0) {
        MarkOutput(s);
    }
}

// The listener is watched while there is room and descriptors to spare; otherwise new
// connections wait in the kernel's backlog.
void Server::UpdateListener(Clock::time_point now)
{
    const bool want = sessions_.size() < options_.maxClients && now >= acceptPausedUntil_;
    if (want == listening_) {
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenTag;
    if (epoll_ctl(epollFd_, want ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listenFd_, &ev) != 0) {
        Log("epoll_ctl on the listener: " + ErrnoText(errno));
        return;
    }
    listening_ = want;
}

bool Server::Busy() const
{
    return sessions_.size() * 2 >= options_.maxClients;
}

void Server::AcceptClients()
{
    for (int round = 0; round < kAcceptsPerRound && sessions_.size() < options_.maxClients; ++round) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                Log("accept: " + ErrnoText(errno) + "; accepting again in " +
                    std::to_string(kAcceptPause.count()) + " ms");
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
                UpdateListener(Clock::now());
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Log("accept: " + ErrnoText(errno));
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        const std::string peer = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
        const uint32_t address = ntohl(addr.sin_addr.s_addr);
        size_t& fromThere = perAddress_[address];
        if (fromThere >= options_.maxClientsPerAddress) {
            Log("refused " + peer + ": " + std::to_string(fromThere) + " connections from " + text +
                " already");
            close(fd);
            continue;
        }
        auto s = std::make_unique<Session>();
        s->id = nextId_++;
        s->fd = fd;
        s->address = address;
        s->peer = peer;
        s->watched = kReadEvents;
        epoll_event ev{};
        ev.events = s->watched;
        ev.data.u64 = s->id;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            Log("refused " + peer + ": epoll_ctl: " + ErrnoText(errno));
            close(fd);
            continue;
        }
        ++fromThere;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        s->accepted = Clock::now();
        s->deadline = s->accepted + options_.helloTimeout;
        // The first look comes early: a busy server does not wait the whole hello time.
        Arm(*s, std::min(s->deadline, s->accepted + options_.busyHelloTimeout));
        Log("#" + std::to_string(s->id) + " connected from " + peer);
        sessions_.emplace(s->id, std::move(s));
    }
}

void Server::ReadFrom(Session& s, bool peerClosed)
{
    char chunk[kReadChunk];
    for (int round = 0; round < kReadsPerRound && !s.dead && !s.closing; ++round) {
        const ssize_t n = recv(s.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return;
            }
            Drop(s, "receive failed: " + ErrnoText(errno), false);
            return;
        }
        if (n == 0) {
            if (!s.in.empty()) {
                Log(Describe(s) + ": " + std::to_string(s.in.size()) + " bytes of an unfinished frame at close");
            }
            // A client that read everything and closed has had it acknowledged: its messages
            // are not sent again.
            if (!s.deliveries.empty()) {
                ConfirmDeliveries(s);
            }
            Drop(s, "closed by the client", false);
            return;
        }
        s.in.append(chunk, static_cast<size_t>(n));
        if (!s.user.empty()) {
            s.deadline = Clock::now() + options_.idleTimeout;
        }
        std::string error;
        const CutStatus cut = CutFrames(
            s.in,
            [&](const Frame& frame) {
                HandleFrame(s, frame);
                return !s.dead && !s.closing;
            },
            error);
        if (cut == CutStatus::kBad) {
            Drop(s, "bad frame: " + error, true);
            return;
        }
        if (cut == CutStatus::kFrame) {
            return;  // the session is closing or gone
        }
        // A read that did not fill the chunk emptied the socket: another would only say so, and
        // what comes later is reported again. Unless the peer has closed: its end is read now,
        // in the same round as its last bytes.
        if (static_cast<size_t>(n) < sizeof chunk && !peerClosed) {
            return;
        }
    }
}

void Server::WriteTo(Session& s)
{
    if (!s.deliveries.empty()) {
        ConfirmDeliveries(s);  // also looks again a little later
    }
    while (!s.out.empty()) {
        const ssize_t n = send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.out.erase(0, static_cast<size_t>(n));
            s.sent += static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        const std::string why = n < 0 ? ErrnoText(errno) : "nothing taken";
        s.out.clear();
        Drop(s, "send failed: " + why, false);
        return;
    }
}

// Sends what the round queued, at once where the kernel takes it; write-readiness is asked for
// only while bytes are left, and a closing session whose bytes are out is closed.
void Server::Flush()
{
    for (size_t i = 0; i < flush_.size(); ++i) {  // a failed write may queue more
        const auto it = sessions_.find(flush_[i]);
        if (it == sessions_.end()) {
            continue;
        }
        Session& s = *it->second;
        s.flushQueued = false;
        if (s.dead) {
            continue;
        }
        WriteTo(s);
        if (s.dead) {
            continue;
        }
        if (s.closing && s.out.empty()) {
            EndClosing(s);
            continue;
        }
        Watch(s);
    }
    flush_.clear();
}

// Asks epoll for what the session waits for: its bytes to be read unless it is closing, and
// room to write while bytes are left.
void Server::Watch(Session& s)
{
    const uint32_t want = (s.closing ? 0u : kReadEvents) |
                          (s.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
    if (want == s.watched) {
        return;
    }
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = s.id;
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, s.fd, &ev) != 0) {
        Drop(s, "epoll_ctl: " + ErrnoText(errno), true);
        return;
    }
    s.watched = want;
}

void Server::Reap()
{
    for (const uint64_t id : dead_) {
        const auto it = sessions_.find(id);
        if (it == sessions_.end()) {
            continue;
        }
        close(it->second->fd);  // which also takes it out of the epoll set
        const auto from = perAddress_.find(it->second->address);
        if (from != perAddress_.end() && --from->second == 0) {
            perAddress_.erase(from);
        }
        sessions_.erase(it);
    }
    dead_.clear();
}

void Server::Arm(Session& s, Clock::time_point when)
{
    if (when < s.alarm) {
        s.alarm = when;
        alarms_.push({when, s.id});
    }
}

void Server::RunAlarms(Clock::time_point now)
{
    while (!alarms_.empty() && alarms_.top().first <= now) {
        const auto [when, id] = alarms_.top();
        alarms_.pop();
        const auto it = sessions_.find(id);
        if (it == sessions_.end() && (ExpireShare(id, when) || ExpireVoice(id, when))) {
            continue;
        }
        if (it == sessions_.end() || it->second->dead || it->second->alarm != when) {
            continue;  // gone, or overtaken by an earlier alarm
        }
        Session& s = *it->second;
        s.alarm = Clock::time_point::max();
        Expire(s, now);
    }
}

// A session's alarm rang: its deadline may have moved on since (a signed-in client that spoke),
// in which case it rings again then.
void Server::Expire(Session& s, Clock::time_point now)
{
    if (!s.deliveries.empty()) {
        ConfirmDeliveries(s);
    }
    if (s.closing) {
        if (now >= s.deadline) {
            EndClosing(s);
        } else {
            Arm(s, s.deadline);
        }
        return;
    }
    if (s.user.empty() && Busy() && now - s.accepted >= options_.busyHelloTimeout) {
        Drop(s, "no hello in time (the server is busy)", true);
        return;
    }
    if (now >= s.deadline) {
        Drop(s, s.user.empty() ? "no hello in time" : "silent for too long", true);
        return;
    }
    // Until its hello comes, the server looks again as often as a busy server would drop it
    // (and never again in the same round).
    const auto look = now + std::max<Clock::duration>(options_.busyHelloTimeout, std::chrono::milliseconds(1));
    Arm(s, s.user.empty() ? std::min(s.deadline, look) : s.deadline);
}

void Server::StartClosing(Session& s)
{
    s.closing = true;
    s.deadline = Clock::now() + options_.closeGrace;
    Arm(s, s.deadline);
    MarkOutput(s);  // sent, then closed; or closed at once when nothing is waiting
}

// A closing session ends (its bytes are out, its grace ran out or the peer went): a user a
// scripted hello signed in signs out with it, as a dropped one does.
void Server::EndClosing(Session& s)
{
    MarkDead(s);
    if (!s.user.empty()) {
        SignOut(s, true);
    }
}

void Server::MarkDead(Session& s)
{
    if (!s.dead) {
        s.dead = true;
        dead_.push_back(s.id);
    }
}

void Server::MarkOutput(Session& s)
{
    if (!s.flushQueued) {
        s.flushQueued = true;
        flush_.push_back(s.id);
    }
}

void Server::Drop(Session& s, const std::string& why, bool byServer)
{
    if (s.dead) {
        return;
    }
    MarkDead(s);
    Log(Describe(s) + ": " + why + (byServer ? "; connection closed" : ""));
    if (!s.user.empty()) {
        SignOut(s, byServer);
    }
}

bool Server::Queue(Session& s, uint16_t kind, std::string_view payload)
{
    if (s.dead || s.closing) {
        return false;
    }
    if (payload.size() + 2 > static_cast<size_t>(kMaxFrameLength)) {
        Log(Describe(s) + ": kind " + std::to_string(kind) + " of " + std::to_string(payload.size()) +
            " bytes does not fit a frame; not sent");
        return false;
    }
    if (s.out.size() + kHeaderSize + payload.size() > options_.sendBufferCap) {
        Drop(s, "send buffer full (" + std::to_string(s.out.size()) + " bytes waiting)", true);
        return false;
    }
    s.out += EncodeFrame(kind, payload);
    MarkOutput(s);
    return true;
}

bool Server::QueueText(Session& s, uint16_t kind, std::u16string_view text)
{
    return Queue(s, kind, EncodeText(text));
}

Server::Session* Server::Online(std::u16string_view user)
{
    const auto it = online_.find(NameKey(user));
    if (it == online_.end()) {
        return nullptr;
    }
    const auto s = sessions_.find(it->second);
    if (s == sessions_.end() || s->second->dead) {
        return nullptr;
    }
    return s->second.get();
}

}  // namespace devserver
