// Wave audio capture and playback: CWaveAudioIO (the base), CWaveAudioIn (capture),
// CWaveAudioOut (playback, pull and block modes) and CWaveFilePlayer (a RIFF wave file through
// CWaveAudioOut), with CWaveUtil and CWaveAudioException. Each device object owns a hidden
// window ("QuillantroWaveIOHiddenWnd") to which the driver posts its messages, so every device
// event arrives on the GUI thread. Users set callbacks instead of deriving.
//
// Closing: Close sets "closing", and the object stays closing until every buffer has come back
// and the device has reported MM_*_CLOSE; only then does the closed callback run. Destroying an
// open object closes its device at once (no callback runs from a destructor, none throws).
#pragma once

#include "platform/framework/afx.h"
#include "platform/media/mmsystem.h"

#include <deque>
#include <list>
#include <vector>

#define WAVE_FORMAT_FLAG_VOICE 4  // 8000 Hz mono 16 bit, the voice path's format

class CWaveAudioIO;

typedef void (*WaveNotifyCallback)(CWaveAudioIO* io);
typedef void (*WaveErrorCallback)(CWaveAudioIO* io, MMRESULT result);
typedef void (*WaveLevelCallback)(CWaveAudioIO* io, int level);
typedef void (*WaveDataCallback)(CWaveAudioIO* io, const void* data, DWORD bytes);
// Input: a filled buffer. Setting *keep to 0 takes the block: the object forgets it unfreed.
typedef void (*WaveDataKeepCallback)(CWaveAudioIO* io, void* data, DWORD bytes, BOOL* keep);
// Output, pull mode: fill up to `size` bytes of `buffer`; returns the bytes given (0: the end).
typedef DWORD (*WaveFillCallback)(CWaveAudioIO* io, void* buffer, DWORD size, DWORD* loops);
// Output, block mode: hand a block (*data, its size returned); *owned set when the object is
// to free it with delete[]; data null with a size asks for that many ms of silence; 0 the end.
typedef DWORD (*WaveBlockCallback)(CWaveAudioIO* io, void** data, BOOL* owned, DWORD* loops);
// The format to open with, in a block the object frees when *owned is set.
typedef BOOL (*WaveFormatCallback)(CWaveAudioIO* io, WAVEFORMATEX** format, BOOL* owned);

class CWaveAudioException : public CException {
public:
    explicit CWaveAudioException(const CString& text) : m_strText(text) {}
    BOOL GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext = nullptr) const override;
    CString m_strText;
};

class CWaveUtil {
public:
    // 16-bit data: the largest sample (negatives count as 0) x 100 / 32767; 8-bit data: 100
    // when any byte is 128 or more, else 0; other sizes -1.
    static int GetPeakLevel(const void* data, DWORD bytes, int bitsPerSample);
    // The format of one flag bit (see the table in WaveAudio.cpp); FALSE for no single flag.
    static BOOL FormatFromFlag(DWORD flag, WAVEFORMATEX* format);
    static DWORD PositionToMs(const MMTIME& time, const PCMWAVEFORMAT& format);
    static void MakePcmFormat(WAVEFORMATEX* format, int channels, DWORD rate, int bits);
    // Finds the RIFF "WAVE" form, its "fmt " chunk (14 bytes or more; at most 64 are read) and
    // its "data" chunk; the read position is kept. TRUE only when both were found.
    static BOOL ReadWaveInfo(HMMIO mmio, WAVEFORMATEX* format, DWORD* dataOffset, DWORD* dataSize);
};

class CWaveAudioIO {
public:
    CWaveAudioIO();
    virtual ~CWaveAudioIO();
    CWaveAudioIO(const CWaveAudioIO&) = delete;
    CWaveAudioIO& operator=(const CWaveAudioIO&) = delete;

    virtual void OnWimOpen() {}
    virtual void OnWimClose() {}
    virtual void OnWimData(WAVEHDR*) {}
    virtual void OnWomOpen() {}
    virtual void OnWomClose() {}
    virtual void OnWomDone(WAVEHDR*) {}
    virtual MMRESULT QueryDevice(UINT deviceId) = 0;
    virtual BOOL Open() = 0;
    virtual BOOL Close() = 0;
    virtual BOOL Pause() = 0;
    virtual BOOL Resume() = 0;
    virtual BOOL RequestData() = 0;
    virtual void NotifyOpened();
    virtual void NotifyClosed();
    virtual void NotifyPaused();
    virtual void NotifyResumed();
    virtual void OnError();
    virtual void NotifyLevel(const void* data, DWORD bytes);
    virtual void NotifyData(const void* data, DWORD bytes);
    virtual UINT GetNumDevs() = 0;
    virtual BOOL IsOpen() = 0;
    virtual BOOL IsPaused() { return m_bPaused; }
    virtual CString GetDeviceName() = 0;
    virtual DWORD GetSupportedFormats() = 0;
    virtual DWORD GetPosition() = 0;
    virtual CString GetErrorText(MMRESULT result) = 0;
    virtual WAVEFORMATEX* GetFormat(BOOL* owned) = 0;
    virtual BOOL IsFormatSupported(const WAVEFORMATEX* format) = 0;

