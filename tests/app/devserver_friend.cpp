/*
 * Signs a test friend in to the development server through a raw test client and reports what that
 * friend sees of other users' presence. SignIn connects, sends the hello frame with user and
 * password, then reads frames until the online answer. NextStateOf keeps reading the same client,
 * so it only sees records that arrive after sign-in.
 */
#include "tests/app/devserver_friend.h"

#include "tests/devserver/test_client.h"

namespace velor::test {

namespace {

class RawFriend : public DevserverFriend {
public:
    explicit RawFriend(uint16_t port) : client(port) {}

    std::optional<int> NextStateOf(const std::u16string& name) override
    {
        for (;;) {
            auto frame = client.Next(std::chrono::seconds(60));
            if (!frame)
                return std::nullopt;
            if (frame->kind != devserver::MSG_USER_CHANGE_STATE)
                continue;
            // name;groupId;userFlag;info1;info2;state;info3|
            std::u16string rest = devserver::DecodeText(frame->payload);
            if (!devserver::SameName(devserver::NextToken(rest, u";"), name))
                continue;
            // Skips groupId, userFlag, info1 and info2, so the next token read is the state field.
            for (int field = 1; field < 5; ++field)
                devserver::NextToken(rest, u";");
            return devserver::ReadNumber(devserver::NextToken(rest, u";"));
        }
    }

    devserver::testing::TestClient client;
};

}  // namespace

std::unique_ptr<DevserverFriend> DevserverFriend::SignIn(uint16_t port, const std::u16string& user,
                                                         const std::u16string& password)
{
    auto peer = std::make_unique<RawFriend>(port);
    if (!peer->client.connected() ||
        !peer->client.Send(devserver::MSG_HELO_SERVER, user + u";" + password + u";4.980116;0;"))
        return nullptr;
    for (;;) {
        // Frames before the online answer are dropped, and 60 seconds without any frame gives
        // null.
        auto frame = peer->client.Next(std::chrono::seconds(60));
        if (!frame)
            return nullptr;
        if (frame->kind == devserver::MSG_OK_BE_ONLINE)
            return peer;
    }
}

}  // namespace velor::test
