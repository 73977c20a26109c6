#include "devserver/server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devserver {

namespace {

using Clock = std::chrono::steady_clock;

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
// epoll tags of the two fds that are not connections (connection ids count up from 1).
constexpr uint64_t kWakeTag = UINT64_MAX;
constexpr uint64_t kListenTag = UINT64_MAX - 1;
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxRequestsPerUser = 100;
constexpr size_t kMaxRecorded = 100000;
constexpr size_t kMaxRecordedBytes = 64 * 1024 * 1024;
// Code units of text that fit one frame.
constexpr size_t kMaxTextUnits = (kMaxFrameLength - 2) / 2;

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

bool IsNameRelay(uint16_t kind)
{
    switch (kind) {
    case MSG_VOICE_REQUEST:
    case MSG_FILE_ACCEPT:
    case MSG_FILE_REFUSE:
    case MSG_FILE_BUSY:
    case MSG_BLACKBOARD_REQUEST:
    case MSG_BLACKBOARD_ACCEPT:
    case MSG_BLACKBOARD_REFUSE:
    case MSG_BLACKBOARD_BUSY:
    case MSG_WEBCAM_REQUEST:
    case MSG_VOICE_ABORT:
    case MSG_TRANSFER_ABORT:
    case MSG_VOICE_ACCEPT:
    case MSG_VOICE_REFUSE:
    case MSG_VOICE_BUSY:
    case MSG_WEBCAM_ACCEPT:
    case MSG_WEBCAM_REFUSE:
    case MSG_WEBCAM_BUSY:
        return true;
    default:
        return false;
    }
}

}  // namespace

struct Server::Session {
    uint64_t id = 0;
    int fd = -1;
    uint32_t address = 0;      // IPv4, host order: the per-address count
    std::string peer;          // address:port
    std::string in;            // bytes not yet cut into frames
    std::string out;           // bytes not yet taken by the kernel
    std::u16string user;       // the account name once signed in
    int32_t state = 0;         // status number while signed in
    int32_t room = 0;          // room id, 0 when in none
    bool closing = false;      // read nothing more; close once `out` is sent
    bool dead = false;         // close at the end of this round
    Clock::time_point accepted;
    Clock::time_point deadline;  // of the hello, of the next sign of life, or of the closing grace
    Clock::time_point alarm = Clock::time_point::max();  // the standing alarm, if any
    uint32_t watched = 0;      // the epoll events asked for
    bool flushQueued = false;  // in flush_
};

Server::Server(Directory directory, ServerOptions options)
    : directory_(std::move(directory)), options_(std::move(options))
{
    if (!options_.log) {
        options_.log = [](const std::string& line) { std::cerr << "devserver: " << line << '\n'; };
    }
    if (!options_.clock) {
        options_.clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
    }
}

Server::~Server()
{
    Stop();
}

