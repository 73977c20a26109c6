// The wave device layer: handles, queues of headers, notifications and positions. Drivers
// (wave_driver.h) only move bytes through the host interface of each open device.
#include "platform/media/mmsystem.h"
#include "platform/media/wave_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace velor::platform {
namespace {

// One open wave device. It is what the waveOut and waveIn calls reach through their handle, and
// the host a driver stream calls from its own thread to pull samples to play or push captured
// ones.
struct Device : WaveStreamHost {
    WaveDirection direction = WaveDirection::Output;
    // Its registry key, sent with each notification as wParam.
    uintptr_t handle = 0;
    WAVEFORMATEX format{};
    HWND window = nullptr;  // CALLBACK_WINDOW, or none

    std::mutex mutex;  // what follows; the driver's thread reaches it through the host calls
    // Headers queued by the application, which still owns them; only the front one is being played
    // or filled.
    std::deque<LPWAVEHDR> queue;
    size_t headOffset = 0;   // bytes of the front header already played
    DWORD loopsLeft = 0;     // plays left of a looping front header
    uint64_t bytesDone = 0;  // played or captured since the open or the last reset
    bool running = false;    // output: not paused; input: started
    DWORD volume = 0xFFFFFFFF;
    // Read from the driver at open and checked by the volume calls.
    DWORD support = 0;  // WAVECAPS_* of the device

    // Opened last and reset first on close, outside the mutex, since its thread enters the host
    // calls that lock it.
    std::unique_ptr<WaveDriverStream> stream;

    // Posted rather than sent, so a host call holding the mutex never waits for the window's
    // thread.
    void Notify(UINT message, LPWAVEHDR header) const
    {
        if (window)
            PostMessageA(window, message, static_cast<WPARAM>(handle), reinterpret_cast<LPARAM>(header));
    }

    // Hands the front header back; the caller holds the mutex.
    void ReturnFront()
    {
        // The caller ensures the queue is not empty. headOffset and loopsLeft are reset so the
        // next header starts fresh.
        LPWAVEHDR header = queue.front();
        queue.pop_front();
        headOffset = 0;
        loopsLeft = 0;
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        Notify(direction == WaveDirection::Output ? MM_WOM_DONE : MM_WIM_DATA, header);
    }

    void ApplyVolume(uint8_t* data, size_t count) const
    {
        // One level for every channel: the low word (no separate right-channel level).
        const uint32_t level = volume & 0xFFFF;
        if (level == 0xFFFF)
            return;
        // Eight-bit samples are unsigned around 128: at level 0x7FFF, 228 becomes 128 + 100 *
        // 32767 / 65535 = 177.
        if (format.wBitsPerSample == 8) {
            for (size_t i = 0; i < count; ++i)
                data[i] = static_cast<uint8_t>(128 + (static_cast<int>(data[i]) - 128) * static_cast<int>(level) / 0xFFFF);
            return;
        }
        // Sixteen-bit samples are signed little-endian pairs: at level 0x7FFF, 1000 becomes 499. A
        // trailing odd byte is left as it is.
        for (size_t i = 0; i + 1 < count; i += 2) {
            const int sample = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
            const int scaled = sample * static_cast<int>(level) / 0xFFFF;
            data[i] = static_cast<uint8_t>(scaled & 0xFF);
            data[i + 1] = static_cast<uint8_t>((scaled >> 8) & 0xFF);
        }
    }

    // Copies up to count bytes from the front headers, returning each as it is used up. It returns
    // fewer bytes when paused or when the queue runs out.
    size_t PullPlayback(uint8_t* out, size_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t done = 0;
        while (running && done < count && !queue.empty()) {
            LPWAVEHDR header = queue.front();
            // The loop count is fixed when a header starts: dwLoops only if that header has both
            // WHDR_BEGINLOOP and WHDR_ENDLOOP, so with dwLoops 3 its buffer plays three times
            // before it is returned; otherwise it plays once.
            if (headOffset == 0 && loopsLeft == 0)
                loopsLeft = (header->dwFlags & WHDR_BEGINLOOP) && (header->dwFlags & WHDR_ENDLOOP) && header->dwLoops > 0 ? header->dwLoops : 1;
            const size_t take = std::min<size_t>(count - done, header->dwBufferLength - headOffset);
            std::memcpy(out + done, header->lpData + headOffset, take);
            ApplyVolume(out + done, take);
            done += take;
            headOffset += take;
            if (headOffset >= header->dwBufferLength) {
                headOffset = 0;
                if (--loopsLeft == 0)
                    ReturnFront();
            }
        }
        // Each pass of a looped buffer adds to the position.
        bytesDone += done;
        return done;
    }

