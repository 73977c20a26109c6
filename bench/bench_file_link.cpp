// A 100 MiB file over a file link on loopback (both links in this thread, from the file on disk
// to the received copy), against the raw stop-and-wait transfer of the same bytes in 5120-byte
// blocks. The ratio (raw time / link time) is printed as the counter "vs_raw"; "vs_raw_files" is
// the same against a raw transfer that also reads the file and writes the copy, one call per
// block each, as the link does.
#include "bench/raw_stop_and_wait.h"
#include "filetransfer/FileConnector.h"
#include "platform/win/paths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

constexpr size_t kFileSize = 100u << 20;

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        path = std::filesystem::temp_directory_path() / ("velor-bench-files-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(path / "in");
        std::ofstream out(path / "payload.bin", std::ios::binary);
        std::string chunk(1 << 20, '\0');
        std::mt19937 gen(7);
        for (char& c : chunk)
            c = (char)gen();
        for (size_t i = 0; i < kFileSize / chunk.size(); ++i)
            out.write(chunk.data(), (std::streamsize)chunk.size());
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

template <typename Pred>
bool Pump(Pred pred)
{
    while (!pred()) {
        MSG msg;
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0)
            return false;
        DispatchMessageA(&msg);
    }
    return true;
}

double TimeRaw(const char* source = nullptr, const char* copy = nullptr)
{
    auto t0 = std::chrono::steady_clock::now();
    RawStopAndWaitTransfer(kFileSize, source, copy);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FileLink100MiB(benchmark::State& state)
{
    Folder folder;
    double linkSeconds = 0, rawSeconds = 0, rawFilesSeconds = 0;
    const std::string source = (folder.path / "payload.bin").string();
    const std::string copy = (folder.path / "raw-copy.bin").string();
    for (auto _ : state) {
        CFileConnector sender, receiver;
        receiver.m_strBaseFolder = CString(velor::platform::ShowPath((folder.path / "in").string()).c_str()) + "\\";
        int32_t token = 0;
        if (!sender.Listen(0, token) || !receiver.Connect(token, "127.0.0.1", sender.GetLocalPort(), TRUE) ||
            !Pump([&] { return sender.m_nSideMark == FILE_SIDE_RECEIVING; })) {
            state.SkipWithError("no link");
            return;
        }
        // Each round receives a new file, as a person does: replacing the last round's copy
        // would wait for that copy's pages to reach the disk (the file system writes out a file
        // truncated over unwritten data), which no transfer of its own costs.
        std::filesystem::remove(folder.path / "in" / "payload.bin");
        std::filesystem::remove(copy);
        auto t0 = std::chrono::steady_clock::now();
        sender.StartSending((folder.path / "payload.bin").string().c_str());
        Pump([&] { return sender.m_nState == FLS_LINKED && receiver.m_nState == FLS_LINKED; });
        linkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rawSeconds += TimeRaw();
        rawFilesSeconds += TimeRaw(source.c_str(), copy.c_str());
        std::filesystem::remove(copy);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
    state.counters["vs_raw"] = rawSeconds / linkSeconds;
    state.counters["vs_raw_files"] = rawFilesSeconds / linkSeconds;
}
BENCHMARK(BM_FileLink100MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