bool Server::Start(std::string& error)
{
    if (started_) {
        error = "already started";
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    if (inet_pton(AF_INET, options_.bindAddress.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + options_.bindAddress;
        return false;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = "socket: " + ErrnoText(errno);
        return false;
    }
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, SOMAXCONN) != 0) {
        error = "cannot listen on " + options_.bindAddress + ":" + std::to_string(options_.port) +
                ": " + ErrnoText(errno);
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeTag;
    if (wakeFd_ < 0 || epollFd_ < 0 || epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0) {
        error = "eventfd or epoll: " + ErrnoText(errno);
        for (int* fd : {&listenFd_, &wakeFd_, &epollFd_}) {
            if (*fd >= 0) {
                close(*fd);
            }
            *fd = -1;
        }
        return false;
    }
    listening_ = false;
    acceptPausedUntil_ = {};
    stop_ = false;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
    {
        std::lock_guard lock(mu_);
        Log("listening on " + options_.bindAddress + ":" + std::to_string(port_));
    }
    return true;
}

void Server::Stop()
{
    if (!started_) {
        return;
    }
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    Notify();
    thread_.join();
    std::lock_guard lock(mu_);
    for (auto& [id, s] : sessions_) {
        close(s->fd);
    }
    sessions_.clear();
    perAddress_.clear();
    flush_.clear();
    dead_.clear();
    alarms_ = {};
    online_.clear();
    rooms_.clear();
    close(listenFd_);
    close(wakeFd_);
    close(epollFd_);
    listenFd_ = wakeFd_ = epollFd_ = -1;
    started_ = false;
    Log("stopped");
    changed_.notify_all();
}

void Server::Notify()
{
    const uint64_t one = 1;
    if (wakeFd_ >= 0) {
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
}

void Server::Log(const std::string& line)
{
    options_.log(line);
}

std::string Server::Describe(const Session& s) const
{
    std::string d = "#" + std::to_string(s.id) + " " + s.peer;
    if (!s.user.empty()) {
        d += " (" + ToUtf8(s.user) + ")";
    }
    return d;
}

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
        Reap();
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
        return;
    }
    Session& s = *it->second;
    if (!s.dead && !s.closing && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        ReadFrom(s);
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
        s->watched = EPOLLIN;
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

void Server::ReadFrom(Session& s)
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
    }
}

