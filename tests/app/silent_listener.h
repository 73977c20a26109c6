// A TCP listener on 127.0.0.1 (a port of the system's choice) that takes connections and says
// nothing: an endpoint a link can reach that never answers. Kept apart from the platform
// layer's headers (it uses the system's sockets).
#pragma once

namespace velor::test {

class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    // 0 when it could not listen.
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace velor::test