    bool IsCapturing() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return direction == WaveDirection::Input && running;
    }

    // A stopped input drops what the driver captures. Bytes that find no queued header still count
    // towards the position but are lost.
    void PushCapture(const uint8_t* data, size_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running)
            return;
        bytesDone += count;
        while (count > 0 && !queue.empty()) {
            LPWAVEHDR header = queue.front();
            const size_t take = std::min<size_t>(count, header->dwBufferLength - header->dwBytesRecorded);
            std::memcpy(header->lpData + header->dwBytesRecorded, data, take);
            header->dwBytesRecorded += static_cast<DWORD>(take);
            data += take;
            count -= take;
            if (header->dwBytesRecorded >= header->dwBufferLength)
                ReturnFront();
        }
    }
};

// Guards g_devices, g_nextHandle and g_driver.
std::mutex g_registryMutex;
// shared_ptr lets a call that has found a device keep it alive while Close erases it.
std::map<uintptr_t, std::shared_ptr<Device>> g_devices;
// Each open takes the next value, so a closed handle is not handed out again.
uintptr_t g_nextHandle = 0x7A000;
std::unique_ptr<WaveDriver> g_driver;

// Chosen lazily on first use: VELOR_AUDIO_DRIVER set to "file" picks FileWaveDriver with
// VELOR_AUDIO_IN and VELOR_AUDIO_OUT, passing unset ones as empty strings; any other value, or
// none, picks the SDL driver.
WaveDriver* Driver()
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (!g_driver) {
        const char* chosen = std::getenv("VELOR_AUDIO_DRIVER");
        if (chosen && std::strcmp(chosen, "file") == 0) {
            const char* in = std::getenv("VELOR_AUDIO_IN");
            const char* out = std::getenv("VELOR_AUDIO_OUT");
            g_driver = std::make_unique<FileWaveDriver>(in ? in : "", out ? out : "");
        } else {
            g_driver = MakeSdlWaveDriver();
        }
    }
    return g_driver.get();
}

// A handle of the other direction counts as unknown, so a waveOut handle given to a waveIn call
// gets MMSYSERR_INVALHANDLE.
std::shared_ptr<Device> Find(uintptr_t handle, WaveDirection direction)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = g_devices.find(handle);
    if (it == g_devices.end() || it->second->direction != direction)
        return nullptr;
    return it->second;
}

// Mono or stereo, 8 or 16 bits, 1000 to 192000 Hz, with block and byte rates that agree: 44100 Hz
// stereo 16-bit needs nBlockAlign 4 and nAvgBytesPerSec 176400.
bool IsPcmFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 1000 &&
           f.nSamplesPerSec <= 192000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nAvgBytesPerSec == f.nBlockAlign * f.nSamplesPerSec;
}