void Server::WriteTo(Session& s)
{
    while (!s.out.empty()) {
        const ssize_t n = send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.out.erase(0, static_cast<size_t>(n));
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
    const uint32_t want = (s.closing ? 0u : static_cast<uint32_t>(EPOLLIN)) |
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

// ---------------------------------------------------------------------------------------------
// Frames

void Server::HandleFrame(Session& s, const Frame& frame)
{
    if (options_.recordReceived && !recordFull_) {
        if (received_.size() < kMaxRecorded && receivedBytes_ + frame.payload.size() <= kMaxRecordedBytes) {
            received_.push_back({s.id, s.user, frame});
            receivedBytes_ += frame.payload.size();
            changed_.notify_all();
        } else {
            recordFull_ = true;
            Log("received frames no longer recorded: the record is full");
        }
    }
    if (s.user.empty()) {
        if (frame.kind == MSG_HELO_SERVER) {
            HandleHello(s, frame);
        } else if (frame.kind != MSG_KEEP_ALIVE) {
            Log(Describe(s) + ": kind " + std::to_string(frame.kind) + " before hello ignored");
        }
        return;
    }

    const uint16_t kind = frame.kind;
    if (IsNameRelay(kind)) {
        RelayName(s, kind, DecodeText(frame.payload));
        return;
    }
    if (HasTwoWords(kind)) {
        RelayWords(s, frame);
        return;
    }
    switch (kind) {
    case MSG_KEEP_ALIVE:
        break;
    case MSG_HELO_SERVER:
        Log(Describe(s) + ": second hello ignored");
        break;
    case MSG_SEND_PRIVATE_MESSAGE:
        HandlePrivateMessage(s, DecodeText(frame.payload));
        break;
    case MSG_CHANGE_STATE_REQUEST:
        HandleStateChange(s, frame);
        break;
    case MSG_ADD_ME:
        HandleAddMe(s, DecodeText(frame.payload));
        break;
    case MSG_ACCEPT_FRIEND:
    case MSG_REFUSE_FRIEND:
        HandleFriendAnswer(s, kind, DecodeText(frame.payload));
        break;
    case MSG_DELETE_FRIEND:
        HandleDeleteFriend(s, DecodeText(frame.payload));
        break;
    case MSG_GET_CHATROOMS_LIST: {
        std::vector<RoomListEntry> list;
        for (const auto& room : directory_.Rooms()) {
            list.push_back({room.name, room.id});
        }
        QueueText(s, MSG_CHATROOMS_LIST, FormatRoomList(list));
        break;
    }
    case MSG_CHATROOM_ENTER:
        HandleRoomEnter(s, DecodeText(frame.payload));
        break;
    case MSG_CHATROOM_LEAVE:
        LeaveRoom(s);
        break;
    case MSG_SEND_CHATROOM_MESSAGE:
        HandleRoomMessage(s, DecodeText(frame.payload));
        break;
    case MSG_CHATROOM_ALLOW_SPEAK:
    case MSG_CHATROOM_DISALLOW_SPEAK:
    case MSG_CHATROOM_ALLOW_WRITE:
    case MSG_CHATROOM_DISALLOW_WRITE:
    case MSG_CHATROOM_ALLOW_WEBCAM:
    case MSG_CHATROOM_DISALLOW_WEBCAM:
        HandleRoomPermission(s, kind);
        break;
    default:
        Log(Describe(s) + ": kind " + std::to_string(kind) + " ignored");
        break;
    }
}

void Server::HandleHello(Session& s, const Frame& frame)
{
    HelloRequest hello;
    const bool wellFormed = ParseHello(DecodeText(frame.payload), hello);

    for (auto it = helloScripts_.begin(); it != helloScripts_.end(); ++it) {
        if (!it->user.empty() && !(wellFormed && SameName(it->user, hello.user))) {
            continue;
        }
        const HelloScript script = std::move(*it);
        helloScripts_.erase(it);
        Log(Describe(s) + ": hello answered by script (" + std::to_string(script.bytes.size()) + " bytes)");
        if (s.out.size() + script.bytes.size() > options_.sendBufferCap) {
            Drop(s, "scripted answer exceeds the send buffer", true);
            return;
        }
        s.out += script.bytes;
        MarkOutput(s);
        if (script.login && wellFormed) {
            const Account* account = directory_.FindAccount(hello.user);
            if (account != nullptr && Online(account->name) == nullptr) {
                SignIn(s, *account, hello.status, false);
            }
        }
        if (script.close) {
            StartClosing(s);
        }
        return;
    }

    // Refusals: 0 a hello that cannot be read, 1 an unknown user, 2 a wrong password,
    // 56 a user who is already signed in on another connection.
    uint16_t refusal = MSG_OK_BE_ONLINE;
    std::string why;
    const Account* account = wellFormed ? directory_.FindAccount(hello.user) : nullptr;
    if (!wellFormed) {
        refusal = MSG_LOGIN_DENIED_0;
        why = "unreadable hello";
    } else if (account == nullptr) {
        refusal = MSG_LOGIN_DENIED_1;
        why = "unknown user '" + ToUtf8(hello.user) + "'";
    } else if (account->password != hello.password) {
        refusal = MSG_LOGIN_DENIED_2;
        why = "wrong password for '" + ToUtf8(account->name) + "'";
    } else if (Online(account->name) != nullptr) {
        refusal = MSG_LOGIN_DENIED_56;
        why = "'" + ToUtf8(account->name) + "' is already online";
    }
    if (refusal != MSG_OK_BE_ONLINE) {
        Log(Describe(s) + ": login refused with kind " + std::to_string(refusal) + ": " + why);
        Queue(s, refusal, {});
        StartClosing(s);
        return;
    }
    SignIn(s, *account, hello.status, true);
}

UserRecord Server::OwnRecord(const Account& account, int32_t state) const
{
    UserRecord r;
    r.name = account.name;
    r.groupId = account.groupId;
    r.userFlag = 0;
    r.info1 = account.display;
    r.state = state;
    return r;
}

UserRecord Server::RecordFor(const Account& /*viewer*/, const FriendEntry& entry) const
{
    UserRecord r;
    const Account* account = directory_.FindAccount(entry.name);
    r.name = entry.name;
    // A friend of a named group carries that group's index and a non-zero user flag; the
    // others carry -1 and go to the viewer's group 0.
    r.groupId = entry.group > 0 ? entry.group : -1;
    r.userFlag = entry.group > 0 ? 1 : 0;
    r.info1 = account != nullptr ? account->display : entry.name;
    const auto it = online_.find(NameKey(entry.name));
    r.state = -1;
    if (it != online_.end()) {
        const auto s = sessions_.find(it->second);
        if (s != sessions_.end() && !s->second->dead) {
            r.state = s->second->state;
        }
    }
    return r;
}

void Server::SignIn(Session& s, const Account& account, int32_t status, bool sendAnswer)
{
    s.user = account.name;
    s.state = std::max<int32_t>(status, 0);
    s.deadline = Clock::now() + options_.idleTimeout;
    Arm(s, s.deadline);
    online_[NameKey(account.name)] = s.id;
    Log(Describe(s) + ": signed in");

    if (sendAnswer) {
        std::vector<UserRecord> others;
        for (const auto& g : directory_.Groups(account.name)) {
            UserRecord header;
            header.name = g.title;
            header.groupId = g.index;
            header.userFlag = 0;
            header.info1 = g.title;
            header.state = 0;
            others.push_back(header);
        }
        // The client puts each friend at the front of its group: send them last to first so
        // that the tree shows them in the order of the data file.
        const auto& friends = directory_.Friends(account.name);
        for (auto it = friends.rbegin(); it != friends.rend(); ++it) {
            others.push_back(RecordFor(account, *it));
        }
        QueueText(s, MSG_OK_BE_ONLINE, FormatLoginAnswer(OwnRecord(account, s.state), others));

        const auto stored = offline_.find(NameKey(account.name));
        if (stored != offline_.end()) {
            std::u16string batch;
            for (const auto& record : stored->second) {
                std::u16string one = FormatOfflineRecord(record);
                if (!batch.empty() && batch.size() + one.size() > kMaxTextUnits) {
                    QueueText(s, MSG_OFFLINE_MESSAGES, batch);
                    batch.clear();
                }
                batch += one;
            }
            if (!batch.empty()) {
                QueueText(s, MSG_OFFLINE_MESSAGES, batch);
            }
            if (!s.dead) {  // a connection that could not take them keeps them for later
                Log(Describe(s) + ": " + std::to_string(stored->second.size()) + " offline messages delivered");
                offline_.erase(stored);
            }
        }

        const auto asked = requests_.find(NameKey(account.name));
        if (asked != requests_.end()) {
            for (const auto& asker : asked->second) {
                const Account* a = directory_.FindAccount(asker);
                if (a == nullptr) {
                    continue;
                }
                const Session* as = Online(a->name);
                QueueText(s, MSG_ADD_FRIEND_REQUEST,
                          FormatFriendNotice(a->name, a->display, as != nullptr ? as->state : -1));
            }
        }
    }
    if (!s.dead) {
        SendPresence(account, s.state, false, false);
    }
}

void Server::SignOut(Session& s, bool byServer)
{
    const Account* account = directory_.FindAccount(s.user);
    LeaveRoom(s);
    online_.erase(NameKey(s.user));
    Log(Describe(s) + ": signed out");
    s.user.clear();
    if (account != nullptr) {
        SendPresence(*account, -1, true, byServer);
    }
}

// A change of `user` goes to every friend who is online, as a whole record seen from that
// friend's list. Going offline is also told with kind 4 (the client left) or 7 (the server
// cut it off: bad input, a full send buffer).
void Server::SendPresence(const Account& user, int32_t state, bool gone, bool byServer)
{
    const auto friends = directory_.Friends(user.name);  // a copy: drops below may not touch it
    for (const auto& f : friends) {
        Session* target = Online(f.name);
        if (target == nullptr) {
            continue;
        }
        const Account* viewer = directory_.FindAccount(target->user);
        const FriendEntry* entry = viewer != nullptr ? directory_.FindFriend(viewer->name, user.name) : nullptr;
        if (entry == nullptr) {
            continue;
        }
        UserRecord record = RecordFor(*viewer, *entry);
        record.state = state;
        QueueText(*target, MSG_USER_CHANGE_STATE, FormatUserRecord(record));
        if (gone) {
            QueueText(*target, byServer ? MSG_USER_OFFLINE_7 : MSG_USER_OFFLINE_4, user.name);
        }
    }
}

void Server::HandlePrivateMessage(Session& s, const std::u16string& text)
{
    std::u16string body = text;
    if (body.find(u';') == std::u16string::npos) {
        Log(Describe(s) + ": private message without recipient dropped");
        return;
    }
    const std::u16string recipient = NextToken(body, u";");
    const Account* account = directory_.FindAccount(recipient);
    if (account == nullptr) {
        Log(Describe(s) + ": private message to unknown user '" + ToUtf8(recipient) + "' dropped");
        return;
    }
    if (Session* target = Online(account->name)) {
        QueueText(*target, MSG_PRIVATE_MESSAGE, s.user + u";" + body);
        return;
    }
    if (IsTypingNotice(body)) {
        return;  // a typing notice means nothing later
    }
    auto& store = offline_[NameKey(account->name)];
    OfflineRecord record{s.user, body, options_.clock()};
    const size_t units = FormatOfflineRecord(record).size();
    if (units > kMaxTextUnits) {
        Log(Describe(s) + ": message too long to keep for '" + ToUtf8(account->name) + "'; dropped");
        return;
    }
    size_t kept = 0;
    for (const auto& r : store) {
        kept += FormatOfflineRecord(r).size();
    }
    if (store.size() >= options_.maxOfflinePerUser || kept + units > options_.maxOfflineUnitsPerUser) {
        Log(Describe(s) + ": offline store of '" + ToUtf8(account->name) + "' full; message dropped");
        return;
    }
    store.push_back(std::move(record));
    Log(Describe(s) + ": message kept for '" + ToUtf8(account->name) + "'");
}

void Server::HandleStateChange(Session& s, const Frame& frame)
{
    int32_t state = 0;
    if (!ReadInt32Payload(frame.payload, state)) {
        Drop(s, "bad frame: kind 150 needs exactly 4 payload bytes, got " +
                    std::to_string(frame.payload.size()), true);
        return;
    }
    if (state < 0) {
        Log(Describe(s) + ": negative state " + std::to_string(state) + " ignored");
        return;
    }
    s.state = state;
    if (const Account* account = directory_.FindAccount(s.user)) {
        SendPresence(*account, state, false, false);
    }
}

void Server::HandleAddMe(Session& s, const std::u16string& text)
{
    std::u16string rest = text;
    const std::u16string name = NextToken(rest, u";");
    const Account* target = directory_.FindAccount(name);
    const Account* self = directory_.FindAccount(s.user);
    if (self == nullptr) {
        return;
    }
    if (target == nullptr) {
        QueueText(s, MSG_ADD_FRIEND_INVALID, name);
        return;
    }
    if (target == self) {
        Log(Describe(s) + ": asked to befriend itself; ignored");
        return;
    }
    if (directory_.FindFriend(self->name, target->name) != nullptr) {
        // Already friends here: tell the client again so its list matches.
        const Session* ts = Online(target->name);
        QueueText(s, MSG_ACCEPT_YOU_9, FormatFriendNotice(target->name, target->display, ts ? ts->state : -1));
        return;
    }
    auto& askers = requests_[NameKey(target->name)];
    const bool known = std::any_of(askers.begin(), askers.end(),
                                   [&](const std::u16string& a) { return SameName(a, self->name); });
    if (!known) {
        if (askers.size() >= kMaxRequestsPerUser) {
            Log(Describe(s) + ": too many open requests for '" + ToUtf8(target->name) + "'; dropped");
            return;
        }
        askers.push_back(self->name);
    }
    if (Session* ts = Online(target->name)) {
        QueueText(*ts, MSG_ADD_FRIEND_REQUEST, FormatFriendNotice(self->name, self->display, s.state));
    }
}

void Server::HandleFriendAnswer(Session& s, uint16_t kind, const std::u16string& text)
{
    std::u16string rest = text;
    const std::u16string name = NextToken(rest, u";");
    const Account* asker = directory_.FindAccount(name);
    const Account* self = directory_.FindAccount(s.user);
    auto askers = requests_.find(NameKey(s.user));
    if (asker == nullptr || self == nullptr || askers == requests_.end()) {
        Log(Describe(s) + ": answer to no request from '" + ToUtf8(name) + "' ignored");
        return;
    }
    auto& list = askers->second;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const std::u16string& a) { return SameName(a, asker->name); });
    if (it == list.end()) {
        Log(Describe(s) + ": answer to no request from '" + ToUtf8(name) + "' ignored");
        return;
    }
    list.erase(it);
    if (list.empty()) {
        requests_.erase(askers);
    }
    Session* as = Online(asker->name);
    if (kind == MSG_ACCEPT_FRIEND) {
        if (!directory_.AddFriendship(self->name, asker->name)) {
            Log(Describe(s) + ": cannot befriend '" + ToUtf8(asker->name) + "' (list full or already friends)");
            return;
        }
        if (as != nullptr) {
            QueueText(*as, MSG_ACCEPT_YOU_9, FormatFriendNotice(self->name, self->display, s.state));
        }
    } else if (as != nullptr) {
        QueueText(*as, MSG_ADD_FRIEND_REFUSED, self->name);
    }
}

