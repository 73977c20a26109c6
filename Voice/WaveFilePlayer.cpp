// CWaveFilePlayer: a RIFF wave file played through CWaveAudioOut in block mode, read through an
// mmio procedure over a CFile.
#include "Voice/WaveAudio.h"

#include <algorithm>
#include <cstring>

namespace {

// The level timer's callback gets no object, so it reaches the player through this. It is set by a
// successful Open and cleared by CloseFile only when it still points at that player, so just the
// last opened player gets level ticks.
CWaveFilePlayer* g_pCurrentPlayer = nullptr;

// Blocks are read at most this large, so a file that claims a huge data chunk costs memory only
// as it plays.
constexpr DWORD kMaxBlockBytes = 1 << 20;
// About 24 level updates per second (1000 / 41).
constexpr UINT kLevelTimerMs = 41;

// Serves mmio reads and seeks from the CFile kept in adwInfo[0], keeping lDiskOffset in step with
// both. Framework exceptions are caught here and turned into -1, so they never pass through the
// mmio library.
LRESULT CALLBACK FileMmioProc(LPSTR infoText, UINT message, LPARAM param1, LPARAM param2)
{
    auto* info = reinterpret_cast<LPMMIOINFO>(infoText);
    auto* file = reinterpret_cast<CFile*>(info->adwInfo[0]);
    try {
        switch (message) {
        case MMIOM_OPEN:
            return file ? 0 : MMIOERR_CANNOTOPEN;
        case MMIOM_CLOSE:
            return 0;  // the player closes the file object itself
        case MMIOM_READ: {
            const UINT got = file->Read(reinterpret_cast<void*>(param1), static_cast<UINT>(param2));
            info->lDiskOffset += static_cast<LONG>(got);
            return got;
        }
        case MMIOM_SEEK:
            info->lDiskOffset = static_cast<LONG>(file->Seek(param1, static_cast<UINT>(param2)));
            return info->lDiskOffset;
        default:
            return -1;
        }
    } catch (CException* e) {
        e->Delete();
        return -1;
    }
}

}  // namespace

// Block mode, with ReadBlock as the block source.
CWaveFilePlayer::CWaveFilePlayer()
{
    m_bPullMode = FALSE;
    m_pBlockCallback = &CWaveFilePlayer::ReadBlock;
}

CWaveFilePlayer::~CWaveFilePlayer()
{
    ShutdownNow();
    CloseFile();
}

CWaveFilePlayer* CWaveFilePlayer::GetCurrent()
{
    return g_pCurrentPlayer;
}

// A file that cannot be opened is reported to the user and deleted. An opened one goes to
// Open(CFile*), which owns it from then on.
BOOL CWaveFilePlayer::Open(LPCTSTR fileName)
{
    auto* file = new CFile;
    CFileException error;
    if (!file->Open(fileName, CFile::modeRead | CFile::shareDenyWrite, &error)) {
        error.ReportError();
        delete file;
        return FALSE;
    }
    return Open(file);
}

// Takes ownership of the file at once, so a failure here still deletes it through CloseFile. The
// mmio handle opens before the base Open because GetFormat reads the wave header through it.
BOOL CWaveFilePlayer::Open(CFile* file)
{
    if (IsOpen())
        ShutdownNow();
    CloseFile();
    m_pFile = file;
    m_bOwnsFile = TRUE;
    m_bPullMode = FALSE;
    MMIOINFO info{};
    info.pIOProc = &FileMmioProc;
    info.adwInfo[0] = reinterpret_cast<DWORD_PTR>(file);
    m_hMmio = mmioOpenA(nullptr, &info, MMIO_READ);
    if (!m_hMmio || !CWaveAudioOut::Open()) {
        CloseFile();
        return FALSE;
    }
    g_pCurrentPlayer = this;
    m_dwLastPosition = 0;
    m_nTimer = SetTimer(nullptr, 0, kLevelTimerMs, &CWaveFilePlayer::OnLevelTimer);
    return TRUE;
}

