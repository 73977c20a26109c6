// Room webcam shares: a member's camera link to the server. The client connects and sends
// frames ("@@@", a spare byte, a little-endian 32-bit length, the JPEG) with no handshake, so a
// link is tied at accept time to the one signed-in member it can belong to: same IPv4 address,
// in a room, whose last entering (kind 117) carried the camera flag, and whom the room lets
// share (a moderator, or while the room's webcam permission is on). Each frame goes whole to
// the links of the other members of that room who share.
#include "devserver/server_session.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devserver {

namespace {

constexpr size_t kShareHeader = 8;
constexpr uint32_t kMaxShareFrame = 4 * 1024 * 1024;  // JPEG bytes of one frame
constexpr size_t kShareReadChunk = 64 * 1024;
constexpr int kShareReadsPerRound = 4;
constexpr int kShareAcceptsPerRound = 64;
constexpr auto kShareAcceptPause = std::chrono::milliseconds(100);

uint32_t FrameLength(const char* header)
{
    const auto* b = reinterpret_cast<const unsigned char*>(header) + 4;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

bool Server::StartShare(std::string& error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.sharePort);
    inet_pton(AF_INET, options_.bindAddress.c_str(), &addr.sin_addr);  // checked by Start
    shareListenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (shareListenFd_ < 0) {
        error = "socket: " + ErrnoText(errno);
        return false;
    }
    const int one = 1;
    setsockopt(shareListenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(shareListenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(shareListenFd_, SOMAXCONN) != 0) {
        error = "cannot listen for webcam shares on " + options_.bindAddress + ":" +
                std::to_string(options_.sharePort) + ": " + ErrnoText(errno);
        close(shareListenFd_);
        shareListenFd_ = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(shareListenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    sharePort_ = ntohs(addr.sin_port);
    shareListening_ = false;
    return true;
}

void Server::StopShare()
{
    for (auto& [id, link] : shareLinks_) {
        close(link->fd);
    }
    shareLinks_.clear();
    shareByUser_.clear();
    shareFlush_.clear();
    shareDead_.clear();
    if (shareListenFd_ >= 0) {
        close(shareListenFd_);
        shareListenFd_ = -1;
    }
}

// The listener rests while the process is out of descriptors, as the main one does.
void Server::UpdateShareListener(Clock::time_point now)
{
    const bool want = shareListenFd_ >= 0 && now >= acceptPausedUntil_;
    if (want == shareListening_) {
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kShareListenTag;
    if (epoll_ctl(epollFd_, want ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, shareListenFd_, &ev) != 0) {
        Log("epoll_ctl on the webcam share listener: " + ErrnoText(errno));
        return;
    }
    shareListening_ = want;
}

// Who may share: a signed-in member in a room, whose last entering asked for the camera, and
// whom the room allows it.
bool Server::MayShare(const Session& s) const
{
    if (s.dead || s.closing || s.user.empty() || s.room == 0 || !s.camera) {
        return false;
    }
    const Room* room = directory_.FindRoom(s.room);
    if (room == nullptr) {
        return false;
    }
    if (directory_.IsModerator(*room, s.user)) {
        return true;
    }
    const auto it = rooms_.find(s.room);
    return it != rooms_.end() && it->second.webcamAllowed;
}

// The member a new link from `address` belongs to. Members who share already are skipped; of
// several on one address (one host), the one that entered its room with the camera first.
Server::Session* Server::ShareOwner(uint32_t address)
{
    Session* owner = nullptr;
    for (auto& [id, s] : sessions_) {
        if (s->address != address || !MayShare(*s) || shareByUser_.count(NameKey(s->user)) != 0) {
            continue;
        }
        if (owner == nullptr || s->cameraOrder < owner->cameraOrder) {
            owner = s.get();
        }
    }
    return owner;
}

void Server::AcceptShares()
{
    for (int round = 0; round < kShareAcceptsPerRound; ++round) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int fd = accept4(shareListenFd_, reinterpret_cast<sockaddr*>(&addr), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                Log("accept on the webcam share port: " + ErrnoText(errno) + "; accepting again in " +
                    std::to_string(kShareAcceptPause.count()) + " ms");
                acceptPausedUntil_ = Clock::now() + kShareAcceptPause;
                UpdateShareListener(Clock::now());
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Log("accept on the webcam share port: " + ErrnoText(errno));
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        const std::string peer = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
        Session* owner = ShareOwner(ntohl(addr.sin_addr.s_addr));
        if (owner == nullptr) {
            Log("webcam share from " + peer + " closed: no member there may share a camera now");
            close(fd);
            continue;
        }
        auto link = std::make_unique<ShareLink>();
        link->id = nextId_++;
        link->fd = fd;
        link->peer = peer;
        link->user = owner->user;
        link->room = owner->room;
        link->watched = EPOLLIN;
        epoll_event ev{};
        ev.events = link->watched;
        ev.data.u64 = link->id;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            Log("webcam share from " + peer + " closed: epoll_ctl: " + ErrnoText(errno));
            close(fd);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        shareByUser_[NameKey(link->user)] = link->id;
        Log(DescribeShare(*link) + ": shares a camera in room " + std::to_string(link->room));
        shareLinks_.emplace(link->id, std::move(link));
    }
}

bool Server::HandleShareEvent(uint64_t tag, uint32_t events)
{
    if (tag == kShareListenTag) {
        AcceptShares();
        return true;
    }
    const auto it = shareLinks_.find(tag);
    if (it == shareLinks_.end()) {
        return false;
    }
    ShareLink& link = *it->second;
    if (!link.dead && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        ReadShare(link);
    }
    if (!link.dead && (events & EPOLLOUT) != 0) {
        MarkShareOutput(link);
    }
    return true;
}

// Cuts every whole frame out of what came; anything that is not a frame, or a frame over the
// bound, closes this link only.
void Server::ReadShare(ShareLink& link)
{
    char chunk[kShareReadChunk];
    for (int round = 0; round < kShareReadsPerRound && !link.dead; ++round) {
        const ssize_t n = recv(link.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                DropShare(link, "receive failed: " + ErrnoText(errno));
            }
            return;
        }
        if (n == 0) {
            DropShare(link, link.in.empty() ? "closed by the client"
                                            : "closed by the client in the middle of a frame");
            return;
        }
        const bool wasEmpty = link.in.empty();
        link.in.append(chunk, static_cast<size_t>(n));
        size_t at = 0;
        for (;;) {
            const size_t left = link.in.size() - at;
            const char* header = link.in.data() + at;
            if (std::find_if(header, header + std::min<size_t>(left, 3), [](char c) { return c != '@'; }) !=
                header + std::min<size_t>(left, 3)) {
                DropShare(link, "not a webcam frame");
                return;
            }
            if (left < kShareHeader) {
                break;
            }
            const uint32_t length = FrameLength(header);
            if (length > kMaxShareFrame) {
                DropShare(link, "a frame of " + std::to_string(length) + " bytes is over the bound of " +
                                    std::to_string(kMaxShareFrame));
                return;
            }
            if (left < kShareHeader + length) {
                break;
            }
            RelayShare(link, std::string_view(header, kShareHeader + length));
            at += kShareHeader + length;
        }
        link.in.erase(0, at);
        if (link.in.empty()) {
            link.alarm = Clock::time_point::max();  // nothing owed: a standing alarm is stale
        } else if (wasEmpty || at > 0) {
            // A frame begun must be finished in time, so a stalled link cannot hold its bytes.
            link.alarm = Clock::now() + options_.shareFrameTimeout;
            alarms_.push({link.alarm, link.id});
        }
    }
}

// Each frame goes whole to every other sharing member of the room. A member whose link is
// behind by more than the bound misses frames (whole ones: video goes on from the next).
void Server::RelayShare(ShareLink& from, std::string_view frame)
{
    for (auto& [id, to] : shareLinks_) {
        if (to.get() == &from || to->dead || to->room != from.room) {
            continue;
        }
        const size_t waiting = to->out.size() - to->outAt;
        if (waiting > 0 && waiting + frame.size() > options_.shareSendBufferCap) {
            ++to->skipped;
            continue;
        }
        to->out.append(frame);
        MarkShareOutput(*to);
    }
}

void Server::MarkShareOutput(ShareLink& link)
{
    if (!link.flushQueued) {
        link.flushQueued = true;
        shareFlush_.push_back(link.id);
    }
}

void Server::FlushShares()
{
    for (const uint64_t id : shareFlush_) {
        const auto it = shareLinks_.find(id);
        if (it == shareLinks_.end()) {
            continue;
        }
        ShareLink& link = *it->second;
        link.flushQueued = false;
        while (!link.dead && link.outAt < link.out.size()) {
            const ssize_t n = send(link.fd, link.out.data() + link.outAt, link.out.size() - link.outAt,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                link.outAt += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            DropShare(link, "send failed: " + (n < 0 ? ErrnoText(errno) : std::string("nothing taken")));
        }
        if (link.dead) {
            continue;
        }
        // Sent bytes are cut off the front only now and then, not on every partial send.
        if (link.outAt == link.out.size()) {
            link.out.clear();
            link.outAt = 0;
        } else if (link.outAt > link.out.size() / 2) {
            link.out.erase(0, link.outAt);
            link.outAt = 0;
        }
        const uint32_t want = EPOLLIN | (link.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
        if (want != link.watched) {
            epoll_event ev{};
            ev.events = want;
            ev.data.u64 = link.id;
            if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, link.fd, &ev) != 0) {
                DropShare(link, "epoll_ctl: " + ErrnoText(errno));
                continue;
            }
            link.watched = want;
        }
    }
    shareFlush_.clear();
}

// True when the alarm was a share link's (handled or stale).
bool Server::ExpireShare(uint64_t id, Clock::time_point when)
{
    const auto it = shareLinks_.find(id);
    if (it == shareLinks_.end()) {
        return false;
    }
    ShareLink& link = *it->second;
    if (!link.dead && link.alarm == when && !link.in.empty()) {
        DropShare(link, "a frame not finished in time");
    }
    return true;
}

void Server::DropShare(ShareLink& link, const std::string& why)
{
    if (link.dead) {
        return;
    }
    link.dead = true;
    shareDead_.push_back(link.id);
    const auto mine = shareByUser_.find(NameKey(link.user));
    if (mine != shareByUser_.end() && mine->second == link.id) {
        shareByUser_.erase(mine);
    }
    Log(DescribeShare(link) + ": " + why + "; webcam share closed" +
        (link.skipped > 0 ? " (" + std::to_string(link.skipped) + " frames skipped for a slow reader)" : ""));
}

void Server::CloseShareOf(std::u16string_view user, const std::string& why)
{
    const auto it = shareByUser_.find(NameKey(user));
    if (it == shareByUser_.end()) {
        return;
    }
    const auto link = shareLinks_.find(it->second);
    if (link != shareLinks_.end()) {
        DropShare(*link->second, why);
    } else {
        shareByUser_.erase(it);
    }
}

void Server::ReapShares()
{
    for (const uint64_t id : shareDead_) {
        const auto it = shareLinks_.find(id);
        if (it != shareLinks_.end()) {
            close(it->second->fd);
            shareLinks_.erase(it);
        }
    }
    shareDead_.clear();
}

std::string Server::DescribeShare(const ShareLink& link) const
{
    return "webcam #" + std::to_string(link.id) + " " + link.peer + " (" + ToUtf8(link.user) + ")";
}

uint16_t Server::SharePort() const
{
    return sharePort_;
}

bool Server::WaitShareCount(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return shareByUser_.size() == count; });
}

}  // namespace devserver