void Server::HandleDeleteFriend(Session& s, const std::u16string& text)
{
    std::u16string rest = text;
    const std::u16string name = NextToken(rest, u";");
    const Account* other = directory_.FindAccount(name);
    if (other == nullptr || !directory_.RemoveFriendship(s.user, other->name)) {
        Log(Describe(s) + ": '" + ToUtf8(name) + "' is no friend; delete ignored");
        return;
    }
    if (Session* os = Online(other->name)) {
        QueueText(*os, MSG_FRIEND_REMOVED, s.user);
    }
}

// ---------------------------------------------------------------------------------------------
// Rooms

RoomMember Server::MemberOf(const Room& room, std::u16string_view user) const
{
    RoomMember m;
    const Account* account = directory_.FindAccount(user);
    m.name = std::u16string(user);
    m.detail = account != nullptr ? account->display : m.name;
    m.subcode = kMemberPresent;
    m.role = directory_.IsModerator(room, user) ? 2 : 0;
    return m;
}

void Server::HandleRoomEnter(Session& s, const std::u16string& text)
{
    std::u16string rest = text;
    const int32_t id = ReadNumber(NextToken(rest, u";"));
    const Room* room = directory_.FindRoom(id);
    if (room == nullptr) {
        Log(Describe(s) + ": no room " + std::to_string(id));
        Queue(s, MSG_SERVER_ERROR_25, {});
        return;
    }
    LeaveRoom(s);
    RoomState& state = rooms_[id];
    const bool moderator = directory_.IsModerator(*room, s.user);
    const bool moderatorBefore = std::any_of(state.members.begin(), state.members.end(),
                                             [&](const std::u16string& m) { return directory_.IsModerator(*room, m); });
    state.members.push_back(s.user);
    s.room = id;

    RoomEnterAnswer answer;
    answer.roomId = id;
    answer.voiceHost = room->voiceHost;
    answer.roomNumber1 = id;
    answer.roomNumber2 = static_cast<int32_t>(state.members.size());
    answer.voicePort = room->voicePort;
    answer.title = room->name;
    for (const auto& m : state.members) {
        answer.members.push_back(MemberOf(*room, m));
    }
    QueueText(s, MSG_CHATROOM_ENTER_NOW, FormatRoomEnter(answer));

    const RoomMember entered = MemberOf(*room, s.user);
    const auto members = state.members;
    for (const auto& m : members) {
        Session* ms = SameName(m, s.user) ? nullptr : Online(m);
        if (ms == nullptr) {
            continue;
        }
        QueueText(*ms, MSG_CHATROOM_USER_CHANGE_STATE, FormatRoomMemberChange(entered));
        // The first moderator to come in holds the others' voice until it allows speaking.
        if (moderator && !moderatorBefore && !state.speakAllowed && !directory_.IsModerator(*room, m)) {
            Queue(*ms, MSG_CHATROOM_SPEAK_BLOCKED, {});
        }
    }
    if (!moderator) {
        // The client starts blocked when a moderator is in the list, allowed to write and not
        // allowed to share its webcam; tell it where the room stands otherwise.
        if (moderatorBefore && state.speakAllowed) {
            Queue(s, MSG_CHATROOM_SPEAK_ALLOWED, {});
        }
        if (!state.writeAllowed) {
            Queue(s, MSG_CHATROOM_WRITE_FLAG_OFF, {});
        }
        if (state.webcamAllowed) {
            Queue(s, MSG_CHATROOM_WEBCAM_FLAG_ON, {});
        }
    }
    Log(Describe(s) + ": entered room " + std::to_string(id));
}

