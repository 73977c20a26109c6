// The SDL2 driver: the desktop's sound server (PulseAudio, PipeWire or ALSA, whichever SDL
// finds). SDL converts between our format and the device's; its audio thread calls the host.
#include "platform/media/wave_driver.h"

#include <SDL.h>

#include <cstring>

namespace velor::platform {
namespace {

class SdlStream : public WaveDriverStream {
public:
    SdlStream(WaveDirection direction, WaveStreamHost* host, uint8_t silence)
        : m_direction(direction), m_host(host), m_silence(silence)
    {
    }

    ~SdlStream() override
    {
        if (m_device)
            SDL_CloseAudioDevice(m_device);  // waits for a callback that runs
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    MMRESULT Open(const char* deviceName, const WAVEFORMATEX& format)
    {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.nSamplesPerSec);
        want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format.nChannels);
        // About 32 ms of sound a callback: short enough for a voice link.
        Uint16 samples = 256;
        while (samples < format.nSamplesPerSec / 32)
            samples *= 2;
        want.samples = samples;
        want.callback = &SdlStream::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        m_device = SDL_OpenAudioDevice(deviceName, m_direction == WaveDirection::Input, &want, &have, 0);
        if (m_device == 0)
            return MMSYSERR_ALLOCATED;
        SDL_PauseAudioDevice(m_device, 0);
        return MMSYSERR_NOERROR;
    }

private:
    static void SDLCALL Callback(void* userdata, Uint8* stream, int length)
    {
        auto* self = static_cast<SdlStream*>(userdata);
        if (self->m_direction == WaveDirection::Input) {
            self->m_host->PushCapture(stream, static_cast<size_t>(length));
            return;
        }
        const size_t played = self->m_host->PullPlayback(stream, static_cast<size_t>(length));
        std::memset(stream + played, self->m_silence, static_cast<size_t>(length) - played);
    }

    WaveDirection m_direction;
    WaveStreamHost* m_host;
    uint8_t m_silence;
    SDL_AudioDeviceID m_device = 0;
};

class SdlWaveDriver : public WaveDriver {
public:
    UINT DeviceCount(WaveDirection direction) override
    {
        if (!Init())
            return 0;
        const int count = SDL_GetNumAudioDevices(direction == WaveDirection::Input);
        // A server that lists nothing (or cannot list) still has its default device.
        const UINT result = count > 0 ? static_cast<UINT>(count) : (m_ready ? 1 : 0);
        Quit();
        return result;
    }

    bool DeviceCaps(WaveDirection direction, UINT id, std::string* name, DWORD* formats, DWORD* support) override
    {
        if (!Init())
            return false;
        const char* deviceName = SDL_GetAudioDeviceName(static_cast<int>(id), direction == WaveDirection::Input);
        *name = deviceName ? deviceName : "Default sound device";
        Quit();
        *formats = 0xFFFF;  // SDL converts to whatever the device takes
        *support = direction == WaveDirection::Output ? WAVECAPS_VOLUME : 0;
        return true;
    }

    MMRESULT CheckFormat(WaveDirection, UINT, const WAVEFORMATEX&) override { return MMSYSERR_NOERROR; }

    MMRESULT OpenStream(WaveDirection direction, UINT id, const WAVEFORMATEX& format, WaveStreamHost* host,
                        std::unique_ptr<WaveDriverStream>* stream) override
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return MMSYSERR_NODRIVER;
        // The stream owns one reference to the audio subsystem from here on.
        auto opened = std::make_unique<SdlStream>(direction, host, format.wBitsPerSample == 8 ? 128 : 0);
        const int count = SDL_GetNumAudioDevices(direction == WaveDirection::Input);
        // Device 0 is the server's default device (null name), so the desktop's choice holds.
        const char* name = id > 0 && static_cast<int>(id) < count
                               ? SDL_GetAudioDeviceName(static_cast<int>(id), direction == WaveDirection::Input)
                               : nullptr;
        if (MMRESULT r = opened->Open(name, format))
            return r;
        *stream = std::move(opened);
        return MMSYSERR_NOERROR;
    }

private:
    bool Init()
    {
        m_ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        return m_ready;
    }
    void Quit()
    {
        if (m_ready)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_ready = false;
    }

    bool m_ready = false;
};

}  // namespace

std::unique_ptr<WaveDriver> MakeSdlWaveDriver()
{
    return std::make_unique<SdlWaveDriver>();
}

}  // namespace velor::platform
