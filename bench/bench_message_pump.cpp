// Throughput of the message core: post + get + dispatch on one thread (alone, and in turns with a
// locked deque doing the same work), direct sends, and sends to a window of another thread.
#include "platform/win/windows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Returns wParam + 1 so that each dispatch yields a value depending on its message, which
    // DoNotOptimize then keeps.
    if (msg == WM_USER)
        return static_cast<LRESULT>(wParam) + 1;
    // WM_USER + 1 ends a pump: PostQuitMessage puts WM_QUIT in the calling thread's queue and
    // GetMessage returns 0 for it, which is how BM_SendOtherThread stops its thread.
    if (msg == WM_USER + 1) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow()
{
    // The class is registered once, on the first call; every later window reuses it.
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
    // A whole batch is posted before any message is taken, so the queue holds up to range(0)
    // messages; GetMessage never has to wait, because exactly as many are taken as were posted.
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

// The yardstick: a queue of messages behind a lock, taken in order and handed to the window
// procedure; what posting and dispatching needs at the least.
struct LockedDeque {
    std::mutex lock;
    std::deque<MSG> queue;
    void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        std::lock_guard<std::mutex> guard(lock);
        // The time and point are zeroed; only the first four fields are read back.
        queue.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    }
    bool Get(MSG* out)
    {
        std::lock_guard<std::mutex> guard(lock);
        // An empty queue is reported as false; the benchmark takes exactly what it posted, so it
        // never sees false.
        if (queue.empty())
            return false;
        *out = queue.front();
        queue.pop_front();
        return true;
    }
};

// Batches of range(0) posts then gets and dispatches, through the message core and through
// LockedDeque, in turns; "share" is the core's speed over the deque's (the median of the turns).
void BM_PostAndDispatchShareOfLockedDeque(benchmark::State& state)
{
    HWND hwnd = MakeWindow();
    const int batch = static_cast<int>(state.range(0));
    constexpr int kBatchesPerTurn = 2000;
    LockedDeque deque;
    std::vector<double> shares;
    MSG msg;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < kBatchesPerTurn; ++b) {
            for (int i = 0; i < batch; ++i)
                PostMessageA(hwnd, WM_USER, static_cast<WPARAM>(i), 0);
            for (int i = 0; i < batch; ++i) {
                GetMessageA(&msg, nullptr, 0, 0);
                benchmark::DoNotOptimize(DispatchMessageA(&msg));
            }
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int b = 0; b < kBatchesPerTurn; ++b) {
            for (int i = 0; i < batch; ++i)
                deque.Post(hwnd, WM_USER, static_cast<WPARAM>(i), 0);
            for (int i = 0; i < batch; ++i) {
                deque.Get(&msg);
                benchmark::DoNotOptimize(CountingProc(msg.hwnd, msg.message, msg.wParam, msg.lParam));
            }
        }
        auto t2 = std::chrono::steady_clock::now();
        const double ours = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(ours);
        // The deque's time over the core's: 1 ms against 2 ms gives 0.5, so a share above 1 means
        // the core was faster. Only the core's time becomes the iteration time.
        shares.push_back(std::chrono::duration<double>(t2 - t1).count() / ours);
    }
    std::sort(shares.begin(), shares.end());
    state.SetItemsProcessed(state.iterations() * kBatchesPerTurn * batch);
    // After sorting, index size / 2 is the median; with 30 iterations it is element 15.
    state.counters["share_median"] = shares[shares.size() / 2];
    DestroyWindow(hwnd);
}
BENCHMARK(BM_PostAndDispatchShareOfLockedDeque)->Arg(1)->Arg(64)->UseManualTime()->Iterations(30);

void BM_SendSameThread(benchmark::State& state)
{
    HWND hwnd = MakeWindow();
    WPARAM i = 0;
    // Sends to a window of this thread, with no pump running, give the baseline for the
    // cross-thread case below.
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
        // The handle is published only after the window exists, so the wait below never hands a
        // null handle to SendMessageA.
        target = own;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0))
            DispatchMessageA(&msg);
        DestroyWindow(own);
    });
    while (!target.load())
        std::this_thread::yield();
    WPARAM i = 0;
    // Each send waits until the pump thread has dispatched it and returned the result, which is
    // why the benchmark uses real time rather than this thread's CPU time.
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageA(target.load(), WM_USER, i++, 0));
    state.SetItemsProcessed(state.iterations());
    // This is posted rather than sent and handled on the pump thread, so PostQuitMessage there
    // ends that thread's loop; join then waits until its window is destroyed.
    PostMessageA(target.load(), WM_USER + 1, 0, 0);
    pump.join();
}
BENCHMARK(BM_SendOtherThread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
