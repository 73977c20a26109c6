// CVoicePlayer: plays a voice clip file (the 18-byte wave format of the link, then records of a
// 32-bit length and a GSM audio payload) record by record through a CWaveAudioOut in block
// mode, keeping an index of the records read so that Back can step back.
#pragma once

#include "Voice/GsmCodec.h"
#include "Voice/WaveAudio.h"

#include <vector>

class CWnd;

// One record read: the file position of its 4-byte length field and its payload length.
struct ClipRecordStruct {
    ULONGLONG offset;
    DWORD length;
};

class CVoicePlayer {
public:
    // A record longer than this is not one the voice link sends: the clip ends there.
    static constexpr DWORD kMaxRecordLength = 65535;
    static constexpr int kBackRecords = 6;
    static constexpr int kForwardRecords = 2;

    CVoicePlayer();
    virtual ~CVoicePlayer();
    CVoicePlayer(const CVoicePlayer&) = delete;
    CVoicePlayer& operator=(const CVoicePlayer&) = delete;

    void Play(LPCTSTR path, CWnd* owner);
    void Stop();
    void TogglePause();
    void Forward();
    void Back();

    BOOL IsPlaying() const { return m_pOutput->IsOpen(); }
    BOOL IsPaused() const { return m_pOutput->IsPaused(); }
    int GetCurrentRecord() const { return m_nCurrentRecord; }
    size_t GetIndexedRecords() const { return m_RecordIndex.size(); }
    CWaveAudioOut* GetOutput() const { return m_pOutput; }

    // The next record's decoded samples in a new block (its byte size returned); 0 at the end
    // of the clip: no length field, a length above kMaxRecordLength, a short payload, or a
    // payload that decodes to nothing.
    DWORD ReadRecord(void** block);

private:
    static BOOL OnFormat(CWaveAudioIO* io, WAVEFORMATEX** format, BOOL* owned);
    static void OnOpened(CWaveAudioIO* io);
    static void OnClosed(CWaveAudioIO* io);
    static DWORD OnBlock(CWaveAudioIO* io, void** data, BOOL* owned, DWORD* loops);
    void MakeOutput();
    void ReleaseClip();
    void RedrawOwner();

    int m_nCurrentRecord = 0;
    std::vector<ClipRecordStruct> m_RecordIndex;
    CFile m_File;
    CFileException m_FileError;
    CWaveAudioOut* m_pOutput = nullptr;
    CGsmCodec* m_pCodec = nullptr;
    HWND m_hOwner = nullptr;  // by handle: the window may go first
    CRITICAL_SECTION m_Lock;
};
