// The development messaging server: one epoll loop on its own thread serving every client.
//
// Tests run it in-process on an ephemeral loopback port; velor-devserver runs it standalone.
// Everything the loop touches is guarded by one mutex, so the scripting calls below may come
// from any thread while the server runs.
#pragma once

#include "devserver/directory.h"
#include "devserver/store.h"
#include "devserver/voice_wire.h"
#include "devserver/wire.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace devserver {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;  // 0: an ephemeral port, see Server::Port
    // Bytes queued for one client beyond this cut that client off, so a client that does not
    // read cannot make the server grow or hold back the others.
    size_t sendBufferCap = 2 * 1024 * 1024;
    // A connection that has not said hello by then is closed.
    std::chrono::milliseconds helloTimeout{30000};
    // A signed-in client that sends nothing for this long is taken as gone (the client sends
    // a keep-alive every 10 s), so a connection lost without a close does not keep the user
    // "already online".
    std::chrono::milliseconds idleTimeout{60000};
    // How long a refused client is given to take its last frames.
    std::chrono::milliseconds closeGrace{2000};
    // Connections served at once. Past it the listener is left alone (new ones wait in the
    // backlog) until a connection ends.
    size_t maxClients = 4096;
    // Connections from one IPv4 address at once; more are closed as they come, so that one
    // host cannot take every place.
    size_t maxClientsPerAddress = 64;
    // While the server is busy (half of maxClients in use), a connection that has not said hello
    // this long after it came is closed: idle connections cannot hold the places of real ones.
    std::chrono::milliseconds busyHelloTimeout{3000};
    // What is kept for one user who is away: a count and the UTF-16 units of the records, so
    // that everything delivered at the next login fits the send buffer.
    size_t maxOfflinePerUser = 200;
    size_t maxOfflineUnitsPerUser = 256 * 1024;
    // The room webcam share port (the client's is 4013 + 5 x index, three above the server's);
    // 0: an ephemeral port, see Server::SharePort.
    uint16_t sharePort = 0;
    // Bytes queued for one share link past which frames to it are skipped whole (video goes on
    // from the next frame; a member who does not read holds back nobody else).
    size_t shareSendBufferCap = 8 * 1024 * 1024;
    // A webcam frame begun must be finished within this time, or its link is closed.
    std::chrono::milliseconds shareFrameTimeout{30000};
    // A voice link that has not said hello by then is closed.
    std::chrono::milliseconds voiceHelloTimeout{5000};
    // Bytes queued for one voice link beyond this cut that link off (a member that does not
    // read its room's audio cannot make the server grow).
    size_t voiceSendBufferCap = 256 * 1024;
    // The database of what the server learns while it runs (offline messages, friendships made
    // or ended, open friend requests); empty: kept in memory, gone when the server stops.
    std::string statePath;
    // Keep every received frame for ReceivedFrames (tests); off for the standalone server.
    bool recordReceived = false;
    // One line per event; called with the server's lock held, so it must not call back.
    std::function<void(const std::string&)> log;
    // Seconds since the epoch for offline message times.
    std::function<int64_t()> clock;
};

struct ReceivedFrame {
    uint64_t connection = 0;  // numbered from 1 in accept order
    std::u16string user;      // empty before a successful hello
    Frame frame;
};

// Replaces the server's own answer to the next hello (of `user`, or of anyone when empty).
struct HelloScript {
    std::u16string user;
    std::string bytes;   // sent exactly as given
    bool login = false;  // also sign the user in (when known and not online): relays and presence work
    bool close = false;  // close the connection once the bytes are sent
};

