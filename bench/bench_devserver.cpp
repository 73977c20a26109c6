// The development server: cutting frames out of what one read brought (in one pass, against one
// erase per frame as it was), and private messages relayed on loopback while 20 clients talk
// among 20, 100 or 1,000 signed-in ones, alone and in turns with a minimal C epoll relay doing
// the same relaying.
#include "bench/raw_epoll_relay.h"
#include "devserver/server.h"
#include "devserver/wire.h"
#include "tests/devserver/test_client.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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
int64_t CutInOnePass(std::string& buffer)
{
    int64_t cut = 0;
    std::string error;
    devserver::CutFrames(
        buffer,
        [&](const devserver::Frame&) {
            ++cut;
            return true;
        },
        error);
    return cut;
}

// The way it was, for comparison: each frame erased from the front of the buffer, moving what
// follows it every time.
int64_t CutWithOneEraseEach(std::string& buffer)
{
    int64_t cut = 0;
    while (devserver::CutFrame(buffer).status == devserver::CutStatus::kFrame) {
        ++cut;
    }
    return cut;
}

template <int64_t (*Cut)(std::string&)>
void BM_Cut(benchmark::State& state)
{
    const std::string frames = SmallFrames(state.range(0));
    std::string buffer;
    for (auto _ : state) {
        buffer = frames;
        benchmark::DoNotOptimize(Cut(buffer));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Cut<CutInOnePass>)->Name("BM_CutFrames")->RangeMultiplier(10)->Range(1, 100000)->Complexity(benchmark::oN);
// Stops at 10,000 frames, where it already takes milliseconds.
BENCHMARK(BM_Cut<CutWithOneEraseEach>)
    ->Name("BM_CutFramesOneEraseEach")
    ->RangeMultiplier(10)
    ->Range(1, 10000)
    ->Complexity(benchmark::oNSquared);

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
    std::vector<std::unique_ptr<devserver::testing::TestClient>> connected;
    for (int64_t i = 0; i < clients; ++i) {
        auto client = std::make_unique<devserver::testing::TestClient>(server.Port());
        const auto answer = client->Send(devserver::MSG_HELO_SERVER, UserName(i) + u";pw;4.980116;0;")
                                ? client->Next()
                                : std::nullopt;
        if (!answer || answer->kind != devserver::MSG_OK_BE_ONLINE) {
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
            connected[static_cast<size_t>(i)]->SendBytes(messages[static_cast<size_t>(i)]);
        }
        for (int i = 0; i < kTalkers; ++i) {
            const auto relayed = connected[static_cast<size_t>(i)]->Next();
            if (!relayed || relayed->kind != devserver::MSG_PRIVATE_MESSAGE) {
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

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One round: every talker sends its partner one message, then takes the one its partner sent.
bool TalkRound(std::vector<std::unique_ptr<devserver::testing::TestClient>>& talkers,
               const std::vector<std::string>& messages)
{
    for (size_t i = 0; i < messages.size(); ++i) {
        talkers[i]->SendBytes(messages[i]);
    }
    for (size_t i = 0; i < messages.size(); ++i) {
        const auto relayed = talkers[i]->Next();
        if (!relayed || relayed->kind != devserver::MSG_PRIVATE_MESSAGE) {
            return false;
        }
    }
    return true;
}

// The same 20 talkers among range(0) connected clients, on the development server (signed in)
// and on RawEpollRelay, in turns of kRounds rounds each. The counters: messages per second of
// each, the server's speed as a share of the relay's (relay time / server time, the median of
// the turns), and the server's CPU per message over the relay's (its loop thread's CPU time:
// the process's less this thread's and the relay's).
void BM_RelayShareOfRawEpoll(benchmark::State& state)
{
    constexpr int kTalkers = 20;
    constexpr int kRounds = 200;
    const int64_t clients = state.range(0);
    if (!RaiseDescriptorLimit(static_cast<rlim_t>(clients) * 4 + 64)) {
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
    options.maxClientsPerAddress = static_cast<size_t>(clients);
    options.idleTimeout = std::chrono::hours(1);
    devserver::Server server(std::move(dir), options);
    RawEpollRelay* relay = StartRawEpollRelay(devserver::MSG_PRIVATE_MESSAGE);
    if (!relay || !server.Start(error)) {
        StopRawEpollRelay(relay);
        state.SkipWithError(relay ? error.c_str() : "the relay did not start");
        return;
    }
    std::vector<std::unique_ptr<devserver::testing::TestClient>> ours, theirs;
    bool ok = true;
    for (int64_t i = 0; i < clients && ok; ++i) {
        auto client = std::make_unique<devserver::testing::TestClient>(server.Port());
        const auto answer = client->Send(devserver::MSG_HELO_SERVER, UserName(i) + u";pw;4.980116;0;")
                                ? client->Next()
                                : std::nullopt;
        ok = answer && answer->kind == devserver::MSG_OK_BE_ONLINE;
        ours.push_back(std::move(client));
        // The relay pairs its connections in the order it accepts them, which is the order of
        // these connects (each one is complete before the next starts).
        auto other = std::make_unique<devserver::testing::TestClient>(RawEpollRelayPort(relay));
        ok = ok && other->connected();
        theirs.push_back(std::move(other));
    }
    std::vector<std::string> messages;
    for (int i = 0; i < kTalkers; ++i) {
        const std::u16string text = UserName(i ^ 1) + u";EN C=0 hello there";
        messages.push_back(devserver::EncodeFrame(devserver::MSG_SEND_PRIVATE_MESSAGE, devserver::EncodeText(text)));
    }
    if (!ok) {
        StopRawEpollRelay(relay);
        state.SkipWithError("a client could not connect or sign in");
        return;
    }
    const clockid_t relayClock = RawEpollRelayCpuClock(relay);
    auto serverCpu = [&] {
        return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - CpuSeconds(relayClock);
    };
    std::vector<double> shares;
    double ourWall = 0, theirWall = 0, ourCpu = 0, theirCpu = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = serverCpu();
        for (int r = 0; r < kRounds && ok; ++r) {
            ok = TalkRound(ours, messages);
        }
        double c1 = serverCpu();
        auto t1 = std::chrono::steady_clock::now();
        double r0 = CpuSeconds(relayClock);
        for (int r = 0; r < kRounds && ok; ++r) {
            ok = TalkRound(theirs, messages);
        }
        double r1 = CpuSeconds(relayClock);
        auto t2 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("a message was not relayed");
            break;
        }
        const double ours_s = std::chrono::duration<double>(t1 - t0).count();
        const double theirs_s = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(ours_s);
        ourWall += ours_s;
        theirWall += theirs_s;
        ourCpu += c1 - c0;
        theirCpu += r1 - r0;
        shares.push_back(theirs_s / ours_s);
    }
    if (ok && !shares.empty()) {
        std::sort(shares.begin(), shares.end());
        const double messages_total = static_cast<double>(shares.size()) * kRounds * kTalkers;
        state.counters["server_msgs_per_s"] = messages_total / ourWall;
        state.counters["relay_msgs_per_s"] = messages_total / theirWall;
        state.counters["share_median"] = shares[shares.size() / 2];
        state.counters["cpu_per_msg_vs_relay"] = ourCpu / theirCpu;
    }
    ours.clear();
    theirs.clear();
    server.Stop();
    StopRawEpollRelay(relay);
}
BENCHMARK(BM_RelayShareOfRawEpoll)->Arg(20)->Arg(1000)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