// WAVE_MAPPER becomes device 0. With no devices the answer is MMSYSERR_NODRIVER before the id is
// looked at.
MMRESULT ResolveDevice(WaveDirection direction, UINT* id)
{
    const UINT count = Driver()->DeviceCount(direction);
    if (count == 0)
        return MMSYSERR_NODRIVER;
    if (*id == WAVE_MAPPER)
        *id = 0;
    return *id < count ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

// Checks run in order: the format pointer, the flags (only WAVE_FORMAT_QUERY and CALLBACK_WINDOW
// are allowed), the device, the PCM rules, then the driver's own format check. A query therefore
// answers only whether the format is accepted and needs no handle.
MMRESULT Open(WaveDirection direction, uintptr_t* handle, UINT id, LPCWAVEFORMATEX format,
              DWORD_PTR callback, DWORD flags)
{
    if (!format)
        return MMSYSERR_INVALPARAM;
    if (flags & ~(WAVE_FORMAT_QUERY | CALLBACK_WINDOW))
        return MMSYSERR_INVALFLAG;
    if (MMRESULT r = ResolveDevice(direction, &id))
        return r;
    if (!IsPcmFormat(*format))
        return WAVERR_BADFORMAT;
    if (MMRESULT r = Driver()->CheckFormat(direction, id, *format))
        return r;
    if (flags & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    if (!handle)
        return MMSYSERR_INVALPARAM;
    // The driver may refuse the call here. This comes after the query return, so queries never
    // reach this check.
    if (MMRESULT r = Driver()->Check(WaveCall::Open))
        return r;

    auto device = std::make_shared<Device>();
    device->direction = direction;
    device->format = *format;
    device->format.cbSize = 0;
    device->window = (flags & CALLBACK_WINDOW) ? reinterpret_cast<HWND>(callback) : nullptr;
    // Output starts running; input waits for waveInStart.
    device->running = direction == WaveDirection::Output;
    std::string name;
    DWORD formats = 0;
    // Only the support flags are kept; the name and formats are discarded.
    Driver()->DeviceCaps(direction, id, &name, &formats, &device->support);
    // The stream is opened before the device is registered, so a failed open leaves no handle
    // behind.
    if (MMRESULT r = Driver()->OpenStream(direction, id, device->format, device.get(), &device->stream))
        return r;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        device->handle = g_nextHandle++;
        g_devices[device->handle] = device;
    }
    *handle = device->handle;
    // Posted only after the device is registered and the handle written.
    device->Notify(direction == WaveDirection::Output ? MM_WOM_OPEN : MM_WIM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
}

// Headers still queued make Close fail with WAVERR_STILLPLAYING, so callers reset first.
MMRESULT Close(WaveDirection direction, uintptr_t handle)
{
    auto device = Find(handle, direction);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (!device->queue.empty())
            return WAVERR_STILLPLAYING;
    }
    if (MMRESULT r = Driver()->Check(WaveCall::Close))
        return r;
    // The stream goes first and outside the device's lock: its thread may be inside a host call.
    device->stream.reset();
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        g_devices.erase(handle);
    }
    // The object lives on while other calls hold it, but Find no longer returns it.
    device->Notify(direction == WaveDirection::Output ? MM_WOM_CLOSE : MM_WIM_CLOSE, nullptr);
    return MMSYSERR_NOERROR;
}

// Only sets or clears WHDR_PREPARED; nothing is copied. A null lpData is allowed when
// dwBufferLength is 0, and unprepare skips that check.
MMRESULT Prepare(WaveDirection direction, uintptr_t handle, LPWAVEHDR header, UINT size, bool prepare)
{
    if (!Find(handle, direction))
        return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || (prepare && !header->lpData && header->dwBufferLength))
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (prepare)
        header->dwFlags |= WHDR_PREPARED;
    else
        header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Queue(WaveDirection direction, uintptr_t handle, LPWAVEHDR header, UINT size)
{
    auto device = Find(handle, direction);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (MMRESULT r = Driver()->Check(direction == WaveDirection::Output ? WaveCall::Write : WaveCall::AddBuffer))
        return r;
    std::lock_guard<std::mutex> lock(device->mutex);
    // WHDR_DONE is cleared for a reused header, and input headers are filled again from their
    // start.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    if (direction == WaveDirection::Input)
        header->dwBytesRecorded = 0;
    device->queue.push_back(header);
    // A header with nothing in it is done at once; only the front may be returned, so it waits
    // for those ahead of it.
    while (!device->queue.empty() && device->queue.front()->dwBufferLength == 0)
        device->ReturnFront();
    return MMSYSERR_NOERROR;
}

