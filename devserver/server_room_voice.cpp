// Rooms' voice: each room's voice endpoint listens, lets in a link whose hello names a member
// who is signed in from the same address and inside a room of that endpoint, answers it with
// "token accepted" and relays each member's talk to the other members of the room. The speaking
// permission is enforced here: a member whose speaking is blocked is heard by nobody, whatever
// its client sends.
#include "devserver/server_session.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devserver {

namespace {

constexpr int kVoiceReadsPerRound = 4;
constexpr int kVoiceAcceptsPerRound = 64;
constexpr size_t kVoiceReadChunk = 64 * 1024;
// The longest name a hello may carry: the data file's names are at most 64 characters.
constexpr size_t kMaxHelloName = 64;

bool ResolveIPv4(const std::string& host, uint32_t& address)
{
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        address = ntohl(a.s_addr);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

std::string Endpoint(const std::string& host, int32_t port)
{
    return host + ":" + std::to_string(port);
}

}  // namespace

// Opens every room's endpoint. One that cannot listen (its port taken, its host unknown) is
// said in the log and leaves its rooms without voice: the rest of the server is still of use,
// and kind 30 then names port 0, which the client takes as a voice failure. A port 0 in the
// data file takes a free port, named in kind 30.
void Server::StartVoice()
{
    for (const Room& room : directory_.Rooms()) {
        const std::string host = ToUtf8(room.voiceHost);
        uint32_t address = 0;
        if (!ResolveIPv4(host, address)) {
            Log("room " + std::to_string(room.id) + ": voice host " + host + " is not known; no voice");
            continue;
        }
        auto shared = std::find_if(voiceEndpoints_.begin(), voiceEndpoints_.end(), [&](const VoiceEndpoint& e) {
            return room.voicePort != 0 && e.address == address && e.port == room.voicePort;
        });
        if (shared != voiceEndpoints_.end()) {
            shared->rooms.push_back(room.id);
            voicePorts_[room.id] = shared->port;
            continue;
        }
        const std::string where = Endpoint(host, room.voicePort);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(room.voicePort));
        addr.sin_addr.s_addr = htonl(address);
        const int one = 1;
        if (fd >= 0) {
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        }
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd, SOMAXCONN) != 0) {
            Log("room " + std::to_string(room.id) + ": cannot listen for voice on " + where + ": " +
                ErrnoText(errno) + "; no voice");
            if (fd >= 0) {
                close(fd);
            }
            continue;
        }
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        VoiceEndpoint endpoint;
        endpoint.host = host;
        endpoint.address = address;
        endpoint.port = ntohs(addr.sin_port);
        endpoint.fd = fd;
        endpoint.rooms.push_back(room.id);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kVoiceListenTagTop - voiceEndpoints_.size();
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            Log("room " + std::to_string(room.id) + ": epoll_ctl on the voice listener: " + ErrnoText(errno));
            close(fd);
            continue;
        }
        voicePorts_[room.id] = endpoint.port;
        Log("room " + std::to_string(room.id) + ": voice on " + Endpoint(host, endpoint.port));
        voiceEndpoints_.push_back(std::move(endpoint));
    }
}

void Server::StopVoice()
{
    for (auto& [id, link] : voiceLinks_) {
        close(link->fd);
    }
    for (const VoiceEndpoint& e : voiceEndpoints_) {
        close(e.fd);
    }
    voiceLinks_.clear();
    voiceEndpoints_.clear();
    voicePorts_.clear();
    voiceByUser_.clear();
    voiceFlush_.clear();
    voiceDead_.clear();
}

uint16_t Server::VoicePort(int32_t room) const
{
    std::lock_guard lock(mu_);
    const auto it = voicePorts_.find(room);
    return it == voicePorts_.end() ? 0 : it->second;
}

size_t Server::VoiceMemberCount() const
{
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(voiceLinks_.begin(), voiceLinks_.end(), [](const auto& entry) {
        return !entry.second->dead && !entry.second->user.empty();
    }));
}

// An event on a voice listener or link; false when the tag is neither.
bool Server::HandleVoiceEvent(uint64_t tag, uint32_t events)
{
    if (tag <= kVoiceListenTagTop && kVoiceListenTagTop - tag < voiceEndpoints_.size()) {
        AcceptVoice(static_cast<size_t>(kVoiceListenTagTop - tag));
        return true;
    }
    const auto it = voiceLinks_.find(tag);
    if (it == voiceLinks_.end()) {
        return false;
    }
    VoiceLink& link = *it->second;
    if (!link.dead && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        ReadVoice(link);
    }
    if (!link.dead && (events & EPOLLOUT) != 0 && !link.flushQueued) {
        link.flushQueued = true;
        voiceFlush_.push_back(link.id);
    }
    return true;
}

