#include "Voice/WaveAudio.h"

#include <algorithm>
#include <cstring>

namespace {

const char kHiddenClass[] = "QuillantroWaveIOHiddenWnd";

// The format table: five rates, each as mono 8, stereo 8, mono 16 and stereo 16 bit.
const DWORD kRates[5] = {8000, 11025, 22050, 44100, 48000};

// The object pointer sits in GWLP_USERDATA; before it is set, after DestroyHiddenWindow clears it,
// and for any non-wave message, the default procedure handles it.
LRESULT CALLBACK HiddenWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* io = reinterpret_cast<CWaveAudioIO*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!io || message < MM_WOM_OPEN || message > MM_WIM_DATA)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (reinterpret_cast<const void*>(wParam) != io->GetDeviceHandle())
        return 0;  // from a device this object no longer has
    auto* header = reinterpret_cast<WAVEHDR*>(lParam);
    // OnError throws a CException* when no error callback is set; it is reported and deleted here,
    // so no exception leaves the window procedure.
    try {
        switch (message) {
        case MM_WOM_OPEN: io->OnWomOpen(); break;
        case MM_WOM_CLOSE: io->OnWomClose(); break;
        case MM_WOM_DONE: io->OnWomDone(header); break;
        case MM_WIM_OPEN: io->OnWimOpen(); break;
        case MM_WIM_CLOSE: io->OnWimClose(); break;
        case MM_WIM_DATA: io->OnWimData(header); break;
        }
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
    return 0;
}

void RegisterHiddenClass()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = &HiddenWndProc;
    wc.cbWndExtra = 30;
    wc.lpszClassName = kHiddenClass;
    // Set only on success, so a failed registration is retried by the next object.
    registered = RegisterClassA(&wc) != 0;
}

HWND MainWindow()
{
    CWinApp* app = AfxGetApp();
    // The hidden windows are owned by the main window when there is one, else they have no owner.
    return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

DWORD BytesForMs(const PCMWAVEFORMAT& f, UINT ms)
{
    const DWORD align = f.wf.nBlockAlign ? f.wf.nBlockAlign : 1;
    // 64-bit math keeps ms x rate from overflowing, e.g. 60000 ms at 192000 B/s is 1.152e10.
    const DWORD bytes = static_cast<DWORD>((uint64_t(ms) * f.wf.nAvgBytesPerSec + 999) / 1000);
    // Rounded up to whole blocks: 15 ms of 44100 Hz mono 16 bit (88200 B/s, align 2) is 1323
    // bytes, which becomes 1324.
    return (bytes + align - 1) / align * align;
}

WAVEFORMATEX* CopyFormat(const WAVEFORMATEX& f)
{
    // The caller frees it with delete; Open does so when GetFormat reports it owned.
    return new WAVEFORMATEX(f);
}

}  // namespace

// ---- CWaveAudioException, CWaveUtil ----

BOOL CWaveAudioException::GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext) const
{
    return velor::framework::CopyErrorText(m_strText, error, maxError, helpContext);
}

int CWaveUtil::GetPeakLevel(const void* data, DWORD bytes, int bitsPerSample)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (bitsPerSample == 16) {
        int peak = 0;
        for (DWORD i = 0; i + 1 < bytes; i += 2)
            peak = std::max(peak, static_cast<int>(static_cast<int16_t>(p[i] | (p[i + 1] << 8))));
        return std::min(100, peak * 100 / 32767);
    }
    if (bitsPerSample == 8) {
        for (DWORD i = 0; i < bytes; ++i)
            if (p[i] >= 128)
                return 100;
        return 0;
    }
    return -1;
}

void CWaveUtil::MakePcmFormat(WAVEFORMATEX* format, int channels, DWORD rate, int bits)
{
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = static_cast<WORD>(channels);
    format->nSamplesPerSec = rate;
    format->nBlockAlign = static_cast<WORD>(channels * bits / 8);
    // Stereo 16 bit at 44100 Hz gives nBlockAlign 4 and nAvgBytesPerSec 176400.
    format->nAvgBytesPerSec = format->nBlockAlign * rate;
    format->wBitsPerSample = static_cast<WORD>(bits);
    format->cbSize = 0;
}

