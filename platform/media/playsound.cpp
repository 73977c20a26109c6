// The sound player: one thread of its own with a hidden window that the wave-out device reports
// to, so a sound is closed as soon as it has played whatever the caller's thread is doing.
#include "platform/media/playsound.h"

#include "platform/media/mmsystem.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// Requests to the player's window, sent from the caller's thread.
constexpr UINT kPlayRequest = WM_APP + 1;  // lParam: PlayRequest*
// Carries no parameters; the player thread stops whatever sound is on the device.
constexpr UINT kStopRequest = WM_APP + 2;
// Registered once per process by Run and used to create each of the player's message-only windows.
constexpr char kPlayerClass[] = "VelorSoundPlayer";
// Larger files are refused rather than read into memory whole (ten minutes of CD audio).
constexpr DWORD kMaxSoundBytes = 100u * 1024 * 1024;

// One call to Play, living on the caller's stack. The player thread fills result and id while the
// caller is blocked in SendMessageA, so both are final when that call returns.
struct PlayRequest {
    std::string path;
    DWORD flags = 0;
    BOOL result = FALSE;
    uint64_t id = 0;  // set by the player when the sound started
};

// A whole file in memory: the format from the fmt chunk and the samples from the data chunk, which
// the wave header points into for as long as the sound plays.
struct WaveImage {
    WAVEFORMATEX format{};
    std::vector<char> data;
};

// A RIFF WAVE file's PCM format and samples; false for anything else.
bool ReadWaveFile(const std::string& path, WaveImage* image)
{
    HMMIO file = mmioOpenA(const_cast<LPSTR>(path.c_str()), nullptr, MMIO_READ | MMIO_DENYWRITE);
    if (!file)
        return false;
    bool ok = false;
    // The WAVE form type makes MMIO_FINDRIFF descend only into a RIFF chunk of that type.
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO chunk{};
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR) {
        chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
        // Only the first 16 bytes of fmt are read, the fields every PCM format has; a longer chunk
        // is accepted and its tail ignored.
        unsigned char fmt[16];
        if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR && chunk.cksize >= sizeof fmt &&
            mmioRead(file, reinterpret_cast<HPSTR>(fmt), sizeof fmt) == LONG(sizeof fmt)) {
            // Fields are little-endian: bytes 0x44 0xAC 0x00 0x00 at offset 4 give nSamplesPerSec
            // 44100.
            auto word = [&](int at) { return WORD(fmt[at] | fmt[at + 1] << 8); };
            auto dword = [&](int at) { return DWORD(word(at)) | DWORD(word(at + 2)) << 16; };
            image->format.wFormatTag = word(0);
            image->format.nChannels = word(2);
            image->format.nSamplesPerSec = dword(4);
            image->format.nAvgBytesPerSec = dword(8);
            image->format.nBlockAlign = word(12);
            image->format.wBitsPerSample = word(14);
            // PCM carries no extra format bytes, so cbSize is cleared whatever the file held.
            image->format.cbSize = 0;
            // Ascending out of fmt leaves the file after that chunk, so the search for data
            // continues inside the same RIFF chunk.
            mmioAscend(file, &chunk, 0);
            MMCKINFO data{};
            data.ckid = mmioFOURCC('d', 'a', 't', 'a');
            // Non-PCM formats, a missing or empty data chunk and anything over kMaxSoundBytes end
            // here with false, though image may already hold the format.
            if (image->format.wFormatTag == WAVE_FORMAT_PCM &&
                mmioDescend(file, &data, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR && data.cksize > 0 &&
                data.cksize <= kMaxSoundBytes) {
                image->data.resize(data.cksize);
                LONG got = mmioRead(file, image->data.data(), LONG(data.cksize));
                // A file cut short plays what it holds.
                if (got > 0) {
                    image->data.resize(size_t(got));
                    ok = true;
                }
            }
        }
    }
    // The file is closed on every path, whether or not it was read.
    mmioClose(file, 0);
    return ok;
}

// Singleton owning the player thread. Caller-side methods reach it through its window or through
// the state under m_mutex; only the player thread touches m_playing and the device.
class Player {
public:
    // Constructed on first use; its destructor runs at process exit and ends the thread.
    static Player& Instance()
    {
        static Player player;
        return player;
    }

