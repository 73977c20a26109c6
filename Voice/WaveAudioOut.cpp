// CWaveAudioOut: playback in pull mode (the fill callback fills buffers of the buffer length)
// or block mode (the block callback hands whole blocks).
#include "Voice/WaveAudio.h"

#include <algorithm>
#include <cstring>

CWaveAudioOut::CWaveAudioOut() = default;

// Closes the device synchronously through ShutdownNow, so no later MM_WOM_CLOSE is awaited for
// this object.
CWaveAudioOut::~CWaveAudioOut()
{
    ShutdownNow();
}

// Stops and closes at once without waiting for device messages: every queued header is unprepared
// and freed, the handle is closed and cleared, and the close phase returns to None. It does
// nothing when no device is open.
void CWaveAudioOut::ShutdownNow()
{
    if (!m_hWaveOut)
        return;
    // The reset hands every header back (marked done) before it returns.
    waveOutReset(m_hWaveOut);
    // Each header is unprepared while the handle is still open, which is why this comes before
    // FreeAllBuffers and waveOutClose.
    for (WAVEHDR* header : m_Buffers)
        waveOutUnprepareHeader(m_hWaveOut, header, sizeof(WAVEHDR));
    FreeAllBuffers();
    waveOutClose(m_hWaveOut);
    m_hWaveOut = nullptr;
    m_pDeviceHandle = nullptr;
    SetClosePhase(ClosePhase::None);
}

// Returns the capability query's result code for any device id, without touching this object's
// device.
MMRESULT CWaveAudioOut::QueryDevice(UINT deviceId)
{
    WAVEOUTCAPSA caps{};
    return waveOutGetDevCapsA(deviceId, &caps, sizeof(caps));
}

UINT CWaveAudioOut::GetNumDevs()
{
    return waveOutGetNumDevs();
}