BOOL CWaveUtil::FormatFromFlag(DWORD flag, WAVEFORMATEX* format)
{
    // Bit / 4 picks the rate and bit % 4 the variant. Flag 4 is bit 2: 8000 Hz, mono (2 % 2 is 0),
    // 16 bit (2 is not below 2). Zero, several bits or a bit from 20 up gives FALSE.
    for (int bit = 0; bit < 20; ++bit) {
        if (flag == (1u << bit)) {
            const int variant = bit % 4;
            MakePcmFormat(format, variant % 2 ? 2 : 1, kRates[bit / 4], variant < 2 ? 8 : 16);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CWaveUtil::ReadWaveInfo(HMMIO mmio, WAVEFORMATEX* format, DWORD* dataOffset, DWORD* dataSize)
{
    // The caller's position is saved and restored at the end, whether the search succeeds or not.
    const LONG kept = mmioSeek(mmio, 0, SEEK_CUR);
    if (kept < 0)
        return FALSE;
    BOOL found = FALSE;
    MMCKINFO riff{}, chunk{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    // mmioSeek returns the new offset, so 0 means the rewind worked.
    if (mmioSeek(mmio, 0, SEEK_SET) == 0 && mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF) == 0 &&
        mmioDescend(mmio, &chunk, &riff, MMIO_FINDCHUNK) == 0 && chunk.cksize >= 14) {
        // Whatever follows the 18 bytes of the format is not ours to keep: 64 bytes are read at
        // most, and a chunk of 14 to 17 bytes leaves the rest of the format zero.
        unsigned char raw[64] = {};
        // Clamped to the local buffer; a fmt chunk over 64 bytes is read only in part.
        const LONG want = static_cast<LONG>(std::min<DWORD>(chunk.cksize, sizeof(raw)));
        if (mmioRead(mmio, reinterpret_cast<HPSTR>(raw), want) == want) {
            // The format is assembled byte by byte from little-endian fields.
            auto word = [&](int at) { return static_cast<WORD>(raw[at] | (raw[at + 1] << 8)); };
            auto dword = [&](int at) { return static_cast<DWORD>(word(at) | (DWORD(word(at + 2)) << 16)); };
            format->wFormatTag = word(0);
            format->nChannels = word(2);
            format->nSamplesPerSec = dword(4);
            format->nAvgBytesPerSec = dword(8);
            format->nBlockAlign = word(12);
            format->wBitsPerSample = word(14);
            format->cbSize = word(16);
            MMCKINFO data{};
            data.ckid = mmioFOURCC('d', 'a', 't', 'a');
            // Ascending leaves the fmt chunk, padding included, so the data chunk is searched for
            // inside the same RIFF form.
            if (mmioAscend(mmio, &chunk, 0) == 0 && mmioDescend(mmio, &data, &riff, MMIO_FINDCHUNK) == 0) {
                *dataOffset = data.dwDataOffset;
                *dataSize = data.cksize;
                found = TRUE;
            }
        }
    }
    mmioSeek(mmio, kept, SEEK_SET);
    return found;
}

DWORD CWaveUtil::PositionToMs(const MMTIME& time, const PCMWAVEFORMAT& format)
{
    switch (time.wType) {
    case TIME_MS:
        return time.u.ms;
    case TIME_SAMPLES:
        // Example: 4000 samples at 8000 Hz gives 500 ms; a zero rate gives 0 rather than dividing.
        return format.wf.nSamplesPerSec ? static_cast<DWORD>(uint64_t(time.u.sample) * 1000 / format.wf.nSamplesPerSec) : 0;
    case TIME_BYTES:
        return format.wf.nAvgBytesPerSec ? static_cast<DWORD>(uint64_t(time.u.cb) * 1000 / format.wf.nAvgBytesPerSec) : 0;
    case TIME_SMPTE:
        // SMPTE frames are dropped, so the result is whole seconds.
        return (time.u.smpte.hour * 3600u + time.u.smpte.min * 60u + time.u.smpte.sec) * 1000u;
    default:
        return 0;
    }
}

// ---- CWaveAudioIO ----

CWaveAudioIO::CWaveAudioIO()
{
    RegisterHiddenClass();
    // No WS_VISIBLE is given, so the window is never shown; it exists only to receive device
    // messages.
    m_hWnd = CreateWindowExA(WS_EX_TOOLWINDOW, kHiddenClass, "", WS_POPUP, 0, 0, 0, 0, MainWindow(), nullptr,
                             nullptr, nullptr);
    if (m_hWnd)
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CWaveAudioIO::~CWaveAudioIO()
{
    // The derived destructor has already shut the device down, so only unqueued headers remain
    // here.
    FreeAllBuffers();
    DestroyHiddenWindow();
}

void CWaveAudioIO::DestroyHiddenWindow()
{
    if (m_hWnd) {
        // Cleared first, so messages dispatched during or after destruction no longer reach this
        // object.
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

void CWaveAudioIO::SetClosePhase(ClosePhase phase)
{
    m_ClosePhase = phase;
    m_bClosing = phase != ClosePhase::None;
}

BOOL CWaveAudioIO::Check(MMRESULT result)
{
    // Stored before OnError, so the error callback and exception text see this result.
    m_nLastResult = result;
    if (result == MMSYSERR_NOERROR)
        return TRUE;
    OnError();
    return FALSE;
}

void CWaveAudioIO::OnError()
{
    if (m_pErrorCallback) {
        m_pErrorCallback(this, m_nLastResult);
        return;
    }
    // Thrown as a heap pointer in MFC style; a catcher must Delete it, as HiddenWndProc does.
    throw new CWaveAudioException(GetErrorText(m_nLastResult));
}

void CWaveAudioIO::NotifyOpened()
{
    if (m_pOpenedCallback)
        m_pOpenedCallback(this);
}

void CWaveAudioIO::NotifyClosed()
{
    // A level of 0 lets a meter drop when the device closes.
    if (m_pLevelCallback)
        m_pLevelCallback(this, 0);
    // Cleared before the closed callback, so IsClosing already reads FALSE inside it.
    SetClosePhase(ClosePhase::None);
    if (m_pClosedCallback)
        m_pClosedCallback(this);
}

void CWaveAudioIO::NotifyPaused()
{
    if (m_pPausedCallback)
        m_pPausedCallback(this);
}

void CWaveAudioIO::NotifyResumed()
{
    if (m_pResumedCallback)
        m_pResumedCallback(this);
}

void CWaveAudioIO::NotifyLevel(const void* data, DWORD bytes)
{
    // Only PCM data is measured; a sample size GetPeakLevel rejects (-1) is not passed on.
    if (!m_pLevelCallback || m_Format.wf.wFormatTag != WAVE_FORMAT_PCM)
        return;
    const int level = CWaveUtil::GetPeakLevel(data, bytes, m_Format.wBitsPerSample);
    if (level >= 0)
        m_pLevelCallback(this, level);
}

void CWaveAudioIO::NotifyData(const void* data, DWORD bytes)
{
    if (m_pDataCallback)
        m_pDataCallback(this, data, bytes);
}

void CWaveAudioIO::SetBufferLength(UINT ms)
{
    // A request for 5 ms becomes 10; buffers already queued keep their old size.
    m_nBufferMs = std::max(10u, ms);
    if (IsOpen())
        RequestData();
}

DWORD CWaveAudioIO::GetBufferBytes() const
{
    return BytesForMs(m_Format, m_nBufferMs);
}

WAVEHDR* CWaveAudioIO::NewHeader(void* data, DWORD bytes, BOOL owned)
{
    auto* header = new WAVEHDR{};
    header->lpData = static_cast<LPSTR>(data);
    header->dwBufferLength = bytes;
    // dwUser 1 marks the data as ours, so FreeBuffer deletes it with delete[].
    header->dwUser = owned ? 1 : 0;
    return header;
}

WAVEHDR* CWaveAudioIO::NewBuffer(DWORD bytes)
{
    auto* data = new char[bytes ? bytes : 1];
    // Fills with silence: 127 for 8 bit (unsigned samples centred near the middle), 0 otherwise; a
    // size of 0 still gets a 1-byte block and writes nothing.
    std::memset(data, m_Format.wBitsPerSample == 8 ? 127 : 0, bytes);
    return NewHeader(data, bytes, TRUE);
}

void CWaveAudioIO::Forget(WAVEHDR* header)
{
    m_Buffers.remove(header);
}

void CWaveAudioIO::FreeBuffer(WAVEHDR* header)
{
    if (!header)
        return;
    Forget(header);
    // Data the caller kept ownership of, or that a keep callback took, is left alone.
    if (header->dwUser)
        delete[] header->lpData;
    delete header;
}

void CWaveAudioIO::FreeAllBuffers()
{
    // FreeBuffer removes the header from the list, so the front is a new header each time.
    while (!m_Buffers.empty())
        FreeBuffer(m_Buffers.front());
}

// ---- CWaveAudioIn ----

CWaveAudioIn::CWaveAudioIn() = default;

CWaveAudioIn::~CWaveAudioIn()
{
    ShutdownNow();
}

void CWaveAudioIn::ShutdownNow()
{
    if (!m_hWaveIn)
        return;
    // Every header comes back (marked done) before the reset returns, so none is left with the
    // device when the blocks are freed.
    waveInReset(m_hWaveIn);
    for (WAVEHDR* header : m_Buffers)
        waveInUnprepareHeader(m_hWaveIn, header, sizeof(WAVEHDR));
    FreeAllBuffers();
    waveInClose(m_hWaveIn);
    m_hWaveIn = nullptr;
    m_pDeviceHandle = nullptr;
    // No closed callback runs on this path; it serves destruction.
    SetClosePhase(ClosePhase::None);
}

MMRESULT CWaveAudioIn::QueryDevice(UINT deviceId)
{
    WAVEINCAPSA caps{};
    return waveInGetDevCapsA(deviceId, &caps, sizeof(caps));
}

UINT CWaveAudioIn::GetNumDevs()
{
    return waveInGetNumDevs();
}

CString CWaveAudioIn::GetDeviceName()
{
    WAVEINCAPSA caps{};
    if (waveInGetDevCapsA(m_nDeviceId, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return CString();
    return CString(caps.szPname);
}

DWORD CWaveAudioIn::GetSupportedFormats()
{
    WAVEINCAPSA caps{};
    if (waveInGetDevCapsA(m_nDeviceId, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return 0;
    // The 8000 Hz bits (0 to 3) are always reported; the device's twelve standard format bits
    // (11025 to 44100 Hz) shift up by 4 onto table bits 4 to 15.
    return 0xF | ((caps.dwFormats & 0xFFF) << 4);
}

CString CWaveAudioIn::GetErrorText(MMRESULT result)
{
    char text[256] = {};
    if (waveInGetErrorTextA(result, text, sizeof(text)) != MMSYSERR_NOERROR)
        return CString();
    return CString(text);
}

WAVEFORMATEX* CWaveAudioIn::GetFormat(BOOL* owned)
{
    WAVEFORMATEX format{};
    // A nonzero flag takes precedence; the callback is asked only when the flag is 0 or not a
    // single table bit.
    if (m_dwFormatFlag && CWaveUtil::FormatFromFlag(m_dwFormatFlag, &format)) {
        *owned = TRUE;
        return CopyFormat(format);
    }
    WAVEFORMATEX* given = nullptr;
    *owned = FALSE;
    if (m_pFormatCallback && m_pFormatCallback(this, &given, owned))
        return given;
    return nullptr;
}

BOOL CWaveAudioIn::IsFormatSupported(const WAVEFORMATEX* format)
{
    // WAVE_FORMAT_QUERY only asks the driver; no device is opened.
    return waveInOpen(nullptr, m_nDeviceId, format, 0, 0, WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
}

BOOL CWaveAudioIn::Open()
{
    if (IsOpen())
        return FALSE;
    BOOL owned = FALSE;
    WAVEFORMATEX* format = GetFormat(&owned);
    if (!format)
        return FALSE;
    // Querying first reports an unsupported format through Check without opening anything.
    BOOL ok = Check(waveInOpen(nullptr, m_nDeviceId, format, 0, 0, WAVE_FORMAT_QUERY));
    if (ok) {
        // Copies the WAVEFORMAT part of the format, then the sample size that lies past it.
        std::memcpy(&m_Format.wf, format, sizeof(m_Format.wf));
        m_Format.wBitsPerSample = format->wBitsPerSample;
        ok = Check(waveInOpen(&m_hWaveIn, m_nDeviceId, format, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW));
        // HiddenWndProc accepts only messages carrying this handle.
        m_pDeviceHandle = ok ? m_hWaveIn : nullptr;
    }
    // An owned format is freed whether the open succeeded or not.
    if (owned)
        delete format;
    return ok;
}

BOOL CWaveAudioIn::AddBuffer(WAVEHDR* header)
{
    if (!Check(waveInPrepareHeader(m_hWaveIn, header, sizeof(WAVEHDR))))
        return FALSE;
    if (!Check(waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR)))) {
        waveInUnprepareHeader(m_hWaveIn, header, sizeof(WAVEHDR));
        return FALSE;
    }
    // Listed only after the device accepted it, so m_Buffers holds just headers the device has.
    m_Buffers.push_back(header);
    return TRUE;
}

BOOL CWaveAudioIn::AddBuffer(void* data, DWORD bytes, BOOL owned)
{
    // On failure QueueOrFree frees the header, and with it the block when owned.
    return QueueOrFree(NewHeader(data, bytes, owned), [this](WAVEHDR* h) { return AddBuffer(h); });
}

BOOL CWaveAudioIn::RequestData()
{
    // Tops the queue up to m_nBufferCount with buffers of the current length; nothing is queued
    // while closing.
    while (IsOpen() && !m_bClosing && m_Buffers.size() < m_nBufferCount) {
        if (!QueueOrFree(NewBuffer(GetBufferBytes()), [this](WAVEHDR* h) { return AddBuffer(h); }))
            return FALSE;
    }
    return TRUE;
}

void CWaveAudioIn::OnWimOpen()
{
    // Closed before its opening arrived: the device is already on its way out.
    if (m_bClosing)
        return;
    // Buffers are queued before recording starts, so the device has somewhere to write.
    RequestData();
    // A failed start leaves the device marked paused; without an error callback Check throws
    // instead, and NotifyOpened is skipped.
    if (!m_bPaused && !Check(waveInStart(m_hWaveIn)))
        m_bPaused = TRUE;
    NotifyOpened();
}

void CWaveAudioIn::OnWimData(WAVEHDR* header)
{
    // Headers this object no longer lists, such as ones already freed, are ignored.
    if (!header || std::find(m_Buffers.begin(), m_Buffers.end(), header) == m_Buffers.end())
        return;
    // Unprepared before its data is passed on or freed.
    waveInUnprepareHeader(m_hWaveIn, header, sizeof(WAVEHDR));
    if (header->dwBytesRecorded > 0) {
        NotifyLevel(header->lpData, header->dwBytesRecorded);
        NotifyData(header->lpData, header->dwBytesRecorded);
        if (m_pDataKeepCallback) {
            BOOL keep = TRUE;
            m_pDataKeepCallback(this, header->lpData, header->dwBytesRecorded, &keep);
            if (!keep)
                header->dwUser = 0;
        }
    }
    FreeBuffer(header);
    // While closing nothing is requeued; the last returned buffer triggers the device close.
    if (m_bClosing) {
        if (m_Buffers.empty())
            CloseDevice();
        return;
    }
    RequestData();
}

void CWaveAudioIn::OnWimClose()
{
    // IsOpen reads FALSE from here, before the closed callback runs.
    m_hWaveIn = nullptr;
    m_pDeviceHandle = nullptr;
    NotifyClosed();
}

void CWaveAudioIn::CloseDevice()
{
    // Prevents a second waveInClose while MM_WIM_CLOSE is pending.
    if (m_ClosePhase == ClosePhase::CloseSent)
        return;
    SetClosePhase(ClosePhase::CloseSent);
    // A refused close drops back to no phase, so a later Close can try again.
    if (!Check(waveInClose(m_hWaveIn)))
        SetClosePhase(ClosePhase::None);
}

BOOL CWaveAudioIn::Close()
{
    if (!IsOpen() || m_bClosing)
        return FALSE;
    SetClosePhase(ClosePhase::Resetting);
    // A paused device is already stopped, so only a running one is stopped here.
    if (!m_bPaused && !Check(waveInStop(m_hWaveIn))) {
        SetClosePhase(ClosePhase::None);
        return FALSE;
    }
    // Queued buffers come back through OnWimData, which closes the device after the last one;
    // closing stays set until MM_WIM_CLOSE.
    if (m_Buffers.empty()) {
        CloseDevice();
        // TRUE only when the device accepted the close call.
        return m_ClosePhase == ClosePhase::CloseSent;
    }
    // The reset returns every queued buffer through OnWimData; TRUE here means the close is still
    // under way.
    if (!Check(waveInReset(m_hWaveIn))) {
        SetClosePhase(ClosePhase::None);
        return FALSE;
    }
    return TRUE;
}

BOOL CWaveAudioIn::Pause()
{
    if (!IsOpen() || !Check(waveInStop(m_hWaveIn)))
        return FALSE;
    m_bPaused = TRUE;
    NotifyPaused();
    return TRUE;
}

BOOL CWaveAudioIn::Resume()
{
    if (!IsOpen() || !Check(waveInStart(m_hWaveIn)))
        return FALSE;
    m_bPaused = FALSE;
    NotifyResumed();
    return TRUE;
}

DWORD CWaveAudioIn::GetPosition()
{
    MMTIME time{};
    // TIME_MS is asked for, but the driver may answer in another unit, which PositionToMs
    // converts.
    time.wType = TIME_MS;
    if (!IsOpen() || !Check(waveInGetPosition(m_hWaveIn, &time, sizeof(time))))
        return 0;
    return CWaveUtil::PositionToMs(time, m_Format);
}
