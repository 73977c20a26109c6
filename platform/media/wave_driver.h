// The drivers beneath waveIn*/waveOut*. The device layer (wave.cpp) keeps the handles, the
// queues of headers and the notifications; a driver only moves bytes: an output stream asks
// its host for the next bytes to play, an input stream hands it what it captured. Hosts are
// safe to call from the driver's own thread.
//
// Drivers: the file driver (wave_file_driver.cpp: PCM in from a file, PCM out to a file, on
// the layer's clock, with failure injection; what tests install) and the SDL2 driver
// (wave_sdl_driver.cpp: the desktop's sound server; the default).
#pragma once

#include "platform/media/mmsystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velor::platform {

enum class WaveDirection { Input, Output };

// The device layer's side of one open device, as a driver stream sees it.
class WaveStreamHost {
public:
    virtual ~WaveStreamHost() = default;
    // Output: copies up to `count` bytes of queued, started audio into `out` (volume applied)
    // and returns how many; finished headers go back to the caller's window.
    virtual size_t PullPlayback(uint8_t* out, size_t count) = 0;
    // Input: stores captured bytes in the queued headers while recording runs; full headers go
    // back. Bytes for which no header is queued are lost, as on a real device.
    virtual void PushCapture(const uint8_t* data, size_t count) = 0;
    // Input: recording runs (started and not stopped). The file driver reads its file only
    // then, so a test's input is never spent before the program starts recording.
    virtual bool IsCapturing() = 0;
};

class WaveDriverStream {
public:
    virtual ~WaveDriverStream() = default;  // stops the stream: no host call after it returns
};

// A device call a driver may refuse (the file driver's failure injection).
enum class WaveCall { Open, Write, AddBuffer, Start, Stop, Pause, Restart, Reset, Close, Position };

class WaveDriver {
public:
    virtual ~WaveDriver() = default;
    virtual UINT DeviceCount(WaveDirection direction) = 0;
    // Name (at most 31 bytes are kept), WAVE_FORMAT_* bits and WAVECAPS_* bits.
    virtual bool DeviceCaps(WaveDirection direction, UINT id, std::string* name, DWORD* formats,
                            DWORD* support) = 0;
    // Whether the device plays or records this format (a query open).
    virtual MMRESULT CheckFormat(WaveDirection direction, UINT id, const WAVEFORMATEX& format) = 0;
    // Starts a stream for an open device; the host outlives the stream.
    virtual MMRESULT OpenStream(WaveDirection direction, UINT id, const WAVEFORMATEX& format,
                                WaveStreamHost* host, std::unique_ptr<WaveDriverStream>* stream) = 0;
    // MMSYSERR_NOERROR, or the result that the device call must fail with.
    virtual MMRESULT Check(WaveCall) { return MMSYSERR_NOERROR; }
};

// Installs the driver of the process (replacing and deleting the last one). Every open device
// must be closed first. Without one, the first device call installs the SDL driver, or the
// file driver when the environment variable VELOR_AUDIO_DRIVER is "file" (with
// VELOR_AUDIO_IN and VELOR_AUDIO_OUT as its files).
void SetWaveDriver(std::unique_ptr<WaveDriver> driver);
WaveDriver* GetWaveDriver();

// The file driver. Output devices write what they play to `outputPath` (emptied at each
// open; nothing written when empty); input devices read `inputPath` from its start at each
// open and capture silence after its end (only silence when it is empty or missing). Both move at the
// rate of their format on the layer's clock (virtual in tests), in 10 ms steps.
class FileWaveDriver : public WaveDriver {
public:
    FileWaveDriver(std::string inputPath, std::string outputPath);
    ~FileWaveDriver() override;

    // The next `call` fails with `result`, once.
    void FailNext(WaveCall call, MMRESULT result);
    // Output devices report WAVECAPS_VOLUME (the default) or nothing.
    void SetVolumeSupported(bool supported);

    UINT DeviceCount(WaveDirection direction) override;
    bool DeviceCaps(WaveDirection direction, UINT id, std::string* name, DWORD* formats, DWORD* support) override;
    MMRESULT CheckFormat(WaveDirection direction, UINT id, const WAVEFORMATEX& format) override;
    MMRESULT OpenStream(WaveDirection direction, UINT id, const WAVEFORMATEX& format,
                        WaveStreamHost* host, std::unique_ptr<WaveDriverStream>* stream) override;
    MMRESULT Check(WaveCall call) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

std::unique_ptr<WaveDriver> MakeSdlWaveDriver();

}  // namespace velor::platform
