// CPU used by an idle pump: a GetMessage that waits ~3 s for a timer on the real clock. The
// process CPU time spent during the wait is reported as a counter (ideally ~0 ms).
#include "platform/win/clock.h"
#include "platform/win/windows.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void BM_IdleGetMessageUntilTimer(benchmark::State& state)
{
    velor::platform::UseRealClock();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BenchIdle";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "BenchIdle", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
    double cpuMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        SetTimer(hwnd, 1, 3000, nullptr);
        double cpuBefore = ProcessCpuMs();
        uint64_t wallBefore = velor::platform::ClockNowMs();
        MSG msg;
        GetMessageA(&msg, nullptr, 0, 0);  // blocks in epoll_wait until the timer is due
        cpuMs += ProcessCpuMs() - cpuBefore;
        wallMs += static_cast<double>(velor::platform::ClockNowMs() - wallBefore);
        KillTimer(hwnd, 1);
    }
    state.counters["cpu_ms_per_wait"] = benchmark::Counter(cpuMs / state.iterations());
    state.counters["wall_ms_per_wait"] = benchmark::Counter(wallMs / state.iterations());
    DestroyWindow(hwnd);
}
BENCHMARK(BM_IdleGetMessageUntilTimer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