    // Stores the result; FALSE (after OnError) when it is not MMSYSERR_NOERROR.
    BOOL Check(MMRESULT result);
    // At least 10 ms; while open, asks for data again.
    void SetBufferLength(UINT ms);
    UINT GetBufferLength() const { return m_nBufferMs; }
    // The buffer length in bytes of the open format, rounded up to a whole block.
    DWORD GetBufferBytes() const;
    size_t GetQueuedCount() const { return m_Buffers.size(); }
    BOOL IsClosing() const { return m_bClosing; }
    HWND GetHiddenWindow() const { return m_hWnd; }
    const PCMWAVEFORMAT& GetOpenFormat() const { return m_Format; }

    // The open device's handle as its messages carry it (wParam); messages of an earlier
    // device of this object are dropped by the hidden window.
    const void* GetDeviceHandle() const { return m_pDeviceHandle; }

    UINT m_nDeviceId = WAVE_MAPPER;
    MMRESULT m_nLastResult = MMSYSERR_NOERROR;
    UINT m_nBufferMs = 100;
    UINT m_nBufferCount = 2;
    void* m_pUserData = nullptr;

    WaveNotifyCallback m_pOpenedCallback = nullptr;
    WaveNotifyCallback m_pClosedCallback = nullptr;
    WaveNotifyCallback m_pPausedCallback = nullptr;
    WaveNotifyCallback m_pResumedCallback = nullptr;
    WaveErrorCallback m_pErrorCallback = nullptr;
    WaveLevelCallback m_pLevelCallback = nullptr;
    WaveDataCallback m_pDataCallback = nullptr;
    WaveDataKeepCallback m_pDataKeepCallback = nullptr;
    WaveFillCallback m_pFillCallback = nullptr;
    WaveBlockCallback m_pBlockCallback = nullptr;
    WaveFormatCallback m_pFormatCallback = nullptr;

protected:
    // A header over a new block of the buffer size, filled with silence (owned).
    WAVEHDR* NewBuffer(DWORD bytes);
    WAVEHDR* NewHeader(void* data, DWORD bytes, BOOL owned);
    void FreeBuffer(WAVEHDR* header);
    void Forget(WAVEHDR* header);  // out of the list, not freed
    void FreeAllBuffers();
    void DestroyHiddenWindow();
    // Runs a queuing call on a header of ours; the header is freed when the call fails,
    // whether it returns FALSE or throws (OnError's exception goes on to the caller).
    template <typename Queue>
    BOOL QueueOrFree(WAVEHDR* header, Queue queue)
    {
        BOOL queued = FALSE;
        try {
            queued = queue(header);
        } catch (...) {
            FreeBuffer(header);
            throw;
        }
        if (!queued)
            FreeBuffer(header);
        return queued;
    }

    // How far a close has gone: the data ended and the queue plays out, Close reset the device,
    // or the device was told to close and MM_*_CLOSE is on its way. Closing is set in all three.
    enum class ClosePhase { None, Draining, Resetting, CloseSent };
    void SetClosePhase(ClosePhase phase);
    ClosePhase m_ClosePhase = ClosePhase::None;

    const void* m_pDeviceHandle = nullptr;
    HWND m_hWnd = nullptr;
    std::list<WAVEHDR*> m_Buffers;  // handed to the device; dwUser set when the data is ours
    PCMWAVEFORMAT m_Format{};
    BOOL m_bClosing = FALSE;
    BOOL m_bPaused = FALSE;
};

class CWaveAudioIn : public CWaveAudioIO {
public:
    CWaveAudioIn();
    ~CWaveAudioIn() override;