// The alarm of a voice link (its hello deadline); false when `id` is no voice link.
bool Server::ExpireVoice(uint64_t id, Clock::time_point when)
{
    const auto it = voiceLinks_.find(id);
    if (it == voiceLinks_.end()) {
        return false;
    }
    VoiceLink& link = *it->second;
    if (link.dead || link.alarm != when) {
        return true;
    }
    link.alarm = Clock::time_point::max();
    if (link.user.empty()) {
        DropVoice(link, "no voice hello in time");
    }
    return true;
}

void Server::AcceptVoice(size_t endpoint)
{
    const int listenFd = voiceEndpoints_[endpoint].fd;
    for (int round = 0; round < kVoiceAcceptsPerRound; ++round) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Log("voice accept: " + ErrnoText(errno));
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        const std::string peer = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
        // Every link belongs to a signed-in member, so there are never more than connections.
        if (voiceLinks_.size() >= options_.maxClients) {
            Log("voice link from " + peer + " refused: " + std::to_string(voiceLinks_.size()) + " links already");
            close(fd);
            continue;
        }
        auto link = std::make_unique<VoiceLink>();
        link->id = nextId_++;
        link->fd = fd;
        link->endpoint = endpoint;
        link->address = ntohl(addr.sin_addr.s_addr);
        link->peer = peer;
        link->watched = EPOLLIN;
        epoll_event ev{};
        ev.events = link->watched;
        ev.data.u64 = link->id;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            Log("voice link from " + peer + " refused: epoll_ctl: " + ErrnoText(errno));
            close(fd);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        link->deadline = Clock::now() + options_.voiceHelloTimeout;
        link->alarm = link->deadline;
        alarms_.push({link->alarm, link->id});
        Log(DescribeVoice(*link) + ": voice link came");
        voiceLinks_.emplace(link->id, std::move(link));
    }
}

void Server::ReadVoice(VoiceLink& link)
{
    char chunk[kVoiceReadChunk];
    for (int round = 0; round < kVoiceReadsPerRound && !link.dead; ++round) {
        const ssize_t n = recv(link.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                DropVoice(link, "receive failed: " + ErrnoText(errno));
            }
            return;
        }
        if (n == 0) {
            DropVoice(link, "closed by the client");
            return;
        }
        link.in.append(chunk, static_cast<size_t>(n));
        // Whether the member may be heard is looked at once a read: nothing in between changes it.
        bool blocked = !link.user.empty() && SpeakingBlocked(link.room, link.user);
        size_t used = 0;
        while (!link.dead) {
            VoicePacket packet;
            const VoiceCut cut = CutVoicePacket(std::string_view(link.in).substr(used), packet);
            if (cut == VoiceCut::kNeedMore) {
                break;
            }
            if (cut == VoiceCut::kTooLong) {
                DropVoice(link, "voice packet longer than " + std::to_string(kVoiceMaxPacket) + " bytes");
                return;
            }
            const std::string_view whole = std::string_view(link.in).substr(used, packet.size);
            used += packet.size;
            if (link.user.empty()) {
                if (!HandleVoiceHello(link, packet)) {
                    return;
                }
                blocked = SpeakingBlocked(link.room, link.user);
                continue;
            }
            switch (packet.type) {
            case kVoiceAudio:
            case kVoiceTalkStart:
            case kVoiceTalkEnd:
                // The name in front is the member's own: nobody speaks in another's name.
                if (packet.body.size() <= link.name.size() || packet.body.compare(0, link.name.size(), link.name) != 0 ||
                    packet.body[link.name.size()] != ';') {
                    DropVoice(link, "voice packet in another name");
                    return;
                }
                if (!blocked) {
                    RelayVoice(link, whole);
                }
                break;
            case kVoiceHello:
                break;  // said again: nothing new
            default:
                DropVoice(link, "voice packet of type " + std::to_string(packet.type) + " after the hello");
                return;
            }
        }
        if (!link.dead) {
            link.in.erase(0, used);
        }
    }
}

// A stranger's first packet: the hello of a member signed in from the same address and inside
// a room that this endpoint serves. Anything else closes the link.
bool Server::HandleVoiceHello(VoiceLink& link, const VoicePacket& packet)
{
    if (packet.type != kVoiceHello || packet.body.empty() || packet.body.size() > kMaxHelloName ||
        packet.body.find(';') != std::string_view::npos) {
        DropVoice(link, "first voice packet is not a hello (type " + std::to_string(packet.type) + ")");
        return false;
    }
    const VoiceEndpoint& endpoint = voiceEndpoints_[link.endpoint];
    Session* member = nullptr;
    for (const auto& [key, id] : online_) {
        const auto it = sessions_.find(id);
        if (it == sessions_.end() || it->second->dead) {
            continue;
        }
        Session& s = *it->second;
        if (s.address == link.address && s.room != 0 &&
            std::find(endpoint.rooms.begin(), endpoint.rooms.end(), s.room) != endpoint.rooms.end() &&
            IsVoiceName(packet.body, s.user)) {
            member = &s;
            break;
        }
    }
    if (member == nullptr) {
        DropVoice(link, "voice hello from no member of this endpoint's rooms at that address");
        return false;
    }
    // A member has one voice link: a new one (the client connected again) replaces the old.
    CloseVoiceOf(member->user, "replaced by a new voice link");
    link.user = member->user;
    link.name = std::string(packet.body);
    link.room = member->room;
    link.alarm = Clock::time_point::max();
    voiceByUser_[NameKey(link.user)] = link.id;
    QueueVoice(link, EncodeVoicePacket(kVoiceTokenAccepted, link.name + ";"));
    Log(DescribeVoice(link) + ": voice in room " + std::to_string(link.room));
    return true;
}

