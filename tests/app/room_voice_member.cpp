/*
 * Reads and writes the room's voice packets over one raw test client. Each packet is a 4-byte
 * header (type, then body length, each little-endian) followed by the body. Join opens the client
 * and waits for the greeting's answer. Send passes bytes on unchanged. Next keeps partial bytes
 * across calls until a whole packet has arrived.
 */
#include "tests/app/room_voice_member.h"

#include "devserver/voice_wire.h"
#include "tests/devserver/test_client.h"

#include <algorithm>

namespace velor::test {

struct RoomVoiceMember::Link {
    std::unique_ptr<devserver::testing::TestClient> client;
    std::string pending;  // bytes of a packet not yet whole
};

RoomVoiceMember::RoomVoiceMember() : link_(std::make_unique<Link>()) {}
RoomVoiceMember::~RoomVoiceMember() = default;

bool RoomVoiceMember::Join(uint16_t port, const std::string& name)
{
    link_->client = std::make_unique<devserver::testing::TestClient>(port);
    if (!link_->client->connected())
        return false;
    link_->client->SendBytes(devserver::EncodeVoicePacket(devserver::kVoiceHello, name));
    // The first packet back decides the join, so an unrelated packet arriving first makes Join
    // fail.
    const auto [type, body] = Next(std::chrono::seconds(60));
    // Accepted only when the body is exactly the name followed by a semicolon, e.g. "bob;".
    return type == devserver::kVoiceTokenAccepted && body == name + ";";
}

bool RoomVoiceMember::Send(const std::string& bytes)
{
    return link_->client && link_->client->SendBytes(bytes);
}

std::pair<int, std::string> RoomVoiceMember::Next(std::chrono::milliseconds timeout)
{
    if (!link_->client)
        return {0, {}};
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string& pending = link_->pending;
    for (;;) {
        if (pending.size() >= 4) {
            // Example: header bytes 01 00 0A 00 give type 1 and length 10, so the packet is whole
            // once 14 bytes are pending.
            const size_t length = static_cast<uint8_t>(pending[2]) | static_cast<uint8_t>(pending[3]) << 8;
            if (pending.size() >= 4 + length) {
                const int type = static_cast<uint8_t>(pending[0]) | static_cast<uint8_t>(pending[1]) << 8;
                std::string body = pending.substr(4, length);
                // Bytes beyond this packet stay in pending for the next call.
                pending.erase(0, 4 + length);
                return {type, body};
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // A deadline that has already passed becomes a zero wait instead of a negative one.
        const std::string more = link_->client->NextBytes(1, std::max(left, std::chrono::milliseconds(0)));
        // Empty means the wait ran out or nothing came, reported as type 0.
        if (more.empty())
            return {0, {}};
        pending += more;
    }
}

}  // namespace velor::test