class Server {
public:
    Server(Directory directory, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Start(std::string& error);
    // Closes every connection and joins the loop thread. Safe to call twice.
    void Stop();
    uint16_t Port() const { return port_; }

    // ---- scripting ----
    // Queues exact bytes to the signed-in user; false when nobody of that name is online.
    bool SendRaw(std::u16string_view user, std::string bytes);
    void ScriptNextHello(HelloScript script);
    std::vector<ReceivedFrame> ReceivedFrames() const;
    // Waits until a received frame matches; true when one did within the timeout.
    bool WaitForReceived(const std::function<bool(const ReceivedFrame&)>& match,
                         std::chrono::milliseconds timeout) const;
    bool IsOnline(std::u16string_view user) const;
    bool WaitOnline(std::u16string_view user, bool online, std::chrono::milliseconds timeout) const;
    size_t ConnectionCount() const;
    uint16_t SharePort() const;
    // Waits until exactly `count` webcam share links are tied to members.
    bool WaitShareCount(size_t count, std::chrono::milliseconds timeout) const;
    // The port that a room's voice endpoint listens on; 0 when it does not listen.
    uint16_t VoicePort(int32_t room) const;
    // Voice links whose hello named a member.
    size_t VoiceMemberCount() const;
    size_t OfflineCount(std::u16string_view user);
    // Waits until `count` messages are kept for `user` (a delivery is confirmed a little after
    // the client took it); true when that came within the timeout.
    bool WaitOfflineCount(std::u16string_view user, size_t count, std::chrono::milliseconds timeout);

private:
    struct Session;
    struct ShareLink;
    struct VoiceEndpoint;
    struct VoiceLink;
    struct RoomState {
        std::vector<std::u16string> members;  // account names, in entry order
        bool speakAllowed = false;
        bool writeAllowed = true;
        bool webcamAllowed = false;
    };

    using Clock = std::chrono::steady_clock;

    void Run();
    void Log(const std::string& line);
    void Notify();
    int WaitMs(Clock::time_point now) const;
    void HandleEvent(uint64_t tag, uint32_t events);
    void UpdateListener(Clock::time_point now);
    bool Busy() const;
    void AcceptClients();
    void ReadFrom(Session& s, bool peerClosed);
    void WriteTo(Session& s);
    void Flush();
    void Watch(Session& s);
    void Reap();
    void Arm(Session& s, Clock::time_point when);
    void RunAlarms(Clock::time_point now);
    void Expire(Session& s, Clock::time_point now);
    void StartClosing(Session& s);
    void MarkDead(Session& s);
    void EndClosing(Session& s);
    void MarkOutput(Session& s);
    void Drop(Session& s, const std::string& why, bool byServer);
    bool Queue(Session& s, uint16_t kind, std::string_view payload);
    bool QueueText(Session& s, uint16_t kind, std::u16string_view text);
    Session* Online(std::u16string_view user);
    std::string Describe(const Session& s) const;

    void HandleFrame(Session& s, const Frame& frame);
    void HandleHello(Session& s, const Frame& frame);
    void SignIn(Session& s, const Account& account, int32_t status, bool sendAnswer);
    void SignOut(Session& s, bool byServer);
    void HandlePrivateMessage(Session& s, const std::u16string& text);
    void KeepForLater(Session& s, const Account& recipient, const std::u16string& body);
    void DeliverOffline(Session& s);
    void ConfirmDeliveries(Session& s);
    uint64_t Acknowledged(const Session& s) const;
    void LoadState();
    void HandleStateChange(Session& s, const Frame& frame);
    void HandleAddMe(Session& s, const std::u16string& text);
    void HandleFriendAnswer(Session& s, uint16_t kind, const std::u16string& text);
    void HandleDeleteFriend(Session& s, const std::u16string& text);
    void HandleRoomEnter(Session& s, const std::u16string& text);
    void LeaveRoom(Session& s);
    void HandleRoomMessage(Session& s, const std::u16string& text);
    void HandleRoomPermission(Session& s, uint16_t kind);
    void RelayName(Session& s, uint16_t kind, const std::u16string& text);
    void RelayWords(Session& s, const Frame& frame);

    // Room webcam shares (server_webcam_share.cpp).
    bool StartShare(std::string& error);
    void StopShare();
    void UpdateShareListener(Clock::time_point now);
    bool MayShare(const Session& s) const;
    Session* ShareOwner(uint32_t address);
    void AcceptShares();
    bool HandleShareEvent(uint64_t tag, uint32_t events);
    void ReadShare(ShareLink& link);
    void RelayShare(ShareLink& from, std::string_view frame);
    void MarkShareOutput(ShareLink& link);
    void FlushShares();
    bool ExpireShare(uint64_t id, Clock::time_point when);
    void DropShare(ShareLink& link, const std::string& why);
    void CloseShareOf(std::u16string_view user, const std::string& why);
    void ReapShares();
    std::string DescribeShare(const ShareLink& link) const;
    // Room voice (server_room_voice.cpp).
    void StartVoice();
    void StopVoice();
    bool HandleVoiceEvent(uint64_t tag, uint32_t events);
    bool ExpireVoice(uint64_t id, Clock::time_point when);
    void AcceptVoice(size_t endpoint);
    void ReadVoice(VoiceLink& link);
    bool HandleVoiceHello(VoiceLink& link, const VoicePacket& packet);
    void RelayVoice(VoiceLink& link, std::string_view packet);
    bool SpeakingBlocked(int32_t room, std::u16string_view user) const;
    void QueueVoice(VoiceLink& link, std::string_view bytes);
    void FlushVoice();
    void WatchVoice(VoiceLink& link);
    void DropVoice(VoiceLink& link, const std::string& why);
    void CloseVoiceOf(std::u16string_view user, const std::string& why);
    void ReapVoice();
    std::string DescribeVoice(const VoiceLink& link) const;

    UserRecord RecordFor(const Account& viewer, const FriendEntry& entry) const;
    UserRecord OwnRecord(const Account& account, int32_t state) const;
    void SendPresence(const Account& user, int32_t state, bool gone, bool byServer);
    RoomMember MemberOf(const Room& room, std::u16string_view user) const;

    Directory directory_;
    Store store_;  // offline messages, friendships made or ended, open requests
    ServerOptions options_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int epollFd_ = -1;
    bool listening_ = false;               // the listener is in the epoll set
    Clock::time_point acceptPausedUntil_;  // out of file descriptors: accept again then
    std::thread thread_;
    bool stop_ = false;
    bool started_ = false;
    uint64_t nextId_ = 1;

    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::map<uint64_t, std::unique_ptr<Session>> sessions_;
    std::map<uint32_t, size_t> perAddress_;  // connections by IPv4 address
    // Sessions with bytes to send or a close to finish, and sessions to close, this round.
    std::vector<uint64_t> flush_;
    std::vector<uint64_t> dead_;
    // Deadlines (hello, silence, closing grace, the busy server's hello check): at most one
    // standing alarm per session; others are stale and skipped.
    using Alarm = std::pair<Clock::time_point, uint64_t>;
    std::priority_queue<Alarm, std::vector<Alarm>, std::greater<>> alarms_;
    std::map<std::u16string, uint64_t> online_;  // NameKey -> connection
    std::map<int32_t, RoomState> rooms_;
    std::map<std::u16string, std::vector<std::u16string>> requests_;  // NameKey of target -> askers
    int shareListenFd_ = -1;
    uint16_t sharePort_ = 0;
    bool shareListening_ = false;
    uint64_t nextCameraOrder_ = 1;
    std::map<uint64_t, std::unique_ptr<ShareLink>> shareLinks_;
    std::map<std::u16string, uint64_t> shareByUser_;  // NameKey -> the member's share link
    std::vector<uint64_t> shareFlush_;
    std::vector<uint64_t> shareDead_;
    std::vector<VoiceEndpoint> voiceEndpoints_;
    std::map<int32_t, uint16_t> voicePorts_;            // room id -> the port its endpoint bound
    std::map<uint64_t, std::unique_ptr<VoiceLink>> voiceLinks_;
    std::map<std::u16string, uint64_t> voiceByUser_;   // NameKey -> the member's voice link
    std::vector<uint64_t> voiceFlush_;
    std::vector<uint64_t> voiceDead_;
    std::deque<HelloScript> helloScripts_;
    std::vector<ReceivedFrame> received_;
    size_t receivedBytes_ = 0;
    bool recordFull_ = false;
};

}  // namespace devserver
