// What the server's files share and nobody outside the server sees: a connection's record and
// the loop's constants that more than one of them uses.
#pragma once

#include "devserver/server.h"

#include <cstdint>
#include <deque>
#include <vector>
#include <cstring>
#include <string>

namespace devserver {

// Code units of text that fit one frame.
constexpr size_t kMaxTextUnits = (kMaxFrameLength - 2) / 2;

inline std::string ErrnoText(int error)
{
    return std::strerror(error);
}

// epoll tags of the two fds that are not connections (connection ids count up from 1).
constexpr uint64_t kWakeTag = UINT64_MAX;
constexpr uint64_t kListenTag = UINT64_MAX - 1;
// The webcam share listener; far below the top so that other listeners' tags fit above it.
constexpr uint64_t kShareListenTag = UINT64_MAX - 0x10000;
// Room voice listeners count down from here, one tag per endpoint (server_room_voice.cpp).
constexpr uint64_t kVoiceListenTagTop = UINT64_MAX - 2;

// Kinds relayed by naming the peer (the link negotiations; server_relays.cpp).
bool IsNameRelay(uint16_t kind);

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
    bool camera = false;       // the last entering (117) asked to share a camera
    uint64_t cameraOrder = 0;  // when that was, to tell members on one address apart
    bool closing = false;      // read nothing more; close once `out` is sent
    bool dead = false;         // close at the end of this round
    Clock::time_point accepted;
    Clock::time_point deadline;  // of the hello, of the next sign of life, or of the closing grace
    Clock::time_point alarm = Clock::time_point::max();  // the standing alarm, if any
    uint32_t watched = 0;      // the epoll events asked for
    bool flushQueued = false;  // in flush_
    uint64_t sent = 0;         // bytes the kernel has taken since the connection came
    // Kept messages queued to this session, deleted from the store only once the kernel has
    // taken every byte up to `end` (a connection lost before that gets them again next time).
    struct Delivery {
        uint64_t end = 0;
        std::vector<int64_t> ids;
    };
    std::deque<Delivery> deliveries;
};

// A member's webcam share link (server_webcam_share.cpp).
struct Server::ShareLink {
    uint64_t id = 0;         // from the connections' numbering, so alarms and tags share it
    int fd = -1;
    std::string peer;        // address:port
    std::u16string user;     // the member it is tied to
    int32_t room = 0;        // that member's room when the link came
    std::string in;          // bytes of the frame being received
    std::string out;         // whole frames, the kernel has taken the first `outAt` bytes
    size_t outAt = 0;
    uint64_t skipped = 0;    // frames not queued because the link was too far behind
    bool dead = false;
    bool flushQueued = false;
    uint32_t watched = 0;
    Clock::time_point alarm = Clock::time_point::max();  // the deadline of the frame begun
};

// A room's voice endpoint: one listener for every room that names the same host and port.
struct Server::VoiceEndpoint {
    std::string host;         // as the data file gives it
    uint32_t address = 0;     // IPv4, host order
    uint16_t port = 0;        // the port bound (the data file's, or a free one for 0)
    int fd = -1;
    std::vector<int32_t> rooms;
};

// One member's voice link to its room's endpoint: a stranger until its hello names a member.
struct Server::VoiceLink {
    uint64_t id = 0;           // from the connections' numbering, so alarms and tags share it
    int fd = -1;
    size_t endpoint = 0;       // index in voiceEndpoints_
    uint32_t address = 0;      // IPv4, host order: must be the member's session's
    std::string peer;          // address:port
    std::string in;            // bytes not yet cut into packets
    std::string out;           // bytes not yet taken by the kernel
    std::u16string user;       // the member, once the hello matched
    std::string name;          // the member's name as the hello spelt it
    int32_t room = 0;
    bool dead = false;
    bool flushQueued = false;
    uint32_t watched = 0;
    Clock::time_point deadline;  // of the hello
    Clock::time_point alarm = Clock::time_point::max();
};

}  // namespace devserver
