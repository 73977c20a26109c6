// The sound side of CSoundConnector: the sink window that the wave driver reports to, playback
// of what the peer says, capture of what the user says, and letting both devices go.
#include "Voice/SoundConnector.h"

#include "GUIClasses/HelperFunctions.h"
#include "Voice/WaveAudio.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const char kSinkClassName[] = "QuillantroSoundNotificationSink";
const char kSinkTitle[] = "Sound Notification Sink";
const char kErrorSource[] = "Voice\\SoundConnector";
// Passed to WriteErrorReport with the device error, telling the two failure points apart.
const int kCaptureStartFailedLine = 655;
const int kPlaybackWriteFailedLine = 930;

}  // namespace

// ---- the sink window ----

BOOL CSoundConnectorWnd::Create(CSoundConnector* connector)
{
    // The class is registered once per process; a failed registration is tried again on the next
    // Create.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &CSoundConnectorWnd::WindowProc;
        wc.lpszClassName = kSinkClassName;
        registered = RegisterClassA(&wc) != 0;
    }
    // A hidden, zero-size top-level window that exists only to receive device, timer and posted
    // messages.
    m_hWnd = CreateWindowExA(0, kSinkClassName, kSinkTitle, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!m_hWnd)
        return FALSE;
    // WindowProc finds the connector through GWLP_USERDATA; until it is set, messages go to the
    // default procedure.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(connector));
    return TRUE;
}

