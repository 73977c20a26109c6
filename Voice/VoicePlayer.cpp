/*
 * Plays a voice clip file back through a wave output. The output pulls blocks through OnBlock, and
 * each block is the next length-prefixed GSM record, decoded to 16-bit samples. OnFormat checks
 * the file's 18-byte header, OnOpened creates the codec, and OnClosed releases the file and codec,
 * so a clip lives as long as the device stays open. Each record read past the end of m_RecordIndex
 * appends its offset and length there, so Back can step to earlier records and seek to them again.
 * One critical section guards the file, codec and index against the output's callbacks.
 */
#include "Voice/VoicePlayer.h"

#include "platform/display/paint.h"
#include "platform/framework/afx.h"

namespace {

// Serialises the player's operations against the output's callbacks.
class Locked {
public:
    explicit Locked(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Locked() { LeaveCriticalSection(m_cs); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION* m_cs;
};

CVoicePlayer* PlayerOf(CWaveAudioIO* io)
{
    return static_cast<CVoicePlayer*>(io->m_pUserData);
}

DWORD ReadLE32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

}  // namespace

CVoicePlayer::CVoicePlayer()
{
    InitializeCriticalSection(&m_Lock);
    MakeOutput();
}

CVoicePlayer::~CVoicePlayer()
{
    delete m_pOutput;  // closes a device still open, with no callback
    ReleaseClip();
    DeleteCriticalSection(&m_Lock);
}

void CVoicePlayer::MakeOutput()
{
    m_pOutput = new CWaveAudioOut;
    m_pOutput->m_pUserData = this;
    m_pOutput->m_bPullMode = FALSE;
    m_pOutput->m_pOpenedCallback = &CVoicePlayer::OnOpened;
    m_pOutput->m_pClosedCallback = &CVoicePlayer::OnClosed;
    m_pOutput->m_pBlockCallback = &CVoicePlayer::OnBlock;
    m_pOutput->m_pFormatCallback = &CVoicePlayer::OnFormat;
}

// Runs under the lock or from the destructor, and leaves the player with no clip, so ReadRecord
// returns 0.
void CVoicePlayer::ReleaseClip()
{
    if (m_File.m_hFile != CFile::hFileNull)
        m_File.Abort();
    delete m_pCodec;
    m_pCodec = nullptr;
}

void CVoicePlayer::RedrawOwner()
{
    if (m_hOwner && IsWindow(m_hOwner))
        InvalidateRect(m_hOwner, nullptr, TRUE);
}

void CVoicePlayer::Play(LPCTSTR path, CWnd* owner)
{
    if (m_pOutput->IsOpen()) {
        Stop();
        // A device that is still handing its buffers back is let go at once.
        if (m_pOutput->IsOpen()) {
            delete m_pOutput;
            MakeOutput();
            ReleaseClip();
        }
    }
    Locked lock(&m_Lock);
    m_hOwner = owner ? owner->m_hWnd : nullptr;
    m_nCurrentRecord = 0;
    m_RecordIndex.clear();
    if (!m_File.Open(path, CFile::modeRead | CFile::shareDenyWrite, &m_FileError)) {
        m_FileError.ReportError();
        return;
    }
    // If the device fails to open, OnClosed never runs, so the file is released here.
    if (!m_pOutput->Open())
        ReleaseClip();
}

void CVoicePlayer::Stop()
{
    Locked lock(&m_Lock);
    if (m_pOutput->IsPaused())
        m_pOutput->Resume();
    m_pOutput->Close();
    m_nCurrentRecord = 0;
    m_RecordIndex.clear();
}

void CVoicePlayer::TogglePause()
{
    Locked lock(&m_Lock);
    if (!m_pOutput->IsOpen())
        return;
    if (m_pOutput->IsPaused())
        m_pOutput->Resume();
    else
        m_pOutput->Pause();
}

void CVoicePlayer::Forward()
{
    Locked lock(&m_Lock);
    if (!m_pOutput->IsOpen() || m_pOutput->IsClosing())
        return;
    // Holds m_Lock while ReadRecord enters it again. A critical section lets the same thread
    // re-enter, so this does not deadlock. Skipped records are decoded and thrown away, and a 0
    // return ends the clip.
    for (int i = 0; i < kForwardRecords; ++i) {
        void* block = nullptr;
        if (ReadRecord(&block) == 0) {
            m_pOutput->Close();
            return;
        }
        delete[] static_cast<char*>(block);
    }
}

void CVoicePlayer::Back()
{
    Locked lock(&m_Lock);
    if (!m_pOutput->IsOpen() || m_nCurrentRecord == 0)
        return;
    // Clamped at 0. The earlier records are already in the index, because every record read is
    // appended to it.
    m_nCurrentRecord = m_nCurrentRecord > kBackRecords ? m_nCurrentRecord - kBackRecords : 0;
}

DWORD CVoicePlayer::ReadRecord(void** block)
{
    Locked lock(&m_Lock);
    *block = nullptr;
    if (m_File.m_hFile == CFile::hFileNull || !m_pCodec)
        return 0;
    try {
        DWORD length = 0;
        // Indexed records are reached by seeking past their 4-byte length field. When the index
        // runs out, the file position already sits just past the last record read.
        if (m_nCurrentRecord < static_cast<int>(m_RecordIndex.size())) {
            const ClipRecordStruct& record = m_RecordIndex[m_nCurrentRecord];
            m_File.Seek(static_cast<LONGLONG>(record.offset + 4), CFile::begin);
            length = record.length;
        } else {
            const ULONGLONG position = m_File.GetPosition();
            unsigned char field[4];
            if (m_File.Read(field, 4) < 4)
                return 0;
            length = ReadLE32(field);
            // The length is checked before the vector is sized, so a bad length field ends
            // playback rather than allocating its size.
            if (length > kMaxRecordLength)
                return 0;
            m_RecordIndex.push_back({position, length});
        }
        ++m_nCurrentRecord;
        std::vector<unsigned char> payload(length);
        if (length > 0 && m_File.Read(payload.data(), length) < length)
            return 0;
        const int samples = CGsmCodec::DecodedSampleCount(payload.data(), static_cast<int>(length));
        if (samples == 0)
            return 0;
        // A byte block, as the output frees it; new[] aligns it for the samples.
        auto* decoded = new char[static_cast<size_t>(samples) * 2];
        // Returns the bytes the codec actually wrote, which may be fewer than the block holds.
        const int written = m_pCodec->DecodePacket(payload.data(), reinterpret_cast<short*>(decoded), static_cast<int>(length));
        *block = decoded;
        return static_cast<DWORD>(written) * 2;
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
        return 0;
    }
}

BOOL CVoicePlayer::OnFormat(CWaveAudioIO* io, WAVEFORMATEX** format, BOOL* owned)
{
    CVoicePlayer* self = PlayerOf(io);
    Locked lock(&self->m_Lock);
    unsigned char header[18];
    UINT got = 0;
    try {
        self->m_File.SeekToBegin();
        got = self->m_File.Read(header, sizeof(header));
    } catch (CException* e) {
        e->Delete();
    }
    // The tag, channel count, rate and sample width are compared. The format handed to the output
    // is built from constants, not copied from the file.
    auto word = [&](int at) { return static_cast<WORD>(header[at] | (header[at + 1] << 8)); };
    // Only the link's own format is a clip: anything else is not ours to play.
    if (got < sizeof(header) || word(0) != WAVE_FORMAT_PCM || word(2) != 1 || ReadLE32(header + 4) != 8000 ||
        word(14) != 16) {
        CFileException(CFileException::invalidFile, -1, self->m_File.GetFilePath()).ReportError();
        return FALSE;
    }
    // Allocated with new and marked as owned, so the output frees it.
    auto* f = new WAVEFORMATEX{};
    CWaveUtil::MakePcmFormat(f, 1, 8000, 16);
    *format = f;
    *owned = TRUE;
    return TRUE;
}

void CVoicePlayer::OnOpened(CWaveAudioIO* io)
{
    CVoicePlayer* self = PlayerOf(io);
    {
        Locked lock(&self->m_Lock);
        if (!self->m_pCodec)
            self->m_pCodec = new CGsmCodec;
    }
    self->RedrawOwner();
}

void CVoicePlayer::OnClosed(CWaveAudioIO* io)
{
    CVoicePlayer* self = PlayerOf(io);
    {
        Locked lock(&self->m_Lock);
        self->ReleaseClip();
    }
    self->RedrawOwner();
    // Cleared after the redraw, so later redraws do nothing until Play sets an owner again.
    self->m_hOwner = nullptr;
}

DWORD CVoicePlayer::OnBlock(CWaveAudioIO* io, void** data, BOOL* owned, DWORD*)
{
    *owned = TRUE;
    const DWORD bytes = PlayerOf(io)->ReadRecord(data);
    if (bytes == 0) {
        // ReadRecord can hand back an allocated block with 0 bytes when the codec writes no
        // samples, so that block is freed here; on its other failures *data is null and delete[]
        // does nothing.
        delete[] static_cast<char*>(*data);
        *data = nullptr;
    }
    return bytes;
}
