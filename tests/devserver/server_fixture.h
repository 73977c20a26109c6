// The development server in process on an ephemeral loopback port, with raw clients that speak
// through wire.h, a fixed clock for offline message times, and the server's log kept for checks.
#pragma once

#include "devserver/server.h"

#include "tests/devserver/test_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

using testing::TestClient;
using namespace std::chrono_literals;

inline constexpr int64_t kNow = 1700000000;

// Alice has bob and سارا in her group 0 and carol in her group 1 ("Work"); carol and bob are
// not friends. Room 2 has a moderator.
inline constexpr const char* kData =
    "account alice a1 ordinary Alice\n"
    "account bob b1 ordinary Bob\n"
    "account carol c1 ordinary Carol\n"
    "account mod m1 privileged Moderator\n"
    "account سارا s1 ordinary سارا رضایی\n"
    "group alice 1 Work\n"
    "friend alice bob\n"
    "friend alice carol 1\n"
    "friend alice سارا\n"
    "room 1 127.0.0.1:0 - Lobby\n"
    "room 2 127.0.0.1:0 mod Class\n";

inline std::u16string Text(const Frame& frame)
{
    return DecodeText(frame.payload);
}

class DevserverTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer({}); }

    void StartServer(ServerOptions options)
    {
        Directory dir;
        std::string error;
        ASSERT_TRUE(Directory::Parse(kData, dir, error)) << error;
        options.recordReceived = true;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(logMu_);
            log_.push_back(line);
        };
        options.clock = [] { return kNow; };
        server_ = std::make_unique<Server>(std::move(dir), std::move(options));
        ASSERT_TRUE(server_->Start(error)) << error;
    }

    // The port a room's voice endpoint took (a free one: the data file gives 0).
    std::u16string VoicePortText(int32_t room) const
    {
        return Ascii(std::to_string(server_->VoicePort(room)));
    }

    bool Logged(const std::string& part)
    {
        std::lock_guard lock(logMu_);
        for (const auto& line : log_) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<TestClient> Connect(int receiveBuffer = 0, const char* from = nullptr)
    {
        auto client = std::make_unique<TestClient>(server_->Port(), receiveBuffer, from);
        EXPECT_TRUE(client->connected());
        return client;
    }

    // Signs in and takes the login answer.
    std::unique_ptr<TestClient> Login(std::u16string_view user, std::u16string_view password,
                                      const char* from = nullptr)
    {
        auto client = Connect(0, from);
        client->Send(MSG_HELO_SERVER, std::u16string(user) + u";" + std::u16string(password) + u";4.980116;0;");
        auto answer = client->Next();
        EXPECT_TRUE(answer.has_value());
        if (answer) {
            EXPECT_EQ(answer->kind, MSG_OK_BE_ONLINE) << ToUtf8(user);
        }
        return client;
    }

    // A round trip: everything the server sent the client before the room list is taken
    // and checked against `expected` (kinds in order), so "nothing else arrived" needs no sleep.
    void ExpectOnly(TestClient& client, std::vector<uint16_t> expected)
    {
        client.Send(MSG_GET_CHATROOMS_LIST);
        std::vector<uint16_t> got;
        for (;;) {
            auto frame = client.Next();
            ASSERT_TRUE(frame.has_value()) << "no room list came back";
            if (frame->kind == MSG_CHATROOMS_LIST) {
                break;
            }
            got.push_back(frame->kind);
        }
        EXPECT_EQ(got, expected);
    }

    Frame Expect(TestClient& client, uint16_t kind)
    {
        auto frame = client.Next();
        EXPECT_TRUE(frame.has_value()) << "waiting for kind " << kind;
        if (!frame) {
            return {};
        }
        EXPECT_EQ(frame->kind, kind) << ToUtf8(Text(*frame));
        return *frame;
    }

    // The log outlives the server, whose thread writes to it until it stops.
    std::mutex logMu_;
    std::vector<std::string> log_;
    std::unique_ptr<Server> server_;
};

}  // namespace devserver
