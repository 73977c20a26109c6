// A member of a room heard and heard from through the room's voice endpoint, over a raw socket:
// it greets the endpoint by name, sends what the test gives it and takes what the room relays.
// Kept apart from the platform layer's headers (it uses the system's sockets).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace velor::test {

class RoomVoiceMember {
public:
    RoomVoiceMember();
    ~RoomVoiceMember();
    RoomVoiceMember(const RoomVoiceMember&) = delete;
    RoomVoiceMember& operator=(const RoomVoiceMember&) = delete;

    // Connects to 127.0.0.1:port and says hello as `name`; true once "token accepted" came.
    bool Join(uint16_t port, const std::string& name);
    bool Send(const std::string& bytes);
    // The next whole packet (type, body), or type 0 when none came in time.
    std::pair<int, std::string> Next(std::chrono::milliseconds timeout);

private:
    struct Link;
    std::unique_ptr<Link> link_;
};

}  // namespace velor::test
