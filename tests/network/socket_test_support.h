// Helpers of the socket and proxy tests: pumping this thread's messages until something holds.
#pragma once

#include "platform/win/windows.h"

#include <chrono>
#include <thread>

namespace velor::test {

// Dispatches this thread's messages until pred() holds or timeoutMs passed (real time: these
// tests talk to real sockets). Returns pred(). The default bound is only reached when the
// condition never comes, even in a sanitizer build on a loaded machine.
template <typename Pred>
bool PumpUntil(Pred pred, int timeoutMs = 60000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (pred())
                return true;
        }
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Dispatches what is pending now, including readiness the kernel has already seen.
inline void PumpPending()
{
    for (int round = 0; round < 3; ++round) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

}  // namespace velor::test
