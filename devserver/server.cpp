// The server's life (start, stop, the wake-up and the log) and the dispatch of each frame to
// the file that handles its job: server_loop.cpp (connections), server_signin.cpp,
// server_friends.cpp, server_rooms.cpp, server_relays.cpp and server_scripting.cpp. The rooms'
// voice links are server_room_voice.cpp's.
#include "devserver/server_session.h"

#include <cerrno>
#include <ctime>
#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devserver {

namespace {

// Caps on what the record of received frames may hold: 100000 frames or 64 MiB of payload,
// whichever is reached first.
constexpr size_t kMaxRecorded = 100000;
constexpr size_t kMaxRecordedBytes = 64 * 1024 * 1024;

}  // namespace

// Fills in a default log and clock when none is given, so the rest of the server can call both
// without checking.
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
    // A second Start while running fails and leaves the running server alone.
    if (started_) {
        error = "already started";
        return false;
    }
    // The store is opened and replayed before the listener exists, so the first client already
    // sees friendships and requests from earlier runs.
    if (!store_.Open(options_.statePath, error)) {
        return false;
    }
    LoadState();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    // inet_pton returns 1 only for a valid dotted IPv4 address. A host name is refused here.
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
    // SO_REUSEADDR lets a restarted server bind the port while connections from the previous run
    // are still in TIME_WAIT.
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
    // Reads back the port actually bound. This is what Port reports when options_.port was 0 and
    // the system chose one.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // If the share listener fails, only the main listener has to be closed here.
    if (!StartShare(error)) {
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // The eventfd is registered under kWakeTag. Notify writes to it to wake the loop out of
    // epoll_wait.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeTag;
    if (wakeFd_ < 0 || epollFd_ < 0 || epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0) {
        error = "eventfd or epoll: " + ErrnoText(errno);
        StopShare();
        // Closes whichever of the three descriptors opened, and sets all of them back to -1.
        for (int* fd : {&listenFd_, &wakeFd_, &epollFd_}) {
            if (*fd >= 0) {
                close(*fd);
            }
            *fd = -1;
        }
        return false;
    }
    {
        std::lock_guard lock(mu_);
        // The voice endpoints are set up under mu_, like everything else the loop thread will
        // touch.
        StartVoice();
    }
    // These are reset before the thread is created, so Run starts with the listener out of the
    // epoll set, no accept pause and no stop request, even after an earlier Stop.
    listening_ = false;
    acceptPausedUntil_ = {};
    stop_ = false;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
    {
        // Log is called with mu_ held, as the log option requires, now that the loop thread is
        // running.
        std::lock_guard lock(mu_);
        Log("listening on " + options_.bindAddress + ":" + std::to_string(port_) + ", webcam shares on " +
            std::to_string(sharePort_));
    }
    return true;
}

// What earlier runs learnt: friendships made or ended through the client, on top of the data
// file, and the friend requests still open. Entries of accounts that are gone are skipped.
void Server::LoadState()
{
    // Cleared so that a Start after a Stop does not count the stored requests twice.
    requests_.clear();
    size_t friendships = 0;
    for (const FriendshipChange& change : store_.Friendships()) {
        // Changes are applied in the order the store returns them. Only those that change the
        // directory are counted; for example, adding a friendship the data file already has
        // returns false and is not counted.
        if (change.friends ? directory_.AddFriendship(change.a, change.b) : directory_.RemoveFriendship(change.a, change.b)) {
            ++friendships;
        }
    }
    size_t requests = 0;
    for (const FriendRequest& request : store_.Requests()) {
        // A request is restored only if both the asker and the target still exist in the
        // directory.
        if (directory_.FindAccount(request.target) != nullptr && directory_.FindAccount(request.asker) != nullptr) {
            requests_[NameKey(request.target)].push_back(request.asker);
            ++requests;
        }
    }
    // The directory changes above happen before the loop thread exists. The lock is taken only for
    // Log.
    std::lock_guard lock(mu_);
    Log("state " + (options_.statePath.empty() ? std::string("in memory") : options_.statePath) + ": " +
        std::to_string(friendships) + " friendship changes and " + std::to_string(requests) + " open requests applied");
}

void Server::Stop()
{
    // Also makes a second Stop, or the one in the destructor, do nothing.
    if (!started_) {
        return;
    }
    {
        std::lock_guard lock(mu_);
        // stop_ is set under the lock and then Notify wakes epoll_wait, so Run sees the flag and
        // returns. The join ensures that no descriptor below is closed while the loop still uses
        // it.
        stop_ = true;
    }
    Notify();
    thread_.join();
    std::lock_guard lock(mu_);
    // Sessions are closed directly, with no goodbye frames, because the loop thread has already
    // ended.
    for (auto& [id, s] : sessions_) {
        close(s->fd);
    }
    sessions_.clear();
    StopShare();
    StopVoice();
    perAddress_.clear();
    flush_.clear();
    dead_.clear();
    alarms_ = {};
    online_.clear();
    rooms_.clear();
    requests_.clear();
    store_.Close();
    close(listenFd_);
    close(wakeFd_);
    close(epollFd_);
    listenFd_ = wakeFd_ = epollFd_ = -1;
    started_ = false;
    Log("stopped");
    // Wakes scripting calls that are waiting on changed_, so they check again and return instead
    // of sleeping until their timeout.
    changed_.notify_all();
}

void Server::Notify()
{
    // Adding 1 to the eventfd counter makes it readable. The result of write is ignored because a
    // counter that is already nonzero keeps the descriptor readable anyway.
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
    // Example: "#3 " and the peer, then " (alice)" once the session has signed in.
    std::string d = "#" + std::to_string(s.id) + " " + s.peer;
    if (!s.user.empty()) {
        d += " (" + ToUtf8(s.user) + ")";
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Frames

void Server::HandleFrame(Session& s, const Frame& frame)
{
    // Once either cap would be passed, recording stops and recordFull_ keeps it off from then on.
    // Frames received later are still handled below.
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
    // Before sign-in only a hello is acted on. A keep-alive is dropped without a log line, and any
    // other kind is logged and ignored.
    if (s.user.empty()) {
        if (frame.kind == MSG_HELO_SERVER) {
            HandleHello(s, frame);
        } else if (frame.kind != MSG_KEEP_ALIVE) {
            Log(Describe(s) + ": kind " + std::to_string(frame.kind) + " before hello ignored");
        }
        return;
    }

    const uint16_t kind = frame.kind;
    // Name relays and two-word kinds are checked before the switch, so no kind in those groups
    // ever reaches it.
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
        // The list comes from the rooms in the directory, in directory order, whether or not
        // anyone is in them.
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
    // These six kinds share one handler, which is given the kind itself.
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

}  // namespace devserver