    ~Player() { End(); }

    BOOL Play(const std::string& path, DWORD flags)
    {
        PlayRequest request{path, flags};
        HWND window = Window();
        if (!window)
            return FALSE;
        // SendMessageA returns only after the player thread has run Start, so request is still
        // alive while it is filled.
        SendMessageA(window, kPlayRequest, 0, reinterpret_cast<LPARAM>(&request));
        if (request.result && !(flags & SND_ASYNC)) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A synchronous call waits until its sound is no longer current (finished, stopped or
            // replaced) or End has taken the thread away, which End signals after clearing
            // m_current.
            m_changed.wait(lock, [&] { return m_current != request.id || m_thread.get_id() == std::thread::id(); });
        }
        return request.result;
    }

    void Stop()
    {
        HWND window = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The window is copied under the lock and sent to outside it: StopCurrent on the
            // player thread takes m_mutex, so sending while holding it would deadlock.
            window = m_window;
        }
        if (window)
            SendMessageA(window, kStopRequest, 0, 0);
    }

    void End()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_thread.joinable())
                return;
            // WM_QUIT makes GetMessageA in Run return 0, so the thread stops its sound and
            // destroys its window before it exits.
            PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
            thread = std::move(m_thread);
        }
        // Joined without the lock, since Run's last StopCurrent needs it.
        thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_window = nullptr;
        m_current = 0;
        // Wakes waiters in Play and WaitForEnd even when the thread had no sound to stop.
        m_changed.notify_all();
    }

    // Returns a copy, so the caller reads it without holding the lock.
    std::vector<velor::platform::PlayedSound> Record()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<velor::platform::PlayedSound> out;
        for (const Entry& e : m_record)
            out.push_back(e.sound);
        return out;
    }

    void ClearRecord()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Sounds still playing are kept so that StopCurrent can find their entry by id and mark
        // how they ended.
        std::erase_if(m_record, [](const Entry& e) { return e.sound.end != velor::platform::SoundEnd::Playing; });
    }

    bool WaitForEnd(DWORD timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns true at once when nothing plays.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_current == 0; });
    }

