// The file driver: devices that play into a file and record from one, moving at the rate of
// their format on the layer's clock (virtual in tests), in 10 ms steps of a thread timer of the
// thread that opened them.
#include "platform/media/wave_driver.h"

#include "platform/win/clock.h"
#include "platform/win/paths.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace velor::platform {

namespace {

constexpr UINT kStepMs = 10;

class FileStream : public WaveDriverStream {
public:
    FileStream(WaveDirection direction, const WAVEFORMATEX& format, WaveStreamHost* host, FILE* file)
        : m_direction(direction), m_format(format), m_host(host), m_file(file), m_lastMs(ClockNowMs())
    {
        m_timer = SetTimer(nullptr, 0, kStepMs, &FileStream::OnTimer);
        std::lock_guard<std::mutex> lock(Streams().mutex);
        Streams().byTimer[m_timer] = this;
    }

    ~FileStream() override
    {
        KillTimer(nullptr, m_timer);
        {
            std::lock_guard<std::mutex> lock(Streams().mutex);
            Streams().byTimer.erase(m_timer);
        }
        if (m_file)
            std::fclose(m_file);
    }

private:
    struct Registry {
        std::mutex mutex;
        std::map<UINT_PTR, FileStream*> byTimer;
    };
    static Registry& Streams()
    {
        static Registry registry;
        return registry;
    }

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD)
    {
        FileStream* stream = nullptr;
        {
            std::lock_guard<std::mutex> lock(Streams().mutex);
            auto it = Streams().byTimer.find(id);
            if (it != Streams().byTimer.end())
                stream = it->second;
        }
        if (stream)
            stream->Step();
    }

    // Moves the bytes that the time since the last step is worth, in whole blocks.
    void Step()
    {
        const uint64_t now = ClockNowMs();
        m_owedBytes += (now - m_lastMs) * m_format.nAvgBytesPerSec;
        m_lastMs = now;
        size_t count = static_cast<size_t>(m_owedBytes / 1000);
        count -= count % m_format.nBlockAlign;
        if (count == 0)
            return;
        m_owedBytes -= static_cast<uint64_t>(count) * 1000;
        m_buffer.resize(count);
        if (m_direction == WaveDirection::Output) {
            const size_t played = m_host->PullPlayback(m_buffer.data(), count);
            if (m_file && played)
                std::fwrite(m_buffer.data(), 1, played, m_file);
            if (m_file)
                std::fflush(m_file);
            // Time with nothing to play is not owed later: the device idled.
            if (played < count)
                m_owedBytes = 0;
            return;
        }
        if (!m_host->IsCapturing())
            return;
        size_t read = m_file ? std::fread(m_buffer.data(), 1, count, m_file) : 0;
        const uint8_t silence = m_format.wBitsPerSample == 8 ? 128 : 0;
        for (size_t i = read; i < count; ++i)
            m_buffer[i] = silence;
        m_host->PushCapture(m_buffer.data(), count);
    }

    WaveDirection m_direction;
    WAVEFORMATEX m_format;
    WaveStreamHost* m_host;
    FILE* m_file;
    uint64_t m_lastMs;
    uint64_t m_owedBytes = 0;  // bytes x 1000 the elapsed time is worth
    UINT_PTR m_timer = 0;
    std::vector<uint8_t> m_buffer;
};

}  // namespace

struct FileWaveDriver::State {
    std::string inputPath;
    std::string outputPath;
    std::mutex mutex;
    std::map<WaveCall, MMRESULT> failures;
    bool volumeSupported = true;
};

FileWaveDriver::FileWaveDriver(std::string inputPath, std::string outputPath) : m_state(std::make_unique<State>())
{
    m_state->inputPath = std::move(inputPath);
    m_state->outputPath = std::move(outputPath);
}

FileWaveDriver::~FileWaveDriver() = default;

void FileWaveDriver::FailNext(WaveCall call, MMRESULT result)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->failures[call] = result;
}

void FileWaveDriver::SetVolumeSupported(bool supported)
{
    m_state->volumeSupported = supported;
}

UINT FileWaveDriver::DeviceCount(WaveDirection)
{
    return 1;
}

bool FileWaveDriver::DeviceCaps(WaveDirection direction, UINT id, std::string* name, DWORD* formats, DWORD* support)
{
    if (id != 0)
        return false;
    *name = direction == WaveDirection::Output ? "Velor file output" : "Velor file input";
    *formats = 0xFFFF;  // every rate, channel count and sample size
    *support = direction == WaveDirection::Output && m_state->volumeSupported ? WAVECAPS_VOLUME : 0;
    return true;
}

MMRESULT FileWaveDriver::CheckFormat(WaveDirection, UINT, const WAVEFORMATEX&)
{
    return MMSYSERR_NOERROR;
}

MMRESULT FileWaveDriver::OpenStream(WaveDirection direction, UINT, const WAVEFORMATEX& format,
                                    WaveStreamHost* host, std::unique_ptr<WaveDriverStream>* stream)
{
    const std::string& path = direction == WaveDirection::Output ? m_state->outputPath : m_state->inputPath;
    FILE* file = nullptr;
    if (!path.empty()) {
        file = std::fopen(MapPath(path.c_str()).c_str(), direction == WaveDirection::Output ? "wb" : "rb");
        // A missing input file is a silent microphone; an output file that cannot be made is
        // a device that cannot play.
        if (!file && direction == WaveDirection::Output)
            return MMSYSERR_ERROR;
    }
    *stream = std::make_unique<FileStream>(direction, format, host, file);
    return MMSYSERR_NOERROR;
}

MMRESULT FileWaveDriver::Check(WaveCall call)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto it = m_state->failures.find(call);
    if (it == m_state->failures.end())
        return MMSYSERR_NOERROR;
    const MMRESULT result = it->second;
    m_state->failures.erase(it);
    return result;
}

}  // namespace velor::platform