void CSoundConnectorWnd::Destroy()
{
    if (m_hWnd) {
        HWND hwnd = m_hWnd;
        m_hWnd = nullptr;
        // Cleared before DestroyWindow so that no message sent during destruction reaches the
        // connector.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
}

LRESULT CALLBACK CSoundConnectorWnd::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* connector = reinterpret_cast<CSoundConnector*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!connector)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case MM_WIM_DATA:
        connector->OnWaveInData(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    case MM_WOM_DONE:
        connector->OnWaveOutDone(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    case MM_WIM_CLOSE:
        connector->OnWaveInClose();
        return 0;
    case WM_TIMER:
        // Only the handshake timer is acted on; other timer ids are ignored.
        if (wParam == CSoundConnector::kHandshakeTimerId)
            connector->OnHandshakeDeadline();
        return 0;
    case WM_TAKE_WAITING_CALLER:
        connector->TakeWaitingCaller();
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// ---- playback ----

void CSoundConnector::QueuePlayback(const short* samples, int count)
{
    // Bytes already waiting: those handed to the device plus those held in m_PlaybackData, two
    // bytes a sample. Example: with 42000 waiting, a 4000-sample packet adds 8000, reaching 50000
    // above 48000, so the whole packet is dropped.
    const int waiting = m_nOutputQueuedBytes + static_cast<int>(m_PlaybackData.size() * 2);
    if (count <= 0 || waiting + count * 2 > kMaxPlaybackBytes)
        return;  // the device is that far behind: this sound would only come late
    m_PlaybackData.insert(m_PlaybackData.end(), samples, samples + count);
}

void CSoundConnector::FlushPlayback()
{
    // Without an output device the held samples stay in m_PlaybackData.
    if (m_PlaybackData.empty() || !m_hWaveOut)
        return;
    const DWORD bytes = static_cast<DWORD>(m_PlaybackData.size() * 2);
    // Each flush becomes one heap header owning a copy of every held sample; OnWaveOutDone or
    // ReleaseDevices frees it.
    auto* header = new WAVEHDR{};
    header->lpData = new char[bytes];
    header->dwBufferLength = bytes;
    std::memcpy(header->lpData, m_PlaybackData.data(), bytes);
    m_PlaybackData.clear();
    if (waveOutPrepareHeader(m_hWaveOut, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        delete[] header->lpData;
        delete header;
        return;
    }
    // The level bar shows the peak of the whole buffer when it is queued, not while it plays.
    NotifyLevel(CWaveUtil::GetPeakLevel(header->lpData, bytes, 16), VOICE_LEVEL_PLAYED);
    ++m_nOutputQueued;
    m_nOutputQueuedBytes += static_cast<int>(bytes);
    // Listed before the write so that OnWaveOutDone, which ignores unlisted headers, recognizes it
    // when the device returns it.
    m_OutputHeaders.push_back(header);
    const MMRESULT result = waveOutWrite(m_hWaveOut, header, sizeof(WAVEHDR));
    // A failed write undoes the counts and frees the header, since the device will not return it.
    if (result != MMSYSERR_NOERROR) {
        WriteErrorReport(kErrorSource, static_cast<int32_t>(result), kPlaybackWriteFailedLine);
        waveOutUnprepareHeader(m_hWaveOut, header, sizeof(WAVEHDR));
        std::erase(m_OutputHeaders, header);
        delete[] header->lpData;
        delete header;
        --m_nOutputQueued;
        m_nOutputQueuedBytes -= static_cast<int>(bytes);
    }
}

void CSoundConnector::OnWaveOutDone(WAVEHDR* header)
{
    // Headers no longer listed, such as those ReleaseDevices already freed, are ignored.
    if (!header || std::find(m_OutputHeaders.begin(), m_OutputHeaders.end(), header) == m_OutputHeaders.end())
        return;
    std::erase(m_OutputHeaders, header);
    --m_nOutputQueued;
    m_nOutputQueuedBytes -= static_cast<int>(header->dwBufferLength);
    if (m_hWaveOut)
        waveOutUnprepareHeader(m_hWaveOut, header, sizeof(WAVEHDR));
    delete[] header->lpData;
    delete header;
    // The output device closes with its last returned buffer only while the link is closing.
    if (m_nOutputQueued == 0 && m_state.phase == VoiceLinkPhase::Closing && m_hWaveOut) {
        waveOutClose(m_hWaveOut);
        m_hWaveOut = nullptr;
    }
}

// ---- capture ----

BOOL CSoundConnector::StartCapture()
{
    // Needs an input device and no talk already running.
    if (!m_hWaveIn || m_state.talk == VoiceTalk::Talking)
        return FALSE;
    // Two 4000-byte (250 ms) buffers alternate: while the device fills one, OnWaveInData sends and
    // requeues the other.
    WAVEHDR* headers[2] = {};
    for (WAVEHDR*& header : headers) {
        header = new WAVEHDR{};
        header->lpData = new char[kCaptureBufferBytes]();
        header->dwBufferLength = kCaptureBufferBytes;
        // A failed prepare frees every header made so far, closes the input device and ends the
        // link.
        if (waveInPrepareHeader(m_hWaveIn, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            for (WAVEHDR* h : headers) {
                if (!h)
                    continue;
                waveInUnprepareHeader(m_hWaveIn, h, sizeof(WAVEHDR));
                delete[] h->lpData;
                delete h;
            }
            waveInClose(m_hWaveIn);
            m_hWaveIn = nullptr;
            Close();
            return FALSE;
        }
    }
    m_nInputQueued = 2;
    for (WAVEHDR* header : headers) {
        m_InputHeaders.push_back(header);
        waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR));
    }
    m_pCodec->Reset();  // the peers' decoders start this talk afresh too
    // The state is Talking before waveInStart so that each returned buffer is requeued and sent.
    SetTalk(VoiceTalk::Talking);
    const MMRESULT result = waveInStart(m_hWaveIn);
    if (result != MMSYSERR_NOERROR) {
        WriteErrorReport(kErrorSource, static_cast<int32_t>(result), kCaptureStartFailedLine);
        SetTalk(VoiceTalk::Ended);
        Fail(static_cast<int>(result));
        return FALSE;
    }
    const unsigned serial = m_nLinkSerial;
    // A failed talk-start send, or a link closed meanwhile, returns without the started
    // notification.
    if (!Send(nullptr, 0, VOICE_PACKET_TALK_START) || serial != m_nLinkSerial)
        return FALSE;
    // Gives the peer's playback a moment to take the talk start before the sound.
    Sleep(100);
    Notify(m_pOnCaptureStarted);
    return TRUE;
}

BOOL CSoundConnector::StopCapture()
{
    if (m_state.talk != VoiceTalk::Talking || !m_hWaveIn)
        return FALSE;
    EndTalk(SoundMayGo());
    return TRUE;
}

void CSoundConnector::EndTalk(bool tellPeer)
{
    // Talking is cleared before the reset so OnWaveInData frees the returned buffers instead of
    // requeuing them; their audio still goes out, since OnAudioData refuses only VoiceTalk::None.
    SetTalk(VoiceTalk::Ended);
    // Every queued buffer comes back, the part-filled one with what it holds.
    waveInReset(m_hWaveIn);
    if (tellPeer)
        SendPacket(nullptr, 0, VOICE_PACKET_TALK_END);
    Notify(m_pOnCaptureStopped);
    NotifyLevel(0, VOICE_LEVEL_SENT);
}

void CSoundConnector::OnWaveInData(WAVEHDR* header)
{
    // Only headers this connector queued and has not yet freed are handled.
    if (!header || std::find(m_InputHeaders.begin(), m_InputHeaders.end(), header) == m_InputHeaders.end())
        return;
    const int recorded = static_cast<int>(header->dwBytesRecorded);
    // The recorded bytes are copied out before the header is cleared, requeued or freed.
    std::unique_ptr<BYTE[]> copy;
    if (recorded > 0) {
        copy.reset(new BYTE[recorded]);
        std::memcpy(copy.get(), header->lpData, static_cast<size_t>(recorded));
    }
    // Zeroing the data and the recorded count readies the header for reuse.
    std::memset(header->lpData, 0, header->dwBufferLength);
    header->dwBytesRecorded = 0;
    if (m_state.talk == VoiceTalk::Talking && m_hWaveIn) {
        header->dwFlags &= ~WHDR_DONE;
        waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR));
    } else {
        std::erase(m_InputHeaders, header);
        if (m_hWaveIn)
            waveInUnprepareHeader(m_hWaveIn, header, sizeof(WAVEHDR));
        delete[] header->lpData;
        delete header;
        // The input device closes with its last buffer only while the link is closing.
        if (--m_nInputQueued == 0 && m_state.phase == VoiceLinkPhase::Closing && m_hWaveIn) {
            waveInClose(m_hWaveIn);
            m_hWaveIn = nullptr;
        }
    }
    // Sending comes after the header is dealt with, so a send failure that closes the link cannot
    // touch a header it freed.
    if (recorded > 0)
        OnAudioData(copy.get(), recorded);
}

