// CPU used by an idle pump while the SDL2 backend shows a window: a GetMessage loop that waits
// ~3 s for a timer on the real clock, with one visible SDL window. Reported as counters, not
// asserted: under X11 the pump sleeps on the display connection's descriptor (ideally ~0 ms of
// CPU); under the dummy driver, which has no descriptor, the 10 ms fallback timer wakes it
// about 300 times. "windowless" waits with the backend on and no window: no timer at all.
//
// With no DISPLAY the program starts its own Xvfb (package xvfb) when it finds one, and ends
// it at exit; without either the X11 case reports an error and the rest runs.
#include "platform/display/paint.h"
#include "platform/win/clock.h"
#include "platform/win/windows.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Our own Xvfb, when there is no display: started once, ended at exit.
pid_t g_xvfb = -1;

void EndXvfb()
{
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
        g_xvfb = -1;
    }
}

bool HaveX11Display()
{
    if (getenv("DISPLAY"))
        return true;
    if (g_xvfb > 0)
        return true;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const std::string fdArg = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fdArg.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        return false;
    }
    g_xvfb = pid;
    std::atexit(EndXvfb);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        EndXvfb();
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void IdleWait(benchmark::State& state, const char* driver, bool withWindow)
{
    if (std::string(driver) == "x11" && !HaveX11Display()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    setenv("SDL_VIDEODRIVER", driver, 1);
    velor::platform::UseRealClock();
    if (!velor::platform::UseSdlDisplay()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BenchSdlIdle";
    RegisterClassA(&wc);
    HWND shown = withWindow ? CreateWindowExA(0, "BenchSdlIdle", "idle", WS_POPUP | WS_VISIBLE, 10, 10, 200, 150,
                                              nullptr, nullptr, nullptr, nullptr)
                            : nullptr;
    HWND timerWindow = CreateWindowExA(0, "BenchSdlIdle", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Let the window settle (map, expose, first paint) before measuring.
    SetTimer(timerWindow, 2, 300, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0 && !(msg.message == WM_TIMER && msg.wParam == 2))
        DispatchMessageA(&msg);
    KillTimer(timerWindow, 2);

    double cpuMs = 0;
    double wallMs = 0;
    double messages = 0;
    for (auto _ : state) {
        SetTimer(timerWindow, 1, 3000, nullptr);
        const double cpuBefore = ProcessCpuMs();
        const uint64_t wallBefore = velor::platform::ClockNowMs();
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_TIMER && msg.wParam == 1)
                break;
            ++messages;
            DispatchMessageA(&msg);
        }
        cpuMs += ProcessCpuMs() - cpuBefore;
        wallMs += static_cast<double>(velor::platform::ClockNowMs() - wallBefore);
        KillTimer(timerWindow, 1);
    }
    state.counters["cpu_ms_per_wait"] = benchmark::Counter(cpuMs / double(state.iterations()));
    state.counters["wall_ms_per_wait"] = benchmark::Counter(wallMs / double(state.iterations()));
    state.counters["messages_per_wait"] = benchmark::Counter(messages / double(state.iterations()));
    if (shown)
        DestroyWindow(shown);
    DestroyWindow(timerWindow);
    velor::platform::DetachDisplay();
    velor::platform::UseHeadlessDisplay();
}

void BM_SdlIdleWait_X11Window(benchmark::State& state) { IdleWait(state, "x11", true); }
void BM_SdlIdleWait_X11Windowless(benchmark::State& state) { IdleWait(state, "x11", false); }
void BM_SdlIdleWait_DummyWindow(benchmark::State& state) { IdleWait(state, "dummy", true); }
void BM_SdlIdleWait_DummyWindowless(benchmark::State& state) { IdleWait(state, "dummy", false); }

BENCHMARK(BM_SdlIdleWait_X11Window)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlIdleWait_X11Windowless)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlIdleWait_DummyWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlIdleWait_DummyWindowless)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
