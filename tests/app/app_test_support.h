// What the main window's tests share: the development server on the port of a free server
// index, a pump that waits for a condition with a bound, and a chain of steps that runs inside
// whatever loop runs at the time (a popup's, a modal dialog's), each step posting the next.
#pragma once

#include "devserver/server.h"
#include "network/ServerConnection.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/support/win_test.h"

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velor::test {

// A server for the accounts of `data` (devserver's data file format) on the port of a random
// server index; null with `error` set when none could be started.
struct DevServer {
    std::unique_ptr<devserver::Server> server;
    int serverIndex = 0;
    uint16_t Port() const { return uint16_t(SERVER_BASE_PORT + 5 * serverIndex); }
};
inline DevServer StartDevServer(const std::string& data, std::string& error)
{
    DevServer started;
    devserver::Directory directory;
    if (!devserver::Directory::Parse(data, directory, error))
        return started;
    std::mt19937 random(std::random_device{}());
    for (int tries = 0; tries < 100 && !started.server; ++tries) {
        const int index = 200 + int(random() % 4800);  // ports 5010 to 29005
        devserver::ServerOptions options;
        options.port = uint16_t(SERVER_BASE_PORT + 5 * index);
        options.recordReceived = true;
        auto server = std::make_unique<devserver::Server>(directory, std::move(options));
        if (server->Start(error)) {
            started.server = std::move(server);
            started.serverIndex = index;
        }
    }
    return started;
}

// Runs the program's loop until `done` holds; false after a minute (a bound only a condition
// that never comes reaches). A timer of `timerWindow` bounds
// each wait for a message.
inline bool PumpUntil(HWND timerWindow, const std::function<bool()>& done)
{
    using namespace std::chrono_literals;
    SetTimer(timerWindow, 1, 20, nullptr);
    const auto until = std::chrono::steady_clock::now() + 60s;
    bool ok = true;
    while (ok && !done()) {
        ok = std::chrono::steady_clock::now() <= until;
        WaitMessage();
        Drain();
    }
    KillTimer(timerWindow, 1);
    return ok;
}

class StepChain {
public:
    StepChain()
    {
        window_ = velor::testing::CreateTestWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == kStep && w < steps_.size()) {
                steps_[w]();
                if (w + 1 < steps_.size())
                    PostMessageA(h, kStep, w + 1, 0);
            }
            return DefWindowProcA(h, m, w, l);
        });
    }
    ~StepChain() { DestroyWindow(window_); }
    StepChain(const StepChain&) = delete;
    StepChain& operator=(const StepChain&) = delete;

    void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }
    // Posts the first step; the caller runs the loop. The steps are kept until Clear.
    void Start()
    {
        if (!steps_.empty())
            PostMessageA(window_, kStep, 0, 0);
    }
    void Clear() { steps_.clear(); }
    HWND Window() const { return window_; }

private:
    static constexpr UINT kStep = WM_APP + 11;
    HWND window_ = nullptr;
    std::vector<std::function<void()>> steps_;
};

}  // namespace velor::test
