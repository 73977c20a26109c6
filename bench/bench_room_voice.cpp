// The development server's room voice relay against a small C epoll relay that forwards the
// same packets with nothing else to do (raw_voice_relay.c): packets delivered per second among
// 2, 10 and 50 members of one room, each member sending one audio packet a round and taking
// the others'. The server's figure also comes as a ratio to the yardstick's.
#include "bench/raw_voice_relay.h"
#include "devserver/server.h"
#include "devserver/voice_wire.h"
#include "devserver/wire.h"
#include "tests/devserver/test_client.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using devserver::testing::TestClient;

// A quarter second of talk as the client sends it: 2000 samples, 13 GSM frames behind a count.
std::string AudioOf(const std::string& name)
{
    return devserver::EncodeVoicePacket(devserver::kVoiceAudio, name + ";" + std::string(2 + 13 * 33, 'g'));
}

// The rates measured so far, by member count, for the ratio.
std::map<int64_t, double>& YardstickRates()
{
    static std::map<int64_t, double> rates;
    return rates;
}

// Every member sends its packet, then each takes the other members' packets; the rate counts
// packets delivered.
bool RunRounds(benchmark::State& state, std::vector<std::unique_ptr<TestClient>>& links,
               const std::vector<std::string>& packets)
{
    const size_t n = links.size();
    const size_t each = packets[0].size() * (n - 1);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            links[i]->SendBytes(packets[i]);
        }
        for (size_t i = 0; i < n; ++i) {
            if (links[i]->NextBytes(each).size() != each) {
                state.SkipWithError("a packet was not relayed");
                return false;
            }
        }
    }
    const double delivered = static_cast<double>(state.iterations()) * static_cast<double>(n * (n - 1));
    state.counters["packets_per_second"] = benchmark::Counter(delivered, benchmark::Counter::kIsRate);
    return true;
}

std::string Name(int64_t i)
{
    return "m" + std::to_string(i);
}

void BM_YardstickCRelay(benchmark::State& state)
{
    const int64_t members = state.range(0);
    const uint16_t port = raw_voice_relay_start();
    if (port == 0) {
        state.SkipWithError("the C relay did not start");
        return;
    }
    std::vector<std::unique_ptr<TestClient>> links;
    std::vector<std::string> packets;
    for (int64_t i = 0; i < members; ++i) {
        links.push_back(std::make_unique<TestClient>(port));
        packets.push_back(AudioOf(Name(i)));
    }
    // A packet sent before the relay took a member in would not reach that member.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (raw_voice_relay_accepted() < members && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    if (raw_voice_relay_accepted() != members) {
        state.SkipWithError("the C relay did not take every member in");
        links.clear();
        raw_voice_relay_stop();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = RunRounds(state, links, packets);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok && seconds > 0) {
        YardstickRates()[members] =
            static_cast<double>(state.iterations()) * static_cast<double>(members * (members - 1)) / seconds;
    }
    links.clear();
    raw_voice_relay_stop();
}
BENCHMARK(BM_YardstickCRelay)->Arg(2)->Arg(10)->Arg(50)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DevserverRoomVoice(benchmark::State& state)
{
    const int64_t members = state.range(0);
    std::string data = "room 1 127.0.0.1:0 - Room\n";
    for (int64_t i = 0; i < members; ++i) {
        data += "account " + Name(i) + " pw ordinary\n";
    }
    devserver::Directory dir;
    std::string error;
    if (!devserver::Directory::Parse(data, dir, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    devserver::ServerOptions options;
    options.log = [](const std::string&) {};
    options.maxClientsPerAddress = static_cast<size_t>(members);  // everyone comes from loopback
    options.idleTimeout = std::chrono::hours(1);
    devserver::Server server(std::move(dir), options);
    if (!server.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::unique_ptr<TestClient>> sessions;
    std::vector<std::unique_ptr<TestClient>> links;
    std::vector<std::string> packets;
    for (int64_t i = 0; i < members; ++i) {
        std::u16string user;
        devserver::FromUtf8(Name(i), user);
        auto session = std::make_unique<TestClient>(server.Port());
        session->Send(devserver::MSG_HELO_SERVER, user + u";pw;4.980116;0;");
        session->Send(devserver::MSG_CHATROOM_ENTER, u"1;0");
        bool entered = false;
        while (auto frame = session->Next()) {
            if (frame->kind == devserver::MSG_CHATROOM_ENTER_NOW) {
                entered = true;
                break;
            }
        }
        auto link = std::make_unique<TestClient>(server.VoicePort(1));
        link->SendBytes(devserver::EncodeVoicePacket(devserver::kVoiceHello, Name(i)));
        const std::string accepted = devserver::EncodeVoicePacket(devserver::kVoiceTokenAccepted, Name(i) + ";");
        if (!entered || link->NextBytes(accepted.size()) != accepted) {
            state.SkipWithError("a member could not enter the room's voice");
            return;
        }
        sessions.push_back(std::move(session));
        links.push_back(std::move(link));
        packets.push_back(AudioOf(Name(i)));
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = RunRounds(state, links, packets);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto yardstick = YardstickRates().find(members);
    if (ok && seconds > 0 && yardstick != YardstickRates().end()) {
        const double rate = static_cast<double>(state.iterations()) * static_cast<double>(members * (members - 1)) / seconds;
        state.counters["ratio_to_c_relay"] = rate / yardstick->second;
    }
    links.clear();
    sessions.clear();
    server.Stop();
}
BENCHMARK(BM_DevserverRoomVoice)->Arg(2)->Arg(10)->Arg(50)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