// Parses the RIFF header and seeks to the start of the data chunk, then resets the read counters
// and the level blocks for a fresh play. The returned copy belongs to the caller. Any failure is
// reported as WAVERR_BADFORMAT and yields null.
WAVEFORMATEX* CWaveFilePlayer::GetFormat(BOOL* owned)
{
    *owned = FALSE;
    WAVEFORMATEX format{};
    DWORD offset = 0, size = 0;
    if (!m_hMmio || !CWaveUtil::ReadWaveInfo(m_hMmio, &format, &offset, &size) ||
        mmioSeek(m_hMmio, static_cast<LONG>(offset), SEEK_SET) != static_cast<LONG>(offset)) {
        Check(WAVERR_BADFORMAT);
        return nullptr;
    }
    m_dwDataOffset = offset;
    m_dwBytesLeft = size;
    m_dwReadBytes = 0;
    m_Blocks.clear();
    *owned = TRUE;
    return new WAVEFORMATEX(format);
}

// Reads up to 1 MiB and hands that buffer to the device as owned. A copy of it goes into m_Blocks
// with its byte offset, for the level meter. Example: 3 MiB of data plays as three 1 MiB blocks.
DWORD CWaveFilePlayer::ReadBlock(CWaveAudioIO* io, void** data, BOOL* owned, DWORD*)
{
    auto* self = static_cast<CWaveFilePlayer*>(io);
    if (!self->m_hMmio || self->m_dwBytesLeft == 0)
        return 0;
    const DWORD want = std::max<DWORD>(10, std::min(self->m_dwBytesLeft, kMaxBlockBytes));
    auto* block = new char[want];
    const LONG got = mmioRead(self->m_hMmio, block, static_cast<LONG>(want));
    if (got <= 0) {
        delete[] block;
        self->m_dwBytesLeft = 0;
        return 0;
    }
    // A file shorter than its data chunk says ends where its bytes end.
    self->m_dwBytesLeft = static_cast<DWORD>(got) < want ? 0 : self->m_dwBytesLeft - std::min<DWORD>(self->m_dwBytesLeft, got);
    self->m_Blocks.push_back(Block{self->m_dwReadBytes, std::vector<unsigned char>(block, block + got)});
    self->m_dwReadBytes += static_cast<DWORD>(got);
    *data = block;
    *owned = TRUE;
    return static_cast<DWORD>(got);
}

void CALLBACK CWaveFilePlayer::OnLevelTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pCurrentPlayer)
        g_pCurrentPlayer->TickLevel();
}

// Takes the peak over the bytes played since the last tick, using the stored block copies.
// Example: one block at 0 of 4000 bytes, last position 1000, position 2500: bytes 1000 to 2500 of
// that block are measured.
void CWaveFilePlayer::TickLevel()
{
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (!IsOpen() || waveOutGetPosition(m_hWaveOut, &time, sizeof(time)) != MMSYSERR_NOERROR || time.wType != TIME_BYTES)
        return;
    const DWORD position = time.u.cb;
    int level = 0;
    for (const Block& block : m_Blocks) {
        const DWORD end = block.start + static_cast<DWORD>(block.bytes.size());
        const DWORD from = std::max(block.start, m_dwLastPosition);
        const DWORD to = std::min(end, position);
        if (from < to)
            level = std::max(level, CWaveUtil::GetPeakLevel(block.bytes.data() + (from - block.start), to - from, m_Format.wBitsPerSample));
    }
    // Blocks that are wholly played are dropped, so m_Blocks holds only audio still to come.
    while (!m_Blocks.empty() && m_Blocks.front().start + m_Blocks.front().bytes.size() <= position)
        m_Blocks.pop_front();
    m_dwLastPosition = position;
    if (m_pLevelCallback)
        m_pLevelCallback(this, level);
}

// Abort closes the file without throwing. The timer and the current-player pointer go with the
// file, so no tick reaches a closed player.
void CWaveFilePlayer::CloseFile()
{
    if (m_hMmio) {
        mmioClose(m_hMmio, 0);
        m_hMmio = nullptr;
    }
    if (m_nTimer) {
        KillTimer(nullptr, m_nTimer);
        m_nTimer = 0;
    }
    if (m_pFile && m_bOwnsFile) {
        m_pFile->Abort();
        delete m_pFile;
    }
    m_pFile = nullptr;
    m_bOwnsFile = FALSE;
    m_Blocks.clear();
    if (g_pCurrentPlayer == this)
        g_pCurrentPlayer = nullptr;
}

// The file goes first, then the base class clears the handles and reports the close.
void CWaveFilePlayer::OnWomClose()
{
    CloseFile();
    CWaveAudioOut::OnWomClose();
}

void CWaveFilePlayer::OnError()
{
    CloseFile();
    CWaveAudioOut::OnError();
}