// Empty when the capability query fails for m_nDeviceId.
CString CWaveAudioOut::GetDeviceName()
{
    WAVEOUTCAPSA caps{};
    if (waveOutGetDevCapsA(m_nDeviceId, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return CString();
    return CString(caps.szPname);
}

DWORD CWaveAudioOut::GetSupportedFormats()
{
    WAVEOUTCAPSA caps{};
    if (waveOutGetDevCapsA(m_nDeviceId, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return 0;
    // The low four bits are always set, and the device's low twelve format bits are shifted up
    // above them.
    return 0xF | ((caps.dwFormats & 0xFFF) << 4);
}

DWORD CWaveAudioOut::DeviceSupport()
{
    WAVEOUTCAPSA caps{};
    if (waveOutGetDevCapsA(m_nDeviceId, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return 0;
    return caps.dwSupport;
}

// Empty when the system has no text for the code.
CString CWaveAudioOut::GetErrorText(MMRESULT result)
{
    char text[255] = {};
    if (waveOutGetErrorTextA(result, text, sizeof(text)) != MMSYSERR_NOERROR)
        return CString();
    return CString(text);
}

// With a format callback, the callback supplies the format and says whether the caller must delete
// it, and a false return yields null. Without one, a voice format is built on the heap and handed
// over as owned.
WAVEFORMATEX* CWaveAudioOut::GetFormat(BOOL* owned)
{
    *owned = FALSE;
    if (m_pFormatCallback) {
        WAVEFORMATEX* given = nullptr;
        return m_pFormatCallback(this, &given, owned) ? given : nullptr;
    }
    auto* format = new WAVEFORMATEX{};
    CWaveUtil::FormatFromFlag(WAVE_FORMAT_FLAG_VOICE, format);
    *owned = TRUE;
    return format;
}

BOOL CWaveAudioOut::IsFormatSupported(const WAVEFORMATEX* format)
{
    // The null handle and WAVE_FORMAT_QUERY only ask whether the format would open; no device is
    // opened.
    return waveOutOpen(nullptr, m_nDeviceId, format, 0, 0, WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
}

// Fails when already open or when no format is available. The format is first only queried, then
// copied into m_Format, which BytesForSilence, GetPosition and the level meter read. The device is
// then opened with its messages sent to m_hWnd. The format is deleted here only when GetFormat
// marked it owned, on success and failure alike.
BOOL CWaveAudioOut::Open()
{
    if (IsOpen())
        return FALSE;
    BOOL owned = FALSE;
    WAVEFORMATEX* format = GetFormat(&owned);
    if (!format)
        return FALSE;
    BOOL ok = Check(waveOutOpen(nullptr, m_nDeviceId, format, 0, 0, WAVE_FORMAT_QUERY));
    if (ok) {
        std::memcpy(&m_Format.wf, format, sizeof(m_Format.wf));
        m_Format.wBitsPerSample = format->wBitsPerSample;
        ok = Check(waveOutOpen(&m_hWaveOut, m_nDeviceId, format, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW));
        m_pDeviceHandle = ok ? m_hWaveOut : nullptr;
        // The device plays at our volume from its first sample, and reads it back so at once.
        if (ok)
            ApplySettings();
    }
    if (owned)
        delete format;
    return ok;
}

// Sends each stored setting only if the device reports the matching capability. Volume is always
// sent; pitch and rate are sent only once they have been set.
void CWaveAudioOut::ApplySettings()
{
    const DWORD support = DeviceSupport();
    if (support & WAVECAPS_VOLUME)
        SetVolume(m_nVolume);
    if ((support & WAVECAPS_PITCH) && m_bPitchSet)
        Check(waveOutSetPitch(m_hWaveOut, static_cast<DWORD>(m_dPitch * 65536.0)));
    if ((support & WAVECAPS_PLAYBACKRATE) && m_bRateSet)
        Check(waveOutSetPlaybackRate(m_hWaveOut, static_cast<DWORD>(m_dRate * 65536.0)));
}

// The clamped value is kept even while closed, so ApplySettings can send it when the device opens.
// Example: 50 gives 50 * 65535 / 100 = 32767 (0x7FFF) in both halves.
void CWaveAudioOut::SetVolume(int percent)
{
    m_nVolume = std::clamp(percent, 0, 100);
    m_bVolumeSet = TRUE;
    if (IsOpen() && (DeviceSupport() & WAVECAPS_VOLUME)) {
        // The same level in both words: every channel plays at the master volume.
        const DWORD level = static_cast<DWORD>(m_nVolume) * 65535 / 100;
        Check(waveOutSetVolume(m_hWaveOut, level | (level << 16)));
    }
}

// Reads the left channel back as a rounded percent, and falls back to the stored value when
// closed, unsupported or failing. Example: 0x7FFF gives (32767 * 100 + 32767) / 65535 = 50, so a
// set of 50 reads back as 50.
int CWaveAudioOut::GetVolume()
{
    DWORD level = 0;
    if (!IsOpen() || !(DeviceSupport() & WAVECAPS_VOLUME) || waveOutGetVolume(m_hWaveOut, &level) != MMSYSERR_NOERROR)
        return m_nVolume;
    return static_cast<int>(((level & 0xFFFF) * 100 + 65535 / 2) / 65535);
}

void CWaveAudioOut::SetPitch(double pitch)
{
    m_dPitch = pitch;
    m_bPitchSet = TRUE;
    if (IsOpen() && (DeviceSupport() & WAVECAPS_PITCH))
        Check(waveOutSetPitch(m_hWaveOut, static_cast<DWORD>(pitch * 65536.0)));
}

void CWaveAudioOut::SetPlaybackRate(double rate)
{
    m_dRate = rate;
    m_bRateSet = TRUE;
    if (IsOpen() && (DeviceSupport() & WAVECAPS_PLAYBACKRATE))
        Check(waveOutSetPlaybackRate(m_hWaveOut, static_cast<DWORD>(rate * 65536.0)));
}

// Primes playback by posting MM_WOM_DONE with a zero lParam to m_hWnd, so buffers are filled later
// in OnWomDone rather than inside this call. Pull mode posts one only when nothing is queued.
// Block mode posts one per free slot: 1 of 3 buffers queued posts 2.
BOOL CWaveAudioOut::RequestData()
{
    if (!IsOpen() || m_bClosing)
        return FALSE;
    if (m_bPullMode) {
        if (m_Buffers.empty())
            PostMessageA(m_hWnd, MM_WOM_DONE, reinterpret_cast<WPARAM>(m_hWaveOut), 0);
        return TRUE;
    }
    for (size_t queued = m_Buffers.size(); queued < m_nBufferCount; ++queued)
        PostMessageA(m_hWnd, MM_WOM_DONE, reinterpret_cast<WPARAM>(m_hWaveOut), 0);
    return TRUE;
}

void CWaveAudioOut::OnWomOpen()
{
    // Closed before its opening arrived: the device is already on its way out.
    if (m_bClosing)
        return;
    // A pause or settings made before the device finished opening are applied now, and only then
    // is data requested.
    ApplySettings();
    if (m_bPaused)
        Check(waveOutPause(m_hWaveOut));
    RequestData();
    NotifyOpened();
}

// Prepares the header only if it is not prepared yet, reports its bytes to the data and level
// notifications, then writes it. A failed write unprepares only what this call prepared. m_Buffers
// lists every header the device holds, and OnWomDone recognises returned headers by it.
BOOL CWaveAudioOut::Write(WAVEHDR* header)
{
    const BOOL prepared = !(header->dwFlags & WHDR_PREPARED);
    if (prepared && !Check(waveOutPrepareHeader(m_hWaveOut, header, sizeof(WAVEHDR))))
        return FALSE;
    NotifyData(header->lpData, header->dwBufferLength);
    NotifyLevel(header->lpData, header->dwBufferLength);
    if (!Check(waveOutWrite(m_hWaveOut, header, sizeof(WAVEHDR)))) {
        if (prepared)
            waveOutUnprepareHeader(m_hWaveOut, header, sizeof(WAVEHDR));
        return FALSE;
    }
    m_Buffers.push_back(header);
    return TRUE;
}

// With loops non-zero, the single buffer is marked as both start and end of a loop, so the device
// plays it dwLoops times.
BOOL CWaveAudioOut::Write(void* data, DWORD bytes, DWORD loops, BOOL owned)
{
    WAVEHDR* header = NewHeader(data, bytes, owned);
    if (loops) {
        header->dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
        header->dwLoops = loops;
    }
    return QueueOrFree(header, [this](WAVEHDR* h) { return Write(h); });
}

// End means the source has nothing more, Waiting means nothing was queued now but the source goes
// on, and Failed means queuing failed.
CWaveAudioOut::Fetch CWaveAudioOut::FetchAndWrite()
{
    DWORD loops = 0;
    if (m_bPullMode) {
        if (!m_pFillCallback)
            return Fetch::End;
        const DWORD size = GetBufferBytes();
        WAVEHDR* header = NewBuffer(size);
        // The callback's count is capped at the buffer size, so the header never claims more than
        // its memory. Zero ends pull playback and frees the unused buffer.
        const DWORD given = std::min(size, m_pFillCallback(this, header->lpData, size, &loops));
        if (given == 0) {
            FreeBuffer(header);
            return Fetch::End;
        }
        header->dwBufferLength = given;
        if (loops) {
            header->dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
            header->dwLoops = loops;
        }
        return QueueOrFree(header, [this](WAVEHDR* h) { return Write(h); }) ? Fetch::Wrote : Fetch::Failed;
    }
    if (!m_pBlockCallback)
        return Fetch::End;
    void* data = nullptr;
    BOOL owned = FALSE;
    // Block mode: the callback returns a byte count and a block, and owned goes with the block to
    // NewHeader.
    const DWORD size = m_pBlockCallback(this, &data, &owned, &loops);
    if (size == 0)
        return Fetch::End;
    if (!data) {
        // Silence of `size` ms keeps a starved device going, but never piles up.
        if (m_Buffers.size() > 1)
            return Fetch::Waiting;
        return QueueOrFree(NewBuffer(BytesForSilence(size)), [this](WAVEHDR* h) { return Write(h); }) ? Fetch::Wrote
                                                                                                      : Fetch::Failed;
    }
    return Write(data, size, loops, owned) ? Fetch::Wrote : Fetch::Failed;
}

// Rounds up to whole bytes and then to whole sample blocks. Example: 1 ms at 22050 bytes/s with
// align 2 gives (22050 + 999) / 1000 = 23 bytes, padded to 24.
DWORD CWaveAudioOut::BytesForSilence(DWORD ms) const
{
    const DWORD align = m_Format.wf.nBlockAlign ? m_Format.wf.nBlockAlign : 1;
    const DWORD bytes = static_cast<DWORD>((uint64_t(ms) * m_Format.wf.nAvgBytesPerSec + 999) / 1000);
    return (bytes + align - 1) / align * align;
}

// A header missing from m_Buffers is ignored, so a message for a header already freed by
// ShutdownNow changes nothing. A null header skips straight to refilling. Refilling runs up to
// m_nBufferCount and stops on End, Waiting or Failed.
void CWaveAudioOut::OnWomDone(WAVEHDR* header)
{
    if (header) {
        if (std::find(m_Buffers.begin(), m_Buffers.end(), header) == m_Buffers.end())
            return;
        waveOutUnprepareHeader(m_hWaveOut, header, sizeof(WAVEHDR));
        FreeBuffer(header);
    }
    while (IsOpen() && !m_bClosing && m_Buffers.size() < m_nBufferCount) {
        const Fetch fetched = FetchAndWrite();
        if (fetched == Fetch::End) {
            // Pull mode ends at once; a block-mode callback may be between blocks while some
            // are still queued, so it ends only when nothing is.
            if (m_bPullMode || m_Buffers.empty())
                SetClosePhase(ClosePhase::Draining);
            break;
        }
        if (fetched != Fetch::Wrote)
            break;
    }
    // This finishes what Close started: the last returned buffer triggers the device close.
    if (IsOpen() && m_bClosing && m_Buffers.empty())
        CloseDevice();
}

// Sends the close only once; a repeated call during CloseSent does nothing. A failed close resets
// the phase so Close can run again. The handle stays set until OnWomClose.
void CWaveAudioOut::CloseDevice()
{
    if (m_ClosePhase == ClosePhase::CloseSent)
        return;
    SetClosePhase(ClosePhase::CloseSent);
    if (!Check(waveOutClose(m_hWaveOut)))
        SetClosePhase(ClosePhase::None);
}

// Runs on MM_WOM_CLOSE, and only here are the handles cleared and the close reported.
void CWaveAudioOut::OnWomClose()
{
    m_hWaveOut = nullptr;
    m_pDeviceHandle = nullptr;
    NotifyClosed();
}

BOOL CWaveAudioOut::Close()
{
    // A queue that plays out after the data ended is cut short too: Close means stop now.
    if (!IsOpen() || m_ClosePhase == ClosePhase::Resetting || m_ClosePhase == ClosePhase::CloseSent)
        return FALSE;
    SetClosePhase(ClosePhase::Resetting);
    // Queued buffers come back through OnWomDone, which closes the device after the last one;
    // closing stays set until MM_WOM_CLOSE.
    if (m_Buffers.empty()) {
        CloseDevice();
        // TRUE only when the close was actually sent.
        return m_ClosePhase == ClosePhase::CloseSent;
    }
    // A failed reset puts the phase back to None, so playback goes on and Close may be retried.
    if (!Check(waveOutReset(m_hWaveOut))) {
        SetClosePhase(ClosePhase::None);
        return FALSE;
    }
    return TRUE;
}

// While closed this only records the pause, and OnWomOpen applies it when the device opens. A
// failed device pause changes no state and sends no notification.
BOOL CWaveAudioOut::Pause()
{
    if (IsOpen() && !Check(waveOutPause(m_hWaveOut)))
        return FALSE;
    m_bPaused = TRUE;
    NotifyPaused();
    return TRUE;
}

// Like Pause: while closed only the flag changes, and a failed restart leaves everything as it
// was.
BOOL CWaveAudioOut::Resume()
{
    if (IsOpen() && !Check(waveOutRestart(m_hWaveOut)))
        return FALSE;
    m_bPaused = FALSE;
    NotifyResumed();
    return TRUE;
}

// PositionToMs converts the answer using m_Format, because the device may reply in a time type
// other than the one asked for. The result is zero when closed or when the query fails.
DWORD CWaveAudioOut::GetPosition()
{
    MMTIME time{};
    time.wType = TIME_MS;
    if (!IsOpen() || !Check(waveOutGetPosition(m_hWaveOut, &time, sizeof(time))))
        return 0;
    return CWaveUtil::PositionToMs(time, m_Format);
}
