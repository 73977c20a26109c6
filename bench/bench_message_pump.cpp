// Throughput of the message core: post + get + dispatch on one thread, direct sends, and sends
// to a window of another thread.
#include "platform/win/windows.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER)
        return static_cast<LRESULT>(wParam) + 1;
    if (msg == WM_USER + 1) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow()
{
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = CountingProc;
        wc.lpszClassName = "BenchCounting";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "BenchCounting", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr);
}

void BM_PostAndDispatch(benchmark::State& state)
{
    HWND hwnd = MakeWindow();
    const int batch = static_cast<int>(state.range(0));
    MSG msg;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            PostMessageA(hwnd, WM_USER, static_cast<WPARAM>(i), 0);
        for (int i = 0; i < batch; ++i) {
            GetMessageA(&msg, nullptr, 0, 0);
            benchmark::DoNotOptimize(DispatchMessageA(&msg));
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    DestroyWindow(hwnd);
}
BENCHMARK(BM_PostAndDispatch)->Arg(1)->Arg(64)->Arg(1024);

void BM_SendSameThread(benchmark::State& state)
{
    HWND hwnd = MakeWindow();
    WPARAM i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageA(hwnd, WM_USER, i++, 0));
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(hwnd);
}
BENCHMARK(BM_SendSameThread);

void BM_SendOtherThread(benchmark::State& state)
{
    std::atomic<HWND> target{nullptr};
    std::thread pump([&] {
        HWND own = MakeWindow();
        target = own;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0))
            DispatchMessageA(&msg);
        DestroyWindow(own);
    });
    while (!target.load())
        std::this_thread::yield();
    WPARAM i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageA(target.load(), WM_USER, i++, 0));
    state.SetItemsProcessed(state.iterations());
    PostMessageA(target.load(), WM_USER + 1, 0, 0);
    pump.join();
}
BENCHMARK(BM_SendOtherThread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