void Server::LeaveRoom(Session& s)
{
    if (s.room == 0) {
        return;
    }
    const int32_t id = s.room;
    s.room = 0;
    const Room* room = directory_.FindRoom(id);
    const auto it = rooms_.find(id);
    if (room == nullptr || it == rooms_.end()) {
        return;
    }
    RoomState& state = it->second;
    state.members.erase(std::remove_if(state.members.begin(), state.members.end(),
                                       [&](const std::u16string& m) { return SameName(m, s.user); }),
                        state.members.end());
    RoomMember left = MemberOf(*room, s.user);
    left.subcode = kMemberLeft;
    const bool noModeratorLeft = std::none_of(state.members.begin(), state.members.end(),
                                            [&](const std::u16string& m) { return directory_.IsModerator(*room, m); });
    const bool wasModerator = directory_.IsModerator(*room, s.user);
    const auto members = state.members;
    const bool speakAllowed = state.speakAllowed;
    if (state.members.empty()) {
        rooms_.erase(it);  // an empty room starts afresh
    }
    for (const auto& m : members) {
        if (Session* ms = Online(m)) {
            QueueText(*ms, MSG_CHATROOM_USER_CHANGE_STATE, FormatRoomMemberChange(left));
            // With no moderator left nobody could give the voice back.
            if (wasModerator && noModeratorLeft && !speakAllowed) {
                Queue(*ms, MSG_CHATROOM_SPEAK_ALLOWED, {});
            }
        }
    }
    Log(Describe(s) + ": left room " + std::to_string(id));
}