// A member is heard unless a moderator is in the room and has not allowed speaking; moderators
// are always heard.
bool Server::SpeakingBlocked(int32_t room, std::u16string_view user) const
{
    const auto it = rooms_.find(room);
    const Room* r = directory_.FindRoom(room);
    if (it == rooms_.end() || r == nullptr || it->second.speakAllowed || directory_.IsModerator(*r, user)) {
        return false;
    }
    return std::any_of(it->second.members.begin(), it->second.members.end(),
                       [&](const std::u16string& m) { return directory_.IsModerator(*r, m); });
}

void Server::RelayVoice(VoiceLink& link, std::string_view packet)
{
    const auto room = rooms_.find(link.room);
    if (room == rooms_.end()) {
        return;
    }
    for (const std::u16string& m : room->second.members) {
        if (SameName(m, link.user)) {
            continue;
        }
        const auto to = voiceByUser_.find(NameKey(m));
        if (to == voiceByUser_.end()) {
            continue;  // a member without voice
        }
        const auto other = voiceLinks_.find(to->second);
        if (other != voiceLinks_.end() && other->second->room == link.room) {
            QueueVoice(*other->second, packet);
        }
    }
}

void Server::QueueVoice(VoiceLink& link, std::string_view bytes)
{
    if (link.dead) {
        return;
    }
    if (link.out.size() + bytes.size() > options_.voiceSendBufferCap) {
        DropVoice(link, "voice send buffer full (" + std::to_string(link.out.size()) + " bytes waiting)");
        return;
    }
    link.out += bytes;
    if (!link.flushQueued) {
        link.flushQueued = true;
        voiceFlush_.push_back(link.id);
    }
}

// Sends what the round queued; write readiness is asked for only while bytes are left.
void Server::FlushVoice()
{
    for (size_t i = 0; i < voiceFlush_.size(); ++i) {
        const auto it = voiceLinks_.find(voiceFlush_[i]);
        if (it == voiceLinks_.end()) {
            continue;
        }
        VoiceLink& link = *it->second;
        link.flushQueued = false;
        while (!link.dead && !link.out.empty()) {
            const ssize_t n = send(link.fd, link.out.data(), link.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                link.out.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            DropVoice(link, "send failed: " + (n < 0 ? ErrnoText(errno) : std::string("nothing taken")));
        }
        if (!link.dead) {
            WatchVoice(link);
        }
    }
    voiceFlush_.clear();
}

void Server::WatchVoice(VoiceLink& link)
{
    const uint32_t want = EPOLLIN | (link.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
    if (want == link.watched) {
        return;
    }
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = link.id;
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, link.fd, &ev) != 0) {
        DropVoice(link, "epoll_ctl: " + ErrnoText(errno));
        return;
    }
    link.watched = want;
}

void Server::DropVoice(VoiceLink& link, const std::string& why)
{
    if (link.dead) {
        return;
    }
    link.dead = true;
    voiceDead_.push_back(link.id);
    if (!link.user.empty()) {
        const auto it = voiceByUser_.find(NameKey(link.user));
        if (it != voiceByUser_.end() && it->second == link.id) {
            voiceByUser_.erase(it);
        }
    }
    Log(DescribeVoice(link) + ": " + why + "; voice link closed");
}

// The member's voice link ends with its place in the room: on leaving (118), on entering a
// room again (117) and when its session ends.
void Server::CloseVoiceOf(std::u16string_view user, const std::string& why)
{
    const auto it = voiceByUser_.find(NameKey(user));
    if (it == voiceByUser_.end()) {
        return;
    }
    const auto link = voiceLinks_.find(it->second);
    if (link == voiceLinks_.end()) {
        voiceByUser_.erase(it);
        return;
    }
    DropVoice(*link->second, why);
}

void Server::ReapVoice()
{
    for (const uint64_t id : voiceDead_) {
        const auto it = voiceLinks_.find(id);
        if (it != voiceLinks_.end()) {
            close(it->second->fd);
            voiceLinks_.erase(it);
        }
    }
    voiceDead_.clear();
}

std::string Server::DescribeVoice(const VoiceLink& link) const
{
    std::string d = "voice #" + std::to_string(link.id) + " " + link.peer;
    if (!link.user.empty()) {
        d += " (" + ToUtf8(link.user) + ")";
    }
    return d;
}

}  // namespace devserver
