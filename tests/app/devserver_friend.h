// A friend signed in to the development server beside the client under test: a raw socket
// client of the server's own frame code, kept apart from the client's platform headers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velor::test {

class DevserverFriend {
public:
    // Signs in on the server's port; null when the server did not let it in.
    static std::unique_ptr<DevserverFriend> SignIn(uint16_t port, const std::u16string& user,
                                                   const std::u16string& password);
    virtual ~DevserverFriend() = default;
    // The state field of the next presence record (kind 23) of `name`; nothing within 3 s.
    virtual std::optional<int> NextStateOf(const std::u16string& name) = 0;
};

}  // namespace velor::test