void Server::HandleRoomMessage(Session& s, const std::u16string& text)
{
    const auto it = rooms_.find(s.room);
    const Room* room = directory_.FindRoom(s.room);
    if (s.room == 0 || it == rooms_.end() || room == nullptr) {
        Log(Describe(s) + ": room message outside a room dropped");
        return;
    }
    if (!it->second.writeAllowed && !directory_.IsModerator(*room, s.user)) {
        Log(Describe(s) + ": room message while writing is off dropped");
        return;
    }
    const auto members = it->second.members;
    for (const auto& m : members) {
        if (SameName(m, s.user)) {
            continue;
        }
        if (Session* ms = Online(m)) {
            QueueText(*ms, MSG_CHATROOM_MESSAGE, s.user + u";" + text);
        }
    }
}

void Server::HandleRoomPermission(Session& s, uint16_t kind)
{
    const auto it = rooms_.find(s.room);
    const Room* room = directory_.FindRoom(s.room);
    if (s.room == 0 || it == rooms_.end() || room == nullptr || !directory_.IsModerator(*room, s.user)) {
        Log(Describe(s) + ": permission kind " + std::to_string(kind) + " from a non-moderator ignored");
        return;
    }
    RoomState& state = it->second;
    uint16_t out = 0;
    switch (kind) {
    case MSG_CHATROOM_ALLOW_SPEAK: state.speakAllowed = true; out = MSG_CHATROOM_SPEAK_ALLOWED; break;
    case MSG_CHATROOM_DISALLOW_SPEAK: state.speakAllowed = false; out = MSG_CHATROOM_SPEAK_BLOCKED; break;
    case MSG_CHATROOM_ALLOW_WRITE: state.writeAllowed = true; out = MSG_CHATROOM_WRITE_FLAG_ON; break;
    case MSG_CHATROOM_DISALLOW_WRITE: state.writeAllowed = false; out = MSG_CHATROOM_WRITE_FLAG_OFF; break;
    case MSG_CHATROOM_ALLOW_WEBCAM: state.webcamAllowed = true; out = MSG_CHATROOM_WEBCAM_FLAG_ON; break;
    case MSG_CHATROOM_DISALLOW_WEBCAM: state.webcamAllowed = false; out = MSG_CHATROOM_WEBCAM_FLAG_OFF; break;
    default: return;
    }
    // Permissions are the room's: they go to every member who is not a moderator.
    const auto members = state.members;
    for (const auto& m : members) {
        if (directory_.IsModerator(*room, m)) {
            continue;
        }
        if (Session* ms = Online(m)) {
            Queue(*ms, out, {});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Link negotiation: the client names the peer; the peer gets the same kind naming the sender.

void Server::RelayName(Session& s, uint16_t kind, const std::u16string& text)
{
    std::u16string rest = text;
    const std::u16string peer = NextToken(rest, u";");
    Session* target = Online(peer);
    if (target == nullptr) {
        Log(Describe(s) + ": kind " + std::to_string(kind) + " for '" + ToUtf8(peer) +
            "', who is not online, dropped");
        return;
    }
    QueueText(*target, kind, s.user);
}

void Server::RelayWords(Session& s, const Frame& frame)
{
    int32_t word0 = 0;
    int32_t word1 = 0;
    std::u16string rest;
    if (!SplitWords(frame.payload, word0, word1, rest)) {
        Drop(s, "bad frame: kind " + std::to_string(frame.kind) + " shorter than its two words", true);
        return;
    }
    const std::u16string peer = NextToken(rest, u";");
    Session* target = Online(peer);
    if (target == nullptr) {
        Log(Describe(s) + ": kind " + std::to_string(frame.kind) + " for '" + ToUtf8(peer) +
            "', who is not online, dropped");
        return;
    }
    Queue(*target, frame.kind, WordsPayload(word0, word1, s.user + u";" + rest));
}

// ---------------------------------------------------------------------------------------------
// Scripting

bool Server::SendRaw(std::u16string_view user, std::string bytes)
{
    std::lock_guard lock(mu_);
    Session* s = Online(user);
    if (s == nullptr) {
        return false;
    }
    if (s->out.size() + bytes.size() > options_.sendBufferCap) {
        Drop(*s, "scripted bytes exceed the send buffer", true);
        Notify();
        return false;
    }
    s->out += bytes;
    MarkOutput(*s);
    Notify();
    return true;
}

void Server::ScriptNextHello(HelloScript script)
{
    std::lock_guard lock(mu_);
    helloScripts_.push_back(std::move(script));
}

std::vector<ReceivedFrame> Server::ReceivedFrames() const
{
    std::lock_guard lock(mu_);
    return received_;
}

bool Server::WaitForReceived(const std::function<bool(const ReceivedFrame&)>& match,
                             std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(received_.begin(), received_.end(), match);
    });
}

bool Server::IsOnline(std::u16string_view user) const
{
    std::lock_guard lock(mu_);
    return online_.count(NameKey(user)) != 0;
}

bool Server::WaitOnline(std::u16string_view user, bool online, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return (online_.count(NameKey(user)) != 0) == online; });
}

size_t Server::ConnectionCount() const
{
    std::lock_guard lock(mu_);
    return sessions_.size();
}

size_t Server::OfflineCount(std::u16string_view user) const
{
    std::lock_guard lock(mu_);
    const auto it = offline_.find(NameKey(user));
    return it == offline_.end() ? 0 : it->second.size();
}

}  // namespace devserver