// Stops (input: running off, the partly filled front header returned) or resets (every header
// returned, position back to 0).
enum class Halt { Pause, StopInput, Reset };

// Sets running for pause, restart, reset, start and stop. waveOutReset also sets running true, so
// a paused output plays again after a reset.
MMRESULT Run(WaveDirection direction, uintptr_t handle, WaveCall call, bool running, Halt halt)
{
    auto device = Find(handle, direction);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = Driver()->Check(call))
        return r;
    std::lock_guard<std::mutex> lock(device->mutex);
    device->running = running;
    // waveInStop returns the front header only if it holds recorded bytes; an empty one stays
    // queued for the next start.
    if (halt == Halt::StopInput && !device->queue.empty() && device->queue.front()->dwBytesRecorded > 0)
        device->ReturnFront();
    if (halt == Halt::Reset) {
        while (!device->queue.empty())
            device->ReturnFront();
        // Reset also rewinds the position to 0.
        device->bytesDone = 0;
    }
    return MMSYSERR_NOERROR;
}

// bytesDone is read under the lock and converted outside it. At 176400 bytes a second with 441000
// bytes done, TIME_MS gives 2500 and TIME_SAMPLES with nBlockAlign 4 gives 110250.
MMRESULT Position(WaveDirection direction, uintptr_t handle, LPMMTIME time, UINT size)
{
    auto device = Find(handle, direction);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    if (MMRESULT r = Driver()->Check(WaveCall::Position))
        return r;
    uint64_t bytes;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        bytes = device->bytesDone;
    }
    const WAVEFORMATEX& f = device->format;
    switch (time->wType) {
    case TIME_SAMPLES:
        time->u.sample = static_cast<DWORD>(bytes / f.nBlockAlign);
        break;
    case TIME_MS:
        time->u.ms = static_cast<DWORD>(bytes * 1000 / f.nAvgBytesPerSec);
        break;
    case TIME_SMPTE: {
        // 441000 bytes at 176400 a second give 62 frames: sec 2, frame 12.
        const uint64_t frames = bytes * 25 / f.nAvgBytesPerSec;  // 25 frames a second
        time->u.smpte.hour = static_cast<BYTE>(frames / (25 * 3600));
        time->u.smpte.min = static_cast<BYTE>(frames / (25 * 60) % 60);
        time->u.smpte.sec = static_cast<BYTE>(frames / 25 % 60);
        time->u.smpte.frame = static_cast<BYTE>(frames % 25);
        time->u.smpte.fps = 25;
        break;
    }
    // Any other type, TIME_BYTES included, is answered in bytes with wType set to TIME_BYTES.
    default:
        time->wType = TIME_BYTES;
        time->u.cb = static_cast<DWORD>(bytes);
        break;
    }
    return MMSYSERR_NOERROR;
}

// Fills WAVEOUTCAPSA and WAVEINCAPSA the same way. It reports 2 channels and a fixed manufacturer
// and version whatever the device, and writes support only when given somewhere to put it.
template <typename Caps>
MMRESULT GetCaps(WaveDirection direction, UINT_PTR deviceId, Caps* caps, UINT size, DWORD* support)
{
    if (!caps || size < sizeof(Caps))
        return MMSYSERR_INVALPARAM;
    UINT id = static_cast<UINT>(deviceId);
    if (MMRESULT r = ResolveDevice(direction, &id))
        return r;
    std::string name;
    DWORD formats = 0, supported = 0;
    if (!Driver()->DeviceCaps(direction, id, &name, &formats, &supported))
        return MMSYSERR_ERROR;
    // Zeroing first keeps the name terminated, since strncpy stops after MAXPNAMELEN - 1 bytes.
    std::memset(caps, 0, sizeof(Caps));
    caps->wMid = 0xFFFF;
    caps->vDriverVersion = 0x0100;
    std::strncpy(caps->szPname, name.c_str(), MAXPNAMELEN - 1);
    caps->dwFormats = formats;
    caps->wChannels = 2;
    if (support)
        *support = supported;
    return MMSYSERR_NOERROR;
}

