// The room's side of a room voice test: the development server in process, and members who sign
// in and enter rooms over raw sockets, so that the test's own connectors are all the client
// there is. Kept apart from the tests that hold connectors: POSIX socket headers cannot meet
// the layer's winsock.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace voicetest {

class RoomMembers {
public:
    RoomMembers();
    ~RoomMembers();
    RoomMembers(const RoomMembers&) = delete;
    RoomMembers& operator=(const RoomMembers&) = delete;

    // The server on its data file's text; rooms with port 0 take free voice ports.
    bool Start(const std::string& data, std::string* error);
    uint16_t VoicePort(int32_t room) const;
    // Signs `user` in and enters the room; the session stays until Leave.
    bool Enter(const std::string& user, const std::string& password, int32_t room);
    void Leave(const std::string& user);
    // A frame of `kind` with no payload from the member's session (a moderator's permission).
    bool SendKind(const std::string& user, uint16_t kind);
    // A raw voice link of the member: greets the room's endpoint and waits for "token accepted".
    bool OpenRawVoice(const std::string& user, int32_t room);
    bool SendRawVoice(const std::string& user, const std::string& bytes);
    // Waits until the server's log has a line holding `part`.
    bool WaitLogged(const std::string& part, std::chrono::milliseconds timeout) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace voicetest
