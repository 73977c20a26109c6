// Another user of the development server, for the main window's tests: a raw client that signs
// in and sends frames through the server's own frame code. Kept apart from the platform layer's
// headers (it uses the system's sockets).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velor::test {

class PeerClient {
public:
    // Connects to address:port and sends the hello; null when the server did not sign the
    // user in within three seconds.
    static std::unique_ptr<PeerClient> SignIn(const std::string& address, uint16_t port, const std::u16string& user,
                                              const std::u16string& password);
    ~PeerClient();
    PeerClient(const PeerClient&) = delete;
    PeerClient& operator=(const PeerClient&) = delete;

    bool Send(uint16_t kind, const std::u16string& text);
    // MSG_CHANGE_STATE_REQUEST with the state.
    bool SendState(int32_t state);
    // Whether a frame of the kind arrives within three seconds (earlier frames are skipped).
    bool WaitFor(uint16_t kind);
    void Close();

private:
    PeerClient() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velor::test