MMRESULT ErrorText(MMRESULT result, LPSTR text, UINT size)
{
    static const std::map<MMRESULT, const char*> kTexts = {
        {MMSYSERR_NOERROR, "The command was carried out."},
        {MMSYSERR_ERROR, "An unknown error occurred in the sound device."},
        {MMSYSERR_BADDEVICEID, "The sound device number is out of range."},
        {MMSYSERR_ALLOCATED, "The sound device is already in use."},
        {MMSYSERR_INVALHANDLE, "The sound device handle is not valid."},
        {MMSYSERR_NODRIVER, "No sound device is available."},
        {MMSYSERR_NOMEM, "There is not enough memory for the sound device."},
        {MMSYSERR_NOTSUPPORTED, "The sound device does not support this function."},
        {MMSYSERR_BADERRNUM, "The error number is not known."},
        {MMSYSERR_INVALFLAG, "A flag given to the sound device is not valid."},
        {MMSYSERR_INVALPARAM, "A parameter given to the sound device is not valid."},
        {WAVERR_BADFORMAT, "The sound device cannot play or record in this format."},
        {WAVERR_STILLPLAYING, "The sound device is still playing or recording buffers."},
        {WAVERR_UNPREPARED, "The sound buffer has not been prepared."},
    };
    if (!text || size == 0)
        return MMSYSERR_INVALPARAM;
    auto it = kTexts.find(result);
    // Codes not in the table give an empty string and MMSYSERR_BADERRNUM.
    if (it == kTexts.end()) {
        text[0] = '\0';
        return MMSYSERR_BADERRNUM;
    }
    // The text is cut to size - 1 characters and always terminated.
    std::strncpy(text, it->second, size - 1);
    text[size - 1] = '\0';
    return MMSYSERR_NOERROR;
}

// Handles are registry keys cast to the pointer types.
uintptr_t H(HWAVEOUT h) { return reinterpret_cast<uintptr_t>(h); }
uintptr_t H(HWAVEIN h) { return reinterpret_cast<uintptr_t>(h); }

constexpr auto kOut = WaveDirection::Output;
constexpr auto kIn = WaveDirection::Input;

}  // namespace

// Replaced under the registry lock. Passing null makes the next call choose again from the
// environment.
void SetWaveDriver(std::unique_ptr<WaveDriver> driver)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_driver = std::move(driver);
}

WaveDriver* GetWaveDriver()
{
    // Creates the driver on first use, as the wave calls do.
    return Driver();
}

}  // namespace velor::platform

using namespace velor::platform;

UINT waveOutGetNumDevs() { return Driver()->DeviceCount(kOut); }
UINT waveInGetNumDevs() { return Driver()->DeviceCount(kIn); }

MMRESULT waveOutGetDevCapsA(UINT_PTR deviceId, LPWAVEOUTCAPSA caps, UINT size)
{
    DWORD support = 0;
    MMRESULT r = GetCaps(kOut, deviceId, caps, size, &support);
    // Only the output caps have dwSupport, so it is filled here.
    if (r == MMSYSERR_NOERROR)
        caps->dwSupport = support;
    return r;
}

MMRESULT waveInGetDevCapsA(UINT_PTR deviceId, LPWAVEINCAPSA caps, UINT size)
{
    return GetCaps(kIn, deviceId, caps, size, nullptr);
}

MMRESULT waveOutGetErrorTextA(MMRESULT result, LPSTR text, UINT size) { return ErrorText(result, text, size); }
MMRESULT waveInGetErrorTextA(MMRESULT result, LPSTR text, UINT size) { return ErrorText(result, text, size); }

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR, DWORD flags)
{
    uintptr_t h = 0;
    MMRESULT r = Open(kOut, handle ? &h : nullptr, deviceId, format, callback, flags);
    // The handle is written only on success and never for a query.
    if (r == MMSYSERR_NOERROR && handle && !(flags & WAVE_FORMAT_QUERY))
        *handle = reinterpret_cast<HWAVEOUT>(h);
    return r;
}

MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR, DWORD flags)
{
    uintptr_t h = 0;
    MMRESULT r = Open(kIn, handle ? &h : nullptr, deviceId, format, callback, flags);
    if (r == MMSYSERR_NOERROR && handle && !(flags & WAVE_FORMAT_QUERY))
        *handle = reinterpret_cast<HWAVEIN>(h);
    return r;
}

MMRESULT waveOutClose(HWAVEOUT h) { return Close(kOut, H(h)); }
MMRESULT waveInClose(HWAVEIN h) { return Close(kIn, H(h)); }
MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return Prepare(kOut, H(h), hdr, size, true); }
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return Prepare(kOut, H(h), hdr, size, false); }
MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Prepare(kIn, H(h), hdr, size, true); }
MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Prepare(kIn, H(h), hdr, size, false); }
MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return Queue(kOut, H(h), hdr, size); }
MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return Queue(kIn, H(h), hdr, size); }
MMRESULT waveOutPause(HWAVEOUT h) { return Run(kOut, H(h), WaveCall::Pause, false, Halt::Pause); }
MMRESULT waveOutRestart(HWAVEOUT h) { return Run(kOut, H(h), WaveCall::Restart, true, Halt::Pause); }
MMRESULT waveOutReset(HWAVEOUT h) { return Run(kOut, H(h), WaveCall::Reset, true, Halt::Reset); }
MMRESULT waveInStart(HWAVEIN h) { return Run(kIn, H(h), WaveCall::Start, true, Halt::Pause); }
MMRESULT waveInStop(HWAVEIN h) { return Run(kIn, H(h), WaveCall::Stop, false, Halt::StopInput); }
MMRESULT waveInReset(HWAVEIN h) { return Run(kIn, H(h), WaveCall::Reset, false, Halt::Reset); }
MMRESULT waveOutGetPosition(HWAVEOUT h, LPMMTIME t, UINT size) { return Position(kOut, H(h), t, size); }
MMRESULT waveInGetPosition(HWAVEIN h, LPMMTIME t, UINT size) { return Position(kIn, H(h), t, size); }

MMRESULT waveOutGetVolume(HWAVEOUT h, LPDWORD volume)
{
    auto device = Find(H(h), kOut);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!volume)
        return MMSYSERR_INVALPARAM;
    // Both volume calls need WAVECAPS_VOLUME from the driver; without it they answer
    // MMSYSERR_NOTSUPPORTED.
    if (!(device->support & WAVECAPS_VOLUME))
        return MMSYSERR_NOTSUPPORTED;
    std::lock_guard<std::mutex> lock(device->mutex);
    *volume = device->volume;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT h, DWORD volume)
{
    auto device = Find(H(h), kOut);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!(device->support & WAVECAPS_VOLUME))
        return MMSYSERR_NOTSUPPORTED;
    std::lock_guard<std::mutex> lock(device->mutex);
    // The whole value is stored and returned by waveOutGetVolume, but ApplyVolume uses only its
    // low word, and only for bytes pulled after this.
    device->volume = volume;
    return MMSYSERR_NOERROR;
}

// No driver changes pitch or rate (none reports WAVECAPS_PITCH or WAVECAPS_PLAYBACKRATE).
MMRESULT waveOutGetPitch(HWAVEOUT h, LPDWORD) { return Find(H(h), kOut) ? MMSYSERR_NOTSUPPORTED : MMSYSERR_INVALHANDLE; }
MMRESULT waveOutSetPitch(HWAVEOUT h, DWORD) { return Find(H(h), kOut) ? MMSYSERR_NOTSUPPORTED : MMSYSERR_INVALHANDLE; }
MMRESULT waveOutGetPlaybackRate(HWAVEOUT h, LPDWORD) { return Find(H(h), kOut) ? MMSYSERR_NOTSUPPORTED : MMSYSERR_INVALHANDLE; }
MMRESULT waveOutSetPlaybackRate(HWAVEOUT h, DWORD) { return Find(H(h), kOut) ? MMSYSERR_NOTSUPPORTED : MMSYSERR_INVALHANDLE; }
