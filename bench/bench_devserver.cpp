// The development server: cutting frames out of what one read brought (in one pass, against one
// erase per frame as it was), and private messages relayed on loopback while 20 clients talk
// among 20, 100 or 1,000 signed-in ones.
#include "devserver/server.h"
#include "devserver/wire.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// n keep-alives, 6 bytes each: the smallest frames a client can stream.
std::string SmallFrames(int64_t n)
{
    std::string bytes;
    const std::string one = devserver::EncodeFrame(devserver::MSG_KEEP_ALIVE, {});
    bytes.reserve(one.size() * static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        bytes += one;
    }
    return bytes;
}

// What the server does with the bytes of a read: every whole frame cut in one pass.
void BM_CutFrames(benchmark::State& state)
{
    const std::string frames = SmallFrames(state.range(0));
    std::string buffer;
    for (auto _ : state) {
        buffer = frames;
        int64_t cut = 0;
        std::string error;
        devserver::CutFrames(
            buffer,
            [&](const devserver::Frame&) {
                ++cut;
                return true;
            },
            error);
        benchmark::DoNotOptimize(cut);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CutFrames)->RangeMultiplier(10)->Range(1, 100000)->Complexity(benchmark::oN);

// The way it was, for comparison: each frame erased from the front of the buffer, moving what
// follows it every time. Stops at 10,000 frames, where it already takes tens of milliseconds.
void BM_CutFramesOneEraseEach(benchmark::State& state)
{
    const std::string frames = SmallFrames(state.range(0));
    std::string buffer;
    for (auto _ : state) {
        buffer = frames;
        int64_t cut = 0;
        while (devserver::CutFrame(buffer).status == devserver::CutStatus::kFrame) {
            ++cut;
        }
        benchmark::DoNotOptimize(cut);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CutFramesOneEraseEach)->RangeMultiplier(10)->Range(1, 10000)->Complexity(benchmark::oNSquared);

// A blocking client of the server, enough for signing in and exchanging private messages.
class Client {
public:
    explicit Client(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Send(const std::string& frame)
    {
        size_t sent = 0;
        while (ok_ && sent < frame.size()) {
            const ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            ok_ = n > 0;
            sent += ok_ ? static_cast<size_t>(n) : 0;
        }
        return ok_;
    }

    // The next whole frame's kind, or -1 when the connection failed.
    int Next()
    {
        for (;;) {
            devserver::CutResult cut = devserver::CutFrame(in_);
            if (cut.status == devserver::CutStatus::kFrame) {
                return cut.frame.kind;
            }
            char chunk[4096];
            const ssize_t n = ok_ && cut.status == devserver::CutStatus::kNeedMore
                                  ? recv(fd_, chunk, sizeof chunk, 0)
                                  : -1;
            if (n <= 0) {
                ok_ = false;
                return -1;
            }
            in_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string in_;
};

std::u16string UserName(int64_t i)
{
    std::u16string name;
    devserver::FromUtf8("user" + std::to_string(i), name);
    return name;
}

// Every connection is two descriptors here (the client's and the server's).
bool RaiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted) {
        return true;
    }
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= wanted;
}

// range(0) clients signed in; the first 20 talk in pairs, each sending its partner one private
// message and taking the one its partner sent, again and again; the others stay connected and
// silent. The rate is messages relayed per second.
void BM_RelayAmongSignedInClients(benchmark::State& state)
{
    constexpr int kTalkers = 20;
    const int64_t clients = state.range(0);
    if (!RaiseDescriptorLimit(static_cast<rlim_t>(clients) * 2 + 64)) {
        state.SkipWithError("not enough file descriptors allowed");
        return;
    }
    std::string data;
    for (int64_t i = 0; i < clients; ++i) {
        data += "account user" + std::to_string(i) + " pw ordinary\n";
    }
    devserver::Directory dir;
    std::string error;
    if (!devserver::Directory::Parse(data, dir, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    devserver::ServerOptions options;
    options.log = [](const std::string&) {};
    options.maxClientsPerAddress = static_cast<size_t>(clients);  // everyone comes from loopback
    options.idleTimeout = std::chrono::hours(1);
    devserver::Server server(std::move(dir), options);
    if (!server.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::unique_ptr<Client>> connected;
    for (int64_t i = 0; i < clients; ++i) {
        auto client = std::make_unique<Client>(server.Port());
        const std::u16string hello = UserName(i) + u";pw;4.980116;0;";
        if (!client->Send(devserver::EncodeFrame(devserver::MSG_HELO_SERVER, devserver::EncodeText(hello))) ||
            client->Next() != devserver::MSG_OK_BE_ONLINE) {
            state.SkipWithError("a client could not sign in");
            return;
        }
        connected.push_back(std::move(client));
    }
    std::vector<std::string> messages;
    for (int i = 0; i < kTalkers; ++i) {
        const std::u16string text = UserName(i ^ 1) + u";EN C=0 hello there";
        messages.push_back(devserver::EncodeFrame(devserver::MSG_SEND_PRIVATE_MESSAGE, devserver::EncodeText(text)));
    }
    for (auto _ : state) {
        for (int i = 0; i < kTalkers; ++i) {
            connected[static_cast<size_t>(i)]->Send(messages[static_cast<size_t>(i)]);
        }
        for (int i = 0; i < kTalkers; ++i) {
            if (connected[static_cast<size_t>(i)]->Next() != devserver::MSG_PRIVATE_MESSAGE) {
                state.SkipWithError("a message was not relayed");
                return;
            }
        }
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kTalkers), benchmark::Counter::kIsRate);
    connected.clear();
    server.Stop();
}
BENCHMARK(BM_RelayAmongSignedInClients)->Arg(20)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