private:
    // A record line plus the id of the sound it belongs to, used to mark its end.
    struct Entry {
        velor::platform::PlayedSound sound;
        uint64_t id = 0;
    };
    // The sound on the device; touched only on the player thread.
    struct Playing {
        HWAVEOUT device = nullptr;
        // header points into image.data; Playing is heap-allocated so that neither moves while the
        // device holds them.
        WAVEHDR header{};
        WaveImage image;
        uint64_t id = 0;
    };

    // The player's window, starting the thread on first use.
    HWND Window()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A thread taken by End is no longer joinable, so the next call starts a fresh one.
        if (!m_thread.joinable()) {
            m_window = nullptr;
            m_failed = false;
            m_thread = std::thread([this] { Run(); });
            // Waits for Run to publish its window or its failure; wait releases the mutex so Run
            // can take it.
            m_changed.wait(lock, [&] { return m_window != nullptr || m_failed; });
        }
        return m_window;
    }

    void Run()
    {
        // The class is registered once per process, even when the thread is started again after
        // End; a failed registration is not retried.
        static const ATOM atom = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &Player::WindowProc;
            wc.lpszClassName = kPlayerClass;
            return RegisterClassA(&wc);
        }();
        // Created on this thread so that device notifications posted to it are dispatched by the
        // loop below.
        HWND window = atom ? CreateWindowExA(0, kPlayerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)
                           : nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_window = window;
            // Recorded so that End can post WM_QUIT to this thread.
            m_threadId = GetCurrentThreadId();
            m_failed = window == nullptr;
            m_changed.notify_all();
        }
        if (!window)
            return;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        // A sound still on the device when the loop ends is recorded as Stopped.
        StopCurrent(velor::platform::SoundEnd::Stopped);
        DestroyWindow(window);
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // The window stores no pointer to the player, so the singleton is looked up; only the
        // player thread dispatches here.
        Player& p = Instance();
        switch (message) {
        case kPlayRequest:
            p.Start(reinterpret_cast<PlayRequest*>(lParam));
            return 0;
        case kStopRequest:
            p.StopCurrent(velor::platform::SoundEnd::Stopped);
            return 0;
        // wParam is the device handle. A reset device posts done for its header, which arrives
        // after StopCurrent has closed it; comparing with the current device ignores that and any
        // notice from an earlier sound.
        case MM_WOM_DONE:
            if (p.m_playing && reinterpret_cast<HWAVEOUT>(wParam) == p.m_playing->device)
                p.StopCurrent(velor::platform::SoundEnd::Finished);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
    }

    void Start(PlayRequest* request)
    {
        // With SND_NOSTOP and a sound on the device, request->result stays FALSE and the old sound
        // goes on.
        if ((request->flags & SND_NOSTOP) && m_playing)
            return;
        // The old sound is stopped before the new file is read, so it ends even if the new one
        // fails to start.
        StopCurrent(velor::platform::SoundEnd::Stopped);
        auto sound = std::make_unique<Playing>();
        if (!ReadWaveFile(request->path, &sound->image))
            return;
        // CALLBACK_WINDOW makes the device post MM_WOM_DONE to this thread's window once the
        // single header has played.
        if (waveOutOpen(&sound->device, WAVE_MAPPER, &sound->image.format, reinterpret_cast<DWORD_PTR>(m_window), 0,
                        CALLBACK_WINDOW) != MMSYSERR_NOERROR)
            return;
        sound->header.lpData = sound->image.data.data();
        sound->header.dwBufferLength = DWORD(sound->image.data.size());
        if (waveOutPrepareHeader(sound->device, &sound->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
            waveOutWrite(sound->device, &sound->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            waveOutUnprepareHeader(sound->device, &sound->header, sizeof(WAVEHDR));
            waveOutClose(sound->device);
            return;
        }
        // Success is published under the lock. Ids start at 1, so 0 in m_current means no sound.
        std::lock_guard<std::mutex> lock(m_mutex);
        sound->id = ++m_lastId;
        m_current = sound->id;
        m_record.push_back(Entry{{request->path, velor::platform::SoundEnd::Playing}, sound->id});
        m_playing = std::move(sound);
        request->id = m_current;
        request->result = TRUE;
    }

    void StopCurrent(velor::platform::SoundEnd how)
    {
        if (!m_playing)
            return;
        // Reset comes first because it returns the queued header: unprepare refuses a queued
        // header and close refuses a device with headers queued. The buffer is freed only after
        // the device is closed.
        waveOutReset(m_playing->device);
        waveOutUnprepareHeader(m_playing->device, &m_playing->header, sizeof(WAVEHDR));
        waveOutClose(m_playing->device);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Entry& e : m_record)
            if (e.id == m_playing->id)
                e.sound.end = how;
        m_playing.reset();
        m_current = 0;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
    bool m_failed = false;
    uint64_t m_lastId = 0;
    uint64_t m_current = 0;  // the id of the sound on the device, 0 when none
    std::vector<Entry> m_record;
    std::unique_ptr<Playing> m_playing;  // the player thread's own
};

}  // namespace

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags)
{
    if (sound == nullptr) {
        Player::Instance().Stop();
        return TRUE;
    }
    // Only files are played: SND_FILENAME is required, and memory, alias or resource sounds give
    // FALSE. SND_RESOURCE's value includes the SND_MEMORY bit, so the full mask is compared.
    if (!(flags & SND_FILENAME) || (flags & (SND_MEMORY | SND_ALIAS)) || (flags & SND_RESOURCE) == SND_RESOURCE)
        return FALSE;
    return Player::Instance().Play(sound, flags);
}

// Thin wrappers for the velor::platform functions declared in the header, each calling the
// singleton.
std::vector<velor::platform::PlayedSound> velor::platform::PlayedSounds() { return Player::Instance().Record(); }
void velor::platform::ClearPlayedSounds() { Player::Instance().ClearRecord(); }
bool velor::platform::WaitForSoundsToEnd(DWORD timeoutMs) { return Player::Instance().WaitForEnd(timeoutMs); }
void velor::platform::EndSoundPlayer() { Player::Instance().End(); }
