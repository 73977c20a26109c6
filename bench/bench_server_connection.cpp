// The server connection: cutting many small frames out of one full receive buffer (time in
// proportion to the bytes, compared with copying them once), and a private message sent end to
// end on loopback through the development server.
#include "devserver/server.h"
#include "network/Messages.h"
#include "network/ServerConnection.h"
#include "network/ServerReceiveBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// n frames of the smallest kind (6 bytes each: L = 2, no payload).
std::vector<BYTE> SmallFrames(int n)
{
    std::vector<BYTE> bytes((size_t)n * 6);
    for (int i = 0; i < n; ++i) {
        WriteInt32LE(bytes.data() + i * 6, 2);
        WriteUInt16LE(bytes.data() + i * 6 + 4, MSG_CHATROOM_SPEAK_ALLOWED);
    }
    return bytes;
}

// The baseline: copying the bytes into the buffer once.
void BM_CopyOnce(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<BYTE> frames = SmallFrames(n);
    std::vector<BYTE> target(CServerReceiveBuffer::kSize);
    for (auto _ : state) {
        std::memcpy(target.data(), frames.data(), frames.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)frames.size());
    state.SetComplexityN(n);
}
BENCHMARK(BM_CopyOnce)->RangeMultiplier(2)->Range(3125, 50000)->Complexity(benchmark::oN);

// Filling the buffer and finding every frame boundary (Peek and Skip): the cutting itself.
void BM_CutFrames(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<BYTE> frames = SmallFrames(n);
    CServerReceiveBuffer buffer;
    for (auto _ : state) {
        int room = 0;
        BYTE* at = buffer.FreeSpace(room);
        std::memcpy(at, frames.data(), frames.size());
        buffer.Added((int)frames.size());
        uint16_t kind = 0;
        int cut = 0;
        while (buffer.Peek(kind) == CServerReceiveBuffer::FRAME_WHOLE) {
            buffer.Skip();
            ++cut;
        }
        if (cut != n)
            state.SkipWithError("lost frames");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)frames.size());
    state.SetComplexityN(n);
}
BENCHMARK(BM_CutFrames)->RangeMultiplier(2)->Range(3125, 50000)->Complexity(benchmark::oN);

// The same with a message made and parsed for every frame, as the receive loop does.
void BM_CutFramesIntoMessages(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<BYTE> frames = SmallFrames(n);
    CServerReceiveBuffer buffer;
    MsgHolderStruct holder;
    for (auto _ : state) {
        int room = 0;
        BYTE* at = buffer.FreeSpace(room);
        std::memcpy(at, frames.data(), frames.size());
        buffer.Added((int)frames.size());
        uint16_t kind = 0;
        int cut = 0;
        while (buffer.Peek(kind) == CServerReceiveBuffer::FRAME_WHOLE)
            cut += buffer.Cut(holder) ? 1 : 0;
        if (cut != n)
            state.SkipWithError("lost frames");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)frames.size());
    state.SetComplexityN(n);
}
BENCHMARK(BM_CutFramesIntoMessages)->RangeMultiplier(2)->Range(3125, 50000)->Complexity(benchmark::oN);

// ---- end to end ----

int g_received = 0;

LRESULT CALLBACK EventWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CONNECTION_EVENT && wParam == CONNECTION_EVENT_SERVER_MESSAGE) {
        auto* holder = reinterpret_cast<MsgHolderStruct*>(lParam);
        if (holder->message->kind == MSG_PRIVATE_MESSAGE)
            ++g_received;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

template <typename Pred>
bool Pump(Pred pred, int timeoutMs = 5000)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (std::chrono::steady_clock::now() > until) {
            return false;
        }
    }
    return true;
}

// Alice sends to herself through the server: SendMsg, the server's relay, the receive loop
// and the delivery to the main window, one message at a time.
void BM_PrivateMessageEndToEnd(benchmark::State& state)
{
    devserver::Directory dir;
    std::string error;
    devserver::Directory::Parse("account alice alice123 ordinary Alice\n", dir, error);
    devserver::ServerOptions options;
    options.log = [](const std::string&) {};
    int index = 0;
    std::unique_ptr<devserver::Server> server;
    for (index = 3000; index < 3100; ++index) {
        options.port = (uint16_t)(SERVER_BASE_PORT + 5 * index);
        devserver::Directory copy = dir;
        server = std::make_unique<devserver::Server>(std::move(copy), options);
        if (server->Start(error))
            break;
        server.reset();
    }
    if (!server) {
        state.SkipWithError("no port for the server");
        return;
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = EventWindowProc;
    wc.lpszClassName = "BenchConnectionEvents";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "BenchConnectionEvents", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    g_nServerIndex = index;
    InitServerConnection(window);
    ConnectToServer("alice", "alice123");
    if (!Pump([] { return IsOnline() != FALSE; })) {
        state.SkipWithError("no login");
        return;
    }
    g_received = 0;
    for (auto _ : state) {
        int before = g_received;
        SendMsg(MSG_SEND_PRIVATE_MESSAGE, "alice", "alice", "a short line of text", 0, 1);
        if (!Pump([&] { return g_received > before; })) {
            state.SkipWithError("message lost");
            break;
        }
    }
    DisconnectFromServer();
    InitServerConnection(nullptr);
    DestroyWindow(window);
    server->Stop();
}
BENCHMARK(BM_PrivateMessageEndToEnd)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