void CSoundConnector::OnWaveInClose()
{
    m_hWaveIn = nullptr;
}

BOOL CSoundConnector::OnAudioData(BYTE* buffer, int bytes)
{
    if (m_state.talk == VoiceTalk::None)
        return FALSE;
    // Fragments under 200 bytes (100 samples, 12.5 ms) are dropped but count as handled.
    if (bytes < kMinSendBytes)
        return TRUE;
    Notify(m_pOnAudioSent);
    NotifyLevel(CWaveUtil::GetPeakLevel(buffer, static_cast<DWORD>(bytes), 16), VOICE_LEVEL_SENT);
    // 16-bit samples: 4000 bytes give 2000 samples.
    const int samples = bytes / 2;
    // The payload is never longer than the samples it encodes, so it is written in place.
    std::vector<BYTE> payload(static_cast<size_t>(std::max(bytes, CGsmCodec::EncodedLength(samples))));
    std::memcpy(payload.data(), buffer, static_cast<size_t>(bytes));
    // The codec reads the samples and writes the encoded payload over the same buffer; length is
    // the encoded size.
    const int length = m_pCodec->EncodePacket(reinterpret_cast<short*>(payload.data()), payload.data(), samples);
    // Send itself withholds audio before the handshake, so FALSE here means the link failed.
    if (!Send(payload.data(), length, VOICE_PACKET_AUDIO)) {
        Close();
        return FALSE;
    }
    return TRUE;
}

// ---- letting the devices go ----

namespace {

// Resets a device (every queued header comes back at once), frees the buffers it held and
// closes it; without a device only the buffers are freed.
template <typename Handle>
void ReleaseDevice(Handle& handle, std::vector<WAVEHDR*>& headers, MMRESULT (*reset)(Handle),
                   MMRESULT (*unprepare)(Handle, LPWAVEHDR, UINT), MMRESULT (*close)(Handle))
{
    if (handle)
        reset(handle);
    for (WAVEHDR* header : headers) {
        if (handle)
            unprepare(handle, header, sizeof(WAVEHDR));
        delete[] header->lpData;
        delete header;
    }
    headers.clear();
    if (handle)
        close(handle);
    // The handle is cleared even without a device, so later wave messages find no device.
    handle = nullptr;
}

}  // namespace

void CSoundConnector::ReleaseDevices()
{
    // The buffers are freed and the devices closed here, rather than by messages that would
    // reach no window once the sink window is gone.
    ReleaseDevice(m_hWaveIn, m_InputHeaders, &waveInReset, &waveInUnprepareHeader, &waveInClose);
    ReleaseDevice(m_hWaveOut, m_OutputHeaders, &waveOutReset, &waveOutUnprepareHeader, &waveOutClose);
    // Every header was freed, so all counts restart at zero.
    m_nInputQueued = 0;
    m_nOutputQueued = 0;
    m_nOutputQueuedBytes = 0;
    m_PlaybackData.clear();
}