    void OnWimOpen() override;
    void OnWimClose() override;
    void OnWimData(WAVEHDR* header) override;
    MMRESULT QueryDevice(UINT deviceId) override;
    BOOL Open() override;
    BOOL Close() override;
    BOOL Pause() override;
    BOOL Resume() override;
    BOOL RequestData() override;
    UINT GetNumDevs() override;
    BOOL IsOpen() override { return m_hWaveIn != nullptr; }
    CString GetDeviceName() override;
    DWORD GetSupportedFormats() override;
    DWORD GetPosition() override;
    CString GetErrorText(MMRESULT result) override;
    WAVEFORMATEX* GetFormat(BOOL* owned) override;
    BOOL IsFormatSupported(const WAVEFORMATEX* format) override;

    BOOL AddBuffer(WAVEHDR* header);
    BOOL AddBuffer(void* data, DWORD bytes, BOOL owned);

    HWAVEIN m_hWaveIn = nullptr;
    DWORD m_dwFormatFlag = WAVE_FORMAT_FLAG_VOICE;

private:
    void CloseDevice();
    void ShutdownNow();
};

class CWaveAudioOut : public CWaveAudioIO {
public:
    CWaveAudioOut();
    ~CWaveAudioOut() override;

    void OnWomOpen() override;
    void OnWomClose() override;
    void OnWomDone(WAVEHDR* header) override;
    MMRESULT QueryDevice(UINT deviceId) override;
    BOOL Open() override;
    BOOL Close() override;
    BOOL Pause() override;
    BOOL Resume() override;
    BOOL RequestData() override;
    UINT GetNumDevs() override;
    BOOL IsOpen() override { return m_hWaveOut != nullptr; }
    CString GetDeviceName() override;
    DWORD GetSupportedFormats() override;
    DWORD GetPosition() override;
    CString GetErrorText(MMRESULT result) override;
    WAVEFORMATEX* GetFormat(BOOL* owned) override;
    BOOL IsFormatSupported(const WAVEFORMATEX* format) override;

    BOOL Write(WAVEHDR* header);
    BOOL Write(void* data, DWORD bytes, DWORD loops, BOOL owned);

    // Percent, 0..100: the level of every channel.
    void SetVolume(int percent);
    int GetVolume();
    void SetPitch(double pitch);
    void SetPlaybackRate(double rate);

    HWAVEOUT m_hWaveOut = nullptr;
    int m_nVolume = 75;
    double m_dPitch = 1.0;
    double m_dRate = 1.0;
    BOOL m_bVolumeSet = FALSE;
    BOOL m_bPitchSet = FALSE;
    BOOL m_bRateSet = FALSE;
    BOOL m_bPullMode = TRUE;

protected:
    // Fetches one buffer from the fill or block callback and writes it; FALSE when none came.
    enum class Fetch { Wrote, Waiting, End, Failed };
    Fetch FetchAndWrite();
    DWORD BytesForSilence(DWORD ms) const;
    void ApplySettings();
    DWORD DeviceSupport();
    void CloseDevice();
    // Closes the device at once, buffers and all, with no callback (destruction, reopening).
    void ShutdownNow();
};

// Plays a RIFF wave file in block mode. One player at a time is the process's current one; a
// 41 ms timer hands the level of what played since the last tick to the level callback.
class CWaveFilePlayer : public CWaveAudioOut {
public:
    CWaveFilePlayer();
    ~CWaveFilePlayer() override;

    // Opens and starts playing; a file that cannot be opened is reported to the user.
    BOOL Open(LPCTSTR fileName);
    // Takes ownership of an open file object.
    BOOL Open(CFile* file);
    using CWaveAudioOut::Open;

    void OnWomClose() override;
    WAVEFORMATEX* GetFormat(BOOL* owned) override;
    void OnError() override;

    static CWaveFilePlayer* GetCurrent();

    HMMIO m_hMmio = nullptr;
    CFile* m_pFile = nullptr;
    BOOL m_bOwnsFile = FALSE;
    DWORD m_dwBytesLeft = 0;
    DWORD m_dwDataOffset = 0;
    UINT_PTR m_nTimer = 0;

private:
    static DWORD ReadBlock(CWaveAudioIO* io, void** data, BOOL* owned, DWORD* loops);
    static void CALLBACK OnLevelTimer(HWND, UINT, UINT_PTR, DWORD);
    void CloseFile();
    void TickLevel();

    struct Block {
        DWORD start;  // device byte position of its first byte
        std::vector<unsigned char> bytes;
    };
    std::deque<Block> m_Blocks;  // read and not yet all played
    DWORD m_dwReadBytes = 0;     // bytes handed to the device so far
    DWORD m_dwLastPosition = 0;
};
